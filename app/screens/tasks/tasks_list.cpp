/*
 * Loads the rows of the current level page by page and keeps beside them a tree of every task for
 * look-ups. loadTasks and refreshTasks each take a number from listRequest_, and showFirstPage
 * puts an answer on screen only if no newer request was made meanwhile. The total comes from
 * countRows and may land before or after the page. loadMore appends only while appliedList_ still
 * names the rows it started from. loadAllTasks replaces the tree, merging requests made while one
 * runs. cardInputs supplies the row cards and, through onRowBound, asks for the next page.
 */
#include <QRegularExpression>
#include <QThreadPool>
#include <QString>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "app/screens/tasks/tasks_common.h"
#include "app/services/task_rules.h"
#include "app/support/background_pool.h"

namespace vostrel::app {

using tasks_detail::trimmed;

namespace {

// Freeing tens of thousands of tasks takes longer than a frame: whichever thread lets go of a
// tree last (a replaced tree, a dropped late answer, the screen going), a pool thread frees it.
std::shared_ptr<const TaskTree> freedOffThread(TaskTree tree) {
  // The deleter runs on the thread that drops the last reference, so it only hands the pointer on.
  // With no pool the tree is freed in place.
  return std::shared_ptr<const TaskTree>(new TaskTree(std::move(tree)), [](const TaskTree* t) {
    if (QThreadPool* pool = backgroundPool()) {
      pool->start([t] {
        delete t;
        // The heap a replaced tree held goes back to the system: the resident size is the kept tree's.
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
      });
    } else {
      delete t;
    }
  });
}

// Gives one log line for a row, with ancestors joined as "#1 Inbox ▸ #3 Home". A missing display
// id prints as 0.
std::string rowLine(const Task& t) {
  std::string ancestors;
  for (const auto& a : t.ancestors()) {
    if (!ancestors.empty()) ancestors += " ▸ ";
    ancestors += fmt::format("#{} {}", a.displayId, a.title);
  }
  return fmt::format("#{} {} parent=#{} {} grandparent=#{} {} ancestors={}", t.displayId().value_or(0), t.title(),
                     t.parentDisplayId(), t.parentTitle(), t.grandparentDisplayId(), t.grandparentTitle(), ancestors);
}

}  // namespace

// The count of a list request, which may come after its first page: over every level it reads
// the whole library, so the page is shown without waiting for it.
struct TasksScreenState::ListCount {
  // Empty until the count has answered. The page and the count may land in either order, and
  // whichever comes second brings the number to totalCount_.
  std::optional<std::int64_t> value;
  // Tells a late count that its rows are already on screen, so it has to update the total itself.
  bool rowsShown = false;
};

// Looks at whole words without regard to case: "milk and eggs" counts, because "and" is an
// operator, and so does "tag:home", while "android" does not. emptyCreateLabel uses it to offer no
// new task for such a text.
bool isQueryLanguageSearch(const std::string& text) {
  for (const QString& word : QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                 Qt::SkipEmptyParts)) {
    const QString upper = word.toUpper();
    if (upper == u"AND" || upper == u"OR" || upper == u"NOT" || upper.startsWith(u"TAG:") ||
        upper.startsWith(u"OWNER:")) {
      return true;
    }
  }
  return false;
}

// True for "#42" and, after trimming, for " #42 ", but not for "#", "42" or "#4a".
bool isIdLookupQuery(const std::string& text) {
  static const QRegularExpression re(QStringLiteral("^#\\d+$"));
  // \d would take other scripts' digits; the core reads ASCII ones.
  const QString t = QString::fromStdString(text).trimmed();
  if (!re.match(t).hasMatch()) return false;
  // Starts at 1 to pass over the '#'.
  for (int i = 1; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
  }
  return true;
}

// Only a text that is nothing but a number look-up lifts the parent: "#42" does, while "#42 milk"
// stays within the page.
std::optional<std::string> effectiveSearchParentUUID(const std::string& text,
                                                     const std::optional<std::string>& parentUuid) {
  if (isIdLookupQuery(text)) return std::nullopt;
  return parentUuid;
}

