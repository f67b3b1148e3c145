// The free runs of each root's cloud numbers: kept by every tree write equal
// to a recomputation from the tree rows, filled by the schema step for an
// existing database, and rebuilt by the rebuild text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "core/domain/exchange.h"
#include "core/repository/params.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/schema.h"
#include "tests/core/repository/sqlite/task/tree/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using FreeRun = std::tuple<std::string, int64_t, int64_t>;  // root, first, last
// The last number of a run that has no end: the numbers after a root's highest.
constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

// Root A: cloud numbers 1, 2, 4, 7 (7 held by a deleted task), a provisional
// 5, a task without a number. Root B: cloud numbers 2, 3.
class NumberGapsTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    add(aTask("A"));
    add(aTask("A1").under("A", "A", 1).numbered(1));
    add(aTask("A11").under("A1", "A", 2).numbered(2));
    add(aTask("A12").under("A1", "A", 2).numbered(4));
    add(aTask("A2").under("A", "A", 1).numbered(7).deleted());
    // A provisional number does not count as taken, so 5 stays inside a free run. The runs here
    // are 3..3, 5..6 and 8 onwards for A, 1..1 and 4 onwards for B.
    add(aTask("A3").under("A", "A", 1).numbered(5, /*offline*/ 1).pending());
    add(aTask("A4").under("A", "A", 1).pending());
    add(aTask("B"));
    add(aTask("B1").under("B", "B", 1).numbered(2));
    add(aTask("B11").under("B1", "B", 2).numbered(3));
  }

  // The stored runs with touching ones joined; overlapping runs fail the test.
  std::set<FreeRun> stored() {
    // How free numbers are cut into rows is left open: 1..1 beside 2..2 equals 1..2. The query's
    // order by root and first number is needed, as a run is compared with just the one before it.
    std::vector<FreeRun> joined;
    for (const auto& r : Must(db_->queryAll(
             ctx(), "SELECT root_task_uuid, first_id, last_id FROM task_number_gaps ORDER BY root_task_uuid, first_id"))) {
      FreeRun run{r.text(0), r.int64(1), r.int64(2)};
      if (!joined.empty() && std::get<0>(joined.back()) == std::get<0>(run)) {
        // Two runs that share a number are a mistake rather than a different way of cutting, so
        // they are reported here.
        EXPECT_LT(std::get<2>(joined.back()), std::get<1>(run)) << "overlapping runs in " << std::get<0>(run);
        if (std::get<2>(joined.back()) + 1 == std::get<1>(run)) {
          std::get<2>(joined.back()) = std::get<2>(run);
          continue;
        }
      }
      joined.push_back(run);
    }
    return {joined.begin(), joined.end()};
  }
  // The runs between each root's cloud numbers, worked out in memory.
  std::set<FreeRun> recomputed() {
    std::map<std::string, std::set<int64_t>> cloud;
    // Tasks are not looked up, so a deleted task's number counts as taken. Provisional numbers and
    // a root's own 0 are left out.
    for (const auto& r : Must(db_->queryAll(ctx(), "SELECT root_task_uuid, display_id, did_offline FROM task_tree"))) {
      const auto n = r.optInt64(1);
      if (n && *n >= 1 && r.int64(2) == 0) cloud[r.text(0)].insert(*n);
    }
    std::set<FreeRun> out;
    for (const auto& [root, numbers] : cloud) {
      // next is the smallest number not yet accounted for. For 1, 2, 4, 7 the gaps found are 3..3
      // and 5..6, and the open run starts at 8. The set yields the numbers in ascending order,
      // which this needs.
      int64_t next = 1;
      for (int64_t n : numbers) {
        if (n > next) out.emplace(root, next, n - 1);
        next = n + 1;
      }
      out.emplace(root, next, kOpen);
    }
    return out;
  }
  // Roots left without cloud numbers keep their one open run from 1.
  void expectConsistent(std::string_view step) {
    SCOPED_TRACE(std::string(step));
    // recomputed() knows nothing of roots without cloud numbers, while the table may still hold a
    // run for them. The wanted set gets one open run for such a root; a different run stored for
    // it makes the comparison fail.
    std::set<FreeRun> want = recomputed();
    std::set<std::string> roots;
    for (const auto& [root, first, last] : want) roots.insert(root);
    for (const FreeRun& r : stored())
      if (!roots.contains(std::get<0>(r))) want.insert(FreeRun{std::get<0>(r), 1, kOpen});
    EXPECT_EQ(stored(), want);
  }
  domain::Task created(const std::string& title, std::string_view root, const std::string& parent, int64_t depth,
                       bool provisional = false) {
    domain::Task t;
    t.Title = title;
    std::vector<repository::TaskWriteOption> opts;
    if (provisional) opts.push_back(repository::DeferDisplayID());
    Must(repo_->CreateTreeTask(ctx(), t, root, std::optional<std::string>(parent), depth, opts));
    return t;
  }
};

