#include "core/domain/results.h"

#include "core/model/jsonform.h"

namespace vostrel::domain {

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

constexpr auto kTaskDetailJson = model::JsonFields<TaskDetail>({
    model::Key<&TaskDetail::Task>("task"),
    model::Omit<&TaskDetail::Children>("children"),
    model::Omit<&TaskDetail::Comments>("comments"),
    model::Omit<&TaskDetail::ChangeLogs>("changelogs"),
});
VOSTREL_JSON_FORM(TaskDetail, "domain.TaskDetail", kTaskDetailJson)

constexpr auto kMoveResultJson = model::JsonFields<MoveResult>({
    model::Key<&MoveResult::MovedCount>("moved_count"),
    model::Key<&MoveResult::TargetUUID>("target_uuid"),
});
VOSTREL_JSON_FORM(MoveResult, "domain.MoveResult", kMoveResultJson)

constexpr auto kArchiveResultJson = model::JsonFields<ArchiveResult>({
    model::Key<&ArchiveResult::AffectedCount>("affected_count"),
    model::Key<&ArchiveResult::Blocked>("blocked"),
    model::Key<&ArchiveResult::BlockedByUUID>("blocked_by_uuid"),
    model::Key<&ArchiveResult::DurationMs>("duration_ms"),
});
VOSTREL_JSON_FORM(ArchiveResult, "domain.ArchiveResult", kArchiveResultJson)

constexpr auto kArchiveChainNodeJson = model::JsonFields<ArchiveChainNode>({
    model::Embed<meta::kUuidMetaJson>(),
    model::Key<&ArchiveChainNode::DisplayID>("display_id"),
    model::Key<&ArchiveChainNode::Title>("title"),
    model::Key<&ArchiveChainNode::IsArchive>("is_archive"),
});
VOSTREL_JSON_FORM(ArchiveChainNode, "domain.ArchiveChainNode", kArchiveChainNodeJson)

constexpr auto kArchiveContextJson = model::JsonFields<ArchiveContext>({
    model::Key<&ArchiveContext::SelfArchived>("self_archived"),
    model::Key<&ArchiveContext::SelfDisplayID>("self_display_id"),
    model::Key<&ArchiveContext::SubtreeCount>("subtree_count"),
    model::List<&ArchiveContext::Chain>("chain"),
    model::Key<&ArchiveContext::BlockedByUUID>("blocked_by_uuid"),
});
VOSTREL_JSON_FORM(ArchiveContext, "domain.ArchiveContext", kArchiveContextJson)

constexpr auto kStartDateConflictBlockerJson = model::JsonFields<StartDateConflictBlocker>({
    model::Embed<meta::kTaskRefJson>(),
    model::Key<&StartDateConflictBlocker::DisplayID>("display_id"),
    model::Key<&StartDateConflictBlocker::DidOffline>("did_offline"),
    model::Key<&StartDateConflictBlocker::Title>("title"),
    model::Key<&StartDateConflictBlocker::DueDate>("due_date"),
});
VOSTREL_JSON_FORM(StartDateConflictBlocker, "domain.StartDateConflictBlocker", kStartDateConflictBlockerJson)

constexpr auto kStartDateConflictJson = model::JsonFields<StartDateConflict>({
    model::Key<&StartDateConflict::HasConflict>("has_conflict"),
    model::Key<&StartDateConflict::RequiredStart>("required_start"),
    model::Key<&StartDateConflict::RequiredDue>("required_due"),
    model::List<&StartDateConflict::Blockers>("blockers"),
});
VOSTREL_JSON_FORM(StartDateConflict, "domain.StartDateConflict", kStartDateConflictJson)

constexpr auto kDependencyItemJson = model::JsonFields<DependencyItem>({
    model::Embed<meta::kTaskRefJson>(),
    model::Key<&DependencyItem::DisplayID>("display_id"),
    model::Key<&DependencyItem::DidOffline>("did_offline"),
    model::Key<&DependencyItem::Title>("title"),
    model::Key<&DependencyItem::Type>("type"),
    model::Key<&DependencyItem::Direction>("direction"),
    model::Key<&DependencyItem::Status>("status"),
});
VOSTREL_JSON_FORM(DependencyItem, "domain.DependencyItem", kDependencyItemJson)

constexpr auto kReferenceItemJson = model::JsonFields<ReferenceItem>({
    model::Embed<meta::kTaskRefJson>(),
    model::Key<&ReferenceItem::DisplayID>("display_id"),
    model::Key<&ReferenceItem::DidOffline>("did_offline"),
    model::Key<&ReferenceItem::Title>("title"),
    model::Key<&ReferenceItem::Status>("status"),
});
VOSTREL_JSON_FORM(ReferenceItem, "domain.ReferenceItem", kReferenceItemJson)

constexpr auto kLeafInfoJson = model::JsonFields<LeafInfo>({
    model::Embed<meta::kTaskRefJson>(),
    model::Key<&LeafInfo::DisplayID>("display_id"),
    model::Key<&LeafInfo::DidOffline>("did_offline"),
});
VOSTREL_JSON_FORM(LeafInfo, "domain.LeafInfo", kLeafInfoJson)

constexpr auto kMaxLevelInfoJson = model::JsonFields<MaxLevelInfo>({
    model::Key<&MaxLevelInfo::MaxLevel>("max_level"),
    model::List<&MaxLevelInfo::DeepestLeaves>("deepest_leaves"),
});
VOSTREL_JSON_FORM(MaxLevelInfo, "domain.MaxLevelInfo", kMaxLevelInfoJson)

constexpr auto kRecentTaskGroupsJson = model::JsonFields<RecentTaskGroups>({
    model::List<&RecentTaskGroups::Undiscarded>("undiscarded"),
    model::Key<&RecentTaskGroups::UndiscardedTotal>("undiscarded_total"),
    model::List<&RecentTaskGroups::Discard>("discard"),
    model::Key<&RecentTaskGroups::DiscardTotal>("discard_total"),
});
VOSTREL_JSON_FORM(RecentTaskGroups, "domain.RecentTaskGroups", kRecentTaskGroupsJson)

constexpr auto kTagMatchJson = model::JsonFields<TagMatch>({
    model::Embed<meta::kUuidMetaJson>(),
    model::Key<&TagMatch::Name>("name"),
    model::Key<&TagMatch::Color>("color"),
    model::Key<&TagMatch::TaskCount>("task_count"),
});
VOSTREL_JSON_FORM(TagMatch, "domain.TagMatch", kTagMatchJson)

constexpr auto kTeammateMatchJson = model::JsonFields<TeammateMatch>({
    model::Embed<meta::kUuidMetaJson>(),
    model::Key<&TeammateMatch::Nickname>("nickname"),
    model::Key<&TeammateMatch::AccountID>("account_id"),
    model::Key<&TeammateMatch::TaskCount>("task_count"),
    model::Key<&TeammateMatch::WorkloadPoints>("workload_points"),
});
VOSTREL_JSON_FORM(TeammateMatch, "domain.TeammateMatch", kTeammateMatchJson)

constexpr auto kPendingEdgeJson = model::JsonFields<PendingEdge>({
    model::Embed<meta::kEdgeKeyJson>(),
    model::Key<&PendingEdge::TaskTitle>("task_title"),
    model::Key<&PendingEdge::TaskDisplayID>("task_display_id"),
    model::Key<&PendingEdge::DependsOnTitle>("depends_on_title"),
    model::Key<&PendingEdge::DependsOnDisplayID>("depends_on_display_id"),
});
VOSTREL_JSON_FORM(PendingEdge, "domain.PendingEdge", kPendingEdgeJson)

constexpr auto kDBInspectionJson = model::JsonFields<DBInspection>({
    model::Key<&DBInspection::Valid>("valid"),
    model::Key<&DBInspection::SchemaVersion>("schema_version"),
    model::Key<&DBInspection::AccountUUID>("account_uuid"),
    model::Key<&DBInspection::AccountName>("account_name"),
    model::Key<&DBInspection::LastSeq>("last_seq"),
    model::Key<&DBInspection::TasksCount>("tasks_count"),
    model::Key<&DBInspection::CommentsCount>("comments_count"),
    model::Key<&DBInspection::ChangeLogsCount>("change_logs_count"),
    model::Key<&DBInspection::UserTasksCount>("user_tasks_count"),
    model::Key<&DBInspection::FileSizeBytes>("file_size_bytes"),
    model::Omit<&DBInspection::Reason>("reason"),
});
VOSTREL_JSON_FORM(DBInspection, "domain.DBInspection", kDBInspectionJson)

}  // namespace vostrel::domain
