// Tasks: reads, lists, counts and dashboard figures, writes, batches,
// dependencies, comments, change-log entries and the archive.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/comment.h"
#include "core/domain/results.h"
#include "core/domain/task.h"
#include "core/ffi/rpc.h"
#include "core/repository/params.h"
#include "core/service/cockpit_stats.h"
#include "core/service/ports.h"
#include "core/service/task_update.h"

namespace vostrel::service {
// Forward declarations are enough because TaskModuleServices holds the services only through
// shared_ptr, which accepts an incomplete type. A source file that calls a service must include
// its full header, as task_module_tags.cpp does with tag_service.h.
class ChangeLogService;
class CommentService;
class EmojiService;
class TagService;
class TaskService;
}  // namespace vostrel::service

namespace vostrel::ffi {

// The services the task module adapts.
struct TaskModuleServices {
  std::shared_ptr<service::TaskService> tasks;
  // Must not be null: SetTags, BatchUpdateTags and GenerateTags call through it without a check.
  std::shared_ptr<service::TagService> tags;
  std::shared_ptr<service::EmojiService> emojis;
  std::shared_ptr<service::CommentService> comments;
  std::shared_ptr<service::ChangeLogService> changeLogs;
};

// ---- params

struct TaskNoParams {
  // The field list is empty, yet the struct is needed: the methods of TaskAPI share one shape of
  // context, parameters and result, so a method without input still has to name a parameter type.
  static auto fields() { return Fields(); }
};
struct TaskGetParams {
  std::string UUID;
  // Optional, so a search that was not sent stays distinct from an empty search text.
  std::optional<std::string> Search;
  // F pairs a wire key with the member it belongs to, and the structs below follow the same
  // pattern for requests and results. The key is the contract with callers: a member can be
  // renamed freely, but changing the string breaks them. A member missing from the list is not
  // carried over the wire.
  static auto fields() { return Fields(F("uuid", &TaskGetParams::UUID), F("search", &TaskGetParams::Search)); }
};
struct TaskUUIDParams {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &TaskUUIDParams::UUID)); }
};
// Differs from TaskUUIDParams only in its key, task_uuid instead of uuid, so swapping the two
// types changes what callers must send. GetChangeLogs, for example, reads uuid, while GetComments
// reads task_uuid.
struct TaskRefParams {
  std::string TaskUUID;
  static auto fields() { return Fields(F("task_uuid", &TaskRefParams::TaskUUID)); }
};
// The ID here is text, unlike the integer ID in TaskUpdateParams. DeleteChangeLog and
// DeleteComment both take this form.
struct TaskIDTextParams {
  std::string ID;
  static auto fields() { return Fields(F("id", &TaskIDTextParams::ID)); }
};
// The keys are capitalised like the members, while the other structs use lower-case keys with
// underscores. Making them uniform would break callers that send Status or ProjectID inside the
// filter object.
struct TaskListFilterParams {
  // Optional, so asking for status 0 stays distinct from giving no status at all.
  std::optional<int64_t> Status;
  std::string ProjectID, Assignee;
  std::optional<std::string> StartAfter, EndBefore;
  std::string Search;
  // Each has three states: unset, true and false. A plain bool would merge "not asked" with "asked
  // for false".
  std::optional<bool> HasDep, Starred;
  int64_t Limit = 0, Offset = 0;
  static auto fields() {
    using P = TaskListFilterParams;
    return Fields(F("Status", &P::Status), F("ProjectID", &P::ProjectID), F("Assignee", &P::Assignee),
                  F("StartAfter", &P::StartAfter), F("EndBefore", &P::EndBefore), F("Search", &P::Search),
                  F("HasDep", &P::HasDep), F("Starred", &P::Starred), F("Limit", &P::Limit), F("Offset", &P::Offset));
  }
};
// The filter sits one level down, under the key filter, unlike TaskFilteredParams, whose filters
// are at the top level of the request.
struct TaskListParams {
  TaskListFilterParams Filter;
  static auto fields() { return Fields(F("filter", &TaskListParams::Filter)); }
};
// Time boundaries that arrive with the request instead of being worked out here. The struct is
// used in two places: nested under time_context in TaskFilteredParams, and as the whole parameter
// object of CockpitStats, where the same keys stand at the top level. Renaming a key therefore
// changes both.
struct TimeAnchors {
  // The initialisers matter: an anchor that is not filled in stays 0, which as a Unix time is the
  // start of 1970 and not a current boundary.
  int64_t NowUnix = 0, StartOfToday = 0, EndOfToday = 0, MondayStart = 0, MonthStart = 0, MonthEnd = 0,
          QuarterStart = 0, QuarterEnd = 0, YearStart = 0, YearEnd = 0, ThreeYearsEnd = 0;
  static auto fields() {
    using P = TimeAnchors;
    return Fields(F("now_unix", &P::NowUnix), F("start_of_today", &P::StartOfToday), F("end_of_today", &P::EndOfToday),
                  F("monday_start", &P::MondayStart), F("month_start", &P::MonthStart), F("month_end", &P::MonthEnd),
                  F("quarter_start", &P::QuarterStart), F("quarter_end", &P::QuarterEnd),
                  F("year_start", &P::YearStart), F("year_end", &P::YearEnd), F("three_years_end", &P::ThreeYearsEnd));
  }
  // Turns the wire form into the repository's own type, so the repository's parameters need no
  // knowledge of wire keys.
  [[nodiscard]] repository::TimeContext ToContext() const;
};
// The filter of ListFiltered, turned into repository parameters by ToFilter. A new filter needs a
// member, an entry in fields() and its handling in ToFilter. If counts must respect it too, it
// also needs an entry in TaskCountParams::fields(), which is a separate list.
struct TaskFilteredParams {
  std::string Period;
  // Plain flags start as false, so a flag that was not sent looks the same as one sent as false.
  // Starred in TaskListFilterParams is optional and does keep the two apart.
  bool Star = false, HasTag = false, HasEmoji = false;
  std::string MentionUUID, TagUUID, AssigneeUUID, Search;
  bool ShowTodo = false, ShowInProgress = false, ShowDone = false, ShowDiscard = false;
  bool ShowParentTasks = false, ShowChildTasks = false;
  std::string ParentUUID;
  bool IncludeAllDescendants = false;
  int64_t Limit = 0, Offset = 0;
  std::string SortBy;
  bool SortAsc = false;
  // A value of 0 is also what a request without the key leaves here, so no separate marker tells
  // whether a day was given.
  int64_t CompletedOnDate = 0, SpanContainsDate = 0, CreatedOnDate = 0, StartDateOnDate = 0;
  TimeAnchors TimeContext;
  static auto fields() {
    using P = TaskFilteredParams;
    return Fields(F("period", &P::Period), F("star", &P::Star), F("has_tag", &P::HasTag), F("has_emoji", &P::HasEmoji),
                  F("mention_uuid", &P::MentionUUID), F("tag_uuid", &P::TagUUID), F("assignee_uuid", &P::AssigneeUUID),
                  F("search", &P::Search), F("show_todo", &P::ShowTodo), F("show_in_progress", &P::ShowInProgress),
                  F("show_done", &P::ShowDone), F("show_discard", &P::ShowDiscard),
                  F("show_parent_tasks", &P::ShowParentTasks), F("show_child_tasks", &P::ShowChildTasks),
                  F("parent_uuid", &P::ParentUUID), F("include_all_descendants", &P::IncludeAllDescendants),
                  F("limit", &P::Limit), F("offset", &P::Offset), F("sort_by", &P::SortBy), F("sort_asc", &P::SortAsc),
                  F("completed_on_date", &P::CompletedOnDate), F("span_contains_date", &P::SpanContainsDate),
                  F("created_on_date", &P::CreatedOnDate), F("start_date_on_date", &P::StartDateOnDate),
                  F("time_context", &P::TimeContext));
  }
  // TaskCountParams inherits this conversion, so a list and a count given the same filters build
  // their repository parameters in the same way.
  [[nodiscard]] repository::FilteredTaskParams ToFilter() const;
};
// Reuses the members and ToFilter of TaskFilteredParams but hides its fields() with a shorter
// list. The keys limit, offset, sort_by and sort_asc are left out, since paging and order have no
// bearing on a count. Those members still exist and keep their defaults of 0, empty and false.
struct TaskCountParams : TaskFilteredParams {
  static auto fields() {
    using P = TaskCountParams;
    // Because the members are inherited, &P::Period has the type of a pointer to a member of
    // TaskFilteredParams, not of TaskCountParams. It can still be applied to a TaskCountParams
    // object, which F and Fields depend on here.
    return Fields(F("period", &P::Period), F("star", &P::Star), F("has_tag", &P::HasTag), F("has_emoji", &P::HasEmoji),
                  F("mention_uuid", &P::MentionUUID), F("tag_uuid", &P::TagUUID), F("assignee_uuid", &P::AssigneeUUID),
                  F("search", &P::Search), F("show_todo", &P::ShowTodo), F("show_in_progress", &P::ShowInProgress),
                  F("show_done", &P::ShowDone), F("show_discard", &P::ShowDiscard),
                  F("show_parent_tasks", &P::ShowParentTasks), F("show_child_tasks", &P::ShowChildTasks),
                  F("parent_uuid", &P::ParentUUID), F("include_all_descendants", &P::IncludeAllDescendants),
                  F("completed_on_date", &P::CompletedOnDate), F("span_contains_date", &P::SpanContainsDate),
                  F("created_on_date", &P::CreatedOnDate), F("start_date_on_date", &P::StartDateOnDate),
                  F("time_context", &P::TimeContext));
  }
};
// Shared by ListRecent and ListRecentGrouped, so a key added for one of them is accepted by the
// other as well.
struct TaskRecentParams {
  int64_t Limit = 0;
  std::vector<std::string> ExcludeUUIDs;
  std::string AssigneeUUID, Search, TagUUID;
  static auto fields() {
    using P = TaskRecentParams;
    return Fields(F("limit", &P::Limit), F("exclude_uuids", &P::ExcludeUUIDs), F("assignee_uuid", &P::AssigneeUUID),
                  F("search", &P::Search), F("tag_uuid", &P::TagUUID));
  }
};
struct TaskSearchRecentParams {
  std::string Keyword;
  int64_t Limit = 0;
  static auto fields() {
    return Fields(F("keyword", &TaskSearchRecentParams::Keyword), F("limit", &TaskSearchRecentParams::Limit));
  }
};
struct TaskWorkloadParams {
  std::string AssigneeUUID;
  // Supplied by the caller under the same key as in TimeAnchors, but as a single value, because
  // the other anchors are not part of this request.
  int64_t MondayStart = 0;
  static auto fields() {
    return Fields(F("assignee_uuid", &TaskWorkloadParams::AssigneeUUID),
                  F("monday_start", &TaskWorkloadParams::MondayStart));
  }
};
struct TaskLimitParams {
  int64_t Limit = 0;
  static auto fields() { return Fields(F("limit", &TaskLimitParams::Limit)); }
};
struct TaskCreateParams {
  std::string Title, Description;
  int64_t StartDate = 0, DueDate = 0;
  std::string ProjectID;
  int64_t Priority = 0;
  // Optional, so a task created with 0 points can be told from one created without points. A plain
  // double would hold 0 in both cases.
  std::optional<double> Points;
  bool ForceCreate = false;
  std::string ParentUUID, PredecessorUUID;
  bool ReleaseParentDeps = false;
  std::vector<std::string> Emojis;
  static auto fields() {
    using P = TaskCreateParams;
    return Fields(F("title", &P::Title), F("description", &P::Description), F("start_date", &P::StartDate),
                  F("due_date", &P::DueDate), F("project_id", &P::ProjectID), F("priority", &P::Priority),
                  F("points", &P::Points), F("force_create", &P::ForceCreate), F("parent_uuid", &P::ParentUUID),
                  F("predecessor_uuid", &P::PredecessorUUID), F("release_parent_deps", &P::ReleaseParentDeps),
                  F("emojis", &P::Emojis));
  }
};
// Optional members separate "not sent" from a sent zero or empty value: status 0 arrives as an
// optional holding 0, a missing status as an unset one. Title, Priority and StarredAt are plain
// members, so for them a missing key and an empty text or 0 look the same.
struct TaskUpdateParams {
  int64_t ID = 0;
  std::string UUID, Title;
  std::optional<std::string> Description;
  std::optional<int64_t> Status;
  int64_t StartDate = 0, DueDate = 0, Priority = 0;
  std::optional<bool> Star;
  int64_t StarredAt = 0;
  std::optional<double> Points;
  // Three forms are possible: unset, empty text and a UUID. The empty text must not be treated as
  // unset, or the difference between a blank value and a missing key is lost.
  std::optional<std::string> ParentTaskUUID, PrerequisiteUUID;
  std::optional<int64_t> PlannedStart, PlannedEnd;
  // A date of 0 leaves the date as it is; these clear it.
  bool ClearStartDate = false, ClearDueDate = false;
  static auto fields() {
    using P = TaskUpdateParams;
    return Fields(F("id", &P::ID), F("uuid", &P::UUID), F("title", &P::Title), F("description", &P::Description),
                  F("status", &P::Status), F("start_date", &P::StartDate), F("due_date", &P::DueDate),
                  F("clear_start_date", &P::ClearStartDate), F("clear_due_date", &P::ClearDueDate),
                  F("priority", &P::Priority), F("star", &P::Star), F("starred_at", &P::StarredAt),
                  F("points", &P::Points), F("parent_task_uuid", &P::ParentTaskUUID),
                  F("prerequisite_uuid", &P::PrerequisiteUUID), F("planned_start", &P::PlannedStart),
                  F("planned_end", &P::PlannedEnd));
  }
};
struct TaskDateLockParams {
  std::string UUID;
  // Optional, so a lock value of 0 stays distinct from no value.
  std::optional<int64_t> DateLock;
  static auto fields() {
    return Fields(F("uuid", &TaskDateLockParams::UUID), F("date_lock", &TaskDateLockParams::DateLock));
  }
};
struct TaskBatchMoveParams {
  std::vector<std::string> TaskUUIDs;
  std::string TargetParentUUID;
  bool IncludeAllDescendants = false, ReleaseTargetDeps = false;
  static auto fields() {
    using P = TaskBatchMoveParams;
    return Fields(F("task_uuids", &P::TaskUUIDs), F("target_parent_uuid", &P::TargetParentUUID),
                  F("include_all_descendants", &P::IncludeAllDescendants),
                  F("release_target_deps", &P::ReleaseTargetDeps));
  }
};
struct TaskUUIDsParams {
  std::vector<std::string> TaskUUIDs;
  static auto fields() { return Fields(F("task_uuids", &TaskUUIDsParams::TaskUUIDs)); }
};
// A 0 means the opposite of what it means in TaskUpdateParams. With start_date 0 and no due_date,
// the start dates of all listed tasks are cleared and their due dates stay. In TaskUpdateParams
// the same 0 changes nothing, and clear_start_date does the clearing. Do not copy values from one
// request to the other.
struct TaskBatchDateParams {
  std::vector<std::string> TaskUUIDs;
  // 0 clears the date on every task; a date left out keeps each task's own.
  std::optional<int64_t> StartDate, DueDate;
  static auto fields() {
    return Fields(F("task_uuids", &TaskBatchDateParams::TaskUUIDs), F("start_date", &TaskBatchDateParams::StartDate),
                  F("due_date", &TaskBatchDateParams::DueDate));
  }
};
struct ChangeEntryParams {
  std::string Field, Old, New;
  // Kept as raw Json, so this struct sets no shape for a segment; the plain texts in Old and New
  // travel beside them.
  std::vector<Json> OldSegments, NewSegments;
  static auto fields() {
    using P = ChangeEntryParams;
    return Fields(F("field", &P::Field), F("old", &P::Old), F("new", &P::New), F("old_segments", &P::OldSegments),
                  F("new_segments", &P::NewSegments));
  }
};
// One request can carry several field changes under one source and operator, and AddChangeLog
// answers with a single UUID for the whole call.
struct TaskAddChangeLogParams {
  std::string TaskUUID;
  std::vector<ChangeEntryParams> Changes;
  std::string Source, Operator;
  static auto fields() {
    using P = TaskAddChangeLogParams;
    return Fields(F("task_uuid", &P::TaskUUID), F("changes", &P::Changes), F("source", &P::Source),
                  F("operator", &P::Operator));
  }
};
struct TaskSetTagsParams {
  std::string TaskUUID;
  std::vector<std::string> TagUUIDs;
  static auto fields() {
    return Fields(F("task_uuid", &TaskSetTagsParams::TaskUUID), F("tag_uuids", &TaskSetTagsParams::TagUUIDs));
  }
};
struct TaskSetEmojisParams {
  std::string TaskUUID;
  std::vector<std::string> Emojis;
  static auto fields() {
    return Fields(F("task_uuid", &TaskSetEmojisParams::TaskUUID), F("emojis", &TaskSetEmojisParams::Emojis));
  }
};
// Additions and removals travel together for one list of tasks. The wire keys are longer than the
// member names: Add is add_tag_uuids here, but add_emojis in TaskBatchEmojisParams.
struct TaskBatchTagsParams {
  std::vector<std::string> TaskUUIDs, Add, Remove;
  static auto fields() {
    return Fields(F("task_uuids", &TaskBatchTagsParams::TaskUUIDs), F("add_tag_uuids", &TaskBatchTagsParams::Add),
                  F("remove_tag_uuids", &TaskBatchTagsParams::Remove));
  }
};
struct TaskBatchEmojisParams {
  std::vector<std::string> TaskUUIDs, Add, Remove;
  static auto fields() {
    return Fields(F("task_uuids", &TaskBatchEmojisParams::TaskUUIDs), F("add_emojis", &TaskBatchEmojisParams::Add),
                  F("remove_emojis", &TaskBatchEmojisParams::Remove));
  }
};
// Names no task: usage is recorded for the emojis themselves, apart from SetEmojis, which needs a
// task UUID.
struct TaskEmojisParams {
  std::vector<std::string> Emojis;
  static auto fields() { return Fields(F("emojis", &TaskEmojisParams::Emojis)); }
};
struct TaskAddCommentParams {
  std::string TaskUUID, Content;
  static auto fields() {
    return Fields(F("task_uuid", &TaskAddCommentParams::TaskUUID), F("content", &TaskAddCommentParams::Content));
  }
};
struct TaskEditCommentParams {
  std::string ID, Content;
  static auto fields() {
    return Fields(F("id", &TaskEditCommentParams::ID), F("content", &TaskEditCommentParams::Content));
  }
};
struct TaskGenerateTagsParams {
  std::string TaskUUID;
  bool Regenerate = false;
  static auto fields() {
    return Fields(F("task_uuid", &TaskGenerateTagsParams::TaskUUID),
                  F("regenerate", &TaskGenerateTagsParams::Regenerate));
  }
};
// The edge has a direction: TaskUUID is the task that waits, DependsOnUUID the one it waits for.
// If B depends on A, send B as task_uuid and A as depends_on_uuid. Swapping them describes a
// different edge, for removal as well as for adding.
struct TaskEdgeParams {
  std::string TaskUUID, DependsOnUUID;
  static auto fields() {
    return Fields(F("task_uuid", &TaskEdgeParams::TaskUUID), F("depends_on_uuid", &TaskEdgeParams::DependsOnUUID));
  }
};

