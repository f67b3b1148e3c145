/*
 * Sends tasks out of the list in three ways: through the share sheet, as an export package with an
 * upload dialog, and as an image of the list. Each path takes what it needs from the selection or
 * the rows up front, starts asynchronous work, and reports the outcome in a snack bar if the
 * screen is still shown. The returned futures resolve with a plain Unit even when the work failed,
 * so callers learn only that it has ended. Callbacks hold the screen through a QPointer, because
 * it can be destroyed before they run.
 */
#include <QDir>
#include <QFile>

#include <fmt/format.h>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/history_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/tasks/tasks_common.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "app/services/op_log.h"
#include "app/services/sharing.h"

namespace vostrel::app {

using tasks_detail::kOrange700;
using tasks_detail::kRed700;

Future<Unit> TasksScreenState::onBatchSharePressed() {
  NavTracking::tap(NavControls::tasksShareTask);
  const std::vector<std::string> uuids = allSelectedUUIDs().items();
  if (uuids.empty()) return Future<Unit>::done(ok());
  auto log = freshLogger();
  log.info(fmt::format("[EXPORT] request uuids={}", uuids.size()));
  ui_.snack(SnackRequest{"正在分享...", SnackStyle::plain, std::nullopt, 1000});
  // Taken before the sheet opens, since the selection may change while it is up and the log entry
  // should describe what was shared.
  const auto targets = TaskShareService::batchShareLogTargets(allTasks(), autoSelectedUUIDs_.ordered(), selectedUUIDs_.ordered());
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  ui_.shareTasks(uuids).then([self, out, log, targets](const Result<BatchShareResult>& r) {
    // A failed call is folded into a result carrying its error text, so the branches below serve
    // both cases.
    const BatchShareResult result = r ? *r : BatchShareResult{0, 1, {r.error().text()}, 0};
    log.info(fmt::format("[EXPORT] exported={} skipped={} failed={}", result.exported, result.skipped, result.failed));
    if (!self || !self->shown()) return out.resolve(Unit{});
    // The order of the branches sets the priority: total failure, then partial failure, then
    // skipped tasks. With 3 exported, 1 failed and 2 skipped the user reads only about the
    // failure; the skipped count appears just in the log line.
    if (result.exported == 0 && result.failed > 0) {
      const std::string first = result.errors.empty() ? std::string() : result.errors.front();
      self->ui_.snack(SnackRequest{"导出失败: " + first, SnackStyle::plain, kRed700});
    } else if (result.failed > 0) {
      self->ui_.snack(SnackRequest{fmt::format("已分享 {} 个，{} 个失败", result.exported, result.failed),
                                   SnackStyle::plain, kOrange700});
    } else if (result.skipped > 0) {
      self->ui_.snack(SnackRequest{
          fmt::format("已分享 {} 个，跳过 {} 个（任务已被删除）", result.exported, result.skipped), SnackStyle::plain,
          kOrange700});
    } else {
      self->ui_.snack(SnackRequest{fmt::format("已分享 {} 个任务", result.exported)});
      // The operation is logged only in this branch, where nothing failed and nothing was skipped.
      if (self->deps_.core) {
        (void)TaskOperationLogger::logBatch(*self->deps_.core, TraceContext::create(), TaskOp::share, targets);
      }
    }
    out.resolve(Unit{});
  });
  return out.future();
}

// Exports the selection to a package in a temporary folder and hands it to the upload dialog. From
// the moment the folder exists, each way out has to call removeFolder: screen gone, export failed,
// or dialog closed.
Future<Unit> TasksScreenState::onBatchShareLongPressComplete() {
  NavTracking::tap(NavControls::tasksExportPack);
  const std::vector<std::string> uuids = allSelectedUUIDs().items();
  if (uuids.empty() || !deps_.history) return Future<Unit>::done(ok());
  const auto targets = TaskShareService::batchShareLogTargets(allTasks(), autoSelectedUUIDs_.ordered(), selectedUUIDs_.ordered());
  if (!shown()) return Future<Unit>::done(ok());
  // The package goes into a private folder of its own and is removed once the dialog closes.
  const std::optional<std::string> folder = deps_.uploadFolder ? deps_.uploadFolder() : std::nullopt;
  // An empty path would be the working folder, which the clean-up below would then remove.
  if (!folder || folder->empty()) {
    showFloatingSnackBar("导出失败：无法创建临时目录");
    return Future<Unit>::done(ok());
  }
  // Holds its own copy of the path, so the clean-up still works after the screen is destroyed.
  auto removeFolder = [dir = *folder] { QDir(QString::fromStdString(dir)).removeRecursively(); };
  auto log = freshLogger();
  log.info(fmt::format("[EXPORT] request uuids={}", uuids.size()));
  const bool deep = deps_.deepRefs ? deps_.deepRefs() : false;
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  deps_.history->exportTasksToZip(deep, *folder, uuids)
      .then([self, out, log, targets, removeFolder](const Result<TaskExportZip>& r) {
        if (!self || !self->shown()) {
          removeFolder();
          return out.resolve(Unit{});
        }
        if (!r) {
          removeFolder();
          const std::string text = r.error().text();
          // Recognised by the wording of the error text; if that wording changes, this case falls
          // back to the general failure message.
          if (text.find("no matching tasks") != std::string::npos) {
            self->showFloatingSnackBar("选中的任务都已被删除");
          } else {
            self->showFloatingSnackBar("导出失败：" + text);
          }
          return out.resolve(Unit{});
        }
        const std::int64_t exported = r->exported.value_or(0);
        const std::int64_t skipped = r->skipped;
        log.info(fmt::format("[EXPORT] exported={} skipped={}", exported, skipped));
        // Limits the package to reading and writing by its owner before the upload dialog gets it.
        QFile::setPermissions(QString::fromStdString(r->filePath), QFile::ReadOwner | QFile::WriteOwner);
        // Shared by the two callbacks below: the upload sets it, and the close handler reads it to
        // tell a finished upload from a dialog that was merely dismissed.
        auto uploaded = std::make_shared<bool>(false);
        // Captured in place of the screen so that an upload is logged even after the screen has
        // gone; the core service therefore has to outlive the dialog.
        CoreService* core = self->deps_.core;
        self->ui_
            .uploadPackage(r->filePath,
                           [uploaded, core, targets](const std::string&) {
                             *uploaded = true;
                             if (core) {
                               (void)TaskOperationLogger::logBatch(*core, TraceContext::create(), TaskOp::shareCos,
                                                                   targets);
                             }
                           })
            .then([self, out, removeFolder, uploaded, exported, skipped](const Result<Unit>&) {
              removeFolder();
              // The skipped count is mentioned only after a real upload. With 5 exported and 2
              // skipped, closing the dialog without uploading shows nothing.
              if (self && self->shown() && skipped != 0 && *uploaded) {
                self->showFloatingSnackBar(
                    fmt::format("已导出 {} 个任务，跳过 {} 个（任务已被删除）", exported, skipped));
              }
              out.resolve(Unit{});
            });
      });
  return out.future();
}

Future<Unit> TasksScreenState::shareImage() {
  // The flag keeps a second tap from starting another image while one is in progress.
  if (isSharingImage_ || tasks_.empty()) return Future<Unit>::done(ok());
  NavTracking::tap(NavControls::tasksShareImage);
  isSharingImage_ = true;
  rebuild();
  // The image starts at the first row on screen. With ten tasks and index 3 the first visible one,
  // rows 3 to 9 are passed on; if no row is marked visible, it starts at the top of the list.
  std::size_t from = 0;
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    if (visibleUUIDs_.contains(tasks_[i].uuid())) {
      from = i;
      break;
    }
  }
  ListImageRequest request;
  // The parent's title is used only on a nested page that has a parent filter; otherwise the
  // general title stands.
  request.title = depth() > 1 && currentPage().parentFilter ? currentPage().parentFilter->title : "任务";
  request.filterLabels = activeFilterLabels(filterState_);
  request.sortAsc = filterState_.sortAsc;
  request.rows.assign(tasks_.begin() + static_cast<std::ptrdiff_t>(from), tasks_.end());
  auto log = freshLogger();
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  ui_.shareListImage(request).then([self, out, log, from](const Result<TasksScreenUi::ListImageOutcome>& r) {
    if (!r) {
      log.error("[ShareImage] tasks failed: " + r.error().text() + " stack=" + r.error().message);
      if (self && self->shown()) self->ui_.snack(SnackRequest{"生成图片失败，请重试"});
    } else {
      // The call can succeed without the share sheet having been shown; the user then gets the
      // same failure text, here with an explicit duration of 4000 ms.
      if (!r->shared && self && self->shown()) {
        self->ui_.snack(SnackRequest{"生成图片失败，请重试", SnackStyle::plain, std::nullopt, 4000});
      }
      log.info(fmt::format("[ShareImage] tasks done k={} from={} ok={}", r->rows, from, r->shared));
    }
    if (self && self->shown()) {
      // Reset after success and failure alike, or the guard at the top would refuse the next
      // image.
      self->isSharingImage_ = false;
      self->rebuild();
    }
    out.resolve(Unit{});
  });
  return out.future();
}

}  // namespace vostrel::app
