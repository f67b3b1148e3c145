/*
 * Builds the route of a task's detail page and pushes it, unless the observer lists that task and
 * popping reaches its page.
 */
#include "app/nav/task_detail_nav.h"

namespace vostrel::app {

Route taskDetailRoute(const Task& task) {
  auto drill = std::make_shared<DrillExitRoute>(task);
  Route r = drill->route();
  r.transition = drill;
  return r;
}

namespace {
bool showsTask(const Route& r, const std::string& uuid) {
  if (r.name != kTaskDetailRoute) return false;
  const Task* t = std::any_cast<Task>(&r.argument);
  return t && t->uuid() == uuid;
}
}  // namespace

bool popToTaskDetailIfOpen(Navigator& navigator, const std::string& taskUuid, const EnhancedRouteObserver& observer) {
  if (!observer.activeTaskDetailUuids().contains(taskUuid)) return false;
  // Depth 1 is the floor, so the bottom page is never popped here; a pop that returns false ends
  // the loop instead of repeating forever.
  while (navigator.depth() > 1 && !showsTask(navigator.top(), taskUuid)) {
    if (!navigator.pop()) break;
  }
  return showsTask(navigator.top(), taskUuid);
}

Future<bool> openTaskDetail(Navigator& navigator, const Task& task, const EnhancedRouteObserver& observer) {
  // Completes at once, since nothing was pushed that could close later.
  if (popToTaskDetailIfOpen(navigator, task.uuid(), observer)) return Future<bool>::done(false);
  return navigator.push(taskDetailRoute(task)).map([](const std::any&) { return Result<bool>(true); });
}

}  // namespace vostrel::app