std::string TasksScreenState::trimmedQuery() const {
  return trimmed(searchQuery_);
}

// The first page, the count and the later pages all take their filter from here, so they describe
// the same set as long as the state does not change between them.
TaskFilter TasksScreenState::listFilter() const {
  TaskFilter f;
  f.period = filterState_.period;
  f.showTodo = filterState_.showTodo();
  f.showInProgress = filterState_.showInProgress();
  f.showDone = filterState_.showDone();
  f.showDiscard = filterState_.showDiscard();
  f.star = filterState_.star;
  f.hasTag = filterState_.hasTag;
  f.hasEmoji = filterState_.hasEmoji;
  f.mentionUUID = filterState_.mentionUUID;
  f.tagUUID = filterState_.tagUUID;
  f.assigneeUUID = filterState_.assigneeUUID;
  const std::string q = trimmedQuery();
  // Blank text leaves the field unset, so the list is not searched at all.
  if (!q.empty()) f.searchQuery = q;
  f.showParentTasks = filterState_.showParentTasks();
  f.showChildTasks = filterState_.showChildTasks();
  // A number names one task wherever it sits: without a parent the core lists the root's own
  // children, so the look-up walks every level below it.
  f.includeAllDescendants = includeAllDescendants_ || isIdLookupQuery(q);
  f.parentUUID = effectiveParentUUID();
  f.dateFilter = dateFilter_;
  return f;
}

// The parent and includeAllDescendants are logged as the request will carry them, not as the
// fields hold them. For a number look-up that means no parent, and descendants included.
void TasksScreenState::logListScopeParams(const std::string& source) const {
  std::string statuses;
  for (const auto& s : filterState_.statuses) statuses += (statuses.empty() ? "" : "|") + s;
  const auto parent = effectiveParentUUID();
  const auto& entry = currentPage();
  freshLogger().info(fmt::format(
      "[DEBUG-4116] {} list params: period={} statuses={} star={} hasTag={} hasEmoji={} mentionUUID={} tagUUID={} "
      "assigneeUUID={} showParentTasks={} showChildTasks={} sortBy={} sortAsc={} effectiveParentUUID={} "
      "pageParentUUID={} pageStackDepth={} includeAllDescendants={} dateFilter={} search=\"{}\"",
      source, filterState_.period, statuses, filterState_.star, filterState_.hasTag, filterState_.hasEmoji,
      filterState_.mentionUUID.value_or("null"), filterState_.tagUUID.value_or("null"),
      filterState_.assigneeUUID.value_or("null"), filterState_.showParentTasks(), filterState_.showChildTasks(),
      filterState_.sortBy, filterState_.sortAsc, parent.value_or("(none: the core resolves the local root)"),
      entry.parentFilter ? entry.parentFilter->parentUUID : "(null)", depth(), listFilter().includeAllDescendants,
      dateFilter_ ? dateFilter_->type : "null", trimmedQuery()));
}

Future<std::vector<Task>> TasksScreenState::loadFilteredTasks(const TraceContext& ctx) {
  if (!deps_.tasks) return Future<std::vector<Task>>::done(std::vector<Task>{});
  TaskPage page;
  page.limit = kPageSize;
  page.offset = 0;
  page.sortBy = filterState_.sortBy;
  page.sortAsc = filterState_.sortAsc;
  // Decoding the rows' dates takes milliseconds of a frame; decoded aside, they still never wait
  // for every task's decode.
  return deps_.tasks->getFilteredTasksOffThread(ctx, listFilter(), page);
}

