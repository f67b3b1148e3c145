// Records in which repositories and services hand task results to each other
// and to the interface. None has a table.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/domain/comment.h"
#include "core/domain/status.h"
#include "core/domain/task.h"
#include "core/meta/wire.h"
#include "core/model/json.h"

namespace vostrel::domain {

struct TaskDetailOpts {
  bool WithChildren = false;
  bool WithComments = false;
  bool WithChangelogs = false;
};
using TaskDetailOption = std::function<void(TaskDetailOpts&)>;
[[nodiscard]] TaskDetailOption WithChildren();
[[nodiscard]] TaskDetailOption WithComments();
[[nodiscard]] TaskDetailOption WithChangelogs();
[[nodiscard]] TaskDetailOpts ApplyTaskDetailOptions(std::span<const TaskDetailOption> opts);

// "task" (null when none), "children", "comments", "changelogs" (the lists omit).
struct TaskDetail {
  std::optional<domain::Task> Task;
  std::vector<domain::Task> Children;
  std::vector<TaskComment> Comments;
  std::vector<TaskChangeLog> ChangeLogs;
};

struct MoveResult {
  int64_t MovedCount = 0;
  std::string TargetUUID;
};

struct ArchiveResult {
  int64_t AffectedCount = 0;
  bool Blocked = false;
  std::string BlockedByUUID;
  int64_t DurationMs = 0;
};

struct ArchiveChainNode : meta::UuidMeta {
  int64_t DisplayID = 0;
  std::string Title;
  bool IsArchive = false;
};

struct ArchiveContext {
  bool SelfArchived = false;
  int64_t SelfDisplayID = 0;
  int64_t SubtreeCount = 0;
  std::vector<ArchiveChainNode> Chain;
  std::string BlockedByUUID;
};

struct StartDateConflictBlocker : meta::TaskRef {
  int64_t DisplayID = 0;
  int64_t DidOffline = 0;
  std::string Title;
  int64_t DueDate = 0;  // Unix ms
};

struct StartDateConflict {
  bool HasConflict = false;
  int64_t RequiredStart = 0;  // Unix ms
  int64_t RequiredDue = 0;
  std::vector<StartDateConflictBlocker> Blockers;
};

struct DependencyItem : meta::TaskRef {
  int64_t DisplayID = 0;
  int64_t DidOffline = 0;
  std::string Title;
  std::string Type;
  std::string Direction;  // "up": the peer is a predecessor; "down": the peer depends on the task
  domain::Status Status = domain::Status::Todo;
};

struct ReferenceItem : meta::TaskRef {
  int64_t DisplayID = 0;
  int64_t DidOffline = 0;
  std::string Title;
  domain::Status Status = domain::Status::Todo;
};

struct LeafInfo : meta::TaskRef {
  int64_t DisplayID = 0;
  int64_t DidOffline = 0;
};

struct MaxLevelInfo {
  int64_t MaxLevel = 0;
  std::vector<LeafInfo> DeepestLeaves;
};

struct RecentTaskGroups {
  std::vector<Task> Undiscarded;
  int64_t UndiscardedTotal = 0;
  std::vector<Task> Discard;
  int64_t DiscardTotal = 0;
};

struct TagMatch : meta::UuidMeta {
  std::string Name;
  std::string Color;
  int64_t TaskCount = 0;
};

struct TeammateMatch : meta::UuidMeta {
  std::string Nickname;
  std::string AccountID;
  int64_t TaskCount = 0;
  double WorkloadPoints = 0;
};

struct PendingEdge : meta::EdgeKey {
  std::string TaskTitle;
  int64_t TaskDisplayID = 0;
  std::string DependsOnTitle;
  int64_t DependsOnDisplayID = 0;
};

// The inspection of another database file.
struct DBInspection {
  bool Valid = false;
  int64_t SchemaVersion = 0;
  std::string AccountUUID;
  std::string AccountName;
  int64_t LastSeq = 0;
  int64_t TasksCount = 0;
  int64_t CommentsCount = 0;
  int64_t ChangeLogsCount = 0;
  int64_t UserTasksCount = 0;
  int64_t FileSizeBytes = 0;
  std::string Reason;  // omit
};

#define VOSTREL_JSON_PAIR(Type)                 \
  void to_json(model::OJson& j, const Type& v); \
  void from_json(const model::Json& j, Type& v);
VOSTREL_JSON_PAIR(TaskDetail)
VOSTREL_JSON_PAIR(MoveResult)
VOSTREL_JSON_PAIR(ArchiveResult)
VOSTREL_JSON_PAIR(ArchiveChainNode)
VOSTREL_JSON_PAIR(ArchiveContext)
VOSTREL_JSON_PAIR(StartDateConflictBlocker)
VOSTREL_JSON_PAIR(StartDateConflict)
VOSTREL_JSON_PAIR(DependencyItem)
VOSTREL_JSON_PAIR(ReferenceItem)
VOSTREL_JSON_PAIR(LeafInfo)
VOSTREL_JSON_PAIR(MaxLevelInfo)
VOSTREL_JSON_PAIR(RecentTaskGroups)
VOSTREL_JSON_PAIR(TagMatch)
VOSTREL_JSON_PAIR(TeammateMatch)
VOSTREL_JSON_PAIR(PendingEdge)
VOSTREL_JSON_PAIR(DBInspection)
#undef VOSTREL_JSON_PAIR

}  // namespace vostrel::domain
