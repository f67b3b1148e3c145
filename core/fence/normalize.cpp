/*
 * Brings text into the form in which words and checked input are compared. NormalizeRunes caps the
 * input, decodes escapes, drops invisible characters, folds width and case, then removes
 * separators between Han characters. Normalize gives the same result as UTF-8.
 */
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "core/base/utf8.h"
#include "core/fence/fence.h"

namespace vostrel::fence {

namespace {

int hexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool isSeparator(char32_t c) {
  switch (c) {
    case '\t': case ' ': case '*': case '+': case '-': case '.': case '/': case '\\':
    case '_': case '|': case '~': case 0x00B7: case 0x2022:
      return true;
    default:
      return false;
  }
}

bool isHan(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &err) == USCRIPT_HAN && U_SUCCESS(err);
}

std::u32string firstRunes(std::string_view text) {
  std::u32string out;
  // The cap counts runes before escapes are decoded; the rest of the text is ignored.
  for (size_t i = 0; i < text.size() && out.size() < kMaxCheckedRunes;) {
    const auto r = base::utf8::Decode(text, i);
    out.push_back(r.valid ? r.cp : U'\uFFFD');
    i += r.len;
  }
  return out;
}

}  // namespace

std::u32string DecodeUnicodeEscapes(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 5 < text.size() && (text[i + 1] == 'u' || text[i + 1] == 'U')) {
      int v = 0;
      bool ok = true;
      for (size_t k = 2; k < 6; ++k) {
        const int h = hexValue(text[i + k]);
        if (h < 0) {
          ok = false;
          break;
        }
        v = v * 16 + h;
      }
      if (ok && (v < 0xD800 || v > 0xDFFF)) {
        out.push_back(static_cast<char32_t>(v));
        i += 5;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::u32string NormalizeRunes(std::string_view text) {
  const std::u32string decoded = DecodeUnicodeEscapes(firstRunes(text));
  std::u32string mapped;
  mapped.reserve(decoded.size());
  for (char32_t c : decoded) {
    // Removed before the separator pass, so an invisible character cannot hide that two Han
    // characters are neighbours.
    if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF) continue;
    // The ideographic space becomes a plain one and so counts as a separator below. Full-width
    // forms lie 0xFEE0 above ASCII: U+FF21 becomes 'A', then 'a'.
    if (c == 0x3000) c = ' ';
    else if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    mapped.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  // A run of separators goes only when Han characters stand on both sides of it.
  std::u32string out;
  out.reserve(mapped.size());
  for (size_t i = 0; i < mapped.size();) {
    if (!isSeparator(mapped[i])) {
      out.push_back(mapped[i++]);
      continue;
    }
    size_t j = i;
    while (j < mapped.size() && isSeparator(mapped[j])) ++j;
    // A run at either end of the text stays, as does the one in "a-b".
    const bool drop = i > 0 && j < mapped.size() && isHan(mapped[i - 1]) && isHan(mapped[j]);
    if (!drop) out.append(mapped, i, j - i);
    i = j;
  }
  return out;
}

std::string Normalize(std::string_view text) {
  std::string out;
  for (char32_t c : NormalizeRunes(text)) base::utf8::Append(out, c);
  return out;
}

}  // namespace vostrel::fence
