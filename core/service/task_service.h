// The one service through which every task operation of the core passes: the
// task RPC modules, the assistant and the command-line tool hold the same
// instance and call it with a request context.
//
// The operations are grouped in blocks, each implemented in its own
// task_service_*.cpp files.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/results.h"
#include "core/domain/task.h"
#include "core/repository/ai_usage.h"
#include "core/repository/chat.h"
#include "core/repository/tag.h"
#include "core/repository/task_repository.h"
#include "core/repository/task_sync_writes.h"
#include "core/repository/teammate.h"
#include "core/service/changelog_writer.h"
#include "core/service/cockpit_stats.h"
#include "core/service/comment_service.h"
#include "core/service/onboarding.h"
#include "core/service/ports.h"
#include "core/service/task_changes.h"
#include "core/service/task_inbox.h"
#include "core/service/task_read.h"
#include "core/service/task_rules.h"
#include "core/service/task_update.h"

namespace vostrel::event {
class EventBus;
}

namespace vostrel::service {

class TaskService {
 public:
  // `settings` may be null: every reader treats it like a missing setting.
  TaskService(std::shared_ptr<repository::TaskRepository> repo, std::shared_ptr<repository::TagRepository> tagRepo,
              std::shared_ptr<SettingStore> settings);
  TaskService(const TaskService&) = delete;
  TaskService& operator=(const TaskService&) = delete;

  // Used only while the core is assembled, before any request arrives.
  void SetEventBus(const base::Ctx& ctx, std::shared_ptr<event::EventBus> bus);
  void SetAIService(const base::Ctx& ctx, std::shared_ptr<TagSuggester> ai);
  void SetChatRepo(const base::Ctx& ctx, std::shared_ptr<repository::ChatRepository> chat);
  void SetAICallRepo(const base::Ctx& ctx, std::shared_ptr<repository::AICallRepository> calls);
  void SetCloudPush(const base::Ctx& ctx, std::shared_ptr<CloudPushRequestor> push);
  void SetChangeLogSink(const base::Ctx& ctx, std::shared_ptr<ChangeLogSink> sink);
  void SetTeammateRepo(const base::Ctx& ctx, std::shared_ptr<repository::TeammateRepository> teammates);

  [[nodiscard]] const std::shared_ptr<repository::TaskRepository>& repo() const { return repo_; }
  [[nodiscard]] const std::shared_ptr<repository::TagRepository>& tagRepo() const { return tagRepo_; }
  [[nodiscard]] SettingStore* settings() const { return settings_.get(); }

  // ---- Creation, change-log entries, successors, moves, title and depth rules, description references
  // ---- (task_service_create.cpp, task_service_log.cpp, task_service_move.cpp, task_service_rules.cpp,
  // ---- task_service_refs.cpp; records and plain rules in task_rules.h and task_changes.h)

  // A new task in the tree: under the configured parent, as the successor of
  // a task, or as the one root. Nothing is stored when a rule refuses it.
  [[nodiscard]] base::Result<domain::TaskNode> CreateTreeTask(const base::Ctx& ctx, CreateOptions opts,
                                                              const std::vector<TreeTaskOption>& options = {});
  // Flat creation: a stand-alone root without tree rules.
  [[nodiscard]] base::Result<domain::Task> Create(const base::Ctx& ctx, CreateOptions opts, std::string_view source);
  // Recomputes the task's statistics from its children; its ancestors are left alone.
  [[nodiscard]] base::Status SyncFromChildren(const base::Ctx& ctx, std::string_view uuid);

  [[nodiscard]] base::Status PromoteToRoot(const base::Ctx& ctx, std::string_view uuid);
  // The texts that refuse the move; empty when it may proceed.
  [[nodiscard]] std::vector<std::string> ValidateBatchMove(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                           std::string_view targetParentUUID, bool releaseTargetDeps);
  [[nodiscard]] BatchMoveResult BatchChangeParent(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                  std::string_view targetParentUUID, bool releaseTargetDeps);

