/*
 * Forwards trimming and counting to the base library and lower-cases UTF-8 one code point at a
 * time with ICU, independent of the locale.
 */
#include "core/service/text.h"

#include <unicode/uchar.h>

#include <cstdint>

#include "core/base/text.h"
#include "core/base/utf8.h"

namespace vostrel::service::text {
namespace {

using base::utf8::Rune;
constexpr auto decode = base::utf8::Decode;
constexpr auto encode = base::utf8::Append;

}  // namespace

std::string_view TrimSpace(std::string_view s) { return base::TrimSpace(s); }

size_t RuneCount(std::string_view s) { return base::RuneCount(s); }

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Rune r = decode(s, i);
    if (r.valid) {
      encode(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    } else {
      // Copies one byte while the index advances by r.len, so the decoder must report length 1 for
      // invalid input.
      out += s[i];
    }
    i += r.len;
  }
  return out;
}

}  // namespace vostrel::service::text
