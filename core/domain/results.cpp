#include "core/domain/results.h"

namespace vostrel::domain {

using model::ExpectObject;
using model::Get;
using model::Json;
using model::OJson;
using model::Put;
using model::PutList;
using model::PutOmit;

TaskDetailOption WithChildren() {
  return [](TaskDetailOpts& o) { o.WithChildren = true; };
}
TaskDetailOption WithComments() {
  return [](TaskDetailOpts& o) { o.WithComments = true; };
}
TaskDetailOption WithChangelogs() {
  return [](TaskDetailOpts& o) { o.WithChangelogs = true; };
}
TaskDetailOpts ApplyTaskDetailOptions(std::span<const TaskDetailOption> opts) {
  TaskDetailOpts o;
  for (const auto& f : opts)
    if (f) f(o);
  return o;
}

void to_json(OJson& j, const TaskDetail& v) {
  j = OJson::object();
  Put(j, "task", v.Task);
  PutOmit(j, "children", v.Children);
  PutOmit(j, "comments", v.Comments);
  PutOmit(j, "changelogs", v.ChangeLogs);
}
void from_json(const Json& j, TaskDetail& v) {
  ExpectObject(j, "domain.TaskDetail");
  Get(j, "task", v.Task);
  Get(j, "children", v.Children);
  Get(j, "comments", v.Comments);
  Get(j, "changelogs", v.ChangeLogs);
}

void to_json(OJson& j, const MoveResult& v) {
  j = OJson::object();
  Put(j, "moved_count", v.MovedCount);
  Put(j, "target_uuid", v.TargetUUID);
}
void from_json(const Json& j, MoveResult& v) {
  ExpectObject(j, "domain.MoveResult");
  Get(j, "moved_count", v.MovedCount);
  Get(j, "target_uuid", v.TargetUUID);
}

void to_json(OJson& j, const ArchiveResult& v) {
  j = OJson::object();
  Put(j, "affected_count", v.AffectedCount);
  Put(j, "blocked", v.Blocked);
  Put(j, "blocked_by_uuid", v.BlockedByUUID);
  Put(j, "duration_ms", v.DurationMs);
}
void from_json(const Json& j, ArchiveResult& v) {
  ExpectObject(j, "domain.ArchiveResult");
  Get(j, "affected_count", v.AffectedCount);
  Get(j, "blocked", v.Blocked);
  Get(j, "blocked_by_uuid", v.BlockedByUUID);
  Get(j, "duration_ms", v.DurationMs);
}

void to_json(OJson& j, const ArchiveChainNode& v) {
  j = OJson::object();
  meta::WriteUuidMeta(j, v);
  Put(j, "display_id", v.DisplayID);
  Put(j, "title", v.Title);
  Put(j, "is_archive", v.IsArchive);
}
void from_json(const Json& j, ArchiveChainNode& v) {
  ExpectObject(j, "domain.ArchiveChainNode");
  meta::ReadUuidMeta(j, v);
  Get(j, "display_id", v.DisplayID);
  Get(j, "title", v.Title);
  Get(j, "is_archive", v.IsArchive);
}

void to_json(OJson& j, const ArchiveContext& v) {
  j = OJson::object();
  Put(j, "self_archived", v.SelfArchived);
  Put(j, "self_display_id", v.SelfDisplayID);
  Put(j, "subtree_count", v.SubtreeCount);
  PutList(j, "chain", v.Chain);
  Put(j, "blocked_by_uuid", v.BlockedByUUID);
}
void from_json(const Json& j, ArchiveContext& v) {
  ExpectObject(j, "domain.ArchiveContext");
  Get(j, "self_archived", v.SelfArchived);
  Get(j, "self_display_id", v.SelfDisplayID);
  Get(j, "subtree_count", v.SubtreeCount);
  Get(j, "chain", v.Chain);
  Get(j, "blocked_by_uuid", v.BlockedByUUID);
}

void to_json(OJson& j, const StartDateConflictBlocker& v) {
  j = OJson::object();
  meta::WriteTaskRef(j, v);
  Put(j, "display_id", v.DisplayID);
  Put(j, "did_offline", v.DidOffline);
  Put(j, "title", v.Title);
  Put(j, "due_date", v.DueDate);
}
void from_json(const Json& j, StartDateConflictBlocker& v) {
  ExpectObject(j, "domain.StartDateConflictBlocker");
  meta::ReadTaskRef(j, v);
  Get(j, "display_id", v.DisplayID);
  Get(j, "did_offline", v.DidOffline);
  Get(j, "title", v.Title);
  Get(j, "due_date", v.DueDate);
}

void to_json(OJson& j, const StartDateConflict& v) {
  j = OJson::object();
  Put(j, "has_conflict", v.HasConflict);
  Put(j, "required_start", v.RequiredStart);
  Put(j, "required_due", v.RequiredDue);
  PutList(j, "blockers", v.Blockers);
}
void from_json(const Json& j, StartDateConflict& v) {
  ExpectObject(j, "domain.StartDateConflict");
  Get(j, "has_conflict", v.HasConflict);
  Get(j, "required_start", v.RequiredStart);
  Get(j, "required_due", v.RequiredDue);
  Get(j, "blockers", v.Blockers);
}

void to_json(OJson& j, const DependencyItem& v) {
  j = OJson::object();
  meta::WriteTaskRef(j, v);
  Put(j, "display_id", v.DisplayID);
  Put(j, "did_offline", v.DidOffline);
  Put(j, "title", v.Title);
  Put(j, "type", v.Type);
  Put(j, "direction", v.Direction);
  Put(j, "status", v.Status);
}
void from_json(const Json& j, DependencyItem& v) {
  ExpectObject(j, "domain.DependencyItem");
  meta::ReadTaskRef(j, v);
  Get(j, "display_id", v.DisplayID);
  Get(j, "did_offline", v.DidOffline);
  Get(j, "title", v.Title);
  Get(j, "type", v.Type);
  Get(j, "direction", v.Direction);
  Get(j, "status", v.Status);
}

void to_json(OJson& j, const ReferenceItem& v) {
  j = OJson::object();
  meta::WriteTaskRef(j, v);
  Put(j, "display_id", v.DisplayID);
  Put(j, "did_offline", v.DidOffline);
  Put(j, "title", v.Title);
  Put(j, "status", v.Status);
}
void from_json(const Json& j, ReferenceItem& v) {
  ExpectObject(j, "domain.ReferenceItem");
  meta::ReadTaskRef(j, v);
  Get(j, "display_id", v.DisplayID);
  Get(j, "did_offline", v.DidOffline);
  Get(j, "title", v.Title);
  Get(j, "status", v.Status);
}

void to_json(OJson& j, const LeafInfo& v) {
  j = OJson::object();
  meta::WriteTaskRef(j, v);
  Put(j, "display_id", v.DisplayID);
  Put(j, "did_offline", v.DidOffline);
}
void from_json(const Json& j, LeafInfo& v) {
  ExpectObject(j, "domain.LeafInfo");
  meta::ReadTaskRef(j, v);
  Get(j, "display_id", v.DisplayID);
  Get(j, "did_offline", v.DidOffline);
}

void to_json(OJson& j, const MaxLevelInfo& v) {
  j = OJson::object();
  Put(j, "max_level", v.MaxLevel);
  PutList(j, "deepest_leaves", v.DeepestLeaves);
}
void from_json(const Json& j, MaxLevelInfo& v) {
  ExpectObject(j, "domain.MaxLevelInfo");
  Get(j, "max_level", v.MaxLevel);
  Get(j, "deepest_leaves", v.DeepestLeaves);
}

void to_json(OJson& j, const RecentTaskGroups& v) {
  j = OJson::object();
  PutList(j, "undiscarded", v.Undiscarded);
  Put(j, "undiscarded_total", v.UndiscardedTotal);
  PutList(j, "discard", v.Discard);
  Put(j, "discard_total", v.DiscardTotal);
}
void from_json(const Json& j, RecentTaskGroups& v) {
  ExpectObject(j, "domain.RecentTaskGroups");
  Get(j, "undiscarded", v.Undiscarded);
  Get(j, "undiscarded_total", v.UndiscardedTotal);
  Get(j, "discard", v.Discard);
  Get(j, "discard_total", v.DiscardTotal);
}

void to_json(OJson& j, const TagMatch& v) {
  j = OJson::object();
  meta::WriteUuidMeta(j, v);
  Put(j, "name", v.Name);
  Put(j, "color", v.Color);
  Put(j, "task_count", v.TaskCount);
}
void from_json(const Json& j, TagMatch& v) {
  ExpectObject(j, "domain.TagMatch");
  meta::ReadUuidMeta(j, v);
  Get(j, "name", v.Name);
  Get(j, "color", v.Color);
  Get(j, "task_count", v.TaskCount);
}

void to_json(OJson& j, const TeammateMatch& v) {
  j = OJson::object();
  meta::WriteUuidMeta(j, v);
  Put(j, "nickname", v.Nickname);
  Put(j, "account_id", v.AccountID);
  Put(j, "task_count", v.TaskCount);
  Put(j, "workload_points", v.WorkloadPoints);
}
void from_json(const Json& j, TeammateMatch& v) {
  ExpectObject(j, "domain.TeammateMatch");
  meta::ReadUuidMeta(j, v);
  Get(j, "nickname", v.Nickname);
  Get(j, "account_id", v.AccountID);
  Get(j, "task_count", v.TaskCount);
  Get(j, "workload_points", v.WorkloadPoints);
}

void to_json(OJson& j, const PendingEdge& v) {
  j = OJson::object();
  meta::WriteEdgeKey(j, v);
  Put(j, "task_title", v.TaskTitle);
  Put(j, "task_display_id", v.TaskDisplayID);
  Put(j, "depends_on_title", v.DependsOnTitle);
  Put(j, "depends_on_display_id", v.DependsOnDisplayID);
}
void from_json(const Json& j, PendingEdge& v) {
  ExpectObject(j, "domain.PendingEdge");
  meta::ReadEdgeKey(j, v);
  Get(j, "task_title", v.TaskTitle);
  Get(j, "task_display_id", v.TaskDisplayID);
  Get(j, "depends_on_title", v.DependsOnTitle);
  Get(j, "depends_on_display_id", v.DependsOnDisplayID);
}

void to_json(OJson& j, const DBInspection& v) {
  j = OJson::object();
  Put(j, "valid", v.Valid);
  Put(j, "schema_version", v.SchemaVersion);
  Put(j, "account_uuid", v.AccountUUID);
  Put(j, "account_name", v.AccountName);
  Put(j, "last_seq", v.LastSeq);
  Put(j, "tasks_count", v.TasksCount);
  Put(j, "comments_count", v.CommentsCount);
  Put(j, "change_logs_count", v.ChangeLogsCount);
  Put(j, "user_tasks_count", v.UserTasksCount);
  Put(j, "file_size_bytes", v.FileSizeBytes);
  PutOmit(j, "reason", v.Reason);
}
void from_json(const Json& j, DBInspection& v) {
  ExpectObject(j, "domain.DBInspection");
  Get(j, "valid", v.Valid);
  Get(j, "schema_version", v.SchemaVersion);
  Get(j, "account_uuid", v.AccountUUID);
  Get(j, "account_name", v.AccountName);
  Get(j, "last_seq", v.LastSeq);
  Get(j, "tasks_count", v.TasksCount);
  Get(j, "comments_count", v.CommentsCount);
  Get(j, "change_logs_count", v.ChangeLogsCount);
  Get(j, "user_tasks_count", v.UserTasksCount);
  Get(j, "file_size_bytes", v.FileSizeBytes);
  Get(j, "reason", v.Reason);
}

}  // namespace vostrel::domain