// The load with a visible loading state, for a new list; refreshTasks is the silent one. The rows
// are held back until the parent's progress has answered, and then both are shown.
Future<Unit> TasksScreenState::loadTasks() {
  if (!deps_.tasks) return Future<Unit>::done(ok());
  const auto& entry = currentPage();
  auto ctx = TraceContext::create();
  auto log = AppLogger::fromContext(ctx);
  log.info(fmt::format("[TasksScreen] _loadTasks start search=\"{}\" sortBy={} depth={} title={} uuid={}",
                       trimmedQuery(), filterState_.sortBy, depth(),
                       entry.parentFilter ? entry.parentFilter->title : "(root)",
                       entry.parentFilter ? entry.parentFilter->parentUUID : "(null)"));
  logListScopeParams("_loadTasks");
  const std::uint64_t request = ++listRequest_;
  // Kept apart from listRequest_ because a silent refresh can overtake this load. If this is
  // request 5 and a refresh takes 6, answer 5 is dropped, but it still equals latestFullLoad_ and
  // so may end the loading state.
  latestFullLoad_ = request;
  isLoading_ = true;
  rebuild();
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  auto counted = std::make_shared<ListCount>();
  // The page first: the core answers the quick calls in the order asked.
  loadFilteredTasks(ctx).then([self, out, log, request, counted](const Result<std::vector<Task>>& page) {
    if (!self) return out.resolve(Unit{});
    auto endLoading = [self, request] {
      // A dropped or failed load still ends the loading state it began, unless a newer one runs.
      if (self->shown() && request == self->latestFullLoad_ && self->isLoading_) {
        self->isLoading_ = false;
        self->rebuild();
      }
    };
    if (!page) {
      log.error("[TasksScreen] _loadTasks failed: " + page.error().text() + " stack=" + page.error().message);
      endLoading();
      return out.resolve(Unit{});
    }
    log.info(fmt::format("[TasksScreen] _loadTasks loaded: count={} total={}", page->size(),
                         counted->value ? std::to_string(*counted->value) : std::string("(counting)")));
    for (std::size_t i = 0; i < page->size() && i < 5; ++i) log.info("[TasksScreen] row " + rowLine((*page)[i]));
    // The page reference holds only during this callback, and the rows are needed after another
    // asynchronous call.
    auto rows = std::make_shared<std::vector<Task>>(*page);
    // Its result is not looked at: refreshParentProgress resolves after errors too, so a failed
    // parent does not keep the rows back.
    self->refreshParentProgress().then([self, out, request, rows, counted, endLoading](const Result<Unit>&) {
      if (!self || !self->shown()) return out.resolve(Unit{});
      // An answer older than the newest request is dropped even when it lands first.
      if (request <= self->appliedList_ || request < self->listRequest_) {
        endLoading();
        return out.resolve(Unit{});
      }
      if (request == self->latestFullLoad_) self->isLoading_ = false;
      self->showFirstPage(request, std::move(*rows), *counted);
      out.resolve(Unit{});
    });
  });
  // Shares counted with the page request above, through which the two answers find each other.
  countRows(ctx, request, counted);
  return out.future();
}

// The one place where the rows are replaced as a whole. Setting appliedList_ here is what makes
// older answers, and pages that loadMore asked for on the old rows, fall away.
void TasksScreenState::showFirstPage(std::uint64_t request, std::vector<Task> rows, ListCount& counted) {
  appliedList_ = request;
  tasks_ = std::move(rows);
  // The pools start afresh with the new rows instead of growing across lists; shareRowFields then
  // passes every row through them.
  rowTags_ = TagPool{};
  rowFields_ = TaskFieldPool{};
  shareRowFields(0);
  ++rowsReplaced_;
  // A count not yet in leaves the old total until countRows brings the new one.
  if (counted.value) totalCount_ = *counted.value;
  counted.rowsShown = true;
  // A full page is taken to mean that more rows may follow. If the page size were 50 and exactly
  // 100 rows matched, a third, empty page would be asked for and would end the list.
  hasMore_ = static_cast<int>(tasks_.size()) == kPageSize;
  rebuild();
  (void)computeGanttBars(tasks_);
}

// Starts at a given row so that loadMore, which passes the old size, handles just the rows it
// appended.
void TasksScreenState::shareRowFields(std::size_t from) {
  for (std::size_t i = from; i < tasks_.size(); ++i) {
    tasks_[i].shareTags(rowTags_);
    tasks_[i].shareFields(rowFields_);
  }
}