// ---- results

struct TaskEmpty {
  // Success has no data to return, so the outcome is carried by the returned Status alone.
  static auto fields() { return Fields(); }
};
struct TaskOne {
  domain::Task Task;
  static auto fields() { return Fields(F("task", &TaskOne::Task)); }
};
// Uses the same key, tasks, as TaskList, but the elements are TaskNode instead of Task. Callers
// must know which method they called to read the elements correctly.
struct TaskNodeList {
  std::vector<domain::TaskNode> Tasks;
  static auto fields() { return Fields(F("tasks", &TaskNodeList::Tasks)); }
};
struct TaskList {
  std::vector<domain::Task> Tasks;
  static auto fields() { return Fields(F("tasks", &TaskList::Tasks)); }
};
struct TaskCount {
  int64_t Count = 0;
  static auto fields() { return Fields(F("count", &TaskCount::Count)); }
};
// Each group has a total of its own beside its list. Read the total from its field and do not
// derive it from the length of the list, as nothing here ties the two together.
struct TaskRecentGroups {
  std::vector<domain::Task> Undiscarded;
  int64_t UndiscardedTotal = 0;
  std::vector<domain::Task> Discard;
  int64_t DiscardTotal = 0;
  static auto fields() {
    using R = TaskRecentGroups;
    return Fields(F("undiscarded", &R::Undiscarded), F("undiscarded_total", &R::UndiscardedTotal),
                  F("discard", &R::Discard), F("discard_total", &R::DiscardTotal));
  }
};
struct TaskStats {
  int64_t Total = 0, Todo = 0, Progress = 0, Done = 0, Overdue = 0;
  static auto fields() {
    return Fields(F("total", &TaskStats::Total), F("todo", &TaskStats::Todo), F("progress", &TaskStats::Progress),
                  F("done", &TaskStats::Done), F("overdue", &TaskStats::Overdue));
  }
};
struct TaskCockpit {
  service::CockpitStats Stats;
  static auto fields() { return Fields(F("stats", &TaskCockpit::Stats)); }
};
struct TaskWorkload {
  // A std::map keeps its keys sorted as text, so the entries are walked in key order, whatever the
  // order of insertion. The wire key is workload, not days.
  std::map<std::string, double> Days;
  static auto fields() { return Fields(F("workload", &TaskWorkload::Days)); }
};
struct TaskDependencies {
  std::vector<domain::DependencyItem> Items;
  static auto fields() { return Fields(F("dependencies", &TaskDependencies::Items)); }
};
struct TaskConflict {
  domain::StartDateConflict Conflict;
  static auto fields() { return Fields(F("conflict", &TaskConflict::Conflict)); }
};
// Serves both ListReferrers and ListReferences, so the result does not say in which direction the
// links were followed.
struct TaskReferences {
  std::vector<domain::ReferenceItem> Items;
  static auto fields() { return Fields(F("items", &TaskReferences::Items)); }
};
struct TaskArchiveContext {
  domain::ArchiveContext Context;
  static auto fields() { return Fields(F("context", &TaskArchiveContext::Context)); }
};
struct TaskArchiveResult {
  domain::ArchiveResult Result;
  static auto fields() { return Fields(F("result", &TaskArchiveResult::Result)); }
};
struct TaskTexts {
  std::vector<std::string> Items;
  static auto fields() { return Fields(F("items", &TaskTexts::Items)); }
};
struct TaskChangeLogs {
  std::vector<domain::TaskChangeLog> Logs;
  static auto fields() { return Fields(F("logs", &TaskChangeLogs::Logs)); }
};
struct TaskComments {
  std::vector<domain::TaskComment> Comments;
  static auto fields() { return Fields(F("comments", &TaskComments::Comments)); }
};
struct TaskCommentOne {
  domain::TaskComment Comment;
  static auto fields() { return Fields(F("comment", &TaskCommentOne::Comment)); }
};
struct TaskBatchMoveResult {
  bool Success = false;
  int64_t Moved = 0;
  // A plain vector, so without errors it is an empty list. The other batch results hold an
  // optional list, which can also be unset.
  std::vector<std::string> Errors;
  static auto fields() {
    return Fields(F("success", &TaskBatchMoveResult::Success), F("moved", &TaskBatchMoveResult::Moved),
                  F("errors", &TaskBatchMoveResult::Errors));
  }
};
struct TaskBatchDeleteResult {
  bool Success = false;
  int64_t Deleted = 0;
  // Callers must handle an unset value as well as a list.
  std::optional<std::vector<service::BatchDeleteItem>> Results;
  static auto fields() {
    return Fields(F("success", &TaskBatchDeleteResult::Success), F("deleted", &TaskBatchDeleteResult::Deleted),
                  F("results", &TaskBatchDeleteResult::Results));
  }
};
struct TaskBatchDateResult {
  int64_t Updated = 0;
  std::optional<std::vector<service::BatchDateFailure>> Errors;
  static auto fields() {
    return Fields(F("updated", &TaskBatchDateResult::Updated), F("errors", &TaskBatchDateResult::Errors));
  }
};
// Shared by the tag and emoji batches. A request can succeed for some tasks and fail for others,
// so Updated and Results have to be read together; a successful Status alone does not mean that
// each task was changed.
struct TaskBatchOutcome {
  int64_t Updated = 0;
  std::optional<std::vector<service::BatchFailure>> Results;
  static auto fields() {
    return Fields(F("updated", &TaskBatchOutcome::Updated), F("results", &TaskBatchOutcome::Results));
  }
};
struct TaskNewUUID {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &TaskNewUUID::UUID)); }
};
struct TaskGeneratedTags {
  std::vector<std::string> Tags;
  std::string Model;
  static auto fields() { return Fields(F("tags", &TaskGeneratedTags::Tags), F("model", &TaskGeneratedTags::Model)); }
};
struct TaskUpdatedCount {
  int64_t Updated = 0;
  static auto fields() { return Fields(F("updated", &TaskUpdatedCount::Updated)); }
};

