/*
 * Walks UTF-8 text with the strict decoder to classify, trim and count its characters. TrimSpace
 * moves inwards by whole characters and stops at a byte that does not decode; the view it returns
 * points into the caller's buffer.
 */
#include "core/base/text.h"

#include "core/base/utf8.h"

namespace vostrel::base {
namespace {

using utf8::Rune;
constexpr auto decode = utf8::Decode;

// Start of the last character that ends at `end`.
size_t lastStart(std::string_view s, size_t end) {
  size_t i = end - 1;
  // A lead byte is followed by at most three continuation bytes.
  for (size_t back = 0; back < 3 && i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++back) --i;
  const Rune r = decode(s, i);
  // Otherwise the last byte stands alone, and TrimSpace stops there.
  return (r.valid && i + r.len == end) ? i : end - 1;
}

}  // namespace

bool IsSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    const Rune r = decode(s, b);
    if (!r.valid || !IsSpace(r.cp)) break;
    b += r.len;
  }
  size_t e = s.size();
  while (e > b) {
    const size_t start = lastStart(s, e);
    const Rune r = decode(s, start);
    if (!r.valid || start + r.len != e || !IsSpace(r.cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  // An invalid byte has length 1, so the loop also advances through broken text.
  for (size_t i = 0; i < s.size(); ++n) i += decode(s, i).len;
  return n;
}

}  // namespace vostrel::base