  [[nodiscard]] base::Result<domain::MaxLevelInfo> GetMaxLevelInfo(const base::Ctx& ctx);
  // Tasks whose description links this one, and tasks its description links.
  [[nodiscard]] base::Result<std::vector<domain::ReferenceItem>> ListReferrers(const base::Ctx& ctx,
                                                                               std::string_view taskUUID);
  [[nodiscard]] base::Result<std::vector<domain::ReferenceItem>> ListReferences(const base::Ctx& ctx,
                                                                                std::string_view taskUUID);

  // Shared by the other task operations.
  // Queues (or, without the background writer, inserts) one entry; never fails the caller.
  void logChange(const base::Ctx& ctx, domain::TaskChangeLog entry) const;
  // A debounced upload, asked only in cloud mode.
  void requestCloudPush(const base::Ctx& ctx) const;
  // Rolls up the task and each ancestor above it (16 at most); failures are only logged.
  void syncUp(const base::Ctx& ctx, const std::optional<std::string>& parentUUID);
  // Puts the task with its subtree under the parent (none or "" makes it a
  // root) and writes the move's entries on the task and both parents; "user"
  // moves stamp the parent field. No roll-up, no event, no push.
  [[nodiscard]] base::Status moveSubtree(const base::Ctx& ctx, std::string_view uuid,
                                         const std::optional<std::string>& newParentUUID, std::string_view op);
  // The depth a task would get against the hard limit and the configured one.
  [[nodiscard]] base::Status checkDepth(const base::Ctx& ctx, int64_t depth, bool force) const;
  // The setting max_task_depth: 1..16, default 4.
  [[nodiscard]] int64_t getMaxLevel(const base::Ctx& ctx) const;
  // The setting recent_tag_count: 8..32, default 16.
  [[nodiscard]] int64_t getRecentTagLimit(const base::Ctx& ctx) const;
  // The two entries of an added or removed dependency, on the waiting task and on the one it waits for.
  void logDependencyChange(const base::Ctx& ctx, const DepSide& dependent, const DepSide& dependsOn, bool added) const;
  // "根任务" without a parent, the parent's reference, or its uuid when it cannot be read.
  [[nodiscard]] RefSide parentLabel(const base::Ctx& ctx, const std::optional<std::string>& parentUUID);

  // ---- end of creation block

  // ---- Update and deletion, reads and tree listings, the Inbox root and its identity, archive
  // ---- (task_service_update.cpp, task_service_read.cpp, task_service_inbox.cpp, task_service_archive.cpp;
  // ---- records in task_update.h, task_read.h, task_inbox.h; stamped writes behind repository/task_sync_writes.h)

  // Used only while the core is assembled. Without sync writes, updates and
  // deletions refuse: their changes would never be uploaded.
  void SetSyncWrites(const base::Ctx& ctx, std::shared_ptr<repository::TaskSyncWrites> writes);
  // The task detail's comments; without it the detail has none.
  void SetCommentService(const base::Ctx& ctx, std::shared_ptr<CommentService> comments);
  [[nodiscard]] repository::TaskSyncWrites* syncWrites() const { return syncWrites_.get(); }

