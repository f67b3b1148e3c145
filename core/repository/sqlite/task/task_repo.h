// The storage object of tasks over the main database. Its operations live in
// one .cpp file per area:
//   task_repo.cpp           construction, the row readers, the root-number repair on read
//   task_repo_records.cpp   reads by uuid / id, the plain list, writes, change logs, assignees
//   task_repo_archive.cpp   deletion and the archive flag
//   task_repo_clock.cpp     the repository clock and per-field stamps
//   task_repo_display.cpp   display-number allocation and repair
//   task_repo_rollup.cpp    parent roll-up and the recomputation of all parents
//   task_repo_depths.cpp    depth recomputation
//   task_repo_purge.cpp     removal of one task for good
//   task_repo_tree_*.cpp    tree insertion, subtree moves, tree reads and the node reader
//   task_repo_query_*.cpp   the filtered list, pickers, look-ups, statistics, offline numbers
//   task_repo_roots.cpp     roots and the Inbox repairs
//   dependency_repo.cpp     dependencies
//   reference_sync.cpp      description references
//
// Every operation takes the request context first. The database has one
// connection: take a clock (and a stamp) before opening a transaction, since
// building the clock reads through that connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/domain/task.h"
#include "core/repository/sqlite/db/comment_clock.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/page_anchors.h"
#include "core/repository/sqlite/task/display_id_alloc.h"
#include "core/repository/task_repository.h"

namespace vostrel::sqlite {

// Which task a reference names, for a caller that reads the task itself later.
struct TaskKey {
  std::string UUID;
  std::string Title;
  std::optional<int64_t> DisplayID;
};

// Tree rows without a number, by the task's sync state (0, 1, and -1 for any
// other state), with up to three sample task uuids.
struct NullDisplayCounts {
  std::map<int64_t, int64_t> bySyncState;
  std::vector<std::string> sample;
};

class RootNumberFixer;
class SqlArgs;
class SqlWhere;
struct SqlOrder;

class TaskRepo : public repository::TaskRepository {
 public:
  // `alloc` is the display-number allocator (the composition root installs
  // minFreeAllocator; null means the same). The clock is built on first use.
  // `keepCounts`: watch this connection's task writes, so that counts read
  // once stand until a task table is written. A process that runs one command
  // reads each count once and spares the watch's triggers.
  explicit TaskRepo(std::shared_ptr<Db> db, std::shared_ptr<DisplayAllocator> alloc = nullptr, bool keepCounts = true);
  ~TaskRepo() override;
  TaskRepo(const TaskRepo&) = delete;
  TaskRepo& operator=(const TaskRepo&) = delete;

  [[nodiscard]] const std::shared_ptr<Db>& db() const { return db_; }

  // Waits until every root-number write started by the readers has finished.
  // Never call it inside a transaction: the writes need the connection.
  void Drain();
  // Starts no more such writes and waits for those started (shut-down, before
  // the database closes). Later reads still show roots with number 0.
  void Close();

  // ---- task rows (task_repo_records.cpp) -------------------------------------------
  base::Result<domain::Task> GetByUUID(const base::Ctx& ctx, std::string_view uuid) override;
  base::Result<std::vector<domain::Task>> GetByUUIDs(const base::Ctx& ctx,
                                                     const std::vector<std::string>& uuids) override;
  base::Result<std::vector<domain::Task>> GetExportFieldsByUUIDs(const base::Ctx& ctx,
                                                                 const std::vector<std::string>& uuids) override;
  base::Result<domain::Task> GetByID(const base::Ctx& ctx, int64_t id) override;
  base::Result<std::vector<domain::Task>> GetAll(const base::Ctx& ctx, const repository::TaskFilter& filter) override;
  base::Status Create(const base::Ctx& ctx, domain::Task& task) override;
  base::Status Update(const base::Ctx& ctx, domain::Task& task) override;
  base::Status UpdateTaskWithChangeLog(const base::Ctx& ctx, domain::Task& task,
                                       domain::TaskChangeLog* changeLog) override;
  base::Status InsertChangeLog(const base::Ctx& ctx, domain::TaskChangeLog& cl) override;
  base::Status InsertChangeLogs(const base::Ctx& ctx, const std::vector<domain::TaskChangeLog*>& logs) override;
  base::Result<std::vector<domain::TaskChangeLog>> GetChangeLogs(const base::Ctx& ctx, std::string_view entityType,
                                                                 std::string_view entityUUID, int limit) override;
  base::Status DeleteChangeLog(const base::Ctx& ctx, std::string_view id) override;
  base::Result<int64_t> BatchUpdateDate(const base::Ctx& ctx, const std::vector<std::string>& uuids, int64_t startMs,
                                        int64_t dueMs) override;
  base::Status SetTaskAssignee(const base::Ctx& ctx, std::string_view taskUUID,
                               const std::optional<std::string>& assigneeUUID) override;
  base::Result<int64_t> BatchSetAssignee(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                         const std::optional<std::string>& assigneeUUID) override;

