/*
 * Checks how a typed query finds teammates, and how duplicate names, addresses and tags are
 * detected. Ranking gives a person the best tier that the query reaches, drops those with none and
 * sorts by tier first, then by name order. The exact lookups ignore letter case and outer blanks,
 * and can leave out one uuid so that an edited entry does not clash with itself. The phone and
 * email checks look only at the shape of the text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/state/teammate_match.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

// Builds through JSON, as fields are given by key. The times are the same for everyone, so they
// cannot decide an order.
Teammate mate(const std::string& uuid, const std::string& nickname, const std::string& accountId = "",
              const std::string& full = "", const std::string& initials = "", const std::string& sortKey = "",
              const std::string& email = "") {
  return Teammate::fromJson(json{{"uuid", uuid},
                                 {"nickname", nickname},
                                 {"account_id", accountId},
                                 {"pinyin_full", full},
                                 {"pinyin_initials", initials},
                                 {"sort_key", sortKey},
                                 {"email", email},
                                 {"created_at", 1741327509000},
                                 {"updated_at", 1741327509000}});
}

// Reduces a ranking to its ids, so order and content are compared in one step.
std::vector<std::string> uuids(const std::vector<Teammate>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.uuid());
  return out;
}

TEST(TeammateMatchTest, TiersOfPinyinAndPlainMatches) {
  const Teammate zsf = mate("zsf", "张三丰", "", "zhangsanfeng", "zsf");
  const Teammate bob = mate("bob", "Robert", "bob");
  struct Case {
    const char* query;
    const Teammate* who;
    int tier;  // 0: not found
  };
  // Lower is better: 1 a whole id or name, 2 its start, 3 the whole initials, 4 the start of the
  // full pinyin, 5 inside the plain text, 6 the start of the initials. "z" starts both pinyin
  // forms and gets the better 4, while "zs" fits only the initials and gets 6.
  for (const Case& c : {Case{"zsf", &zsf, 3}, Case{"zhang", &zsf, 4}, Case{"z", &zsf, 4}, Case{"zs", &zsf, 6},
                        Case{"Zhang", &zsf, 4}, Case{"zs1", &zsf, 0}, Case{"ob", &bob, 5}, Case{"rob", &bob, 2},
                        Case{"bob", &bob, 1}, Case{"张三", &zsf, 2}, Case{"三", &zsf, 5}}) {
    EXPECT_EQ(teammateTier(c.query, *c.who), c.tier) << c.query;
    // Tier 0 keeps the person out of the ranking.
    EXPECT_EQ(rankTeammateMatches(c.query, {*c.who}).size(), c.tier ? 1u : 0u) << c.query;
  }
  EXPECT_TRUE(rankTeammateMatches("   ", {zsf, bob}).empty());
}

TEST(TeammateMatchTest, EqualTiersFollowTheNameOrderThenTheDisplayId) {
  // "ann" starts three names and is only inside "xann", which comes last. Sort key "a" puts 1
  // first. 2 and 3 share key "b" and are given in the wrong order, so keeping the input order
  // would fail.
  const std::vector<Teammate> ts{mate("3", "ann-c", "", "", "", "b"), mate("1", "ann-b", "", "", "", "a"),
                                 mate("2", "ann-a", "", "", "", "b"), mate("4", "xann")};
  EXPECT_EQ(uuids(rankTeammateMatches("ann", ts)), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(TeammateMatchTest, ExactMatchesAndInputChecks) {
  const std::vector<Teammate> ts{mate("robert", "Robert", "bob", "", "", "", "Bob@Example.com "),
                                 mate("alice", "alice", "", "", "", "", "a@x.cn")};
  ASSERT_TRUE(findExactTeammateMatch("  BOB ", ts));
  // Found by the account id "bob", not by the nickname; blanks and capitals in the query do not
  // matter.
  EXPECT_EQ(findExactTeammateMatch("  BOB ", ts)->uuid(), "robert");
  EXPECT_FALSE(findExactTeammateMatch("   ", ts));
  EXPECT_FALSE(hasExactTeammateMatch("bo", ts));

  struct Text {
    const char* text;
    bool ok;
  };
  // Blanks, brackets, dashes and a plus may stand between the digits. Four digits are too few,
  // five are enough, and 33 are too many.
  for (const Text& c : {Text{"+86 (010) 1234-5678", true}, Text{"1234", false}, Text{"1234a", false},
                        Text{"12345", true}, Text{"", false}, Text{"123456789012345678901234567890123", false}}) {
    EXPECT_EQ(isValidTeammatePhone(c.text), c.ok) << c.text;
  }
  // There must be something before the first @ and something after it, and a second @ will do for
  // that.
  for (const Text& c : {Text{"a@b", true}, Text{"@b", false}, Text{"a@", false}, Text{"ab", false}, Text{"a@@", true}}) {
    EXPECT_EQ(isValidTeammateEmail(c.text), c.ok) << c.text;
  }
  // The stored address ends in a blank and the query starts with one, so both sides have to be
  // trimmed and lowered.
  EXPECT_EQ(findEmailOwner(" bob@example.COM", ts, std::nullopt)->uuid(), "robert");
  EXPECT_FALSE(findEmailOwner("bob@example.com", ts, std::string("robert"))) << "not the owner of its own address";
  EXPECT_FALSE(findEmailOwner("  ", ts, std::nullopt));

  auto tag = [](int id, const char* uuid, const char* name) {
    return Tag::fromJson(json{{"id", id}, {"uuid", uuid}, {"name", name}, {"created_at", 1741327509000},
                              {"updated_at", 1741327509000}});
  };
  const std::vector<Tag> tags{tag(1, "t1", "Work "), tag(2, "t2", "家")};
  EXPECT_EQ(findTagNameOwner(" work", tags, std::nullopt)->uuid(), "t1");
  // The tag itself is left out, so saving it under its own name is no conflict.
  EXPECT_FALSE(findTagNameOwner("work", tags, std::string("t1")));
  EXPECT_EQ(findTagNameOwner("家", tags, std::nullopt)->uuid(), "t2");
}

}  // namespace
}  // namespace vostrel::app
