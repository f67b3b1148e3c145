/*
 * Pins down the texts and link segments that make up a task's change log entries. Inputs are built
 * by hand and no test here uses the fixture class, so the expected strings follow from the
 * literals alone. Two paths lead to entries: diffTask compares two states of a task, and
 * buildCreationChanges describes a new one. The reference helpers build one side of an entry as
 * plain text plus optional segments, and segmentsPlainText turns segments back into text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/apptime.h"
#include "core/service/task_changes.h"
#include "tests/core/service/task/task_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

model::Time utcDay(int y, int m, int d) {
  return model::Time::Date(y, m, d, 0, 0, 0, 0, model::Zone::UTC());
}

// Flattens entries to Field:Old->New so that one ElementsAre checks names, texts and order
// together. Segments are left out, so a wrong link does not show here.
std::vector<std::string> fields(const std::vector<domain::ChangeEntry>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(c.Field + ":" + c.Old + "->" + c.New);
  return out;
}

TEST(ChangeTexts, PointsKeepUpToTwoDecimalsWithoutTrailingZeros) {
  struct Case {
    double points;
    std::string text;
  };
  // 1.005 has no exact double and is stored slightly below that value, so two decimals give 1.00
  // and the stripping leaves 1. The case 10 guards the other side: zeros may go from the fraction,
  // not from the whole part.
  const std::vector<Case> cases = {{1.5, "1.5"}, {2, "2"},   {0.25, "0.25"}, {0.1, "0.1"},
                                   {0, "0"},     {10, "10"}, {1.005, "1"}};
  for (const auto& c : cases) EXPECT_EQ(formatPoints(c.points), c.text) << c.points;
}

TEST(ChangeTexts, FieldNamesJoinWithACommaOrADash) {
  domain::ChangeEntry a, b;
  a.Field = "title";
  b.Field = "points";
  EXPECT_EQ(changeFieldNames({a, b}), "title,points");
  EXPECT_EQ(changeFieldNames({}), "-");
}

TEST(ChangeTexts, DiffListsEachChangedFieldInOrderWithDisplayTexts) {
  const auto ctx = base::Ctx::Background();
  domain::Task before;
  before.Title = "旧";
  before.StartDate = utcDay(2024, 3, 1);
  before.Points = 1.5;
  before.DateLock = domain::DateLock::Unlocked;
  before.ParentTaskUUID = "P1";
  domain::Task after = before;
  // Equal states give no entry, and so does a null on either side, instead of listing the whole
  // task.
  EXPECT_THAT(diffTask(ctx, &before, &after), IsEmpty());
  EXPECT_THAT(diffTask(ctx, nullptr, &after), IsEmpty());
  EXPECT_THAT(diffTask(ctx, &before, nullptr), IsEmpty());

  after.Title = "新";
  after.Status = domain::Status::Done;
  after.StartDate = {};
  after.DueDate = utcDay(2024, 3, 9);
  after.Points = 2;
  after.ParentTaskUUID.reset();
  after.Star = true;
  after.DateLock = domain::DateLock::HardLock;
  after.Priority = 3;
  // Priority is assigned last above but expected third: the order belongs to diffTask. Unset dates
  // and a missing parent read null.
  EXPECT_THAT(fields(diffTask(ctx, &before, &after)),
              ElementsAre("title:旧->新", "status:待办->已完成", "priority:0->3", "startDate:2024-03-01->null",
                          "dueDate:null->2024-03-09", "points:1.5->2", "parentTaskUUID:P1->null", "star:false->true",
                          "dateLock:未锁->硬锁"));
}

TEST(ChangeTexts, DiffComparesDatesAsInstantsAndShowsTheirOwnZone) {
  const auto ctx = base::Ctx::Background();
  domain::Task before, after;
  before.DueDate = utcDay(2024, 3, 1);
  after.DueDate = before.DueDate.In(model::Zone::Fixed("app", 8 * 3600));
  EXPECT_THAT(diffTask(ctx, &before, &after), IsEmpty());
  // 2024-03-01 20:00 UTC is already the 2nd at +08:00.
  after.DueDate = model::Time::Date(2024, 3, 2, 4, 0, 0, 0, model::Zone::Fixed("app", 8 * 3600));
  // The old side prints in UTC, the new one at +08:00. With both in UTC this real change would
  // read 2024-03-01 twice.
  EXPECT_THAT(fields(diffTask(ctx, &before, &after)), ElementsAre("dueDate:2024-03-01->2024-03-02"));
}

TEST(ChangeRefs, TaskReferenceHasALinkOnlyWithANumberAndAUuid) {
  // A number of 0 counts as no number, so neither the # mark nor a segment appears.
  auto plain = taskRefSide("写报告", 0, "U1");
  EXPECT_EQ(plain.Text, "写报告");
  EXPECT_THAT(plain.Segments, IsEmpty());
  EXPECT_THAT(taskRefSide("写报告", 12, "").Segments, IsEmpty());

  auto linked = taskRefSide("写报告", 12, "U1");
  EXPECT_EQ(linked.Text, "#12 写报告");
  ASSERT_EQ(linked.Segments.size(), 1u);
  EXPECT_EQ(linked.Segments[0].Type, "task_ref");
  EXPECT_EQ(linked.Segments[0].TaskUUID, "U1");
  EXPECT_EQ(linked.Segments[0].DisplayId, 12);
  EXPECT_EQ(linked.Segments[0].Title, "写报告");
}

TEST(ChangeRefs, PrefixGoesInFrontAsATextSegmentOrPlainText) {
  auto linked = prefixed(taskRefSide("B", 5, "UB"), "新增前置 ◀ ");
  EXPECT_EQ(linked.Text, "新增前置 ◀ #5 B");
  ASSERT_EQ(linked.Segments.size(), 2u);
  EXPECT_EQ(linked.Segments[0].Type, "text");
  EXPECT_EQ(linked.Segments[0].Text, "新增前置 ◀ ");
  EXPECT_EQ(linked.Segments[1].Type, "task_ref");

  // Without segments the prefix goes into Text alone; no segment list is started for it.
  auto plain = prefixed(taskRefSide("B", 0, "UB"), "移除子任务 ▶ ");
  EXPECT_EQ(plain.Text, "移除子任务 ▶ B");
  EXPECT_THAT(plain.Segments, IsEmpty());

  auto member = AssigneeRefSide("", "");
  EXPECT_EQ(member.Text, "未指派");
  EXPECT_THAT(member.Segments, IsEmpty());
}

TEST(ChangeRefs, PlainTextOfMixedSegments) {
  domain::Segment text{.Type = "text", .Text = "交给 "};
  domain::Segment member{.Type = "member_ref", .MemberUUID = "M", .Name = "小王"};
  domain::Segment unnumbered{.Type = "task_ref", .TaskUUID = "T", .Title = "无号"};
  // A type such as file adds nothing even with Text set, and a task_ref without a number gives its
  // bare title.
  domain::Segment other{.Type = "file", .Text = "ignored"};
  EXPECT_EQ(segmentsPlainText({text, member, other, unnumbered}), "交给 小王无号");
}

TEST(CreationEntry, ListsSetFieldsAndAlwaysTheStatus) {
  domain::Task t;
  t.Title = "写报告";
  t.Points = 0.1;
  // Priority 0 and unset dates are left out, while the status appears though the test does not set
  // it.
  EXPECT_THAT(fields(buildCreationChanges(t)), ElementsAre("title:->写报告", "status:->待办", "points:->0.1"));

  t.Description = "细节";
  t.StartDate = utcDay(2024, 6, 10);
  t.DueDate = utcDay(2024, 6, 12);
  t.Points = 2.5;
  t.Priority = 3;
  // Here priority comes after points, unlike in diffTask.
  EXPECT_THAT(fields(buildCreationChanges(t)),
              ElementsAre("title:->写报告", "description:->细节", "status:->待办", "startDate:->2024-06-10",
                          "dueDate:->2024-06-12", "points:->2.5", "priority:->3"));
}

}  // namespace
}  // namespace vostrel::service::testing
