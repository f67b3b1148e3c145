/*
 * Fetches one task by uuid and opens its detail page, resolving the returned future on each path
 * of the callback, be the view gone, the task missing, the navigator absent or the page done.
 */
#include "app/widgets/task_ref.h"

#include <QPointer>

#include "app/core_bridge/app_logger.h"
#include "app/nav/task_detail_nav.h"
#include "app/ui/navigator.h"
#include "app/widgets/app_snackbar.h"

namespace vostrel::app {

Future<Unit> openTaskRef(QWidget* context, const std::string& uuid, const TaskFetcher& getTask,
                         Navigator* navigator) {
  BoundLogger log = freshLogger();
  QPointer<QWidget> view(context);
  // Either object may be destroyed while the fetch runs, so both are held through QPointer, which
  // then reads as null.
  QPointer<Navigator> nav(navigator ? navigator : Navigator::of(context));
  Promise<Unit> done;
  getTask(TraceContext::create(), uuid).then([log, view, nav, uuid, done](const Result<std::optional<Task>>& r) {
    if (!view) return done.resolve(Unit{});
    if (!r || !*r) {
      log.info("[TaskRef] target missing uuid=" + uuid);
      showAppSnackBar(view, QStringLiteral("引用的任务不存在或尚未同步"), {std::nullopt, 4000, 0});
      return done.resolve(Unit{});
    }
    if (!nav) {
      log.error("[TaskRef] open failed uuid=" + uuid + " error=no navigator");
      return done.resolve(Unit{});
    }
    openTaskDetail(*nav, **r).then([done](const Result<bool>&) { done.resolve(Unit{}); });
  });
  return done.future();
}

}  // namespace vostrel::app
