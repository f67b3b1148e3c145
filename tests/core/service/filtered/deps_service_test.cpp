/*
 * Exercises the dependency side of the task service against a real database: adding, removing and
 * listing edges, releasing them in bulk, guarding a leaf that is about to get children, and
 * checking start dates. Tests write edges either through the service's AddDependency, which
 * validates, logs and asks for a push, or through the fixture's depend, which goes straight to the
 * repository and leaves no change-log entries. Raw SQL marks tasks as deleted and installs
 * triggers that make writes fail. Results are read from returned errors, table counts, captured
 * logs and the fake push's request count.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/repository/errors.h"
#include "core/service/dependency_errors.h"
#include "tests/core/service/filtered/filtered_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using DependencyServiceTest = FilteredServiceTest;

// Success becomes a fixed text, so a call that passes unexpectedly shows up as a plain string
// mismatch instead of an access to an error that is not there.
std::string errorOf(const base::Status& s) {
  return s ? std::string("<ok>") : s.error().message();
}

TEST_F(DependencyServiceTest, RefusesMissingSelfAndUnknownTasksBeforeWriting) {
  const auto a = child("A");
  EXPECT_EQ(errorOf(svc_->AddDependency(ctx(), "", a)), "依赖关系缺少任务标识");
  EXPECT_EQ(errorOf(svc_->AddDependency(ctx(), a, "")), "依赖关系缺少任务标识");
  auto self = svc_->AddDependency(ctx(), a, a);
  ASSERT_FALSE(self);
  EXPECT_TRUE(self.error().is(ErrDependencySelf));
  EXPECT_EQ(self.error().message(), "任务不能依赖自己");
  EXPECT_EQ(errorOf(svc_->AddDependency(ctx(), a, "ghost")), "任务不存在: ghost");
  const auto gone = child("gone", aTask("").deleted());
  EXPECT_EQ(errorOf(svc_->AddDependency(ctx(), gone, a)), "任务不存在: " + gone);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies"), 0);
  EXPECT_EQ(push_->requests(), 0);
}

TEST_F(DependencyServiceTest, RefusesEveryEdgeThatClosesALoop) {
  const auto a = child("A");
  const auto b = child("B");
  const auto c = child("C");
  MustOk(svc_->AddDependency(ctx(), a, b));
  MustOk(svc_->AddDependency(ctx(), b, c));
  // With a on b on c in place, b on a and c on b each reverse one edge, while c on a closes the
  // loop through all three tasks.
  for (const auto& [task, on] : {std::pair{b, a}, std::pair{c, a}, std::pair{c, b}}) {
    auto s = svc_->AddDependency(ctx(), task, on);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().is(ErrDependencyCycle));
    EXPECT_EQ(s.error().message(), "该依赖会形成循环，已拒绝");
  }
  // A removed edge no longer counts.
  MustOk(svc_->RemoveDependency(ctx(), b, c));
  MustOk(svc_->AddDependency(ctx(), c, a));
}

// A deleted task keeps its edges and gets them back with it; while it is
// gone they are not shown, yet an edge they would close into a loop is refused.
TEST_F(DependencyServiceTest, AnEdgeThroughADeletedTaskStillClosesALoop) {
  const auto a = child("A");
  const auto b = child("B");
  const auto c = child("C");
  MustOk(svc_->AddDependency(ctx(), a, b));
  MustOk(svc_->AddDependency(ctx(), b, c));
  exec("UPDATE tasks SET deleted_at = 1 WHERE uuid = ?", {b});
  EXPECT_THAT(Must(svc_->ListDependencies(ctx(), a)), IsEmpty());
  // The path from a to c runs only through the deleted b, so the check has to follow edges that
  // ListDependencies hides.
  auto s = svc_->AddDependency(ctx(), c, a);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is(ErrDependencyCycle));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = '" + c + "'"), 0);
  MustOk(svc_->AddDependency(ctx(), a, c));  // the same direction closes no loop
}

TEST_F(DependencyServiceTest, LinksLeavesOnlyNamingTheParentInTheRefusal) {
  const auto leaf = child("leaf");
  const auto parent = child("项目");
  addTask(aTask("sub").under(parent, root_, 2).numbered(90));
  const auto emptied = child("emptied");
  addTask(aTask("old").under(emptied, root_, 2).numbered(91).deleted());

  // A live child makes its parent unfit for either end of an edge; the two refusals differ in
  // wording by which end it was.
  EXPECT_EQ(errorOf(svc_->AddDependency(ctx(), parent, leaf)), "「项目」有子任务，不能建立依赖关系");
  EXPECT_EQ(errorOf(svc_->AddDependency(ctx(), leaf, parent)), "「项目」有子任务，不能作为依赖对端");
  // Only deleted children: still a leaf.
  MustOk(svc_->AddDependency(ctx(), leaf, emptied));
  // No rule compares roots.
  const auto other = addTask(aTask("elsewhere").numbered(0));
  MustOk(svc_->AddDependency(ctx(), other, leaf));
}

TEST_F(DependencyServiceTest, SecondAddOfALiveEdgeFailsAndARemovedEdgeRevives) {
  const auto a = child("A");
  const auto b = child("B");
  MustOk(svc_->AddDependency(ctx(), a, b));
  // One add writes an entry for each end but asks for a single push.
  EXPECT_EQ(changeLogs(a), 1);
  EXPECT_EQ(changeLogs(b), 1);
  EXPECT_EQ(push_->requests(), 1);

  EXPECT_EQ(errorOf(svc_->AddDependency(ctx(), a, b)), "该依赖已存在");
  EXPECT_EQ(changeLogs(a), 1);

  MustOk(svc_->RemoveDependency(ctx(), a, b));
  EXPECT_EQ(liveEdges(a, b), 0);
  EXPECT_EQ(changeLogs(a), 2);
  EXPECT_EQ(changeLogs(b), 2);
  MustOk(svc_->AddDependency(ctx(), a, b));
  EXPECT_EQ(liveEdges(a, b), 1);
  // Counts rows whether live or removed: one row means that adding the edge again revived the old
  // row instead of inserting another.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies"), 1);
}

TEST_F(DependencyServiceTest, StorageFailureOfTheInsertIsNotReportedAsAnExistingEdge) {
  const auto a = child("A");
  const auto b = child("B");
  // The trigger fails the insert for a reason other than a duplicate; the cause has to reach the
  // caller and no change may be logged.
  exec("CREATE TRIGGER refuse_edges BEFORE INSERT ON task_dependencies BEGIN SELECT RAISE(ABORT, 'disk I/O'); END");
  const auto err = errorOf(svc_->AddDependency(ctx(), a, b));
  EXPECT_NE(err, "该依赖已存在");
  EXPECT_THAT(err, HasSubstr("disk I/O"));
  EXPECT_EQ(changeLogs(a), 0);
  EXPECT_EQ(logs_->with("TaskService.AddDependency insert failed").size(), 1u);
}

TEST_F(DependencyServiceTest, RemovingAMissingEdgeSucceedsWithoutEntriesButAsksForAPush) {
  const auto a = child("A");
  const auto b = child("B");
  MustOk(svc_->RemoveDependency(ctx(), a, b));
  EXPECT_EQ(changeLogs(a) + changeLogs(b), 0);
  EXPECT_EQ(push_->requests(), 1);
}

TEST_F(DependencyServiceTest, RemovingAnEdgeToADeletedPredecessorWritesNoEntries) {
  const auto a = child("A");
  const auto b = child("B");
  depend(a, b);
  exec("UPDATE tasks SET deleted_at = 1 WHERE uuid = ?", {b});
  MustOk(svc_->RemoveDependency(ctx(), a, b));
  EXPECT_EQ(liveEdges(a, b), 0);
  EXPECT_EQ(changeLogs(a) + changeLogs(b), 0);
}

TEST_F(DependencyServiceTest, ListsPredecessorsFirstAndNeverNull) {
  const auto a = child("A");
  const auto up = child("up");
  const auto down = child("down");
  EXPECT_THAT(Must(svc_->ListDependencies(ctx(), a)), IsEmpty());
  depend(a, up);
  depend(down, a);
  const auto items = Must(svc_->ListDependencies(ctx(), a));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].TaskUUID, up);
  EXPECT_EQ(items[0].Direction, "up");
  EXPECT_EQ(items[1].TaskUUID, down);
  EXPECT_EQ(items[1].Direction, "down");
}

TEST_F(DependencyServiceTest, ReleaseRemovesEachEdgeInItsDirectionAndCountsFailures) {
  const auto x = child("X");
  const auto up = child("up");
  const auto down = child("down");
  const auto stuck = child("stuck");
  depend(x, up);
  depend(down, x);
  depend(stuck, x);
  // Removal marks the row by an update, so this trigger blocks just the edge owned by stuck and
  // lets the other two go.
  exec("CREATE TRIGGER keep_stuck BEFORE UPDATE ON task_dependencies WHEN OLD.task_uuid = '" + stuck +
       "' BEGIN SELECT RAISE(ABORT, 'locked'); END");
  const auto items = Must(svc_->ListDependencies(ctx(), x));
  ASSERT_EQ(items.size(), 3u);

  // Each item's direction decides the argument order: up is released as x on up, down as down on
  // x. The failed one is logged and left out of the count, giving 2 of 3.
  EXPECT_EQ(svc_->releaseDependencies(ctx(), x, items), 2);
  EXPECT_EQ(liveEdges(x, up), 0);
  EXPECT_EQ(liveEdges(down, x), 0);
  EXPECT_EQ(liveEdges(stuck, x), 1);
  EXPECT_EQ(logs_->with("TaskService.releaseDependencies RemoveDependency failed", stuck).size(), 1u);
}

TEST_F(DependencyServiceTest, LeafWithDependenciesGetsAChildOnlyWhenReleased) {
  const auto leaf = child("叶子");
  depend(leaf, child("P"));
  depend(child("D"), leaf);

  // The count covers both directions, one predecessor and one successor, and the action text
  // passed in ends the message.
  EXPECT_EQ(errorOf(svc_->ensurePromotableParent(ctx(), leaf, "创建子任务", false)),
            "DEP_PROMOTE:「叶子」存在 2 条依赖关系，无法创建子任务");
  CreateOptions opts;
  opts.Title = "child";
  auto refused = svc_->CreateTreeTask(ctx(), opts, {WithParent(leaf)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().rfind("DEP_PROMOTE:", 0), 0u);
  EXPECT_EQ(Must(svc_->ListDependencies(ctx(), leaf)).size(), 2u);

  Must(svc_->CreateTreeTask(ctx(), opts, {WithParent(leaf), WithReleaseParentDeps()}));
  EXPECT_THAT(Must(svc_->ListDependencies(ctx(), leaf)), IsEmpty());
  EXPECT_EQ(logs_->with("TaskService.ensurePromotableParent released").size(), 1u);
}

TEST_F(DependencyServiceTest, PromotionGuardPassesParentsAndLeavesWithoutDependencies) {
  const auto parent = child("parent");
  const auto leaf = child("leaf");
  // Linked while parent is still a leaf; once it has a child, the guard passes it in spite of this
  // edge. The same edge counts against leaf at the other end.
  depend(parent, leaf);
  addTask(aTask("sub").under(parent, root_, 2).numbered(77));
  MustOk(svc_->ensurePromotableParent(ctx(), "", "创建子任务", false));
  MustOk(svc_->ensurePromotableParent(ctx(), parent, "创建子任务", false));  // children already
  MustOk(svc_->ensurePromotableParent(ctx(), child("free"), "移动到其下", false));
  EXPECT_EQ(errorOf(svc_->ensurePromotableParent(ctx(), leaf, "移动到其下", false)),
            "DEP_PROMOTE:「leaf」存在 1 条依赖关系，无法移动到其下");
}

// Start-date conflicts, with day numbers relative to a base day.
struct Pred {
  // Codes 0 and 1 are open and can block; 2 is done and 3 abandoned, and neither blocks.
  int64_t status;
  std::optional<int64_t> dueDay;
};
struct ConflictCase {
  const char* name;
  int offset;
  int64_t taskStatus;
  std::optional<int64_t> startDay;
  std::optional<int64_t> dueDay;
  std::vector<Pred> preds;
  bool conflict;
  int64_t requiredStartDay;               // when in conflict
  std::optional<int64_t> requiredDueDay;  // none: 0
  std::vector<int64_t> blockerDays;
};

class ConflictTest : public FilteredServiceTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(ConflictTest, ComparesTheStartDayWithOpenPredecessorsDueDays) {
  const auto& c = GetParam();
  const AppOffset offset(c.offset);
  // Ten days past the clock's day, so even a due day of -2 lies in the future.
  const int64_t base = now() / kDay + 10;
  const auto task = child("task");
  setStatus(task, c.taskStatus);
  // Start at 9, due at 18 and predecessors due at 17 make the hours differ, so a comparison of
  // instants instead of days would report the same-day case as a conflict.
  setDates(task, c.startDay ? std::optional(at(base + *c.startDay, c.offset, 9)) : std::nullopt,
           c.dueDay ? std::optional(at(base + *c.dueDay, c.offset, 18)) : std::nullopt);
  for (const auto& p : c.preds) {
    const auto pred = child("pred");
    setStatus(pred, p.status);
    setDates(pred, std::nullopt, p.dueDay ? std::optional(at(base + *p.dueDay, c.offset, 17)) : std::nullopt);
    depend(task, pred);
  }

  const auto got = Must(svc_->CheckStartDateConflict(ctx(), task));
  EXPECT_EQ(got.HasConflict, c.conflict);
  std::vector<int64_t> days;
  // Adds the offset back before dividing: 17:00 on day 5 at +08:00 is stored as 09:00 UTC, and
  // adding 480 minutes gives local day 5 again.
  for (const auto& b : got.Blockers) days.push_back((b.DueDate + int64_t{c.offset} * 60000) / kDay - base);
  EXPECT_EQ(days, c.blockerDays);
  if (!c.conflict) {
    EXPECT_EQ(got.RequiredStart, 0);
    EXPECT_EQ(got.RequiredDue, 0);
    return;
  }
  EXPECT_EQ(got.RequiredStart, at(base + c.requiredStartDay, c.offset));
  EXPECT_EQ(got.RequiredDue, c.requiredDueDay ? at(base + *c.requiredDueDay, c.offset) : 0);
}

// The start moves to the latest blocker's due day itself, not the day after, and the due date
// keeps its distance in days. Start 0 and due 3 with blockers due on 2 and 5 give start 5 and due
// 5 + 3 = 8. A due day before the start counts as length zero, so start 0, due -2 and a blocker on
// 4 give 4 for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictTest,
    ::testing::Values(
        ConflictCase{"latest blocker sets the start, length kept", 0, 0, 0, 3, {{0, 2}, {1, 5}}, true, 5, 8, {5, 2}},
        ConflictCase{"the same at +08:00", 480, 0, 0, 3, {{0, 2}, {1, 5}}, true, 5, 8, {5, 2}},
        ConflictCase{"without due date", 0, 1, 0, std::nullopt, {{0, 2}, {0, 5}}, true, 5, std::nullopt, {5, 2}},
        ConflictCase{"due before start", 480, 0, 0, -2, {{0, 4}}, true, 4, 4, {4}},
        ConflictCase{"same day, done, undated, abandoned",
                     0,
                     0,
                     0,
                     3,
                     {{0, 0}, {2, 6}, {0, std::nullopt}, {3, 6}},
                     false,
                     0,
                     std::nullopt,
                     {}},
        ConflictCase{"one of them blocks", 0, 0, 0, 0, {{0, 0}, {2, 6}, {0, 1}}, true, 1, 1, {1}},
        ConflictCase{"done task", 0, 2, 0, 3, {{0, 6}}, false, 0, std::nullopt, {}},
        ConflictCase{"abandoned task", 0, 3, 0, 3, {{0, 6}}, false, 0, std::nullopt, {}},
        ConflictCase{"no start date", 0, 0, std::nullopt, 3, {{0, 6}}, false, 0, std::nullopt, {}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "done task" becomes
      // done_task. The cast is needed because isalnum is undefined for negative char values.
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(DependencyServiceTest, ConflictDayOfAnInstantFollowsTheProcessOffset) {
  // Start 15:00 UTC, predecessor due 16:30 UTC the same UTC day.
  const int64_t day = now() / kDay + 5;
  const auto task = child("task");
  const auto pred = child("pred");
  setDates(task, at(day, 0, 15), std::nullopt);
  setDates(pred, std::nullopt, at(day, 0, 16) + 1800000);
  depend(task, pred);
  {
    // The block ends this offset before the next is set, so that each destructor restores the
    // value its own constructor saved.
    const AppOffset utc(0);
    EXPECT_FALSE(Must(svc_->CheckStartDateConflict(ctx(), task)).HasConflict);
  }
  const AppOffset east(480);
  // At +08:00 the start is 23:00 on day and the predecessor is due at 00:30 on day + 1, so the
  // same instants now fall on two days.
  const auto got = Must(svc_->CheckStartDateConflict(ctx(), task));
  EXPECT_TRUE(got.HasConflict);
  EXPECT_EQ(got.RequiredStart, at(day + 1, 480));
  EXPECT_EQ(got.RequiredDue, 0);
}

TEST_F(DependencyServiceTest, ConflictCheckOfAnUnknownTaskFails) {
  auto got = svc_->CheckStartDateConflict(ctx(), "ghost");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(repository::ErrNotFound));
}

}  // namespace
}  // namespace vostrel::service::testing