// Counts the rows for the same filter as the page. A count over all descendants takes the call
// made aside, because it reads the whole library and would hold up quicker requests.
void TasksScreenState::countRows(const TraceContext& ctx, std::uint64_t request,
                                 const std::shared_ptr<ListCount>& counted) {
  const TaskFilter filter = listFilter();
  auto count = filter.includeAllDescendants ? deps_.tasks->countMatchingTasksAside(ctx, filter)
                                            : deps_.tasks->countMatchingTasks(ctx, filter);
  QPointer<TasksScreenState> self(this);
  count.then([self, request, counted](const Result<std::int64_t>& n) {
    // A failed count leaves the one shown.
    if (!self || !n) return;
    // Stored in any case, so that a page still on its way finds it in showFirstPage.
    counted->value = *n;
    // Rows of this request already shown take it now; otherwise they take it when they come.
    if (!counted->rowsShown || !self->shown() || self->appliedList_ != request) return;
    self->totalCount_ = *n;
    self->rebuild();
  });
}

// Replaces the rows without a loading state; the old ones stay until the answer lands, or for good
// if it fails. Unlike loadTasks it shows the rows without waiting for the parent's progress, and
// it asks for the whole tree again as well.
Future<Unit> TasksScreenState::refreshTasks() {
  if (!deps_.tasks || disposed_) return Future<Unit>::done(ok());
  auto ctx = TraceContext::create();
  auto log = AppLogger::fromContext(ctx);
  log.info(fmt::format("[TasksScreen] _refreshTasks start search=\"{}\" depth={}", trimmedQuery(), depth()));
  logListScopeParams("_refreshTasks");
  const std::uint64_t request = ++listRequest_;
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  auto counted = std::make_shared<ListCount>();
  loadFilteredTasks(ctx).then([self, out, log, request, counted](const Result<std::vector<Task>>& page) {
    if (!self || !self->shown()) return out.resolve(Unit{});
    if (!page) {
      log.warn("[TasksScreen] _refreshTasks failed: " + page.error().text());
      return out.resolve(Unit{});
    }
    if (request <= self->appliedList_ || request < self->listRequest_) {
      log.info(fmt::format("[TasksScreen] _refreshTasks dropped request={} applied={}", request, self->appliedList_));
      return out.resolve(Unit{});
    }
    // Bounds the index into tasks_ below, which showFirstPage fills from this very page.
    const std::size_t shown = page->size();
    self->showFirstPage(request, *page, *counted);
    self->pruneStaleVisibleUUIDs();
    std::string ids;
    for (std::size_t i = 0; i < shown && i < 5; ++i) {
      ids += fmt::format("{}#{}", ids.empty() ? "" : " ", self->tasks_[i].displayId().value_or(0));
    }
    log.info("[TasksScreen] _refreshTasks first rows: " + ids);
    (void)self->refreshParentProgress();
    (void)self->loadAllTasks();
    log.info(fmt::format("[TasksScreen] _refreshTasks done rows={} total={}", shown, self->totalCount_));
    out.resolve(Unit{});
  });
  countRows(ctx, request, counted);
  return out.future();
}

// Asks for the page after the rows held. The guard lets one such request run at a time and stops
// once a short page has shown the end.
Future<Unit> TasksScreenState::loadMore() {
  if (isLoadingMore_ || !hasMore_ || !deps_.tasks) return Future<Unit>::done(ok());
  isLoadingMore_ = true;
  rebuild();
  TaskPage page;
  page.limit = kPageSize;
  // The rows already held give the offset: after two pages of 50 the next one starts at 100.
  page.offset = static_cast<std::int64_t>(tasks_.size());
  page.sortBy = filterState_.sortBy;
  page.sortAsc = filterState_.sortAsc;
  // Rows of an older first page: a page asked before a refresh replaced them is dropped.
  const std::uint64_t rowsOf = appliedList_;
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  deps_.tasks->getFilteredTasks(TraceContext::create(), listFilter(), page)
      .then([self, out, rowsOf](const Result<std::vector<Task>>& r) {
        if (!self || !self->shown()) return out.resolve(Unit{});
        // Cleared for a dropped or failed page too, or no further page could be asked for.
        self->isLoadingMore_ = false;
        // A failure leaves hasMore_ set, so the next row bound near the end tries again.
        if (r && rowsOf == self->appliedList_) {
          // Taken before the insert, to mark where the new rows begin.
          const std::size_t from = self->tasks_.size();
          self->tasks_.insert(self->tasks_.end(), r->begin(), r->end());
          self->shareRowFields(from);
          self->hasMore_ = static_cast<int>(r->size()) == kPageSize;
        }
        self->rebuild();
        out.resolve(Unit{});
      });
  return out.future();
}

