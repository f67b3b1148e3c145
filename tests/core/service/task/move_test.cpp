/*
 * Moves tasks between parents and checks the tree, the change log, the parent stamps, the push
 * requests and the roll-ups that follow. SetUp builds one tree that the tests share in shape but
 * not in state. BatchChangeParent is the outer path: it validates the whole batch, drops tasks
 * whose parent is moving too, and moves the rest. moveSubtree is called directly where the
 * operator matters, and PromoteToRoot splits a subtree off into a tree of its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/core/service/task/task_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

// R ─┬─ A ── A1 ── A1a
//    ├─ B
//    └─ T (the target)
class ServiceMoveTest : public TaskCoreTest {
 protected:
  // Parents must exist before their children, hence the order. The log is cleared last so that
  // roll-ups from building the tree do not count; tests that switch on cloud mode reset the push
  // counter themselves.
  void SetUp() override {
    TaskCoreTest::SetUp();
    r_ = makeRoot("根");
    a_ = makeChild(r_, "A");
    a1_ = makeChild(a_, "A1");
    a1a_ = makeChild(a1_, "A1a");
    b_ = makeChild(r_, "B");
    t_ = makeChild(r_, "T");
    logs_->clear();
  }
  std::string parentOf(const std::string& uuid) { return task(uuid).ParentTaskUUID.value_or(""); }
  // Reads the parent_uuid entry of the JSON in field_hlc. A missing row, unreadable JSON or a
  // missing key gives an empty string, because parsing runs with exceptions off and yields a value
  // that is not an object. Tests compare stamps for equality and do not interpret them.
  std::string parentStamp(const std::string& uuid) {
    auto row = db_->queryRow(base::Ctx::Background(), "SELECT field_hlc FROM tasks WHERE uuid = ?", {uuid});
    if (!row) return "";
    auto j = nlohmann::json::parse(row->text(0), nullptr, false);
    return j.is_object() ? j.value("parent_uuid", "") : "";
  }
  // The form a task takes in change log texts, such as "#5 B".
  std::string ref(const std::string& uuid) {
    auto t = task(uuid);
    return "#" + std::to_string(t.DisplayID.value_or(0)) + " " + t.Title;
  }
  std::string r_, a_, a1_, a1a_, b_, t_;
};

TEST_F(ServiceMoveTest, BatchMovesOnlyTheTopmostTasksOfTheBatch) {
  // A1 is listed first, yet it is skipped because its parent A is in the batch too. It travels
  // with A and stays below it: T is at depth 1, A at 2, A1 at 3 and A1a at 4.
  auto res = svc_->BatchChangeParent(ctx(), {a1_, a_}, t_, false);
  EXPECT_EQ(res.Moved, 1);
  EXPECT_THAT(res.Errors, IsEmpty());
  EXPECT_EQ(parentOf(a_), t_);
  EXPECT_EQ(parentOf(a1_), a_);
  EXPECT_EQ(task(a1a_).Depth, 4);
}

TEST_F(ServiceMoveTest, AGrandchildWithoutItsParentInTheBatchMovesOnItsOwn) {
  // Only the direct parent decides. A1 is not in the batch, so A1a counts as topmost although its
  // grandparent A moves as well, and it ends up beside A instead of below A1.
  auto res = svc_->BatchChangeParent(ctx(), {a_, a1a_}, t_, false);
  EXPECT_EQ(res.Moved, 2);
  EXPECT_EQ(parentOf(a_), t_);
  EXPECT_EQ(parentOf(a1a_), t_);
  EXPECT_EQ(parentOf(a1_), a_);
}

TEST_F(ServiceMoveTest, TasksAlreadyUnderTheTargetMoveNothingAndAskNoPush) {
  setSetting("sync_db_cloud_mode", "1");
  ASSERT_EQ(svc_->BatchChangeParent(ctx(), {b_}, t_, false).Moved, 1);
  push_->reset();
  logs_->clear();
  auto res = svc_->BatchChangeParent(ctx(), {b_}, t_, false);
  EXPECT_EQ(res.Moved, 0);
  EXPECT_THAT(res.Errors, IsEmpty());
  EXPECT_EQ(push_->requests(), 0);
  // The target is still rolled up once, but the old parent is not, since nothing left it.
  auto rollups = logs_->with("DEBUG-sync-up");
  ASSERT_THAT(rollups, SizeIs(1));
  EXPECT_THAT(rollups[0], ::testing::HasSubstr("start=" + t_));
}

TEST_F(ServiceMoveTest, ValidationRefusesTheWholeBatchWithOneTextPerBadTask) {
  // A second root goes straight into storage, as the service refuses to create one.
  auto other = addTask(aTask("别的根"));
  auto elsewhere = addTask(aTask("别处").under(other, other, 1));
  // B could move, but one bad task holds back the whole batch. The texts follow the batch order,
  // and a task counts as its own descendant, which is why T under T is refused with the same text
  // as the root.
  auto res = svc_->BatchChangeParent(ctx(), {b_, "GONE", t_, r_, elsewhere}, t_, false);
  EXPECT_EQ(res.Moved, 0);
  EXPECT_THAT(res.Errors,
              ElementsAre("任务 GONE 不存在", "「T」是「T」的下级任务，不能移动到其下",
                          "「T」是「根」的下级任务，不能移动到其下", "「别处」不在同一个根节点下，不能跨根移动"));
  EXPECT_EQ(parentOf(b_), r_);

  // A missing target gives a single text, whatever the batch holds.
  EXPECT_THAT(svc_->ValidateBatchMove(ctx(), {b_}, "NOPE", false), ElementsAre("目标任务不存在"));
}

TEST_F(ServiceMoveTest, ValidationCountsTheLevelsTheDeepestMovedTaskWouldTake) {
  // Target at depth 10; the moved task at depth 2 with its deepest descendant at 5 or 7.
  auto target = addTask(aTask("目标").under(r_, r_, 10));
  auto fits = addTask(aTask("放得下").under(a_, r_, 2));
  addTask(aTask("深五").under(fits, r_, 5));
  auto tooDeep = addTask(aTask("放不下").under(a_, r_, 2));
  addTask(aTask("深七").under(tooDeep, r_, 7));
  // The moved task lands at depth 11. Here the deepest descendant is 3 levels below it and reaches
  // 14, which fits. In the next case it is 5 levels below and reaches 16, one past the last
  // allowed depth of 15.
  EXPECT_THAT(svc_->ValidateBatchMove(ctx(), {fits}, target, false), IsEmpty());
  EXPECT_THAT(svc_->ValidateBatchMove(ctx(), {tooDeep}, target, false),
              ElementsAre("「放不下」移动后超过最高层级限制（16 层）"));
}

TEST_F(ServiceMoveTest, LeafTargetWithDependenciesRefusesUnlessReleased) {
  MustOk(svc_->AddDependency(ctx(), t_, b_));
  // The move would turn the leaf T into a parent, so its dependencies stand in the way unless the
  // last argument releases them.
  auto refused = svc_->BatchChangeParent(ctx(), {a_}, t_, false);
  EXPECT_EQ(refused.Moved, 0);
  EXPECT_THAT(refused.Errors, ElementsAre("DEP_PROMOTE:「T」存在 1 条依赖关系，无法移动到其下"));
  EXPECT_EQ(parentOf(a_), r_);

  auto released = svc_->BatchChangeParent(ctx(), {a_}, t_, true);
  EXPECT_EQ(released.Moved, 1);
  EXPECT_THAT(released.Errors, IsEmpty());
  EXPECT_EQ(parentOf(a_), t_);
  EXPECT_THAT(Must(svc_->ListDependencies(ctx(), t_)), IsEmpty());
}

TEST_F(ServiceMoveTest, MoveWritesEntriesOnTheTaskAndBothParentsAndStampsTheParent) {
  setSetting("sync_db_cloud_mode", "1");
  const auto stampBefore = parentStamp(a1_);
  const auto oldParent = ref(a_), newParent = ref(t_);
  push_->reset();
  auto res = svc_->BatchChangeParent(ctx(), {a1_}, t_, false);
  ASSERT_EQ(res.Moved, 1);
  EXPECT_EQ(push_->requests(), 1);
  EXPECT_NE(parentStamp(a1_), stampBefore);
  EXPECT_EQ(count("SELECT sync_state FROM tasks WHERE uuid = ?", {a1_}), 1);

  // Entries come in writing order, so back() is the one from the move and not the creation entry.
  auto moved = changeLogs(a1_).back();
  EXPECT_EQ(moved.Operator, "user");
  EXPECT_EQ(moved.Source, "app");
  ASSERT_THAT(moved.Changes, SizeIs(1));
  EXPECT_EQ(moved.Changes[0].Field, "parentTaskUUID");
  EXPECT_EQ(moved.Changes[0].Old, oldParent);
  EXPECT_EQ(moved.Changes[0].New, newParent);
  // The text is for reading; the segment keeps the UUID of the old parent.
  ASSERT_THAT(moved.Changes[0].OldSegments, SizeIs(1));
  EXPECT_EQ(moved.Changes[0].OldSegments[0].TaskUUID, a_);

  const auto movedRef = ref(a1_);
  auto added = changeLogs(t_).back();
  EXPECT_EQ(added.Changes[0].Field, "subtask");
  EXPECT_EQ(added.Changes[0].Old, "");
  EXPECT_EQ(added.Changes[0].New, "新增子任务 ▶ " + movedRef);
  auto removed = changeLogs(a_).back();
  EXPECT_EQ(removed.Changes[0].New, "移除子任务 ▶ " + movedRef);
  EXPECT_THAT(logs_->with("[OP-LOG]", "action=move "), SizeIs(1));
}

TEST_F(ServiceMoveTest, SystemMoveWritesTheSameEntriesButStampsNothing) {
  const auto stampBefore = parentStamp(b_);
  // The last argument becomes the Operator on the task and on both parents. With "system" the
  // parent stamp stays as it was, unlike in the user's move above.
  MustOk(svc_->moveSubtree(ctx(), b_, t_, "system"));
  EXPECT_EQ(parentOf(b_), t_);
  EXPECT_EQ(parentStamp(b_), stampBefore);
  EXPECT_EQ(changeLogs(b_).back().Operator, "system");
  EXPECT_EQ(changeLogs(t_).back().Operator, "system");
  EXPECT_EQ(changeLogs(r_).back().Operator, "system");
}

TEST_F(ServiceMoveTest, MoveToTheSameParentWritesNoEntryAndNoStamp) {
  const auto stampBefore = parentStamp(b_);
  const auto entries = changeLogs(b_).size();
  // B already sits under the root, so the call succeeds without leaving a trace.
  MustOk(svc_->moveSubtree(ctx(), b_, r_, "user"));
  EXPECT_EQ(changeLogs(b_).size(), entries);
  EXPECT_EQ(parentStamp(b_), stampBefore);
  EXPECT_THAT(logs_->with("[OP-LOG]"), IsEmpty());
}

TEST_F(ServiceMoveTest, ParentLabelOfARootAMissingParentAndANumberedOne) {
  EXPECT_EQ(svc_->parentLabel(ctx(), std::nullopt).Text, "根任务");
  EXPECT_EQ(svc_->parentLabel(ctx(), "").Text, "根任务");
  // An unknown parent falls back to its UUID as plain text without a link, and the failed lookup
  // is logged.
  auto missing = svc_->parentLabel(ctx(), "GONE");
  EXPECT_EQ(missing.Text, "GONE");
  EXPECT_THAT(missing.Segments, IsEmpty());
  EXPECT_THAT(logs_->with("task_service parentLabel lookup failed", "GONE"), SizeIs(1));
  EXPECT_EQ(svc_->parentLabel(ctx(), a_).Text, ref(a_));
}

TEST_F(ServiceMoveTest, PromoteToRoot) {
  auto already = svc_->PromoteToRoot(ctx(), r_);
  ASSERT_FALSE(already.has_value());
  EXPECT_EQ(already.error().message(), "task is already a root node");

  setSetting("sync_db_cloud_mode", "1");
  push_->reset();
  MustOk(svc_->PromoteToRoot(ctx(), a1_));
  auto t = task(a1_);
  EXPECT_FALSE(t.ParentTaskUUID.has_value());
  EXPECT_EQ(t.Depth, 0);
  // The fallback of -1 tells a missing number from the 0 that a root must have.
  EXPECT_EQ(t.DisplayID.value_or(-1), 0);
  // The descendants have to follow into the new tree, not just the promoted task.
  EXPECT_EQ(task(a1a_).RootTaskUUID, a1_);
  EXPECT_THAT(events(), ElementsAre("task_changed " + a1_));
  EXPECT_EQ(push_->requests(), 1);
  // The roll-up starts at the parent the task has left.
  EXPECT_THAT(logs_->with("DEBUG-sync-up", "start=" + a_), SizeIs(1));
  EXPECT_EQ(changeLogs(a1_).back().Changes[0].New, "根任务");
}

TEST_F(ServiceMoveTest, DependencyEntriesNameThePeerOnEachSide) {
  // The last argument false stands for a removal. No dependency needs to exist, since this call
  // just writes the entries. The first side is the one that waits, so its entry names B as
  // predecessor, and B's entry names A1a as successor.
  svc_->logDependencyChange(ctx(), depSideOf(task(a1a_)), depSideOf(task(b_)), false);
  auto waiting = changeLogs(a1a_).back();
  ASSERT_THAT(waiting.Changes, SizeIs(1));
  EXPECT_EQ(waiting.Changes[0].Field, "dependency");
  EXPECT_EQ(waiting.Changes[0].New, "移除前置 ◀ " + ref(b_));
  EXPECT_EQ(waiting.Source, "app");
  EXPECT_EQ(waiting.Operator, "user");
  EXPECT_EQ(changeLogs(b_).back().Changes[0].New, "移除后置 ▶ " + ref(a1a_));
  EXPECT_THAT(logs_->with("[OP-LOG]", "action=dependency_remove"), SizeIs(2));
}

}  // namespace
}  // namespace vostrel::service::testing