// Adapter between the wire structs above and the services. Each method reads its input from p,
// writes its output to r and reports failure through the returned Status, so r should be used only
// when the Status is a success. The API's own state is the bundle of service pointers.
class TaskAPI {
 public:
  // Takes the bundle by value and moves it in, so a caller passing a temporary avoids extra
  // reference-count changes on the shared pointers.
  explicit TaskAPI(TaskModuleServices svc) : s_(std::move(svc)) {}

  // Reads and queries.
  base::Status Get(const base::Ctx& ctx, TaskGetParams& p, TaskOne& r);
  // Returns nodes, as ListTree does, but takes a filter; ListFiltered has its own, richer filter
  // and returns plain tasks.
  base::Status List(const base::Ctx& ctx, TaskListParams& p, TaskNodeList& r);
  base::Status ListTree(const base::Ctx& ctx, TaskNoParams& p, TaskNodeList& r);
  base::Status ListFiltered(const base::Ctx& ctx, TaskFilteredParams& p, TaskList& r);
  // Takes the same filters as ListFiltered without paging, so a page of 20 tasks can be shown
  // beside the full number of matches.
  base::Status CountMatching(const base::Ctx& ctx, TaskCountParams& p, TaskCount& r);
  base::Status ListRecent(const base::Ctx& ctx, TaskRecentParams& p, TaskList& r);
  base::Status ListRecentGrouped(const base::Ctx& ctx, TaskRecentParams& p, TaskRecentGroups& r);
  base::Status SearchRecent(const base::Ctx& ctx, TaskSearchRecentParams& p, TaskList& r);
  base::Status Stats(const base::Ctx& ctx, TaskNoParams& p, TaskStats& r);
  // Takes the anchors directly, without a time_context wrapper around them.
  base::Status CockpitStats(const base::Ctx& ctx, TimeAnchors& p, TaskCockpit& r);
  base::Status OwnerWorkload(const base::Ctx& ctx, TaskWorkloadParams& p, TaskWorkload& r);
  base::Status ListDependencies(const base::Ctx& ctx, TaskRefParams& p, TaskDependencies& r);
  base::Status CheckStartDateConflict(const base::Ctx& ctx, TaskRefParams& p, TaskConflict& r);
  // Differs from ListReferences only in direction: both take a task_uuid and fill the same result
  // type, so a mix-up compiles without an error.
  base::Status ListReferrers(const base::Ctx& ctx, TaskRefParams& p, TaskReferences& r);
  base::Status ListReferences(const base::Ctx& ctx, TaskRefParams& p, TaskReferences& r);
  base::Status GetArchiveContext(const base::Ctx& ctx, TaskRefParams& p, TaskArchiveContext& r);
  base::Status ListArchivedTaskUUIDs(const base::Ctx& ctx, TaskNoParams& p, TaskTexts& r);
  base::Status ListRecentEmojis(const base::Ctx& ctx, TaskLimitParams& p, TaskTexts& r);
  base::Status GetChangeLogs(const base::Ctx& ctx, TaskUUIDParams& p, TaskChangeLogs& r);
  base::Status GetComments(const base::Ctx& ctx, TaskRefParams& p, TaskComments& r);

