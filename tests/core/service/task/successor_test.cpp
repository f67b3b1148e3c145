/*
 * Checks how a task is created as the successor of another task. The date rule is tried alone,
 * through successorDates and a table. Whole creations then go through CreateTreeTask with
 * WithPredecessor, over a root, a parent and a dated predecessor that the fixture class stores
 * before each test. Those tests read back the stored task, the dependency row, the change entries
 * of both tasks and the service log. The app offset is shared by the whole process, so the table
 * test, which runs without the fixture, saves and restores it itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/appenv.h"
#include "tests/core/service/task/task_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// The offset is in minutes and the zone is built from seconds, so 480 becomes 28800, which is
// +08:00.
model::Time local(int offsetMinutes, int y, int m, int d, int h = 0, int min = 0) {
  return model::Time::Date(y, m, d, h, min, 0, 0, model::Zone::Fixed("app", offsetMinutes * 60));
}

TEST(SuccessorDates, StartOnThePredecessorsDueDayAndKeepItsSpan) {
  struct Case {
    const char* name;
    int offset;
    std::optional<model::Time> start, due;
    std::optional<model::Time> wantStart, wantDue;
  };
  // The start is the midnight of the predecessor's due day, and the due date lies as many whole
  // days later as the predecessor spans. For March 1 to 3 the span is 2, giving the 3rd to the
  // 5th. A due date before the start counts as a span of 0. At +08:00, the 1st at 23:00 to the 3rd
  // at 04:00 is only 29 hours but still 2 calendar days. Without a due date the successor starts
  // on the predecessor's start day and has no due date.
  const std::vector<Case> cases = {
      {"1st to 3rd", 0, local(0, 2024, 3, 1), local(0, 2024, 3, 3), local(0, 2024, 3, 3), local(0, 2024, 3, 5)},
      {"due before start", 0, local(0, 2024, 3, 5), local(0, 2024, 3, 3), local(0, 2024, 3, 3), local(0, 2024, 3, 3)},
      {"only a due date", 0, {}, local(0, 2024, 3, 3, 15, 30), local(0, 2024, 3, 3), local(0, 2024, 3, 3)},
      {"only a start date", 0, local(0, 2024, 3, 1, 9), {}, local(0, 2024, 3, 1), {}},
      {"no dates", 0, {}, {}, {}, {}},
      {"days at +08:00", 480, local(480, 2024, 3, 1, 23), local(480, 2024, 3, 3, 4), local(480, 2024, 3, 3),
       local(480, 2024, 3, 5)},
      // 20:00 UTC on the 3rd is already the 4th at +08:00.
      {"due day at +08:00", 480, {}, local(0, 2024, 3, 3, 20), local(480, 2024, 3, 4), local(480, 2024, 3, 4)},
  };
  // The loop uses EXPECT checks only, because a failing ASSERT would return before the restore and
  // leave the offset changed for later tests.
  const int saved = domain::AppOffsetMinutes();
  for (const auto& c : cases) {
    domain::SetAppOffsetMinutes(c.offset);
    domain::Task p;
    if (c.start) p.StartDate = *c.start;
    if (c.due) p.DueDate = *c.due;
    auto got = successorDates(p);
    // Presence is compared separately, since the value checks below are skipped when either side
    // is empty.
    EXPECT_EQ(got.Start.has_value(), c.wantStart.has_value()) << c.name;
    EXPECT_EQ(got.Due.has_value(), c.wantDue.has_value()) << c.name;
    if (got.Start && c.wantStart) {
      EXPECT_EQ(got.Start->UnixMilli(), c.wantStart->UnixMilli()) << c.name;
    }
    if (got.Due && c.wantDue) {
      EXPECT_EQ(got.Due->UnixMilli(), c.wantDue->UnixMilli()) << c.name;
    }
  }
  domain::SetAppOffsetMinutes(saved);
}

class SuccessorTest : public TaskCoreTest {
 protected:
  void SetUp() override {
    TaskCoreTest::SetUp();
    root_ = makeRoot();
    parent_ = makeChild(root_, "项目");
    CreateOptions o;
    o.Title = "甲";
    o.StartDate = local(0, 2024, 6, 1);
    o.DueDate = local(0, 2024, 6, 3);
    pred_ = Must(svc_->CreateTreeTask(ctx(), o, {WithParent(parent_)})).UUID;
    // The log lines of these creations are dropped so that a test counts only its own.
    logs_->clear();
  }
  // Hands back the raw result so that a test can read either the task or the refusal.
  base::Result<domain::TaskNode> successor(CreateOptions o, std::vector<TreeTaskOption> opts) {
    return svc_->CreateTreeTask(ctx(), std::move(o), opts);
  }
  std::string root_, parent_, pred_;
};

TEST_F(SuccessorTest, RefusalsBeforeAnythingIsStored) {
  // This child is what makes pred_ refusable; the sibling below has none, so its cases fail on the
  // dates or the parent alone.
  auto child = makeChild(pred_, "甲的子任务");
  auto leaf = makeChild(parent_, "乙");
  struct Case {
    const char* name;
    std::string pred;
    std::optional<std::string> parent;
    bool withDate;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"unknown", "NOPE", {}, false, "找不到前置任务 NOPE"},
      {"dates given", leaf, {}, true, "指定前置任务时不能同时指定日期"},
      {"other parent", leaf, root_, false, "前置任务与父任务不一致"},
      {"root", root_, {}, false, "「收集箱」没有父任务，无法建立并列的后置任务"},
      {"has children", pred_, {}, false, "「甲」有子任务，不能作为依赖对端"},
  };
  // The setup tasks and the two made above are already stored, so the count is compared with this
  // value and not with zero.
  const auto before = count("SELECT COUNT(*) FROM tasks");
  for (const auto& c : cases) {
    CreateOptions o;
    o.Title = "后续";
    if (c.withDate) o.StartDate = local(0, 2024, 6, 3);
    std::vector<TreeTaskOption> opts{WithPredecessor(c.pred)};
    if (c.parent) opts.push_back(WithParent(*c.parent));
    auto r = successor(o, opts);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.err) << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies"), 0);
  (void)child;
}

TEST_F(SuccessorTest, SiblingWithDerivedDatesLinkedAfterThePredecessor) {
  CreateOptions o;
  o.Title = "乙";
  auto s = Must(successor(o, {WithPredecessor(pred_), WithParent(parent_)}));
  EXPECT_EQ(s.ParentTaskUUID, parent_);
  auto t = task(s.UUID);
  EXPECT_EQ(t.StartDate.UnixMilli(), local(0, 2024, 6, 3).UnixMilli());
  EXPECT_EQ(t.DueDate.UnixMilli(), local(0, 2024, 6, 5).UnixMilli());
  // The row belongs to the successor: task_uuid is the later task and depends_on_uuid the
  // predecessor.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = ? AND depends_on_uuid = ? AND type = 'FS' "
                  "AND deleted_at_ms IS NULL",
                  {s.UUID, pred_}),
            1);
  EXPECT_THAT(logs_->with("create successor task", pred_), SizeIs(1));

  auto p = task(pred_);
  auto mine = changeLogs(s.UUID);
  // changeLogs returns the oldest entry first, so index 1 is the later one, which records the
  // link.
  ASSERT_THAT(mine, SizeIs(2));
  ASSERT_THAT(mine[1].Changes, SizeIs(1));
  EXPECT_EQ(mine[1].Changes[0].Field, "dependency");
  EXPECT_EQ(mine[1].Changes[0].New, "新增前置 ◀ #" + std::to_string(*p.DisplayID) + " 甲");
  ASSERT_THAT(mine[1].Changes[0].NewSegments, SizeIs(2));
  EXPECT_EQ(mine[1].Changes[0].NewSegments[1].TaskUUID, pred_);

  auto theirs = changeLogs(pred_);
  ASSERT_THAT(theirs, SizeIs(2));
  EXPECT_EQ(theirs[1].Changes[0].New, "新增后置 ▶ #" + std::to_string(*t.DisplayID) + " 乙");
}

TEST_F(SuccessorTest, UndatedPredecessorGivesAnUndatedSuccessor) {
  CreateOptions o;
  o.Title = "无日期";
  o.SkipDateDefaults = true;
  auto undated = Must(svc_->CreateTreeTask(ctx(), o, {WithParent(parent_)})).UUID;
  // The flag is off again for the successor, so its missing dates come from the predecessor and
  // not from skipped defaults.
  o.SkipDateDefaults = false;
  o.Title = "后续";
  auto s = task(Must(successor(o, {WithPredecessor(undated)})).UUID);
  EXPECT_TRUE(s.StartDate.IsZero());
  EXPECT_TRUE(s.DueDate.IsZero());
}

TEST_F(SuccessorTest, TheDepthWarningDoesNotApplyToASuccessor) {
  // Depth counts from 0 at the root, so the fourth level has depth 3. A plain child of it would
  // get depth 4 and is refused, while a successor of the existing depth 4 task joins it at that
  // same depth. No parent is named there; it is taken from the predecessor.
  auto level4 = addTask(aTask("四层").under(parent_, root_, 3));
  auto deep = addTask(aTask("五层").under(level4, root_, 4));
  CreateOptions o;
  o.Title = "普通子任务";
  auto plain = svc_->CreateTreeTask(ctx(), o, {WithParent(level4)});
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().message(), "DEPTH_WARN:当前层级上限为 4 层，可前往设置提高上限");
  o.Title = "后续";
  auto s = Must(successor(o, {WithPredecessor(deep)}));
  EXPECT_EQ(s.Depth, 4);
  EXPECT_EQ(s.ParentTaskUUID, level4);
}

TEST_F(SuccessorTest, UnnumberedSuccessorIsNamedByItsTitleInBothEntries) {
  // With this setting on, the new task gets no display number. The predecessor was made before the
  // switch.
  setSetting("sync_db_cloud_mode", "1");
  CreateOptions o;
  o.Title = "云端后续";
  auto s = Must(successor(o, {WithPredecessor(pred_)}));
  ASSERT_FALSE(s.DisplayID.has_value());
  auto theirs = changeLogs(pred_);
  ASSERT_THAT(theirs, SizeIs(2));
  EXPECT_EQ(theirs[1].Changes[0].New, "新增后置 ▶ 云端后续");
  // Without a number the text holds the bare title, and no segments are stored.
  EXPECT_TRUE(theirs[1].Changes[0].NewSegments.empty());
}

}  // namespace
}  // namespace vostrel::service::testing