TEST_F(NumberGapsTest, EveryTreeWriteKeepsThemEqualToTheTreeRows) {
  expectConsistent("rows written");
  EXPECT_TRUE(stored().contains(FreeRun{"A", 3, 3}));
  EXPECT_TRUE(stored().contains(FreeRun{"A", 8, kOpen})) << "a deleted task's number stays taken";
  EXPECT_TRUE(stored().contains(FreeRun{"B", 1, 1}));

  auto filled = created("fills 3", "A", "A1", 2);
  // 3 is the first hole in A; taking it removes the run 3..3 altogether.
  EXPECT_EQ(filled.DisplayID, std::optional<int64_t>(3));
  expectConsistent("create with the next free number");
  created("provisional", "A", "A1", 2, /*provisional*/ true);
  expectConsistent("create with a provisional number");

  // The numbers left behind in A become free while others in B are taken, so both roots' runs
  // change in one call.
  Must(repo_->MoveSubtree(ctx(), "A1", std::optional<std::string>("B11")));
  expectConsistent("move across roots: the subtree takes fresh numbers of the other root");
  Must(repo_->MoveSubtree(ctx(), "A12", std::optional<std::string>("B")));
  expectConsistent("move within a root");
  for (const char* uuid : {"A11", "B11"}) Must(repo_->MoveSubtree(ctx(), uuid, std::optional<std::string>("A")));
  expectConsistent("several moves in a row");

  Must(repo_->MarkTasksSynced(ctx(), {{"A3", std::optional<int64_t>(5), "cid-A3"}}));
  expectConsistent("the cloud confirms a provisional number");
  // recomputed() ignores rows with did_offline set, so numbers handed out offline must not shorten
  // a run.
  Must(repo_->AssignOfflineDisplayIDs(ctx(), {"A4"}));
  expectConsistent("offline numbers handed out");

  domain::SyncTaskBundle pulled;
  pulled.Task.UUID = "P";
  pulled.Task.Title = "pulled";
  pulled.Task.PointsCenti = 10;
  pulled.Task.CreatedAt = 1;
  pulled.Task.UpdatedAt = 2;
  pulled.Tree.TaskUUID = "P";
  pulled.Tree.RootTaskUUID = "A";
  pulled.Tree.ParentTaskUUID = "A";
  pulled.Tree.Depth = 1;
  pulled.Tree.DisplayID = 1;
  pulled.Meta.HLC = {now() - 1000, 0, "srv"};
  pulled.Meta.ChangeID = "pulled-cid";
  Must(repo_->ApplyRemoteTask(ctx(), pulled));
  expectConsistent("a pull whose number a local task held");
  // 40 lies well beyond the numbers used so far, so the open run is cut into a part before it and
  // a part after it. The later stamp makes this pull the newer of the two.
  pulled.Tree.DisplayID = 40;
  pulled.Meta.HLC = {now() - 500, 0, "srv"};
  Must(repo_->ApplyRemoteTask(ctx(), pulled));
  expectConsistent("a pull that renumbers");

  Must(repo_->DeleteByUUID(ctx(), "A11"));
  expectConsistent("delete");
  Must(repo_->SetArchiveState(ctx(), {"B1"}, domain::ArchiveState::Archived));
  expectConsistent("archive");
  Must(repo_->PurgeLocalTask(ctx(), "A2"));
  expectConsistent("purge");
  exec("UPDATE tasks SET deleted_at = 5 WHERE uuid = 'B'");
  Must(repo_->RestoreDeletedRootTasks(ctx()));
  expectConsistent("restore of deleted roots");
  exec("UPDATE task_tree SET display_id = NULL WHERE root_task_uuid = 'A' AND display_id = 2");
  Must(repo_->FixOrphanDisplayIDs(ctx(), false));
  expectConsistent("numbers repaired after the root's highest");
  // The number stays in the row, but once provisional it has to go back to the free runs.
  exec("UPDATE task_tree SET did_offline = 1 WHERE task_uuid = 'P'");
  expectConsistent("a cloud number turned provisional");
  // No cloud number is left for B, the case in which expectConsistent() accepts one open run from
  // 1.
  exec("DELETE FROM task_tree WHERE root_task_uuid = 'B'");
  expectConsistent("a root's rows removed");
}