  // ---- deletion and archive (task_repo_archive.cpp) ---------------------------------
  base::Status Delete(const base::Ctx& ctx, int64_t id) override;
  base::Status DeleteByUUID(const base::Ctx& ctx, std::string_view uuid) override;
  base::Status DeleteByUUIDs(const base::Ctx& ctx, const std::vector<std::string>& uuids) override;
  base::Result<std::vector<std::string>> ListArchivedUUIDs(const base::Ctx& ctx) override;
  base::Result<int64_t> SetArchiveState(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                        domain::ArchiveState state) override;
  base::Result<int64_t> RecomputeArchiveStates(const base::Ctx& ctx) override;
  base::Result<domain::ArchiveState> GetArchiveState(const base::Ctx& ctx, std::string_view uuid) override;
  base::Result<domain::ArchiveChainNode> GetSelfArchiveNode(const base::Ctx& ctx, std::string_view uuid) override;

  // ---- dependencies (dependency_repo.cpp) -------------------------------------------
  base::Result<std::map<std::string, std::vector<domain::DependencyItem>>> ListDependenciesForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) override;
  base::Result<std::vector<domain::DependencyItem>> ListDependencies(const base::Ctx& ctx,
                                                                     std::string_view taskUUID) override;
  base::Result<std::vector<repository::UpDependencyDateInfo>> ListUpDependencyDateInfo(
      const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<std::vector<repository::UpDependencyDateRow>> ListUpDependencyDateRows(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) override;
  base::Status AddDependency(const base::Ctx& ctx, std::string_view taskUUID, std::string_view dependsOnUUID,
                             std::string_view type) override;
  base::Status RemoveDependency(const base::Ctx& ctx, std::string_view taskUUID,
                                std::string_view dependsOnUUID) override;
  base::Result<bool> HasDependencyPath(const base::Ctx& ctx, std::string_view from, std::string_view to) override;

  // ---- repairs (task_repo_display.cpp, task_repo_depths.cpp, task_repo_rollup.cpp) -----
  base::Result<int64_t> FixOrphanDisplayIDs(const base::Ctx& ctx, bool cloudMode) override;
  base::Result<int64_t> RecomputeAllDepths(const base::Ctx& ctx) override;
  base::Result<int64_t> RecomputeAllProgress(const base::Ctx& ctx) override;
  base::Result<int64_t> RecomputeAllProgressSkipBadStamps(const base::Ctx& ctx) override;
  base::Status SyncParentStats(const base::Ctx& ctx, std::string_view uuid) override;

  // ---- sync: change logs (sync_logs.cpp) -----------------------------------------
  base::Result<std::vector<domain::TaskChangeLog>> ListPendingChangeLogs(const base::Ctx& ctx, int limit) override;
  base::Result<std::vector<domain::TaskChangeLog>> ListPendingChangeLogsOfType(const base::Ctx& ctx,
                                                                               std::string_view entityType,
                                                                               int limit) override;
  base::Result<std::vector<domain::TaskChangeLog>> ListPendingChangeLogsForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs, int limit) override;
  base::Result<int64_t> CountPendingChangeLogs(const base::Ctx& ctx) override;
  base::Result<int64_t> CountPendingChangeLogsForTasks(const base::Ctx& ctx) override;
  base::Status MarkChangeLogsPushed(const base::Ctx& ctx, const std::vector<std::string>& uuids, int64_t at) override;
  base::Status InsertPulledChangeLogs(const base::Ctx& ctx, std::vector<domain::TaskChangeLog>& logs) override;

