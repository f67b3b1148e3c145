/*
 * Runs the hold on a page title that creates an inbox task. A completed countdown calls
 * createInboxTaskAndEdit(), which reaches the core, the navigator and the notices only through the
 * seams; newTaskTitleOn() fills these in for the real application. A process-wide flag, shared by
 * all titles, lets one creation run at a time.
 */
#include "app/widgets/global_new_task_title.h"
#include "app/support/user_facing_message.h"

#include <QHBoxLayout>

#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/nav/nav_tracking.h"
#include "app/ui/navigator.h"
#include "app/widgets/long_press_countdown.h"

namespace vostrel::app {

namespace {
bool& creationRunning() {
  static bool running = false;
  return running;
}
}  // namespace

bool inboxTaskCreationRunning() { return creationRunning(); }

Future<Unit> createInboxTaskAndEdit(const NavPage& page, const InboxTaskSeams& seams) {
  NavTracking::tapGlobal(page);
  // The tap is already recorded at this point. A second call gets a finished future and creates
  // nothing.
  if (creationRunning()) return Future<Unit>::done(Unit{});
  creationRunning() = true;
  Promise<Unit> done;
  // Copied, because the caller's seams may be gone by the time the answer arrives.
  auto openEdit = seams.openEdit;
  auto notice = seams.notice;
  seams.create("新任务").then([done, openEdit, notice](const Result<Task>& r) {
    // Cleared before the callbacks run and on failure too; otherwise no title could create a task
    // again. The future also resolves in both cases.
    creationRunning() = false;
    if (r) {
      if (openEdit) openEdit(*r);
    } else if (notice) {
      notice({QStringLiteral("创建任务失败：") + QString::fromStdString(userText(r.error())), NoticeStyle::plain, {}});
    }
    done.resolve({});
  });
  return done.future();
}

// The page is kept by reference, so it must outlive this title.
GlobalNewTaskTitle::GlobalNewTaskTitle(QWidget* title, const NavPage& page, Timers& timers, InboxTaskSeams seams,
                                       QWidget* parent)
    : QWidget(parent), page_(page), seams_(std::move(seams)) {
  setObjectName("globalNewTaskTitle");
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(6);
  LongPressCountdownOptions o;
  o.durationMs = 2000;
  o.onComplete = [this] { (void)createInboxTaskAndEdit(page_, seams_); };
  o.onCountdownChanged = [this](bool running, CountdownController& c) { onCountdownChanged(running, c); };
  hold_ = new LongPressCountdown(title, timers, std::move(o), this);
  row_->addWidget(hold_);
  row_->addStretch(0);
}

// The hold reports its cancellation while it goes; it must go while this title still exists.
GlobalNewTaskTitle::~GlobalNewTaskTitle() { delete hold_; }

void GlobalNewTaskTitle::onCountdownChanged(bool running, CountdownController& controller) {
  // The old ring goes first whatever the new state, so there is at most one current ring. Index 1
  // below puts it right after the title.
  if (ring_) ring_->deleteLater();
  ring_ = nullptr;
  if (running) {
    ring_ = LongPressCountdown::buildRing(controller, true, 20, 2, this);
    ring_->setObjectName("titleRing");
    row_->insertWidget(1, ring_);
  }
}

GlobalNewTaskTitle* newTaskTitleOn(QWidget* title, const NavPage& page, Timers& timers, CoreService& core,
                                   QWidget* parent) {
  InboxTaskSeams seams;
  CoreService* c = &core;
  // The core is held as a bare pointer and must outlive the title.
  seams.create = [c](const std::string& text) {
    NewTask n;
    n.title = text;
    return TaskFacade(*c).createTask(TraceContext::create(), n);
  };
  // The title is made below; its seams reach it through these.
  auto self = std::make_shared<QPointer<QWidget>>();
  seams.openEdit = [self](const Task& t) {
    if (Navigator* nav = *self ? Navigator::of(*self) : nullptr) (void)nav->push(trackedRoute(NavPages::editTask, t));
  };
  // Starts empty and is filled once the title exists, since the sink needs that widget.
  auto notice = std::make_shared<NoticeSink>();
  seams.notice = [notice](const Notice& n) {
    if (*notice) (*notice)(n);
  };
  auto* made = new GlobalNewTaskTitle(title, page, timers, std::move(seams), parent);
  *self = made;
  *notice = snackBarNotices(made);
  return made;
}

}  // namespace vostrel::app
