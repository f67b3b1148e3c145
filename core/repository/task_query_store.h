// The storage ports of task queries: the filtered task list and the pickers,
// the roots and their repairs, the dashboard's counts and lists, and the
// offline display numbers of the sync engine. `sqlite::TaskRepo` implements
// them over the main database.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/domain/results.h"
#include "core/domain/status.h"
#include "core/domain/task.h"
#include "core/repository/params.h"

namespace vostrel::repository {

// ResetInboxAsRoot found no tree row for the recorded Inbox.
inline constexpr base::ErrorKind ErrInboxIdentityRowMissing{
    "根身份指向的任务行不存在：靶子落空，已拒绝（未改动任何数据）"};

// Lists of tasks as the interface shows them: each row with its tree place,
// parent and grandparent, counts and assignee name. "Visible" means not
// archived unless the request context includes archived tasks.
class TaskListQueries {
 public:
  virtual ~TaskListQueries() = default;

  // One page of the children (or, with IncludeAllDescendants, every task
  // below) the parent; an empty parent means the root task. ErrNotFound when
  // no parent is given and there is no live root.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> ListFiltered(const base::Ctx& ctx,
                                                                             const FilteredTaskParams& params,
                                                                             const TimeContext& tc) = 0;
  // Runs `fn`, which only reads, so that its reads of the store see one state
  // of it (one read transaction where the store has them): a page and the
  // reads that complete it.
  [[nodiscard]] virtual base::Status ReadTogether(const base::Ctx& ctx, const std::function<base::Status()>& fn) {
    (void)ctx;
    return fn();
  }
  // How many tasks the same filters select (paging and order ignored).
  [[nodiscard]] virtual base::Result<int64_t> CountMatching(const base::Ctx& ctx, const FilteredTaskParams& params,
                                                            const TimeContext& tc) = 0;
  // CountMatching of each filter set, in their order: in one read where they
  // differ only in their period and day filters, else one by one.
  [[nodiscard]] virtual base::Result<std::vector<int64_t>> CountMatchingEach(
      const base::Ctx& ctx, const std::vector<FilteredTaskParams>& params, const TimeContext& tc) = 0;

  // Live, visible, not abandoned tasks, most recently changed first; a limit
  // of 0 or less lists all. The search is that of ListFiltered.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> ListRecentTasks(
      const base::Ctx& ctx, int64_t limit, const std::vector<std::string>& excludeUUIDs, std::string_view assigneeUUID,
      std::string_view search, std::string_view tagUUID) = 0;
  // The same split into not abandoned and abandoned, each with its full count.
  [[nodiscard]] virtual base::Result<domain::RecentTaskGroups> ListRecentTasksGrouped(
      const base::Ctx& ctx, int64_t limit, const std::vector<std::string>& excludeUUIDs, std::string_view assigneeUUID,
      std::string_view search, std::string_view tagUUID) = 0;

  // Live, visible tasks whose title or number contains the keyword (a LIKE
  // pattern: "%" and "_" are wildcards), most recently changed first; a
  // limit of 0 or less means 5.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> SearchRecent(const base::Ctx& ctx,
                                                                             std::string_view keyword,
                                                                             int64_t limit) = 0;
  // Live, visible tasks carrying the number, at most one per root.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> GetByDisplayID(const base::Ctx& ctx,
                                                                               int64_t displayID) = 0;
  // GetByDisplayID of each listed number, one after the other.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> GetByDisplayIDs(
      const base::Ctx& ctx, const std::vector<int64_t>& displayIDs) {
    std::vector<domain::Task> out;
    for (const int64_t n : displayIDs) {
      auto list = GetByDisplayID(ctx, n);
      if (!list) return base::Fail(list.error());
      for (auto& t : *list) out.push_back(std::move(t));
    }
    return out;
  }

  // Live tasks whose description links to the task, by number then uuid.
  [[nodiscard]] virtual base::Result<std::vector<domain::ReferenceItem>> ListReferrers(const base::Ctx& ctx,
                                                                                       std::string_view taskUUID) = 0;
  // Live tasks the task's description links to, by number then uuid.
  [[nodiscard]] virtual base::Result<std::vector<domain::ReferenceItem>> ListReferences(const base::Ctx& ctx,
                                                                                        std::string_view taskUUID) = 0;
};

// The roots of the tree and the repairs the Inbox service orders.
class TaskRootStore {
 public:
  virtual ~TaskRootStore() = default;

  // The recorded Inbox when it is a live root, else the oldest live root;
  // ErrNotFound when there is none.
  [[nodiscard]] virtual base::Result<domain::Task> GetRootTask(const base::Ctx& ctx) = 0;
  // The same root's uuid alone.
  [[nodiscard]] virtual base::Result<std::string> GetRootTaskUUID(const base::Ctx& ctx) {
    auto root = GetRootTask(ctx);
    if (!root) return base::Fail(root.error());
    return std::move(root->UUID);
  }
  [[nodiscard]] virtual base::Result<bool> IsLiveRoot(const base::Ctx& ctx, std::string_view uuid) = 0;
  // Live roots other than the Inbox, oldest first.
  [[nodiscard]] virtual base::Result<std::vector<std::string>> FindOrphanRoots(const base::Ctx& ctx,
                                                                               std::string_view inboxUUID) = 0;
  // Gives every live task without a tree row one under the Inbox (depth 1, no number).
  [[nodiscard]] virtual base::Status BackfillMissingTaskTree(const base::Ctx& ctx, std::string_view inboxUUID) = 0;
  // Live, visible roots, the Inbox first (an empty uuid: oldest first).
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> ListAllRootTasks(const base::Ctx& ctx,
                                                                                 std::string_view inboxUUID) = 0;
  // Undeletes every deleted root (not its descendants), stamped for upload;
  // the number undeleted. Nothing changes when it fails.
  [[nodiscard]] virtual base::Result<int64_t> RestoreDeletedRootTasks(const base::Ctx& ctx) = 0;
  // Makes the Inbox a root again (number 0) and renumbers into it every task
  // of its subtree that names another root; ErrInboxIdentityRowMissing when
  // the Inbox has no tree row. All or nothing.
  [[nodiscard]] virtual base::Status ResetInboxAsRoot(const base::Ctx& ctx, std::string_view inboxUUID) = 0;
};