  // Changes the given fields under the edit rules, stamps each changed field
  // for upload and writes one change-log entry. "task not found: <uuid>" for a
  // missing task.
  [[nodiscard]] base::Result<domain::Task> UpdateByUUID(const base::Ctx& ctx, std::string_view uuid,
                                                        const UpdateOptions& opts);
  // The same by numeric id; the parent and the prerequisite are not changed here.
  [[nodiscard]] base::Result<domain::Task> Update(const base::Ctx& ctx, int64_t id, const UpdateOptions& opts);
  [[nodiscard]] base::Result<domain::Task> SetDateLock(const base::Ctx& ctx, std::string_view uuid,
                                                       domain::DateLock lock);
  [[nodiscard]] base::Status UpdateTaskDates(const base::Ctx& ctx, std::string_view uuid,
                                             std::optional<model::Time> start, std::optional<model::Time> due);
  // Start and due as numbers (seconds below 100000000000, else ms); 0 or less clears, and a
  // date not given keeps each task's own.
  [[nodiscard]] BatchDateResult BatchUpdateDate(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                std::optional<int64_t> start, std::optional<int64_t> due);
  // Deletes the task with its live subtree and their comments, leaving
  // tombstones for upload. The Inbox root is never deleted.
  [[nodiscard]] base::Status DeleteByUUID(const base::Ctx& ctx, std::string_view uuid);
  [[nodiscard]] base::Status Delete(const base::Ctx& ctx, int64_t id);
  [[nodiscard]] BatchDeleteResult BatchDelete(const base::Ctx& ctx, const std::vector<std::string>& uuids);

  // The task's tree row; ErrNotFound passes through.
  [[nodiscard]] base::Result<domain::TaskTreeInfo> GetTreeInfo(const base::Ctx& ctx, std::string_view uuid);
  // A live task, archived or not; "task not found: <id>" (not ErrNotFound) otherwise.
  [[nodiscard]] base::Result<domain::Task> GetByID(const base::Ctx& ctx, int64_t id);
  // A live task, archived or not; "task not found: <uuid>" (not ErrNotFound) otherwise.
  [[nodiscard]] base::Result<domain::Task> GetByUUID(const base::Ctx& ctx, std::string_view uuid);
  // Newest first, each task with its own tags and emoji texts.
  [[nodiscard]] base::Result<std::vector<domain::Task>> List(const base::Ctx& ctx,
                                                             const repository::TaskFilter& filter);
  // Every live, visible task nested under its parent; the top-level nodes.
  [[nodiscard]] base::Result<std::vector<domain::TaskNode>> ListTree(const base::Ctx& ctx);
  // The filtered tasks in depth-first tree order, none with children.
  [[nodiscard]] base::Result<std::vector<domain::TaskNode>> ListFlat(const base::Ctx& ctx,
                                                                     const repository::TaskFilter& filter);
  // Every status, newest first; all when `limit` is 0 or less.
  [[nodiscard]] base::Result<std::vector<domain::Task>> ListActive(const base::Ctx& ctx, int64_t limit);
  [[nodiscard]] base::Result<std::vector<domain::Task>> ListOverdue(const base::Ctx& ctx);
  // The task first, then its live, visible descendants by depth and sort
  // order, with tags and emojis; empty for a missing task.
  [[nodiscard]] base::Result<std::vector<domain::TaskNode>> GetSubtree(const base::Ctx& ctx, std::string_view uuid);
  // The first node of GetSubtree alone, with its tags and emojis: what a
  // read of one task returns, without reading what lies below it.
  [[nodiscard]] base::Result<std::vector<domain::TaskNode>> GetNode(const base::Ctx& ctx, std::string_view uuid);
  // Flat without a search text; with one, nested and pruned to the matching branches.
  [[nodiscard]] base::Result<std::vector<domain::TaskNode>> GetSubtreeFiltered(const base::Ctx& ctx,
                                                                               std::string_view uuid,
                                                                               std::string_view search);
  [[nodiscard]] base::Result<std::vector<domain::TaskNode>> GetDirectChildren(const base::Ctx& ctx,
                                                                              std::string_view uuid);
  [[nodiscard]] base::Result<std::vector<domain::Task>> SearchRecent(const base::Ctx& ctx, std::string_view keyword,
                                                                     int64_t limit);
  [[nodiscard]] base::Result<std::vector<domain::Task>> GetByDisplayID(const base::Ctx& ctx, int64_t displayID);
  // The Inbox root, created when there is no live root.
  [[nodiscard]] base::Result<domain::Task> GetRootTask(const base::Ctx& ctx);
  // Fills `out` with the task and what the options ask for; only a missing
  // task is an error.
  [[nodiscard]] base::Status GetTaskDetail(const base::Ctx& ctx, std::string_view uuid, domain::TaskDetail& out,
                                           const std::vector<domain::TaskDetailOption>& opts = {});
  [[nodiscard]] base::Result<TaskHistory> GetTaskHistory(const base::Ctx& ctx, std::string_view uuid);

