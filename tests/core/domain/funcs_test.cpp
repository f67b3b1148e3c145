/*
 * Checks the domain's small helper functions, largely through tables of input and expected result.
 * They cover the choice of free display numbers, strict text parsers, random ids and names, the
 * fixed sets of setting keys and the account id pattern. The tests share no changing state and can
 * run in any order.
 */
#include "core/domain/funcs.h"

#include <set>

#include <gtest/gtest.h>
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {


// The result is the first number of the lowest gap that holds n free numbers in a row, counting
// from 1. With 1, 2 and 5 used, n = 2 fits at 3 and 4, but n = 3 runs into 5 and starts at 6.
// Zero, negative and repeated entries in used have no effect, and n below 1 gives 0.
TEST(DisplayNumbers, SmallestFreeRun) {
  struct Case {
    std::vector<int64_t> used;
    int64_t n;
    int64_t want;
  };
  const Case cases[] = {
      {{1, 2, 5}, 2, 3}, {{1, 2, 5}, 3, 6},     {{}, 1, 1},
      {{}, 4, 1},        {{0, -4, 1, 1}, 1, 2}, {{5, 3, 3, 1, 2}, 1, 4},  // unsorted, with repeats
      {{2, 3}, 1, 1},    {{1, 2, 5}, 0, 0},     {{1, 2, 5}, -3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SmallestFreeRun(c.used, c.n), c.want) << "n=" << c.n;
}

// Here the free numbers need not be adjacent. With 1, 2 and 5 used they run 3, 4, 6, 7 and so on,
// so the tenth is 13: thirteen numbers less the three used.
TEST(DisplayNumbers, KthFree) {
  struct Case {
    std::vector<int64_t> used;
    int64_t k;
    int64_t want;
  };
  const Case cases[] = {
      {{1, 2, 5}, 1, 3}, {{1, 2, 5}, 2, 4},     {{1, 2, 5}, 3, 6}, {{1, 2, 5}, 10, 13},
      {{}, 3, 3},        {{-1, 0, 4, 4}, 4, 5}, {{1, 2, 5}, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KthFree(c.used, c.k), c.want) << "k=" << c.k;
}

TEST(ParseTopSort, AcceptsTheFourNamesExactly) {
  EXPECT_EQ(*ParseTopSort(kCtx, "", "count_desc"), "count_desc");
  for (const char* s : {"count_asc", "count_desc", "duration_asc", "duration_desc"})
    EXPECT_EQ(*ParseTopSort(kCtx, s, "count_desc"), s);
  // A name in the wrong case is an error; the default passed beside it does not cover it up.
  auto bad = ParseTopSort(kCtx, "Count_Asc", "count_desc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unknown top sort \"Count_Asc\"");
}

TEST(ParseInboxIdentitySource, SplitsAtTheFirstColon) {
  struct Case {
    const char* text;
    bool ok;
    const char* source;
    const char* value;
  };
  // Later colons stay in the value, so "cloud:a:b:c" gives "a:b:c". The source must be a known one
  // and the value must not be empty.
  const Case cases[] = {
      {"observed:abc", true, "observed", "abc"},
      {"cloud:a:b:c", true, "cloud", "a:b:c"},
      {"claimed:", false, "", ""},
      {":abc", false, "", ""},
      {"guessed:abc", false, "", ""},
      {"cloud", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto got = ParseInboxIdentitySource(kCtx, c.text);
    EXPECT_EQ(got.OK, c.ok) << c.text;
    EXPECT_EQ(got.Source, c.source) << c.text;
    EXPECT_EQ(got.Value, c.value) << c.text;
  }
}

TEST(RandomIds, NanoIdsAreTwentyOneCharactersOfTheAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = MustNewNanoID(kCtx);
    ASSERT_EQ(id.size(), kNanoIDLength);
    for (char c : id) ASSERT_NE(kNanoIDAlphabet.find(c), std::string_view::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  // Task ids are typed on the tool's command line, where a leading '-' is a flag.
  for (int i = 0; i < 2000; ++i) ASSERT_NE(MustNewNanoID(kCtx)[0], '-');
}

// size() counts bytes: 3 for the surname and 2 × 3 for the given name make 9.
TEST(RandomNames, SurnameThenGivenName) {
  for (int i = 0; i < 50; ++i) {
    const std::string name = NewRandomName(kCtx);
    // One CJK surname (3 bytes in UTF-8) and a two-character given name.
    EXPECT_EQ(name.size(), 9u) << name;
  }
}

TEST(SettingKeys, FixedSetsHaveTheirSizes) {
  EXPECT_EQ(ClearResetSettingKeys().size(), 31u);
  EXPECT_EQ(IdentitySettingKeys().size(), 50u);
  EXPECT_TRUE(IsIdentitySettingKey("sync_node_id"));
  EXPECT_TRUE(IsIdentitySettingKey("cleanup.purge_job_uuid"));
  EXPECT_FALSE(IsIdentitySettingKey("archive_include_in_list"));
  // A set drops repeats, so 50 here as well as in the list proves the keys distinct. begin() and
  // end() come from two calls, which must refer to the same container.
  const std::set<std::string_view> identity(IdentitySettingKeys().begin(), IdentitySettingKeys().end());
  EXPECT_EQ(identity.size(), 50u);
  // Everything a data reset clears is device or database state except the onboarding marker.
  for (auto k : ClearResetSettingKeys()) {
    if (k != "onboarding_seed_state") {
      EXPECT_TRUE(identity.count(k)) << k;
    }
  }
}

TEST(AccountID, LetterThenLettersDigitsDotsUnderscores) {
  struct Case {
    const char* id;
    bool ok;
  };
  // "a\n" guards against a pattern whose end anchor also matches before a final newline, and "王"
  // shows that letters outside ASCII do not count.
  const Case cases[] = {{"a", true},   {"wang.x_1", true}, {"Z9", true},   {"", false},    {"1abc", false},
                        {"_a", false}, {"a-b", false},     {"a b", false}, {"a\n", false}, {"王", false}};
  for (const auto& c : cases) EXPECT_EQ(MatchAccountID(c.id), c.ok) << c.id;
}

}  // namespace
}  // namespace vostrel::domain
