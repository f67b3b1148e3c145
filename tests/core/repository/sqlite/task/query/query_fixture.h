// The query tests: the task repository's fixture with a fixed "today", and
// the small writes the cases need beyond a task row (dates, stars, tags,
// change times, the recorded Inbox).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/domain/task.h"
#include "core/repository/params.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/task/display_id_alloc.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {

// 2024-06-10 00:00 in the test zone (Asia/Shanghai); the fixture's clock reads 14:13 that day.
inline constexpr int64_t kToday = 1717948800000;

// Keeps the order of the tasks, so a test can compare the result with an ordered matcher and check
// the sorting as well as the contents.
inline std::vector<std::string> UUIDs(const std::vector<domain::Task>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.UUID);
  return out;
}

// Takes its argument by value and sorts that copy, for comparisons in which the order of the rows
// is not part of the expectation.
inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Fails the allocation of the given root.
class FailingAllocator final : public DisplayAllocator {
 public:
  explicit FailingAllocator(std::string root) : root_(std::move(root)) {}
  base::Result<DisplayRange> Allocate(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID,
                                      int64_t n) override {
    // The refusal comes before the real allocator is reached, and other roots still get real
    // numbers. One call over several roots can therefore succeed for the first and fail at a later
    // one.
    if (rootUUID == root_) return base::Fail(base::Error("allocator refused"));
    return real_.Allocate(ctx, tx, rootUUID, n);
  }

 private:
  std::string root_;
  minFreeAllocator real_;
};

class QueryTest : public TaskRepoTest {
 protected:
  // All three times are milliseconds. NowUnix is 14:00 of the same day (kToday + 50,400,000), a
  // little before the fixture clock's 14:13, so tests that mix the two must not expect them to be
  // equal.
  [[nodiscard]] static repository::TimeContext today() {
    repository::TimeContext tc;
    tc.StartOfToday = kToday;
    tc.EndOfToday = kToday + kDay;
    tc.NowUnix = kToday + 14 * 3600000;
    return tc;
  }
  // Every status shown, the given parent.
  [[nodiscard]] static repository::FilteredTaskParams allUnder(std::string parent) {
    // Fields not set here keep the defaults of the params type, so a test sets its own sorting,
    // period, search, tag and paging on the returned copy.
    repository::FilteredTaskParams p;
    p.ShowTodo = p.ShowInProgress = p.ShowDone = p.ShowDiscard = true;
    p.ParentUUID = std::move(parent);
    return p;
  }

  // Both columns are written each time: passing nullopt for one clears a date set earlier rather
  // than keeping it. As with the other setters here, the task must already be added, because an
  // UPDATE that matches no uuid succeeds without changing anything.
  void setDates(std::string_view uuid, std::optional<int64_t> start, std::optional<int64_t> due) {
    exec("UPDATE tasks SET start_date = ?, due_date = ? WHERE uuid = ?", {start, due, uuid});
  }
  void setPlanned(std::string_view uuid, std::optional<int64_t> from, std::optional<int64_t> to) {
    exec("UPDATE tasks SET planned_start = ?, planned_end = ? WHERE uuid = ?", {from, to, uuid});
  }
  void setUpdated(std::string_view uuid, int64_t ms) {
    exec("UPDATE tasks SET updated_at = ? WHERE uuid = ?", {ms, uuid});
  }
  void setStar(std::string_view uuid) { exec("UPDATE tasks SET star = 1 WHERE uuid = ?", {uuid}); }
  void addTag(std::string_view tagUUID, std::string_view name) {
    exec("INSERT INTO tags (uuid, name, color, created_at, updated_at) VALUES (?, ?, '', 1, 1)", {tagUUID, name});
  }
  // Without deletedAt the link is live; with a time it is stored as a deleted link, which lets a
  // test check that a removed tag no longer matches. The tag itself comes from addTag.
  void tagTask(std::string_view task, std::string_view tagUUID, std::optional<int64_t> deletedAt = std::nullopt) {
    exec(
        "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, created_at, updated_at) "
        "VALUES ('task', ?, ?, ?, 1, 1, 1)",
        {task, tagUUID, deletedAt});
  }
  void recordInbox(std::string_view uuid) {
    exec("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', ?, 1)", {uuid});
  }
  // The archived flag travels in the context and not in the parameters, so the same repository
  // call can be made with and without archived tasks.
  [[nodiscard]] base::Ctx withArchived() const { return WithIncludeArchived(ctx(), true); }
};

}  // namespace vostrel::sqlite::testing
