// Pinyin projections of names: Chinese characters become their toneless
// syllable (or its first letter), everything else passes through lower-cased.
// Listings sort tags by the full projection; the tag search matches both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"

namespace vostrel::sqlite {

enum class PinyinStyle {
  Full,          // 项目管理 -> xiangmuguanli
  FirstLetters,  // 项目管理 -> xmgl
};

// U+4E00 to U+9FFF: the only characters converted to pinyin.
[[nodiscard]] constexpr bool isChineseRune(char32_t c) {
  return c >= 0x4E00 && c <= 0x9FFF;
}

struct PinyinProjection {
  std::string text;
  std::vector<std::string> missing;  // characters the dictionary lacks, in order, repeats kept
};

// One pass over the text; each Chinese character converted on its own (first
// reading only) and cached, so this is safe and cheap from any thread.
[[nodiscard]] PinyinProjection pinyinProject(const base::Ctx& ctx, std::string_view text, PinyinStyle style);

// The full projection of the trimmed name; a character the dictionary lacks
// is skipped and logged at debug level.
[[nodiscard]] std::string pinyinSortKey(const base::Ctx& ctx, std::string_view name);

// Text helpers shared with the searches: Unicode white space trimmed at both
// ends, and simple lower-casing of every character.
[[nodiscard]] std::string_view trimSpace(std::string_view s);
[[nodiscard]] std::string lowerText(std::string_view s);
// True when the text holds at least one character of the Chinese range.
[[nodiscard]] bool hasChineseRune(std::string_view s);

}  // namespace vostrel::sqlite
