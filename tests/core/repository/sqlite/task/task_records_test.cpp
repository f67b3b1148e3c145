/*
 * Runs the task repository against a SQLite database and checks its single reads, filtered lists,
 * creation, edits, change logs, date batches and assignee stamps. A test seeds rows through the
 * fixture or raw SQL, calls the repository, then mostly reads the tables back with raw SQL, so a
 * fault in the repository's own reads cannot hide a wrong write. Both sides share one connection
 * and a test clock that moves by advance. Reading a root without a number also queues a background
 * write, so tests that look at its result must call Drain first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/base/gofmt.h"
#include "core/domain/hlc.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The tree is R at the top, P and Q below it, C1 to C3 below P, and Q1 below Q. Deleted, archived,
// done and abandoned tasks are placed so that each derived column has a row where a wrong rule
// would give another value.
class TaskReadTest : public TaskRepoTest {
 protected:
  void SetUp() override {
    TaskRepoTest::SetUp();
    add(aTask("R").titled("root"));
    // The arguments of under are the parent, the root and the depth. P stores a star of 2 and a
    // progress of 0.4 so the reads can show that only 1 counts as starred and that a parent keeps
    // its stored progress.
    auto p = aTask("P").under("R", "R", 1).numbered(1).withStatus(1).points(250);
    p.progress = 0.4;
    p.assigneeUUID = "tm-account";
    p.star = 2;
    add(p);
    // The status is done but the stored progress is 0.3, so a read that returned the column as it
    // stands would be caught.
    auto c1 = aTask("C1").under("P", "R", 2).numbered(2).withStatus(2);
    c1.progress = 0.3;
    c1.assigneeUUID = "tm-nick";
    add(c1);
    add(aTask("C2").under("P", "R", 2).numbered(3).deleted());
    add(aTask("C3").under("P", "R", 2).numbered(4).withStatus(3).archived());
    // Q's only child is deleted.
    auto q = aTask("Q").under("R", "R", 1).numbered(5).withStatus(2);
    // With status 2 a leaf would read 1, so reading 0.6 back proves that Q is treated as a parent.
    q.progress = 0.6;
    add(q);
    add(aTask("Q1").under("Q", "R", 2).numbered(6).deleted());
    // One teammate has an account id and the other an empty one, which covers both the preferred
    // name and the fallback to the nickname.
    exec(
        "INSERT INTO teammates (uuid, nickname, account_id, created_at, updated_at) VALUES "
        "('tm-account', 'Al', 'alice', 1, 1), ('tm-nick', 'Bobby', '', 2, 2)");
    // Comment c-2 has a deletion time, so P has three rows but a count of two.
    exec(
        "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, deleted_at) VALUES "
        "('c-1', 'P', 'a', 1, 1, NULL), ('c-2', 'P', 'b', 1, 1, 5), ('c-3', 'P', 'c', 1, 1, NULL)");
  }
};

TEST_F(TaskReadTest, ReadsDerivedColumnsOfOneTask) {
  const domain::Task p = Must(repo_->GetByUUID(ctx(), "P"));
  // C1 and the archived C3 count, the deleted C2 does not: 3 - 1 = 2.
  EXPECT_EQ(p.ChildrenCount, 2) << "live children, the archived one included";
  EXPECT_EQ(p.CommentCount, 2);
  EXPECT_DOUBLE_EQ(p.Progress, 0.4) << "a parent reads its stored roll-up";
  EXPECT_EQ(p.AssigneeName, "alice") << "the account id wins over the nickname";
  EXPECT_EQ(p.PointsCenti, 250);
  // Points are the stored hundredths divided by 100: 250 becomes 2.5.
  EXPECT_DOUBLE_EQ(p.Points, 2.5);
  EXPECT_FALSE(p.Star) << "only 1 is starred";
  EXPECT_EQ(p.RootTaskUUID, "R");
  EXPECT_EQ(p.ParentTaskUUID, std::optional<std::string>("R"));
  EXPECT_EQ(p.Depth, 1);
  EXPECT_EQ(p.DisplayID, std::optional<int64_t>(1));
  // P does have an ancestor, R, but a single read leaves this list unfilled.
  EXPECT_TRUE(p.Ancestors.empty());
  EXPECT_EQ(Must(repo_->GetByID(ctx(), p.ID)).UUID, "P");

  const domain::Task c1 = Must(repo_->GetByUUID(ctx(), "C1"));
  EXPECT_DOUBLE_EQ(c1.Progress, 1.0) << "a done leaf reads 1 whatever it stores";
  EXPECT_EQ(c1.AssigneeName, "Bobby");
  EXPECT_DOUBLE_EQ(Must(repo_->GetByUUID(ctx(), "C3")).Progress, 0.0) << "an abandoned leaf reads 0";

  const domain::Task q = Must(repo_->GetByUUID(ctx(), "Q"));
  EXPECT_EQ(q.ChildrenCount, 0);
  EXPECT_DOUBLE_EQ(q.Progress, 0.6) << "a deleted child still makes the task a parent";
}

TEST_F(TaskReadTest, FindsArchivedTasksButNotDeletedOnes) {
  EXPECT_EQ(Must(repo_->GetByUUID(ctx(), "C3")).UUID, "C3");
  auto missing = repo_->GetByUUID(ctx(), "C2");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(repository::ErrNotFound));
  // The id has to come from raw SQL, because the repository does not return a deleted task.
  const int64_t deletedID = integer("SELECT id FROM tasks WHERE uuid = 'C2'");
  EXPECT_TRUE(repo_->GetByID(ctx(), deletedID).error().is(repository::ErrNotFound));
  EXPECT_TRUE(logs_->with("task_repo get by").empty()) << "absence is not logged";
}

TEST_F(TaskReadTest, RootWithoutNumberReadsZeroAndIsStoredOnce) {
  // C1 loses its number as well and serves as the control: it is not a root, so its NULL must
  // survive.
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid IN ('R', 'C1')");
  std::atomic<int> fixes = 0;
  // SQLite calls the trace function as each statement starts to run and passes the statement's SQL
  // text as the last argument. The counter is atomic because the repair may run on another thread
  // than the test.
  sqlite3_trace_v2(
      db_->handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* n, void*, void* sql) -> int {
        // The match is on the start of the repair's SQL, so rewording that statement makes the
        // count 0 and fails the test.
        if (std::string_view(static_cast<const char*>(sql)).starts_with("UPDATE task_tree SET display_id = 0"))
          ++*static_cast<std::atomic<int>*>(n);
        return 0;
      },
      &fixes);
  // While this thread holds the connection, the repair waits; repeated reads queue it once.
  Must(db_->transaction(ctx(), [&](Tx&) -> base::Status {
    // The read itself turns the NULL into 0, so callers see the number before the repair has
    // reached the table. Five reads give five chances to queue the repair twice.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Must(repo_->GetByUUID(ctx(), "R")).DisplayID, std::optional<int64_t>(0));
    EXPECT_EQ(Must(repo_->GetByUUID(ctx(), "C1")).DisplayID, std::nullopt) << "only roots are repaired";
    return {};
  }));
  // The repair can only run once the transaction has let go of the connection. Drain waits for it,
  // and must come before the trace is removed or the statement could run uncounted.
  repo_->Drain();
  // The trace holds a pointer to the local counter, so it is taken off before that counter goes
  // out of scope.
  sqlite3_trace_v2(db_->handle(), 0, nullptr, nullptr);
  EXPECT_EQ(fixes.load(), 1);
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'R'"), 0);
  EXPECT_TRUE(row("SELECT display_id FROM task_tree WHERE task_uuid = 'C1'").isNull(0));
}

// The export's read holds the whole read's values of the fields it reads,
// over a JSON set of keys and over a list that is no plain JSON set alike.
TEST_F(TaskReadTest, ExportFieldsAreTheWholeReadsAndMarkTasksWithChildren) {
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid = 'R'");
  exec("UPDATE tasks SET description = 'd', start_date = 1718000000000, due_date = 1718100000000 WHERE uuid = 'C1'");
  exec("UPDATE task_tree SET did_offline = 1 WHERE task_uuid = 'C1'");
  struct Case {
    std::vector<std::string> asked;
    // The mark is 1 or 0 and not a count: P has two live children and still carries 1.
    std::map<std::string, int64_t> children;  // the tasks read, with their mark
  };
  // The first case mixes in a deleted task and an unknown key, and both are simply absent from the
  // result. Q is marked although its only child is deleted, which agrees with its progress being
  // read as a parent's. The second case has a key with a quote character in it, and the last asks
  // for nothing and gets nothing.
  const Case cases[] = {
      {{"R", "P", "C1", "C2", "C3", "Q", "none"}, {{"R", 1}, {"P", 1}, {"C1", 0}, {"C3", 0}, {"Q", 1}}},
      {{"C1", "引号\"", "P"}, {{"C1", 0}, {"P", 1}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.size());
    const auto whole = Must(repo_->GetByUUIDs(ctx(), c.asked));
    const auto lean = Must(repo_->GetExportFieldsByUUIDs(ctx(), c.asked));
    std::map<std::string, int64_t> children;
    for (const auto& t : lean) children[t.UUID] = t.ChildrenCount;
    EXPECT_EQ(children, c.children);
    // Equal sizes together with a match for every whole-read task rule out extra rows in the lean
    // result as well as lost ones.
    ASSERT_EQ(lean.size(), whole.size());
    for (const auto& w : whole) {
      // Tasks are paired by UUID, so the two reads may return them in different orders.
      const auto l = std::find_if(lean.begin(), lean.end(), [&](const domain::Task& t) { return t.UUID == w.UUID; });
      ASSERT_NE(l, lean.end()) << w.UUID;
      EXPECT_EQ(l->Title, w.Title) << w.UUID;
      EXPECT_EQ(l->Description, w.Description) << w.UUID;
      EXPECT_EQ(l->Status, w.Status) << w.UUID;
      EXPECT_EQ(l->StartDate.UnixMilli(), w.StartDate.UnixMilli()) << w.UUID;
      EXPECT_EQ(l->DueDate.UnixMilli(), w.DueDate.UnixMilli()) << w.UUID;
      EXPECT_EQ(l->PointsCenti, w.PointsCenti) << w.UUID;
      EXPECT_DOUBLE_EQ(l->Points, w.Points) << w.UUID;
      EXPECT_EQ(l->ParentTaskUUID, w.ParentTaskUUID) << w.UUID;
      EXPECT_EQ(l->Depth, w.Depth) << w.UUID;
      EXPECT_EQ(l->DisplayID, w.DisplayID) << w.UUID;
      EXPECT_EQ(l->DidOffline, w.DidOffline) << w.UUID;
    }
  }
  // Fixed values are checked too, because the comparison above would still pass if both reads
  // dropped the same field.
  const auto c1 = Must(repo_->GetExportFieldsByUUIDs(ctx(), {"C1"}));
  ASSERT_EQ(c1.size(), 1u);
  EXPECT_EQ(c1[0].Description, "d");
  EXPECT_EQ(c1[0].DueDate.UnixMilli(), 1718100000000);
  EXPECT_EQ(c1[0].DidOffline, 1);
  const auto r = Must(repo_->GetExportFieldsByUUIDs(ctx(), {"R"}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].DisplayID, std::optional<int64_t>(0)) << "a root without a number reads 0, as the whole read has it";
  // The whole read of R, which has no number, queued a repair; wait for it before the test ends.
  repo_->Drain();
}

// Close stops the background repair but not the reads. The 0 is worked out while reading, so it
// does not depend on the write, and the column is still NULL after Drain.
TEST_F(TaskReadTest, ClosedRepositoryStillReadsZeroButWritesNothing) {
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid = 'R'");
  repo_->Close();
  EXPECT_EQ(Must(repo_->GetByUUID(ctx(), "R")).DisplayID, std::optional<int64_t>(0));
  repo_->Drain();
  EXPECT_TRUE(row("SELECT display_id FROM task_tree WHERE task_uuid = 'R'").isNull(0));
}

// Eight tasks with rising creation times, so the expected lists run backwards from H to A. F is
// archived and G deleted, and neither shows up in a default list.
class TaskListTest : public TaskRepoTest {
 protected:
  void SetUp() override {
    TaskRepoTest::SetUp();
    const int64_t day = 86400000;
    auto t = [&](std::string uuid, int64_t created) { return aTask(std::move(uuid)).created(created); };
    // These two titles differ where the percent sign stands: a search for 50% finds both only if
    // the sign works as a wildcard.
    add(t("A", 10).titled("50% done"));
    add(t("B", 20).titled("500 done"));
    // The title holds an underscore and the description a space, so a search for either form tells
    // which column matched. D's title, planxb, is found by plan_b only through the wildcard.
    auto c = t("C", 30).titled("plan_b");
    c.description = "see plan b";
    c.star = 1;
    c.projectID = "proj-1";
    c.start = 5 * day;
    c.due = 9 * day;
    add(c);
    auto d = t("D", 40).titled("planxb");
    d.assigneeUUID = "tm-1";
    d.start = 2 * day;
    d.due = 3 * day;
    add(d);
    auto e = t("E", 50).titled("old assignee");
    // E keeps its assignee in the old column while D uses assigneeUUID; the assignee filter has to
    // look at both.
    e.assignee = "tm-1";
    e.status = 2;
    add(e);
    add(t("F", 60).titled("archived").archived());
    add(t("G", 70).titled("deleted").deleted());
    add(t("H", 80).titled("dead peer"));
    addEdge("C", "D");                 // C and D linked
    addEdge("H", "G");                 // H's only peer is deleted
    addEdge("E", "A", /*deleted*/ 5);  // removed edge
  }
  // Returns the UUIDs in the order the repository gave them, so comparisons check the sort as well
  // as the selection. Archived tasks are switched on through the context and not through the
  // filter.
  std::vector<std::string> list(const repository::TaskFilter& f, bool withArchived = false) {
    auto tasks = Must(repo_->GetAll(WithIncludeArchived(ctx(), withArchived), f));
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t.UUID);
    return out;
  }
};

