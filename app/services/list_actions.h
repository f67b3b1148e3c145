#pragma once

#include <QDateTime>

#include <functional>
#include <memory>
#include <string>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/task_facade.h"
#include "app/models/task.h"
#include "app/support/json_dates.h"

namespace vostrel::app {

// The task with its star inverted; starring stamps `now`, unstarring clears the time.
Task starToggled(const Task& task, const QDateTime& now = appNow());

// Sends the toggled star and its time, nothing else of the task, as one silent status operation
// ("已更新" on success).
Future<Task> toggleTaskStar(FfiActivity& activity, TaskFacade& tasks, const TraceContext& ctx, const Task& task);

// Lets one navigation run at a time; a failed one is logged and swallowed.
class NavigationGuard {
 public:
  bool navigating() const { return *navigating_; }
  bool tryStart();
  void done() { *navigating_ = false; }
  Future<Unit> guard(const BoundLogger& log, const std::string& label, const std::function<Future<Unit>()>& action);

 private:
  // Shared with the navigation under way, which may end after the screen holding the guard.
  std::shared_ptr<bool> navigating_ = std::make_shared<bool>(false);
};

}  // namespace vostrel::app
