/*
 * Reads a time out of a stored column value or a JSON value, with the zero time standing for
 * unset. Both readers send integers through TimeOfNumber in the local zone and date text through
 * the parsers of time.cpp, but only the stored reader accepts the space form.
 */
#include "core/model/nullunixtime.h"

#include "core/base/gofmt.h"

namespace vostrel::model {

base::Result<std::optional<Time>> ScanStoredTime(const DbValue& v, std::string_view typeName) {
  auto fromNumber = [](int64_t n) -> std::optional<Time> {
    // Caught here because TimeOfNumber would turn 0 into Unix second 0, a real date.
    if (n == 0) return Time{};
    return TimeOfNumber(n, Zone::Local());
  };
  if (IsNull(v)) return std::optional<Time>(Time{});
  if (auto* i = std::get_if<int64_t>(&v)) return fromNumber(*i);
  std::string_view text;
  if (auto* s = std::get_if<std::string>(&v)) {
    text = *s;
  } else if (auto* b = std::get_if<Blob>(&v)) {
    text = std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
  } else {
    return std::optional<Time>();
  }
  if (text.empty()) return std::optional<Time>(Time{});
  // ParseInt64 must consume the whole text, so "2024-01-02 ..." fails at the first dash and falls
  // through to the date forms.
  if (auto n = ParseInt64(text)) return fromNumber(*n);
  if (auto t = ParseSpaceForm(text)) return std::optional<Time>(*t);
  if (auto t = ParseRFC3339(text)) return std::optional<Time>(*t);
  return base::Fail(base::Sprintf("%s: 无法解析时间文本 %q: 期望 %q 或 RFC3339", typeName, text, kSpaceFormLayout));
}

Time ReadNullTimeJson(const Json& j) {
  if (j.is_null()) return Time{};
  const std::string raw = j.dump();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s.empty()) return Time{};
    auto t = ParseRFC3339(s);
    if (!t) throw JsonError(base::Errorf("NullUnixTime: 时间字符串解析失败 %s: %w", raw, t.error()).message());
    return *t;
  }
  // Other numbers are parsed from their text, so an integer above the int64 range fails instead of
  // wrapping, and 1.5 or true is a syntax error.
  base::Result<int64_t> n =
      j.is_number_integer() && !j.is_number_unsigned() ? base::Result<int64_t>(j.get<int64_t>()) : ParseInt64(raw);
  if (!n) throw JsonError(base::Errorf("NullUnixTime: 时间戳解析失败 %s: %w", raw, n.error()).message());
  if (*n == 0) return Time{};
  return TimeOfNumber(*n, Zone::Local());
}

}  // namespace vostrel::model
