/*
 * Checks MoveSubtree on two small trees: which root, parent, depth and number the moved task and
 * its descendants end up with, and when fresh numbers are allocated. Log lines serve as evidence
 * of steps that the rows do not show, so they are cleared where a count depends on it. Other tests
 * cover the guarded Inbox, the archive state, depth repair, failures that must leave the rows as
 * they were, and a cycle of parents. ListLiveSubtreeUUIDs is checked on the same trees.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/repository/errors.h"
#include "tests/core/repository/sqlite/task/tree/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Root A:                      Root B:
//   A1 #1                        B1 #1
//     A11 #2                     B2 #2
//       A111 #3                  B4 #4
//     A12 #4
//   A2 #7
//     A21 #8
//   A3 (no number)
class MoveTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    add(aTask("A"));
    add(aTask("A1").under("A", "A", 1).numbered(1));
    add(aTask("A11").under("A1", "A", 2).numbered(2));
    add(aTask("A111").under("A11", "A", 3).numbered(3));
    add(aTask("A12").under("A1", "A", 2).numbered(4));
    add(aTask("A2").under("A", "A", 1).numbered(7));
    add(aTask("A21").under("A2", "A", 2).numbered(8));
    add(aTask("A3").under("A", "A", 1));
    add(aTask("B"));
    add(aTask("B1").under("B", "B", 1).numbered(1));
    add(aTask("B2").under("B", "B", 1).numbered(2));
    add(aTask("B4").under("B", "B", 1).numbered(4));
    logs_->clear();
  }
  std::vector<std::string> allocations() { return logs_->with("MoveSubtree allocated display range"); }
};

TEST_F(MoveTest, RewritesTheSubtreeRows) {
  struct Case {
    std::string name;
    std::string task;
    std::optional<std::string> parent;
    std::map<std::string, StoredTree> want;
    std::string allocated;  // "" when nothing is allocated
  };
  // Crossing roots takes one run for the whole subtree. B has 1, 2 and 4 taken, so the lone 3 is
  // too short for four tasks and they get 5 to 8, level by level: A1, A11, A12, A111. A3 needs a
  // single number, and with 1 to 4, 7 and 8 taken in A it gets 5.
  const std::vector<Case> cases = {
      {"cross-root: the task and its descendants take one consecutive run",
       "A1",
       "B1",
       {{"A1", {"B", "B1", 2, 5}},
        {"A11", {"B", "A1", 3, 6}},
        {"A12", {"B", "A1", 3, 7}},
        {"A111", {"B", "A11", 4, 8}}},
       "n=4"},
      {"promoted: number 0, its descendants numbered in its own tree",
       "A1",
       std::nullopt,
       {{"A1", {"A1", std::nullopt, 0, 0}},
        {"A11", {"A1", "A1", 1, 1}},
        {"A12", {"A1", "A1", 1, 2}},
        {"A111", {"A1", "A11", 2, 3}}},
       "n=3"},
      {"an empty parent promotes too", "A111", "", {{"A111", {"A111", std::nullopt, 0, 0}}}, ""},
      {"same root: numbers kept, only depths change",
       "A2",
       "A12",
       {{"A2", {"A", "A12", 3, 7}}, {"A21", {"A", "A2", 4, 8}}, {"A1", {"A", "A", 1, 1}}},
       ""},
      {"same root without a number: exactly one allocated", "A3", "A1", {{"A3", {"A", "A1", 2, 5}}}, "n=1"},
      {"a root made a root again changes nothing", "B", std::nullopt, {{"B", {"B", std::nullopt, 0, 0}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)db_->transaction(ctx(), [&](Tx&) -> base::Status {
      // Runs inside the surrounding transaction, so the failure returned at the end takes the move
      // back.
      Must(repo_->MoveSubtree(ctx(), c.task, c.parent));
      for (const auto& [uuid, want] : c.want) EXPECT_EQ(stored(uuid), want) << uuid;
      const auto allocated = allocations();
      if (c.allocated.empty()) {
        EXPECT_THAT(allocated, IsEmpty());
      } else {
        EXPECT_EQ(allocated.size(), 1u);
        // EXPECT_EQ does not stop the test, so the index below needs its own check.
        if (!allocated.empty()) {
          EXPECT_THAT(allocated[0], HasSubstr(c.allocated));
        }
      }
      // Undoing the transaction does not empty the log, so it is cleared by hand for the next
      // case.
      logs_->clear();
      return base::Fail(base::Error("undo the case"));  // each case starts from the same trees
    });
  }
}

TEST_F(MoveTest, TheRecordedInboxStaysARoot) {
  exec("INSERT INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', 'A', 0)");
  auto st = repo_->MoveSubtree(ctx(), "A", std::optional<std::string>("B1"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "cannot reparent the Inbox root task");
  EXPECT_EQ(stored("A"), (StoredTree{"A", std::nullopt, 0, 0}));
  EXPECT_EQ(stored("A1"), (StoredTree{"A", "A", 1, 1}));
  EXPECT_EQ(logs_->with("MoveSubtree BLOCKED: cannot move Inbox under a parent").size(), 1u);
  Must(repo_->MoveSubtree(ctx(), "A", std::nullopt));
  Must(repo_->MoveSubtree(ctx(), "A1", std::optional<std::string>("B1")));  // only the Inbox itself is guarded
}

TEST_F(MoveTest, SubtreeTakesTheArchiveStateOfItsNewParent) {
  exec("UPDATE tasks SET is_archive = 1 WHERE uuid = 'B1'");
  exec("UPDATE tasks SET deleted_at = 1 WHERE uuid = 'A11'");
  auto archived = [&] {
    return Must(db_->queryAll(ctx(), "SELECT uuid FROM tasks WHERE is_archive = 1 ORDER BY uuid")).size();
  };
  // B1 is archived, so all four tasks of the subtree become archived, the deleted A11 with them.
  Must(repo_->MoveSubtree(ctx(), "A1", std::optional<std::string>("B1")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE is_archive = 1 AND uuid IN ('A1', 'A11', 'A12', 'A111')"), 4)
      << "deleted ones too";
  // A root has no parent to take a state from, so A11 stays archived and takes A111 along out of
  // A1's subtree.
  Must(repo_->MoveSubtree(ctx(), "A11", std::nullopt));
  EXPECT_EQ(integer("SELECT is_archive FROM tasks WHERE uuid = 'A11'"), 1) << "a new root keeps its state";
  Must(repo_->MoveSubtree(ctx(), "A1", std::optional<std::string>("A2")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE is_archive = 1 AND uuid IN ('A1', 'A12')"), 0);
  EXPECT_EQ(archived(), 3u) << "B1, and A11 and A111 that left the subtree";
}

TEST_F(MoveTest, RepairsWrongDepthsOfTheNewRoot) {
  exec("UPDATE task_tree SET depth = 5 WHERE task_uuid = 'B2'");
  Must(repo_->MoveSubtree(ctx(), "A3", std::optional<std::string>("B4")));
  // B2 is no part of the move; its depth is put right because its root receives the subtree. The
  // single log line shows that rows with a correct depth are not reported as fixed. A3 gets 3, the
  // smallest number free in B.
  EXPECT_EQ(stored("B2").depth, 1);
  EXPECT_EQ(stored("A3"), (StoredTree{"B", "B4", 2, 3}));
  EXPECT_EQ(logs_->with("task_repo recompute depths fixing row").size(), 1u);
}

TEST_F(MoveTest, FailuresNameTheStepAndChangeNothing) {
  auto missing = repo_->MoveSubtree(ctx(), "nope", std::optional<std::string>("B1"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "get current tree info: not found");
  // The step's prefix is added to the message, but the error can still be recognised by its kind.
  EXPECT_TRUE(missing.error().is(repository::ErrNotFound));
  auto noParent = repo_->MoveSubtree(ctx(), "A1", std::optional<std::string>("nope"));
  ASSERT_FALSE(noParent);
  EXPECT_EQ(noParent.error().message(), "get parent tree info: not found");

  // An allocator that hands out a number B already uses: a descendant's write
  // fails after the moved task's own row was written.
  struct Clashing final : DisplayAllocator {
    // Four tasks get 3 to 6: A1 takes the free 3, then A11 meets the 4 that B4 holds.
    base::Result<DisplayRange> Allocate(const base::Ctx&, Executor&, std::string_view, int64_t n) override {
      return DisplayRange{3, 3 + n - 1};
    }
  };
  TaskRepo clashing(db_, std::make_shared<Clashing>());
  auto st = clashing.MoveSubtree(ctx(), "A1", std::optional<std::string>("B1"));
  // Closed before the assertion, which would leave the test early.
  clashing.Close();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("update descendant A11: "));
  EXPECT_EQ(stored("A1"), (StoredTree{"A", "A", 1, 1}));
  EXPECT_EQ(stored("A11"), (StoredTree{"A", "A1", 2, 2}));
}

TEST_F(MoveTest, ListsTheLiveSubtreeThroughDeletedTasks) {
  exec("UPDATE tasks SET deleted_at = 1 WHERE uuid IN ('A11', 'A12')");
  EXPECT_THAT(Must(repo_->ListLiveSubtreeUUIDs(ctx(), "A1")), UnorderedElementsAre("A1", "A111"));
  // A deleted starting task gives an empty list even though A111 below it is live; an unknown uuid
  // gives the same, not an error.
  EXPECT_THAT(Must(repo_->ListLiveSubtreeUUIDs(ctx(), "A11")), IsEmpty());
  EXPECT_THAT(Must(repo_->ListLiveSubtreeUUIDs(ctx(), "nope")), IsEmpty());
}

TEST_F(MoveTest, EndsOnACycle) {
  exec("UPDATE task_tree SET parent_task_uuid = 'A111' WHERE task_uuid = 'A1'");  // A1 -> A11 -> A111 -> A1
  // The walk down from A1 comes back to A1 through A111 and must not visit it again. Three
  // descendants are updated, and A111 gets the same place and number as it would without the
  // cycle.
  Must(repo_->MoveSubtree(ctx(), "A1", std::optional<std::string>("B1")));
  EXPECT_EQ(stored("A111"), (StoredTree{"B", "A11", 4, 8}));
  EXPECT_EQ(logs_->with("MoveSubtree updating descendant (crossRoot)").size(), 3u) << "each row once";
}

}  // namespace
}  // namespace vostrel::sqlite::testing