// What one pass over the live tasks gives the dashboard.
struct DashboardTotals {
  std::map<int64_t, int64_t> WeeklyCreations;
  std::map<int64_t, double> FutureWorkload;
  int64_t InProgress = 0;
};

// The dashboard's and the reports' counts and short lists. Times are Unix ms;
// a day runs from dayStart (inclusive) to dayEnd (exclusive). Every query
// reads live, visible tasks; "open" is to do or in progress.
class TaskStatsQueries {
 public:
  virtual ~TaskStatsQueries() = default;

  [[nodiscard]] virtual base::Result<std::map<domain::Status, int64_t>> CountByStatus(const base::Ctx& ctx) = 0;
  // Open leaves below the roots whose due date (else start date) lies before the day.
  [[nodiscard]] virtual base::Result<int64_t> CountOverdue(const base::Ctx& ctx, int64_t startOfDay) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountTodayTodo(const base::Ctx& ctx, int64_t dayStart,
                                                             int64_t dayEnd) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountTodayDone(const base::Ctx& ctx, int64_t dayStart,
                                                             int64_t dayEnd) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountInProgress(const base::Ctx& ctx) = 0;
  // Open leaves below the roots whose span overlaps the day.
  [[nodiscard]] virtual base::Result<int64_t> CountSpanToday(const base::Ctx& ctx, int64_t dayStart,
                                                             int64_t dayEnd) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountStartingToday(const base::Ctx& ctx, int64_t dayStart,
                                                                 int64_t dayEnd) = 0;

  // Leaves due that day that are not done, by due date; a limit of 0 or less lists all.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> ListTodayLeafTasks(const base::Ctx& ctx,
                                                                                   int64_t dayStart, int64_t dayEnd,
                                                                                   int64_t limit) = 0;
  // Leaves completed in [from, to), latest first.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> GetCompletedLeafTasks(const base::Ctx& ctx,
                                                                                      int64_t from, int64_t to) = 0;
  // Open leaves due in [from, to), by due date.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> GetPlannedLeafTasks(const base::Ctx& ctx, int64_t from,
                                                                                    int64_t to) = 0;
  // The tasks CountOverdue counts, parents and roots too, by due date (else
  // start date); a limit of 0 or less lists all.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> ListOverdueTasks(const base::Ctx& ctx,
                                                                                 int64_t startOfDay, int64_t limit) = 0;

  // Completed (created) leaves per day offset 0-13 from `from`; days without any are absent.
  [[nodiscard]] virtual base::Result<std::map<int64_t, int64_t>> GetWeeklyCompletion(const base::Ctx& ctx,
                                                                                     int64_t from) = 0;
  [[nodiscard]] virtual base::Result<std::map<int64_t, int64_t>> GetWeeklyCreations(const base::Ctx& ctx,
                                                                                    int64_t from) = 0;
  // The points of the leaves (of one assignee when given) spread over the
  // days from `from`: day index -> points; days without work are absent.
  [[nodiscard]] virtual base::Result<std::map<int64_t, double>> GetFutureWorkload(const base::Ctx& ctx, int64_t from,
                                                                                  int64_t days,
                                                                                  std::string_view assigneeUUID) = 0;
  // GetWeeklyCreations(from), GetFutureWorkload(from, days) of every
  // assignee and CountInProgress, from one read of the live tasks.
  [[nodiscard]] virtual base::Result<DashboardTotals> GetDashboardTotals(const base::Ctx& ctx, int64_t from,
                                                                        int64_t days) = 0;
};

// Display numbers minted on this device while the server cannot be reached.
class TaskNumberStore {
 public:
  virtual ~TaskNumberStore() = default;

  // Pending non-root tasks without a number or with an offline one, in the
  // order their numbers are consumed (parents first, older first).
  [[nodiscard]] virtual base::Result<std::vector<domain::NumberConsumer>> ListNumberConsumers(const base::Ctx& ctx) = 0;
  // Numbers the listed non-root tasks that have none from their root's
  // smallest free run, marked offline; all or nothing. Roots follow the
  // order of their first task in the list.
  [[nodiscard]] virtual base::Result<std::vector<domain::SyncedTask>> AssignOfflineDisplayIDs(
      const base::Ctx& ctx, const std::vector<std::string>& uuids) = 0;
};

class TaskQueryStore : public TaskListQueries, public TaskRootStore, public TaskStatsQueries, public TaskNumberStore {};

}  // namespace vostrel::repository
