/*
 * Checks the form in which text is compared with list words, through a table of inputs and one
 * length check.
 */
#include <gtest/gtest.h>

#include "core/fence/fence.h"

namespace vostrel::fence {
namespace {

struct NormCase {
  // Becomes the suffix of the test's name, where gtest allows only letters, digits and
  // underscores.
  const char* name;
  std::string in;
  std::string want;
};

class NormalizeTable : public ::testing::TestWithParam<NormCase> {};

TEST_P(NormalizeTable, GivesTheMatchingForm) {
  EXPECT_EQ(Normalize(GetParam().in), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTable,
    ::testing::Values(
        NormCase{"FullWidthAndUpperFoldToLower", "ＡＢｃ XyZ", "abc xyz"},
        NormCase{"EscapeDecodes", "x\\u0041y", "xay"},
        NormCase{"EscapeUpperU", "\\U4E2D", "中"},
        NormCase{"SurrogateEscapeStays", "\\uD800", "\\ud800"},
        NormCase{"ShortTailStays", "ab\\u00", "ab\\u00"},
        NormCase{"NoBracesForm", "\\u{41}", "\\u{41}"},
        NormCase{"ZeroWidthDropped", "暴\u200b力\ufeff", "暴力"},
        NormCase{"IdeographicSpaceBetweenHanGoes", "暴\u3000力", "暴力"},
        NormCase{"SeparatorsBetweenHanGo", "暴 力·暴-力*暴\u2022力", "暴力暴力暴力"},
        NormCase{"RunOfSeparatorsGoesWhole", "暴 - * _ 力", "暴力"},
        NormCase{"SeparatorBetweenLatinStays", "a-b", "a-b"},
        NormCase{"SeparatorBetweenHanAndDigitStays", "暴-1", "暴-1"},
        NormCase{"SeparatorsAtEndsStay", " 暴力 ", " 暴力 "},
        NormCase{"EscapedHanJoinsSeparatorRule", "\\u66b4 \\u529b", "暴力"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Normalize, OnlyTheFirst32768CodePointsCount) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "中";
  // Each 中 takes three bytes, so this shows that the limit counts code points.
  EXPECT_EQ(NormalizeRunes(text).size(), kMaxCheckedRunes);
}

}  // namespace
}  // namespace vostrel::fence
