/*
 * Checks what purging soft-deleted tasks and old change logs removes, what it keeps and what it
 * reports. A test writes rows through the fixture, runs a TaskUsageRepo over the same database,
 * then compares counts, surviving rows and log lines. The task purge deletes through a
 * TaskPurgeStore, which is either the fixture's own repository or a ScriptedPurger around it that
 * can change rows between candidates or fail one call. Ages are measured from the fixture's clock,
 * which stands still during a test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/usage.h"
#include "tests/core/repository/sqlite/db/maint_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

// Forwards to the real purge, after running `before` (call number from 1)
// and failing the call numbered `failOn`.
class ScriptedPurger final : public repository::TaskPurgeStore {
 public:
  // Calls are numbered from 1, so the default failOn of 0 never fails one.
  ScriptedPurger(TaskRepo& real, std::function<void(int, std::string_view)> before, int failOn = 0)
      : real_(real), before_(std::move(before)), failOn_(failOn) {}
  base::Result<int64_t> PurgeLocalTask(const base::Ctx& ctx, std::string_view uuid) override {
    ++calls;
    // Runs ahead of the failure check, so the hook also sees the call that is about to fail. It
    // may be empty.
    if (before_) before_(calls, uuid);
    // Returns without reaching the real store, so this task's rows stay as they were.
    if (calls == failOn_) return base::Fail(base::Error("disk I/O error"));
    return real_.PurgeLocalTask(ctx, uuid);
  }
  int calls = 0;

 private:
  // Not owned; the repository must outlive this object.
  TaskRepo& real_;
  std::function<void(int, std::string_view)> before_;
  int failOn_;
};

class PurgeTest : public MaintTest {
 protected:
  std::shared_ptr<repository::TaskPurgeStore> realPurger() {
    // repo_ keeps ownership, so the deleter does nothing. The pointer must not be used once the
    // fixture has released repo_.
    return std::shared_ptr<repository::TaskPurgeStore>(repo_.get(), [](repository::TaskPurgeStore*) {});
  }
  TaskUsageRepo usage(std::shared_ptr<repository::TaskPurgeStore> purger = nullptr) {
    return TaskUsageRepo(db_, purger ? std::move(purger) : realPurger());
  }
  // Puts a text where the other rows hold milliseconds. Check constraints are off just for this
  // UPDATE, so that they cannot reject it.
  void setDeletedText(std::string_view uuid, std::string_view text) {
    exec("PRAGMA ignore_check_constraints = ON");
    exec("UPDATE tasks SET deleted_at = ? WHERE uuid = ?", {text, uuid});
    exec("PRAGMA ignore_check_constraints = OFF");
  }
  int64_t cutoff() const { return now() - kDay; }
};

TEST_F(PurgeTest, PurgesOnlyTasksThatAreSafeToForget) {
  // A day earlier than the cutoff, so age alone would let every task made by the helper below go.
  const int64_t old = now() - 2 * kDay;
  struct Case {
    std::string uuid;
    bool purged;
  };
  std::vector<Case> cases;
  // Records the expected outcome and returns a row that is already deleted, so each case only adds
  // what sets it apart.
  auto task = [&](std::string uuid, bool purged) -> TaskRow {
    cases.push_back({uuid, purged});
    return aTask(std::move(uuid)).deleted(old);
  };

  add(task("old", true));
  // Deleted 23 hours ago, an hour after the cutoff of 24 hours.
  add(task("recent", false).deleted(now() - 23 * 3'600'000));
  add(task("inbox", false));
  setSetting("inbox_task_uuid", "inbox");
  add(task("pending", false).pending());
  add(task("pending-log", false));
  addLog("cl-1", "pending-log", old, 0, "comment");  // a waiting log of any kind keeps the task
  add(task("pushed-log", true));
  // The fourth argument sets the log's state: 0 is waiting, a time is pushed, -1 is skipped. Only
  // the waiting one holds its task back.
  addLog("cl-2", "pushed-log", old, old + 1);
  add(task("skipped-log", true));
  addLog("cl-3", "skipped-log", old, -1);
  // Deleted itself, but kept because its child is live and still points to it.
  add(task("parent-live", false));
  cases.push_back({"live-child", false});
  add(aTask("live-child").under("parent-live", "parent-live", 1));
  add(task("parent-dead", true));
  cases.push_back({"dead-child", true});
  add(aTask("dead-child").under("parent-dead", "parent-dead", 1).deleted(old));
  // Old rows may hold a time text; it is read as UTC, whole seconds.
  add(task("text-old", true));
  setDeletedText("text-old", "2024-06-01 10:00:00");
  add(task("text-after-cutoff", false));
  setDeletedText("text-after-cutoff", "2024-06-09 07:00:00");  // cutoff is 2024-06-09 06:13:20 UTC
  add(task("text-unreadable", false));
  setDeletedText("text-unreadable", "yesterday");
  cases.push_back({"live", false});
  add(aTask("live"));

  auto repo = usage();
  domain::UsageReport before;
  // Taken before the purge, which removes the very rows this preview counts.
  Must(repo.Usage(ctx(), dbPath(), before));

  PurgeCounts counts;
  Must(repo.PurgeSoftDeletedBefore(ctx(), cutoff(), counts));

  for (const auto& c : cases) EXPECT_EQ(taskExists(c.uuid), !c.purged) << c.uuid;
  // old, pushed-log, skipped-log, parent-dead, dead-child and text-old.
  EXPECT_EQ(counts.tasks, 6);
  EXPECT_EQ(counts.relatedRows, 8);  // six tree rows and two change logs
  EXPECT_EQ(text("SELECT parent_task_uuid FROM task_tree WHERE task_uuid = 'live-child'"), "parent-live");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs WHERE uuid = 'cl-1'"), 1);
  // The report's preview agrees with what the purge did.
  EXPECT_EQ(before.SoftDeletedPurgeable, counts.tasks);
  EXPECT_EQ(before.SoftDeletedRelatedRows, counts.relatedRows);
  EXPECT_EQ(logs_->with("purge: soft deleted purged").size(), 1u);
  EXPECT_NE(logs_->with("purge: soft deleted purged")[0].find("candidates=6"), std::string::npos);
}

TEST_F(PurgeTest, SkipsACandidateRestoredBeforeItsTurn) {
  for (std::string u : {"a", "b", "c"}) add(aTask(u).deleted(now() - 2 * kDay));
  std::string restored;
  auto purger = std::make_shared<ScriptedPurger>(*repo_, [&](int call, std::string_view uuid) {
    if (call != 1) return;
    // Picks a task other than the one being purged now, so the test holds whatever order the
    // candidates come in.
    restored = uuid == "a" ? "b" : "a";
    exec("UPDATE tasks SET deleted_at = NULL WHERE uuid = ?", {restored});
  });
  auto repo = usage(purger);

  PurgeCounts counts;
  Must(repo.PurgeSoftDeletedBefore(ctx(), cutoff(), counts));

  EXPECT_EQ(counts.tasks, 2);
  // Three candidates, two calls: the restored one is dropped before it gets to the purger.
  EXPECT_EQ(purger->calls, 2);
  EXPECT_TRUE(taskExists(restored));
  auto skipped = logs_->with("purge: candidate no longer purgeable, skipped");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("uuid=" + restored), std::string::npos);
}

TEST_F(PurgeTest, StopsAtAFailedPurgeAndKeepsTheWorkDone) {
  for (std::string u : {"a", "b", "c"}) add(aTask(u).deleted(now() - 2 * kDay));
  // No hook; the second of three purges fails.
  auto purger = std::make_shared<ScriptedPurger>(*repo_, nullptr, 2);
  auto repo = usage(purger);

  PurgeCounts counts;
  auto st = repo.PurgeSoftDeletedBefore(ctx(), cutoff(), counts);

  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "disk I/O error");
  // The counts are filled in even though the call returns an error: one task and its one tree row.
  EXPECT_EQ(counts.tasks, 1);
  EXPECT_EQ(counts.relatedRows, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 2);
  // The third candidate is not tried after the failure.
  EXPECT_EQ(purger->calls, 2);
  auto failed = logs_->with("purge: PurgeLocalTask failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find("done=1"), std::string::npos);
}

TEST_F(PurgeTest, ChangeLogPurgeKeepsPendingLogsAndOtherEntities) {
  const int64_t old = now() - 10 * kDay;
  add(aTask("t"));
  // All but "young" are ten days old against a cutoff of seven, so age does not explain why
  // "pending" and "comment-log" stay.
  addLog("skipped", "t", old, -1);
  addLog("pushed", "t", old, old + 5);
  addLog("pending", "t", old, 0);
  addLog("comment-log", "t", old, old + 5, "comment");
  addLog("young", "t", now(), now());

  auto repo = usage();
  auto n = repo.PurgeChangeLogsBefore(ctx(), now() - 7 * kDay);

  // Stops the test here on an error, since *n below needs a value.
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(*n, 2);
  // A set, because the query gives no order.
  std::set<std::string> left;
  for (const auto& r : Must(db_->queryAll(ctx(), "SELECT uuid FROM task_change_logs"))) left.insert(r.text(0));
  EXPECT_EQ(left, (std::set<std::string>{"pending", "comment-log", "young"}));
  EXPECT_EQ(logs_->with("purge: change logs deleted").size(), 1u);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
