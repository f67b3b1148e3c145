/*
 * Toggles a task's star through the core and lets one navigation run at a time. The star is
 * inverted on a copy of the task, and just the two star fields are named in the update. The
 * navigation guard sets a shared flag before the action starts and clears it when the action's
 * future completes.
 */
#include "app/services/list_actions.h"

namespace vostrel::app {

Task starToggled(const Task& task, const QDateTime& now) {
  TaskChanges c;
  c.star = !task.star();
  c.starredAt = task.star() ? std::optional<QDateTime>() : std::optional<QDateTime>(now);
  return task.copyWith(c);
}

Future<Task> toggleTaskStar(FfiActivity& activity, TaskFacade& tasks, const TraceContext& ctx, const Task& task) {
  // Only the star and its time travel: the card's copy may be older than what the tool, a sync
  // or another screen wrote since it was drawn.
  const Task next = starToggled(task);
  return runStatusOp<Task>(
      activity, "已更新", [&tasks, ctx, next] { return tasks.updateTaskFields(ctx, next, {"star", "starred_at"}); },
      false);
}

bool NavigationGuard::tryStart() {
  if (*navigating_) return false;
  *navigating_ = true;
  return true;
}

Future<Unit> NavigationGuard::guard(const BoundLogger& log, const std::string& label,
                                    const std::function<Future<Unit>()>& action) {
  const std::string prefix = "[NAV-GUARD] " + label + ": ";
  if (!tryStart()) {
    log.info(prefix + "SKIP (already navigating)");
    // A skipped call answers success, so the caller cannot tell it from a finished one.
    return Future<Unit>::done(ok());
  }
  log.info(prefix + "START");
  Future<Unit> f;
  try {
    f = action();
  } catch (const std::exception& e) {
    // A thrown exception becomes a failed future, so it takes the same path as other failures and
    // the flag is cleared. Otherwise later navigations would be skipped.
    f = Future<Unit>::done(fail(CoreError::plain(e.what())));
  }
  Promise<Unit> out;
  f.then([navigating = navigating_, log, prefix, out](const Result<Unit>& r) {
    if (r) {
      log.info(prefix + "DONE");
    } else {
      log.error(prefix + "ERROR " + r.error().text() + " | ");
    }
    *navigating = false;
    out.resolve(Unit{});
  });
  return out.future();
}

}  // namespace vostrel::app
