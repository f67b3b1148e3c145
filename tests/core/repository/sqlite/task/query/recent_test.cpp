/*
 * Checks the lists of recently changed tasks, the lookups by keyword, number and reference, and
 * the handing out of offline numbers, all against a SQLite database. The fixtures seed one root R,
 * or two roots A and B, and each case adds its own rows and compares the uuids that come back, in
 * order where order is promised. Change times are set explicitly after a row is added, because
 * they decide the order of the recent lists and the update needs an existing row. The numbering
 * cases depend instead on which numbers are already taken in each root.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/repository/sqlite/task/query/query_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// R is itself a task and shows up in unfiltered lists. Its change time of 1 puts it behind the
// tasks that tests give later times, so it is normally the last row expected.
class RecentTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    add(aTask("R").titled("root"));
    setUpdated("R", 1);
  }
  // A child of R numbered `n`, changed at `updated`.
  void task(const std::string& uuid, int64_t n, int64_t updated, int64_t status = 0, std::string title = "task") {
    add(aTask(uuid).under("R", "R", 1).numbered(n).withStatus(status).titled(std::move(title)));
    setUpdated(uuid, updated);
  }
  // The search comes before the assignee here, while ListRecentTasks takes the assignee first.
  // Both are strings, so swapping them would compile and quietly test the wrong filter.
  std::vector<std::string> recent(int64_t limit, const std::vector<std::string>& exclude = {},
                                  std::string_view search = "", std::string_view assignee = "",
                                  std::string_view tag = "") {
    return UUIDs(Must(repo_->ListRecentTasks(ctx(), limit, exclude, assignee, search, tag)));
  }
};

TEST_F(RecentTest, MostRecentlyChangedFirstWithoutAbandonedTasks) {
  task("a", 1, 100);
  task("b", 2, 300);
  task("c", 3, 300);
  // The newest change of all, so if status 3 were let through this task would head the list
  // instead of going unnoticed at its end.
  task("dropped", 4, 900, 3);
  task("done", 5, 200, 2);
  add(aTask("arch").under("R", "R", 1).archived());
  add(aTask("gone").under("R", "R", 1).deleted());
  // A limit of 0 returns all matching rows. b and c share the time 300, and c was added later, so
  // it has the higher id.
  EXPECT_THAT(recent(0), ElementsAre("c", "b", "done", "a", "R")) << "equal change times: higher id first";
  EXPECT_THAT(recent(2), ElementsAre("c", "b"));
  // Excluded uuids are named directly, and the root can be excluded like any other task.
  EXPECT_THAT(recent(0, {"c", "R"}), ElementsAre("b", "done", "a"));
}

TEST_F(RecentTest, FiltersBySearchAssigneeAndTag) {
  task("n12", 12, 10, 0, "twelve");
  task("n120", 120, 20, 0, "other");
  task("plan", 7, 30, 0, "Plan the trip");
  exec("UPDATE tasks SET assignee_uuid = 'tm-1' WHERE uuid IN ('n12', 'plan')");
  addTag("tg", "travel");
  tagTask("n120", "tg");
  // With a leading # the number must match exactly: #12 finds 12 but not 120. A # followed by no
  // number matches nothing, rather than falling back to an unfiltered list.
  EXPECT_THAT(recent(0, {}, "#12"), ElementsAre("n12"));
  EXPECT_THAT(recent(0, {}, "#abc"), IsEmpty());
  EXPECT_THAT(recent(0, {}, "#"), IsEmpty());
  EXPECT_THAT(recent(0, {}, "12"), ElementsAre("n120", "n12")) << "digits match numbers as text; no rank here";
  EXPECT_THAT(recent(0, {}, "plan"), ElementsAre("plan"));
  // The title of n120 is "other", so this match can come only from the name of its tag. The tag
  // filter two lines below takes the tag's uuid instead.
  EXPECT_THAT(recent(0, {}, "travel"), ElementsAre("n120"));
  EXPECT_THAT(recent(0, {}, "", "tm-1"), ElementsAre("plan", "n12"));
  EXPECT_THAT(recent(0, {}, "", "", "tg"), ElementsAre("n120"));
}

TEST_F(RecentTest, GroupedListsAreLimitedAndTotalsAreNot) {
  // The change times run from 100 to 107. With open7 excluded and a limit of 5, the list holds 106
  // down to 102, while open1, open0 and the root appear only in the total: 8 open tasks + 1 root -
  // 1 excluded = 8.
  for (int i = 0; i < 8; ++i) task("open" + std::to_string(i), i + 1, 100 + i);
  task("drop1", 20, 50, 3);
  task("drop2", 21, 60, 3);
  const auto g = Must(repo_->ListRecentTasksGrouped(ctx(), 5, {"open7"}, "", "", ""));
  EXPECT_THAT(UUIDs(g.Undiscarded), ElementsAre("open6", "open5", "open4", "open3", "open2"));
  EXPECT_EQ(g.UndiscardedTotal, 8) << "seven open tasks and the root; the excluded one is not counted";
  // Discarded tasks have a list of their own with its own total, so they take no places from the
  // other five.
  EXPECT_THAT(UUIDs(g.Discard), ElementsAre("drop2", "drop1"));
  EXPECT_EQ(g.DiscardTotal, 2);

  const auto none = Must(repo_->ListRecentTasksGrouped(ctx(), 5, {}, "", "#999", ""));
  EXPECT_THAT(none.Undiscarded, IsEmpty());
  EXPECT_THAT(none.Discard, IsEmpty());
  EXPECT_EQ(none.UndiscardedTotal + none.DiscardTotal, 0);
}

TEST_F(RecentTest, RecentRowsCarryTheFilteredListColumns) {
  add(aTask("P").under("R", "R", 1).numbered(3).titled("parent"));
  add(aTask("C").under("P", "R", 2).numbered(4));
  add(aTask("D").under("R", "R", 1).numbered(5));
  addEdge("C", "D");
  // The search narrows the list to C, the one task numbered 4. Its parent P supplies the title and
  // number, and its single edge to D must appear in both dependency counts.
  const auto rows = Must(repo_->ListRecentTasks(ctx(), 0, {}, "", "#4", ""));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ParentTitle, "parent");
  EXPECT_EQ(rows[0].ParentDisplayID, 3);
  EXPECT_EQ(rows[0].DependencyUpCount, 1);
  EXPECT_EQ(rows[0].DependencyCount, 1);
}

// Reuses the root and the task helper of the recent lists; the separate name only groups the
// lookup cases.
class LookupTest : public RecentTest {};

TEST_F(LookupTest, SearchRecentMatchesTitleOrNumberAsAPattern) {
  task("n5", 5, 10, 0, "alpha");
  task("n15", 15, 20, 0, "beta");
  task("n50", 50, 30, 0, "gamma");
  task("n105", 105, 40, 0, "delta");
  task("t5", 7, 50, 0, "has 5");
  task("abc", 8, 60, 0, "abc");
  task("plan", 9, 70, 0, "Plan it");
  task("zh", 10, 80, 0, "计划");
  // Has no tree row and so no number, but its title must still be found: a search that required a
  // tree row would lose it.
  add(aTask("loose").withoutTree().titled("loose 5"));
  setUpdated("loose", 5);
  // The titles of this task and the next both contain 5, so their absence from the first case
  // shows that archived and deleted rows are filtered out, not merely unmatched.
  add(aTask("arch").under("R", "R", 1).numbered(11).archived().titled("archived 5"));
  add(aTask("gone").under("R", "R", 1).numbered(12).deleted().titled("gone 5"));
  struct Case {
    std::string keyword;
    int64_t limit;
    std::vector<std::string> expected;
  };
  // The keyword acts as a LIKE pattern: the underscore in a_c stands for the b of abc, and %
  // matches all ten visible tasks, the root last. "plan" finds "Plan it" despite the capital. An
  // empty keyword lists the newest tasks up to the limit.
  const std::vector<Case> cases = {
      {"5", 20, {"t5", "n105", "n50", "n15", "n5", "loose"}},
      {"a_c", 20, {"abc"}},
      {"plan", 20, {"plan"}},
      {"计", 20, {"zh"}},
      {"计划书", 20, {}},
      {"", 3, {"zh", "plan", "abc"}},
      {"", 0, {"zh", "plan", "abc", "t5", "n105"}},  // a limit of 0 means 5
      {"%", 20, {"zh", "plan", "abc", "t5", "n105", "n50", "n15", "n5", "loose", "R"}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(UUIDs(Must(repo_->SearchRecent(ctx(), c.keyword, c.limit))), ElementsAreArray(c.expected)) << c.keyword;
  EXPECT_THAT(UUIDs(Must(repo_->SearchRecent(withArchived(), "archived", 5))), ElementsAre("arch"));
  // The archived flag does not bring back deleted tasks.
  EXPECT_THAT(UUIDs(Must(repo_->SearchRecent(withArchived(), "gone", 5))), IsEmpty());
}

TEST_F(LookupTest, GetByDisplayIDFindsTheNumberInEveryRoot) {
  task("a7", 7, 10);
  add(aTask("R2"));
  setUpdated("R2", 2);
  add(aTask("b7").under("R2", "R2", 1).numbered(7));
  setUpdated("b7", 20);
  // Added with number 8, then moved to number 7 under R3, a root for which no task exists. The
  // lookup must find it by number alone, without needing its root's row.
  add(aTask("c7").under("R2", "R2", 1).numbered(8).archived());
  exec("UPDATE task_tree SET display_id = 7, root_task_uuid = 'R3' WHERE task_uuid = 'c7'");
  add(aTask("loose").withoutTree());
  EXPECT_THAT(UUIDs(Must(repo_->GetByDisplayID(ctx(), 7))), ElementsAre("b7", "a7"));
  // The test sets no change time for c7, so its place in the order is left open.
  EXPECT_THAT(UUIDs(Must(repo_->GetByDisplayID(withArchived(), 7))), UnorderedElementsAre("b7", "a7", "c7"));
  // The loose task has no tree row at all and must not be taken for one with number 0.
  EXPECT_THAT(UUIDs(Must(repo_->GetByDisplayID(ctx(), 0))), ElementsAre("R2", "R")) << "roots carry 0";
  EXPECT_THAT(Must(repo_->GetByDisplayID(ctx(), 99)), IsEmpty());
}

TEST_F(LookupTest, ReferencesInBothDirections) {
  task("a", 3, 1, 1, "alpha");
  task("b", 2, 1, 0, "beta");
  add(aTask("loose").withoutTree().titled("loose"));
  add(aTask("gone").under("R", "R", 1).numbered(9).deleted());
  add(aTask("R2"));
  add(aTask("b2").under("R2", "R2", 1).numbered(2));
  // Covers a task linked twice, one without a tree row, a deleted one, and one in another root
  // whose number equals that of b. Six links should give four references.
  const std::string links = "see [x](task:a) [y](task:b) [z](task:loose) [g](task:gone) [w](task:b2) [x2](task:a)";
  add(aTask("src").under("R", "R", 1).numbered(1));
  exec("UPDATE tasks SET description = ? WHERE uuid = 'src'", {links});
  Must(db_->transaction(ctx(), [&](Tx& tx) { return repo_->syncReferencesTx(ctx(), tx, "src", links); }));
  // Gives a second referrer to a, but a deleted one, so that the list of referrers below has
  // something to leave out.
  Must(db_->transaction(ctx(), [&](Tx& tx) { return repo_->syncReferencesTx(ctx(), tx, "gone", "[s](task:a)"); }));

  const auto refs = Must(repo_->ListReferences(ctx(), "src"));
  std::vector<std::string> order;
  for (const auto& r : refs) order.push_back(r.TaskUUID);
  // The numbers are 0, 2, 2 and 3. The tie between b and b2 is settled by uuid, and a appears once
  // although it is linked twice.
  EXPECT_THAT(order, ElementsAre("loose", "b", "b2", "a")) << "number first (0 without a tree row), then uuid";
  EXPECT_EQ(refs[0].DisplayID, 0);
  EXPECT_EQ(refs[0].DidOffline, 0);
  EXPECT_EQ(refs[3].Title, "alpha");
  EXPECT_EQ(refs[3].Status, domain::Status::InProgress);

  const auto back = Must(repo_->ListReferrers(ctx(), "a"));
  ASSERT_EQ(back.size(), 1u) << "a deleted referrer is left out";
  EXPECT_EQ(back[0].TaskUUID, "src");
  EXPECT_EQ(back[0].DisplayID, 1);
  EXPECT_THAT(Must(repo_->ListReferrers(ctx(), "nobody")), IsEmpty());
}

// Root A has 1, 2 and 5 taken, leaving a gap of two before the open end, and root B has only 1
// taken. The x and y tasks are pending and have no number yet, so they are the ones to be
// numbered.
class NumberTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    add(aTask("A"));
    add(aTask("B"));
    for (int64_t n : {1, 2, 5}) add(aTask("a" + std::to_string(n)).under("A", "A", 1).numbered(n));
    add(aTask("b1").under("B", "B", 1).numbered(1));
    for (std::string u : {"x1", "x2", "x3"}) add(aTask(u).under("A", "A", 1).pending());
    for (std::string u : {"y1", "y2"}) add(aTask(u).under("B", "B", 1).pending());
  }
  OwnedRow tree(std::string_view uuid) {
    return row("SELECT display_id, did_offline FROM task_tree WHERE task_uuid = ?", {uuid});
  }
};

TEST_F(NumberTest, OfflineNumbersComeFromEachRootsSmallestFreeRun) {
  add(aTask("loose").withoutTree());
  const auto done =
      Must(repo_->AssignOfflineDisplayIDs(ctx(), {"x1", "y1", "x2", "A", "a5", "loose", "y2", "x3", "x1"}));
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& s : done) got.emplace_back(s.UUID, s.DisplayID.value_or(-1));
  EXPECT_THAT(got, ElementsAre(std::pair<std::string, int64_t>{"x1", 6}, std::pair<std::string, int64_t>{"x2", 7},
                               std::pair<std::string, int64_t>{"x3", 8}, std::pair<std::string, int64_t>{"y1", 2},
                               std::pair<std::string, int64_t>{"y2", 3}))
      << "numbers 1, 2 and 5 are taken: three need 6-8; roots in order of their first task";
  EXPECT_EQ(tree("x2").int64(0), 7);
  EXPECT_EQ(tree("x2").int64(1), 1);
  EXPECT_EQ(tree("a5").int64(1), 0) << "a numbered task is skipped";
  // The root was in the input too and must keep its 0.
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'A'"), 0);
  EXPECT_THAT(logs_->with("assign offline display ids done").at(0), ::testing::HasSubstr("assigned=5"));
  EXPECT_THAT(Must(repo_->AssignOfflineDisplayIDs(ctx(), {})), IsEmpty());
}

TEST_F(NumberTest, TwoTasksFillTheGap) {
  // Two tasks fit the gap between 2 and 5, which three could not. Numbers follow the order of the
  // input, so x2 gets 3 although x1 was added first.
  const auto done = Must(repo_->AssignOfflineDisplayIDs(ctx(), {"x2", "x1"}));
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].UUID, "x2");
  EXPECT_EQ(done[0].DisplayID, std::optional<int64_t>(3));
  EXPECT_EQ(done[1].DisplayID, std::optional<int64_t>(4));
}

TEST_F(NumberTest, AFailedRootUndoesTheWholeCall) {
  repo_->Close();
  // The allocator is given at construction, so the fixture's repository is closed and replaced by
  // one on the same database.
  repo_ = std::make_unique<TaskRepo>(db_, std::make_shared<FailingAllocator>("B"));
  // x1 must come first: roots are handled in order of their first task, so A gets its number
  // before B is refused. The other way round there would be nothing to roll back.
  EXPECT_FALSE(repo_->AssignOfflineDisplayIDs(ctx(), {"x1", "y1"}));
  EXPECT_TRUE(tree("x1").isNull(0)) << "A's number is rolled back too";
  EXPECT_EQ(logs_->with("assign offline display id: allocate failed").size(), 1u);
}

TEST_F(NumberTest, NumberConsumersInConsumptionOrder) {
  // The earliest creation time but the greatest depth, so its last place shows that depth is
  // compared before creation.
  add(aTask("deep").under("x1", "A", 2).pending().created(1));
  add(aTask("old").under("A", "A", 1).pending().created(5).numbered(9, 1));
  // This task and the next two must stay out of the list: one has a number not marked offline, one
  // is not pending, and one is a root.
  add(aTask("confirmed").under("A", "A", 1).pending().numbered(10, 0));
  add(aTask("synced").under("A", "A", 1));
  add(aTask("rootPending").pending().numbered(std::nullopt));
  const auto list = Must(repo_->ListNumberConsumers(ctx()));
  std::vector<std::string> order;
  for (const auto& c : list) order.push_back(c.UUID);
  EXPECT_THAT(order, ElementsAre("old", "x1", "x2", "x3", "y1", "y2", "deep")) << "depth, then creation, then id";
  // PushOrder is the position in the whole list, counted from 0 across both roots, and does not
  // restart for each root.
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].PushOrder, static_cast<int64_t>(i));
  // A pending task that already has an offline number is still listed and keeps that number, while
  // x1 is listed with none.
  EXPECT_EQ(list[0].DisplayID, std::optional<int64_t>(9));
  EXPECT_EQ(list[0].DidOffline, 1);
  EXPECT_EQ(list[0].RootUUID, "A");
  EXPECT_EQ(list[1].DisplayID, std::nullopt);
  EXPECT_EQ(list.back().Depth, 2);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
