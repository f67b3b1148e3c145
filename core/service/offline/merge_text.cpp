/*
 * Turns column values, rows and lists into message text, picking the form by the kind the value
 * holds. Both row printers build on printValue, while textOf returns the content itself and gives
 * nothing for numbers and NULL.
 */
#include "core/service/offline/merge_text.h"

#include "core/base/gofmt.h"

namespace vostrel::service {

std::optional<std::string> textOf(const model::DbValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<model::Blob>(&v)) return std::string(b->begin(), b->end());
  return std::nullopt;
}

std::string printValue(const model::DbValue& v) {
  if (model::IsNull(v)) return "<nil>";
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return base::Sprintf("%v", *d);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  // Only a blob is left here, as std::get would throw on another kind. The bytes 104 and 105 print
  // as [104 105], not as letters.
  const auto& b = std::get<model::Blob>(v);
  std::string out = "[";
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out.push_back(' ');
    out += std::to_string(b[i]);
  }
  out.push_back(']');
  return out;
}

std::string goTypeOf(const model::DbValue& v) {
  if (model::IsNull(v)) return "<nil>";
  if (std::holds_alternative<int64_t>(v)) return "int64";
  if (std::holds_alternative<double>(v)) return "float64";
  if (std::holds_alternative<std::string>(v)) return "string";
  return "[]uint8";
}

namespace {
// One template serves both printRow overloads, whose map types differ only in the comparator. An
// empty row prints as map[].
template <class M>
std::string printMap(const M& row) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : row) {
    if (!first) out.push_back(' ');
    first = false;
    out += k + ":" + printValue(v);
  }
  return out + "]";
}
}  // namespace

std::string printRow(const std::map<std::string, model::DbValue, std::less<>>& row) { return printMap(row); }
std::string printRow(const std::map<std::string, model::DbValue>& row) { return printMap(row); }

std::string printList(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

}  // namespace vostrel::service
