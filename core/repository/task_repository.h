// The storage ports of tasks. The task services, the sync engine and the
// command-line tool depend on these; `sqlite::TaskRepo` implements all of
// them over the main database. Each port covers one area, so a caller can
// take only what it uses; `TaskRepository` is the whole of them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/comment.h"
#include "core/domain/exchange.h"
#include "core/domain/hlc.h"
#include "core/domain/results.h"
#include "core/domain/status.h"
#include "core/domain/task.h"
#include "core/repository/errors.h"
#include "core/repository/params.h"
#include "core/repository/task_query_store.h"
#include "core/repository/task_tree_store.h"

namespace vostrel::repository {

// Task rows with their derived columns, the plain writes and the change log.
class TaskRecordStore {
 public:
  virtual ~TaskRecordStore() = default;

  // A live task (archived or not) with its tree fields; ErrNotFound otherwise.
  [[nodiscard]] virtual base::Result<domain::Task> GetByUUID(const base::Ctx& ctx, std::string_view uuid) = 0;
  [[nodiscard]] virtual base::Result<domain::Task> GetByID(const base::Ctx& ctx, int64_t id) = 0;
  // The live tasks (archived or not) among `uuids`, in no set order, with
  // GetByUUID's task and tree fields but not its counts; a uuid that names
  // none is left out.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> GetByUUIDs(const base::Ctx& ctx,
                                                                           const std::vector<std::string>& uuids) {
    std::vector<domain::Task> out;
    for (const auto& uuid : uuids) {
      auto t = GetByUUID(ctx, uuid);
      if (t) {
        out.push_back(std::move(*t));
      } else if (!t.error().is(ErrNotFound)) {
        return base::Fail(t.error());
      }
    }
    return out;
  }
  // GetByUUIDs' tasks with only the fields an export writes: uuid, title,
  // description, status, start and due dates, points, number, offline mark,
  // parent and depth; the children count is 1 where the tree holds a child of
  // the task, which an export keeps as a step of later paths. The rest stay
  // as a new task has them.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> GetExportFieldsByUUIDs(
      const base::Ctx& ctx, const std::vector<std::string>& uuids) {
    return GetByUUIDs(ctx, uuids);
  }
  // Live, not archived tasks matching every set field of the filter, newest first.
  [[nodiscard]] virtual base::Result<std::vector<domain::Task>> GetAll(const base::Ctx& ctx,
                                                                       const TaskFilter& filter) = 0;

  // A stand-alone root task with a new uuid; fills the record in place.
  [[nodiscard]] virtual base::Status Create(const base::Ctx& ctx, domain::Task& task) = 0;
  // Saves the whole row by id and rewrites its description references.
  [[nodiscard]] virtual base::Status Update(const base::Ctx& ctx, domain::Task& task) = 0;
  // The same save, and the change-log entry when one is given, together.
  [[nodiscard]] virtual base::Status UpdateTaskWithChangeLog(const base::Ctx& ctx, domain::Task& task,
                                                             domain::TaskChangeLog* changeLog) = 0;

  [[nodiscard]] virtual base::Status InsertChangeLog(const base::Ctx& ctx, domain::TaskChangeLog& cl) = 0;
  // Absent entries and entries without id are skipped (and logged).
  [[nodiscard]] virtual base::Status InsertChangeLogs(const base::Ctx& ctx,
                                                      const std::vector<domain::TaskChangeLog*>& logs) = 0;
  // Newest first; every row when `limit` is 0 or less. An empty type means "task".
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskChangeLog>> GetChangeLogs(const base::Ctx& ctx,
                                                                                       std::string_view entityType,
                                                                                       std::string_view entityUUID,
                                                                                       int limit) = 0;
  [[nodiscard]] virtual base::Status DeleteChangeLog(const base::Ctx& ctx, std::string_view id) = 0;

  // Start and due date (Unix ms; 0 clears) of the live listed tasks; rows changed.
  [[nodiscard]] virtual base::Result<int64_t> BatchUpdateDate(const base::Ctx& ctx,
                                                              const std::vector<std::string>& uuids, int64_t startMs,
                                                              int64_t dueMs) = 0;
  // Assigns (or, with none or "", clears) and stamps the field for upload.
  [[nodiscard]] virtual base::Status SetTaskAssignee(const base::Ctx& ctx, std::string_view taskUUID,
                                                     const std::optional<std::string>& assigneeUUID) = 0;
  // The same for many tasks under one stamp, each with its own change id.
  [[nodiscard]] virtual base::Result<int64_t> BatchSetAssignee(const base::Ctx& ctx,
                                                               const std::vector<std::string>& uuids,
                                                               const std::optional<std::string>& assigneeUUID) = 0;
};