TEST_F(NumberGapsTest, FreedNumbersAreFreeAgainAndCanBeTakenAgain) {
  // Root B holds 2 and 3: freeing 2 frees 1..2, freeing 3 frees everything,
  // taking 1 leaves 2 onwards.
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid = 'B1'");
  // Freeing 2 puts it next to the free 1; the 3 still held separates them from the open run.
  EXPECT_TRUE(stored().contains(FreeRun{"B", 1, 2}));
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid = 'B11'");
  EXPECT_TRUE(stored().contains(FreeRun{"B", 1, kOpen}));
  exec("UPDATE task_tree SET display_id = 1 WHERE task_uuid = 'B11'");
  EXPECT_TRUE(stored().contains(FreeRun{"B", 2, kOpen}));
  exec("UPDATE task_tree SET display_id = 2 WHERE task_uuid = 'B1'");
  EXPECT_TRUE(stored().contains(FreeRun{"B", 3, kOpen}));
  expectConsistent("freed and taken again");
}

TEST_F(NumberGapsTest, TheMigrationStepFillsThemForAnExistingDatabaseAndRunsAgainHarmlessly) {
  exec("DROP TABLE task_number_gaps");
  // Forgetting the recorded versions makes migrate() run the step again, here against tree rows
  // that already exist.
  exec("DELETE FROM schema_migrations WHERE version >= 75");
  Must(migrate(ctx(), *db_));
  expectConsistent("after the step");
  EXPECT_EQ(stored(), (std::set<FreeRun>{{"A", 3, 3}, {"A", 5, 6}, {"A", 8, kOpen}, {"B", 1, 1}, {"B", 4, kOpen}}));
  exec("DELETE FROM schema_migrations WHERE version >= 75");
  Must(migrate(ctx(), *db_));
  expectConsistent("after running it again");
  // Taking 6 must shorten A's run 5..6 to 5..5, which happens only if writes to the tree still
  // update the table.
  add(aTask("A5").under("A", "A", 1).numbered(6));
  expectConsistent("the triggers are back");
}

TEST_F(NumberGapsTest, TheRebuildTextRecomputesThemFromTheTreeRows) {
  exec("DELETE FROM task_number_gaps WHERE root_task_uuid = 'A'");
  // A has lost its runs, and B gains 2..9, which covers the taken 2 and 3 and overlaps the open
  // run from 4. The rebuild has to drop the false run as well as fill in the missing ones.
  exec("INSERT INTO task_number_gaps (root_task_uuid, first_id, last_id) VALUES ('B', 2, 9)");
  Must(db_->execScript(ctx(), kNumberGapsRebuild));
  expectConsistent("rebuilt");
}

}  // namespace
}  // namespace vostrel::sqlite::testing