// Asks for more when a row near the end is bound. With 100 rows and a threshold of 10, index 89
// does nothing and index 90 starts the load.
void TasksScreenState::onRowBound(int index) {
  if (!hasMore_ || isLoadingMore_ || loadMoreScheduled_) return;
  if (index < static_cast<int>(tasks_.size()) - kLoadMoreThreshold) return;
  // Several rows near the end may be bound in one pass, and the flag keeps them to one request.
  // The load itself is deferred because it rebuilds the view, while this runs from cardInputs as a
  // card is being prepared.
  loadMoreScheduled_ = true;
  QPointer<TasksScreenState> self(this);
  afterFrame([self] {
    self->loadMoreScheduled_ = false;
    (void)self->loadMore();
  });
}

Future<Unit> TasksScreenState::loadAllTasks() {
  if (!deps_.tasks) return Future<Unit>::done(ok());
  // At 100,000 tasks the core takes seconds for each list: lists queued behind one another
  // would outlive the worker's time-out. An ask made while one runs is answered by one more
  // list, started when the running one ends, so its answer is never older than the ask.
  Promise<Unit> out;
  // Three asks made during one run share a single further list, and all three resolve when that
  // one ends.
  if (allTasksRunning_) {
    allTasksAgain_ = true;
    allTasksWaiters_.push_back(out);
    return out.future();
  }
  allTasksRunning_ = true;
  startAllTasks({out});
  return out.future();
}

// Expects allTasksRunning_ to be set already. The waiters passed in are those this list answers;
// asks made while it runs gather in allTasksWaiters_ for the next.
void TasksScreenState::startAllTasks(std::vector<Promise<Unit>> waiters) {
  QPointer<TasksScreenState> self(this);
  deps_.tasks
      ->getTasksInChunksOffThread<std::shared_ptr<const TaskTree>>(
          TraceContext::create(),
          [](std::vector<Task> tasks) { return freedOffThread(TaskTree::of(std::move(tasks))); })
      .then([self, waiters](const Result<std::shared_ptr<const TaskTree>>& r) {
        auto resolve = [](const std::vector<Promise<Unit>>& all) {
          for (const auto& w : all) w.resolve(Unit{});
        };
        if (!self) return resolve(waiters);
        const bool shown = self->shown();
        if (shown && r) {
          // The tree is exchanged whole, so whoever still holds the old one keeps a complete set.
          // After a failure the old tree stays.
          self->allTree_ = *r;
          emit self->allTasksReplaced();
          self->pruneStaleSelection();
          // Of the view only the open search bar shows every task; a pruned selection rebuilt already.
          if (self->isSearchExpanded_) self->rebuild();
        }
        // The state is settled before any waiter runs: a waiter may ask again.
        auto later = std::exchange(self->allTasksWaiters_, {});
        // The flag is cleared even when the screen is not shown; the later waiters are then
        // resolved without another list. While a follow-up runs, allTasksRunning_ stays true, so
        // new asks keep queueing.
        if (std::exchange(self->allTasksAgain_, false) && shown) {
          self->startAllTasks(std::move(later));
        } else {
          self->allTasksRunning_ = false;
          resolve(later);
        }
        resolve(waiters);
      });
}

