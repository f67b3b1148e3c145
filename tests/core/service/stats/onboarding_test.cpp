/*
 * Runs EnsureOnboardingTasks and SeedData against the fixture's database and checks the rows they
 * leave behind. The onboarding tests follow one decision: seed a parent with chained steps, or
 * return a reason for not doing so, with a marker in the settings recording some of these
 * outcomes. The sample data tests check the shape of the seeded tree and that a second run after a
 * cleanup gives the same one. Results are read back through the repositories and plain SQL counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/base/gojson.h"
#include "core/domain/appenv.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/task/stamped_writes.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/onboarding.h"
#include "core/service/task_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service {
namespace {

using testing::aTask;
using testing::Must;
using testing::MustOk;

class OnboardingTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    // The offset outlives a single test, so the old value is kept here and put back in TearDown.
    // 480 minutes is +8 hours, which the expected dates below rely on.
    offset_ = domain::AppOffsetMinutes();
    domain::SetAppOffsetMinutes(480);
    svc_ = std::make_unique<TaskService>(taskRepo_, tagRepo_, settings_);
    svc_->SetSyncWrites(ctx(), std::make_shared<sqlite::StampedTaskWrites>(taskRepo_, commentRepo_));
  }
  void TearDown() override {
    domain::SetAppOffsetMinutes(offset_);
    ServiceDb::TearDown();
  }
  std::string marker() {
    auto s = settings_->GetByKey(ctx(), kOnboardingStateKey);
    // A lookup that gives nothing reads as an empty string, so a missing marker and a stored empty
    // value look the same to the tests.
    return s ? s->Value : "";
  }
  int64_t liveTasks() { return count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL"); }

  int offset_ = 0;
  std::unique_ptr<TaskService> svc_;
};

TEST_F(OnboardingTest, FreshDatabaseGetsSixChainedStepsOverTwelveDays) {
  auto r = Must(svc_->EnsureOnboardingTasks(ctx()));
  EXPECT_TRUE(r.Created);
  EXPECT_EQ(r.Reason, "seeded");
  EXPECT_EQ(marker(), kOnboardingDone);

  auto inbox = Must(svc_->resolveInbox(ctx()));
  auto top = Must(taskRepo_->GetChildren(ctx(), inbox.UUID));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].UUID, r.ParentUUID);
  EXPECT_EQ(top[0].Title, kOnboardingParentTitle);
  auto steps = Must(taskRepo_->GetChildren(ctx(), r.ParentUUID));
  ASSERT_EQ(steps.size(), 6u);
  // Sorting by start date puts the steps in chain order whatever order GetChildren returns; the
  // index checks below depend on it.
  std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.StartDate < b.StartDate; });
  EXPECT_EQ(steps[0].Title, "建一个自己的任务");
  EXPECT_EQ(steps[5].Title, "在面板看今天要做什么");

  // 2024-06-10 in the app zone (+8).
  const auto zone = model::Zone::Fixed("app", 480 * 60);
  const int64_t today = model::Time::Date(2024, 6, 10, 0, 0, 0, 0, zone).UnixMilli();
  constexpr int64_t kDay = 86400000;
  EXPECT_EQ(steps[0].StartDate.UnixMilli(), today);
  // A step ends one second before midnight of its second day: starting on 10 June, the first is
  // due on 11 June at 23:59:59. At two days a step, the sixth starts 5 * 2 = 10 days after the
  // first.
  EXPECT_EQ(steps[0].DueDate.UnixMilli(), today + 2 * kDay - 1000);
  EXPECT_EQ(steps[5].StartDate.UnixMilli(), today + 10 * kDay);
  for (size_t i = 0; i < steps.size(); ++i) {
    auto deps = Must(taskRepo_->ListDependencies(ctx(), steps[i].UUID));
    // Only "up" entries are collected, so each later step must have exactly one, its predecessor;
    // links in the other direction are ignored.
    std::vector<std::string> up;
    for (const auto& d : deps)
      if (d.Direction == "up") up.push_back(d.TaskUUID);
    if (i == 0) {
      EXPECT_TRUE(up.empty());
    } else {
      EXPECT_EQ(up, std::vector<std::string>{steps[i - 1].UUID}) << i;
    }
  }
  // One entry for the parent and one for each of the six steps.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs WHERE source = 'onboarding'"), 7);
}

TEST_F(OnboardingTest, RunsOnceAndRemembersWhy) {
  Must(svc_->EnsureOnboardingTasks(ctx()));
  const int64_t before = liveTasks();
  auto again = Must(svc_->EnsureOnboardingTasks(ctx()));
  EXPECT_FALSE(again.Created);
  EXPECT_EQ(again.Reason, "already_done");
  // A repeat call with the marker in place reports no parent, unlike the call after the marker is
  // deleted in the next test.
  EXPECT_TRUE(again.ParentUUID.empty());
  EXPECT_EQ(liveTasks(), before);
}

TEST_F(OnboardingTest, MarkerRemovedByHandFindsTheParentByTitle) {
  auto first = Must(svc_->EnsureOnboardingTasks(ctx()));
  // With the row gone, the next call has to recognise the existing parent instead. It must return
  // that UUID, write the marker again and add no second set of tasks.
  exec("DELETE FROM settings WHERE key = ?", {std::string(kOnboardingStateKey)});
  const int64_t before = liveTasks();
  auto r = Must(svc_->EnsureOnboardingTasks(ctx()));
  EXPECT_EQ(r.Reason, "already_done");
  EXPECT_EQ(r.ParentUUID, first.ParentUUID);
  EXPECT_EQ(marker(), kOnboardingDone);
  EXPECT_EQ(liveTasks(), before);
}

TEST_F(OnboardingTest, InboxWithTasksIsLeftAlone) {
  auto inbox = Must(svc_->resolveInbox(ctx()));
  addTask(aTask("mine").under(inbox.UUID, inbox.UUID, 1));
  // The baseline is taken after the inbox is resolved and the user's task added, so a difference
  // could only come from EnsureOnboardingTasks.
  const int64_t before = liveTasks();
  auto r = Must(svc_->EnsureOnboardingTasks(ctx()));
  EXPECT_EQ(r.Reason, "has_tasks");
  EXPECT_FALSE(r.Created);
  EXPECT_EQ(marker(), kOnboardingSkippedExisting);
  EXPECT_EQ(liveTasks(), before);
}

TEST_F(OnboardingTest, CloudModeWritesNothing) {
  setSetting("sync_db_cloud_mode", "1");
  auto r = Must(svc_->EnsureOnboardingTasks(ctx()));
  EXPECT_EQ(r.Reason, "cloud_mode");
  // Unlike the has_tasks outcome, this one leaves no marker, so the skip itself is not remembered.
  EXPECT_EQ(marker(), "");
  EXPECT_EQ(liveTasks(), 0);
}

TEST_F(OnboardingTest, ResultJsonLeavesOutAnEmptyParent) {
  model::OJson a, b;
  to_json(a, OnboardingResult{false, "cloud_mode", ""});
  to_json(b, OnboardingResult{true, "seeded", "p-1"});
  // The key is dropped altogether rather than written as an empty string.
  EXPECT_EQ(base::GoJson(a), R"({"created":false,"reason":"cloud_mode"})");
  EXPECT_EQ(base::GoJson(b), R"({"created":true,"reason":"seeded","parent_uuid":"p-1"})");
}

TEST_F(OnboardingTest, SampleDataBuildsFourShallowProjectsUnderTheInbox) {
  MustOk(SeedData(ctx(), *svc_));
  auto inbox = Must(svc_->resolveInbox(ctx()));
  auto projects = Must(taskRepo_->GetChildren(ctx(), inbox.UUID));
  ASSERT_EQ(projects.size(), 4u);
  std::vector<std::string> titles;
  for (const auto& p : projects) {
    titles.push_back(p.Title);
    // Counts live tasks one and two levels below the project: its children by the first parent
    // test, its grandchildren by the subquery, so the UUID is bound twice. A project with two
    // children, one of them having three of its own, counts 5. The depth limit of 3 checked
    // further down means nothing lies deeper.
    const int64_t below = count(
        "SELECT COUNT(*) FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid WHERE t.deleted_at IS NULL AND "
        "tt.depth > 1 AND (tt.parent_task_uuid = ? OR tt.parent_task_uuid IN (SELECT task_uuid FROM task_tree WHERE "
        "parent_task_uuid = ?))",
        {p.UUID, p.UUID});
    EXPECT_GE(below, 1) << p.Title;
    EXPECT_LE(below, 11) << p.Title;
  }
  // binary_search needs the titles sorted by the same ordering it compares with.
  std::sort(titles.begin(), titles.end());
  EXPECT_TRUE(std::binary_search(titles.begin(), titles.end(), "读书笔记"));
  EXPECT_TRUE(std::binary_search(titles.begin(), titles.end(), "Q2 季度总结"));
  EXPECT_LE(count("SELECT MAX(depth) FROM task_tree"), 3);
  // In SQL a comparison with NULL is not true, so a task lacking either date is not counted here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks t WHERE deleted_at IS NULL AND start_date > due_date"), 0);
  // Every sample creation went through the ordinary creation with its log entry.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs WHERE source = 'seed'"),
            count("SELECT COUNT(*) FROM task_tree WHERE depth >= 1"));
}

TEST_F(OnboardingTest, SampleDataIsRepeatable) {
  MustOk(SeedData(ctx(), *svc_));
  // Rows are listed by id, so creation order is compared along with title, depth and status. UUIDs
  // and dates are left out of the comparison.
  auto shape = [&] {
    std::vector<std::string> out;
    auto rows = db_->queryAll(ctx(),
                              "SELECT t.title, tt.depth, t.status FROM tasks t JOIN task_tree tt ON tt.task_uuid = "
                              "t.uuid WHERE tt.depth >= 1 ORDER BY t.id",
                              {});
    for (auto& r : *rows)
      out.push_back(r.text(0) + "/" + std::to_string(r.int64(1)) + "/" + std::to_string(r.int64(2)));
    return out;
  };
  const auto first = shape();
  // The tree rows must go first, since the next statement finds the tasks to delete by their
  // absence from task_tree. Rows at depth 0 stay, and so do their tasks.
  exec("DELETE FROM task_tree WHERE depth >= 1");
  exec("DELETE FROM tasks WHERE uuid NOT IN (SELECT task_uuid FROM task_tree)");
  MustOk(SeedData(ctx(), *svc_));
  EXPECT_EQ(shape(), first);
}

}  // namespace
}  // namespace vostrel::service
