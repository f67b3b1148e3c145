/*
 * Lays out buffered rows in two passes: the first finds the widest cell of each column, the second
 * writes the cells padded to that width. Widths are summed per code point from ICU character
 * properties, so alignment follows terminal columns and not bytes. Rows may differ in length.
 */
#include "cli/table.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace vostrel::cli {

namespace {

int charWidth(UChar32 c) {
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR ||
      category == U_CONTROL_CHAR)
    return 0;
  // Hangul vowels and final consonants join the syllable before them.
  if (u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE) == U_HST_VOWEL_JAMO ||
      u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE) == U_HST_TRAILING_JAMO)
    return 0;
  const auto eaw = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
  if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) return 2;
  return 1;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    width += c < 0 ? 1 : static_cast<size_t>(charWidth(c));
  }
  return width;
}

void TextTable::print(std::ostream& out) const {
  std::vector<size_t> widths;
  // A row's last cell is not measured, so a long final text does not widen a column in which other
  // rows go on.
  for (const auto& r : rows_)
    for (size_t i = 0; i + 1 < r.size(); ++i) {
      if (widths.size() <= i) widths.resize(i + 1, 0);
      widths[i] = std::max(widths[i], DisplayWidth(r[i]));
    }
  for (const auto& r : rows_) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      // In a column 4 wide, "中" takes 2 and gets 4 - 2 + 2 = 4 blanks. The unsigned subtraction
      // cannot wrap, because the first pass measured this same cell.
      if (i + 1 < r.size()) line += std::string(widths[i] - DisplayWidth(r[i]) + 2, ' ');
    }
    out << line << "\n";
  }
}

}  // namespace vostrel::cli
