#pragma once

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/app_logger.h"
#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/services/op_log.h"
#include "app/services/sharing.h"
#include "app/state/page_context.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/dependency_release_dialog.h"
#include "app/widgets/sections/section_notice.h"

// The task detail page's state: the task, its path, dependencies and references, and every
// action of the page. Widgets show it and forward input; tests drive it headless.
namespace vostrel::app {

class CoreService;
class CountdownController;
class DrillExitRoute;

// What the page asks of the core; each call with a fresh trace context.
struct TaskDetailApi {
  std::function<Future<std::vector<Task>>(const std::string& uuid)> ancestorPath;
  std::function<Future<std::vector<DependencyItem>>(const std::string& uuid)> listDependencies;
  std::function<Future<std::vector<ReferenceItem>>(const std::string& uuid)> listReferences;
  std::function<Future<std::vector<ReferenceItem>>(const std::string& uuid)> listReferrers;
  std::function<Future<Unit>(const std::string& taskUuid, const std::string& dependsOn)> addDependency;
  std::function<Future<Unit>(const std::string& taskUuid, const std::string& dependsOn)> removeDependency;
  std::function<Future<std::optional<Task>>(const std::string& uuid)> getTask;
  std::function<Future<BatchChangeParentResult>(const std::string& target, const std::string& uuid, bool release)>
      changeParent;
  std::function<Future<Task>(const std::string& predecessorUuid)> createSuccessor;
  std::function<Future<std::string>(const std::string& uuid, bool deepRefs)> singleLineJson;
  std::function<Future<Unit>(TaskOp op, const std::string& uuid, const std::string& label)> logOperation;
  // The package for the upload, in `dir`: answers the zip's path.
  std::function<Future<std::string>(const std::string& uuid, bool deepRefs, const std::string& dir)> exportZip;
  std::function<Future<std::string>(const std::string& path)> uploadFile;
  static TaskDetailApi of(CoreService& core);
};

// What the page opens and shows; the screen fills these, tests record them.
struct TaskDetailUi {
  std::function<Future<std::optional<Task>>(const std::string& direction, const std::vector<std::string>& excluded)>
      pickDependency;
  std::function<Future<std::optional<Task>>(const std::string& excluded, const std::string& rootUuid)> pickMoveTarget;
  std::function<Future<DependencyPromotionOutcome>(const QString& verb, const QString& title, const std::string& uuid)>
      promotion;
  std::function<void(const Task&)> openTask;
  std::function<void(const Task&)> openEditTask;
  std::function<void(bool result)> closePage;
  // Shows the blocking spinner; the answer closes it.
  std::function<std::function<void()>()> showBlocking;
  std::function<void(const TabFilterRequest&, std::function<Future<Unit>()> exitAnimation)> goToTasksTab;
  // The page sliding out to the left (220 ms); completes when it has.
  std::function<Future<Unit>()> slideOut;
  std::function<Future<BatchShareResult>(const std::string& uuid, bool deepRefs)> shareTasks;
  // The upload dialog over `upload`: answers the object key once it succeeded, none otherwise.
  std::function<Future<std::optional<std::string>>(std::function<Future<std::string>()> upload)> uploadDialog;
  // The picture: the page's logical size, the layout measured without the description's text,
  // rendered with the description at a budget (none: without it), and the share sheet.
  std::function<QSize()> pageSize;
  std::function<Future<int>()> measureShareImage;
  std::function<Future<SharePng>(std::optional<int> descBudget)> renderShareImage;
  std::function<Future<bool>(const QByteArray& png)> sharePng;
  std::function<bool(const QString&)> setClipboard;
  // runStatusOp with a success text and failure reporting off; none runs the action plainly.
  std::function<Future<Unit>(const std::string& successText, std::function<Future<Unit>()> action)> statusOp;
  std::function<bool()> deepRefs;
  std::function<bool()> devMode;
  NoticeSink notice;
};

struct DetailMenuEntry {
  std::string value;  // "create_successor", "share_image", "archive"
  QString label;
  bool enabled = true;
  QString reason;  // the grey second line of a disabled entry
};

class TaskDetailState final : public QObject {
  Q_OBJECT
 public:
  TaskDetailState(Task task, TaskDetailApi api, TaskDetailUi ui, Timers& timers,
                  std::shared_ptr<DrillExitRoute> drillRoute = nullptr, QObject* parent = nullptr);
  ~TaskDetailState() override;

