/*
 * Moves the tasks screen between levels of the task hierarchy, by pushing, popping, resetting or
 * rebuilding its stack of pages. The entry points that change the stack run their work inside
 * serial, and code already within such a step calls the Locked form directly. A push, a pop and a
 * reset save the filter state while the old page is current and load it again once the new one is.
 * A changed stack raises levelGeneration_, which lets refreshParentProgress drop an answer for a
 * level already left. Answers can land after the screen is gone, so continuations test a QPointer
 * before they touch it.
 */
#include <fmt/format.h>

#include "app/core_bridge/task_facade.h"
#include "app/support/user_facing_message.h"
#include "app/screens/tasks/tasks_screen_state.h"

namespace vostrel::app {

// Copies what a page needs to know of its parent task. A task without a display id gets 0, and an
// empty root uuid is not copied, so that field keeps its default.
ParentFilter ParentFilter::of(const Task& task) {
  ParentFilter f;
  f.parentUUID = task.uuid();
  f.title = task.title();
  f.displayId = task.displayId().value_or(0);
  f.progress = task.progress();
  if (!task.rootTaskUuid().empty()) f.rootTaskUuid = task.rootTaskUuid();
  return f;
}

namespace {
// Serves the log lines only. The root page may have a parentFilter too, once refreshParentProgress
// has filled it from the inbox task, and then that title is printed instead of "(root)".
std::string titleOf(const PageEntry& e) {
  return e.parentFilter ? e.parentFilter->title : std::string("(root)");
}
}  // namespace

// The page's parent, unless the search is a number look-up. On a page with parent P, the search
// "milk" yields P, while "#42" yields nothing, so the look-up is not confined to P's children.
std::optional<std::string> TasksScreenState::effectiveParentUUID() const {
  const auto& entry = currentPage();
  std::optional<std::string> parent;
  if (entry.parentFilter) parent = entry.parentFilter->parentUUID;
  return effectiveSearchParentUUID(searchQuery_, parent);
}

Future<Unit> TasksScreenState::pushPage(ParentFilter filter) {
  QPointer<TasksScreenState> self(this);
  // The pointer is tested inside the step as well, since the screen may go between the call and
  // the moment serial runs it.
  return serial<Unit>([self, filter]() -> Future<Unit> {
    if (!self) return Future<Unit>::done(ok());
    return self->pushPageLocked(filter);
  });
}

// Must run inside a serial step: pushPage opens one for it, and pushEach runs within the one that
// initParentFilter opened.
Future<Unit> TasksScreenState::pushPageLocked(ParentFilter filter) {
  auto log = freshLogger();
  log.info(fmt::format("[RIB-TRACE] pushPage title={} uuid={} progress={} newDepth={}", filter.title,
                       filter.parentUUID, filter.progress, depth() + 1));
  QPointer<TasksScreenState> self(this);
  // The save has to end before the stack changes, or persistFilterState would run with the new
  // page already on top.
  return persistFilterState().andThen([self, filter, log](const Unit&) -> Future<Unit> {
    if (!self) return Future<Unit>::done(ok());
    // Stored on the page being left, hence before the push makes another page current. popPage
    // jumps back to this offset; 0 stands for no list or the top, and neither needs a jump.
    self->pageStack_.current().scrollOffset = self->ui_.listScrollOffset().value_or(0);
    self->pageStack_.push(PageEntry{filter, 0});
    ++self->levelGeneration_;
    // The search belonged to the level being left. Kept, it would go through listFilter and narrow
    // the rows of the task just entered.
    self->searchQuery_.clear();
    self->filterBeforeSearch_.reset();
    self->isSearchExpanded_ = false;
    return self->loadFilterState().map([self, log](const Unit&) -> Result<Unit> {
      if (self) log.info(fmt::format("[RIB-TRACE] pushPage done depth={}", self->depth()));
      return ok();
    });
  });
}

// Resolves to false when there was no level to leave, which handleBack logs.
Future<bool> TasksScreenState::popPage() {
  QPointer<TasksScreenState> self(this);
  return serial<bool>([self]() -> Future<bool> {
    if (!self) return Future<bool>::done(false);
    return self->popPageLocked();
  });
}

Future<bool> TasksScreenState::popPageLocked() {
  auto log = freshLogger();
  log.info(fmt::format("[RIB-TRACE] popPage depth={} title={}", depth(), titleOf(currentPage())));
  // At the root nothing is saved or reloaded.
  if (depth() <= 1) return Future<bool>::done(false);
  QPointer<TasksScreenState> self(this);
  return persistFilterState().andThen([self, log](const Unit&) -> Future<bool> {
    if (!self) return Future<bool>::done(false);
    // The depth was tested before an asynchronous save, so it is tested again here to keep the
    // root page on the stack.
    if (self->depth() > 1) {
      self->pageStack_.pop();
      ++self->levelGeneration_;
    }
    return self->loadFilterState().map([self, log](const Unit&) -> Result<bool> {
      if (!self) return true;
      auto& entry = self->pageStack_.current();
      // Taken out and zeroed in one go: the offset serves one return, and the next push from this
      // page writes a new one.
      const double offset = std::exchange(entry.scrollOffset, 0.0);
      log.info(fmt::format("[RIB-TRACE] popPage done depth={} title={} uuid={}", self->depth(), titleOf(entry),
                           entry.parentFilter ? entry.parentFilter->parentUUID : "(null)"));
      // Put off rather than done at once, so that a caller such as handleBack, which rebuilds when
      // the pop resolves, has the chance to do so before the jump.
      self->afterFrame([self, offset] {
        if (self->ui_.listScrollOffset() && offset > 0) self->ui_.jumpListTo(offset);
      });
      return true;
    });
  });
}

Future<bool> TasksScreenState::resetToInbox() {
  QPointer<TasksScreenState> self(this);
  return serial<bool>([self]() -> Future<bool> {
    if (!self) return Future<bool>::done(false);
    return self->resetToInboxLocked();
  });
}

// Leaves all deeper levels in one step. Unlike a pop it brings back no scroll offset, and at the
// root it resolves to false without touching the search.
Future<bool> TasksScreenState::resetToInboxLocked() {
  auto log = freshLogger();
  log.info(fmt::format("[RIB-TRACE] resetToInbox depth={} title={}", depth(), titleOf(currentPage())));
  if (depth() <= 1) return Future<bool>::done(false);
  QPointer<TasksScreenState> self(this);
  return persistFilterState().andThen([self, log](const Unit&) -> Future<bool> {
    // resetToRoot reports whether it changed anything; without a change the generation stays and
    // no filter state is loaded.
    if (!self || !self->pageStack_.resetToRoot()) return Future<bool>::done(false);
    ++self->levelGeneration_;
    return self->loadFilterState().map([self, log](const Unit&) -> Result<bool> {
      if (!self) return true;
      self->searchQuery_.clear();
      self->filterBeforeSearch_.reset();
      self->isSearchExpanded_ = false;
      log.info(fmt::format("[RIB-TRACE] resetToInbox done depth={}", self->depth()));
      return true;
    });
  });
}

Future<Unit> TasksScreenState::rebuildStackFromChain(std::vector<Task> chain) {
  QPointer<TasksScreenState> self(this);
  return serial<Unit>([self, chain = std::move(chain)]() -> Future<Unit> {
    if (!self) return Future<Unit>::done(ok());
    return self->rebuildStackFromChainLocked(chain);
  });
}

// Swaps the levels below the root in one go, with one read of the filter state in place of a save
// and a load for each level.
Future<Unit> TasksScreenState::rebuildStackFromChainLocked(std::vector<Task> chain) {
  auto log = freshLogger();
  if (chain.empty()) return Future<Unit>::done(ok());
  log.info(fmt::format("[RIB-TRACE] rebuildStackFromChain first={} last={} length={}", chain.front().title(),
                       chain.back().title(), chain.size()));
  std::vector<ParentFilter> filters;
  // The chain comes with the deepest task first. {C, B, A}, where A is the topmost, becomes the
  // filters A, B, C, the order in which the levels are entered.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) filters.push_back(ParentFilter::of(*it));
  QPointer<TasksScreenState> self(this);
  // The stack, the search and the filter state are left alone until the read has answered, so a
  // screen hidden meanwhile keeps its old levels whole.
  return readFilterState(false).map([self, filters, log](const FilterState& filter) -> Result<Unit> {
    if (!self || !self->shown()) return ok();
    std::vector<PageEntry> entries;
    for (const auto& f : filters) entries.push_back(PageEntry{f, 0});
    self->pageStack_.replaceDescendants(std::move(entries));
    ++self->levelGeneration_;
    self->searchQuery_.clear();
    self->filterBeforeSearch_.reset();
    self->isSearchExpanded_ = false;
    // Set by hand because loadFilterState does not run on this route.
    self->filterState_ = filter;
    self->rebuild();
    log.info(fmt::format("[RIB-TRACE] rebuildStackFromChain done depth={}", self->depth()));
    return ok();
  });
}

Future<Unit> TasksScreenState::initParentFilter(std::string uuid) {
  QPointer<TasksScreenState> self(this);
  return serial<Unit>([self, uuid = std::move(uuid)]() -> Future<Unit> {
    if (!self) return Future<Unit>::done(ok());
    return self->initParentFilterLocked(uuid);
  });
}

// Looks up the ancestors of the task and walks down to it one push at a time. Errors are logged
// and the future still resolves with a Unit, so a caller can't tell from the result whether the
// level was reached; drillIntoTask compares the current page's uuid for that.
Future<Unit> TasksScreenState::initParentFilterLocked(std::string uuid) {
  if (!deps_.tasks) return Future<Unit>::done(ok());
  auto log = freshLogger();
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  deps_.tasks->getAncestorPath(TraceContext::create(), uuid).then([self, out, log](const Result<std::vector<Task>>& r) {
    if (!r) {
      log.error("[RIB-TRACE] _initParentFilter ERROR: " + r.error().text());
      return out.resolve(Unit{});
    }
    if (r->empty() || !self || !self->shown()) return out.resolve(Unit{});
    const auto& path = *r;
    log.info(fmt::format("[RIB-TRACE] initParentFilter first={} last={} length={}", path.front().title(),
                         path.back().title(), path.size()));
    // Done only once a path is known, so a failed look-up leaves the user where they were. Without
    // the reset the ancestors would pile up on the level already open.
    self->pageStack_.resetToRoot();
    ++self->levelGeneration_;
    // Root first, down to the task itself, each push complete before the next.
    auto steps = std::make_shared<std::vector<ParentFilter>>();
    for (auto it = path.rbegin(); it != path.rend(); ++it) steps->push_back(ParentFilter::of(*it));
    self->pushEach(steps, 0, out, log);
  });
  return out.future();
}

// An asynchronous loop: each push starts the next one from its continuation. With three steps it
// pushes for i = 0, 1 and 2 and resolves at i = 3. A failed push ends the walk, and the levels
// pushed so far stay.
void TasksScreenState::pushEach(std::shared_ptr<std::vector<ParentFilter>> steps, std::size_t i, Promise<Unit> out,
                                BoundLogger log) {
  if (i >= steps->size() || !shown()) return out.resolve(Unit{});
  QPointer<TasksScreenState> self(this);
  // The Locked form, because the serial step of initParentFilter stays open until out resolves;
  // pushPage would nest a second step in it.
  pushPageLocked((*steps)[i]).then([self, steps, i, out, log](const Result<Unit>& pushed) {
    if (!pushed) log.error("[RIB-TRACE] _initParentFilter ERROR: " + pushed.error().text());
    if (!pushed || !self) return out.resolve(Unit{});
    self->pushEach(steps, i + 1, out, log);
  });
}

Future<Unit> TasksScreenState::drillIntoTask(const std::string& uuid, std::vector<Task> chain,
                                             std::optional<Task> knownTask) {
  // Worked out before the chain is moved from below.
  const std::string source =
      !chain.empty() ? "detail-signal-chain" : (knownTask ? "list-swipe" : "detail-signal-uuid");
  // Read before any change starts, since the change replaces the current page.
  std::optional<std::string> noted;
  if (currentPage().parentFilter) noted = currentPage().parentFilter->parentUUID;
  Future<Unit> change;
  if (!chain.empty()) {
    change = rebuildStackFromChain(std::move(chain));
  } else if (!knownTask) {
    change = initParentFilter(uuid);
  } else if (knownTask->parentTaskUuid() && noted && *knownTask->parentTaskUuid() == *noted) {
    // The short route: a task whose parent is the current page needs a single push. On the page of
    // P, a task with parent P is pushed directly, while one with parent Q takes the full ancestor
    // look-up below.
    ParentFilter f = ParentFilter::of(*knownTask);
    // The id asked for is the one that the atTarget test and the sync below use, so the page must
    // carry the same.
    f.parentUUID = uuid;
    change = pushPage(f);
  } else {
    change = initParentFilter(uuid);
  }
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  // The result is not looked at: after a failed change the rows are still refreshed for whatever
  // page is current.
  change.then([self, out, uuid, source](const Result<Unit>&) {
    if (!self) return out.resolve(Unit{});
    const auto& entry = self->currentPage();
    const bool atTarget = entry.parentFilter && entry.parentFilter->parentUUID == uuid;
    freshLogger().info(fmt::format("[RIB-TRACE] drill source={} uuid={} atTarget={} depth={}", source, uuid,
                                   atTarget, self->depth()));
    if (!self->shown()) return out.resolve(Unit{});
    self->rebuild();
    (void)self->refreshTasks();
    if (!self->deps_.tasks) return out.resolve(Unit{});
    self->isSyncingChildren_ = true;
    self->rebuild();
    // The rows were asked for before this sync, so the level fills without waiting for it. A good
    // sync may have changed the tasks, hence a second refresh; a failed one only shows a message.
    self->deps_.tasks->syncFromChildren(TraceContext::create(), uuid).then([self, out](const Result<Task>& r) {
      if (!self || !self->shown()) return out.resolve(Unit{});
      self->isSyncingChildren_ = false;
      self->rebuild();
      if (r) {
        (void)self->refreshTasks();
      } else {
        self->ui_.snack(SnackRequest{"汇总下级数据失败: " + userText(r.error())});
      }
      out.resolve(Unit{});
    });
  });
  return out.future();
}

// Ends both modes before a level is opened. exitFullScreen also tells the owner through
// onFullScreenChanged_.
void TasksScreenState::normalizeForDrill() {
  exitSelectionMode();
  if (isFullScreen_) exitFullScreen();
}

// Runs strictly in turn: back to the root, modes and search cleared, preference loaded, list moved
// to the top, rows refreshed. The future resolves after the refresh.
Future<Unit> TasksScreenState::resetToPristine() {
  auto log = freshLogger();
  log.info(fmt::format("[RIB-TRACE] resetToPristine depth={} title={}", depth(), titleOf(currentPage())));
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  resetToInbox().then([self, out, log](const Result<bool>&) {
    if (!self || !self->shown()) return out.resolve(Unit{});
    // Cleared here as well, since resetToInbox returns early at the root and then leaves the
    // search as it was.
    self->searchQuery_.clear();
    self->filterBeforeSearch_.reset();
    self->isSearchExpanded_ = false;
    self->isInputExpanded_ = false;
    self->isChatExpanded_ = false;
    self->dateFilter_.reset();
    self->exitSelectionMode();
    if (self->isFullScreen_) self->exitFullScreen();
    self->loadPreference().then([self, out, log](const Result<Unit>&) {
      if (!self || !self->shown()) return out.resolve(Unit{});
      if (self->ui_.listScrollOffset()) self->ui_.jumpListTo(0);
      self->rebuild();
      self->refreshTasks().then([self, out, log](const Result<Unit>&) {
        if (self) {
          log.info(fmt::format("[RIB-TRACE] resetToPristine done depth={} search={} input={} chat={}", self->depth(),
                               self->isSearchExpanded_, self->isInputExpanded_, self->isChatExpanded_));
        }
        out.resolve(Unit{});
      });
    });
  });
  return out.future();
}

Future<Unit> TasksScreenState::showRootPicker() {
  const std::string current = currentPage().parentFilter ? currentPage().parentFilter->parentUUID : std::string();
  auto log = freshLogger();
  log.debug("[RootSwitcher] open current=" + current);
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  ui_.pickRoot(current).then([self, out, current, log](const Result<std::optional<Task>>& r) {
    // Covers a failed picker, a picker closed without a choice, and a screen that went away while
    // it was open.
    if (!r || !*r || !self || !self->shown()) {
      log.debug("[RootSwitcher] nothing chosen");
      return out.resolve(Unit{});
    }
    const Task& root = **r;
    if (root.uuid() == current) {
      log.debug("[RootSwitcher] same root");
      return out.resolve(Unit{});
    }
    log.debug("[RootSwitcher] switch to " + root.uuid());
    self->pushPage(ParentFilter::of(root)).then([self, out](const Result<Unit>&) {
      if (self && self->shown()) {
        self->rebuild();
        (void)self->refreshTasks();
      }
      out.resolve(Unit{});
    });
  });
  return out.future();
}

Future<Unit> TasksScreenState::navigateToTaskDetail(const std::string& uuid) {
  auto log = freshLogger();
  log.info("[NAV] tasks_screen navigating to task_detail uuid=" + uuid);
  // The label carries the uuid, so requests for two different tasks reach the guard under
  // different labels.
  const std::string label = "tasks→task-detail:" + uuid;
  QPointer<TasksScreenState> self(this);
  return navGuard_.guard(log, label, [self, uuid, label, log]() -> Future<Unit> {
    if (!self) return Future<Unit>::done(ok());
    // A detail page already open for this task is returned to, so the same task is not stacked
    // twice.
    if (self->ui_.popToTaskDetailIfOpen(uuid)) {
      log.info("[NAV-GUARD] " + label + ": DEDUP");
      return Future<Unit>::done(ok());
    }
    if (!self->deps_.tasks) return Future<Unit>::done(ok());
    Promise<Unit> out;
    // The task is read anew instead of taken from the rows, and one that no longer exists ends the
    // navigation.
    self->deps_.tasks->getTask(TraceContext::create(), uuid)
        .then([self, out, label, log](const Result<std::optional<Task>>& r) {
          if (!r || !*r || !self || !self->shown()) {
            log.info("[NAV] ABORT " + label);
            return out.resolve(Unit{});
          }
          log.info("[NAV] push /task-detail");
          // Answers when the detail page is closed, so the guarded future stays open that long.
          // The task may have been edited there, hence the refresh.
          self->ui_.openTaskDetail(**r).then([self, out, log](const Result<Unit>&) {
            log.info("[NAV] pop /task-detail");
            if (self && self->shown()) (void)self->refreshTasks();
            out.resolve(Unit{});
          });
        });
    return out.future();
  });
}

}  // namespace vostrel::app