// Brings the current page's parent up to date, or the inbox task on a root page that has no parent
// yet. Errors are logged and the future resolves all the same.
Future<Unit> TasksScreenState::refreshParentProgress() {
  if (!deps_.tasks) return Future<Unit>::done(ok());
  auto log = freshLogger();
  // Noted before any request, to be compared when the answer lands.
  const std::uint64_t level = levelGeneration_;
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  // Captures everything by value, because the inbox answer may call it after this method has
  // returned.
  auto withTarget = [self, out, log, level](const std::string& target) {
    if (!self) return out.resolve(Unit{});
    // The fetches run later, after an answer: each asks whether the screen is still there.
    auto gone = [] { return Future<Task>::done(fail(CoreError::state("the tasks screen is gone"))); };
    fetchParentTaskForRefresh([self, target, gone] {
          if (!self || !self->deps_.tasks) return gone();
          return self->deps_.tasks->getTask(TraceContext::create(), target)
              .map([](const std::optional<Task>& t) -> Result<Task> {
                if (!t) return fail(CoreError::plain("task not found"));
                return *t;
              });
        },
        [log](const CoreError& e) {
          log.error("[RIB-TRACE] _refreshParentProgress syncFromChildren ERROR: " + e.text());
        },
        [self, target, gone] {
          if (!self || !self->deps_.tasks) return gone();
          return self->deps_.tasks->syncFromChildren(TraceContext::create(), target);
        })
        .then([self, out, log, level](const Result<ParentRefreshOutcome>& r) {
          if (!r) {
            log.error("[RIB-TRACE] _refreshParentProgress outer ERROR: " + r.error().text());
            return out.resolve(Unit{});
          }
          const Task& task = r->task;
          log.info(fmt::format("[RIB-TRACE] _refreshParentProgress source={} progress={} title={} uuid={}",
                               r->fromFallback ? "getTask-fallback" : "syncFromChildren", task.progress(),
                               task.title(), task.uuid()));
          // An answer for a level that is no longer the current one is dropped.
          if (!self || !self->shown() || level != self->levelGeneration_) return out.resolve(Unit{});
          auto& entry = self->pageStack_.current();
          if (entry.parentFilter && !entry.parentFilter->parentUUID.empty()) {
            // Unchanged progress needs no rebuild.
            if (entry.parentFilter->progress == task.progress()) return out.resolve(Unit{});
            entry.parentFilter = entry.parentFilter->withProgress(task.progress());
          } else {
            // Gives the root page a parentFilter made from the inbox task. From then on
            // effectiveParentUUID returns the inbox's uuid for it, and the next refresh takes the
            // direct route below.
            ParentFilter f = ParentFilter::of(task);
            f.displayId = 0;
            entry.parentFilter = f;
          }
          self->rebuild();
          out.resolve(Unit{});
        });
  };
  const auto& entry = currentPage();
  if (entry.parentFilter && !entry.parentFilter->parentUUID.empty()) {
    withTarget(entry.parentFilter->parentUUID);
  } else if (deps_.system) {
    deps_.system->getInboxTask().then([withTarget, out](const Result<Task>& inbox) {
      if (!inbox || inbox->uuid().empty()) return out.resolve(Unit{});
      withTarget(inbox->uuid());
    });
  } else {
    out.resolve(Unit{});
  }
  return out.future();
}

Future<Unit> TasksScreenState::computeGanttBars(std::vector<Task> rows) {
  // Raised for an empty list as well, so that an answer still on its way for earlier rows can't
  // bring their bars back.
  const std::uint64_t request = ++ganttRequest_;
  if (rows.empty() || !deps_.tasks) {
    ganttBars_.clear();
    return Future<Unit>::done(ok());
  }
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  deps_.tasks->computeGanttBars(TraceContext::create(), rows).then([self, out, request](const Result<std::vector<json>>& r) {
    if (!self || !self->shown() || !r || request != self->ganttRequest_) return out.resolve(Unit{});
    std::map<std::string, GanttBar> bars;
    for (const auto& bar : *r) {
      // Entries without a text uuid are skipped, and of two entries for one task the later wins.
      if (bar.is_object() && bar.contains("task_uuid") && bar["task_uuid"].is_string()) {
        bars[bar["task_uuid"].get<std::string>()] = GanttBar::fromJson(bar);
      }
    }
    // A silent refresh mostly brings the bars already shown: the cards are not bound again for them.
    if (bars == self->ganttBars_) return out.resolve(Unit{});
    self->ganttBars_ = std::move(bars);
    self->rebuild();
    out.resolve(Unit{});
  });
  return out.future();
}