  // ---- sync: comments (sync_comments.cpp) -----------------------------------------
  base::Result<std::vector<domain::SyncCommentBundle>> ListPendingSyncComments(const base::Ctx& ctx,
                                                                               int limit) override;
  base::Result<std::vector<domain::SyncCommentBundle>> ListPendingSyncCommentsOfType(const base::Ctx& ctx,
                                                                                     std::string_view entityType,
                                                                                     int limit) override;
  base::Result<int64_t> CountPendingSyncComments(const base::Ctx& ctx) override;
  base::Result<int64_t> CountPendingSyncCommentsForTasks(const base::Ctx& ctx) override;
  base::Status MarkCommentsSynced(const base::Ctx& ctx, const std::vector<domain::SyncedComment>& done) override;
  base::Status MarkCommentsSkipped(const base::Ctx& ctx, const std::vector<domain::SyncedComment>& done) override;
  base::Result<bool> ApplyRemoteComment(const base::Ctx& ctx, const domain::RemoteComment& remote) override;

  // ---- sync: state and field stamps (sync_state.cpp) ------------------------------
  base::Status UpdateFields(const base::Ctx& ctx, std::string_view uuid,
                            const domain::TaskFieldUpdate& update) override;
  base::Status UpdatePoints(const base::Ctx& ctx, std::string_view uuid, int64_t pointsCenti) override;
  base::Result<int64_t> MarkTasksPendingForField(const base::Ctx& ctx, std::string_view key) override;
  base::Result<int64_t> MarkOwnedTasksPending(const base::Ctx& ctx) override;
  base::Status MarkTasksSynced(const base::Ctx& ctx, const std::vector<domain::SyncedTask>& done) override;
  base::Result<int64_t> GetTaskSyncState(const base::Ctx& ctx, std::string_view uuid) override;

  // ---- sync: bundles (sync_bundles.cpp) -------------------------------------------
  base::Result<std::vector<domain::SyncTaskBundle>> ListPendingSyncTasks(const base::Ctx& ctx, bool includeAll,
                                                                        int limit) override;
  base::Result<std::optional<domain::SyncTaskBundle>> LoadLocalForSync(const base::Ctx& ctx,
                                                                      std::string_view uuid) override;
  base::Result<int64_t> CountPendingSync(const base::Ctx& ctx) override;

  // ---- sync: pulled tasks (sync_apply.cpp, task_repo_purge.cpp) -------------------
  base::Status WriteBatch(const base::Ctx& ctx, const std::function<base::Status()>& fn) override;
  base::Status ApplyRemoteTask(const base::Ctx& ctx, const domain::SyncTaskBundle& bundle) override;
  base::Status ReplaceTaskTagEdges(const base::Ctx& ctx, std::string_view taskUUID,
                                   const std::vector<std::string>& tagUUIDs, const domain::HLC& stamp) override;
  base::Result<int64_t> PurgeLocalTask(const base::Ctx& ctx, std::string_view uuid) override;
  base::Status RollUpAbove(const base::Ctx& ctx, const std::vector<std::string>& tasks) override;

  // ---- sync: dependency edges (dependency_sync.cpp) -------------------------------
  base::Result<std::vector<domain::SyncDependency>> ListPendingSyncDependencies(const base::Ctx& ctx,
                                                                                bool includeAll, int limit) override;
  base::Result<int64_t> CountPendingSyncDependencies(const base::Ctx& ctx) override;
  base::Result<int64_t> CountBlockedSyncDependencies(const base::Ctx& ctx) override;
  base::Status MarkDependenciesSynced(const base::Ctx& ctx, const std::vector<domain::SyncDependency>& edges) override;
  base::Status MarkDependenciesBlocked(const base::Ctx& ctx, const std::vector<domain::SyncDependency>& edges,
                                       std::string_view reason) override;
  base::Status UnblockAllDependencies(const base::Ctx& ctx) override;
  base::Result<std::pair<int64_t, std::string>> GetDependencySyncState(const base::Ctx& ctx,
                                                                       std::string_view taskUUID,
                                                                       std::string_view dependsOnUUID) override;
  base::Result<bool> ApplyRemoteDependency(const base::Ctx& ctx, const domain::RemoteDependency& edge) override;

