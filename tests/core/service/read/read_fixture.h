// A task service over a fresh database with the real repositories, stamped
// writes, comments, a counting cloud push (cloud mode on) and an event bus.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/event/bus.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/task/stamped_writes.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/comment_service.h"
#include "core/service/task_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service::testing {

// Base for the read, archive, delete and Inbox tests. They act through `svc_` and check the
// outcome through the shared repositories, the push counter, the bus and the logs.
class TaskServiceTest : public ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    setSetting("sync_db_cloud_mode", "1");
    svc_ = std::make_unique<TaskService>(taskRepo_, tagRepo_, settings_);
    // The stamped writes use the same repositories as the service and the tests, so all of them
    // see the same rows.
    svc_->SetSyncWrites(ctx(), std::make_shared<sqlite::StampedTaskWrites>(taskRepo_, commentRepo_));
    svc_->SetCommentService(ctx(), std::make_shared<CommentService>(commentRepo_, nullptr));
    svc_->SetCloudPush(ctx(), push_);
    bus_ = std::make_shared<event::EventBus>();
    // Subscribed before a test acts, so that `events` can return what the test causes.
    sub_ = bus_->Subscribe(ctx());
    svc_->SetEventBus(ctx(), bus_);
    // Drops whatever the wiring above logged; tests that count log lines start from none.
    logs_->clear();
  }

  // The events published so far, as "type id".
  std::vector<std::string> events() {
    // Draining the queue consumes it: a second call returns only events published since the first.
    std::vector<std::string> out;
    while (auto e = sub_.queue->TryReceive()) out.push_back(e->Type + " " + e->Data.value("id", ""));
    return out;
  }

  std::string fieldHLC(const std::string& uuid) {
    auto r = db_->queryRow(base::Ctx::Background(), "SELECT COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?", {uuid});
    // Gives an empty string for a null stamp map, and also when the query yields no row.
    return r ? r->text(0) : "";
  }
  int64_t syncState(const std::string& uuid) {
    // A null state reads as 0, the same as an unsynced-change flag that was never set.
    return count("SELECT COALESCE(sync_state, 0) FROM tasks WHERE uuid = ?", {uuid});
  }
  int64_t changeLogs(const std::string& uuid) {
    return count("SELECT COUNT(*) FROM task_change_logs WHERE task_uuid = ?", {uuid});
  }
  void addComment(const std::string& taskUUID, const std::string& text) {
    auto c = domain::NewEntityComment(ctx(), "task", taskUUID, text);
    MustOk(commentRepo_->InsertComment(ctx(), c));
  }
  // Marks the setting rows as a trusted Inbox identity.
  void observeInbox(const std::string& uuid) {
    setSetting("inbox_task_uuid", uuid);
    // The source repeats the uuid after its prefix, and both rows must name the same task for the
    // identity to be trusted.
    setSetting("inbox_identity_source", "observed:" + uuid);
  }

  std::shared_ptr<FakeCloudPush> push_ = std::make_shared<FakeCloudPush>();
  std::shared_ptr<event::EventBus> bus_;
  event::Subscription sub_;
  std::unique_ptr<TaskService> svc_;
};

}  // namespace vostrel::service::testing