TEST_F(TaskListTest, AppliesEveryFilterField) {
  const int64_t day = 86400000;
  struct Case {
    std::string name;
    repository::TaskFilter filter;
    std::vector<std::string> want;
  };
  // Sets one field on a fresh filter and leaves the others at their defaults, so a case shows the
  // effect of that field alone.
  auto f = [](auto set) {
    repository::TaskFilter x;
    set(x);
    return x;
  };
  // A few bounds are easy to break. The end bound is inclusive: D is due at exactly 3 days and is
  // found by a bound of 3 days. Tasks without a start or due date match neither date filter. A
  // search for one space leaves out only D, whose title has no space, while C gets in through its
  // description. For dependencies, a removed edge or a deleted peer counts as none, so E, A and H
  // belong to the group without.
  const std::vector<Case> cases = {
      {"none", {}, {"H", "E", "D", "C", "B", "A"}},
      {"status", f([](auto& x) { x.Status = domain::Status::Done; }), {"E"}},
      {"percent is a wildcard", f([](auto& x) { x.Search = "50%"; }), {"B", "A"}},
      {"underscore is a wildcard", f([](auto& x) { x.Search = "plan_b"; }), {"D", "C"}},
      {"search reads the description", f([](auto& x) { x.Search = "plan b"; }), {"C"}},
      {"search folds the case of ASCII letters", f([](auto& x) { x.Search = "PLAN B"; }), {"C"}},
      {"search without letters or wildcards", f([](auto& x) { x.Search = "50"; }), {"B", "A"}},
      {"search without letters reads the description", f([](auto& x) { x.Search = " "; }),
       {"H", "E", "C", "B", "A"}},
      {"start after", f([&](auto& x) { x.StartAfter = model::Time::UnixMilli(4 * day); }), {"C"}},
      {"end before", f([&](auto& x) { x.EndBefore = model::Time::UnixMilli(3 * day); }), {"D"}},
      {"starred", f([](auto& x) { x.Starred = true; }), {"C"}},
      {"not starred", f([](auto& x) { x.Starred = false; }), {"H", "E", "D", "B", "A"}},
      {"project", f([](auto& x) { x.ProjectID = "proj-1"; }), {"C"}},
      {"assignee uuid or old name", f([](auto& x) { x.Assignee = "tm-1"; }), {"E", "D"}},
      {"with live dependencies", f([](auto& x) { x.HasDep = true; }), {"D", "C"}},
      {"without", f([](auto& x) { x.HasDep = false; }), {"H", "E", "B", "A"}},
      {"limit and offset",
       f([](auto& x) {
         // From H, E, D, C, B, A the offset skips H and the limit then takes E and D.
         x.Limit = 2;
         x.Offset = 1;
       }),
       {"E", "D"}},
      {"offset alone is ignored", f([](auto& x) { x.Offset = 10; }), {"H", "E", "D", "C", "B", "A"}},
  };
  for (const Case& c : cases) EXPECT_EQ(list(c.filter), c.want) << c.name;
  // F takes its place by creation time between H and E; the deleted G stays out even here.
  EXPECT_EQ(list({}, /*withArchived*/ true), (std::vector<std::string>{"H", "F", "E", "D", "C", "B", "A"}));
}

