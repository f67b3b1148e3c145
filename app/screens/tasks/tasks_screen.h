#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/screens/tasks/tasks_screen_state.h"
#include "app/screens/tasks/tasks_screen_ui.h"
#include "app/root/main_navigation.h"
#include "app/widgets/banners.h"
#include "app/widgets/status_island.h"
#include "app/widgets/task_views_context.h"

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace engine {
class SharePlugin;
}

namespace vostrel::app {

class ActiveFilterTags;
class CountdownController;
class InlineChatPanel;
class SmartTaskInputBar;
class MovableFullscreenButton;
class ProviderContainer;
class ScreenRegistry;
class SuperSearchBar;
class TaskListView;

// What the running program lends every tasks screen it makes.
struct TasksScreenHost {
  CoreService* core = nullptr;
  std::function<SettingsStore*()> settings;
  SyncClient* sync = nullptr;
  Observable<std::int64_t>* onboardingTick = nullptr;
  Timers* timers = nullptr;
  FfiActivity* activity = nullptr;
  engine::SharePlugin* share = nullptr;
  std::function<bool()> developerMode;
  std::function<bool()> deepRefs;
  // The sync status beside the header's island; empty: the island alone.
  std::function<SyncStatusFeed(QWidget* host)> syncStatusFeed;
  // The first-upload banner's feed; empty: no banner.
  std::function<SeedFeed()> seedFeed;
  // The tips banner's first tip; random when unset (pictures fix it).
  std::optional<int> firstTip;
  // The upload progress dialog over `parent`: runs `upload` once shown, hands the object key to
  // `onUploaded`, and completes when the user closes it. Empty: the tab's own plain dialog.
  std::function<Future<Unit>(QWidget* parent, std::function<Future<std::string>()> upload,
                             std::function<void(const std::string&)> onUploaded)>
      uploadDialog;
};

// The tasks tab: binds to its state and answers the state's dialogs with the shared widgets.
class TasksScreen final : public QWidget, public TasksScreenUi {
  Q_OBJECT
 public:
  TasksScreen(const TasksScreenHost& host, ProviderContainer* container, std::function<void(bool)> onFullScreen,
              QWidget* parent = nullptr);
  ~TasksScreen() override;

  TasksScreenState& state() { return *state_; }
  TaskListView* list() const { return list_; }
  // Only in pictures and tests: the state reads no core before it.
  void start();

  // ---- TasksScreenUi
  Future<bool> askOrphanRepair(std::int64_t count) override;
  void showProgress(const std::string& title, const std::string& text) override;
  void closeProgress() override;
  Future<Unit> showRepaired(const std::string& text) override;
  Future<bool> guardRepair(std::function<Future<std::int64_t>()> retry) override;
  void snack(const SnackRequest& request) override;
  Future<std::optional<FilterState>> openFilterSheet(const FilterState& filter) override;
  Future<std::optional<Task>> pickRoot(const std::string& currentUuid) override;
  Future<std::optional<TaskSheetAction>> taskActionSheet(const Task& task) override;
  bool popToTaskDetailIfOpen(const std::string& uuid) override;
  Future<Unit> openTaskDetail(const Task& task) override;
  void openSettings() override;
  std::optional<double> listScrollOffset() const override;
  void jumpListTo(double offset) override;
  void dropFocus() override;
  Future<Unit> pickTeammates(std::function<void(const Teammate&)> onPick) override;
  Future<std::optional<TagEmojiChoice>> pickTagsEmojis(const std::vector<std::string>& uuids,
                                                       const std::vector<Tag>& tags,
                                                       const std::vector<std::string>& emojis) override;
  Future<std::optional<DateRangeChoice>> pickDateRange(std::optional<QDateTime> start,
                                                       std::optional<QDateTime> due) override;
  Future<std::optional<Task>> pickMoveTarget(const std::vector<std::string>& excluded,
                                             std::optional<std::string> rootUuid) override;
  Future<bool> confirmBatchDelete(std::int64_t selected, std::int64_t cascade,
                                  const std::vector<TaskWithChildCount>& parents) override;
  Future<DependencyPromotionOutcome> handleDependencyPromotion(const std::string& actionLabel,
                                                               const std::string& targetTitle,
                                                               const std::string& targetUuid) override;
  Future<DepthDialogChoice> depthDialog(const std::string& title, const std::string& message,
                                        bool offerContinue) override;
  Future<BatchShareResult> shareTasks(const std::vector<std::string>& uuids) override;
  Future<Unit> uploadPackage(const std::string& filePath, std::function<void(const std::string&)> onUploaded) override;
  Future<ListImageOutcome> shareListImage(const ListImageRequest& request) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void rebuildHeader();
  void rebuildSelectionHeader();
  void rebuildInput();
  void rebuildRings();
  QWidget* topWindow() const;

  struct Services;
  std::unique_ptr<Services> services_;
  TasksScreenHost host_;
  TasksScreenState* state_ = nullptr;
  TaskListView* list_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* selectionHeader_ = nullptr;
  // The core calls' island of the selection header: made once, it outlives the header's rebuilds.
  QWidget* selectionIsland_ = nullptr;
  QWidget* searchArea_ = nullptr;
  SuperSearchBar* searchBar_ = nullptr;
  QLabel* scopeLine_ = nullptr;
  QWidget* inputArea_ = nullptr;
  SmartTaskInputBar* input_ = nullptr;
  InlineChatPanel* chatPanel_ = nullptr;
  QWidget* ribbonSlot_ = nullptr;
  QWidget* dateChip_ = nullptr;
  ActiveFilterTags* filterTags_ = nullptr;
  QToolButton* expandButton_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QToolButton* createButton_ = nullptr;
  QToolButton* moreButton_ = nullptr;
  MovableFullscreenButton* fullscreenButton_ = nullptr;
  QWidget* fullscreenInset_ = nullptr;
  QPointer<QWidget> progress_;
  QWidget* banners_ = nullptr;
  QWidget* ringSlot_ = nullptr;
  QPointer<QWidget> shareRingSlot_;
  QPointer<CountdownController> searchRing_;
  QPointer<CountdownController> ribbonRing_;
  QPointer<CountdownController> shareRing_;
  QPointer<CountdownController> headerRingShown_;
  QPointer<CountdownController> shareRingShown_;
  std::string ribbonKey_;
  // What the filter chips show: made anew only when the filter or the count changes.
  std::optional<std::pair<FilterState, std::int64_t>> shownTags_;
  std::string selectionKey_;
  std::size_t shownMessages_ = 0;
  bool started_ = false;
  class PopWatch;
  std::unique_ptr<PopWatch> popWatch_;
};

void registerTasksScreens(ScreenRegistry& screens, TasksScreenHost host);
// Hands every task picker the tab's search bar and candidate rows over `host`'s core; they go
// back to the plain ones when the answer is released.
std::shared_ptr<void> installTasksPickerViews(const TasksScreenHost& host);

}  // namespace vostrel::app
