/*
 * Checks how text is turned into pinyin, either as whole syllables or as first letters, and the
 * trimming, lower-casing and script tests around it. One parameterized test holds both styles of a
 * name side by side; the rest cover characters without a reading, the sort key's logging and use
 * from several threads.
 */
#include "core/repository/sqlite/tag/pinyin.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

struct ProjectionCase {
  std::string name;
  std::string full;
  std::string initials;
};

class PinyinProjectionTest : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(PinyinProjectionTest, ProjectsBothStyles) {
  const auto& c = GetParam();
  const base::Ctx ctx;
  EXPECT_EQ(pinyinProject(ctx, c.name, PinyinStyle::Full).text, c.full);
  EXPECT_EQ(pinyinProject(ctx, c.name, PinyinStyle::FirstLetters).text, c.initials);
}

// For "AI助手" the Latin run is lower-cased and stays whole in both styles, and just 助手 shrinks,
// giving "ai" + "zs". Digits, spaces and punctuation pass through in place.
INSTANTIATE_TEST_SUITE_P(Names, PinyinProjectionTest,
                         ::testing::Values(ProjectionCase{"项目管理", "xiangmuguanli", "xmgl"},
                                           ProjectionCase{"AI助手", "aizhushou", "aizs"},
                                           ProjectionCase{"Q3 计划-v2!", "q3 jihua-v2!", "q3 jh-v2!"},
                                           ProjectionCase{"ÄBC", "äbc", "äbc"}, ProjectionCase{"", "", ""}));

TEST(PinyinTest, CharacterOutsideTheDictionaryDropsOutAndIsListed) {
  const base::Ctx ctx;
  // U+9FFF lies in the range but has no reading.
  const std::string name = "项\xE9\xBF\xBF目\xE9\xBF\xBF";
  for (auto style : {PinyinStyle::Full, PinyinStyle::FirstLetters}) {
    auto p = pinyinProject(ctx, name, style);
    EXPECT_EQ(p.text, style == PinyinStyle::Full ? "xiangmu" : "xm");
    // One entry per occurrence: the name holds the character twice, so it is listed twice.
    EXPECT_EQ(p.missing, (std::vector<std::string>{"\xE9\xBF\xBF", "\xE9\xBF\xBF"}));
  }
}

TEST(PinyinTest, SortKeyTrimsAndLogsEachMissingCharacter) {
  vostrel::testing::LogCapture logs;
  // The skipped-character message is written at debug level, so the capture would stay empty
  // without this.
  sqlite::testing::DebugLevel debug;
  EXPECT_EQ(pinyinSortKey(base::Ctx(), "  管理\xE9\xBF\xBF\xE9\xBF\xBF \t"), "guanli");
  EXPECT_EQ(logs.Count("DEBUG-3488 pinyinSortKey 词典未收录该字，已跳过"), 2);
}

TEST(PinyinTest, ConcurrentProjectionsAgree) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (pinyinProject(base::Ctx(), "标签搜索拼音", PinyinStyle::Full).text != "biaoqiansousuopinyin") ++wrong;
    });
  // The workers share `wrong`, hence the atomic; its total is final once the threads are joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TextHelpersTest, TrimAndLower) {
  EXPECT_EQ(trimSpace("\u3000 AbC \n"), "AbC");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(lowerText("ÀBC项"), "àbc项");
  EXPECT_TRUE(hasChineseRune("AI助手"));
  // 〇 is U+3007, outside the ideograph block that begins at U+4E00.
  EXPECT_FALSE(hasChineseRune("AI〇"));
}

}  // namespace
}  // namespace vostrel::sqlite