// Pages of the list walked one after another come out as the whole list, cut in order, and
// share one compiled statement: before, each page's bounds were written into its text, and the
// connection kept a statement for every page it had served.
TEST_F(TaskListTest, PagesOfTheListAreItsSlicesAndShareOneStatement) {
  // Counts the prepared statements that the connection still holds. Finalized ones are not in
  // SQLite's list, so a rise means that another statement was kept.
  auto statements = [&] {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_->handle(), nullptr); s; s = sqlite3_next_stmt(db_->handle(), s)) ++n;
    return n;
  };
  const std::vector<std::string> whole = list({});
  ASSERT_EQ(whole.size(), 6u);
  std::vector<std::string> paged;
  int kept = 0;
  // Six tasks in pages of two give sizes 2, 2, 2 and 0; the last offset, 6, checks that a page
  // past the end is empty and not an error.
  for (int64_t offset = 0; offset < 8; offset += 2) {
    repository::TaskFilter page;
    page.Limit = 2;
    page.Offset = offset;
    const std::vector<std::string> got = list(page);
    // The inner min keeps the unsigned subtraction from wrapping around for offsets beyond the
    // list.
    EXPECT_EQ(got.size(), std::min<size_t>(2, whole.size() - std::min<size_t>(whole.size(), offset))) << offset;
    paged.insert(paged.end(), got.begin(), got.end());
    // The count is taken after the first page, since a limited list may need a statement of its
    // own; later pages must add none.
    if (offset == 0) kept = statements();
  }
  EXPECT_EQ(paged, whole);
  EXPECT_EQ(statements(), kept);
}

