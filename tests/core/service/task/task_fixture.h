// A task service over a fresh database with the real repositories, stamped
// writes, a counting cloud push and an event bus; cloud mode is off unless a
// test turns it on. The app offset is put back after each test.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/domain/appenv.h"
#include "core/event/bus.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/task/stamped_writes.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/task_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service::testing {

class TaskCoreTest : public ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    offset_ = domain::AppOffsetMinutes();
    svc_ = std::make_unique<TaskService>(taskRepo_, tagRepo_, settings_);
    svc_->SetSyncWrites(ctx(), std::make_shared<sqlite::StampedTaskWrites>(taskRepo_, commentRepo_));
    svc_->SetCloudPush(ctx(), push_);
    bus_ = std::make_shared<event::EventBus>();
    sub_ = bus_->Subscribe(ctx());
    svc_->SetEventBus(ctx(), bus_);
    logs_->clear();
  }
  void TearDown() override {
    domain::SetAppOffsetMinutes(offset_);
    ServiceDb::TearDown();
  }

  // The events published so far, as "type id".
  std::vector<std::string> events() {
    std::vector<std::string> out;
    while (auto e = sub_.queue->TryReceive()) out.push_back(e->Type + " " + e->Data.value("id", ""));
    return out;
  }

  // The stored entries of a task, oldest first.
  std::vector<domain::TaskChangeLog> changeLogs(const std::string& uuid) {
    auto logs = Must(taskRepo_->GetChangeLogs(ctx(), "task", uuid, 0));
    std::reverse(logs.begin(), logs.end());
    return logs;
  }

  domain::Task task(const std::string& uuid) { return Must(taskRepo_->GetByUUID(ctx(), uuid)); }

  std::string makeRoot(std::string title = "收集箱") {
    CreateOptions o;
    o.Title = std::move(title);
    return Must(svc_->CreateTreeTask(ctx(), o)).UUID;
  }
  std::string makeChild(const std::string& parent, std::string title, std::vector<TreeTaskOption> extra = {}) {
    CreateOptions o;
    o.Title = std::move(title);
    extra.insert(extra.begin(), WithParent(parent));
    return Must(svc_->CreateTreeTask(ctx(), o, extra)).UUID;
  }

  std::shared_ptr<FakeCloudPush> push_ = std::make_shared<FakeCloudPush>();
  std::shared_ptr<event::EventBus> bus_;
  event::Subscription sub_;
  std::unique_ptr<TaskService> svc_;
  int offset_ = 0;
};

}  // namespace vostrel::service::testing