// Row-level deletion and the archive flag.
class TaskArchiveStore {
 public:
  virtual ~TaskArchiveStore() = default;

  // Soft-deletes the task and drops its tag edges; ErrNotFound for an unknown id.
  [[nodiscard]] virtual base::Status Delete(const base::Ctx& ctx, int64_t id) = 0;
  [[nodiscard]] virtual base::Status DeleteByUUID(const base::Ctx& ctx, std::string_view uuid) = 0;
  [[nodiscard]] virtual base::Status DeleteByUUIDs(const base::Ctx& ctx, const std::vector<std::string>& uuids) = 0;

  [[nodiscard]] virtual base::Result<std::vector<std::string>> ListArchivedUUIDs(const base::Ctx& ctx) = 0;
  // Sets the flag on every listed task that does not hold it yet; rows changed.
  [[nodiscard]] virtual base::Result<int64_t> SetArchiveState(const base::Ctx& ctx,
                                                              const std::vector<std::string>& uuids,
                                                              domain::ArchiveState state) = 0;
  // Spreads the flag down to every descendant of an archived task; rows changed.
  [[nodiscard]] virtual base::Result<int64_t> RecomputeArchiveStates(const base::Ctx& ctx) = 0;
  // Live (0) for a deleted or missing task.
  [[nodiscard]] virtual base::Result<domain::ArchiveState> GetArchiveState(const base::Ctx& ctx,
                                                                           std::string_view uuid) = 0;
  [[nodiscard]] virtual base::Result<domain::ArchiveChainNode> GetSelfArchiveNode(const base::Ctx& ctx,
                                                                                  std::string_view uuid) = 0;
};

// Finish-to-start links between tasks.
class TaskDependencyStore {
 public:
  virtual ~TaskDependencyStore() = default;

  // Live edges to live peers: predecessors ("up") first, each side by the peer's number.
  [[nodiscard]] virtual base::Result<std::vector<domain::DependencyItem>> ListDependencies(
      const base::Ctx& ctx, std::string_view taskUUID) = 0;
  // ListDependencies of each listed task, by task uuid; a task without edges is absent.
  [[nodiscard]] virtual base::Result<std::map<std::string, std::vector<domain::DependencyItem>>>
  ListDependenciesForTasks(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
    std::map<std::string, std::vector<domain::DependencyItem>> out;
    for (const auto& uuid : taskUUIDs) {
      auto list = ListDependencies(ctx, uuid);
      if (!list) return base::Fail(list.error());
      if (!list->empty()) out[uuid] = std::move(*list);
    }
    return out;
  }
  [[nodiscard]] virtual base::Result<std::vector<UpDependencyDateInfo>> ListUpDependencyDateInfo(
      const base::Ctx& ctx, std::string_view taskUUID) = 0;
  [[nodiscard]] virtual base::Result<std::vector<UpDependencyDateRow>> ListUpDependencyDateRows(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) = 0;
  // Adds or revives the edge "task depends on dependsOn"; a live edge fails.
  [[nodiscard]] virtual base::Status AddDependency(const base::Ctx& ctx, std::string_view taskUUID,
                                                   std::string_view dependsOnUUID, std::string_view type) = 0;
  // Turns the live edge into a pending tombstone; no live edge is no error.
  [[nodiscard]] virtual base::Status RemoveDependency(const base::Ctx& ctx, std::string_view taskUUID,
                                                      std::string_view dependsOnUUID) = 0;
  // Whether `to` is `from` or one of its predecessors, however far up.
  [[nodiscard]] virtual base::Result<bool> HasDependencyPath(const base::Ctx& ctx, std::string_view from,
                                                             std::string_view to) = 0;
};

// Repairs of stored numbers and derived columns.
class TaskRepairStore {
 public:
  virtual ~TaskRepairStore() = default;

