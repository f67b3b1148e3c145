// A task service over a fresh database (cloud mode on, a counting cloud push)
// with one root that the listed tasks hang below, and helpers for dates,
// tags, emojis and dependency edges.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/appenv.h"
#include "core/repository/params.h"
#include "core/service/task_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service::testing {

inline constexpr int64_t kDay = 86400000;

// Sets the process-wide app offset for one test.
class AppOffset {
 public:
  explicit AppOffset(int minutes) : saved_(domain::AppOffsetMinutes()) { domain::SetAppOffsetMinutes(minutes); }
  ~AppOffset() { domain::SetAppOffsetMinutes(saved_); }
  AppOffset(const AppOffset&) = delete;
  AppOffset& operator=(const AppOffset&) = delete;

 private:
  int saved_;
};

// The instant `hours` after the opening of day `day` at the offset.
inline int64_t at(int64_t day, int offsetMinutes, int64_t hours = 0) {
  return day * kDay - int64_t{offsetMinutes} * 60000 + hours * 3600000;
}

class FilteredServiceTest : public ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    setSetting("sync_db_cloud_mode", "1");
    svc_ = std::make_unique<TaskService>(taskRepo_, tagRepo_, settings_);
    svc_->SetCloudPush(ctx(), push_);
    root_ = addTask(aTask("收件箱").numbered(0));
    logs_->clear();
  }

  // A task directly below the root with the next display number.
  std::string child(const std::string& title, TaskSpec spec = {}) {
    spec.title = title;
    if (!spec.parent) spec.under(root_, root_, 1);
    if (!spec.displayID) spec.numbered(++nextNumber_);
    return addTask(spec);
  }
  void setDates(const std::string& uuid, std::optional<int64_t> start, std::optional<int64_t> due) {
    exec("UPDATE tasks SET start_date = ?, due_date = ? WHERE uuid = ?", {start, due, uuid});
  }
  void setStatus(const std::string& uuid, int64_t status) {
    exec("UPDATE tasks SET status = ? WHERE uuid = ?", {status, uuid});
  }
  void tag(const std::string& uuid, const std::vector<std::string>& names) {
    std::vector<std::string> uuids;
    for (const auto& n : names) uuids.push_back(Must(tagRepo_->CreateTag(ctx(), n, "#999999")).UUID);
    MustOk(tagRepo_->SetTaskTags(ctx(), uuid, uuids));
  }
  void depend(const std::string& task, const std::string& on) {
    MustOk(taskRepo_->AddDependency(ctx(), task, on, "FS"));
  }
  int64_t liveEdges(const std::string& task, const std::string& on) {
    return count(
        "SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = ? AND depends_on_uuid = ? "
        "AND deleted_at_ms IS NULL",
        {task, on});
  }
  int64_t changeLogs(const std::string& uuid) {
    return count("SELECT COUNT(*) FROM task_change_logs WHERE task_uuid = ?", {uuid});
  }

  // Every status shown, the root's children, newest first.
  [[nodiscard]] repository::FilteredTaskParams everything(std::string search = {}) const {
    repository::FilteredTaskParams p;
    p.ShowTodo = p.ShowInProgress = p.ShowDone = p.ShowDiscard = true;
    p.ParentUUID = root_;
    p.Search = std::move(search);
    return p;
  }
  [[nodiscard]] repository::TimeContext today() const {
    repository::TimeContext tc;
    tc.NowUnix = now();
    tc.StartOfToday = now() / kDay * kDay;
    tc.EndOfToday = tc.StartOfToday + kDay;
    return tc;
  }
  static std::vector<std::string> uuidsOf(const std::vector<domain::Task>& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t.UUID);
    return out;
  }

  std::shared_ptr<FakeCloudPush> push_ = std::make_shared<FakeCloudPush>();
  std::unique_ptr<TaskService> svc_;
  std::string root_;
  int64_t nextNumber_ = 0;
};

}  // namespace vostrel::service::testing
