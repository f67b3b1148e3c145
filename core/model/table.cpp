/*
 * Reduces a column value of whatever kind to the integer, real or text that a field setter asks
 * for. ReadInt and ReadReal take numeric kinds directly and hand the rest to ReadText, so texts
 * and blobs share one parsing path. NULL and empty text give zero, while text that does not parse
 * completely is an error.
 */
#include "core/model/table.h"

#include <cmath>
#include <cstdlib>

#include "core/base/floatfmt.h"
#include "core/model/time.h"

namespace vostrel::model::detail {

base::Result<int64_t> ReadInt(const DbValue& v) {
  if (IsNull(v)) return 0;
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  // The fraction is dropped toward zero: 2.9 reads as 2 and -2.9 as -2.
  if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(std::trunc(*d));
  std::string text = ReadText(v);
  if (text.empty()) return 0;
  auto n = ParseInt64(text);
  if (!n) return base::Fail(base::Sprintf("converting %s %q to an integer", KindName(v), text));
  return *n;
}

base::Result<double> ReadReal(const DbValue& v) {
  if (IsNull(v)) return 0.0;
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  std::string text = ReadText(v);
  if (text.empty()) return 0.0;
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" is caught only by comparing the
  // end.
  if (end != text.c_str() + text.size())
    return base::Fail(base::Sprintf("converting %s %q to a float", KindName(v), text));
  return d;
}

std::string ReadText(const DbValue& v) {
  struct {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return base::FormatFloat(d, 'g', -1); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const Blob& b) const { return std::string(b.begin(), b.end()); }
  } text;
  return std::visit(text, v);
}

}  // namespace vostrel::model::detail
