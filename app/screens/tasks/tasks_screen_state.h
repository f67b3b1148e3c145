#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/trace_context.h"
#include "app/models/assistant.h"
#include "app/models/filter_state.h"
#include "app/models/task.h"
#include "app/models/task_filter.h"
#include "app/screens/tasks/tasks_screen_ui.h"
#include "app/state/page_context.h"
#include "app/state/state.h"
#include "app/support/selection.h"
#include "app/services/list_actions.h"
#include "app/support/timers.h"
#include "app/widgets/task_card.h"

namespace vostrel::app {

class CoreService;
class TaskFacade;
class BatchFacade;
class SystemFacade;
class TagFacade;
class HistoryFacade;
class AssistantFacade;
class FfiActivity;
class SettingsStore;
class SyncClient;
class CloudNumberWatch;

// Every task of the database, flat, with its uuid index and its children by parent uuid (list
// order kept). Built whole on a pool thread. The indexes are positions in the list sorted by
// uuid and by parent uuid: four bytes a task, where hashed maps of views took some sixty.
struct TaskTree {
  std::vector<Task> tasks;
  // Every position, by the task's uuid.
  std::vector<std::uint32_t> byUuid;
  // The positions of the tasks with a parent, by the parent's uuid, list order within each.
  std::vector<std::uint32_t> byParent;

  TaskTree() = default;
  TaskTree(TaskTree&&) = default;
  TaskTree& operator=(TaskTree&&) = default;
  TaskTree(const TaskTree&) = delete;
  TaskTree& operator=(const TaskTree&) = delete;
  static TaskTree of(std::vector<Task> tasks);
  // The task of that uuid, or null.
  const Task* find(std::string_view uuid) const;
  // The positions of that task's children in list order; empty for none.
  std::span<const std::uint32_t> childrenOf(std::string_view uuid) const;
};

// One level's parent task, as the ribbon shows it.

struct ParentFilter {
  std::string parentUUID;
  std::string title;
  std::int64_t displayId = 0;
  double progress = 0;
  std::optional<std::string> rootTaskUuid;

  static ParentFilter of(const Task& task);
  ParentFilter withProgress(double p) const {
    ParentFilter c = *this;
    c.progress = p;
    return c;
  }
  bool operator==(const ParentFilter&) const = default;
};

// One level of the drill-down stack; the offset is saved when a level is pushed over it.
struct PageEntry {
  std::optional<ParentFilter> parentFilter;
  double scrollOffset = 0;
};

// "#" and decimal digits only, after trimming.
bool isIdLookupQuery(const std::string& text);
// A word of the search language in it (AND, OR, NOT, a TAG: or OWNER: condition): a condition to
// filter by, never a title to create a task with.
bool isQueryLanguageSearch(const std::string& text);
// A number look-up searches the whole database, any other text the level.
std::optional<std::string> effectiveSearchParentUUID(const std::string& text,
                                                     const std::optional<std::string>& parentUuid);
std::string searchScopeHintText(const std::string& text);
// What a search runs with: all time, three statuses, both kinds, the replaced filter's order.
FilterState searchFilterFrom(const FilterState& replaced);
// "📅 完成日期：3月7日" and the other kinds.
std::string dateFilterChipText(const DateFilter& filter);

// An insertion-ordered set of uuids with hashed look-ups, so that selecting the Inbox's whole
// subtree stays linear in its size.
class SelectionSet {
 public:
  bool insert(const std::string& uuid) {
    if (!index_.insert(uuid).second) return false;
    items_.push_back(uuid);
    return true;
  }
  bool erase(const std::string& uuid) {
    if (index_.erase(uuid) == 0) return false;
    items_.erase(std::find(items_.begin(), items_.end(), uuid));
    return true;
  }
  // One pass over the set, for removing a subtree.
  void eraseAll(const std::unordered_set<std::string>& drop) {
    if (drop.empty()) return;
    std::erase_if(items_, [&](const std::string& u) { return drop.count(u) != 0; });
    for (const auto& u : drop) index_.erase(u);
  }
  bool contains(const std::string& uuid) const { return index_.count(uuid) != 0; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<std::string>& items() const { return items_; }
  // For the shared helpers that take the plain ordered set.
  UuidSet ordered() const {
    UuidSet out;
    for (const auto& u : items_) out.insert(u);
    return out;
  }

 private:
  std::vector<std::string> items_;
  std::unordered_set<std::string> index_;
};

// Everything the tab reaches; null members are features the build or the test leaves out.
struct TasksScreenDeps {
  CoreService* core = nullptr;
  TaskFacade* tasks = nullptr;
  BatchFacade* batch = nullptr;
  SystemFacade* system = nullptr;
  TagFacade* people = nullptr;
  HistoryFacade* history = nullptr;
  AssistantFacade* assistant = nullptr;
  FfiActivity* activity = nullptr;
  SettingsStore* settings = nullptr;
  SyncClient* sync = nullptr;
  Timers* timers = nullptr;
  TabSwitchRequest* tabRequests = nullptr;
  Observable<std::int64_t>* onboardingTick = nullptr;
  // Developer mode gates the share control's long press.
  std::function<bool()> developerMode;
  // The folder packages are exported into for the upload; made private by the caller.
  std::function<std::optional<std::string>()> uploadFolder;
  std::function<bool()> deepRefs;
};

// The tasks tab's state. Operations that complete return a future; `changed()` asks the view
// to rebuild. Every answer that arrives after the screen went away does nothing.
class TasksScreenState final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 50;
  static constexpr int kLoadMoreThreshold = 10;
  static constexpr std::int64_t kVisibilitySettleMs = 250;