  // Numbers for live non-root rows without one (count only in cloud mode).
  [[nodiscard]] virtual base::Result<int64_t> FixOrphanDisplayIDs(const base::Ctx& ctx, bool cloudMode) = 0;
  // Every reachable row's depth set to its distance from its root; rows changed.
  [[nodiscard]] virtual base::Result<int64_t> RecomputeAllDepths(const base::Ctx& ctx) = 0;
  // Every parent rolled up from its children; parents changed.
  [[nodiscard]] virtual base::Result<int64_t> RecomputeAllProgress(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Result<int64_t> RecomputeAllProgressSkipBadStamps(const base::Ctx& ctx) = 0;
  // Recomputes one parent from its direct children.
  [[nodiscard]] virtual base::Status SyncParentStats(const base::Ctx& ctx, std::string_view uuid) = 0;
};

// Removal of a task for good (the pull of a purge, the purge of old tombstones).
class TaskPurgeStore {
 public:
  virtual ~TaskPurgeStore() = default;
  // Removes the task and its own related rows for good; rows deleted.
  [[nodiscard]] virtual base::Result<int64_t> PurgeLocalTask(const base::Ctx& ctx, std::string_view uuid) = 0;
};

// What the sync engine needs besides the ports above: it lists pending rows,
// records the server's verdicts (only while a row still carries the change id
// that was sent) and applies pulled rows. Every write is one transaction.
class TaskSyncStore : public TaskPurgeStore {
 public:
  // Runs `fn` as one unit of writes (one transaction where the store has
  // them). What `fn` wrote before it failed stays written; its error is
  // returned after that.
  [[nodiscard]] virtual base::Status WriteBatch(const base::Ctx& ctx, const std::function<base::Status()>& fn) {
    (void)ctx;
    return fn();
  }

  // Rolls up the parents and roots above pulled tasks whose parent, dates,
  // status, points, progress or deletion changed (and the parents they
  // left), deepest first, in one transaction (inside a WriteBatch, part of it).
  [[nodiscard]] virtual base::Status RollUpAbove(const base::Ctx& ctx, const std::vector<std::string>& tasks) = 0;

  // ---- change logs: pushed_at_ms 0 pending, -1 never, above 0 pushed ----
  // Oldest first (created_at, then row id); 50 when `limit` is below 1. Rows
  // whose changes cannot be decoded are left out and marked -1.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskChangeLog>> ListPendingChangeLogs(const base::Ctx& ctx,
                                                                                               int limit) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskChangeLog>> ListPendingChangeLogsOfType(
      const base::Ctx& ctx, std::string_view entityType, int limit) = 0;
  // Entries of type "task" of the listed tasks only.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskChangeLog>> ListPendingChangeLogsForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs, int limit) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountPendingChangeLogs(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountPendingChangeLogsForTasks(const base::Ctx& ctx) = 0;
  // A mark of 0 is refused: 0 means pending.
  [[nodiscard]] virtual base::Status MarkChangeLogsPushed(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                          int64_t at) = 0;
  // Stores pulled entries as pushed now (their PushedAt is set in place);
  // entries without id are dropped, stored uuids left untouched.
  [[nodiscard]] virtual base::Status InsertPulledChangeLogs(const base::Ctx& ctx,
                                                            std::vector<domain::TaskChangeLog>& logs) = 0;

