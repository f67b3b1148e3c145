/*
 * Creates tasks through the service and then checks what was left behind: stored rows, change log
 * entries, captured log lines, events and push requests. CreateTreeTask places a task in the
 * user's single tree, so most tests make the root first and hang children below it; Create makes a
 * stand-alone root instead. Behaviour is steered by rows in the settings table, such as the cloud
 * mode that turns pushes on, and these must be written before the call under test. The last tests
 * call the roll-up towards the root directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/service/changelog_sink.h"
#include "tests/core/service/task/task_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The fixture's clock reads 2024-06-10 06:13:20 UTC.
constexpr int64_t kMidnightUTC = 1717977600000;    // 2024-06-10 00:00 UTC
// Eight hours before the UTC midnight, since the day starts earlier at +08:00: 1717977600000 -
// 28800000.
constexpr int64_t kMidnightPlus8 = 1717948800000;  // 2024-06-10 00:00 at +08:00
constexpr int64_t kDayMs = 86400000;

model::Time utcAt(int64_t ms) {
  return model::Time::UnixMilli(ms, model::Zone::UTC());
}

std::vector<std::string> entryFields(const domain::TaskChangeLog& log) {
  std::vector<std::string> out;
  for (const auto& c : log.Changes) out.push_back(c.Field + ":" + c.Old + "->" + c.New);
  return out;
}

class CreateTest : public TaskCoreTest {
 protected:
  // Takes the options by value and moves its own copy on, so a test can change one field of its
  // CreateOptions and call again.
  base::Result<domain::TaskNode> create(CreateOptions o, std::vector<TreeTaskOption> opts = {}) {
    return svc_->CreateTreeTask(ctx(), std::move(o), opts);
  }
  int64_t liveTasks() { return count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL"); }
};

TEST_F(CreateTest, BlankTitleIsRequiredBeforeTheLengthRule) {
  CreateOptions o;
  // Forty blanks also exceed the 25-character limit, so the message tells which rule ran first.
  o.Title = std::string(40, ' ');
  auto r = create(o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "title is required");

  // 26 characters, one over the limit.
  o.Title = "一二三四五六七八九十一二三四五六七八九十一二三四五六";
  r = create(o);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrTitleTooLong));
  EXPECT_EQ(liveTasks(), 0);

  // Lifts the length rule for the same title that was refused just above.
  o.AllowLongTitle = true;
  EXPECT_TRUE(create(o).has_value());
}

TEST_F(CreateTest, AMissingDateDefaultsToTodayEvenAgainstTheGivenOne) {
  struct Case {
    const char* name;
    std::optional<int64_t> start, due;
    bool skip;
    int64_t wantStart, wantDue;  // 0: unset
    std::string err;
  };
  const int64_t today = kMidnightUTC;
  // A missing date becomes today, and the order check runs after that. A lone start on 2024-06-15
  // gets the due date 2024-06-10 and is refused, while a lone start on 2024-06-01 gets the same
  // due date and passes. A lone due date mirrors this: the past one fails against today's start.
  // With the defaults skipped, a lone start stays alone and nothing is compared.
  const std::vector<Case> cases = {
      {"no dates", {}, {}, false, today, today, ""},
      {"no dates, no defaults", {}, {}, true, 0, 0, ""},
      {"equal dates", today + 2 * kDayMs, today + 2 * kDayMs, false, today + 2 * kDayMs, today + 2 * kDayMs, ""},
      {"only a future start", today + 5 * kDayMs, {}, false, 0, 0, "due_date 2024-06-10 is before start_date 2024-06-15"},
      {"only a past start", today - 9 * kDayMs, {}, false, today - 9 * kDayMs, today, ""},
      {"only a past due date",
       {},
       today - 9 * kDayMs,
       false,
       0,
       0,
       "due_date 2024-06-01 is before start_date 2024-06-10"},
      {"only a future due date", {}, today + 10 * kDayMs, false, today, today + 10 * kDayMs, ""},
      {"only a start, no defaults", today + 5 * kDayMs, {}, true, today + 5 * kDayMs, 0, ""},
      {"due before start", today + 2 * kDayMs, today + kDayMs, false, 0, 0,
       "due_date 2024-06-11 is before start_date 2024-06-12"},
  };
  // One root serves all cases, because a second one would be refused before the dates matter.
  auto root = makeRoot();
  for (const auto& c : cases) {
    CreateOptions o;
    o.Title = c.name;
    if (c.start) o.StartDate = utcAt(*c.start);
    if (c.due) o.DueDate = utcAt(*c.due);
    o.SkipDateDefaults = c.skip;
    auto r = create(o, {WithParent(root)});
    if (!c.err.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message(), c.err);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    // Reads the task back from storage, so the dates checked are the saved ones and not those of
    // the returned node.
    auto t = task(r->UUID);
    EXPECT_EQ(t.StartDate.IsZero() ? 0 : t.StartDate.UnixMilli(), c.wantStart) << c.name;
    EXPECT_EQ(t.DueDate.IsZero() ? 0 : t.DueDate.UnixMilli(), c.wantDue) << c.name;
  }
}

TEST_F(CreateTest, DefaultDatesAreTheLocalMidnightAtTheAppOffset) {
  // 480 minutes is +08:00. The fixture's clock then reads 14:13 on the same day, so the date text
  // stays 2024-06-10 while the stored instant moves back by eight hours.
  domain::SetAppOffsetMinutes(480);
  auto root = makeRoot();
  auto t = task(root);
  EXPECT_EQ(t.StartDate.UnixMilli(), kMidnightPlus8);
  EXPECT_EQ(t.DueDate.UnixMilli(), kMidnightPlus8);
  auto logs = changeLogs(root);
  ASSERT_THAT(logs, SizeIs(1));
  EXPECT_THAT(entryFields(logs[0]), ElementsAre("title:->收集箱", "status:->待办", "startDate:->2024-06-10",
                                                "dueDate:->2024-06-10", "points:->0.1"));
}

TEST_F(CreateTest, NewTaskIsStarredToDoWithDefaultPointsAndTheCurrentUserAsCreator) {
  setSetting("current_user_uuid", "USER-1");
  auto root = makeRoot();
  auto t = task(root);
  EXPECT_TRUE(t.Star);
  EXPECT_EQ(t.StarredAt.Time.UnixMilli(), now());
  EXPECT_EQ(t.Status, domain::Status::Todo);
  // Hundredths of a point: 10 is the 0.1 that the creation entry shows.
  EXPECT_EQ(t.PointsCenti, 10);
  EXPECT_EQ(t.CreatorUUID, "USER-1");
  EXPECT_EQ(t.CreatedAt, now());
}

TEST_F(CreateTest, OnlyOneRootPerUser) {
  auto root = makeRoot("收集箱");
  // Leaving out the parent and passing an empty one both ask for a root, so both have to meet the
  // same refusal.
  for (auto opts : {std::vector<TreeTaskOption>{}, std::vector<TreeTaskOption>{WithParent("")}}) {
    CreateOptions o;
    o.Title = "第二棵树";
    auto r = create(o, opts);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrRootAlreadyExists));
    // The refusal adds the title of the existing root to the text of ErrRootAlreadyExists, yet
    // is() must still match it.
    EXPECT_EQ(r.error().message(), std::string(ErrRootAlreadyExists.message()) + "（已存在根任务 \"收集箱\"）");
  }
  EXPECT_EQ(liveTasks(), 1);
  EXPECT_THAT(logs_->with("task_service refused to create a second root", root), SizeIs(2));
}

// No root exists beforehand, so all four threads may find none and try to insert. The number of
// successful calls and the number of parentless rows are both checked: a caller must not be told
// of a root that was not kept.
TEST_F(CreateTest, ConcurrentFirstRootsLeaveOneRoot) {
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      CreateOptions o;
      o.Title = fmt::format("根 {}", i);
      if (svc_->CreateTreeTask(ctx(), o).has_value()) ++created;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE parent_task_uuid IS NULL"), 1);
}

TEST_F(CreateTest, ChildTakesTheParentsRootAndNextDepth) {
  auto root = makeRoot();
  auto child = makeChild(root, "子");
  CreateOptions o;
  o.Title = "孙";
  auto grandchild = Must(create(o, {WithParent(child)}));
  EXPECT_EQ(grandchild.RootTaskUUID, root);
  EXPECT_EQ(grandchild.ParentTaskUUID, child);
  EXPECT_EQ(grandchild.Depth, 2);
  EXPECT_TRUE(grandchild.DisplayID.has_value());
  EXPECT_THAT(grandchild.Children, IsEmpty());
  // The roll-up climbs from the parent to the root.
  EXPECT_THAT(logs_->with("DEBUG-sync-up", "stopReason=root"), SizeIs(2));
  // Creating the child had already caused one climb that ended at the root. The grandchild's climb
  // takes in the child and the root, which makes two hops.
  EXPECT_THAT(logs_->with("DEBUG-sync-up", "hops=2"), SizeIs(1));
}

TEST_F(CreateTest, MissingParentFailsWithTheStorageNotFound) {
  makeRoot();
  CreateOptions o;
  o.Title = "孤儿";
  auto r = create(o, {WithParent("NO-SUCH")});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(repository::ErrNotFound));
  // The root is still the one live task, so the failed create left no row behind.
  EXPECT_EQ(liveTasks(), 1);
}

TEST_F(CreateTest, DepthRulesUnderDeepParents) {
  auto root = makeRoot();
  // These rows go straight into storage with a depth chosen by hand. All three sit directly under
  // the root, which spares building real chains; the rules go by the stored depth.
  auto at4 = addTask(aTask("d4").under(root, root, 4));
  auto at14 = addTask(aTask("d14").under(root, root, 14));
  auto at15 = addTask(aTask("d15").under(root, root, 15));
  CreateOptions o;
  o.Title = "新";

  // The new task would be at depth 5, past the default limit of 4. That is a warning which
  // WithForceCreate overrides.
  auto warn = create(o, {WithParent(at4)});
  ASSERT_FALSE(warn.has_value());
  EXPECT_EQ(warn.error().message(), "DEPTH_WARN:当前层级上限为 4 层，可前往设置提高上限");
  EXPECT_TRUE(create(o, {WithParent(at4), WithForceCreate()}).has_value());

  setSetting("max_task_depth", "16");
  EXPECT_EQ(Must(create(o, {WithParent(at14)})).Depth, 15);
  // Depths run from 0 to 15, so a child of depth 15 would open a seventeenth level. Neither the
  // setting nor force lifts this limit.
  auto limit = create(o, {WithParent(at15), WithForceCreate()});
  ASSERT_FALSE(limit.has_value());
  EXPECT_EQ(limit.error().message(), "DEPTH_LIMIT:已超过最高层级限制（16 层）");
}

TEST_F(CreateTest, LeafWithDependenciesRefusesAChildUnlessReleased) {
  auto root = makeRoot();
  auto a = makeChild(root, "甲");
  auto b = makeChild(root, "乙");
  MustOk(svc_->AddDependency(ctx(), a, b));
  CreateOptions o;
  o.Title = "子";
  auto r = create(o, {WithParent(a)});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "DEP_PROMOTE:「甲」存在 1 条依赖关系，无法创建子任务");
  // Releasing removes the parent's dependencies as part of the create, which the empty list below
  // confirms.
  EXPECT_TRUE(create(o, {WithParent(a), WithReleaseParentDeps()}).has_value());
  EXPECT_THAT(Must(svc_->ListDependencies(ctx(), a)), IsEmpty());
}

TEST_F(CreateTest, CreationEntryCarriesTheSourceAndTheUser) {
  auto root = makeRoot();
  CreateOptions o;
  // The blanks around title and description must be gone from the entry as well as from the task.
  // Skipping the date defaults keeps both dates out of the entry.
  o.Title = "  写报告 ";
  o.Description = " 细节 ";
  o.Priority = 2;
  o.Points = 1.5;
  o.SkipDateDefaults = true;
  auto t = Must(create(o, {WithParent(root), WithSource("cli")}));
  EXPECT_EQ(t.Title, "写报告");
  auto logs = changeLogs(t.UUID);
  ASSERT_THAT(logs, SizeIs(1));
  EXPECT_EQ(logs[0].Source, "cli");
  EXPECT_EQ(logs[0].Operator, "user");
  EXPECT_EQ(logs[0].EntityType, "task");
  EXPECT_THAT(entryFields(logs[0]),
              ElementsAre("title:->写报告", "description:->细节", "status:->待办", "points:->1.5", "priority:->2"));
}

TEST_F(CreateTest, EntriesGoThroughTheBackgroundWriterWhenOneIsSet) {
  auto sink = ChangeLogSink::Start(ctx(), taskRepo_);
  svc_->SetChangeLogSink(ctx(), sink);
  auto root = makeRoot();
  // The entry may still be waiting in the sink, so it has to be flushed before the log is read.
  MustOk(sink->Flush(ctx()));
  EXPECT_THAT(changeLogs(root), SizeIs(1));
  sink->Stop(ctx());
}

TEST_F(CreateTest, CloudModeChildWithAProvisionalNumberGetsASystemEntryAndAPush) {
  setSetting("sync_db_cloud_mode", "1");
  auto root = makeRoot();
  EXPECT_EQ(push_->requests(), 1);
  for (const auto& l : changeLogs(root)) EXPECT_NE(l.Operator, "system");

  auto first = makeChild(root, "一");
  auto second = makeChild(root, "二");
  // One request for the root and one for each child.
  EXPECT_EQ(push_->requests(), 3);
  int provisional = 0;
  for (const auto& uuid : {first, second}) {
    auto t = task(uuid);
    auto logs = changeLogs(uuid);
    // DidOffline together with a number marks a task numbered locally. It carries a second entry,
    // written by the system after the creation entry; other tasks have the creation entry alone.
    if (t.DidOffline == 1 && t.DisplayID) {
      ++provisional;
      ASSERT_THAT(logs, SizeIs(2));
      EXPECT_EQ(logs[1].Operator, "system");
      ASSERT_THAT(logs[1].Changes, SizeIs(1));
      EXPECT_EQ(logs[1].Changes[0].Field, "_action");
      EXPECT_EQ(logs[1].Changes[0].New, fmt::format("同步积压中，已分配本地编号 #{}（待云端号）", *t.DisplayID));
    } else {
      EXPECT_THAT(logs, SizeIs(1));
    }
  }
  // The second child queues behind the first, still unnumbered one.
  EXPECT_EQ(provisional, 1);
  EXPECT_EQ(task(second).DidOffline, 1);
}

TEST_F(CreateTest, NoPushOutsideCloudMode) {
  auto root = makeRoot();
  makeChild(root, "子");
  EXPECT_EQ(push_->requests(), 0);
}

TEST_F(CreateTest, FlatCreateMakesAStandAloneRootAndPublishes) {
  makeRoot();
  CreateOptions o;
  o.Title = "平铺";
  // Succeeds although a root exists: the one-root rule of CreateTreeTask does not apply here. The
  // third argument becomes the Source of the entry.
  auto t = Must(svc_->Create(ctx(), o, "seed"));
  EXPECT_FALSE(t.UUID.empty());
  EXPECT_EQ(task(t.UUID).RootTaskUUID, t.UUID);
  EXPECT_THAT(events(), ElementsAre("task_added " + t.UUID));
  auto logs = changeLogs(t.UUID);
  ASSERT_THAT(logs, SizeIs(1));
  EXPECT_EQ(logs[0].Source, "seed");

  o.Title = " ";
  auto r = svc_->Create(ctx(), o, "seed");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "title is required");
}

TEST_F(CreateTest, SyncUpStopsAfterSixteenHops) {
  std::string root = addTask(aTask("r"));
  std::string parent = root;
  // Eighteen tasks in one line, from r down to d17. Counting the start as the first hop, sixteen
  // hops end at d2, short of the root.
  for (int d = 1; d <= 17; ++d) parent = addTask(aTask(fmt::format("d{}", d)).under(parent, root, d));
  svc_->syncUp(ctx(), parent);
  EXPECT_THAT(logs_->with("task_service sync up hit hop limit", "hops=16"), SizeIs(1));
  EXPECT_THAT(logs_->with("DEBUG-sync-up", "stopReason=depth_limit"), SizeIs(1));
  // Cleared so that the last check sees only the two calls without a starting task, which must
  // return without logging.
  logs_->clear();
  svc_->syncUp(ctx(), std::nullopt);
  svc_->syncUp(ctx(), "");
  EXPECT_THAT(logs_->with("DEBUG-sync-up"), IsEmpty());
}

TEST_F(CreateTest, SyncFromChildrenRollsUpAndPushesInCloudMode) {
  setSetting("sync_db_cloud_mode", "1");
  auto root = makeRoot();
  // Creating the root in cloud mode has already asked for a push, which would otherwise be counted
  // here.
  push_->reset();
  MustOk(svc_->SyncFromChildren(ctx(), root));
  EXPECT_EQ(push_->requests(), 1);
}

}  // namespace
}  // namespace vostrel::service::testing