  TasksScreenState(TasksScreenDeps deps, TasksScreenUi& ui, std::function<void(bool)> onFullScreenChanged,
                   QObject* parent = nullptr);
  ~TasksScreenState() override;

  // ---- lifecycle
  void firstShow();
  void dispose();
  bool shown() const { return !disposed_; }
  // Back request: true when the tab used it (the navigator must not pop).
  bool handleBack();
  bool canPop() const;
  void didPopNext();
  void enterFullScreen();
  void exitFullScreen();
  Future<Unit> maybeAutoSyncOnce();
  Future<Unit> checkOrphanTasks();
  Future<Unit> repairDisplayIDs();
  void showRepairedDialog(std::int64_t count);

  // ---- levels
  Future<Unit> pushPage(ParentFilter filter);
  Future<bool> popPage();
  Future<bool> resetToInbox();
  Future<Unit> rebuildStackFromChain(std::vector<Task> chain);
  Future<Unit> initParentFilter(std::string uuid);
  Future<Unit> drillIntoTask(const std::string& uuid, std::vector<Task> chain = {},
                             std::optional<Task> knownTask = std::nullopt);
  void normalizeForDrill();
  Future<Unit> resetToPristine();
  Future<Unit> showRootPicker();
  Future<Unit> navigateToTaskDetail(const std::string& uuid);
  const PageEntry& currentPage() const { return pageStack_.current(); }
  std::optional<std::string> effectiveParentUUID() const;
  int depth() const { return static_cast<int>(pageStack_.size()); }
  const PageStack<PageEntry>& pageStack() const { return pageStack_; }

  // ---- list
  Future<Unit> loadTasks();
  Future<Unit> refreshTasks();
  Future<Unit> loadMore();
  Future<Unit> loadAllTasks();
  Future<Unit> refreshParentProgress();
  Future<Unit> computeGanttBars(std::vector<Task> rows);
  void onTaskVisibilityChanged(const std::string& uuid, double fraction);
  void pruneStaleVisibleUUIDs();
  // A row was bound: near the end it asks for the next page after the frame.
  void onRowBound(int index);
  std::string emptyMessage() const;
  // The create button under an empty search result: its label, or empty without a search or
  // for a search-language condition.
  std::string emptyCreateLabel() const;
  std::string footerText() const;
  TaskCardInputs cardInputs(int index);
  void openTaskActions(const Task& task);
  TaskFilter listFilter() const;