  // ---- comments: sync_state 0 synced, 1 pending, -1 skipped ----
  // Least recently updated first, ties by uuid; 500 when `limit` is not above 0.
  [[nodiscard]] virtual base::Result<std::vector<domain::SyncCommentBundle>> ListPendingSyncComments(
      const base::Ctx& ctx, int limit) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::SyncCommentBundle>> ListPendingSyncCommentsOfType(
      const base::Ctx& ctx, std::string_view entityType, int limit) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountPendingSyncComments(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountPendingSyncCommentsForTasks(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Status MarkCommentsSynced(const base::Ctx& ctx,
                                                        const std::vector<domain::SyncedComment>& done) = 0;
  [[nodiscard]] virtual base::Status MarkCommentsSkipped(const base::Ctx& ctx,
                                                         const std::vector<domain::SyncedComment>& done) = 0;
  // Applies the pulled comment when its stamp is later than the stored one;
  // whether the local row changed.
  [[nodiscard]] virtual base::Result<bool> ApplyRemoteComment(const base::Ctx& ctx,
                                                              const domain::RemoteComment& remote) = 0;

  // ---- task sync state and field stamps ----
  // Title, description and points of a live task, stamped; at least one must be given.
  [[nodiscard]] virtual base::Status UpdateFields(const base::Ctx& ctx, std::string_view uuid,
                                                  const domain::TaskFieldUpdate& update) = 0;
  [[nodiscard]] virtual base::Status UpdatePoints(const base::Ctx& ctx, std::string_view uuid,
                                                  int64_t pointsCenti) = 0;
  // Marks pending (with a fresh stamp of that key) every task not pending yet
  // whose field stamps hold the key; only the 16 stamp keys are accepted.
  [[nodiscard]] virtual base::Result<int64_t> MarkTasksPendingForField(const base::Ctx& ctx,
                                                                       std::string_view key) = 0;
  // The same for every task with an assignee, under "assignee_uuid".
  [[nodiscard]] virtual base::Result<int64_t> MarkOwnedTasksPending(const base::Ctx& ctx) = 0;
  // Confirms pushed tasks; a task whose change id moved on stays pending.
  [[nodiscard]] virtual base::Status MarkTasksSynced(const base::Ctx& ctx,
                                                     const std::vector<domain::SyncedTask>& done) = 0;
  // ErrNotFound when there is no such task.
  [[nodiscard]] virtual base::Result<int64_t> GetTaskSyncState(const base::Ctx& ctx, std::string_view uuid) = 0;

  // ---- bundles ----
  // Pending tasks (every task with `includeAll`) with a tree row, parents
  // first (depth, created_at, row id); every row when `limit` is not above 0.
  [[nodiscard]] virtual base::Result<std::vector<domain::SyncTaskBundle>> ListPendingSyncTasks(const base::Ctx& ctx,
                                                                                              bool includeAll,
                                                                                              int limit) = 0;
  // None when the task or its tree row is missing.
  [[nodiscard]] virtual base::Result<std::optional<domain::SyncTaskBundle>> LoadLocalForSync(
      const base::Ctx& ctx, std::string_view uuid) = 0;
  // Pending task rows, with or without a tree row.
  [[nodiscard]] virtual base::Result<int64_t> CountPendingSync(const base::Ctx& ctx) = 0;

  // ---- pulled tasks ----
  [[nodiscard]] virtual base::Status ApplyRemoteTask(const base::Ctx& ctx, const domain::SyncTaskBundle& bundle) = 0;
  [[nodiscard]] virtual base::Status ReplaceTaskTagEdges(const base::Ctx& ctx, std::string_view taskUUID,
                                                         const std::vector<std::string>& tagUUIDs,
                                                         const domain::HLC& stamp) = 0;

  // ---- dependency edges: sync_state 0 synced, 1 pending, 2 blocked ----
  // Ordered by updated_at, task, depends-on; 50 when `limit` is not above 0.
  [[nodiscard]] virtual base::Result<std::vector<domain::SyncDependency>> ListPendingSyncDependencies(
      const base::Ctx& ctx, bool includeAll, int limit) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountPendingSyncDependencies(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountBlockedSyncDependencies(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Status MarkDependenciesSynced(const base::Ctx& ctx,
                                                            const std::vector<domain::SyncDependency>& edges) = 0;
  [[nodiscard]] virtual base::Status MarkDependenciesBlocked(const base::Ctx& ctx,
                                                             const std::vector<domain::SyncDependency>& edges,
                                                             std::string_view reason) = 0;
  [[nodiscard]] virtual base::Status UnblockAllDependencies(const base::Ctx& ctx) = 0;
  // The edge's state and block reason; ErrNotFound when there is no row.
  [[nodiscard]] virtual base::Result<std::pair<int64_t, std::string>> GetDependencySyncState(
      const base::Ctx& ctx, std::string_view taskUUID, std::string_view dependsOnUUID) = 0;
  // Whether the pulled edge was written (a tie goes to the pulled edge).
  [[nodiscard]] virtual base::Result<bool> ApplyRemoteDependency(const base::Ctx& ctx,
                                                                 const domain::RemoteDependency& edge) = 0;

  // ---- scaffold root and first-upload seed ----
  [[nodiscard]] virtual base::Result<bool> HasDescendants(const base::Ctx& ctx, std::string_view rootUUID) = 0;
  [[nodiscard]] virtual base::Result<bool> HasPendingOutsideRoot(const base::Ctx& ctx, std::string_view rootUUID) = 0;
  // Moves the scaffold subtree under `to` and drops the scaffold root;
  // ErrScaffoldHasSyncedRows when a row of it was uploaded already.
  [[nodiscard]] virtual base::Status DemoteScaffoldRoot(const base::Ctx& ctx, std::string_view from,
                                                        std::string_view to, int64_t atMs) = 0;
  // Live tasks and all their ancestors, parents first.
  [[nodiscard]] virtual base::Result<std::vector<std::string>> SeedCandidateUUIDs(const base::Ctx& ctx) = 0;
  // Marks the listed tasks pending with every field stamped, the i-th at
  // (B + i + 1).0 for the highest stored row stamp B; rows changed.
  [[nodiscard]] virtual base::Result<int64_t> MarkPendingByUUIDs(const base::Ctx& ctx,
                                                                 const std::vector<std::string>& uuids) = 0;
  struct SeedCounts {
    int64_t total = 0;
    int64_t pending = 0;
  };
  [[nodiscard]] virtual base::Result<SeedCounts> SeedProgress(const base::Ctx& ctx) = 0;
};

class TaskRepository : public TaskRecordStore,
                       public TaskArchiveStore,
                       public TaskDependencyStore,
                       public TaskRepairStore,
                       public TaskSyncStore,
                       public TaskTreeStore,
                       public TaskQueryStore {};

}  // namespace vostrel::repository