  // ---- sync: scaffold root and seed (sync_seed.cpp) -------------------------------
  base::Result<bool> HasDescendants(const base::Ctx& ctx, std::string_view rootUUID) override;
  base::Result<bool> HasPendingOutsideRoot(const base::Ctx& ctx, std::string_view rootUUID) override;
  base::Status DemoteScaffoldRoot(const base::Ctx& ctx, std::string_view from, std::string_view to,
                                  int64_t atMs) override;
  base::Result<std::vector<std::string>> SeedCandidateUUIDs(const base::Ctx& ctx) override;
  base::Result<int64_t> MarkPendingByUUIDs(const base::Ctx& ctx, const std::vector<std::string>& uuids) override;
  base::Result<SeedCounts> SeedProgress(const base::Ctx& ctx) override;

  // Inserts the entries (defaults filled in place) in as few statements as
  // the variable limit allows; `keepStored` leaves a stored uuid untouched.
  [[nodiscard]] base::Status insertChangeLogRows(const base::Ctx& ctx, const std::vector<domain::TaskChangeLog*>& logs,
                                                 bool keepStored);
  // Frees number `n` of the root for the pulled task: the other holder gets a
  // fresh number, or (never stamped) loses it and turns pending under
  // `fresh`; a root holder fails with ErrRemoteDisplayConflict.
  [[nodiscard]] base::Status resolveDisplayConflictTx(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID,
                                                      int64_t n, std::string_view pulledUUID,
                                                      const domain::HLC& fresh);

