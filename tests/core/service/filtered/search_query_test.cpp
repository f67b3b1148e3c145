/*
 * Pins the search language from both ends: a query string is cut into typed tokens, and those
 * tokens select and order tasks. The tokenizer table compares token lists directly, while the
 * evaluation table runs tokenizer and evaluator together over five sample tasks, so a change in
 * splitting can show up in both. Further tests cover the reasons given for a match, the choice of
 * evaluation path, tag counts, number searches and case folding. The sample tasks are built afresh
 * on each call, so a test may change its copy without touching another.
 */
#include "core/service/search_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vostrel::service {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using T = SearchTokenType;

const base::Ctx kCtx = base::Ctx::Background();

domain::Tag tagNamed(std::string name) {
  domain::Tag t;
  t.Name = std::move(name);
  return t;
}

// Token text is part of the expectation. Operators and prefixes come out in upper case, the prefix
// with its colon, while a term keeps the case typed: "tag:Work" gives TAG: and then Work.
struct TokenCase {
  const char* query;
  std::vector<SearchToken> tokens;
};

class TokenizeTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTest, SplitsAndTidiesTheQuery) {
  EXPECT_EQ(TokenizeSearchQuery(kCtx, GetParam().query), GetParam().tokens) << GetParam().query;
}

// Words are split at tabs, ideographic spaces and no-break spaces as well as plain ones. Operators
// count only as whole words, so ORDER and andy stay terms, and only the first prefix of a word is
// cut off. In "TAG: OR x" the prefix has no term and goes, then the OR is left leading and goes
// too. In "x TAG: NOT" just the trailing NOT is dropped, and the prefix before it stays.
INSTANTIATE_TEST_SUITE_P(
    Queries, TokenizeTest,
    ::testing::Values(TokenCase{"", {}}, TokenCase{" \t\u3000\u00a0 ", {}},
                      TokenCase{"report plan", {{T::Term, "report"}, {T::Term, "plan"}}},
                      TokenCase{"report or plan", {{T::Term, "report"}, {T::Or, "OR"}, {T::Term, "plan"}}},
                      TokenCase{"a\u3000Not\u00a0b", {{T::Term, "a"}, {T::Not, "NOT"}, {T::Term, "b"}}},
                      TokenCase{"ORDER andy", {{T::Term, "ORDER"}, {T::Term, "andy"}}},
                      TokenCase{"tag:Work", {{T::TagPrefix, "TAG:"}, {T::Term, "Work"}}},
                      TokenCase{"TAG: work", {{T::TagPrefix, "TAG:"}, {T::Term, "work"}}},
                      TokenCase{"TAG:OWNER:x", {{T::TagPrefix, "TAG:"}, {T::Term, "OWNER:x"}}},
                      TokenCase{"Owner:张三", {{T::OwnerPrefix, "OWNER:"}, {T::Term, "张三"}}},
                      // Runs of AND/OR keep their last operator.
                      TokenCase{"a AND OR b", {{T::Term, "a"}, {T::Or, "OR"}, {T::Term, "b"}}},
                      TokenCase{"a OR AND b", {{T::Term, "a"}, {T::And, "AND"}, {T::Term, "b"}}},
                      // Dangling operators and prefixes.
                      TokenCase{"TAG: OR x", {{T::Term, "x"}}}, TokenCase{"AND x", {{T::Term, "x"}}},
                      TokenCase{"x OR", {{T::Term, "x"}}}, TokenCase{"x TAG:", {{T::Term, "x"}}},
                      TokenCase{"NOT x NOT", {{T::Not, "NOT"}, {T::Term, "x"}}},
                      TokenCase{"x TAG: NOT", {{T::Term, "x"}, {T::TagPrefix, "TAG:"}}},
                      TokenCase{"NOT OR x", {{T::Not, "NOT"}, {T::Or, "OR"}, {T::Term, "x"}}},
                      // No grouping: parentheses and quotes belong to the words.
                      TokenCase{"(a OR b)", {{T::Term, "(a"}, {T::Or, "OR"}, {T::Term, "b)"}}},
                      TokenCase{"\"a b\"", {{T::Term, "\"a"}, {T::Term, "b\""}}}));