  // First showing: the three loads start.
  void start();
  // A page above closed: the three loads again, without spinners.
  void reload();
  // The page is gone: answers still on their way change nothing.
  void close();
  bool closed() const { return closed_; }

  // Loads; each answer older than the newest request of its kind is dropped.
  Future<Unit> loadTaskPath();
  SharedFuture<Unit> startDependenciesLoad();
  Future<Unit> loadReferences();

  // Actions.
  Future<Unit> addDependency(const std::string& direction);
  Future<Unit> removeDependency(const DependencyItem& item);
  Future<Unit> openPeerTask(const std::string& uuid, const std::string& source);
  Future<Unit> copyTaskSummary();
  void startLongPress();
  void cancelLongPress();
  Future<Unit> onLongPressComplete();
  Future<Unit> shareTask();
  Future<Unit> onShareLongPressComplete();
  Future<Unit> shareImage();
  Future<Unit> onMoveTask();
  Future<Unit> createSuccessor();
  // A swipe on path card `index` into the tasks tab; ignored while the slide runs.
  void drillInto(int index);
  Future<Unit> playDrillExit();
  void toggleQuickComment();
  void quickCommentSent();
  void setShareHold(bool active, CountdownController* countdown);
  void setDescription(const QString& text);

  std::vector<DetailMenuEntry> menuEntries() const;
  // The header's count: the live section's, else the task's.
  int commentCount() const;
  std::function<std::optional<int>()> liveCommentCount;
  // Asked after an operation entry was written.
  std::function<void()> reloadChangeLog;
  std::function<void()> reloadComments;

  const Task& task() const { return task_; }
  const Task& routeTask() const { return routeTask_; }
  const std::vector<Task>& path() const { return path_; }
  bool pathLoading() const { return pathLoading_; }
  const std::vector<DependencyItem>& dependencies() const { return dependencies_; }
  bool dependenciesLoading() const { return dependenciesLoading_; }
  bool dependenciesFailed() const { return dependenciesFailed_; }
  const std::vector<ReferenceItem>& references() const { return references_; }
  const std::vector<ReferenceItem>& referrers() const { return referrers_; }
  bool referencesLoading() const { return referencesLoading_; }
  bool sharing() const { return sharing_; }
  bool generatingImage() const { return generatingImage_; }
  bool creatingSuccessor() const { return creatingSuccessor_; }
  bool quickComment() const { return quickComment_; }
  bool copyHoldActive() const { return copyHoldActive_; }
  bool shareHoldActive() const { return shareHoldActive_; }
  CountdownController* shareCountdown() const { return shareCountdown_; }
  CountdownController& ringController() { return *ring_; }
  bool drillExitRunning() const { return drillRunning_; }
  bool editable() const { return task_.childrenCount() == 0; }

 signals:
  void changed();

 private:
  bool gone() const { return closed_; }
  void logOperation(TaskOp op);
  void notify(const QString& text, NoticeStyle style = NoticeStyle::plain,
              std::optional<std::int64_t> durationMs = std::nullopt);
  void loadReferenceEdges(bool outgoing, Promise<Unit> done);
  void afterMove(const Task& target, const Result<BatchChangeParentResult>& r, bool retried);
  void retryMove(const Task& target);
  Future<std::string> uploadPackage();

  Task routeTask_;
  Task task_;
  TaskDetailApi api_;
  TaskDetailUi ui_;
  Timers& timers_;
  std::shared_ptr<DrillExitRoute> drillRoute_;
  std::vector<Task> path_;
  bool pathLoading_ = true;
  std::vector<DependencyItem> dependencies_;
  bool dependenciesLoading_ = true;
  bool dependenciesFailed_ = false;
  std::optional<SharedFuture<Unit>> pendingDependencies_;
  std::vector<ReferenceItem> references_;
  std::vector<ReferenceItem> referrers_;
  bool referencesLoading_ = true;
  bool sharing_ = false;
  bool generatingImage_ = false;
  bool creatingSuccessor_ = false;
  bool quickComment_ = false;
  CountdownController* ring_;
  bool copyHoldActive_ = false;
  bool shareHoldActive_ = false;
  CountdownController* shareCountdown_ = nullptr;
  bool drillRunning_ = false;
  bool closed_ = false;
  int pathSeq_ = 0;
  int depsSeq_ = 0;
  int refsOutSeq_ = 0;
  int refsInSeq_ = 0;
};

}  // namespace vostrel::app