  [[nodiscard]] base::Result<domain::Task> GetOrCreateInbox(const base::Ctx& ctx);
  // "" when not recorded or without a settings store.
  [[nodiscard]] base::Result<std::string> InboxIdentityUUID(const base::Ctx& ctx);
  [[nodiscard]] base::Result<InboxIdentityState> InboxIdentity(const base::Ctx& ctx);
  // The Inbox uuid only when its identity is trusted; the guard of every tree repair.
  [[nodiscard]] base::Result<std::string> RepairTargetUUID(const base::Ctx& ctx);
  // Records a live root chosen by the user as the observed identity.
  [[nodiscard]] base::Status SetInboxIdentity(const base::Ctx& ctx, std::string_view uuid);
  [[nodiscard]] OrphanReparent ReparentOrphansToInbox(const base::Ctx& ctx);

  [[nodiscard]] base::Result<domain::ArchiveResult> ArchiveSubtree(const base::Ctx& ctx, std::string_view uuid,
                                                                   std::string_view op);
  [[nodiscard]] base::Result<domain::ArchiveResult> UnarchiveSubtree(const base::Ctx& ctx, std::string_view uuid,
                                                                     std::string_view op);
  [[nodiscard]] base::Result<domain::ArchiveContext> GetArchiveContext(const base::Ctx& ctx, std::string_view uuid);
  [[nodiscard]] base::Result<int64_t> RecomputeArchiveStates(const base::Ctx& ctx);
  [[nodiscard]] base::Result<std::vector<std::string>> ListArchivedTaskUUIDs(const base::Ctx& ctx);

  // Shared by the other task operations.
  // The Inbox root as found or created; records a found root as "claimed"
  // unless the identity is observed.
  [[nodiscard]] base::Result<domain::Task> resolveInbox(const base::Ctx& ctx);
  // The same Inbox's uuid alone, read without the whole task when it exists.
  [[nodiscard]] base::Result<std::string> resolveInboxUUID(const base::Ctx& ctx);

  // ---- end of reads block

  // ---- Filtered listing, dependencies and start-date conflicts
  // ---- (task_service_filtered.cpp, task_service_deps.cpp)

  // The task list: the repository's filtered query with tags, emojis, match
  // reasons of a plain search and the start-date conflict flag. A search with
  // operators or prefixes is evaluated and paged in memory.
  [[nodiscard]] base::Result<std::vector<domain::Task>> ListFilteredTasks(const base::Ctx& ctx,
                                                                          const repository::TimeContext& tc,
                                                                          repository::FilteredTaskParams params);
  // How many tasks the same list holds without paging.
  [[nodiscard]] base::Result<int64_t> CountMatchingTasks(const base::Ctx& ctx, const repository::TimeContext& tc,
                                                         repository::FilteredTaskParams params);
  // CountMatchingTasks of each list, in their order (lists that differ only
  // in their dates are counted in one read).
  [[nodiscard]] base::Result<std::vector<int64_t>> CountMatchingTasksEach(
      const base::Ctx& ctx, const repository::TimeContext& tc, const std::vector<repository::FilteredTaskParams>& params);