  // Writes.
  base::Status Create(const base::Ctx& ctx, TaskCreateParams& p, TaskOne& r);
  // Shares its result type with Create, SetDateLock, PromoteToRoot and SyncFromChildren, so
  // callers can read the task from these writes in one way.
  base::Status Update(const base::Ctx& ctx, TaskUpdateParams& p, TaskOne& r);
  base::Status SetDateLock(const base::Ctx& ctx, TaskDateLockParams& p, TaskOne& r);
  base::Status Delete(const base::Ctx& ctx, TaskUUIDParams& p, TaskEmpty& r);
  base::Status BatchChangeParent(const base::Ctx& ctx, TaskBatchMoveParams& p, TaskBatchMoveResult& r);
  base::Status PromoteToRoot(const base::Ctx& ctx, TaskUUIDParams& p, TaskOne& r);
  base::Status SyncFromChildren(const base::Ctx& ctx, TaskUUIDParams& p, TaskOne& r);
  base::Status BatchDelete(const base::Ctx& ctx, TaskUUIDsParams& p, TaskBatchDeleteResult& r);
  base::Status BatchUpdateDate(const base::Ctx& ctx, TaskBatchDateParams& p, TaskBatchDateResult& r);
  base::Status AddChangeLog(const base::Ctx& ctx, TaskAddChangeLogParams& p, TaskNewUUID& r);
  base::Status DeleteChangeLog(const base::Ctx& ctx, TaskIDTextParams& p, TaskEmpty& r);
  base::Status SetTags(const base::Ctx& ctx, TaskSetTagsParams& p, TaskEmpty& r);
  base::Status SetEmojis(const base::Ctx& ctx, TaskSetEmojisParams& p, TaskEmpty& r);
  base::Status BatchUpdateTags(const base::Ctx& ctx, TaskBatchTagsParams& p, TaskBatchOutcome& r);
  base::Status BatchUpdateEmojis(const base::Ctx& ctx, TaskBatchEmojisParams& p, TaskBatchOutcome& r);
  base::Status RecordEmojiUsage(const base::Ctx& ctx, TaskEmojisParams& p, TaskEmpty& r);
  base::Status AddComment(const base::Ctx& ctx, TaskAddCommentParams& p, TaskCommentOne& r);
  base::Status EditComment(const base::Ctx& ctx, TaskEditCommentParams& p, TaskCommentOne& r);
  base::Status DeleteComment(const base::Ctx& ctx, TaskIDTextParams& p, TaskEmpty& r);
  base::Status GenerateTags(const base::Ctx& ctx, TaskGenerateTagsParams& p, TaskGeneratedTags& r);
  base::Status AddDependency(const base::Ctx& ctx, TaskEdgeParams& p, TaskEmpty& r);
  base::Status RemoveDependency(const base::Ctx& ctx, TaskEdgeParams& p, TaskEmpty& r);
  base::Status ArchiveSubtree(const base::Ctx& ctx, TaskRefParams& p, TaskArchiveResult& r);
  base::Status UnarchiveSubtree(const base::Ctx& ctx, TaskRefParams& p, TaskArchiveResult& r);
  // Takes no task, unlike ArchiveSubtree and UnarchiveSubtree, and returns only a number instead
  // of an archive result.
  base::Status RecomputeArchiveStates(const base::Ctx& ctx, TaskNoParams& p, TaskUpdatedCount& r);

 private:
  // Shared ownership keeps the services alive for as long as this API exists, even if their
  // creator lets go of them first.
  TaskModuleServices s_;
};

// The result must be kept, as [[nodiscard]] warns when it is dropped. The services it is given
// must be ready for use, since the API's methods call straight through the pointers.
[[nodiscard]] std::shared_ptr<Module> NewTaskModule(TaskModuleServices svc);

}  // namespace vostrel::ffi
