/*
 * Checks that two tables derived from the tree rows, task_ancestry and task_hiders, stay in step
 * with them. Two small trees are set up, repository calls or plain SQL change them, and
 * expectConsistent() compares what is stored with a second calculation made in memory. The child
 * counts used by lists are compared with a join at the same time. Further tests cover rows that
 * arrive children first, schema steps run a second time, and the rebuild script. Steps inside a
 * test build on the ones before, so their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "tests/core/repository/sqlite/task/tree/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using Link = std::tuple<std::string, std::string, int64_t>;  // ancestor, task, distance
using Hider = std::tuple<std::string, std::optional<std::string>, int64_t, int64_t>;  // tree row, parent, gone, archive

// Root A:            Root B:
//   A1                 B1
//     A11                B11
//       A111
//     A12
//   A2
class AncestryTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    add(aTask("A"));
    add(aTask("A1").under("A", "A", 1).numbered(1));
    add(aTask("A11").under("A1", "A", 2).numbered(2));
    add(aTask("A111").under("A11", "A", 3).numbered(3));
    add(aTask("A12").under("A1", "A", 2).numbered(4));
    add(aTask("A2").under("A", "A", 1).numbered(5));
    add(aTask("B"));
    add(aTask("B1").under("B", "B", 1).numbered(1));
    add(aTask("B11").under("B1", "B", 2).numbered(2));
  }

  // Hides the one-row stored(uuid) of the base class; here the whole table is read, so an extra
  // link fails the comparison as surely as a missing one.
  std::set<Link> stored() {
    std::set<Link> out;
    for (const auto& r : Must(db_->queryAll(ctx(), "SELECT ancestor_uuid, task_uuid, distance FROM task_ancestry")))
      out.emplace(r.text(0), r.text(1), r.int64(2));
    return out;
  }
  // The chain of parents of every tree row, walked in memory.
  std::set<Link> recomputed() {
    std::map<std::string, std::optional<std::string>> parent;
    for (const auto& r : Must(db_->queryAll(ctx(), "SELECT task_uuid, parent_task_uuid FROM task_tree")))
      parent[r.text(0)] = r.optText(1);
    std::set<Link> out;
    for (const auto& [task, up] : parent) {
      out.emplace(task, task, 0);
      std::optional<std::string> at = up;
      // The walk stops at a parent that has no tree row, so such a parent gets no link. The bound
      // of 64 ends it if the parents form a cycle. For A111 it yields A11 at 1, A1 at 2 and A at
      // 3.
      for (int64_t d = 1; at && parent.contains(*at) && d <= 64; ++d) {
        out.emplace(*at, task, d);
        at = parent[*at];
      }
    }
    return out;
  }
  std::set<Hider> storedHiders() {
    std::set<Hider> out;
    for (const auto& r :
         Must(db_->queryAll(ctx(), "SELECT task_uuid, parent_task_uuid, gone, is_archive FROM task_hiders")))
      out.emplace(r.text(0), r.optText(1), r.int64(2), r.int64(3));
    return out;
  }
  // Every tree row whose task row is missing, deleted or archived, read apart.
  std::set<Hider> recomputedHiders() {
    std::map<std::string, std::pair<bool, int64_t>> tasks;  // live, archive flag
    for (const auto& r : Must(db_->queryAll(ctx(), "SELECT uuid, deleted_at IS NULL, is_archive FROM tasks")))
      tasks[r.text(0)] = {r.int64(1) != 0, r.int64(2)};
    std::set<Hider> out;
    for (const auto& r : Must(db_->queryAll(ctx(), "SELECT task_uuid, parent_task_uuid FROM task_tree"))) {
      auto it = tasks.find(r.text(0));
      // A missing task row and a deleted one both give gone = 1, but a missing row has no archive
      // flag to read and counts as 0. A live archived task gives gone = 0 with its flag; a live
      // unarchived one gives no row.
      if (it == tasks.end() || !it->second.first)
        out.emplace(r.text(0), r.optText(1), 1, it == tasks.end() ? 0 : it->second.second);
      else if (it->second.second != 0)
        out.emplace(r.text(0), r.optText(1), 0, it->second.second);
    }
    return out;
  }
  // The tasks whose child count, read as the lists read it, differs from a
  // count of their live children joined row by row.
  int64_t wrongChildCounts() {
    // The comparison uses the column name children_count, so the shared text has to yield a column
    // of that name. A result of 0 means that no differing count was found.
    return count("SELECT COUNT(*) FROM (SELECT t.uuid, " + std::string(taskcols::kChildrenCount) +
                 ", (SELECT COUNT(*) FROM task_tree c JOIN tasks k ON k.uuid = c.task_uuid AND k.deleted_at IS NULL "
                 "WHERE c.parent_task_uuid = t.uuid) AS joined FROM tasks t) WHERE children_count <> joined");
  }
  // The ancestry and the hiders both agree with the rows they are made from.
  void expectConsistent(std::string_view step) {
    SCOPED_TRACE(std::string(step));
    EXPECT_EQ(stored(), recomputed());
    EXPECT_EQ(storedHiders(), recomputedHiders());
    EXPECT_EQ(wrongChildCounts(), 0);
  }
  domain::Task created(const std::string& title, std::string_view root, const std::optional<std::string>& parent,
                       int64_t depth) {
    domain::Task t;
    t.Title = title;
    Must(repo_->CreateTreeTask(ctx(), t, root, parent, depth));
    return t;
  }
};

TEST_F(AncestryTest, EveryTreeWriteKeepsItEqualToTheTreeRows) {
  expectConsistent("rows written in order");
  EXPECT_TRUE(stored().contains(Link{"A", "A111", 3}));

  auto child = created("child", "A", std::optional<std::string>("A11"), 3);
  expectConsistent("create under a parent");
  EXPECT_TRUE(stored().contains(Link{"A", child.UUID, 3}));
  created("root", "", std::nullopt, 0);
  expectConsistent("create a root");

  // A1 lands 3 below B, so A111, two levels further down, is now 5 from B, and its old link to A
  // must be gone.
  Must(repo_->MoveSubtree(ctx(), "A1", std::optional<std::string>("B11")));
  expectConsistent("move across roots");
  EXPECT_TRUE(stored().contains(Link{"B", "A111", 5}));
  EXPECT_FALSE(stored().contains(Link{"A", "A111", 3}));
  Must(repo_->MoveSubtree(ctx(), "A11", std::optional<std::string>("A2")));
  expectConsistent("move within a root");
  Must(repo_->MoveSubtree(ctx(), "A1", std::nullopt));
  expectConsistent("promote to root");
  for (const char* uuid : {"A12", "A111", "B11"}) Must(repo_->MoveSubtree(ctx(), uuid, std::optional<std::string>("A")));
  expectConsistent("several moves in a row");

  // Deleting keeps the tree row, so A2 still links A to what lies below it and shows up as a
  // hider.
  Must(repo_->DeleteByUUID(ctx(), "A2"));
  expectConsistent("delete");
  EXPECT_TRUE(storedHiders().contains(Hider{"A2", "A", 1, 0}));
  Must(repo_->SetArchiveState(ctx(), {"B1"}, domain::ArchiveState::Archived));
  expectConsistent("archive");
  EXPECT_TRUE(storedHiders().contains(Hider{"B1", "B", 0, 1}));
  Must(repo_->SetArchiveState(ctx(), {"B1"}, domain::ArchiveState::Live));
  expectConsistent("unarchive");
  Must(repo_->PurgeLocalTask(ctx(), "A"));
  expectConsistent("purge of a parent whose children stay");
  // Plain SQL goes round the repository here, so the tables must follow the row change itself.
  exec("UPDATE tasks SET deleted_at = 5 WHERE uuid = 'B'");
  expectConsistent("a deletion written by a pull");
  Must(repo_->RestoreDeletedRootTasks(ctx()));
  expectConsistent("restore of deleted roots");
  exec("UPDATE tasks SET deleted_at = NULL WHERE uuid = 'A2'");
  expectConsistent("an undeletion written by a pull");
  exec("DELETE FROM task_tree WHERE task_uuid = 'A12'");
  expectConsistent("a tree row removed");
}

TEST_F(AncestryTest, RowsArrivingChildrenFirstAreLinkedWhenTheirParentArrives) {
  // A pull or an import may write a child's tree row before its parent's.
  add(aTask("C111").under("C11", "C", 3));
  add(aTask("C11").under("C1", "C", 2));
  expectConsistent("parent still missing");
  add(aTask("C"));
  // C1 closes the gap in the middle: its arrival has to link C above it with both C11 and C111
  // below it, not just itself.
  add(aTask("C1").under("C", "C", 1));
  expectConsistent("parent arrived");
  EXPECT_TRUE(stored().contains(Link{"C", "C111", 3}));
  // A tree row may also come before its own task row.
  exec("INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth) "
       "VALUES ('C2', 'C2', 'C', 'C', 1)");
  expectConsistent("tree row without its task");
  // Without a task row C2 counts as gone; once the task is written, the entry has to vanish.
  EXPECT_TRUE(storedHiders().contains(Hider{"C2", "C", 1, 0}));
  add(aTask("C2").withoutTree());
  expectConsistent("its task arrived");
}

TEST_F(AncestryTest, TheMigrationStepFillsItForAnExistingDatabaseAndRunsAgainHarmlessly) {
  exec("DROP TABLE task_ancestry");
  // Forgetting the recorded versions makes migrate() run these steps again on a database that
  // already holds tasks.
  exec("DELETE FROM schema_migrations WHERE version >= 73");
  Must(migrate(ctx(), *db_));
  expectConsistent("after the step");
  // Nine tasks give 9 self rows; 7 of them have a parent, 4 a grandparent (A11, A12, A111, B11)
  // and A111 alone a great-grandparent, 21 in all.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_ancestry"), 9 + 7 + 4 + 1) << "self rows, then distances 1 to 3";
  exec("DELETE FROM schema_migrations WHERE version >= 73");
  Must(migrate(ctx(), *db_));
  expectConsistent("after running it again");
  add(aTask("A3").under("A", "A", 1));
  expectConsistent("the triggers are back");
}

TEST_F(AncestryTest, TheHidersStepFillsThemForAnExistingDatabaseAndRunsAgainHarmlessly) {
  // Three ways to become a hider: deleted, archived, and without a task row. Descendants such as
  // A11 are not listed themselves, as the exact set below shows.
  Must(repo_->DeleteByUUID(ctx(), "A1"));
  exec("UPDATE tasks SET is_archive = 1 WHERE uuid = 'B1'");
  exec("DELETE FROM tasks WHERE uuid = 'A2'");
  exec("DROP TABLE task_hiders");
  exec("DELETE FROM schema_migrations WHERE version >= 75");
  Must(migrate(ctx(), *db_));
  expectConsistent("after the step");
  EXPECT_EQ(storedHiders(), (std::set<Hider>{{"A1", "A", 1, 0}, {"A2", "A", 1, 0}, {"B1", "B", 0, 1}}));
  exec("DELETE FROM schema_migrations WHERE version >= 75");
  Must(migrate(ctx(), *db_));
  expectConsistent("after running it again");
  Must(repo_->DeleteByUUID(ctx(), "B11"));
  expectConsistent("the triggers are back");
}

TEST_F(AncestryTest, TheRebuildTextRecomputesItFromTheTreeRows) {
  // Damage in both directions, links missing and a false one from B to A1, so the rebuild has to
  // remove rows as well as add them.
  exec("DELETE FROM task_ancestry WHERE distance > 0");
  exec("INSERT INTO task_ancestry (ancestor_uuid, task_uuid, distance) VALUES ('B', 'A1', 9)");
  Must(db_->execScript(ctx(), kAncestryRebuild));
  expectConsistent("rebuilt");
}

}  // namespace
}  // namespace vostrel::sqlite::testing
