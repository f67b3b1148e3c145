#pragma once

#include <QColor>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/filter_state.h"
#include "app/models/tag.h"
#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/models/teammate.h"
#include "app/services/sharing.h"
#include "app/support/future.h"
#include "app/widgets/dependency_release_dialog.h"

// Everything the tasks tab opens over itself: dialogs, sheets, pickers, snack bars and pages.
// The view answers with the shared widgets; tests script it, so the state runs headless.
namespace vostrel::app {

enum class SnackStyle { plain, error, success };

struct SnackRequest {
  std::string text;
  SnackStyle style = SnackStyle::plain;
  std::optional<QColor> background;
  std::optional<std::int64_t> durationMs;
  // Floats above the bottom input area (16, 0, 16, 76).
  bool floating = false;
};

std::string toString(DependencyPromotionOutcome outcome);

enum class DepthDialogChoice { continueCreate, openSettings, cancel };

enum class TaskSheetAction { multiSelect, fullScreen };

struct TagEmojiChoice {
  std::vector<Tag> tags;
  std::vector<std::string> emojis;
};

struct DateRangeChoice {
  std::optional<QDateTime> start;
  std::optional<QDateTime> due;
};

// One list image: the frame's texts and the rows from the first visible one on.
struct ListImageRequest {
  std::string title;
  std::vector<std::string> filterLabels;
  bool sortAsc = true;
  std::vector<Task> rows;
};

class TasksScreenUi {
 public:
  virtual ~TasksScreenUi() = default;

  // "数据修复" with "稍后" (false) and "修复" (true); a tap outside does not close it.
  virtual Future<bool> askOrphanRepair(std::int64_t count) = 0;
  // A spinner dialog the user cannot dismiss; closeProgress takes it down.
  virtual void showProgress(const std::string& title, const std::string& text) = 0;
  virtual void closeProgress() = 0;
  // "修复完成" with its one button "知道了"; completes when it was closed.
  virtual Future<Unit> showRepaired(const std::string& text) = 0;
  // The Inbox repair gate with the action already failed: true when the retry succeeded.
  virtual Future<bool> guardRepair(std::function<Future<std::int64_t>()> retry) = 0;

  virtual void snack(const SnackRequest& request) = 0;

  virtual Future<std::optional<FilterState>> openFilterSheet(const FilterState& filter) = 0;
  virtual Future<std::optional<Task>> pickRoot(const std::string& currentUuid) = 0;
  virtual Future<std::optional<TaskSheetAction>> taskActionSheet(const Task& task) = 0;

  // Returns to an open detail page of that task; true when there was one.
  virtual bool popToTaskDetailIfOpen(const std::string& uuid) = 0;
  // Pushes "/task-detail"; completes when that page is closed.
  virtual Future<Unit> openTaskDetail(const Task& task) = 0;
  virtual void openSettings() = 0;

  // The list's scroll position in pixels; none while the list has none.
  virtual std::optional<double> listScrollOffset() const = 0;
  virtual void jumpListTo(double offset) = 0;
  // Takes the keyboard focus away from whatever holds it.
  virtual void dropFocus() = 0;

  // The teammate sheet: each pick runs `onPick` while it stays open; completes when closed.
  virtual Future<Unit> pickTeammates(std::function<void(const Teammate&)> onPick) = 0;
  virtual Future<std::optional<TagEmojiChoice>> pickTagsEmojis(const std::vector<std::string>& uuids,
                                                               const std::vector<Tag>& tags,
                                                               const std::vector<std::string>& emojis) = 0;
  virtual Future<std::optional<DateRangeChoice>> pickDateRange(std::optional<QDateTime> start,
                                                               std::optional<QDateTime> due) = 0;
  virtual Future<std::optional<Task>> pickMoveTarget(const std::vector<std::string>& excluded,
                                                     std::optional<std::string> rootUuid) = 0;
  virtual Future<bool> confirmBatchDelete(std::int64_t selected, std::int64_t cascade,
                                          const std::vector<TaskWithChildCount>& parents) = 0;
  // The dependency release dialog over the target's dependencies.
  virtual Future<DependencyPromotionOutcome> handleDependencyPromotion(const std::string& actionLabel,
                                                                       const std::string& targetTitle,
                                                                       const std::string& targetUuid) = 0;
  // "层级上限" or "层级提醒" with the message; "继续创建" only when offered.
  virtual Future<DepthDialogChoice> depthDialog(const std::string& title, const std::string& message,
                                                bool offerContinue) = 0;

  // The export package through the system share sheet.
  virtual Future<BatchShareResult> shareTasks(const std::vector<std::string>& uuids) = 0;
  // The upload dialog over the package: `onUploaded` runs once the object key came back;
  // completes when the user closed it.
  virtual Future<Unit> uploadPackage(const std::string& filePath, std::function<void(const std::string&)> onUploaded) = 0;
  // Cuts the rows to twice the window's height, renders and shares them; answers the rows taken
  // and whether the share sheet was shown.
  struct ListImageOutcome {
    int rows = 0;
    bool shared = false;
  };
  virtual Future<ListImageOutcome> shareListImage(const ListImageRequest& request) = 0;
};

}  // namespace vostrel::app
