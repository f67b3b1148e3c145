/*
 * Keeps the state behind the tab's header: the search, the filter, the switch for showing
 * descendants, and filter requests that arrive from outside. A search replaces filterState_ with a
 * wide filter and parks the level's own in filterBeforeSearch_, from where it is restored and
 * saved. Filters are stored in the settings under a key chosen by depth(), so saving and loading
 * depend on the level shown at that moment. Handlers change the fields first, then call rebuild(),
 * and then save or reload asynchronously.
 */
#include <QString>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/screens/tasks/tasks_screen_state.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/tasks/tasks_common.h"
#include "app/services/task_rules.h"
#include "app/state/settings_store.h"
#include "app/support/time_format.h"

namespace vostrel::app {

using tasks_detail::trimmed;

namespace {
// The root level has a filter of its own, while all deeper levels share the second key, whichever
// task they were opened from.
constexpr const char* kRootFilterKey = "filter_state_tasks";
constexpr const char* kSubFilterKey = "filter_state_tasks_sub";
constexpr const char* kExpandKey = "expand_descendants_enabled";
}  // namespace

std::string searchScopeHintText(const std::string& text) {
  if (isIdLookupQuery(text)) return "搜索范围：全部时间 · 含已完成 · 全库（按 ID 精确定位）";
  return "搜索范围：全部时间 · 含已完成 · 父+子任务";
}

// Only the sorting is carried over. Period, statuses and levels are opened wide so the old filter
// can't hide a hit, and every other field falls back to its default.
FilterState searchFilterFrom(const FilterState& replaced) {
  FilterState f;
  f.period = "all";
  f.statuses = FilterLabels{"待办", "进行中", "已完成"};
  f.parentChild = FilterLabels{"父任务", "子任务"};
  f.sortBy = replaced.sortBy;
  f.sortAsc = replaced.sortAsc;
  return f;
}

std::string dateFilterChipText(const DateFilter& filter) {
  // Serves as the fallback: a type that matches none of the three below gets this prefix.
  std::string prefix = "📅 跨度包含：";
  if (filter.type == "completed_on") prefix = "📅 完成日期：";
  if (filter.type == "created_on") prefix = "➕ 创建日期：";
  if (filter.type == "start_date_on") prefix = "📅 开始日期：";
  const QDate day = filter.date.date();
  return prefix + formatChineseMonthDay(day);
}

std::string TasksScreenState::searchHint() const {
  return currentPage().parentFilter ? "搜索子任务..." : "搜索标题、描述或标签...";
}

std::string TasksScreenState::ribbonTitle() const {
  return currentPage().parentFilter ? currentPage().parentFilter->title : std::string("Inbox");
}

// These strings are the values onMoreMenu compares with, so the two must change together. Sharing
// is offered only while there are tasks.
std::vector<std::string> TasksScreenState::moreMenuItems() const {
  std::vector<std::string> items{"fullscreen"};
  if (!tasks_.empty()) items.push_back("share_image");
  return items;
}

void TasksScreenState::onMoreMenu(const std::string& value) {
  if (value == "fullscreen") enterFullScreen();
  if (value == "share_image") (void)shareImage();
}

// What matters is the step between empty and non-empty, with blanks trimmed off. From "" to "a"
// the filter is parked and widened, from "a" to "ab" it is left alone, and back to "" the parked
// one returns. The old query has to be read before searchQuery_ is overwritten.
void TasksScreenState::onSearchQueryChanged(const std::string& text) {
  const std::string before = trimmedQuery();
  const std::string after = trimmed(text);
  if (!after.empty()) NavTracking::tapDebounced();
  if (before.empty() && !after.empty()) {
    filterBeforeSearch_ = filterState_;
    filterState_ = searchFilterFrom(filterState_);
  } else if (!before.empty() && after.empty()) {
    if (filterBeforeSearch_) filterState_ = *filterBeforeSearch_;
    filterBeforeSearch_.reset();
  }
  searchQuery_ = text;
  rebuild();
  if (ui_.listScrollOffset()) ui_.jumpListTo(0);
  (void)loadTasks();
}

// Closing the search field hides it but leaves the query and its filter in force. Opening it
// closes quick create, as the two are not shown together.
void TasksScreenState::toggleSearch() {
  isSearchExpanded_ = !isSearchExpanded_;
  if (isSearchExpanded_) {
    isInputExpanded_ = false;
    searchAutofocus_ = true;
  }
  rebuild();
}

void TasksScreenState::toggleQuickCreate() {
  isInputExpanded_ = !isInputExpanded_;
  if (isInputExpanded_) {
    isSearchExpanded_ = false;
    // Clearing the query this way also brings back the filter parked by a search. It rebuilds as
    // well, hence the return.
    onSearchQueryChanged("");
    return;
  }
  rebuild();
}

Future<Unit> TasksScreenState::toggleExpandDescendants() {
  includeAllDescendants_ = !includeAllDescendants_;
  rebuild();
  const bool on = includeAllDescendants_;
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  auto store = deps_.settings ? deps_.settings->set(kExpandKey, on ? "1" : "0") : Future<Unit>::done(ok());
  store.then([self, out, on](const Result<Unit>& r) {
    if (!self || !self->shown()) return out.resolve(Unit{});
    // The switch shows its new state before it is stored and is turned back if storing fails. The
    // comparison leaves a later press alone: if the user has switched again in the meantime, that
    // choice stands. The refresh follows either way.
    if (!r && self->includeAllDescendants_ == on) {
      self->includeAllDescendants_ = !on;
      self->rebuild();
    }
    self->refreshTasks().then([out](const Result<Unit>&) { out.resolve(Unit{}); });
  });
  return out.future();
}

Future<Unit> TasksScreenState::openFilterSheet() {
  isFilterSheetOpen_ = true;
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  ui_.openFilterSheet(filterState_).then([self, out](const Result<std::optional<FilterState>>& r) {
    if (!self) return out.resolve(Unit{});
    // Cleared before shown() is tested, so the flag doesn't stay set when the tab was left with
    // the sheet open.
    self->isFilterSheetOpen_ = false;
    if (!self->shown() || !r || !*r) return out.resolve(Unit{});
    self->filterState_ = **r;
    self->rebuild();
    self->exitSelectionMode();
    self->persistFilterState().then([self, out](const Result<Unit>&) {
      if (!self || !self->shown()) return out.resolve(Unit{});
      self->refreshTasks().then([out](const Result<Unit>&) { out.resolve(Unit{}); });
    });
  });
  return out.future();
}

Future<Unit> TasksScreenState::onFilterTagsChanged(const FilterState& filter) {
  filterState_ = filter;
  rebuild();
  exitSelectionMode();
  // Stored now: a restart before the next level change would bring the old filter back.
  Future<Unit> stored = persistFilterState();
  (void)refreshTasks();
  // The caller waits for the storing only; the refresh runs beside it.
  return stored;
}

Future<Unit> TasksScreenState::applyFilterRequest(const TabFilterRequest& request) {
  freshLogger().info(fmt::format(
      "[FILTER-REQ] apply period={} dateFilter={} leafOnly={} parentUUID={} search={} mention={} tag={} assignee={} "
      "chain={}",
      request.filter.value_or("null"), request.dateFilter ? request.dateFilter->type : "null", request.leafOnly,
      request.parentUUID.value_or("null"), request.searchQuery.value_or("null"), request.mentionUUID.value_or("null"),
      request.tagUUID.value_or("null"), request.assigneeUUID.value_or("null"), request.ancestorChain.size()));
  // A request with a parent only drills down to that task, and its other conditions are not
  // applied.
  if (request.parentUUID) {
    normalizeForDrill();
    return drillIntoTask(*request.parentUUID, request.ancestorChain);
  }
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  // The request's filter is meant for the root, so deeper pages are closed first. The map drops
  // the bool to give both branches the same type.
  auto reset = depth() > 1 ? resetToInbox().map([](const bool&) -> Result<Unit> { return ok(); })
                           : Future<Unit>::done(ok());
  reset.then([self, out, request](const Result<Unit>&) {
    if (!self || !self->shown()) return out.resolve(Unit{});
    // Assigned even when the request has no date, which removes the date filter of an earlier one.
    self->dateFilter_ = request.dateFilter;
    if (request.hasFilterConditions()) self->includeAllDescendants_ = true;
    if (request.dateFilter && self->deps_.settings) (void)self->deps_.settings->set(kExpandKey, "1");
    FilterRequestFields fields;
    fields.assigneeLabel = request.assigneeLabel;
    fields.assigneeUUID = request.assigneeUUID;
    fields.dateFilter = request.dateFilter;
    fields.leafOnly = request.leafOnly;
    fields.mentionLabel = request.mentionLabel;
    fields.mentionUUID = request.mentionUUID;
    fields.period = request.filter;
    fields.tagLabel = request.tagLabel;
    fields.tagUUID = request.tagUUID;
    self->filterState_ = filterStateFromRequest(fields);
    const std::string search = trimmed(request.searchQuery.value_or(""));
    auto finish = [self, out] {
      if (!self) return out.resolve(Unit{});
      self->loadAllTasks().then([out](const Result<Unit>&) { out.resolve(Unit{}); });
    };
    if (!search.empty()) {
      self->searchAutofocus_ = false;
      self->ui_.dropFocus();
      // Query and parked filter are emptied first so that onSearchQueryChanged sees a step from
      // empty to text. It then parks the filter just built from the request, and ending the search
      // returns to that one. With an old query left in place the filter would not be widened.
      self->searchQuery_.clear();
      self->filterBeforeSearch_.reset();
      self->isSearchExpanded_ = true;
      self->onSearchQueryChanged(search);
      finish();
    } else {
      self->searchQuery_.clear();
      self->filterBeforeSearch_.reset();
      self->isSearchExpanded_ = false;
      self->rebuild();
      self->loadTasks().then([finish](const Result<Unit>&) { finish(); });
    }
  });
  return out.future();
}

Future<FilterState> TasksScreenState::readFilterState(bool rootLevel) {
  if (!deps_.settings) return Future<FilterState>::done(FilterState{});
  return deps_.settings->get(rootLevel ? kRootFilterKey : kSubFilterKey)
      .map([](const std::optional<std::string>& text) -> Result<FilterState> {
        if (!text) return FilterState{};
        // The false turns parse errors into a discarded value instead of an exception. A missing,
        // broken or non-object text and a failed read all end in the default filter, so callers
        // need no error path.
        auto j = nlohmann::json::parse(*text, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return FilterState{};
        return FilterState::fromJson(j).value_or(FilterState{});
      })
      .recover([](const CoreError&) -> Result<FilterState> { return FilterState{}; });
}

Future<Unit> TasksScreenState::loadFilterState() {
  QPointer<TasksScreenState> self(this);
  return readFilterState(depth() <= 1).map([self](const FilterState& f) -> Result<Unit> {
    if (self && self->shown()) {
      self->filterState_ = f;
      // A search still running ends on the level's filter, not on one read for another level.
      if (self->filterBeforeSearch_) self->filterBeforeSearch_ = f;
      self->rebuild();
    }
    return ok();
  });
}

Future<Unit> TasksScreenState::persistFilterState() {
  if (!deps_.settings) return Future<Unit>::done(ok());
  const std::string key = depth() <= 1 ? kRootFilterKey : kSubFilterKey;
  // While a search runs the shown filter is the search's; the level keeps its own.
  const FilterState& level = filterBeforeSearch_ ? *filterBeforeSearch_ : filterState_;
  // A failed write is logged and passed on as success, so a refresh chained to it still runs.
  return deps_.settings->set(key, level.toJson().dump()).recover([](const CoreError& e) -> Result<Unit> {
    freshLogger().error("[RIB-TRACE] _persistFilterState ERROR: " + e.text());
    return ok();
  });
}

Future<Unit> TasksScreenState::loadPreference() {
  if (!deps_.settings) return Future<Unit>::done(ok());
  QPointer<TasksScreenState> self(this);
  return deps_.settings->get(kExpandKey)
      .map([self](const std::optional<std::string>& v) -> Result<Unit> {
        // While a date filter is set the stored value is not applied, since the request that set
        // it has turned the switch on. Otherwise "1" means on and any other text off.
        if (v && self && self->shown() && !self->dateFilter_) {
          self->includeAllDescendants_ = *v == "1";
          self->rebuild();
        }
        return ok();
      })
      .recover([](const CoreError&) -> Result<Unit> { return ok(); });
}

// The date filter came with a request that replaced filterState_, so the level's stored filter is
// read back before the refresh.
Future<Unit> TasksScreenState::closeDateFilter() {
  dateFilter_.reset();
  rebuild();
  QPointer<TasksScreenState> self(this);
  return loadFilterState().andThen([self](const Unit&) -> Future<Unit> {
    if (!self || !self->shown()) return Future<Unit>::done(ok());
    return self->refreshTasks();
  });
}

Future<Unit> TasksScreenState::onRibbonClose() {
  QPointer<TasksScreenState> self(this);
  return popPage().map([self](const bool& dropped) -> Result<Unit> {
    // popPage reports whether a page was really dropped; without that, selection and list stay as
    // they are.
    if (dropped && self && self->shown()) {
      self->rebuild();
      self->exitSelectionMode();
      (void)self->refreshTasks();
    }
    return ok();
  });
}

}  // namespace vostrel::app