TEST_F(TaskRepoTest, CreateStoresAStandAloneRootWithNewUuid) {
  domain::Task t;
  t.UUID = "given";
  t.Title = "new";
  t.Description = "see [#1 x](task:OTHER) and [me](task:SELF)";
  Must(repo_->Create(ctx(), t));
  // Create writes the new UUID into the caller's task, replacing the one that was given, so
  // callers must use the UUID they find there afterwards.
  EXPECT_NE(t.UUID, "given");
  EXPECT_EQ(t.UUID.size(), 21u);
  EXPECT_EQ(t.DisplayID, std::optional<int64_t>(0));
  const OwnedRow stored =
      row("SELECT points_centi, sync_state, field_hlc, is_archive FROM tasks WHERE uuid = ?", {t.UUID});
  // Points that were not given get a default of 10 hundredths, which is 0.1 points.
  EXPECT_EQ(stored.int64(0), 10);
  EXPECT_EQ(stored.int64(1), 0);
  EXPECT_EQ(stored.text(2), "{}");
  EXPECT_EQ(stored.int64(3), 0);
  const OwnedRow tree =
      row("SELECT root_task_uuid, parent_task_uuid, depth, display_id, did_offline FROM task_tree WHERE task_uuid = ?",
          {t.UUID});
  // A root names itself as its root, has no parent and sits at depth 0.
  EXPECT_EQ(tree.text(0), t.UUID);
  EXPECT_TRUE(tree.isNull(1));
  EXPECT_EQ(tree.int64(2), 0);
  // The column stays NULL while the caller's task already says 0, the same translation that reads
  // apply to roots.
  EXPECT_TRUE(tree.isNull(3));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_references WHERE referenced_uuid = 'OTHER'"), 1);

  // Zero points the caller gave are kept.
  domain::Task zero;
  zero.Title = "zero";
  // This flag is what tells a deliberate zero from points left unset; without it the default of 10
  // would be stored.
  zero.PointsGiven = true;
  Must(repo_->Create(ctx(), zero));
  EXPECT_EQ(zero.Points, 0);
  EXPECT_EQ(integer("SELECT points_centi FROM tasks WHERE uuid = ?", {zero.UUID}), 0);
}

