/*
 * Checks which tasks ListFiltered returns, in what order, and whether CountMatching agrees. A test
 * inserts rows in a tree rooted at R, takes parameters from allUnder, changes the fields under
 * test and compares the uuids that come back. Where the tasks are direct children of R, bothModes
 * runs the query once for children and once for descendants and expects the same answer. Tests
 * with deeper trees or paging call list and countOf themselves, because there the two modes or the
 * count may rightly differ. Explicit creation times make the newest-first order predictable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/repository/errors.h"
#include "tests/core/repository/sqlite/task/query/query_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Derived fixtures call this SetUp before adding rows of their own, so R is in place before its
// children. R is the parent being listed and never appears in an expected result.
class FilteredTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    add(aTask("R").titled("root"));
  }
  // A child of R created `n` ms after the fixture's base time.
  void child(const std::string& uuid, int64_t n = 0, std::optional<int64_t> number = std::nullopt) {
    // n decides the place in newest-first order: a task made with n = 2 comes before one with n =
    // 1. Tests that check order therefore give every child a different n.
    add(aTask(uuid).under("R", "R", 1).numbered(number).created(1718000000000 + n));
  }
  // A null c means the fixture's own ctx(); withArchived() is passed to see archived tasks too.
  // Give countOf the same p and c as list, or the two results describe different selections.
  std::vector<domain::Task> list(const repository::FilteredTaskParams& p, const base::Ctx* c = nullptr) {
    return Must(repo_->ListFiltered(c ? *c : ctx(), p, today()));
  }
  int64_t countOf(const repository::FilteredTaskParams& p, const base::Ctx* c = nullptr) {
    return Must(repo_->CountMatching(c ? *c : ctx(), p, today()));
  }
  // Lists in both modes (the tasks are direct children of R), checks that they
  // agree with each other and with the count, and returns the list.
  std::vector<std::string> bothModes(repository::FilteredTaskParams p) {
    // p is a by-value copy, so the caller's IncludeAllDescendants survives the call. Leave Limit
    // and Offset unset here: the count ignores paging, so a page shorter than the full result
    // would fail the size checks. A matching grandchild would fail them as well, since it shows up
    // in the second mode only.
    p.IncludeAllDescendants = false;
    const auto direct = UUIDs(list(p));
    EXPECT_EQ(countOf(p), static_cast<int64_t>(direct.size()));
    p.IncludeAllDescendants = true;
    const auto below = UUIDs(list(p));
    EXPECT_EQ(below, direct) << "both modes select and order the same rows";
    EXPECT_EQ(countOf(p), static_cast<int64_t>(below.size()));
    return direct;
  }
};

// One period name and the uuids it must select. The order of expected does not matter, as the test
// compares without order.
struct PeriodCase {
  std::string period;
  std::vector<std::string> expected;
};

class PeriodTest : public FilteredTest, public ::testing::WithParamInterface<PeriodCase> {
 protected:
  void SetUp() override {
    FilteredTest::SetUp();
    const int64_t h = 3600000;
    struct Dated {
      std::string uuid;
      std::optional<int64_t> start, due;
    };
    // Dates sit on the edges of the periods. d119end is due 1 ms before day 120 and d120 exactly
    // on it, so a window that is off by one millisecond moves one of them. zeros stores 0 in both
    // dates and must behave like nodate. span starts a week ago and ends in a week, which makes it
    // cover today without being due today or overdue.
    const std::vector<Dated> dated = {
        {"today", std::nullopt, kToday + h},
        {"tomorrow", std::nullopt, kToday + kDay + h},
        {"d6", std::nullopt, kToday + 6 * kDay},
        {"d29", std::nullopt, kToday + 29 * kDay},
        {"d59", std::nullopt, kToday + 59 * kDay},
        {"d119end", std::nullopt, kToday + 120 * kDay - 1},
        {"d120", std::nullopt, kToday + 120 * kDay},
        {"yesterday", std::nullopt, kToday - h},
        {"startpast", kToday - 2 * kDay, std::nullopt},
        {"zeros", 0, 0},
        {"nodate", std::nullopt, std::nullopt},
        {"span", kToday - 7 * kDay, kToday + 7 * kDay},
        {"starts", kToday + 2 * h, kToday + 3 * kDay},
    };
    int64_t n = 0;
    for (const Dated& d : dated) {
      // Different creation times leave the createdAt sort without ties, so the order comparison in
      // bothModes has a single right answer.
      child(d.uuid, ++n);
      setDates(d.uuid, d.start, d.due);
    }
  }
};

TEST_P(PeriodTest, SelectsTheTasksOfThePeriod) {
  // The explicit SortBy replaces the period's own default order, which PeriodDefaultOrders covers.
  // Only membership is compared with the case, but bothModes still checks that the two modes order
  // the rows alike.
  auto p = allUnder("R");
  p.Period = GetParam().period;
  p.SortBy = "createdAt";
  EXPECT_THAT(bothModes(p), UnorderedElementsAreArray(GetParam().expected)) << GetParam().period;
}

// Holds every uuid from PeriodTest::SetUp, for the periods that filter nothing. A row added there
// must be added here too.
const std::vector<std::string> kAllDated = {"today",     "tomorrow",  "d6",    "d29",    "d59",  "d119end", "d120",
                                            "yesterday", "startpast", "zeros", "nodate", "span", "starts"};

// The near windows include their start and exclude their end: near_7d takes d6, due at day 6, but
// not span, due exactly at day 7, which first appears in near_30d. span_today also takes a task
// with only a due date if that falls today. "Today" selects everything because names are
// case-sensitive and an unknown name filters nothing, like the empty one. The lambda names the
// tests; GoogleTest rejects an empty name, hence "empty".
INSTANTIATE_TEST_SUITE_P(
    Periods, PeriodTest,
    ::testing::Values(PeriodCase{"today", {"today"}}, PeriodCase{"tomorrow", {"tomorrow"}},
                      PeriodCase{"near_7d", {"today", "tomorrow", "d6", "starts"}},
                      PeriodCase{"near_30d", {"today", "tomorrow", "d6", "d29", "span", "starts"}},
                      PeriodCase{"near_60d", {"today", "tomorrow", "d6", "d29", "d59", "span", "starts"}},
                      PeriodCase{"near_120d", {"today", "tomorrow", "d6", "d29", "d59", "d119end", "span", "starts"}},
                      // "further" starts exactly where "near_120d" ends.
                      PeriodCase{"further", {"d120"}},
                      // The start date stands in for a missing due date; no date is never overdue.
                      PeriodCase{"overdue", {"yesterday", "startpast"}}, PeriodCase{"noschedule", {"zeros", "nodate"}},
                      PeriodCase{"span_today", {"today", "span", "starts"}}, PeriodCase{"starting_today", {"starts"}},
                      PeriodCase{"all", kAllDated}, PeriodCase{"", kAllDated}, PeriodCase{"Today", kAllDated}),
    [](const auto& info) { return info.param.period.empty() ? std::string("empty") : info.param.period; });

// SortBy stays unset, so the period itself picks the order. The three tasks are created in the
// order late, early, startonly, which is why the empty period returns them reversed. startonly has
// no due date, so its start three days ago makes it overdue.
TEST_F(FilteredTest, PeriodDefaultOrders) {
  child("late", 1);
  setDates("late", kToday - kDay, kToday + 5 * 3600000);
  child("early", 2);
  setDates("early", std::nullopt, kToday + 3600000);
  child("startonly", 3);
  setDates("startonly", kToday - 3 * kDay, std::nullopt);
  auto p = allUnder("R");
  p.Period = "today";
  EXPECT_THAT(bothModes(p), ElementsAre("early", "late")) << "due date ascending";
  p.Period = "span_today";
  EXPECT_THAT(bothModes(p), ElementsAre("early", "late")) << "last date ascending";
  p.Period = "overdue";
  EXPECT_THAT(bothModes(p), ElementsAre("startonly"));
  p.Period = "";
  EXPECT_THAT(bothModes(p), ElementsAre("startonly", "early", "late")) << "newest first";
}

TEST_F(FilteredTest, SortsStarredFirstAndTasksWithoutDueDateLast) {
  struct Row {
    std::string uuid;
    std::optional<int64_t> due;
    bool star;
    int64_t points;
  };
  // b has no due date and d has 0, which sorts the same way. One of them is starred and the other
  // is not, so both star groups contain a task that must go last.
  const std::vector<Row> rows = {{"a", kToday + 2 * kDay, true, 300},
                                 {"b", std::nullopt, true, 100},
                                 {"c", kToday + kDay, false, 200},
                                 {"d", 0, false, 500},
                                 {"e", kToday + 3 * kDay, false, 100}};
  int64_t n = 0;
  for (const Row& r : rows) {
    add(aTask(r.uuid).under("R", "R", 1).created(1718000000000 + ++n).points(r.points));
    setDates(r.uuid, std::nullopt, r.due);
    if (r.star) setStar(r.uuid);
  }
  struct Case {
    std::string sortBy;
    bool asc;
    std::vector<std::string> expected;
  };
  // Stars split the list first and the direction applies inside each group. For plannedEnd
  // descending, a and b lead although e is due later than a; then come e (day 3), c (day 1) and d.
  // Ascending swaps only c and e, since tasks without a due date stay last either way.
  const std::vector<Case> cases = {
      {"plannedEnd", false, {"a", "b", "e", "c", "d"}},
      {"plannedEnd", true, {"a", "b", "c", "e", "d"}},
      {"points", true, {"b", "a", "e", "c", "d"}},
      {"points", false, {"a", "b", "d", "c", "e"}},
      {"createdAt", false, {"b", "a", "e", "d", "c"}},
      {"", false, {"e", "d", "c", "b", "a"}},        // the period's default: newest first, stars ignored
      {"unknown", true, {"e", "d", "c", "b", "a"}},  // any other text: the same default
  };
  // No two rows of a star group share a due date, points value or creation time that would leave a
  // case's order open.
  for (const Case& c : cases) {
    auto p = allUnder("R");
    p.SortBy = c.sortBy;
    p.SortAsc = c.asc;
    EXPECT_THAT(bothModes(p), ElementsAreArray(c.expected)) << c.sortBy << (c.asc ? " asc" : " desc");
  }
}

TEST_F(FilteredTest, PagesWithLimitAndOffset) {
  // Built separately from the query: k24 has the latest creation time, so index 0 is k24 and index
  // 24 is k0.
  std::vector<std::string> newestFirst;
  for (int i = 0; i < 25; ++i) child(fmt::format("k{}", i), i);
  for (int i = 24; i >= 0; --i) newestFirst.push_back(fmt::format("k{}", i));
  // from and to are the half-open slice of newestFirst that the page must equal.
  struct Case {
    int64_t limit, offset;
    size_t from, to;
  };
  // A limit of 0 means no limit, and negative values act like 0. Limit 5 with offset 10 gives
  // indexes 10 to 14, which are k14 down to k10. Offset 30 lies past the 25 rows and yields an
  // empty page, not an error.
  const std::vector<Case> cases = {{0, 0, 0, 25}, {0, 20, 20, 25}, {5, 10, 10, 15},
                                   {5, 0, 0, 5},  {-3, -2, 0, 25}, {10, 30, 25, 25}};
  for (const Case& c : cases) {
    // The modes are looped by hand because bothModes expects the count to equal the number of rows
    // listed, which a page does not satisfy.
    for (bool descendants : {false, true}) {
      auto p = allUnder("R");
      p.Limit = c.limit;
      p.Offset = c.offset;
      p.IncludeAllDescendants = descendants;
      const std::vector<std::string> want(newestFirst.begin() + c.from, newestFirst.begin() + c.to);
      EXPECT_THAT(UUIDs(list(p)), ElementsAreArray(want))
          << "limit " << c.limit << " offset " << c.offset << (descendants ? " descendants" : " children");
      EXPECT_EQ(countOf(p), 25) << "counts ignore paging";
    }
  }
}

class SearchTest : public FilteredTest {
 protected:
  void SetUp() override {
    FilteredTest::SetUp();
    struct Numbered {
      std::string uuid;
      int64_t number;
      std::string title;
    };
    // Several rows contain a 5 in different places: as the whole number (n5), as a number's prefix
    // (n50), inside a number (n15, n105), in a title (t5) and, through the tag below, in a tag
    // name (tagged). Rows are created in table order, so pct is the newest. Changing a title or
    // number here can shift the results of all three search tests.
    const std::vector<Numbered> rows = {
        {"n5", 5, "alpha 05"}, {"n15", 15, "beta"},        {"n50", 50, "gamma"}, {"n105", 105, "delta"},
        {"t5", 7, "has 5 in"}, {"n12", 12, "twelve"},      {"abc", 8, "abc"},    {"tagged", 9, "zzz"},
        {"acc", 10, "École"},  {"pct", 11, "100% done_x"},
    };
    int64_t n = 0;
    for (const Numbered& r : rows)
      add(aTask(r.uuid).under("R", "R", 1).numbered(r.number).titled(r.title).created(1718000000000 + ++n));
    addTag("tg", "urgent5");
    tagTask("tagged", "tg");
    addTag("tg-old", "stale");
    // The tag itself stays; the third argument marks this link as removed. Searching for "stale"
    // must therefore not find abc.
    tagTask("abc", "tg-old", 5);
  }
  // Goes through bothModes, so each search also checks the descendant mode and the count.
  std::vector<std::string> search(const std::string& text, bool skip = false) {
    auto p = allUnder("R");
    p.Search = text;
    p.SkipSQLSearch = skip;
    return bothModes(p);
  }
};

TEST_F(SearchTest, NumberSearchesMatchTheDisplayNumberOnly) {
  struct Case {
    std::string text;
    bool skip;
    std::vector<std::string> expected;
  };
  // After "#" or "@" the rest must parse as a whole number; a plus sign and leading zeros are
  // accepted. Anything else selects nothing and does not fall back to text, so "#abc" misses the
  // task titled "abc". The 20-digit value is too large for int64 and also gives an empty list, not
  // an error.
  const std::vector<Case> cases = {
      {"#12", false, {"n12"}},
      {"@12", false, {"n12"}},
      {"#+12", false, {"n12"}},
      {"#012", false, {"n12"}},
      {"#12", true, {"n12"}},  // applies also when the text search is skipped
      {"#abc", false, {}},
      {"#", false, {}},
      {"@", false, {}},
      {"#1 2", false, {}},
      {"#99999999999999999999", false, {}},
  };
  for (const Case& c : cases) EXPECT_THAT(search(c.text, c.skip), ElementsAreArray(c.expected)) << c.text;
}

// For "5", n5 equals the number and n50 starts with it. The others follow by creation: tagged
// (8th), t5 (5th), n105 (4th), n15 (2nd). For "05", n5 matches through its title "alpha 05" and
// n105 through its number; without the rank the newer n105 would come first.
TEST_F(SearchTest, DigitsRankTheEqualNumberFirstThenItsPrefix) {
  // Then the rest in the default order (newest first).
  EXPECT_THAT(search("5"), ElementsAre("n5", "n50", "tagged", "t5", "n105", "n15"));
  // Leading zeros: the rank compares with 5, the condition looks for "05".
  EXPECT_THAT(search("05"), ElementsAre("n5", "n105"));
  EXPECT_THAT(search("+5"), IsEmpty()) << "the condition looks for the text as typed";
}

TEST_F(SearchTest, TextSearchIsALikePatternOnTitleNumberAndLiveTagNames) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a_c", {"abc"}},                            // "_" matches one character
      {"0%d", {"pct"}},                            // "%" matches any run
      {"ABC", {"abc"}},                            // ASCII letters ignore case
      {"école", {}},                               // other letters do not
      {"École", {"acc"}}, {"urgent", {"tagged"}},  // a live tag's name
      {"stale", {}},                               // a removed tag's name does not count
      {"has 5", {"t5"}},                           // several words are one substring
  };
  // Both sides are sorted because these cases check membership only.
  for (const Case& c : cases) EXPECT_THAT(Sorted(search(c.text)), ElementsAreArray(Sorted(c.expected))) << c.text;
  EXPECT_EQ(search("%").size(), 10u) << "a lone percent sign matches every task";
  EXPECT_EQ(search("zzz", true).size(), 10u) << "a skipped text search adds no condition";
  EXPECT_EQ(search("5", true).front(), "pct") << "and no rank";
}

TEST_F(FilteredTest, StatusSwitchesAdmitTheirStatuses) {
  add(aTask("todo").under("R", "R", 1).withStatus(0));
  add(aTask("doing").under("R", "R", 1).withStatus(1));
  add(aTask("done").under("R", "R", 1).withStatus(2));
  add(aTask("dropped").under("R", "R", 1).withStatus(3));
  auto p = allUnder("R");
  // Statuses 0 and 1 belong to these two switches, 2 and 3 to ShowDone and ShowDiscard. With all
  // four off nothing is admitted, unlike the parent and leaf switches, where both off means no
  // restriction.
  p.ShowTodo = p.ShowInProgress = false;
  EXPECT_THAT(Sorted(bothModes(p)), ElementsAre("done", "dropped"));
  p.ShowDone = p.ShowDiscard = false;
  for (bool descendants : {false, true}) {
    p.IncludeAllDescendants = descendants;
    EXPECT_THAT(list(p), IsEmpty());
    EXPECT_EQ(countOf(p), 0);
  }
}

TEST_F(FilteredTest, ParentAndLeafSwitches) {
  add(aTask("P").under("R", "R", 1));
  add(aTask("P1").under("P", "R", 2));
  add(aTask("L").under("R", "R", 1));
  add(aTask("D").under("R", "R", 1));
  // D's only child is deleted, so D counts as a leaf and appears under ShowChildTasks, while P
  // with its live child P1 counts as a parent.
  add(aTask("D1").under("D", "R", 2).deleted());
  struct Case {
    bool parents, children;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {false, true, {"D", "L"}}, {true, false, {"P"}}, {true, true, {"D", "L", "P"}}, {false, false, {"D", "L", "P"}}};
  for (const Case& c : cases) {
    // Only direct children are listed here. bothModes would not fit, as P1 lies below P and would
    // turn up in the descendant mode alone.
    auto p = allUnder("R");
    p.ShowParentTasks = c.parents;
    p.ShowChildTasks = c.children;
    EXPECT_THAT(Sorted(UUIDs(list(p))), ElementsAreArray(c.expected)) << c.parents << c.children;
    EXPECT_EQ(countOf(p), static_cast<int64_t>(c.expected.size()));
  }
}

TEST_F(FilteredTest, FlagFiltersAndDayFilters) {
  child("plain", 1);
  child("starred", 2);
  setStar("starred");
  child("tagged", 3);
  addTag("tg", "work");
  tagTask("tagged", "tg");
  child("emoji", 4);
  exec("INSERT INTO task_emojis (task_uuid, emoji, sort_order) VALUES ('emoji', 'x', 0)");
  child("mentions", 5);
  // The mention exists only as link text inside the description, and the filter must match the
  // whole id: "tm-1" finds the task, the prefix "tm" does not. completed_at lies 5 ms into the
  // day, so the day filter cannot be a plain equality test.
  exec(
      "UPDATE tasks SET description = 'ask [Al](mention:tm-1) now', assignee_uuid = 'tm-2', completed_at = ? "
      "WHERE uuid = 'mentions'",
      {kToday + 5});
  child("planned", 6);
  setPlanned("planned", kToday - kDay, kToday + kDay);
  // Must equal the base time in child(), which puts the six tasks at created + 1 to created + 6. A
  // filter value 10 ms before the base still selects them all; one a day later selects none.
  const int64_t created = 1718000000000;
  struct Case {
    std::string name;
    std::function<void(repository::FilteredTaskParams&)> set;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"star", [](auto& p) { p.Star = true; }, {"starred"}},
      {"has_tag", [](auto& p) { p.HasTag = true; }, {"tagged"}},
      {"tag_uuid", [](auto& p) { p.TagUUID = "tg"; }, {"tagged"}},
      {"has_emoji", [](auto& p) { p.HasEmoji = true; }, {"emoji"}},
      {"mention", [](auto& p) { p.MentionUUID = "tm-1"; }, {"mentions"}},
      {"mention prefix", [](auto& p) { p.MentionUUID = "tm"; }, {}},
      {"assignee", [](auto& p) { p.AssigneeUUID = "tm-2"; }, {"mentions"}},
      {"completed", [](auto& p) { p.CompletedOnDate = kToday; }, {"mentions"}},
      {"span contains", [](auto& p) { p.SpanContainsDate = kToday; }, {"planned"}},
      {"created",
       [&](auto& p) { p.CreatedOnDate = created - 10; },
       {"plain", "starred", "tagged", "emoji", "mentions", "planned"}},
      {"created other day", [&](auto& p) { p.CreatedOnDate = created + kDay; }, {}},
  };
  for (const Case& c : cases) {
    auto p = allUnder("R");
    c.set(p);
    EXPECT_THAT(Sorted(bothModes(p)), ElementsAreArray(Sorted(c.expected))) << c.name;
  }
}

// A hidden task cuts off its whole branch. B1 is neither archived nor deleted, yet it disappears
// with the archived B and returns only under withArchived(). C1 stays out in both contexts because
// its parent is deleted.
TEST_F(FilteredTest, DescendantModeWalksOnlyLiveVisibleTasks) {
  add(aTask("A").under("R", "R", 1).created(1718000000001));
  add(aTask("A1").under("A", "R", 2).created(1718000000002));
  add(aTask("A11").under("A1", "R", 3).created(1718000000003));
  add(aTask("B").under("R", "R", 1).archived().created(1718000000004));
  add(aTask("B1").under("B", "R", 2).created(1718000000005));
  add(aTask("C").under("R", "R", 1).deleted().created(1718000000006));
  add(aTask("C1").under("C", "R", 2).created(1718000000007));
  auto p = allUnder("R");
  p.IncludeAllDescendants = true;
  EXPECT_THAT(UUIDs(list(p)), ElementsAre("A11", "A1", "A")) << "not below an archived or deleted task";
  EXPECT_EQ(countOf(p), 3);
  const base::Ctx all = withArchived();
  EXPECT_THAT(UUIDs(list(p, &all)), ElementsAre("B1", "B", "A11", "A1", "A"));
  EXPECT_EQ(countOf(p, &all), 5);
  p.IncludeAllDescendants = false;
  EXPECT_THAT(UUIDs(list(p)), ElementsAre("A"));
  EXPECT_THAT(UUIDs(list(p, &all)), ElementsAre("B", "A"));
}

// X and Y are each other's parent. Starting at X, the walk finds Y and then meets X again; it must
// stop there and leave X out, or the query would not end or the count would be 2.
TEST_F(FilteredTest, DescendantWalkEndsOnACyclicParentChain) {
  add(aTask("X").under("Y", "R", 1));
  add(aTask("Y").under("X", "R", 2));
  auto p = allUnder("X");
  p.IncludeAllDescendants = true;
  EXPECT_THAT(UUIDs(list(p)), ElementsAre("Y")) << "the parent itself is never listed";
  EXPECT_EQ(countOf(p), 1);
}

TEST_F(FilteredTest, RowsCarryAncestryCountsAndDependencies) {
  add(aTask("G").under("R", "R", 1).numbered(1).titled("grand"));
  add(aTask("P").under("G", "R", 2).numbered(2).titled("parent"));
  add(aTask("C").under("P", "R", 3).numbered(3).titled("child"));
  add(aTask("C1").under("C", "R", 4).numbered(4));
  add(aTask("Q").under("R", "R", 1).numbered(5));
  add(aTask("Gone").under("R", "R", 1).deleted());
  // The first uuid depends on the second. Of C's three outgoing edges only the one to Q counts:
  // Gone is deleted, and the third argument marks the edge to P as removed. Q and C1 depend on C,
  // which gives 1 up, 2 down and 3 in total. Q counts in both directions.
  addEdge("C", "Q");
  addEdge("C", "Gone");
  addEdge("C", "P", 7);
  addEdge("Q", "C");
  addEdge("C1", "C");
  auto p = allUnder("P");
  const auto rows = list(p);
  ASSERT_EQ(rows.size(), 1u);
  const domain::Task& c = rows[0];
  EXPECT_EQ(c.ParentTitle, "parent");
  EXPECT_EQ(c.ParentDisplayID, 2);
  EXPECT_EQ(c.GrandparentTitle, "grand");
  EXPECT_EQ(c.GrandparentDisplayID, 1);
  // Ancestors run from the outermost down to the parent, and the root R is left out.
  EXPECT_THAT(c.Ancestors, ElementsAre(domain::Ancestor{1, "grand"}, domain::Ancestor{2, "parent"}));
  EXPECT_EQ(c.ChildrenCount, 1);
  EXPECT_EQ(c.DependencyUpCount, 1) << "live edges to live predecessors";
  EXPECT_EQ(c.DependencyDownCount, 2);
  EXPECT_EQ(c.DependencyCount, 3);

  // A row whose parent is deleted keeps its tree parent but shows no parent.
  exec("UPDATE tasks SET deleted_at = 1 WHERE uuid = 'P'");
  // An explicitly named parent is not required to be live, so C is still listed under the deleted
  // P.
  const auto orphan = list(p);
  ASSERT_EQ(orphan.size(), 1u);
  EXPECT_EQ(orphan[0].ParentTaskUUID, std::optional<std::string>("P"));
  EXPECT_EQ(orphan[0].ParentTitle, "");
  EXPECT_EQ(orphan[0].ParentDisplayID, 0);
  EXPECT_EQ(orphan[0].GrandparentTitle, "") << "the grandparent is reached through the live parent only";
  EXPECT_EQ(orphan[0].GrandparentDisplayID, 0);
  EXPECT_TRUE(orphan[0].Ancestors.empty());
}

TEST_F(FilteredTest, EmptyParentMeansTheRootTask) {
  add(aTask("R2").titled("second root"));
  add(aTask("a").under("R", "R", 1));
  add(aTask("b").under("R2", "R2", 1));
  auto p = allUnder("");
  EXPECT_THAT(UUIDs(list(p)), ElementsAre("a")) << "the oldest live root";
  // A recorded Inbox takes precedence over the oldest root. The same p gives a different list
  // afterwards, so the root is looked up anew on each call.
  recordInbox("R2");
  EXPECT_THAT(UUIDs(list(p)), ElementsAre("b")) << "the recorded Inbox";
  EXPECT_EQ(countOf(p), 1);
  p.IncludeAllDescendants = true;
  EXPECT_THAT(UUIDs(list(p)), ElementsAre("b"));
}

TEST_F(FilteredTest, NoRootFailsWithNotFound) {
  exec("UPDATE tasks SET deleted_at = 1 WHERE uuid = 'R'");
  for (bool descendants : {false, true}) {
    auto p = allUnder("");
    p.IncludeAllDescendants = descendants;
    // Calls the repository directly because the error itself is examined, whereas list and countOf
    // unwrap a successful result.
    auto l = repo_->ListFiltered(ctx(), p, today());
    ASSERT_FALSE(l);
    EXPECT_TRUE(l.error().is(repository::ErrNotFound));
    auto n = repo_->CountMatching(ctx(), p, today());
    ASSERT_FALSE(n);
    EXPECT_TRUE(n.error().is(repository::ErrNotFound));
  }
  // One entry for each ListFiltered call, one per mode. The two failed counts add none with this
  // text.
  EXPECT_EQ(logs_->with("resolve root UUID for ListFiltered failed").size(), 2u);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
