#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/task_detail/task_detail_state.h"
#include "app/state/state.h"
#include "app/widgets/share_image.h"
#include "app/widgets/status_island.h"
#include "app/widgets/task_views_context.h"

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vostrel::engine {
class SharePlugin;
}

// The task detail page ("/task-detail") and its cards.
namespace vostrel::app {

class CoreService;
class FfiActivity;
class ProviderContainer;
class ScreenRegistry;
class TaskFacade;
class TagFacade;
class HistoryFacade;
class TaskCommentSection;
class TaskChangeLogSection;
class QuickCommentBar;
class DescriptionPreviewBody;

// The page renders at most this many bytes of a description: megabytes laid out at once would
// hold the interface thread for seconds, and the full-screen view shows the whole text. A part
// this long is still written off the interface thread, as a long text is.
inline constexpr std::size_t kDetailPreviewBytes = 160 * 1024;
// The leading part of `utf8` the page renders, and whether the rest was left out: a long text is
// cut at its last line break within the bound (or at a character when a line is that long).
std::pair<QString, bool> detailPreviewPart(const std::string& utf8);

// The titled white card that frames a section; `action` sits at the right end of the header.
class DetailSectionCard final : public QWidget {
  Q_OBJECT
 public:
  DetailSectionCard(const QString& title, QWidget* action, const std::vector<QWidget*>& body,
                    QWidget* parent = nullptr);
  QWidget* action() const { return action_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* action_;
};

// "创建时间", "更新时间" and, for a done task with a completion time, "完成时间".
std::vector<std::pair<QString, QString>> timelineRows(const Task& task);
QWidget* makeTimelineInfoCard(const Task& task, QWidget* parent = nullptr);

// The group ring's colour: teal at 1, green from 0.75, purple from 0.5, blue from 0.3, else red.
QRgb progressRingColor(double ratio);

class ProgressRing final : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressRing(double ratio, QWidget* parent = nullptr);
  double ratio() const { return ratio_; }
  QRgb color() const { return progressRingColor(ratio_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double ratio_;
};

struct DependencyCardInputs {
  std::vector<DependencyItem> dependencies;
  bool dependenciesLoading = false;
  std::vector<ReferenceItem> references;
  std::vector<ReferenceItem> referrers;
  bool showReferences = true;
  bool referencesLoading = false;
  bool editable = true;
  bool readOnly = false;
  std::function<void(const ReferenceItem&)> onOpenReference;
  std::function<void(const DependencyItem&)> onOpenDependency;
  std::function<void(const DependencyItem&)> onRemoveDependency;
  std::function<void(const std::string& direction)> onAddDependency;
};

class DependencyCard final : public QWidget {
  Q_OBJECT
 public:
  // `timers` may be null (read-only pictures).
  DependencyCard(DependencyCardInputs inputs, Timers* timers, const TaskViewsContext* context,
                 QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildGroup(QVBoxLayout* v, const std::string& direction, const QString& label,
                  const std::vector<DependencyItem>& items);
  void buildReferenceGroup(QVBoxLayout* v, const QString& label, const std::vector<ReferenceItem>& items);

  DependencyCardInputs in_;
  Timers* timers_;
  const TaskViewsContext* context_;
};

// The detail page's view parts for the share image.
ShareImageParts taskDetailShareImageParts();

// What the page needs from the composition root.
struct TaskDetailEnv {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  FfiActivity* activity = nullptr;
  engine::SharePlugin* share = nullptr;
  std::function<ProviderContainer*()> providers;
  // Developer mode, read at each use (the menu's "归档", the held share's upload).
  std::function<bool()> devMode;
  // The sync status the title row shows beside the page's core-call island; empty: none.
  std::function<SyncStatusFeed(QWidget* host)> syncStatusFeed;
  // The read-only full-screen description; answers the text it returns, if any. Empty: the
  // icon stays disabled until the description screens provide it.
  std::function<Future<std::optional<QString>>(QWidget* from, const QString& text)> openFullscreenDescription;
  // A tapped member in the comments or the change log; empty: members cannot be tapped.
  std::function<void(QWidget* from, const std::string& uuid)> openMember;
  // The upload progress dialog; empty: a stand-in runs the upload and shows its answer.
  std::function<Future<std::optional<std::string>>(QWidget* from, std::function<Future<std::string>()> upload)>
      uploadDialog;
};

class TaskDetailScreen final : public QWidget, public RouteAware {
  Q_OBJECT
 public:
  TaskDetailScreen(Task task, TaskDetailEnv env, std::shared_ptr<DrillExitRoute> drillRoute = nullptr,
                   QWidget* parent = nullptr, std::optional<TaskDetailApi> api = std::nullopt);
  ~TaskDetailScreen() override;

  TaskDetailState& state() { return *state_; }
  TaskCommentSection* comments() const { return comments_; }
  TaskChangeLogSection* changeLog() const { return changeLog_; }
  QuickCommentBar* quickBar() const { return quickBar_; }
  // The menu's entries as shown (text lines, enabled flags).
  QToolButton* moreButton() const { return more_; }
  // The "more" menu as it opens now; the caller owns it.
  QMenu* buildMenu();
  void didPopNext() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TaskDetailUi makeUi();
  QWidget* buildNavBar();
  void openMenu();
  void redraw();
  void redrawNow();
  void redrawNavRings();
  void rebuildCards();
  QWidget* buildPathCard(QWidget* parent);
  QWidget* buildDescriptionCard(QWidget* parent);

  TaskDetailEnv env_;
  std::shared_ptr<TaskFacade> tasks_;
  std::shared_ptr<TagFacade> people_;
  std::shared_ptr<HistoryFacade> history_;
  TaskViewsContext views_;
  TaskDetailState* state_ = nullptr;
  QWidget* ringSlot_ = nullptr;
  QWidget* titleRing_ = nullptr;
  QPushButton* share_ = nullptr;
  QToolButton* more_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* quickSlot_ = nullptr;
  QuickCommentBar* quickBar_ = nullptr;
  QWidget* cards_ = nullptr;
  QWidget* pathSlot_ = nullptr;
  QWidget* depSlot_ = nullptr;
  QWidget* descSlot_ = nullptr;
  QWidget* timeSlot_ = nullptr;
  // The task whose description the card shows, none before the first build.
  std::optional<Task> shownDescription_;
  bool redrawQueued_ = false;
  TaskCommentSection* comments_ = nullptr;
  TaskChangeLogSection* changeLog_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  bool firstShown_ = false;
};

// Fills "/task-detail" and the archive page's builder.
void registerTaskDetailScreens(ScreenRegistry& screens, TaskDetailEnv env);
// The archive page for a task, tracked under "归档".
Future<std::any> openTaskArchive(QWidget* from, CoreService& core, const std::string& taskUuid);

}  // namespace vostrel::app