  // ---- header
  void onSearchQueryChanged(const std::string& text);
  void toggleSearch();
  void toggleQuickCreate();
  Future<Unit> toggleExpandDescendants();
  Future<Unit> openFilterSheet();
  // Completes once the level's filter is stored.
  Future<Unit> onFilterTagsChanged(const FilterState& filter);
  Future<Unit> applyFilterRequest(const TabFilterRequest& request);
  Future<Unit> loadFilterState();
  Future<FilterState> readFilterState(bool rootLevel);
  Future<Unit> persistFilterState();
  Future<Unit> loadPreference();
  Future<Unit> closeDateFilter();
  Future<Unit> onRibbonClose();
  std::string searchHint() const;
  std::string ribbonTitle() const;
  bool showSearchDot() const { return !isSearchExpanded_ && !trimmedQuery().empty(); }
  // "fullscreen" always, "share_image" while rows are shown.
  std::vector<std::string> moreMenuItems() const;
  void onMoreMenu(const std::string& value);
  void setSearchHold(bool active) { searchHoldActive_ = active; emit changed(); }
  void setRibbonHold(bool active) { ribbonHoldActive_ = active; emit changed(); }

  // ---- selection
  void enterSelectionMode(const Task& task);
  void exitSelectionMode();
  void toggleTaskSelection(const Task& task);
  void selectTaskRecursive(const Task& task);
  void deselectTask(const Task& task);
  bool isDescendantOf(const Task& task, const std::string& ancestorUuid) const;
  bool isDescendantOfUUID(const std::string& uuid, const std::string& ancestorUuid) const;
  std::optional<Task> resolveDeselectTarget(const Task& task) const;
  void onCapsuleTap();
  void pruneStaleSelection();
  SelectionSet allSelectedUUIDs() const;
  SelectionTriState capsuleState() const { return triStateOver(settledVisibleUUIDs_); }
  SelectionTriState triStateOver(const UuidSet& visible) const;
  bool capsuleEnabled() const { return !settledVisibleUUIDs_.empty(); }
  Future<Unit> loadMultiselectOrder();
  Future<Unit> promoteToFront(const std::string& key);
  void setShareCountdown(bool active) {
    shareCountdownActive_ = active && !selectedUUIDs_.empty();
    emit changed();
  }
  // Runs the action of `key`; `fromOverflow` promotes it afterwards.
  void runMultiselectAction(const std::string& key, bool fromOverflow);

  // ---- batches
  Future<Unit> onBatchAssignPressed();
  Future<Unit> onBatchTagPressed();
  Future<Unit> onBatchEditDatePressed();
  Future<Unit> onBatchMovePressed();
  Future<Unit> onBatchDeletePressed();
  void collectDescendants(const std::string& uuid, SelectionSet& into) const;

  // ---- quick create and assistant
  Future<Unit> handleQuickCreate(const std::string& title);
  Future<Unit> retryCreate(const std::string& title, std::optional<std::string> parentUuid, bool force = false,
                           bool releaseParentDeps = false);
  bool handleDepthLimitError(const CoreError& error, bool force, std::optional<std::string> parentUuid,
                             bool releaseParentDeps, const std::string& title);
  Future<bool> handleDependencyPromotionError(const CoreError& error, bool force, bool releaseParentDeps,
                                              std::optional<std::string> parentUuid, const std::string& title);
  Future<Unit> handleAiSend(const std::string& text, const std::vector<Segment>& segments);
  Future<Unit> executeChatActions(const std::string& messageId, const std::vector<ChatAction>& actions,
                                  std::optional<std::string> extraContext = std::nullopt);
  void cancelChatActions(const std::string& messageId);
  static bool actionEquals(const ChatAction& a, const ChatAction& b);
  void showFloatingSnackBar(const std::string& text, std::optional<QColor> background = std::nullopt,
                            bool success = false);
  // The bar's create callback: creation starts and the bar closes.
  void submitQuickCreate(const std::string& title);
  void closeChat();

