/*
 * Checks how a parent task's status, points, progress, dates and completion follow from its
 * children, and how wrong tree depths are corrected. The tests write task and tree rows through
 * the fixture, run the roll-up or depth walk, then read the tables back with plain SQL. Status is
 * the stored number: 0 to do, 1 in progress, 2 done, 3 abandoned. The table-driven tests keep one
 * database for all their cases, so each loop empties tasks and task_tree before it builds the next
 * tree. Single-parent roll-ups come first, then the runs over all parents, the walk up from
 * written tasks, and the depths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "core/repository/sqlite/task/rollup.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::HasSubstr;

// One child row under the parent being tested. Left at its defaults it is a live, to-do leaf worth
// 100 points_centi with no dates. The progress here is what the row has stored before the roll-up,
// and it matters only if parentOfOne makes the child a parent itself.
struct Child {
  int64_t status = 0;
  int64_t points = 100;
  std::optional<double> progress;
  std::optional<int64_t> start, due;
  bool deleted = false;
  bool parentOfOne = false;  // has a (deleted) child of its own
};

// The cases fill this by position, so a member added in the middle shifts every value behind it.
// build() reads just children, parentIsRoot and parentStatus; tests that check their own values
// pass fillers for the rest.
struct RollupCase {
  std::string name;
  std::vector<Child> children;
  bool parentIsRoot = false;
  int64_t parentStatus = 0;
  // Expected after the roll-up.
  int64_t status;
  // The sum over children that are neither deleted nor abandoned. A child with zero points adds
  // zero here although it still weighs one in the progress.
  int64_t points;
  // Weighted by points: a done child counts in full, an open leaf counts nothing, and an open
  // child with child rows counts its stored progress.
  double progress;
  std::optional<int64_t> start, due;
  // Whether completed_at is set afterwards. Both closed outcomes set it: status 2 when all is done
  // and status 3 when all is abandoned.
  bool completed;
};

class RollupTest : public TaskRepoTest {
 protected:
  // Builds R, then P under it unless the root itself is the parent, then children K0, K1 and so on
  // in list order. The tables must be empty beforehand, because the same uuids are used each time.
  void build(const RollupCase& c) {
    add(aTask("R"));
    if (!c.parentIsRoot) add(aTask("P").under("R", "R", 1).numbered(1).withStatus(c.parentStatus));
    const std::string parent = c.parentIsRoot ? "R" : "P";
    int i = 0;
    for (const Child& k : c.children) {
      // Children sit at depth 1 below R or depth 2 below P. Numbers start at 10, which leaves the
      // low ones to P and to tasks a test adds by itself.
      auto t = aTask(fmt::format("K{}", i)).under(parent, "R", c.parentIsRoot ? 1 : 2).numbered(10 + i);
      t.status = k.status;
      t.pointsCenti = k.points;
      t.progress = k.progress;
      t.start = k.start;
      t.due = k.due;
      if (k.deleted) t.deleted();
      add(t);
      // The grandchild is deleted on purpose: its tree row alone is enough to make K a parent, so
      // K's stored progress then counts.
      if (k.parentOfOne)
        add(aTask(fmt::format("G{}", i)).under(fmt::format("K{}", i), "R", 3).numbered(50 + i).deleted());
      ++i;
    }
  }
};

TEST_F(RollupTest, RecomputesAParentFromItsChildren) {
  // Two traces: a child of 300 points with stored progress 0.5 and an open leaf of 100 give 150 /
  // 400 = 0.375. For zero points, a done and an open child weigh one each, so progress is 1 / 2 =
  // 0.5 while the points stay 0.
  const std::vector<RollupCase> cases = {
      {"one done of 1 and 3 points", {{2, 100}, {0, 300}}, false, 0, 0, 400, 0.25, {}, {}, false},
      {"the other in progress", {{2, 100}, {1, 300}}, false, 0, 1, 400, 0.25, {}, {}, false},
      {"all done", {{2, 100}, {2, 300}}, false, 0, 2, 400, 1.0, {}, {}, true},
      {"a parent child weighs its stored progress",
       {{0, 300, 0.5, {}, {}, false, true}, {0, 100}},
       false,
       0,
       0,
       400,
       0.375,
       {},
       {},
       false},
      {"a leaf child's stale progress does not count",
       {{0, 300, 0.5}, {2, 100}},
       false,
       0,
       0,
       400,
       0.25,
       {},
       {},
       false},
      {"a parent child with no or zero stored progress weighs nothing",
       {{0, 100, {}, {}, {}, false, true}, {0, 100, 0.0, {}, {}, false, true}, {2, 200}},
       false,
       0,
       0,
       400,
       0.5,
       {},
       {},
       false},
      {"zero points weigh one", {{2, 0}, {0, 0}}, false, 0, 0, 0, 0.5, {}, {}, false},
      {"dates of abandoned children do not count",
       {{3, 100, {}, 1000, 9000}, {0, 100, {}, 3000, 4000}, {0, 100, {}, {}, 5000}},
       false,
       0,
       0,
       200,
       0.0,
       3000,
       5000,
       false},
      {"all abandoned below a task", {{3, 100, {}, 1000, 2000}}, false, 0, 3, 0, 0.0, {}, {}, true},
      {"all abandoned below a root keeps its status", {{3, 100}}, true, 0, 0, 0, 0.0, {}, {}, false},
      {"deleted children do not count", {{2, 100}, {0, 500, {}, {}, {}, true}}, false, 0, 2, 100, 1.0, {}, {}, true},
  };
  for (const RollupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied because a leftover P or K0 would clash with the rows build() adds
    // next.
    exec("DELETE FROM tasks");
    exec("DELETE FROM task_tree");
    build(c);
    const std::string parent = c.parentIsRoot ? "R" : "P";
    Must(repo_->SyncParentStats(ctx(), parent));
    const OwnedRow r =
        row("SELECT status, points_centi, progress, start_date, due_date, completed_at, sync_state "
            "FROM tasks WHERE uuid = ?",
            {parent});
    EXPECT_EQ(r.int64(0), c.status);
    EXPECT_EQ(r.int64(1), c.points);
    // Progress is a quotient of weights, so it is compared with a tolerance of a few units in the
    // last place rather than bit for bit.
    EXPECT_DOUBLE_EQ(r.real(2), c.progress);
    EXPECT_EQ(r.optInt64(3), c.start);
    EXPECT_EQ(r.optInt64(4), c.due);
    EXPECT_EQ(!r.isNull(5), c.completed);
    // A value of 1 marks the row as waiting to be pushed. A parent below the root gets it with its
    // new values, while the root takes the values and stays at 0.
    EXPECT_EQ(r.int64(6), c.parentIsRoot ? 0 : 1) << "a root's roll-up is never stamped";
  }
}

// The children changed by plain writes after a first roll-up, as every
// writer of the tables changes them: the rows the roll-up reads stay those
// the tree and task rows give, and the next roll-up follows them. P has K0 (done, 100 points, start 1000) and K1 (to
// do, 300 points, due 5000); Q is another parent under R with its own child.
TEST_F(RollupTest, FollowsTheChildrenAsTheyAreWrittenAfterARollUp) {
  struct Case {
    std::string name;
    std::vector<std::string> writes;
    int64_t status;
    int64_t points;
    double progress;
    std::optional<int64_t> start, due;
  };
  // Each expectation starts from 100 done of 400 points, 0.25. With K1 turned into a parent at
  // stored progress 0.5 it is (100 + 150) / 400 = 0.625. With QK moved in, or K2 added, the 100
  // done points stand against 600, which is 1 / 6. When K1 drops out, just K0 is left: 100 points,
  // done, and no due date.
  const std::vector<Case> cases = {
      {"nothing changed", {}, 0, 400, 0.25, 1000, 5000},
      {"a child's status", {"UPDATE tasks SET status = 2 WHERE uuid = 'K1'"}, 2, 400, 1.0, 1000, 5000},
      {"a child's points", {"UPDATE tasks SET points_centi = 100 WHERE uuid = 'K1'"}, 0, 200, 0.5, 1000, 5000},
      {"a child's dates",
       {"UPDATE tasks SET start_date = 500, due_date = NULL WHERE uuid = 'K1'"},
       0,
       400,
       0.25,
       500,
       std::nullopt},
      {"a child's stored progress alone is a leaf's",
       {"UPDATE tasks SET progress = 0.5 WHERE uuid = 'K1'"},
       0,
       400,
       0.25,
       1000,
       5000},
      {"a child gets a child of its own",
       {"UPDATE tasks SET progress = 0.5 WHERE uuid = 'K1'",
        "INSERT INTO tasks (uuid, title, status, points_centi, created_at, updated_at) "
        "VALUES ('G', 'g', 0, 100, 1, 1)",
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
        "VALUES ('G', 'G', 'R', 'K1', 3, 40)"},
       0,
       400,
       0.625,
       1000,
       5000},
      {"a child's child row removed again",
       {"UPDATE tasks SET progress = 0.5 WHERE uuid = 'K1'",
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
        "VALUES ('G', 'G', 'R', 'K1', 3, 40)",
        "DELETE FROM task_tree WHERE task_uuid = 'G'"},
       0,
       400,
       0.25,
       1000,
       5000},
      {"a child deleted", {"UPDATE tasks SET deleted_at = 7 WHERE uuid = 'K1'"}, 2, 100, 1.0, 1000, std::nullopt},
      {"a child deleted and restored",
       {"UPDATE tasks SET deleted_at = 7 WHERE uuid = 'K1'", "UPDATE tasks SET deleted_at = NULL WHERE uuid = 'K1'"},
       0,
       400,
       0.25,
       1000,
       5000},
      {"a child abandoned", {"UPDATE tasks SET status = 3 WHERE uuid = 'K1'"}, 2, 100, 1.0, 1000, std::nullopt},
      {"a child moved to another parent",
       {"UPDATE task_tree SET parent_task_uuid = 'Q', depth = 2 WHERE task_uuid = 'K1'"},
       2,
       100,
       1.0,
       1000,
       std::nullopt},
      {"another parent's child moved in",
       {"UPDATE task_tree SET parent_task_uuid = 'P' WHERE task_uuid = 'QK'"},
       0,
       600,
       1.0 / 6,
       1000,
       5000},
      {"a child's task row gone", {"DELETE FROM tasks WHERE uuid = 'K1'"}, 2, 100, 1.0, 1000, std::nullopt},
      {"a child's tree row gone", {"DELETE FROM task_tree WHERE task_uuid = 'K1'"}, 2, 100, 1.0, 1000, std::nullopt},
      {"a child's uuid changed", {"UPDATE tasks SET uuid = 'K9' WHERE uuid = 'K1'"}, 2, 100, 1.0, 1000, std::nullopt},
      {"a child's uuid changed in both rows",
       {"UPDATE tasks SET uuid = 'K9' WHERE uuid = 'K1'",
        "UPDATE task_tree SET uuid = 'K9', task_uuid = 'K9' WHERE task_uuid = 'K1'"},
       0,
       400,
       0.25,
       1000,
       5000},
      {"a child added",
       {"INSERT INTO tasks (uuid, title, status, points_centi, start_date, created_at, updated_at) "
        "VALUES ('K2', 'k', 1, 200, 700, 1, 1)",
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
        "VALUES ('K2', 'K2', 'R', 'P', 2, 41)"},
       1,
       600,
       1.0 / 6,
       700,
       5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM tasks");
    exec("DELETE FROM task_tree");
    // The zeros after the children are fillers; this test checks against its own Case values.
    build({"", {{2, 100, {}, 1000, {}}, {0, 300, {}, {}, 5000}}, false, 0, 0, 0, 0, {}, {}, false});
    add(aTask("Q").under("R", "R", 1).numbered(2));
    // QK is worth 200 so that its move to P shows in the sum, 400 to 600, and cannot be mistaken
    // for one of P's own children.
    add(aTask("QK").under("Q", "R", 2).numbered(3).points(200));
    // A first roll-up gives P stored results, so the second one has to notice the writes in
    // between and not merely fill an untouched row.
    Must(repo_->SyncParentStats(ctx(), "P"));
    // These statements go straight to the tables and past the repository, so task_rollup_children
    // has to be right without any help from repository code.
    for (const std::string& w : c.writes) exec(w);
    // The rows the roll-up reads are those the tree and task rows give now.
    auto rowsOf = [&](const std::string& sql) {
      std::vector<std::string> out;
      for (const OwnedRow& k : Must(db_->queryAll(ctx(), sql)))
        out.push_back(fmt::format("{} {} {} {} {} {} {} {}", k.text(0), k.text(1), k.text(2), k.text(3), k.text(4),
                                  k.text(5), k.text(6), k.int64(7)));
      return out;
    };
    // Compares the rows for every parent, not just P, since a move changes two parents at once.
    // The expected side is a fresh join: a child needs both its tree row and a live task row, and
    // has_rows asks only for a tree row below it, whatever that row's task is. Sorting by parent
    // and child lets the lists be compared position by position.
    EXPECT_EQ(rowsOf("SELECT parent_task_uuid, task_uuid, status, points_centi, start_date, due_date, progress, "
                     "has_rows FROM task_rollup_children ORDER BY 1, 2"),
              rowsOf("SELECT tt.parent_task_uuid, tt.task_uuid, t.status, t.points_centi, t.start_date, t.due_date, "
                     "t.progress, EXISTS (SELECT 1 FROM task_tree g WHERE g.parent_task_uuid = tt.task_uuid) "
                     "FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid "
                     "WHERE tt.parent_task_uuid IS NOT NULL AND t.deleted_at IS NULL ORDER BY 1, 2"));
    Must(repo_->SyncParentStats(ctx(), "P"));
    const OwnedRow r = row("SELECT status, points_centi, progress, start_date, due_date FROM tasks WHERE uuid = 'P'");
    EXPECT_EQ(r.int64(0), c.status);
    EXPECT_EQ(r.int64(1), c.points);
    EXPECT_DOUBLE_EQ(r.real(2), c.progress);
    EXPECT_EQ(r.optInt64(3), c.start);
    EXPECT_EQ(r.optInt64(4), c.due);
  }
}

// A roll-up that changes values stamps the fields it owns, and a second one over the same children
// must leave the row as it is. Otherwise each pass would produce a newer stamp and another change
// to push.
TEST_F(RollupTest, StampsTheSixRollupKeysAndWritesNothingWhenUnchanged) {
  build({"", {{2, 100}, {2, 300}}, false, 0, 0, 0, 0, {}, {}, false});
  Must(repo_->SyncParentStats(ctx(), "P"));
  const auto stamps = nlohmann::json::parse(text("SELECT field_hlc FROM tasks WHERE uuid = 'P'"));
  // The exact size matters as much as the names below: a seventh key would mean that a field the
  // roll-up does not own was stamped.
  EXPECT_EQ(stamps.size(), 6u);
  // The stamp keys for the dates end in _ms, unlike the columns start_date, due_date and
  // completed_at.
  for (std::string k : {"status", "progress", "points_centi", "start_date_ms", "due_date_ms", "completed_at_ms"})
    EXPECT_TRUE(stamps.contains(k)) << k;
  const OwnedRow first = row("SELECT completed_at, hlc_ms, hlc_counter, updated_at FROM tasks WHERE uuid = 'P'");
  // The clock moves on first, because with a standing clock a needless second write could store
  // the same updated_at and go unnoticed.
  advance(5000);
  Must(repo_->SyncParentStats(ctx(), "P"));
  const OwnedRow second = row("SELECT completed_at, hlc_ms, hlc_counter, updated_at FROM tasks WHERE uuid = 'P'");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(first.int64(i), second.int64(i)) << i;
}

// Every index over a column the statement sets is rewritten, so a column whose
// value stays is left out of it; the row comes out the same either way.
TEST_F(RollupTest, WritesOnlyTheColumnsWhoseValueMoves) {
  const std::vector<std::string> columns = {"points_centi", "start_date",   "due_date",  "status",
                                            "progress",     "completed_at", "updated_at"};
  struct Case {
    std::string name;
    // Pasted into an UPDATE behind completed_at = NULL. A case that sets completed_at again relies
    // on SQLite taking the rightmost of two assignments to one column.
    std::string before;  // the parent's stored values, as SET clauses
    std::set<std::string> written;
  } cases[] = {
      {"only the points",
       "points_centi = 100, start_date = 1000, due_date = 5000, status = 0, progress = 0.0",
       {"points_centi", "updated_at"}},
      {"only the dates",
       "points_centi = 400, start_date = NULL, due_date = 4000, status = 0, progress = 0.0",
       {"start_date", "due_date", "updated_at"}},
      {"the state",
       "points_centi = 400, start_date = 1000, due_date = 5000, status = 2, progress = 1.0, completed_at = 7",
       {"status", "progress", "completed_at", "updated_at"}},
      {"everything",
       "points_centi = 1, start_date = 2, due_date = 3, status = 1, progress = 0.5, completed_at = 7",
       {"points_centi", "start_date", "due_date", "status", "progress", "completed_at", "updated_at"}},
  };
  exec("CREATE TEMP TABLE written (col TEXT)");
  // An UPDATE OF trigger fires when the statement names the column, even if the value stays the
  // same. One trigger per column therefore records what the roll-up's SET clause holds, which a
  // comparison of the row before and after could not show.
  for (const std::string& c : columns)
    exec(
        fmt::format("CREATE TEMP TRIGGER written_{0} AFTER UPDATE OF {0} ON main.tasks WHEN new.uuid = 'P' "
                    "BEGIN INSERT INTO written VALUES ('{0}'); END",
                    c));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM tasks");
    exec("DELETE FROM task_tree");
    // The children give 400 points, the earliest start 1000, the latest due 5000, status 0 and
    // progress 0.0. Each case's before text differs from that in just the columns it expects to be
    // written.
    build({"", {{0, 100, {}, 1000, 5000}, {0, 300, {}, 2000, 4000}}, false, 0, 0, 0, 0, {}, {}, false});
    exec("UPDATE tasks SET completed_at = NULL, " + c.before + " WHERE uuid = 'P'");
    // The UPDATE that prepares P fires the triggers too, so the record is cleared after it and
    // before the roll-up.
    exec("DELETE FROM written");
    // Moves the clock so that updated_at gets a new value, which the last check compares with
    // now().
    advance(1000);
    Must(repo_->SyncParentStats(ctx(), "P"));
    std::set<std::string> written;
    for (const OwnedRow& r : Must(db_->queryAll(ctx(), "SELECT col FROM written"))) written.insert(r.text(0));
    EXPECT_EQ(written, c.written);
    const OwnedRow r =
        row("SELECT points_centi, start_date, due_date, status, progress, completed_at, updated_at FROM tasks "
            "WHERE uuid = 'P'");
    EXPECT_EQ(r.int64(0), 400);
    EXPECT_EQ(r.optInt64(1), 1000);
    EXPECT_EQ(r.optInt64(2), 5000);
    EXPECT_EQ(r.int64(3), 0);
    EXPECT_DOUBLE_EQ(r.real(4), 0.0);
    EXPECT_TRUE(r.isNull(5));
    EXPECT_EQ(r.int64(6), now());
  }
}

// Deleted children differ from abandoned ones: with abandoned children alone the parent is
// recomputed to 0 points, but with no live child at all there is nothing to compute from and the
// row is not touched.
TEST_F(RollupTest, ParentWhoseChildrenAreAllDeletedKeepsItsValues) {
  build({"", {{2, 100, {}, {}, {}, true}}, false, 0, 0, 0, 0, {}, {}, false});
  // Values that no roll-up of these children would give, so a recomputation could not pass by
  // chance.
  exec("UPDATE tasks SET status = 1, points_centi = 700, progress = 0.7 WHERE uuid = 'P'");
  Must(repo_->SyncParentStats(ctx(), "P"));
  const OwnedRow r = row("SELECT status, points_centi, progress, sync_state FROM tasks WHERE uuid = 'P'");
  EXPECT_EQ(r.int64(0), 1);
  EXPECT_EQ(r.int64(1), 700);
  EXPECT_DOUBLE_EQ(r.real(2), 0.7);
  EXPECT_EQ(r.int64(3), 0);
}

// C is done at the bottom of the chain R, A, B, C. Only if B is computed before A, and A before R,
// can one run carry the done status to the top.
TEST_F(RollupTest, RecomputeAllGoesDeepestFirst) {
  add(aTask("R"));
  add(aTask("A").under("R", "R", 1).numbered(1));
  add(aTask("B").under("A", "R", 2).numbered(2));
  add(aTask("C").under("B", "R", 3).numbered(3).withStatus(2));
  // Counts the changed parents B, A and R; C has no children and is not rolled up.
  EXPECT_EQ(Must(repo_->RecomputeAllProgress(ctx())), 3);
  EXPECT_EQ(integer("SELECT status FROM tasks WHERE uuid = 'A'"), 2) << "B was rolled up before A";
  EXPECT_DOUBLE_EQ(row("SELECT progress FROM tasks WHERE uuid = 'R'").real(0), 1.0);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'R'"), 0);
  // Everything already fits, so the second run reports no change. It still adds to the log, as the
  // two entries below show.
  EXPECT_EQ(Must(repo_->RecomputeAllProgress(ctx())), 0);
  EXPECT_EQ(logs_->with("DEBUG-progress-backfill").size(), 2u);
}

// One unreadable stamp on A meets two ways of running: the plain run fails as a whole, the other
// leaves A out and carries on with the rest.
TEST_F(RollupTest, BadStampsFailTheRunOrAreSkipped) {
  add(aTask("R"));
  // A stamp has the form milliseconds, counter, node; this one lacks the third part. A's child is
  // done, so the roll-up has to write A and thereby read its stamps.
  add(aTask("A").under("R", "R", 1).numbered(1).stamped(0, 0, "", R"({"title":"1.2"})"));
  add(aTask("A1").under("A", "R", 2).numbered(2).withStatus(2));
  add(aTask("B").under("R", "R", 1).numbered(3));
  add(aTask("B1").under("B", "R", 2).numbered(4).withStatus(2));

  EXPECT_FALSE(repo_->RecomputeAllProgress(ctx()));
  // The two are the leaves A1 and B1, done from the start. A third would be B, kept from a run
  // that failed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE status = 2"), 2) << "the whole run rolled back";
  EXPECT_EQ(logs_->with("task_repo recompute all progress failed").size(), 1u);

  EXPECT_EQ(Must(repo_->RecomputeAllProgressSkipBadStamps(ctx())), 2) << "B and the root";
  EXPECT_EQ(integer("SELECT status FROM tasks WHERE uuid = 'B'"), 2);
  EXPECT_EQ(integer("SELECT status FROM tasks WHERE uuid = 'A'"), 0);
  const auto skipped = logs_->with("DEBUG-4423 parent-stats-resync: bad field_hlc, skipped recompute");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_THAT(skipped[0], HasSubstr("parent=A"));
}

// The walk above the written tasks: every live ancestor within 64 levels,
// each once, deepest first (a parent follows its children's new values), a
// task itself when it has children, through deleted ancestors, ending on a
// cycle. Every leaf here is done, so a rolled-up parent is done too.
struct AboveNode {
  std::string uuid;
  // The parent may be named before the cycle is made; an empty one leaves the task a root without
  // a number.
  std::string parent;  // a root when empty
  int64_t depth = 0;
  bool done = false;
  bool deleted = false;
};

struct AboveCase {
  std::string name;
  std::vector<AboveNode> nodes;
  std::vector<std::string> starts;
  std::vector<std::string> cycle;  // parents set afterwards: {task, parent, ...}
  // Also the tasks the walk must write, because the returned count is compared with its size. A
  // finished leaf that is only a child, such as D, is therefore not listed here.
  std::set<std::string> doneAfter;
  std::set<std::string> todoAfter;
};

// R, then L1 to Ln one below the other, then the finished leaf X under Ln. Each depth equals the
// level, so X sits at levels + 1.
std::vector<AboveNode> chainUnderRoot(int levels) {
  std::vector<AboveNode> out{{"R", "", 0}};
  for (int l = 1; l <= levels; ++l) out.push_back({fmt::format("L{}", l), l == 1 ? "R" : fmt::format("L{}", l - 1), l});
  out.push_back({"X", fmt::format("L{}", levels), levels + 1, true});
  return out;
}

class RollUpAboveTest : public TaskRepoTest {};

TEST_F(RollUpAboveTest, RollsUpEveryLiveAncestorDeepestFirstWithinTheBound) {
  std::set<std::string> reached;
  // X hangs below L66, so the 64 levels above it are L66 down to L3. L2, L1 and R lie beyond the
  // bound and keep status 0.
  for (int l = 3; l <= 66; ++l) reached.insert(fmt::format("L{}", l));
  // In the deleted-parent case E is there to give R a live, finished child: A is deleted and does
  // not count for R, but the walk still passes through it. In the cycle case A is done beforehand
  // and yet counted as changed, since the roll-up also writes other columns than the status.
  const std::vector<AboveCase> cases = {
      {"chain", {{"R", "", 0}, {"A", "R", 1}, {"B", "A", 2}, {"C", "B", 3, true}}, {"C"}, {}, {"A", "B", "R"}, {}},
      {"a task with children counts itself",
       {{"R", "", 0}, {"A", "R", 1}, {"B", "A", 2}, {"C", "B", 3, true}},
       {"B"},
       {},
       {"A", "B", "R"},
       {}},
      {"two branches share their parents once",
       {{"R", "", 0}, {"A", "R", 1}, {"B", "A", 2, true}, {"C", "A", 2, true}, {"D", "R", 1, true}},
       {"B", "C", "C"},
       {},
       {"A", "R"},
       {}},
      {"through a deleted parent",
       {{"R", "", 0}, {"A", "R", 1, false, true}, {"B", "A", 2}, {"C", "B", 3, true}, {"E", "R", 1, true}},
       {"C"},
       {},
       {"B", "R"},
       {"A"}},
      {"a cycle ends", {{"R", "", 0}, {"A", "R", 1, true}, {"B", "A", 2}}, {"A"}, {"A", "B"}, {"A", "B"}, {"R"}},
      {"64 levels above", chainUnderRoot(66), {"X"}, {}, reached, {"L1", "L2", "R"}},
  };
  for (const AboveCase& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM task_tree");
    exec("DELETE FROM tasks");
    int64_t n = 0;
    for (const AboveNode& node : c.nodes) {
      auto t = aTask(node.uuid).withStatus(node.done ? 2 : 0);
      if (!node.parent.empty()) t.under(node.parent, "R", node.depth).numbered(++n);
      if (node.deleted) t.deleted();
      add(t);
    }
    // The list is read in pairs. With A and B, A is hung below B while B is already below A, which
    // closes the loop and cuts both off from R.
    for (size_t i = 0; i + 1 < c.cycle.size(); i += 2)
      exec("UPDATE task_tree SET parent_task_uuid = ? WHERE task_uuid = ?", {c.cycle[i + 1], c.cycle[i]});
    // Starts at a count no run can give, so the final check fails if the transaction body was
    // never run.
    int64_t changed = -1;
    Must(db_->transaction(ctx(), [&](Tx& tx) -> base::Status {
      changed = Must(rollUpAboveTx(ctx(), tx, c.starts, nullptr));
      return {};
    }));
    const auto status = [&](const std::string& u) { return integer("SELECT status FROM tasks WHERE uuid = ?", {u}); };
    for (const auto& u : c.doneAfter) EXPECT_EQ(status(u), 2) << u;
    for (const auto& u : c.todoAfter) EXPECT_EQ(status(u), 0) << u;
    EXPECT_EQ(changed, static_cast<int64_t>(c.doneAfter.size()));
  }
}

class DepthTest : public TaskRepoTest {};

// Depths are computed by walking down from the roots, at most 64 levels. Rows the walk does not
// reach keep their stored depth and are reported in one warning.
TEST_F(DepthTest, RecomputeAllCorrectsReachableRowsWithin64Levels) {
  add(aTask("R"));
  std::string parent = "R";
  for (int level = 1; level <= 66; ++level) {
    const std::string uuid = fmt::format("L{}", level);
    add(aTask(uuid).under(parent, "R", 1).numbered(level));  // every stored depth says 1
    parent = uuid;
  }
  // Its parent does not exist, so no root leads to it. The odd depth 4 shows that the row was left
  // alone.
  add(aTask("ORPHAN").under("MISSING", "R", 4).numbered(100));
  add(aTask("S"));
  // Already at the right depth, so the second root adds nothing to the number of corrected rows.
  add(aTask("S1").under("S", "S", 1).numbered(1));
  // L1 is right with its stored 1, so the corrections are L2 to L64, that is 63 rows.
  EXPECT_EQ(Must(repo_->RecomputeAllDepths(ctx())), 63) << "levels 2..64 corrected";
  EXPECT_EQ(integer("SELECT depth FROM task_tree WHERE task_uuid = 'L64'"), 64);
  EXPECT_EQ(integer("SELECT depth FROM task_tree WHERE task_uuid = 'L65'"), 1) << "below the walk's reach";
  EXPECT_EQ(integer("SELECT depth FROM task_tree WHERE task_uuid = 'ORPHAN'"), 4);
  const auto warning = logs_->with("task_repo recompute all depths: 断链行未重算");
  ASSERT_EQ(warning.size(), 1u);
  // L65, L66 and ORPHAN.
  EXPECT_THAT(warning[0], HasSubstr("unreachable=3"));
  EXPECT_THAT(warning[0], HasSubstr("roots=2"));
  EXPECT_EQ(logs_->with("task_repo recompute depths fixing row").size(), 63u);
  EXPECT_EQ(Must(repo_->RecomputeAllDepths(ctx())), 0);
}

TEST_F(DepthTest, EndsOnACycle) {
  add(aTask("R"));
  add(aTask("A").under("R", "R", 1).numbered(1));
  add(aTask("B").under("A", "R", 5).numbered(2));
  exec("UPDATE task_tree SET parent_task_uuid = 'B' WHERE task_uuid = 'A'");  // A <-> B, detached from R
  exec("UPDATE task_tree SET parent_task_uuid = 'A' WHERE task_uuid = 'B'");
  Must(db_->transaction(ctx(), [&](Tx& tx) -> base::Status {
    // The walk starts at A with level 0 and meets B at 1. It would come back to A at level 2, but
    // the nearer level stands. Stored depths go from 1 to 0 and from 5 to 1, hence two changes.
    EXPECT_EQ(Must(repo_->RecomputeDepthsTx(ctx(), tx, "A")), 2) << "each row takes the nearest level it is met at";
    return {};
  }));
  EXPECT_EQ(integer("SELECT depth FROM task_tree WHERE task_uuid = 'A'"), 0);
  EXPECT_EQ(integer("SELECT depth FROM task_tree WHERE task_uuid = 'B'"), 1);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
