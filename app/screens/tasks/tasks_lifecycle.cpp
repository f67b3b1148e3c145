/*
 * Carries the tasks screen from its first show to its disposal. firstShow connects it to the sync,
 * onboarding and tab-request signals and starts the first loads, and dispose cuts those
 * connections and drops the timers. handleBack uses up a back press by closing one open mode or
 * level, and canPop tells when nothing is left to close. The start-up jobs for auto sync, display
 * ids and orphan tasks run on their own and may refresh the rows when they end. Their answers test
 * that the screen still exists and is shown before they touch it.
 */
#include <fmt/format.h>

#include "app/core_bridge/system_facade.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "app/state/sync_client.h"

namespace vostrel::app {

std::string toString(DependencyPromotionOutcome outcome) {
  switch (outcome) {
    case DependencyPromotionOutcome::confirmed: return "DependencyPromotionOutcome.confirmed";
    case DependencyPromotionOutcome::cancelled: return "DependencyPromotionOutcome.cancelled";
    case DependencyPromotionOutcome::listFailed: return "DependencyPromotionOutcome.listFailed";
  }
  // Reached only by a value outside the enumerators, which then reads as cancelled.
  return "DependencyPromotionOutcome.cancelled";
}

// Stores what it is given and nothing more: loads and connections wait for firstShow.
TasksScreenState::TasksScreenState(TasksScreenDeps deps, TasksScreenUi& ui,
                                   std::function<void(bool)> onFullScreenChanged, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      ui_(ui),
      onFullScreenChanged_(std::move(onFullScreenChanged)),
      multiselectOrder_(defaultMultiselectOrder()) {}

// The owner may have called dispose already; its own guard makes the second call do nothing.
TasksScreenState::~TasksScreenState() {
  dispose();
}

// Runs a step from a zero-delay timer, and only if the screen is alive and shown by then. Steps
// may count on that: the one in onRowBound uses its pointer without a test. With no timer source
// the step is dropped, not run at once.
void TasksScreenState::afterFrame(std::function<void()> step) {
  if (!deps_.timers) return;
  QPointer<TasksScreenState> self(this);
  rememberTimer(deps_.timers->start(0, [self, step = std::move(step)] {
    if (self && self->shown()) step();
  }));
}

// The trim takes the oldest first. At 65 handles, 32 go and 33 stay, and the new one makes 34.
void TasksScreenState::rememberTimer(std::unique_ptr<TimerHandle> handle) {
  // Fired one-shot handles pile up only by the number of frames asked; drop them now and then.
  if (frameTimers_.size() > 64) frameTimers_.erase(frameTimers_.begin(), frameTimers_.begin() + 32);
  frameTimers_.push_back(std::move(handle));
}

void TasksScreenState::firstShow() {
  // Guards against a second set of connections and loads, and against a show that comes after
  // dispose.
  if (firstShown_ || disposed_) return;
  firstShown_ = true;
  QPointer<TasksScreenState> self(this);
  // Deferred so that the loads below are asked for before a sync round begins.
  afterFrame([self] {
    if (self) (void)self->maybeAutoSyncOnce();
  });

  if (deps_.sync) {
    connections_.push_back(connect(&deps_.sync->cloudNumbers().tick(), &StateNode::changed, this, [self] {
      // Numbers from the cloud matter only while sync is on.
      if (self && self->shown() && self->deps_.sync && self->deps_.sync->enabled()) (void)self->refreshTasks();
    }));
    // Unlike the cloud numbers above, a new revision refreshes the rows whether or not sync is on.
    connections_.push_back(connect(&deps_.sync->revision(), &StateNode::changed, this, [self] {
      if (self && self->shown()) (void)self->refreshTasks();
    }));
  }
  if (deps_.onboardingTick) {
    connections_.push_back(connect(deps_.onboardingTick, &StateNode::changed, this, [self] {
      if (!self || !self->shown()) return;
      // The filter state comes first because the list request is built from it; refreshing at once
      // would ask with the old filters.
      self->loadFilterState().then([self](const Result<Unit>&) {
        if (self && self->shown()) (void)self->refreshTasks();
      });
    }));
  }
  if (deps_.tabRequests) {
    connections_.push_back(connect(deps_.tabRequests, &StateNode::changed, this, [self] {
      // The node holds an optional request, and a change that leaves it empty has nothing to
      // apply.
      if (!self || !self->shown() || !self->deps_.tabRequests->value()) return;
      (void)self->applyFilterRequest(*self->deps_.tabRequests->value());
    }));
  }

  (void)loadPreference();
  (void)loadMultiselectOrder();
  (void)checkOrphanTasks();
  (void)repairDisplayIDs();
  // The first rows need the stored filters, so loadTasks waits for them.
  loadFilterState().then([self](const Result<Unit>&) {
    if (!self || !self->shown()) return;
    // Every task is asked once the first rows are in: the core answers one call at a time, and
    // the first page must not queue behind the whole database.
    self->loadTasks().then([self](const Result<Unit>&) {
      if (self && self->shown()) (void)self->loadAllTasks();
    });
  });
  // A request set before the tab existed (a link at start) is applied too.
  if (deps_.tabRequests && deps_.tabRequests->value()) {
    // Copied now, since the node may hold another request or none when the filter state has
    // loaded.
    const TabFilterRequest pending = *deps_.tabRequests->value();
    loadFilterState().then([self, pending](const Result<Unit>&) {
      if (self && self->shown()) (void)self->applyFilterRequest(pending);
    });
  }
}

// May be called more than once. The flag is set first, because refreshTasks, handleBack,
// didPopNext and firstShow do nothing once they see it.
void TasksScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  for (auto& c : connections_) disconnect(c);
  connections_.clear();
  listeners_.clear();
  visibilityDebounce_.reset();
  frameTimers_.clear();
}

// True when a back press has nothing to close here. An open search bar does not count.
bool TasksScreenState::canPop() const {
  return !isFullScreen_ && !isSelectionMode_ && !isInputExpanded_ && !isChatExpanded_ && depth() <= 1;
}

// Returns true when the press was used up. With the chat open at depth 3, the first press closes
// the chat, the second and third pop to depths 2 and 1, and the fourth returns false.
bool TasksScreenState::handleBack() {
  if (disposed_ || canPop()) return false;
  auto log = freshLogger();
  log.info(fmt::format("[POP-SCOPE] back refused fullScreen={} selection={} input={} chat={} depth={}",
                       isFullScreen_, isSelectionMode_, isInputExpanded_, isChatExpanded_, depth()));
  if (isFullScreen_) {
    exitFullScreen();
  } else if (isSelectionMode_) {
    exitSelectionMode();
  } else if (isInputExpanded_) {
    isInputExpanded_ = false;
    rebuild();
  } else if (isChatExpanded_) {
    isChatExpanded_ = false;
    rebuild();
  } else {
    // The pop is asynchronous: the press is reported as used at once, and the rows follow when the
    // level has changed.
    QPointer<TasksScreenState> self(this);
    popPage().then([self, log](const Result<bool>& popped) {
      log.info(fmt::format("[POP-SCOPE] level pop done popped={}", popped && *popped));
      if (!self || !self->shown()) return;
      self->rebuild();
      (void)self->refreshTasks();
    });
  }
  return true;
}

// The page that covered this one may have changed tasks, so the rows are asked for again, except
// while the filter sheet is open.
void TasksScreenState::didPopNext() {
  if (disposed_) return;
  const auto& entry = currentPage();
  freshLogger().info(fmt::format("[RIB-TRACE] didPopNext filterSheetOpen={} depth={} title={}", isFilterSheetOpen_,
                                 depth(), entry.parentFilter ? entry.parentFilter->title : "(root)"));
  if (!isFilterSheetOpen_) (void)refreshTasks();
}

// Closes the other modes first, so that full screen stands alone and handleBack has one thing to
// undo. The owner is told last, when the flags and the view are settled.
void TasksScreenState::enterFullScreen() {
  if (isSelectionMode_) exitSelectionMode();
  isSearchExpanded_ = false;
  isChatExpanded_ = false;
  isInputExpanded_ = false;
  isFullScreen_ = true;
  rebuild();
  if (onFullScreenChanged_) onFullScreenChanged_(true);
}

void TasksScreenState::exitFullScreen() {
  // Makes the callback fire once for each real change, so callers need not track the mode.
  if (!isFullScreen_) return;
  isFullScreen_ = false;
  rebuild();
  if (onFullScreenChanged_) onFullScreenChanged_(false);
}

Future<Unit> TasksScreenState::maybeAutoSyncOnce() {
  // The slot is asked for last: a screen that is not shown, or has no sync client, does not use it
  // up.
  if (!shown() || !deps_.sync || !deps_.sync->consumeAutoSyncSlot()) return Future<Unit>::done(ok());
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  auto log = freshLogger();
  deps_.sync->runOnce(SyncRoundTrigger::firstFrame).then([self, out, log](const Result<SyncRunSummary>& r) {
    if (!self || !self->shown()) return out.resolve(Unit{});
    if (!r) {
      log.error("[SyncMode] auto sync failed: " + r.error().text());
      return out.resolve(Unit{});
    }
    // A good result can still hold a skipped round or an error of its own; only a round that ran
    // through refreshes the rows.
    if (r->skipped) {
      log.info("[SyncMode] auto sync skipped (a round was running)");
      return out.resolve(Unit{});
    }
    if (r->error) {
      log.error("[SyncMode] auto sync failed: " + *r->error);
      return out.resolve(Unit{});
    }
    log.info(fmt::format("[SyncMode] auto sync done pushed={} pulled={}", r->pushed, r->pulled));
    self->refreshTasks().then([out](const Result<Unit>&) { out.resolve(Unit{}); });
  });
  return out.future();
}

Future<Unit> TasksScreenState::repairDisplayIDs() {
  if (!deps_.system) return Future<Unit>::done(ok());
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  auto ctx = TraceContext::create();
  auto log = AppLogger::fromContext(ctx);
  log.info("[DisplayIDRepair] start");
  deps_.system->fixOrphanDisplayIDs(ctx).then([self, out, log](const Result<std::int64_t>& r) {
    if (!r) {
      log.error("[DisplayIDRepair] repair failed error=" + r.error().text());
      return out.resolve(Unit{});
    }
    log.info(fmt::format("[DisplayIDRepair] fixed count={}", *r));
    // With nothing fixed the rows on screen are still right, and no refresh is made.
    if (*r > 0 && self && self->shown()) {
      self->refreshTasks().then([out](const Result<Unit>&) { out.resolve(Unit{}); });
      return;
    }
    out.resolve(Unit{});
  });
  return out.future();
}

// Counts the orphan roots, asks the user, then moves them to the inbox behind a progress dialog. A
// failed move is handed to guardRepair, which can run it again. A failed count or a refusal ends
// the check quietly.
Future<Unit> TasksScreenState::checkOrphanTasks() {
  if (!shown() || !deps_.system) return Future<Unit>::done(ok());
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  auto ctx = TraceContext::create();
  auto log = AppLogger::fromContext(ctx);
  // Captured apart from the screen, because the calls below can run after the screen is gone; the
  // facade has to outlive them.
  SystemFacade* system = deps_.system;
  system->countOrphanRoots(ctx).then([self, out, log, system](const Result<std::int64_t>& count) {
    if (!count) {
      log.warn("[OrphanRepair] countOrphanRoots 失败，跳过自动检测 error=" + count.error().text());
      return out.resolve(Unit{});
    }
    log.info(fmt::format("[OrphanRepair] orphan roots count={}", *count));
    if (*count == 0 || !self || !self->shown()) return out.resolve(Unit{});
    self->ui_.askOrphanRepair(*count).then([self, out, log, system](const Result<bool>& answer) {
      const bool repair = answer && *answer;
      log.info(fmt::format("[OrphanRepair] dialog answer repair={}", repair));
      if (!repair || !self || !self->shown()) return out.resolve(Unit{});
      self->ui_.showProgress("正在修复...", "正在关联游离任务到 Inbox...");
      auto call = TraceContext::create();
      log.info("[OrphanRepair] reparentOrphansToInbox call");
      system->reparentOrphansToInbox(call).then([self, out, log, system](const Result<std::int64_t>& fixed) {
        if (fixed) {
          log.info(fmt::format("[OrphanRepair] reparented count={}", *fixed));
          if (self && self->shown()) {
            self->ui_.closeProgress();
            self->showRepairedDialog(*fixed);
          }
          return out.resolve(Unit{});
        }
        // Our errors carry no stack; the message stands for the three lines.
        log.error("[OrphanRepair] reparentOrphansToInbox 抛异常 error=" + fixed.error().text() +
                  " stack=" + fixed.error().message);
        if (!self || !self->shown()) return out.resolve(Unit{});
        // Closed before the next dialog, as on the good path above.
        self->ui_.closeProgress();
        // guardRepair answers only with a bool, so the count of the repeated run travels out
        // through this shared value.
        auto retried = std::make_shared<std::int64_t>(0);
        self->ui_
            .guardRepair([system, retried]() -> Future<std::int64_t> {
              return system->reparentOrphansToInbox(TraceContext::create())
                  .map([retried](const std::int64_t& n) -> Result<std::int64_t> {
                    *retried = n;
                    return n;
                  });
            })
            .then([self, out, log, retried](const Result<bool>& gate) {
              // A failed gate is only logged, and a false one passes without a dialog.
              if (!gate) {
                log.error("[OrphanRepair] 出口重跑后仍失败 error=" + gate.error().text());
              } else if (*gate && self && self->shown()) {
                self->showRepairedDialog(*retried);
              }
              out.resolve(Unit{});
            });
      });
    });
  });
  return out.future();
}

// A count of 0 gets the text that nothing was found, a count of 3 the text that names the number.
void TasksScreenState::showRepairedDialog(std::int64_t count) {
  const std::string text = count < 1 ? std::string("没有发现游离任务，数据正常。")
                                     : fmt::format("已将 {} 个游离任务关联到 Inbox。", count);
  QPointer<TasksScreenState> self(this);
  // Only "知道了" refreshes; a tap outside just closes it.
  ui_.showRepaired(text).then([self](const Result<Unit>& r) {
    if (r && self && self->shown()) (void)self->refreshTasks();
  });
}

}  // namespace vostrel::app