  // ---- sharing
  Future<Unit> onBatchSharePressed();
  Future<Unit> onBatchShareLongPressComplete();
  Future<Unit> shareImage();

  // ---- what the view reads
  const FilterState& filterState() const { return filterState_; }
  const std::optional<DateFilter>& dateFilter() const { return dateFilter_; }
  const std::optional<FilterState>& filterBeforeSearch() const { return filterBeforeSearch_; }
  bool isFilterSheetOpen() const { return isFilterSheetOpen_; }
  const std::string& searchQuery() const { return searchQuery_; }
  std::string trimmedQuery() const;
  bool isSearchExpanded() const { return isSearchExpanded_; }
  bool searchAutofocus() const { return searchAutofocus_; }
  bool isInputExpanded() const { return isInputExpanded_; }
  const std::vector<Task>& allTasks() const { return allTree_->tasks; }
  // The same list, kept alive by whoever holds it after the tree is swapped.
  std::shared_ptr<const std::vector<Task>> sharedAllTasks() const { return {allTree_, &allTree_->tasks}; }
  const std::vector<ChatMessage>& chatMessages() const { return chatMessages_; }
  bool isAiSending() const { return isAiSending_; }
  bool isChatExpanded() const { return isChatExpanded_; }
  bool isSelectionMode() const { return isSelectionMode_; }
  const std::vector<std::string>& multiselectOrder() const { return multiselectOrder_; }
  const SelectionSet& selectedUUIDs() const { return selectedUUIDs_; }
  const SelectionSet& autoSelectedUUIDs() const { return autoSelectedUUIDs_; }
  const UuidSet& visibleUUIDs() const { return visibleUUIDs_; }
  const UuidSet& settledVisibleUUIDs() const { return settledVisibleUUIDs_; }
  bool isSharingImage() const { return isSharingImage_; }
  bool shareCountdownActive() const { return shareCountdownActive_; }
  bool searchHoldActive() const { return searchHoldActive_; }
  bool ribbonHoldActive() const { return ribbonHoldActive_; }
  bool isFullScreen() const { return isFullScreen_; }
  bool includeAllDescendants() const { return includeAllDescendants_; }
  bool isSyncingChildren() const { return isSyncingChildren_; }
  const std::vector<Task>& tasks() const { return tasks_; }
  bool isLoading() const { return isLoading_; }
  bool hasMore() const { return hasMore_; }
  // Changes whenever the rows are replaced; rows appended by paging leave it.
  std::uint64_t rowsReplaced() const { return rowsReplaced_; }
  bool isLoadingMore() const { return isLoadingMore_; }
  std::int64_t totalCount() const { return totalCount_; }
  const std::map<std::string, GanttBar>& ganttBars() const { return ganttBars_; }
  const TasksScreenDeps& deps() const { return deps_; }

 signals:
  void changed();
  // The list of every task was replaced; the view rebuilds for it only while the search is open.
  void allTasksReplaced();