  // "taskUUID depends on dependsOnUUID" (finish-to-start), between two leaves,
  // refused when it would close a loop. Errors: ErrDependencySelf,
  // ErrDependencyCycle (core/service/dependency_errors.h) and the user's texts.
  [[nodiscard]] base::Status AddDependency(const base::Ctx& ctx, std::string_view taskUUID,
                                           std::string_view dependsOnUUID);
  // Removing an edge that does not exist succeeds.
  [[nodiscard]] base::Status RemoveDependency(const base::Ctx& ctx, std::string_view taskUUID,
                                              std::string_view dependsOnUUID);
  // Live edges to live peers: predecessors ("up") first; never null.
  [[nodiscard]] base::Result<std::vector<domain::DependencyItem>> ListDependencies(const base::Ctx& ctx,
                                                                                   std::string_view taskUUID);
  // Whether an open task starts on an earlier day than an open predecessor is
  // due, with the start (and due date, keeping the length in days) that would clear it.
  [[nodiscard]] base::Result<domain::StartDateConflict> CheckStartDateConflict(const base::Ctx& ctx,
                                                                               std::string_view taskUUID);

  // "「title」有子任务，<reason>" when the task has a live child.
  [[nodiscard]] base::Status ensureLeafForDependency(const base::Ctx& ctx, std::string_view reason,
                                                     const domain::Task& task);
  // Guard before a leaf gets its first child: a leaf with dependencies is
  // refused with a "DEP_PROMOTE:" text naming the action, or, with `release`,
  // loses its dependencies first. An empty uuid and a parent with children pass.
  [[nodiscard]] base::Status ensurePromotableParent(const base::Ctx& ctx, std::string_view parentUUID,
                                                    std::string_view action, bool release);
  // Removes each listed edge of the task in its direction; the number removed.
  int64_t releaseDependencies(const base::Ctx& ctx, std::string_view taskUUID,
                              const std::vector<domain::DependencyItem>& items);
  // Prunes the node's descendants to the branches that lead to a task matching
  // the search text (used whole: no operators, no prefixes).
  void filterChildrenBySearch(const base::Ctx& ctx, domain::TaskNode& node, std::string_view search) const;
  [[nodiscard]] bool taskNodeMatchesSearch(const base::Ctx& ctx, const domain::TaskNode& node,
                                           std::string_view search) const;

  // ---- end of filtered block

  // ---- Cockpit statistics, workload and recent tasks (task_service_stats.cpp, task_service_recent.cpp)

  // The dashboard for the day the anchors name (StartOfToday, EndOfToday,
  // MondayStart). All or nothing, except that without a live root the
  // figures of the root's subtree are 0 and the today list is null.
  [[nodiscard]] base::Result<CockpitStats> GetCockpitStats(const base::Ctx& ctx, const repository::TimeContext& tc);
  // Planned points per day index over the 21 days from the previous week's
  // Monday (only MondayStart is read); of one assignee when given.
  [[nodiscard]] base::Result<std::map<int64_t, double>> GetFutureWorkload(const base::Ctx& ctx,
                                                                          const repository::TimeContext& tc,
                                                                          std::string_view assigneeUUID);
  // "total", "todo", "progress", "done" (abandoned tasks not counted) and
  // "overdue" (0 when that count fails).
  [[nodiscard]] base::Result<std::map<std::string, int64_t>> GetStats(const base::Ctx& ctx);

  // Most recently changed, not abandoned tasks; a limit outside 1-50 means 10.
  // Empty texts and an empty exclusion list restrict nothing. Never null.
  [[nodiscard]] base::Result<std::vector<domain::Task>> ListRecentTasks(const base::Ctx& ctx, int64_t limit,
                                                                        const std::vector<std::string>& excludeUUIDs,
                                                                        std::string_view assigneeUUID,
                                                                        std::string_view search,
                                                                        std::string_view tagUUID);
  // The same split into not abandoned and abandoned tasks, with their totals.
  [[nodiscard]] base::Result<domain::RecentTaskGroups> ListRecentTasksGrouped(
      const base::Ctx& ctx, int64_t limit, const std::vector<std::string>& excludeUUIDs, std::string_view assigneeUUID,
      std::string_view search, std::string_view tagUUID);