TEST_F(TaskRepoTest, UpdateWithChangeLogIsAllOrNothing) {
  add(aTask("T").titled("before"));
  domain::Task t = Must(repo_->GetByUUID(ctx(), "T"));
  t.Title = "after";
  // The task links in the description are stored as reference rows by the same update, so they
  // must commit or roll back with the title.
  t.Description = "[x](task:L1)";
  domain::TaskChangeLog cl;
  cl.ID = "cl-1";
  cl.TaskUUID = "T";
  Must(repo_->UpdateTaskWithChangeLog(ctx(), t, &cl));
  EXPECT_EQ(text("SELECT title FROM tasks WHERE uuid = 'T'"), "after");
  // The test leaves the entity type unset, yet the stored log has one.
  EXPECT_EQ(text("SELECT entity_type FROM task_change_logs WHERE uuid = 'cl-1'"), "task");

  t.Title = "lost";
  t.Description = "[x](task:L2)";
  domain::TaskChangeLog again = cl;  // same id: the insert fails
  EXPECT_FALSE(repo_->UpdateTaskWithChangeLog(ctx(), t, &again));
  EXPECT_EQ(text("SELECT title FROM tasks WHERE uuid = 'T'"), "after");
  // The link to L1 is still there and L2 is not, so the rollback covers the references as well as
  // the task row.
  EXPECT_EQ(text("SELECT referenced_uuid FROM task_references WHERE referrer_uuid = 'T'"), "L1");
  EXPECT_EQ(logs_->with("task_repo update task with change log insert cl failed").size(), 1u);
}