 private:
  struct ListCount;
  // The first page of request `request` replaces the rows, with its count when it came first.
  void showFirstPage(std::uint64_t request, std::vector<Task> rows, ListCount& counted);
  // The rows from `from` on take the pools' copies of their repeated fields.
  void shareRowFields(std::size_t from);
  // Asks the count of the list request after its page; it is shown once that page is.
  void countRows(const TraceContext& ctx, std::uint64_t request, const std::shared_ptr<ListCount>& counted);
  void startAllTasks(std::vector<Promise<Unit>> waiters);
  template <class T>
  Future<T> serial(std::function<Future<T>()> body) {
    return serialQueue_.run<T>(std::move(body));
  }
  Future<Unit> pushPageLocked(ParentFilter filter);
  Future<bool> popPageLocked();
  Future<bool> resetToInboxLocked();
  Future<Unit> rebuildStackFromChainLocked(std::vector<Task> chain);
  Future<Unit> initParentFilterLocked(std::string uuid);
  void pushEach(std::shared_ptr<std::vector<ParentFilter>> steps, std::size_t i, Promise<Unit> out, BoundLogger log);
  Future<std::vector<Task>> loadFilteredTasks(const TraceContext& ctx);
  void logListScopeParams(const std::string& source) const;
  void afterFrame(std::function<void()> step);
  void rebuild() { emit changed(); }
  const Task* taskByUuid(const std::string& uuid) const;
  std::span<const std::uint32_t> childrenOf(const std::string& uuid) const { return allTree_->childrenOf(uuid); }
  void reportMoveResult(const Result<BatchChangeParentResult>& result, const Task& target, bool repeated);
  Future<Unit> finishMove(BatchChangeParentResult result, Task target);
  void rememberTimer(std::unique_ptr<TimerHandle> handle);

  TasksScreenDeps deps_;
  TasksScreenUi& ui_;
  std::function<void(bool)> onFullScreenChanged_;
  bool disposed_ = false;
  bool firstShown_ = false;

  FilterState filterState_;
  std::optional<DateFilter> dateFilter_;
  std::optional<FilterState> filterBeforeSearch_;
  bool isFilterSheetOpen_ = false;
  std::string searchQuery_;
  bool isSearchExpanded_ = false;
  bool searchAutofocus_ = true;
  bool isInputExpanded_ = false;
  // Every task with its indexes, built off the interface thread and swapped in whole.
  std::shared_ptr<const TaskTree> allTree_ = std::make_shared<const TaskTree>();
  std::vector<ChatMessage> chatMessages_;
  bool isAiSending_ = false;
  bool isChatExpanded_ = false;
  bool isSelectionMode_ = false;
  std::vector<std::string> multiselectOrder_;
  SelectionSet selectedUUIDs_;
  SelectionSet autoSelectedUUIDs_;
  UuidSet visibleUUIDs_;
  UuidSet settledVisibleUUIDs_;
  std::unique_ptr<TimerHandle> visibilityDebounce_;
  bool isSharingImage_ = false;
  bool shareCountdownActive_ = false;
  bool searchHoldActive_ = false;
  bool ribbonHoldActive_ = false;
  bool isFullScreen_ = false;
  bool includeAllDescendants_ = false;
  bool isSyncingChildren_ = false;
  PageStack<PageEntry> pageStack_{PageEntry{}};
  SerialQueue serialQueue_;
  NavigationGuard navGuard_;
  std::vector<Task> tasks_;
  // The rows' repeated fields (the root's and parents' uuids, siblings' ancestors, days, tags) held
  // once across every page of the rows, as a long scroll over every level keeps thousands of them;
  // begun anew when the rows are replaced.
  TagPool rowTags_;
  TaskFieldPool rowFields_;
  bool isLoading_ = true;
  bool hasMore_ = true;
  std::uint64_t rowsReplaced_ = 0;
  bool isLoadingMore_ = false;
  std::int64_t totalCount_ = 0;
  std::map<std::string, GanttBar> ganttBars_;

  // Request numbers: every full load and refresh takes one; only a newer answer replaces rows.
  std::uint64_t listRequest_ = 0;
  std::uint64_t appliedList_ = 0;
  std::uint64_t latestFullLoad_ = 0;
  // One list of every task runs at a time; asks made meanwhile wait for one more after it.
  bool allTasksRunning_ = false;
  bool allTasksAgain_ = false;
  std::vector<Promise<Unit>> allTasksWaiters_;
  std::uint64_t ganttRequest_ = 0;
  // Bumped at every change of the stack: late parent progress for an older level is dropped.
  std::uint64_t levelGeneration_ = 0;
  bool loadMoreScheduled_ = false;


  std::vector<std::unique_ptr<TimerHandle>> frameTimers_;
  std::vector<WatchHandle> listeners_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace vostrel::app