  // The guided tour, once per local database that is still empty; the
  // outcome is remembered in the setting "onboarding_seed_state".
  [[nodiscard]] base::Result<OnboardingResult> EnsureOnboardingTasks(const base::Ctx& ctx);
  // Writes the onboarding marker; a failure is only logged.
  void setOnboardingMarker(const base::Ctx& ctx, std::string_view value);

  // ---- end of statistics block

 private:
  std::shared_ptr<repository::TaskRepository> repo_;
  std::shared_ptr<repository::TagRepository> tagRepo_;
  std::shared_ptr<SettingStore> settings_;
  std::shared_ptr<repository::ChatRepository> chatRepo_;
  std::shared_ptr<repository::AICallRepository> aiCallRepo_;
  std::shared_ptr<TagSuggester> aiSvc_;
  std::shared_ptr<event::EventBus> eventBus_;
  std::shared_ptr<repository::TeammateRepository> teammateRepo_;
  // Entries go through the sink when one is set, else straight to the table.
  std::shared_ptr<ChangeLogWriter> changeLog_;
  // Asked only in cloud mode.
  std::shared_ptr<CloudPush> cloudPush_;

  // ---- private members of the creation block
  base::Result<domain::Task> resolvePredecessor(const base::Ctx& ctx, CreateOptions& opts, TreeTaskConfig& cfg);
  base::Status checkSingleRoot(const base::Ctx& ctx);
  void writeSubtaskLog(const base::Ctx& ctx, const std::optional<std::string>& parentUUID, const RefSide& parentSide,
                       const RefSide& movedSide, std::string_view prefixWord, std::string_view action,
                       std::string_view movedUUID, std::string_view op);
  // Held from the one-root check to the insert, so two first roots cannot both pass.
  std::mutex rootCreateMu_;

  // ---- private members of the reads block
  base::Result<domain::Task> updateByUUID(const base::Ctx& ctx, std::string_view uuid, const UpdateOptions& opts,
                                          domain::Task* read);
  base::Status ensureNotProtectedRoot(const base::Ctx& ctx, std::string_view uuid);
  base::Result<std::vector<std::string>> deleteSubtreeAndStamp(const base::Ctx& ctx, const domain::Task& task);
  void recordInboxIdentity(const base::Ctx& ctx, std::string_view uuid, std::string_view kind);
  bool inboxIdentityObserved(const base::Ctx& ctx);
  base::Result<domain::Task> createInbox(const base::Ctx& ctx, bool observed);
  void logArchiveChange(const base::Ctx& ctx, std::string_view uuid, domain::ArchiveState oldState,
                        domain::ArchiveState newState, std::string_view op);
  void publish(const base::Ctx& ctx, std::string_view type, std::string_view uuid) const;

  std::shared_ptr<repository::TaskSyncWrites> syncWrites_;
  std::shared_ptr<CommentService> comments_;

  // ---- private members of the filtered block
  // Sets HasAnomaly on the open tasks that start before an open predecessor's
  // due day, read for the tasks whose DependencyUpCount (the list's) is not 0.
  [[nodiscard]] base::Status fillAnomaly(const base::Ctx& ctx, std::vector<domain::Task>& tasks);
  // The day number of an open task's start date; none for done, abandoned or undated tasks.
  [[nodiscard]] static std::optional<int64_t> dateConflictStartDay(const domain::Task& task);
  // The calendar day of an instant at the process-wide app offset.
  [[nodiscard]] static int64_t dayNumberOf(int64_t ms);
  // Tags and emojis of every listed task; a failed read leaves that task without them.
  void attachTagsAndEmojis(const base::Ctx& ctx, std::vector<domain::Task>& tasks);
  // Tags and emojis of every node, in one batched read each: through the tree
  // below `root` when the nodes are its subtree and the store can, else by list.
  [[nodiscard]] base::Status attachNodeDecorations(const base::Ctx& ctx, std::string_view root,
                                                   std::vector<domain::TaskNode>& nodes, bool subtree = false);

  // ---- private members of the statistics block
};

}  // namespace vostrel::service
