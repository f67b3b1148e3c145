#pragma once

#include "app/models/task.h"
#include "app/nav/nav_tracking.h"
#include "app/state/state.h"

// Opening a task's detail page, or going back to it when it is already open.
namespace vostrel::app {

// The detail page's route state: "exiting" turns true once, when the detail screen starts its own
// exit animation; the page below then stays painted and the pop is quick.
class DrillExitRoute {
 public:
  static constexpr int kStandardReverseMs = 300;
  static constexpr int kExitingReverseMs = 220;

  explicit DrillExitRoute(Task task) : task_(std::move(task)) {}

  const NavPage& navPage() const { return NavPages::taskDetail; }
  Observable<bool>& exiting() { return exiting_; }
  void beginDrillExit() { exiting_.set(true); }
  int reverseTransitionDurationMs() const { return exiting_.value() ? kExitingReverseMs : kStandardReverseMs; }
  // Named "/task-detail", carrying the task, logged under the detail page.
  Route route() const { return trackedRoute(NavPages::taskDetail, task_); }

 private:
  Task task_;
  Observable<bool> exiting_{false};
};

Route taskDetailRoute(const Task& task);

// Pops back to the open detail page of the task; false when none is open.
bool popToTaskDetailIfOpen(Navigator& navigator, const std::string& taskUuid,
                           const EnhancedRouteObserver& observer = enhancedRouteObserver());
// False at once when it went back to an open page; else true once the pushed page is closed.
Future<bool> openTaskDetail(Navigator& navigator, const Task& task,
                            const EnhancedRouteObserver& observer = enhancedRouteObserver());

}  // namespace vostrel::app
