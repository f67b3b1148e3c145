#include "core/ffi/record.h"

#include "core/base/gofmt.h"

namespace vostrel::ffi::detail {

std::string_view KindName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_float:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "number";
    default: return "value";
  }
}

// Only the JSON kind and our own key name go into the text: the value itself
// is outside input and stays out of replies and log lines.
base::Error TypeError(const Json& j, std::string_view field, std::string_view want) {
  if (field.empty()) return base::Errorf("json: cannot unmarshal %s into value of type %s", KindName(j), want);
  return base::Errorf("json: cannot unmarshal %s into field %q of type %s", KindName(j), field, want);
}

namespace {
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

const Json* FindKey(const Json& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (equalFold(it.key(), key)) return &it.value();
  return nullptr;
}

}  // namespace vostrel::ffi::detail
