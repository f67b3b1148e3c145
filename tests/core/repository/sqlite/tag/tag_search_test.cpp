/*
 * Tests tag search in two layers. The first works on plain values: a matcher built from the query
 * gives each name a tier, and ranking sorts the matches by tier, latest use and name, then cuts
 * the list. The second goes through the repository, where the same query meets stored tags, a
 * default limit applies and a blank query turns into the list of recently used tags.
 */
#include "core/repository/sqlite/tag/tag_search.h"

#include <gtest/gtest.h>

#include "core/repository/sqlite/tag/tag_repo.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;

struct TierCase {
  std::string query;
  std::string name;
  // Ranking puts lower tiers first, but 0 means no match and not the best one.
  int tier;
};

class TagTierTest : public ::testing::TestWithParam<TierCase> {};

TEST_P(TagTierTest, Tier) {
  const auto& c = GetParam();
  const auto m = newTagMatcher(base::Ctx(), c.query);
  EXPECT_EQ(m.tier(m.project(c.name)), c.tier) << c.query << " vs " << c.name;
}

// As the cases show, 1 is the whole name, 2 a prefix of it, 3 the complete initials, 4 a prefix of
// the full pinyin, 5 text inside the name and 6 a prefix of the initials. "ai" fits "AI助手" both as
// name prefix and as pinyin prefix, and the better tier 2 counts.
INSTANTIATE_TEST_SUITE_P(Queries, TagTierTest,
                         ::testing::Values(TierCase{"xm", "项目", 3}, TierCase{"xm", "项目管理", 6},
                                           TierCase{"xiang", "项目", 4}, TierCase{"xiang", "项目管理", 4},
                                           TierCase{"xmgl", "项目管理", 3}, TierCase{"xiangmuguanli", "项目管理", 4},
                                           TierCase{"  XiAng ", "项目管理", 4},  // trimmed and lower-cased
                                           TierCase{"项目", "项目管理", 2}, TierCase{"管理", "项目管理", 5},
                                           TierCase{"项目管理", "项目管理", 1},
                                           TierCase{"x m", "项目", 0},  // a space turns the pinyin tiers off
                                           TierCase{"xm1", "项目", 0}, TierCase{"x-m", "项目", 0},
                                           TierCase{"work", "Work", 1}, TierCase{"wo", "Homework", 5},
                                           TierCase{"hw", "Homework", 0},  // no Chinese
                                           TierCase{"azs", "AI助手", 0}, TierCase{"aizs", "AI助手", 3},
                                           TierCase{"ai", "AI助手", 2}, TierCase{"aizhu", "AI助手", 4},
                                           TierCase{"q", "项目", 0}));

domain::Tag tagNamed(std::string name, std::optional<int64_t> usedAt = std::nullopt) {
  domain::Tag t;
  // The copy into UUID has to come before the move, which leaves `name` in an unspecified state.
  t.UUID = name;
  t.Name = std::move(name);
  if (usedAt) t.LastUsedAt = domain::NullUnixTime::FromMillis(*usedAt);
  return t;
}

std::vector<std::string> names(const std::vector<domain::TagMatch>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(m.Name);
  return out;
}

TEST(TagRankTest, OrdersByTierThenLatestUseThenName) {
  const std::vector<domain::Tag> tags = {
      tagNamed("项目管理", 1718000000000), tagNamed("项目b"), tagNamed("项目a"),
      tagNamed("项目c", 1718000000500),    tagNamed("xm"),    tagNamed("unrelated", 1718000009999)};
  // "xm" equals a name, tier 1, and so leads although it was not used. Among the tier 6 names 项目c
  // was used 500 ms after 项目管理, the unused two follow by name, and "unrelated" drops out despite
  // the latest use.
  EXPECT_EQ(names(rankTagMatches(base::Ctx(), tags, "xm", 16)),
            (std::vector<std::string>{"xm", "项目c", "项目管理", "项目a", "项目b"}));  // then all tier 6
  // The tag "xm" is gone here: it has no Chinese character and does not contain the query.
  EXPECT_EQ(names(rankTagMatches(base::Ctx(), tags, "xiangmu", 16)),
            (std::vector<std::string>{"项目c", "项目管理", "项目a", "项目b"}));
  EXPECT_EQ(rankTagMatches(base::Ctx(), tags, "xiangmu", 2).size(), 2u);
  // Ranking answers a blank query with nothing; the switch to recent tags happens in SearchTags.
  EXPECT_TRUE(rankTagMatches(base::Ctx(), tags, "   ", 16).empty());
}

class SearchTagsTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    repo = std::make_shared<TagRepo>(db);
  }
  std::shared_ptr<TagRepo> repo;
};

TEST_F(SearchTagsTest, FindsByPinyinAndCapsTheHits) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(repo->CreateTag(ctx, "项目" + std::to_string(i), ""));
  ASSERT_TRUE(repo->CreateTag(ctx, "项目管理", "#123456"));
  auto hits = repo->SearchTags(ctx, "xmgl");
  ASSERT_TRUE(hits);
  ASSERT_FALSE(hits->empty());
  EXPECT_EQ(hits->front().Name, "项目管理");
  EXPECT_EQ(hits->front().Color, "#123456");
  // All 21 names have initials starting with "xm", so 16 is the default cap and the limit of 30
  // lets every hit through.
  EXPECT_EQ(repo->SearchTags(ctx, "xm")->size(), 16u);
  EXPECT_EQ(repo->SearchTags(ctx, "xm", {repository::WithLimit(30)})->size(), 21u);
}

TEST_F(SearchTagsTest, BlankQueryListsRecentTags) {
  const auto used = repo->CreateTag(ctx, "used", "").value();
  ASSERT_TRUE(repo->CreateTag(ctx, "never", ""));
  ASSERT_TRUE(repo->UpdateTagsLastUsed(ctx, {used.UUID}));
  auto hits = repo->SearchTags(ctx, " \t ");
  ASSERT_TRUE(hits);
  // "never" has no use time and is therefore not a recent tag.
  EXPECT_EQ(names(*hits), std::vector<std::string>{"used"});
}

}  // namespace
}  // namespace vostrel::sqlite
