/*
 * Checks how the task repository finds, lists, repairs and restores root tasks, and how it settles
 * which of them is the Inbox. The tests seed rows with the fixture's add(), act through repo_,
 * then compare the results with direct SQL reads and with the lines captured in logs_. RootsTest
 * seeds inside each test, while ResetInboxTest builds one fixed tree in SetUp(), so that positions
 * before and after a reset can be compared. Some tests make a step fail on purpose and read the
 * tables again, to prove that a multi-step change is undone as a whole. Others read query plans
 * and page counters, to keep frequent reads cheap.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/task_query_store.h"
#include "tests/core/repository/sqlite/task/query/query_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Seeding is left to the tests, since some of them need a database with no live root at all. Rx
// and c are the two near misses: one has a root's place but is deleted, the other is live but has
// a parent. Creation order matters too, as R1 must be the oldest root for the fallback checks.
class RootsTest : public QueryTest {
 protected:
  // Three live roots (ids 1-3), a deleted root and a child.
  void threeRoots() {
    add(aTask("R1").titled("first"));
    add(aTask("R2").titled("second"));
    add(aTask("R3").titled("third"));
    add(aTask("Rx").deleted());
    // The arguments of under() are parent, root and depth, so c hangs directly below R1. Its
    // number 1 is the one that the bulk insert of a later test has to stay clear of.
    add(aTask("c").under("R1", "R1", 1).numbered(1));
  }
};

// With no recorded Inbox the oldest live root R1 is the answer, and a recorded live root such as
// R3 overrides it. A recorded identity that is deleted, a child or unknown must not be returned
// and must not fail the call either: both getters fall back to R1 and log the fallback.
TEST_F(RootsTest, RootTaskIsTheRecordedInboxElseTheOldestLiveRoot) {
  threeRoots();
  EXPECT_EQ(Must(repo_->GetRootTask(ctx())).UUID, "R1");
  EXPECT_EQ(Must(repo_->GetRootTaskUUID(ctx())), "R1");
  recordInbox("R3");
  EXPECT_EQ(Must(repo_->GetRootTask(ctx())).UUID, "R3");
  EXPECT_EQ(Must(repo_->GetRootTaskUUID(ctx())), "R3");
  for (std::string stray : {"Rx", "c", "missing"}) {
    // Clearing inside the loop makes the counts below belong to one stray identity: the first
    // getter brings the count to 1, the second to 2, which shows that each getter checks the
    // identity and logs for itself.
    logs_->clear();
    recordInbox(stray);
    EXPECT_EQ(Must(repo_->GetRootTask(ctx())).UUID, "R1") << stray;
    EXPECT_EQ(logs_->with("task_repo inbox identity is not a live root, falling back").size(), 1u) << stray;
    EXPECT_EQ(Must(repo_->GetRootTaskUUID(ctx())), "R1") << stray;
    EXPECT_EQ(logs_->with("task_repo inbox identity is not a live root, falling back").size(), 2u) << stray;
  }
}

// Neither a deleted root nor a live task without a tree row counts as a root. Both getters must
// then report ErrNotFound, which callers can tell from other failures, instead of returning an
// empty task or uuid.
TEST_F(RootsTest, NoLiveRootIsNotFound) {
  add(aTask("gone").deleted());
  add(aTask("orphan").withoutTree());
  auto r = repo_->GetRootTask(ctx());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(repository::ErrNotFound));
  auto uuid = repo_->GetRootTaskUUID(ctx());
  ASSERT_FALSE(uuid);
  EXPECT_TRUE(uuid.error().is(repository::ErrNotFound));
}

// A root whose display number is NULL is shown with 0 at once, and the same 0 ends up in its tree
// row. The repair is limited to the root: c also has no number, and its NULL must survive the
// read.
TEST_F(RootsTest, RootReadWithoutNumberShowsZeroAndStoresIt) {
  add(aTask("R").numbered(std::nullopt));
  add(aTask("c").under("R", "R", 1));
  const domain::Task root = Must(repo_->GetRootTask(ctx()));
  EXPECT_EQ(root.DisplayID, std::optional<int64_t>(0));
  // Drain() has to come before the SELECT, because the stored value is a separate effect from the
  // task already returned above.
  repo_->Drain();
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'R'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'c' AND display_id IS NULL"), 1)
      << "a child without number is left alone";
}

TEST_F(RootsTest, LiveRootsAndOrphans) {
  threeRoots();
  for (auto [uuid, live] : std::vector<std::pair<std::string, bool>>{
           {"R1", true}, {"R3", true}, {"Rx", false}, {"c", false}, {"missing", false}})
    EXPECT_EQ(Must(repo_->IsLiveRoot(ctx(), uuid)), live) << uuid;
  // The second argument is the root to leave out, normally the Inbox. An empty one leaves nothing
  // out, so the next call returns all three live roots; Rx and c appear in neither result.
  EXPECT_THAT(Must(repo_->FindOrphanRoots(ctx(), "R2")), ElementsAre("R1", "R3"));
  EXPECT_THAT(Must(repo_->FindOrphanRoots(ctx(), "")), ElementsAre("R1", "R2", "R3"));
}

// The new row reuses the task's uuid as its own, names the Inbox as both root and parent, and sits
// at depth 1 with sort order 0. The display number stays NULL. A deleted task gets no row, hence
// rows=1 for two tasks without one.
TEST_F(RootsTest, BackfillGivesLiveTasksWithoutTreeRowARowUnderTheInbox) {
  add(aTask("I"));
  add(aTask("loose").withoutTree());
  add(aTask("gone").withoutTree().deleted());
  Must(repo_->BackfillMissingTaskTree(ctx(), "I"));
  const OwnedRow r =
      row("SELECT uuid, root_task_uuid, parent_task_uuid, depth, sort_order, display_id FROM task_tree "
          "WHERE task_uuid = 'loose'");
  EXPECT_EQ(r.text(0), "loose");
  EXPECT_EQ(r.text(1), "I");
  EXPECT_EQ(r.text(2), "I");
  EXPECT_EQ(r.int64(3), 1);
  EXPECT_EQ(r.int64(4), 0);
  EXPECT_TRUE(r.isNull(5));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'gone'"), 0);
  EXPECT_THAT(logs_->with("task_repo backfill task_tree done").at(0), HasSubstr("rows=1"));

  // Without this, at(0) would still find the line of the first run. The second run must report
  // rows=0: a repeated backfill adds nothing, because loose now has its row.
  logs_->clear();
  Must(repo_->BackfillMissingTaskTree(ctx(), "I"));
  EXPECT_THAT(logs_->with("task_repo backfill task_tree done").at(0), HasSubstr("rows=0"));
}

// The Inbox can itself lack a tree row, and a plain backfill would then make it its own parent. It
// is skipped, so the call succeeds with no row written, while an empty Inbox uuid is an error.
TEST_F(RootsTest, BackfillNeverPutsTheInboxUnderItself) {
  add(aTask("I").withoutTree());
  Must(repo_->BackfillMissingTaskTree(ctx(), "I"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree"), 0);
  EXPECT_FALSE(repo_->BackfillMissingTaskTree(ctx(), "")) << "no Inbox, no rows naming an empty parent";
}

// The Inbox given as argument leads and the others follow in creation order; with an empty
// argument R1 simply comes first. Archived Ra shows up under withArchived() alone, and deleted Rx
// stays hidden even there.
TEST_F(RootsTest, AllRootsListTheInboxFirstAndHideArchivedRoots) {
  threeRoots();
  add(aTask("Ra").archived());
  EXPECT_THAT(UUIDs(Must(repo_->ListAllRootTasks(ctx(), "R3"))), ElementsAre("R3", "R1", "R2"));
  EXPECT_THAT(UUIDs(Must(repo_->ListAllRootTasks(ctx(), ""))), ElementsAre("R1", "R2", "R3"));
  EXPECT_THAT(UUIDs(Must(repo_->ListAllRootTasks(withArchived(), "R3"))), ElementsAre("R3", "R1", "R2", "Ra"));
  // Titles are the user's text: never in the info line of every scan.
  for (const std::string& line : logs_->with("ListAllRootTasks"))
    if (line.find("title=") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("|debug|")) << line;
    }
  // "first" is the title of R1, which was part of the result just listed, so its absence shows
  // that the summary line carries no titles.
  EXPECT_THAT(logs_->with("ListAllRootTasks done").at(0), Not(HasSubstr("first")));
}

// Restoring has to reach other devices as well, so each undeleted root must look like a local
// change: a stamp for deleted_at_ms, a pending sync state, a change id and a clock value. D2 comes
// back without its child D2c, and a second call finds nothing left and returns 0.
TEST_F(RootsTest, RestoreUndeletesRootsOnlyAndStampsTheUndelete) {
  add(aTask("R"));
  add(aTask("D1").deleted());
  add(aTask("D2").deleted());
  add(aTask("D2c").under("D2", "D2", 1).deleted());
  EXPECT_EQ(Must(repo_->RestoreDeletedRootTasks(ctx())), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL AND uuid IN ('D1', 'D2')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL AND uuid = 'D2c'"), 1)
      << "descendants stay deleted";
  for (std::string uuid : {"D1", "D2"}) {
    const OwnedRow r = row("SELECT field_hlc, sync_state, sync_change_id, hlc_ms FROM tasks WHERE uuid = ?", {uuid});
    const auto stamps = nlohmann::json::parse(r.text(0));
    EXPECT_TRUE(stamps.contains("deleted_at_ms")) << uuid;
    EXPECT_EQ(r.int64(1), 1) << "pending upload";
    EXPECT_FALSE(r.text(2).empty());
    EXPECT_GT(r.int64(3), 0);
  }
  EXPECT_THAT(logs_->with("RestoreDeletedRootTasks: restored root tasks").at(0), HasSubstr("count=2"));
  EXPECT_EQ(Must(repo_->RestoreDeletedRootTasks(ctx())), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'R' AND sync_state = 0 AND field_hlc = '{}'"), 1)
      << "a live root is not stamped";
}

// D1 could be restored on its own, but the stamps stored for D2 are not JSON and cannot be
// extended. Undelete and stamping share one outcome: both roots stay deleted and none is left
// pending, since a restored root without a stamp would never be sent as a change.
TEST_F(RootsTest, RestoreThatCannotStampChangesNothing) {
  add(aTask("D1").deleted());
  add(aTask("D2").deleted().stamped(0, 0, "", "not json"));
  auto r = repo_->RestoreDeletedRootTasks(ctx());
  ASSERT_FALSE(r) << "the stamp of D2 cannot be written";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL"), 2) << "the undelete is rolled back";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
  EXPECT_EQ(logs_->with("task_repo restore deleted root tasks stamp failed").size(), 1u);
}

// Subtree members are inserted in an order that differs from their sort order, so a renumbering by
// insertion or by old number would give a different result and be caught.
class ResetInboxTest : public QueryTest {
 protected:
  // X is a root holding the Inbox I (a child of X) with its subtree, and X's own task x.
  void SetUp() override {
    QueryTest::SetUp();
    add(aTask("X").numbered(0));
    add(aTask("x").under("X", "X", 1).numbered(1));
    add(aTask("I").under("X", "X", 1).numbered(2));
    add(aTask("Ib").under("I", "X", 2).numbered(3));
    add(aTask("Ia").under("I", "X", 2).numbered(4));
    add(aTask("Ia1").under("Ia", "X", 3).numbered(5));
    // Ia sorts before Ib although it was added later and holds the higher number, 4 against 3.
    // After a reset Ia must therefore get 1 and Ib 2.
    exec("UPDATE task_tree SET sort_order = 1 WHERE task_uuid = 'Ia'");
    exec("UPDATE task_tree SET sort_order = 2 WHERE task_uuid = 'Ib'");
    // A second row with a wrong root name, so that step is seen too.
    add(aTask("Y").numbered(std::nullopt));
    exec("UPDATE task_tree SET root_task_uuid = 'X' WHERE task_uuid = 'Y'");
  }
  // Column order for the checks below: 0 is the root, 1 the parent (NULL for a root), 2 the depth,
  // 3 the display number.
  OwnedRow tree(std::string_view uuid) {
    return row("SELECT root_task_uuid, parent_task_uuid, depth, display_id FROM task_tree WHERE task_uuid = ?", {uuid});
  }
};

// The Inbox leaves X and becomes a root with depth 0 and number 0. Each task below it moves up one
// level, Ia from 2 to 1 and Ia1 from 3 to 2, and takes the new root's name. The logged count of 3
// is Ia, Ib and Ia1, without the Inbox itself.
TEST_F(ResetInboxTest, MakesTheInboxARootAndRenumbersItsSubtree) {
  Must(repo_->ResetInboxAsRoot(ctx(), "I"));
  const OwnedRow i = tree("I");
  EXPECT_EQ(i.text(0), "I");
  EXPECT_TRUE(i.isNull(1));
  EXPECT_EQ(i.int64(2), 0);
  EXPECT_EQ(i.int64(3), 0);
  // Depth, then sort order: Ia (1), Ib (2), then Ia1.
  EXPECT_EQ(tree("Ia").int64(3), 1);
  EXPECT_EQ(tree("Ib").int64(3), 2);
  EXPECT_EQ(tree("Ia1").int64(3), 3);
  EXPECT_EQ(tree("Ia").text(0), "I");
  EXPECT_EQ(tree("Ia").int64(2), 1) << "depths recomputed below the new root";
  EXPECT_EQ(tree("Ia1").int64(2), 2);
  EXPECT_EQ(tree("x").text(0), "X") << "the former root keeps its other tasks";
  EXPECT_EQ(tree("x").int64(3), 1);
  EXPECT_EQ(tree("Y").text(0), "Y") << "every root names itself";
  EXPECT_THAT(logs_->with("ResetInboxAsRoot: adopted subtree into inbox").at(0), HasSubstr("count=3"));
}

// Y still naming X is the witness here: a successful reset would have corrected it, so its old
// value shows that the refusal left no partial repair.
TEST_F(ResetInboxTest, RefusesAnInboxWithoutTreeRowAndChangesNothing) {
  add(aTask("lost").withoutTree());
  auto s = repo_->ResetInboxAsRoot(ctx(), "lost");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is(repository::ErrInboxIdentityRowMissing));
  EXPECT_THAT(s.error().message(), HasSubstr("（identity=lost）"));
  EXPECT_EQ(tree("Y").text(0), "X") << "rolled back before any repair";
}

TEST_F(ResetInboxTest, AFailedRenumberingUndoesTheWholeReset) {
  repo_->Close();
  // This allocator refuses to hand out numbers, which makes the reset fail at the renumbering of
  // the subtree. Parent, root, depth and number must then all read as SetUp() left them.
  repo_ = std::make_unique<TaskRepo>(db_, std::make_shared<FailingAllocator>("I"));
  auto s = repo_->ResetInboxAsRoot(ctx(), "I");
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().message(), HasSubstr("allocate display range: allocator refused"));
  const OwnedRow i = tree("I");
  EXPECT_EQ(i.text(0), "X") << "the Inbox is still a child of X";
  EXPECT_EQ(i.text(1), "X");
  EXPECT_EQ(i.int64(3), 2);
  EXPECT_EQ(tree("Ia1").int64(2), 3) << "depths as before";
  EXPECT_EQ(tree("Y").text(0), "X") << "the self-root repair is rolled back too";
}

// The probe is a static call on a bare database, so it works without a repository object. The four
// live tasks are the three roots and c; Rx counts neither as a root nor as a task.
TEST_F(RootsTest, InboxIdentityProbeLogsCounts) {
  threeRoots();
  TaskRepo::LogInboxIdentityProbe(ctx(), *db_, "before-migrate");
  recordInbox("R2");
  TaskRepo::LogInboxIdentityProbe(ctx(), *db_, "after-migrate");
  const auto lines = logs_->with("CoreInit identity probe");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("identity=NONE"));
  EXPECT_THAT(lines[0], HasSubstr("liveRoots=3"));
  EXPECT_THAT(lines[0], HasSubstr("liveTasks=4"));
  EXPECT_THAT(lines[1], HasSubstr("identity=R2"));
}

// The probe's root count runs twice at every start, the other roots at every start of the tasks
// tab: both must come from the tree's roots, not a walk of every live task.
TEST_F(RootsTest, TheRootQueriesOfEveryStartBeginAtTheTreesRoots) {
  threeRoots();
  const std::pair<std::string_view, Binds> queries[] = {{liveRootCountSQL, {}}, {otherLiveRootsSQL, {"R2"}}};
  for (const auto& [sql, binds] : queries) {
    auto plan = Must(db_->queryAll(ctx(), "EXPLAIN QUERY PLAN " + std::string(sql), binds));
    ASSERT_FALSE(plan.empty()) << sql;
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail, and its first row is the outermost
    // step. SQLite writes SEARCH when it uses an index or key to narrow the rows and SCAN when it
    // walks them all.
    EXPECT_THAT(plan.front().text(3), ::testing::StartsWith("SEARCH tt USING")) << sql;
  }
  EXPECT_EQ(Must(db_->scalar<int64_t>(ctx(), std::string(liveRootCountSQL))), 3);
}

// The root picker asks for the roots alone: what it reads must not grow with
// the tasks below them.
TEST_F(RootsTest, TheRootListReadsNoMoreForMoreTasksBelowTheRoots) {
  threeRoots();
  recordInbox("R2");
  // Hits and misses are added because a page counts as touched whether or not it was already
  // cached. The last argument 0 leaves the counters running, so a cost is the difference between
  // two calls.
  auto pagesTouched = [&] {
    int hits = 0, misses = 0, highest = 0;
    sqlite3_db_status(db_->handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
    sqlite3_db_status(db_->handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
    return hits + misses;
  };
  auto listed = [&] {
    const int before = pagesTouched();
    EXPECT_THAT(UUIDs(Must(repo_->ListAllRootTasks(ctx(), "R2"))), ElementsAre("R2", "R1", "R3"));
    return pagesTouched() - before;
  };
  const int few = listed();
  exec(R"(WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 3000)
          INSERT INTO tasks (uuid, title, status, points_centi, created_at, updated_at)
          SELECT 'm' || n, 'task ' || n, 0, 100, 1718000000000, 1718000000000 FROM k)");
  // The tree rows hang below c at depth 2. substr drops the leading m, so m1 gets number 2 and
  // m3000 gets 3001, which leaves 1 to c.
  exec(R"(INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id)
          SELECT uuid, uuid, 'R1', 'c', 2, 1 + CAST(substr(uuid, 2) AS INTEGER) FROM tasks WHERE uuid LIKE 'm%')");
  const int many = listed();
  // Deeper indexes cost a page a look-up more; a walk of the tasks, hundreds.
  EXPECT_LE(many, 2 * few) << "pages touched with 3,000 more tasks: " << many << " against " << few;
}

// The line is written on every list, so it carries no figure that needs a
// count of the database (the live totals were dropped for that reason).
TEST_F(RootsTest, ListScopeLineNamesTheScopeWithoutCountingTheDatabase) {
  threeRoots();
  add(aTask("d").under("R2", "R2", 1));
  auto pagesTouched = [&] {
    int hits = 0, misses = 0, highest = 0;
    sqlite3_db_status(db_->handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
    sqlite3_db_status(db_->handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
    return hits + misses;
  };
  const int before = pagesTouched();
  repo_->logListScopeGap(ctx(), "cte", "R1", 1);
  // Even one page looked up in the cache would raise this sum, so equality means the log call did
  // not read the database at all.
  EXPECT_EQ(pagesTouched(), before);
  const auto line = logs_->with("GP-DEBUG-4116 list scope");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_THAT(line[0], HasSubstr("tag=cte"));
  EXPECT_THAT(line[0], HasSubstr("scopeRoot=R1"));
  EXPECT_THAT(line[0], HasSubstr("resultCount=1"));
  EXPECT_THAT(line[0], Not(HasSubstr("liveTotal")));
}

}  // namespace
}  // namespace vostrel::sqlite::testing