// A row counts as visible from one half on: 0.5 is in, 0.49 is out. The set is kept in every mode,
// but only selection mode publishes a settled copy, after a delay, so the view is not rebuilt for
// each row during a scroll.
void TasksScreenState::onTaskVisibilityChanged(const std::string& uuid, double fraction) {
  if (fraction >= 0.5) {
    visibleUUIDs_.insert(uuid);
  } else {
    visibleUUIDs_.erase(uuid);
  }
  if (!isSelectionMode_ || !deps_.timers) return;
  QPointer<TasksScreenState> self(this);
  visibilityDebounce_ = deps_.timers->start(kVisibilitySettleMs, [self] {
    if (!self || !self->shown() || !self->isSelectionMode_) return;
    self->settledVisibleUUIDs_ = self->visibleUUIDs_;
    self->rebuild();
  });
}

// Keeps only the uuids that still have a row: with {a, b, c} visible and rows b, c, d, {b, c}
// remains. A row that vanished in a refresh might not report that it left the view.
void TasksScreenState::pruneStaleVisibleUUIDs() {
  std::set<std::string> rows;
  for (const auto& t : tasks_) rows.insert(t.uuid());
  auto keep = [&](const UuidSet& s) {
    UuidSet out;
    for (const auto& u : s) {
      if (rows.count(u)) out.insert(u);
    }
    return out;
  };
  visibleUUIDs_ = keep(visibleUUIDs_);
  settledVisibleUUIDs_ = keep(settledVisibleUUIDs_);
}

// The search decides first, then the star filter, then the level. The '#' test looks at the first
// character alone, so "#abc" gets the display ID text too.
std::string TasksScreenState::emptyMessage() const {
  const std::string q = trimmedQuery();
  if (!q.empty() && q.front() == '#') return "未找到 display ID 为「" + q + "」的任务";
  if (!q.empty()) return "未找到包含「" + q + "」的任务";
  const bool anyStatus = !filterState_.statuses.empty();
  if (filterState_.star && anyStatus) return "暂无星标任务，在任务列表中点击星标添加";
  if (filterState_.star) return "没有符合条件的星标任务";
  const auto& entry = currentPage();
  if (!entry.parentFilter) return "暂无任务";
  // A parent with an empty uuid is treated like no parent, as in refreshParentProgress.
  if (!entry.parentFilter->parentUUID.empty()) return "暂无子任务";
  return "暂无任务";
}

// An empty result means that no creation is offered. The search "milk" gives 创建任务"milk", while
// "tag:home" gives nothing.
std::string TasksScreenState::emptyCreateLabel() const {
  const std::string q = trimmedQuery();
  return q.empty() || isQueryLanguageSearch(q) ? std::string() : "创建任务\"" + q + "\"";
}

std::string TasksScreenState::footerText() const {
  if (isLoadingMore_) return {};
  // An empty list gets no footer, since emptyMessage speaks for it.
  if (!hasMore_ && !tasks_.empty()) return "没有更多数据";
  return {};
}

// Collects what one card needs. An index outside the rows returns default inputs, so a view that
// asks with an old index after the list has shrunk reads nothing out of range.
TaskCardInputs TasksScreenState::cardInputs(int index) {
  TaskCardInputs in;
  if (index < 0 || index >= static_cast<int>(tasks_.size())) return in;
  // A copy, because the callbacks below keep the task while a refresh may replace tasks_ under
  // them.
  const Task task = tasks_[static_cast<std::size_t>(index)];
  const std::string uuid = task.uuid();
  QPointer<TasksScreenState> self(this);
  in.task = task;
  // Counted from 1 for display, while the argument counts from 0.
  in.index = index + 1;
  in.onChanged = [self] {
    if (self) (void)self->refreshTasks();
  };
  in.isSelectionMode = isSelectionMode_;
  in.isSelected = selectedUUIDs_.contains(uuid);
  in.isSelectionLocked = autoSelectedUUIDs_.contains(uuid);
  in.onToggleSelection = [self, task] {
    if (self) self->toggleTaskSelection(task);
  };
  in.onLongPress = [self, task] {
    if (self) self->openTaskActions(task);
  };
  if (auto it = ganttBars_.find(uuid); it != ganttBars_.end()) in.ganttBar = it->second;
  in.showAncestorPath = true;
  in.watchCloud = true;
  in.onEnterSubtask = [self, task] {
    // Passing the known task with an empty chain lets drillIntoTask use a single push when the
    // task is a direct child of the page.
    if (self) (void)self->drillIntoTask(task.uuid(), {}, task);
  };
  onRowBound(index);
  return in;
}