  // Tree
  // ---- the task tree (task_repo_tree_insert.cpp, task_repo_tree_move.cpp, task_repo_tree_reads.cpp) ----
  base::Status CreateTreeTask(const base::Ctx& ctx, domain::Task& task, std::string_view rootUUID,
                              const std::optional<std::string>& parentUUID, int64_t depth,
                              const std::vector<repository::TaskWriteOption>& opts = {}) override;
  base::Status MoveSubtree(const base::Ctx& ctx, std::string_view taskUUID,
                           const std::optional<std::string>& newParentUUID) override;
  base::Result<domain::TaskTreeInfo> GetTreeInfo(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<int64_t> GetMaxSubtreeDepth(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<domain::MaxLevelInfo> GetDeepestLeaves(const base::Ctx& ctx) override;
  base::Result<std::vector<domain::TaskNode>> GetSubtree(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<std::vector<domain::TaskNode>> GetNode(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<std::vector<std::string>> ListSubtreeUUIDs(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<int64_t> CountSubtreeLive(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<std::vector<std::string>> ListLiveSubtreeUUIDs(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<std::vector<domain::ArchiveChainNode>> ListAncestorChain(const base::Ctx& ctx,
                                                                        std::string_view taskUUID) override;
  base::Result<std::vector<domain::TaskNode>> GetChildren(const base::Ctx& ctx, std::string_view parentUUID) override;
  base::Result<std::vector<domain::TaskNode>> GetChildrenPage(const base::Ctx& ctx, std::string_view parentUUID,
                                                              int64_t offset, int64_t limit) override;
  base::Result<int64_t> CountChildren(const base::Ctx& ctx, std::string_view parentUUID) override;
  base::Result<std::vector<domain::TaskNode>> ListRootTasks(const base::Ctx& ctx) override;
  base::Result<std::vector<domain::TaskNode>> ListTasksByRoot(const base::Ctx& ctx, std::string_view rootUUID) override;
  base::Result<bool> HasDescendant(const base::Ctx& ctx, std::string_view ancestorUUID,
                                   std::string_view descendantUUID) override;
  base::Result<std::string> GetParentUUID(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<bool> HasChildren(const base::Ctx& ctx, std::string_view parentUUID) override;
  base::Result<std::vector<domain::TaskNode>> ListStarredMembers(const base::Ctx& ctx) override;
  // The live, visible tasks below the task's tree row, the walk passing
  // through deleted and archived ones; the task itself when it qualifies.
  [[nodiscard]] base::Result<std::vector<domain::TaskNode>> ListTaskDescendants(const base::Ctx& ctx,
                                                                                std::string_view taskUUID);
  // Row reader of the node layout (36 columns of task_columns.h: the 28, the
  // ancestry, the counts, progress and assignee name); reads to the end and
  // does not close the rows. Each node passes through fixRootDisplayID.
  [[nodiscard]] base::Result<std::vector<domain::TaskNode>> scanTaskNodes(const base::Ctx& ctx, Rows& rows);
  // How far the tree walks go below (or above) their start: rows further
  // away are not reached, so a damaged tree with a cycle still ends.
  static constexpr int64_t kTreeWalkLevels = 64;

  // Queries
  // ---- the filtered list (task_repo_query_filtered.cpp), pickers and look-ups
  // (task_repo_query_recent.cpp), references and offline numbers
  // (task_repo_query_numbers.cpp), statistics (task_repo_query_stats.cpp), roots
  // and their repairs (task_repo_roots.cpp) ----
  base::Status ReadTogether(const base::Ctx& ctx, const std::function<base::Status()>& fn) override;
  base::Result<std::vector<domain::Task>> ListFiltered(const base::Ctx& ctx,
                                                       const repository::FilteredTaskParams& params,
                                                       const repository::TimeContext& tc) override;
  base::Result<int64_t> CountMatching(const base::Ctx& ctx, const repository::FilteredTaskParams& params,
                                      const repository::TimeContext& tc) override;
  base::Result<std::vector<int64_t>> CountMatchingEach(const base::Ctx& ctx,
                                                       const std::vector<repository::FilteredTaskParams>& params,
                                                       const repository::TimeContext& tc) override;
  base::Result<std::vector<domain::Task>> ListRecentTasks(const base::Ctx& ctx, int64_t limit,
                                                          const std::vector<std::string>& excludeUUIDs,
                                                          std::string_view assigneeUUID, std::string_view search,
                                                          std::string_view tagUUID) override;
  base::Result<domain::RecentTaskGroups> ListRecentTasksGrouped(const base::Ctx& ctx, int64_t limit,
                                                                const std::vector<std::string>& excludeUUIDs,
                                                                std::string_view assigneeUUID, std::string_view search,
                                                                std::string_view tagUUID) override;
  base::Result<std::vector<domain::Task>> SearchRecent(const base::Ctx& ctx, std::string_view keyword,
                                                       int64_t limit) override;
  base::Result<std::vector<domain::Task>> GetByDisplayID(const base::Ctx& ctx, int64_t displayID) override;
  base::Result<std::vector<domain::Task>> GetByDisplayIDs(const base::Ctx& ctx,
                                                          const std::vector<int64_t>& displayIDs) override;
  // The keys of the tasks GetByUUIDs and GetByDisplayIDs read, in the same
  // order, without reading the tasks.
  base::Result<std::vector<TaskKey>> GetKeysByUUIDs(const base::Ctx& ctx, const std::vector<std::string>& uuids);
  base::Result<std::vector<TaskKey>> GetKeysByDisplayIDs(const base::Ctx& ctx, const std::vector<int64_t>& displayIDs);
  base::Result<std::vector<domain::ReferenceItem>> ListReferrers(const base::Ctx& ctx,
                                                                 std::string_view taskUUID) override;
  base::Result<std::vector<domain::ReferenceItem>> ListReferences(const base::Ctx& ctx,
                                                                  std::string_view taskUUID) override;

  base::Result<domain::Task> GetRootTask(const base::Ctx& ctx) override;
  base::Result<std::string> GetRootTaskUUID(const base::Ctx& ctx) override;
  base::Result<bool> IsLiveRoot(const base::Ctx& ctx, std::string_view uuid) override;
  base::Result<std::vector<std::string>> FindOrphanRoots(const base::Ctx& ctx, std::string_view inboxUUID) override;
  base::Status BackfillMissingTaskTree(const base::Ctx& ctx, std::string_view inboxUUID) override;
  base::Result<std::vector<domain::Task>> ListAllRootTasks(const base::Ctx& ctx, std::string_view inboxUUID) override;
  base::Result<int64_t> RestoreDeletedRootTasks(const base::Ctx& ctx) override;
  base::Status ResetInboxAsRoot(const base::Ctx& ctx, std::string_view inboxUUID) override;

  base::Result<std::map<domain::Status, int64_t>> CountByStatus(const base::Ctx& ctx) override;
  base::Result<int64_t> CountOverdue(const base::Ctx& ctx, int64_t startOfDay) override;
  base::Result<int64_t> CountTodayTodo(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd) override;
  base::Result<int64_t> CountTodayDone(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd) override;
  base::Result<int64_t> CountInProgress(const base::Ctx& ctx) override;
  base::Result<int64_t> CountSpanToday(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd) override;
  base::Result<int64_t> CountStartingToday(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd) override;
  base::Result<std::vector<domain::Task>> ListTodayLeafTasks(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd,
                                                             int64_t limit) override;
  base::Result<std::vector<domain::Task>> GetCompletedLeafTasks(const base::Ctx& ctx, int64_t from,
                                                                int64_t to) override;
  base::Result<std::vector<domain::Task>> GetPlannedLeafTasks(const base::Ctx& ctx, int64_t from, int64_t to) override;
  base::Result<std::vector<domain::Task>> ListOverdueTasks(const base::Ctx& ctx, int64_t startOfDay,
                                                           int64_t limit) override;
  base::Result<std::map<int64_t, int64_t>> GetWeeklyCompletion(const base::Ctx& ctx, int64_t from) override;
  base::Result<std::map<int64_t, int64_t>> GetWeeklyCreations(const base::Ctx& ctx, int64_t from) override;
  base::Result<std::map<int64_t, double>> GetFutureWorkload(const base::Ctx& ctx, int64_t from, int64_t days,
                                                            std::string_view assigneeUUID) override;
  base::Result<repository::DashboardTotals> GetDashboardTotals(const base::Ctx& ctx, int64_t from,
                                                               int64_t days) override;

  base::Result<std::vector<domain::NumberConsumer>> ListNumberConsumers(const base::Ctx& ctx) override;
  base::Result<std::vector<domain::SyncedTask>> AssignOfflineDisplayIDs(const base::Ctx& ctx,
                                                                        const std::vector<std::string>& uuids) override;

  // The recorded Inbox uuid (setting inbox_task_uuid read from the table, not
  // a cache); "" when it is not recorded.
  [[nodiscard]] base::Result<std::string> inboxIdentityUUID(const base::Ctx& ctx);
  template <typename Scan>
  auto rootTaskWith(const base::Ctx& ctx, const std::string& select, Scan scan)
      -> base::Result<typename std::invoke_result_t<Scan, Rows&>::value_type>;
  // Sets deleted_at of the tasks to the time (none: NULL, an undelete) and
  // stamps their "deleted_at_ms" field for upload under one fresh stamp, in
  // a transaction of its own; stampDeletionTx does it inside the caller's.
  [[nodiscard]] base::Status StampDeletion(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                           std::optional<int64_t> deletedAtMs);
  [[nodiscard]] base::Status stampDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                                             std::optional<int64_t> deletedAtMs, const domain::HLC& stamp);
  // Row reader of the filtered-list layout (kListColumns: the 28, the tree
  // children, the stored roll-up, the assignee name); reads to the end and
  // does not close the rows. The gone children, comments and live dependency
  // counts and the live ancestry of the tasks (kAncestry) are then read in
  // one statement for the whole list, the ancestry once for each parent.
  // With `keys`, the `keyColumns` columns after those are copied there for each row.
  // `expected`, when known, is room made for the rows beforehand.
  [[nodiscard]] base::Result<std::vector<domain::Task>> scanListFilteredRows(
      const base::Ctx& ctx, Rows& rows, int keyColumns = 0, std::vector<std::vector<Value>>* keys = nullptr,
      int64_t expected = 0);
  // A page of a filtered list (pageStatement's arguments; `withArgs` the
  // values of `with`). It continues from the row before the nearest page
  // start or end this repository has served in the same list, as of the
  // same change stamp, rather than from the list's top.
  // The filtered list's rows: the whole list, or a page by readPage.
  [[nodiscard]] base::Result<std::vector<domain::Task>> listRows(const base::Ctx& ctx, std::string_view with,
                                                                 const SqlArgs& withArgs, std::string_view from,
                                                                 const SqlWhere& where, const SqlOrder& order,
                                                                 int64_t limit, int64_t offset);
  [[nodiscard]] base::Result<std::vector<domain::Task>> readPage(const base::Ctx& ctx, std::string_view with,
                                                                 const SqlArgs& withArgs, std::string_view from,
                                                                 const SqlWhere& where, const SqlOrder& order,
                                                                 int64_t limit, int64_t offset);
  [[nodiscard]] base::Status attachCountsAndAncestry(const base::Ctx& ctx, std::vector<domain::Task>& tasks);
  // The descendant mode of ListFiltered: one statement walking the tree
  // below the parent.
  [[nodiscard]] base::Result<std::vector<domain::Task>> listFilteredWithDescendants(
      const base::Ctx& ctx, const repository::TimeContext& tc, std::string_view parentUUID,
      const repository::FilteredTaskParams& params);
  // CountMatching of filter sets that differ only in their period and day
  // filters, below the resolved parent, in one statement.
  [[nodiscard]] base::Result<std::vector<int64_t>> countEachDated(
      const base::Ctx& ctx, const repository::TimeContext& tc, std::string_view parentUUID,
      const std::vector<repository::FilteredTaskParams>& params);
  // The start-up probe of the recorded Inbox: its uuid ("NONE" when it cannot
  // be read), the live roots and live tasks, in one info line.
  static void LogInboxIdentityProbe(const base::Ctx& ctx, Db& db, std::string_view stage);
  // Debug only: how many live tasks lie outside the scope a list walked.
  void logListScopeGap(const base::Ctx& ctx, std::string_view tag, std::string_view scopeRoot, int64_t resultCount);

  // ---- inside the storage package, the sync engine and the schema upgrades ---------

  // The repository's clock (tasks, dependencies and comments share it), built
  // on first use from the highest stored stamp and the device's node id.
  [[nodiscard]] base::Result<std::shared_ptr<domain::Clock>> clockOf(const base::Ctx& ctx);
  // Replaces the clock; none makes the next clockOf build a fresh one.
  void SetClock(const base::Ctx& ctx, std::shared_ptr<domain::Clock> clock);
  // clockOf as a source for the repositories that share this clock.
  [[nodiscard]] ClockSource clockSource();

  // Gives each key the stamp in the task's field_hlc, sets the row stamp,
  // sync_state 1 and the change id. A stored stamp is never lowered: when the
  // row already holds a stamp not older than `stamp`, the clock first
  // observes it and a later stamp is written instead.
  [[nodiscard]] base::Status stampFieldsTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                                           std::span<const std::string_view> keys, const domain::HLC& stamp,
                                           std::string_view changeID);
  // Lets the clock observe the stored stamps (row and fields) of the tasks,
  // so that its next stamp is later than all of them.
  [[nodiscard]] base::Status observeTaskStamps(const base::Ctx& ctx, domain::Clock& clock,
                                               const std::vector<std::string>& uuids);

  // Rewrites the referrer's task_references rows from its description.
  [[nodiscard]] base::Status syncReferencesTx(const base::Ctx& ctx, Executor& tx, std::string_view referrerUUID,
                                              std::string_view description);

  // Display numbers, read through the caller's transaction; nothing written.
  [[nodiscard]] base::Result<int64_t> assignDisplayID(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID);
  [[nodiscard]] base::Result<std::optional<int64_t>> provisionalDisplayID(const base::Ctx& ctx, Executor& tx,
                                                                          std::string_view rootUUID, int64_t depth,
                                                                          int64_t createdAtMs);
  // On a failed sample read `out` keeps the counts and the sample read so far.
  [[nodiscard]] base::Status countNullDisplayBySyncState(const base::Ctx& ctx, NullDisplayCounts& out);
  [[nodiscard]] DisplayAllocator& allocator() { return *alloc_; }

  // Row readers: the single-task layout (36 columns) and the task-list layout
  // (32 columns) of task_columns.h. The first reads one row of `rows` (none
  // when the query found none); the second reads to the end. Neither closes
  // the rows. Each task read passes through fixRootDisplayID.
  [[nodiscard]] base::Result<std::optional<domain::Task>> scanTaskTreeRow(const base::Ctx& ctx, Rows& rows);
  [[nodiscard]] base::Result<std::vector<domain::Task>> scanTaskTreeRows(const base::Ctx& ctx, Rows& rows);
  // Columns 1-28 that every layout begins with (for the readers of other layouts).
  [[nodiscard]] static base::Status scanTaskAndTreeColumns(const Row& r, domain::Task& t);
  // Columns 29-36 of the single-task layout (counts, progress, ancestry,
  // assignee name) and the ancestors they name, for the layouts that extend it.
  static void scanSingleTaskDerived(const Row& r, domain::Task& t);
  // A root read without a number gets 0 at once, and 0 is stored in the
  // background (one pending write per task).
  void fixRootDisplayID(const base::Ctx& ctx, domain::Task& task);
  // Rows of the 28 task-and-tree columns, each through fixRootDisplayID,
  // appended to `out` where they are read: a read of many tasks moves none.
  [[nodiscard]] base::Status readTaskAndTreeRows(const base::Ctx& ctx, std::string_view sql, const Binds& binds,
                                                 std::vector<domain::Task>& out);

  // The roll-up of one parent inside the caller's transaction, stamped when a
  // clock is given and the parent is not a root; true when the row changed.
  [[nodiscard]] base::Result<bool> syncParentStatsTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                                                     domain::Clock* clock);
  // Every parent with live children, deepest first, in one transaction.
  [[nodiscard]] base::Result<int64_t> recomputeAllProgress(const base::Ctx& ctx, bool skipBadStamps);
  // Depths of the rows below one root inside the caller's transaction.
  [[nodiscard]] base::Result<int64_t> RecomputeDepthsTx(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID);

 private:
  base::Result<std::shared_ptr<domain::Clock>> buildClock(const base::Ctx& ctx);
  base::Status saveTaskTx(const base::Ctx& ctx, Executor& tx, domain::Task& task);
  // Whether the parent has few enough descendants to be listed from its
  // ancestry rows. The answer picks a plan, not rows, so it is kept until the
  // database changes: a list is paged and counted many times between writes.
  [[nodiscard]] base::Result<bool> smallScope(const base::Ctx& ctx, std::string_view parentUUID);

  std::shared_ptr<Db> db_;
  std::shared_ptr<DisplayAllocator> alloc_;
  std::mutex clockMu_;
  std::shared_ptr<domain::Clock> clock_;
  PageAnchors pages_;
  std::mutex scopeMu_;
  std::optional<uint32_t> scopeVersion_;
  std::map<std::string, bool, std::less<>> smallScopes_;
  // The tree rows below a parent, deleted children among them, kept like the counts below.
  base::Result<int64_t> treeChildren(const base::Ctx& ctx, std::string_view parentUUID);
  // The status and child counts as of one change stamp of the database (Db::changeStamp), keyed
  // by their visibility clause (and parent): a turn of the assistant counts on every message.
  template <class V>
  base::Result<V> stampedCount(const base::Ctx& ctx, std::map<std::string, V, std::less<>>& kept,
                               const std::string& key, const std::function<base::Result<V>()>& count) {
    // Parents remembered at most; a turn references a few.
    constexpr size_t kKept = 64;
    // The stamp before the count: a change meanwhile leaves a newer count under an older stamp,
    // which the next call's fresh stamp does not match.
    const std::optional<Db::ChangeStamp> stamp = db_->changeStamp(ctx);
    if (stamp) {
      std::lock_guard lk(countMu_);
      if (countStamp_ != stamp) {
        statusCounts_.clear();
        childCounts_.clear();
        treeCounts_.clear();
        countStamp_ = stamp;
      }
      if (auto it = kept.find(key); it != kept.end()) return it->second;
    }
    auto n = count();
    if (!n || !stamp) return n;
    std::lock_guard lk(countMu_);
    if (countStamp_ == stamp) {
      if (kept.size() >= kKept) kept.clear();
      kept.emplace(key, *n);
    }
    return n;
  }
  std::mutex countMu_;
  std::optional<Db::ChangeStamp> countStamp_;
  std::map<std::string, std::map<domain::Status, int64_t>, std::less<>> statusCounts_;
  std::map<std::string, int64_t, std::less<>> childCounts_;
  std::map<std::string, int64_t, std::less<>> treeCounts_;
  std::unique_ptr<RootNumberFixer> fixer_;
};

}  // namespace vostrel::sqlite
