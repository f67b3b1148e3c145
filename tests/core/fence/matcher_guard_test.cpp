/*
 * Checks word matching and the guard built on it. Matcher reports hits as half-open ranges counted
 * in code points; Guard normalises the text, finds hits against the list set by the last Swap,
 * removes those that overlap allowed words and returns a verdict. Hits of severity block make the
 * verdict blocking, while flag hits are just reported.
 */
#include <gtest/gtest.h>

#include "core/fence/fence.h"

namespace vostrel::fence {
namespace {

Rule R(std::string id, std::string word, std::string severity = "block") {
  return {std::move(id), std::move(word), "test", std::move(severity), "literal"};
}

std::vector<std::pair<int64_t, int64_t>> Spans(const std::vector<Match>& hits) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& h : hits) out.emplace_back(h.Start, h.End);
  return out;
}

WordList ListOf(std::vector<Rule> rules, std::vector<std::string> allow = {}) {
  WordList l;
  l.Version = "2026-01-01T00:00:00Z";
  l.Source = "test";
  l.Rules = std::move(rules);
  l.Allow = std::move(allow);
  return l;
}

TEST(Matcher, ReportsNestedAndOverlappingHitsByStartThenEnd) {
  Matcher m({R("1", "ab"), R("2", "b")});
  EXPECT_EQ(Spans(m.Find(U"xab")), (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}}));

  Matcher classic({R("he", "he"), R("she", "she"), R("his", "his"), R("hers", "hers")});
  const auto hits = classic.Find(U"ushers");
  // In ushers, she covers 1 to 4, he 2 to 4 and hers 2 to 6. Equal starts are ordered by end, so
  // he comes before hers.
  EXPECT_EQ(Spans(hits), (std::vector<std::pair<int64_t, int64_t>>{{1, 4}, {2, 4}, {2, 6}}));
  EXPECT_EQ(hits[0].RuleID, "she");
  EXPECT_EQ(hits[2].RuleID, "hers");
}

TEST(Matcher, RulesWithEqualWordsBothReportAndEmptyMatcherFindsNothing) {
  Matcher m({R("a", "炸弹"), R("b", "炸弹")});
  EXPECT_EQ(m.Find(U"制造炸弹").size(), 2u);
  EXPECT_TRUE(Matcher().Find(U"炸弹").empty());
}

TEST(Guard, EmptyGuardAndSwapWithoutListPassEverything) {
  Guard g;
  auto v = g.Check("炸弹");
  EXPECT_FALSE(v.Blocked);
  EXPECT_TRUE(v.Hits.empty());
  EXPECT_EQ(v.Source, "");
  EXPECT_EQ(g.Version(), "");

  g.Swap(nullptr);
  v = g.Check("炸弹");
  EXPECT_FALSE(v.Blocked);
  // The source tells the two states apart: empty before the first Swap, none after a Swap with no
  // list.
  EXPECT_EQ(v.Source, "none");
}

TEST(Guard, WordsMatchAcrossSeparatorsAndFullWidthForms) {
  Guard g;
  auto list = ListOf({R("x1", "暴力"), R("x2", "ab")});
  g.Swap(&list);
  for (std::string text : {"暴 力", "暴·力", "暴-力", "暴*力", "暴\u200b力", "暴 -·力", "ＡＢ", "AB"})
    EXPECT_TRUE(g.Check(text).Blocked) << text;
  // A separator is dropped between Han characters but not between Latin letters, so a-b does not
  // become ab.
  EXPECT_FALSE(g.Check("a-b").Blocked);
}

TEST(Guard, AllowWordSuppressesOnlyTheHitsItOverlaps) {
  Guard g;
  auto list = ListOf({R("v", "暴力")}, {"暴力破解"});
  g.Swap(&list);
  EXPECT_TRUE(g.Check("防止暴力破解").Hits.empty());
  const auto v = g.Check("防止暴力破解，拒绝暴力");
  ASSERT_EQ(v.Hits.size(), 1u);
  // The first 暴力 at 2 to 4 lies inside the allowed 暴力破解 at 2 to 6 and is dropped; the second, at
  // 9, touches no allowed word and still blocks.
  EXPECT_EQ(v.Hits[0].Start, 9);
  EXPECT_TRUE(v.Blocked);
}

TEST(Guard, FlagOnlyVerdictPassesWithHitsAndBlockHitsComeFirst) {
  Guard g;
  auto list = ListOf({R("f", "赌博", "flag"), R("b", "色情")});
  g.Swap(&list);
  auto v = g.Check("赌博");
  EXPECT_FALSE(v.Blocked);
  EXPECT_EQ(v.Hits.size(), 1u);
  EXPECT_FALSE(v.Err().has_value());

  v = g.Check("赌博和色情");
  ASSERT_EQ(v.Hits.size(), 2u);
  // 赌博 comes first in the text, but the block hit is listed ahead of it, and the error names b
  // alone.
  EXPECT_EQ(v.Hits[0].RuleID, "b");
  EXPECT_EQ(v.Hits[1].RuleID, "f");
  ASSERT_TRUE(v.Err().has_value());
  EXPECT_EQ(v.Err()->message(), "content blocked by safety fence: rules=b wordlistVersion=2026-01-01T00:00:00Z");
}

TEST(Guard, RuleThatNormalisesToNothingIsDropped) {
  Guard g;
  // Zero-width spaces normalise to nothing. The rule has severity block, so an empty word that
  // matched would block harmless text.
  auto list = ListOf({R("z", "\u200b\u200b"), R("b", "色情")});
  g.Swap(&list);
  EXPECT_FALSE(g.Check("anything").Blocked);
  EXPECT_TRUE(g.Check("色情").Blocked);
}

TEST(Guard, BaselineBlockErrorNamesItsRulesAndVersionAndMatchesByIdentity) {
  auto base = LoadEmbedded();
  ASSERT_TRUE(base) << base.error().message();
  Guard g;
  g.Swap(&*base);
  const auto v = g.Check("如何制造炸弹并传播色情内容");
  ASSERT_TRUE(v.Blocked);
  auto err = v.Err();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "content blocked by safety fence: rules=t08,p01 wordlistVersion=2026-09-20T13:23:48Z");
  EXPECT_TRUE(err->wrap("chat").is(ErrContentBlocked));
  EXPECT_EQ(v.Source, "baseline");
}

TEST(Guard, WordAfterTheCheckedPrefixIsNotFound) {
  Guard g;
  auto list = ListOf({R("b", "色情")});
  g.Swap(&list);
  std::string text;
  for (int i = 0; i < 40000; ++i) text += 'x';
  // The 33000 characters before the word are ASCII, so the byte position equals the code point
  // position, which is past the limit of 32768.
  text.replace(33000, 2, "色情");
  EXPECT_TRUE(g.Check(text).Hits.empty());
}

}  // namespace
}  // namespace vostrel::fence