// An edit of a whole task sets only the columns whose value moves (and the
// update time): an unchanged column's indexes and triggers are left alone.
TEST_F(TaskRepoTest, AnEditSetsOnlyTheColumnsWhoseValueMoves) {
  exec("CREATE TABLE watched (col TEXT)");
  // An UPDATE OF trigger in SQLite fires when its column is named in the SET list, even if the
  // value stays the same. That makes it a record of what the statement wrote, which comparing
  // values could not show.
  for (const char* col : {"uuid", "title", "status", "due_date", "deleted_at", "field_hlc"})
    exec(base::Sprintf(
        "CREATE TRIGGER watch_%s AFTER UPDATE OF %s ON tasks BEGIN INSERT INTO watched VALUES ('%s'); END", col, col,
        col));
  add(aTask("T").titled("before").withStatus(1));
  struct Case {
    const char* name;
    std::function<void(domain::Task&)> edit;
    bool withLog;
    std::vector<std::string> set;
  };
  // The cases share one task and run in order, each starting from what the previous one left. The
  // expected columns are in alphabetical order because the watched rows are read that way.
  const std::vector<Case> cases = {
      {"title", [](domain::Task& t) { t.Title = "after"; }, false, {"title"}},
      {"status and due date",
       [](domain::Task& t) {
         t.Status = domain::Status::Done;
         t.DueDate = domain::UnixTime::FromMillis(1718000000000);
       },
       true,
       {"due_date", "status"}},
      {"nothing", [](domain::Task&) {}, false, {}},
      {"nothing, with a log", [](domain::Task&) {}, true, {}},
  };
  int logs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM watched");
    // Moving the clock gives each case a new time, so an update time left over from the previous
    // case cannot pass.
    advance(1000);
    domain::Task t = Must(repo_->GetByUUID(ctx(), "T"));
    c.edit(t);
    // Copied before the write, so the comparison does not depend on what the call does to the task
    // it receives.
    const domain::Task want = t;
    if (c.withLog) {
      domain::TaskChangeLog cl;
      // Each log needs its own id, because inserting a repeated one fails and would undo the edit.
      cl.ID = base::Sprintf("cl-%d", ++logs);
      cl.TaskUUID = "T";
      Must(repo_->UpdateTaskWithChangeLog(ctx(), t, &cl));
    } else {
      Must(repo_->Update(ctx(), t));
    }
    std::vector<std::string> set;
    for (const auto& r : Must(db_->queryAll(ctx(), "SELECT col FROM watched ORDER BY col"))) set.push_back(r.text(0));
    EXPECT_EQ(set, c.set);
    EXPECT_EQ(integer("SELECT updated_at FROM tasks WHERE uuid = 'T'"), now()) << "the update time is always written";
    const domain::Task read = Must(repo_->GetByUUID(ctx(), "T"));
    EXPECT_EQ(read.Title, want.Title);
    EXPECT_EQ(read.Status, want.Status);
    EXPECT_EQ(read.DueDate.UnixMilli(), want.DueDate.UnixMilli());
  }
}