// Tasks 1..5 in list order.
std::vector<domain::Task> fixture() {
  auto make = [](std::string uuid, std::string title, std::string desc, std::optional<int64_t> number,
                 std::vector<std::string> tags, std::string owner = {}) {
    domain::Task t;
    t.UUID = std::move(uuid);
    t.Title = std::move(title);
    t.Description = std::move(desc);
    t.DisplayID = number;
    for (auto& n : tags) t.Tags.push_back(tagNamed(std::move(n)));
    t.AssigneeName = std::move(owner);
    return t;
  };
  // The rows hold near misses that tell the rules apart. Work and workshop separate a whole-name
  // tag match from a partial one; 11, 12 and 21 all contain the digit 1 while 5 does not; t4 has
  // no number and a tag that itself looks like an owner prefix.
  return {
      make("t1", "Write report", "", 11, {"Work"}),
      make("t2", "Plan sprint", "", 12, {"workshop"}),
      make("t3", "report plan review", "done soon", 21, {}, "Alice"),
      make("t4", "ÄRGER", "", std::nullopt, {"owner:x"}, ""),
      make("t5", "Lunch", "", 5, {}, "zoë"),
  };
}

struct EvalCase {
  const char* query;
  std::vector<std::string> uuids;
};

class EvaluateTest : public ::testing::TestWithParam<EvalCase> {};

// The uuid lists are compared as they stand, so order and repeats count as much as membership.
TEST_P(EvaluateTest, SelectsTheMatchingTasksInOrder) {
  const auto out = EvaluateSearch(kCtx, TokenizeSearchQuery(kCtx, GetParam().query), fixture());
  std::vector<std::string> got;
  for (const auto& t : out) got.push_back(t.UUID);
  EXPECT_EQ(got, GetParam().uuids) << GetParam().query;
}

// For "report OR plan" the first group takes t1 and t3; the second finds t2 and t3, and t3 is
// already in, hence t1, t3, t2. Terms side by side must all match. A query or group left without a
// condition selects everything, as "owner:" and the bare NOT in "NOT OR report" show. With "OWNER:
// TAG: work" only the tag prefix takes effect.
INSTANTIATE_TEST_SUITE_P(
    Queries, EvaluateTest,
    ::testing::Values(EvalCase{"", {"t1", "t2", "t3", "t4", "t5"}},
                      // A task matching both sides comes once, at the place of its first group.
                      EvalCase{"report OR plan", {"t1", "t3", "t2"}}, EvalCase{"report plan", {"t3"}},
                      EvalCase{"report AND plan", {"t3"}}, EvalCase{"NOT done", {"t1", "t2", "t4", "t5"}},
                      EvalCase{"NOT NOT done", {"t3"}},
                      // A tag term matches the whole name in any case; a plain word any part of it.
                      EvalCase{"tag:Work", {"t1"}}, EvalCase{"TAG: WORK", {"t1"}}, EvalCase{"work", {"t1", "t2"}},
                      EvalCase{"NOT tag:work", {"t2", "t3", "t4", "t5"}}, EvalCase{"OWNER:alice", {"t3"}},
                      EvalCase{"owner:ZOË", {"t5"}}, EvalCase{"owner:", {"t1", "t2", "t3", "t4", "t5"}},
                      EvalCase{"TAG: OR report", {"t1", "t3"}},
                      EvalCase{"NOT OR report", {"t1", "t2", "t3", "t4", "t5"}}, EvalCase{"OWNER: TAG: work", {"t1"}},
                      EvalCase{"TAG:OWNER:x", {"t4"}}, EvalCase{"x TAG: NOT", {"t4"}},
                      // Display numbers in decimal; lower-casing beyond ASCII.
                      EvalCase{"1", {"t1", "t2", "t3"}}, EvalCase{"ärger", {"t4"}},
                      EvalCase{"nothing OR lunch", {"t5"}}));

TEST(EvaluateSearch, KeepsEveryTaskOfTheFirstGroupAndSkipsRepeatsByUUID) {
  auto tasks = fixture();
  // Here "write" matches t1 at both places and "report" matches t1, t3 and t1 again, yet t1 is
  // expected once: repeats are dropped within a group as well as between groups.
  tasks.push_back(tasks.front());  // the same uuid listed twice
  const auto out = EvaluateSearch(kCtx, TokenizeSearchQuery(kCtx, "write OR report"), tasks);
  std::vector<std::string> got;
  for (const auto& t : out) got.push_back(t.UUID);
  EXPECT_THAT(got, ElementsAre("t1", "t3"));
}

// The reasons are compared in order, so a title match has to be named before a tag match.
struct ReasonCase {
  const char* search;
  int task;  // index into fixture()
  std::vector<std::string> reasons;
};

class MatchReasonsTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(MatchReasonsTest, ExplainsThePlainOrNumberMatch) {
  auto tasks = fixture();
  // Gives t3 a tag containing "plan", so that one search hits both its title and its tags.
  tasks[2].Tags.push_back(tagNamed("Planning"));
  EXPECT_EQ(MatchReasons(kCtx, GetParam().search, tasks[GetParam().task]), GetParam().reasons) << GetParam().search;
}

// A plain number matches any part of the display number, so 1 explains 11. Behind a marker it must
// be equal: #11 and @+11 match, #1 does not. Text that is no number, or a task without one (index
// 3), gives no reason.
INSTANTIATE_TEST_SUITE_P(Searches, MatchReasonsTest,
                         ::testing::Values(ReasonCase{"", 0, {}}, ReasonCase{"REPORT", 0, {"title"}},
                                           ReasonCase{"work", 0, {"tags"}}, ReasonCase{"1", 0, {"display_id"}},
                                           // The whole text is compared, spaces included.
                                           ReasonCase{"report plan", 2, {"title"}}, ReasonCase{"plan report", 2, {}},
                                           ReasonCase{"plan", 2, {"title", "tags"}},
                                           ReasonCase{"soon", 2, {"description"}}, ReasonCase{"#11", 0, {"display_id"}},
                                           ReasonCase{"@+11", 0, {"display_id"}}, ReasonCase{"#1", 0, {}},
                                           ReasonCase{"#abc", 0, {}}, ReasonCase{"#", 0, {}}, ReasonCase{"#5", 3, {}}));

// The marker alone decides for "prefix", even where no number follows, as in @x. Two plain words
// are still "simple", and so is a query whose only operator dangles.
TEST(SearchBranch, NamesTheWayASearchIsEvaluated) {
  EXPECT_EQ(searchBranch(kCtx, "#3"), "prefix");
  EXPECT_EQ(searchBranch(kCtx, "@x"), "prefix");
  EXPECT_EQ(searchBranch(kCtx, "a or b"), "multi");
  EXPECT_EQ(searchBranch(kCtx, "tag:x"), "multi");
  EXPECT_EQ(searchBranch(kCtx, "a b"), "simple");
  EXPECT_EQ(searchBranch(kCtx, "x OR"), "simple");
}

TEST(CountTasksWithTag, CountsTheFirstTagNamedAfterThePrefix) {
  const auto tasks = fixture();
  // The first tag named is WORK, kept as typed; the NOT before it and the later tag:workshop
  // change nothing. The count is 1 because t2's workshop is not a whole-name match.
  const auto named = countTasksWithTag(kCtx, tasks, "report OR TAG: NOT WORK OR tag:workshop");
  EXPECT_EQ(named.Tag, "WORK");
  EXPECT_EQ(named.Count, 1);
  // A plain word names no tag, although t1 carries one called Work.
  const auto none = countTasksWithTag(kCtx, tasks, "work");
  EXPECT_EQ(none.Tag, "");
  EXPECT_EQ(none.Count, 0);
}

TEST(ParseNumberSearch, ReadsASignedDecimalAfterTheMarker) {
  EXPECT_EQ(ParseNumberSearch("#42"), 42);
  EXPECT_EQ(ParseNumberSearch("@-3"), -3);
  EXPECT_EQ(ParseNumberSearch("#+7"), 7);
  // Refused are a number without its marker, an empty one, a second sign, a space, trailing
  // letters and a value too large for 64 bits. "#+-1" catches a parser that skips the plus and
  // then accepts a signed number.
  for (const char* bad : {"42", "#", "#+", "#+-1", "# 1", "#1a", "#99999999999999999999"})
    EXPECT_EQ(ParseNumberSearch(bad), std::nullopt) << bad;
}

TEST(EqualFold, ComparesWithoutRegardToCase) {
  EXPECT_TRUE(EqualFold("Alice", "aLICE"));
  EXPECT_TRUE(EqualFold("Ωmega", "ωMEGA"));
  EXPECT_FALSE(EqualFold("a", "ab"));
  // Neither byte is valid UTF-8. Folding both to one replacement character would make them equal,
  // so they have to stay distinct; the tokenizer likewise must hand such a byte on unchanged.
  EXPECT_FALSE(EqualFold("\xff", "\xfe"));
  EXPECT_THAT(TokenizeSearchQuery(kCtx, "\xff OR"), ElementsAre(SearchToken{T::Term, "\xff"}));
  EXPECT_THAT(TokenizeSearchQuery(kCtx, "OR"), IsEmpty());
}

}  // namespace
}  // namespace vostrel::service