void TasksScreenState::openTaskActions(const Task& task) {
  if (isSelectionMode_) return;
  QPointer<TasksScreenState> self(this);
  // A failed sheet and one closed without a choice both end here with no change.
  ui_.taskActionSheet(task).then([self, task](const Result<std::optional<TaskSheetAction>>& r) {
    if (!self || !self->shown() || !r || !*r) return;
    if (**r == TaskSheetAction::fullScreen) self->enterFullScreen();
    if (**r == TaskSheetAction::multiSelect) self->enterSelectionMode(task);
  });
}

// Builds two sorted lists of positions over the tasks. They hold indices, not pointers, so they
// stay right when the tree is moved, as freedOffThread does. For tasks c, a, b, where a and b have
// parent c, byUuid is {1, 2, 0} and byParent is {1, 2}.
TaskTree TaskTree::of(std::vector<Task> all) {
  TaskTree tree;
  tree.tasks = std::move(all);
  const auto& tasks = tree.tasks;
  tree.byUuid.resize(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    tree.byUuid[i] = static_cast<std::uint32_t>(i);
    // Only tasks with a parent are listed, which is why the comparisons below and childrenOf may
    // read the parent without a test.
    if (tasks[i].parentTaskUuid()) tree.byParent.push_back(static_cast<std::uint32_t>(i));
  }
  tree.byParent.shrink_to_fit();
  std::sort(tree.byUuid.begin(), tree.byUuid.end(),
            [&](std::uint32_t a, std::uint32_t b) { return tasks[a].uuid() < tasks[b].uuid(); });
  // Stable, so that siblings keep the order in which the tasks came.
  std::stable_sort(tree.byParent.begin(), tree.byParent.end(), [&](std::uint32_t a, std::uint32_t b) {
    return *tasks[a].parentTaskUuid() < *tasks[b].parentTaskUuid();
  });
  return tree;
}

// lower_bound stops at the first uuid that is not smaller, so equality has to be checked: a search
// for "b" among "a" and "c" lands on "c" and returns null. The pointer is good only as long as the
// tree lives.
const Task* TaskTree::find(std::string_view uuid) const {
  auto it = std::lower_bound(byUuid.begin(), byUuid.end(), uuid,
                             [&](std::uint32_t i, std::string_view u) { return tasks[i].uuid() < u; });
  return it != byUuid.end() && tasks[*it].uuid() == uuid ? &tasks[*it] : nullptr;
}

// Returns the positions in tasks of the direct children, empty for a task without any. The span
// looks into byParent, so the tree must outlive it.
std::span<const std::uint32_t> TaskTree::childrenOf(std::string_view uuid) const {
  // equal_range compares an entry with the uuid and the uuid with an entry, hence both argument
  // orders.
  struct ByParent {
    const std::vector<Task>& tasks;
    std::string_view of(std::uint32_t i) const { return *tasks[i].parentTaskUuid(); }
    bool operator()(std::uint32_t i, std::string_view u) const { return of(i) < u; }
    bool operator()(std::string_view u, std::uint32_t i) const { return u < of(i); }
  };
  const auto [from, to] = std::equal_range(byParent.begin(), byParent.end(), uuid, ByParent{tasks});
  return {from, to};
}

// The pointer belongs to the current tree, which the next finished loadAllTasks may replace, so
// don't keep it across an asynchronous call. A task newer than the last list is not found yet.
const Task* TasksScreenState::taskByUuid(const std::string& uuid) const {
  return allTree_->find(uuid);
}

}  // namespace vostrel::app