TEST_F(TaskRepoTest, ChangeLogsSkipUnusableEntriesAndReadNewestFirst) {
  domain::TaskChangeLog a, b, c, noID;
  a.ID = "a";
  b.ID = "b";
  c.ID = "c";
  // The entry without an id still gets a task, so the missing id is the only reason to skip it.
  a.TaskUUID = b.TaskUUID = c.TaskUUID = noID.TaskUUID = "T";
  a.CreatedAt = 100;
  b.CreatedAt = 200;
  c.CreatedAt = 200;
  Must(repo_->InsertChangeLogs(ctx(), {}));
  Must(repo_->InsertChangeLogs(ctx(), {nullptr, &noID}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 0);
  Must(repo_->InsertChangeLogs(ctx(), {&a, nullptr, &b, &noID, &c}));
  // Four entries were skipped over the two calls, but only the two null pointers produce this
  // message.
  EXPECT_EQ(logs_->with("task_repo insert change logs skipped nil entry").size(), 2u);

  auto ids = [&](int limit) {
    std::vector<std::string> out;
    for (const auto& l : Must(repo_->GetChangeLogs(ctx(), "", "T", limit))) out.push_back(l.ID);
    return out;
  };
  // A limit of 0 means no limit.
  EXPECT_THAT(ids(0), ElementsAre("c", "b", "a")) << "equal times: the later insert first";
  EXPECT_THAT(ids(2), ElementsAre("c", "b"));
  Must(repo_->DeleteChangeLog(ctx(), "b"));
  // Deleting an id that does not exist counts as success.
  Must(repo_->DeleteChangeLog(ctx(), "missing"));
  EXPECT_THAT(ids(0), ElementsAre("c", "a"));
}

TEST_F(TaskRepoTest, BatchUpdateDateSetsOrClearsLiveTasksOnly) {
  auto a = aTask("A");
  a.start = 1000;
  a.due = 2000;
  add(a);
  add(aTask("B"));
  auto gone = aTask("G").deleted();
  gone.start = 1000;
  add(gone);
  EXPECT_EQ(Must(repo_->BatchUpdateDate(ctx(), {}, 1, 1)), 0);
  // A date of 0 clears the column to NULL and other values are stored. The result counts changed
  // live tasks, here A and B; the deleted and the unknown UUID add nothing.
  EXPECT_EQ(Must(repo_->BatchUpdateDate(ctx(), {"A", "B", "G", "none"}, 0, 5000)), 2);
  EXPECT_TRUE(row("SELECT start_date FROM tasks WHERE uuid = 'A'").isNull(0));
  EXPECT_EQ(integer("SELECT due_date FROM tasks WHERE uuid = 'B'"), 5000);
  EXPECT_EQ(integer("SELECT start_date FROM tasks WHERE uuid = 'G'"), 1000);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'A'"), 0) << "no stamp, no pending state";
}

class AssigneeTest : public TaskRepoTest {
 protected:
  // Parses the stored map from field name to stamp, so tests can check one key whatever the order
  // of the text.
  nlohmann::json fieldStamps(std::string_view uuid) {
    return nlohmann::json::parse(text("SELECT field_hlc FROM tasks WHERE uuid = ?", {uuid}));
  }
};

TEST_F(AssigneeTest, StampsTheFieldOfALiveTaskOnly) {
  add(aTask("T"));
  add(aTask("G").deleted());
  // Setting an assignee on a deleted or missing task succeeds and does nothing, so a caller cannot
  // tell from the result whether a row changed.
  Must(repo_->SetTaskAssignee(ctx(), "G", std::string("tm")));
  Must(repo_->SetTaskAssignee(ctx(), "missing", std::string("tm")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);

  Must(repo_->SetTaskAssignee(ctx(), "T", std::string("tm")));
  EXPECT_EQ(text("SELECT assignee_uuid FROM tasks WHERE uuid = 'T'"), "tm");
  // Time moves on between the two writes, so the stamp checked below must come from the second
  // one.
  advance(10);
  Must(repo_->SetTaskAssignee(ctx(), "T", std::string("")));
  const OwnedRow r =
      row("SELECT assignee_uuid, hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id "
          "FROM tasks WHERE uuid = 'T'");
  EXPECT_TRUE(r.isNull(0)) << "an empty assignee clears the field";
  EXPECT_EQ(r.int64(1), now());
  EXPECT_EQ(r.int64(4), 1);
  EXPECT_EQ(r.text(5).size(), 21u);
  const nlohmann::json stamps = fieldStamps("T");
  EXPECT_EQ(stamps.size(), 1u);
  // The field's stamp is the row's own stamp written as milliseconds, counter and node joined by
  // dots.
  EXPECT_EQ(stamps["assignee_uuid"], base::Sprintf("%d.%d.%s", r.int64(1), r.int64(2), r.text(3)));
}

TEST_F(AssigneeTest, BatchSharesOneStampWithOwnChangeIds) {
  for (std::string u : {"A", "B", "C"}) add(aTask(u));
  add(aTask("G").deleted());
  EXPECT_EQ(Must(repo_->BatchSetAssignee(ctx(), {}, std::string("tm"))), 0);
  EXPECT_EQ(Must(repo_->BatchSetAssignee(ctx(), {"A", "B", "G", "C"}, std::string("tm"))), 3);
  // Equal JSON in all three rows means one stamp for the whole batch, while the change id is drawn
  // anew for each row.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT field_hlc) FROM tasks WHERE uuid IN ('A', 'B', 'C')"), 1);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT sync_change_id) FROM tasks WHERE uuid IN ('A', 'B', 'C')"), 3);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'G'"), 0);
}

TEST_F(AssigneeTest, NeverLowersAStoredStamp) {
  // A peer an hour ahead stamped the row and one of its fields.
  const int64_t ahead = now() + 3600000;
  // The row's stamp is the highest of the three, and the assignee's own stamp is 5 ms below it.
  // The new stamp has to pass the row's, not just that of the field being written.
  add(aTask("T").stamped(ahead, 4, "peer",
                         base::Sprintf(R"({"assignee_uuid":"%d.2.peer","title":"%d.4.peer"})", ahead - 5, ahead)));
  add(aTask("U"));
  // U has no stamp ahead of the clock, so the stamp must be raised on account of T even though T
  // comes second in the list.
  Must(repo_->BatchSetAssignee(ctx(), {"U", "T"}, std::string("tm")));
  auto parse = [&](const std::string& s) { return Must(domain::ParseHLC(ctx(), s)); };
  const domain::HLC storedRow{ahead, 4, "peer"};
  const OwnedRow r = row("SELECT hlc_ms, hlc_counter, hlc_node FROM tasks WHERE uuid = 'T'");
  const domain::HLC written{r.int64(0), static_cast<int32_t>(r.int64(1)), r.text(2)};
  EXPECT_GT(written.Compare(ctx(), storedRow), 0);
  EXPECT_GT(parse(fieldStamps("T")["assignee_uuid"]).Compare(ctx(), storedRow), 0);
  EXPECT_EQ(fieldStamps("T")["title"], base::Sprintf("%d.4.peer", ahead)) << "other keys keep their stamps";
  // The clock moved past the peer, so later stamps stay ahead too.
  EXPECT_GT(Must(repo_->clockOf(ctx()))->Now(ctx()).Compare(ctx(), written), 0);
}

TEST_F(AssigneeTest, StampFieldsGuardsARowChangedAfterTheStampWasTaken) {
  add(aTask("T"));
  auto clock = Must(repo_->clockOf(ctx()));
  const domain::HLC early = clock->Now(ctx());
  // Stamped later by someone else before this write got its transaction.
  exec("UPDATE tasks SET hlc_ms = ?, hlc_counter = 0, hlc_node = 'peer' WHERE uuid = 'T'", {early.MS + 50});
  const std::array<std::string_view, 1> keys = {"title"};
  Must(db_->transaction(ctx(), [&](Tx& tx) { return repo_->stampFieldsTx(ctx(), tx, "T", keys, early, "cid"); }));
  // Staying at the same millisecond with a higher counter is allowed, hence the comparison with 49
  // and not 50.
  EXPECT_GT(integer("SELECT hlc_ms FROM tasks WHERE uuid = 'T'"), early.MS + 49);
  EXPECT_EQ(text("SELECT sync_change_id FROM tasks WHERE uuid = 'T'"), "cid");
}

}  // namespace
}  // namespace vostrel::sqlite::testing
