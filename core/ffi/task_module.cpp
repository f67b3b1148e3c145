/*
 * Answers task requests by translating params into service options and filters, calling one of the
 * services in s_, and copying or moving the result into the reply. The helpers at the top fix how
 * dates and limits are read, so that handlers sharing them agree on what counts as not given. Most
 * calls report failure through the returned status, but the batch calls return success and put the
 * failures of single tasks in the reply. Long reads hold a sqlite::ReadAside while the service
 * runs. NewTaskModule ties the method names to one shared TaskAPI.
 */
#include "core/ffi/task_module.h"

#include <optional>

#include "core/base/gofmt.h"
#include "core/ffi/module_support.h"
#include "core/model/time.h"
#include "core/repository/sqlite/db/db.h"
#include "core/service/changelog_service.h"
#include "core/service/comment_service.h"
#include "core/service/emoji_service.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// Epoch numbers of params: seconds below 100,000,000,000, else milliseconds.
model::Time timeOf(int64_t n) {
  return model::TimeOfNumber(n);
}

// Treats zero and negative numbers as not given, so a plain integer field can stand for an
// optional date: 0 gives nothing, 1 goes on to timeOf. A caller that must let zero through calls
// timeOf directly, as Update does for the planned dates.
std::optional<model::Time> positiveTime(int64_t n) {
  if (n <= 0) return std::nullopt;
  return timeOf(n);
}

// A date as the reads load it (stored milliseconds, the machine's zone), so
// that a reply and a later read write one instant one way.
void asRead(domain::UnixTime& t) {
  // Going through whole milliseconds drops any finer part. The zero time is skipped, so that a
  // missing date stays missing and is not rebuilt from a number.
  if (!t.IsZero()) t = domain::UnixTime::FromMillis(t.UnixMilli());
}

// Has three outcomes: absent text is a success holding an empty optional, readable text a success
// holding a time, and unreadable text an error with the code INVALID_PARAMS that names the key.
// Callers must therefore test the result first and only then take the optional out of it.
base::Result<std::optional<model::Time>> isoTime(const std::optional<std::string>& text, std::string_view key) {
  if (!text) return std::optional<model::Time>{};
  auto t = model::ParseRFC3339(*text);
  if (!t) {
    auto e = base::Errorf("json: cannot unmarshal %q into field %s: %s", *text, std::string(key), t.error().message());
    return base::Fail(std::move(e).withCode("INVALID_PARAMS"));
  }
  return std::optional<model::Time>{*t};
}

// Keeps 1 to 50 and turns everything else into 0 without clamping: 50 stays 50, while 51 and -3
// become 0. Both recent lists use it, so they treat one request alike.
int64_t recentLimit(int64_t limit) {
  return (limit >= 1 && limit <= 50) ? limit : 0;
}

}  // namespace

// Copies the anchors one by one and reads no clock, so the day, week and year limits of a query
// are those the request brought. An anchor added to both structs reaches the queries only with a
// line here.
repository::TimeContext TimeAnchors::ToContext() const {
  repository::TimeContext tc;
  tc.NowUnix = NowUnix;
  tc.StartOfToday = StartOfToday;
  tc.EndOfToday = EndOfToday;
  tc.MondayStart = MondayStart;
  tc.MonthStart = MonthStart;
  tc.MonthEnd = MonthEnd;
  tc.QuarterStart = QuarterStart;
  tc.QuarterEnd = QuarterEnd;
  tc.YearStart = YearStart;
  tc.YearEnd = YearEnd;
  tc.ThreeYearsEnd = ThreeYearsEnd;
  return tc;
}

// Copies field by field, so a new filter field has no effect until it is added here. ListFiltered
// passes the outcome straight to the service along with the time anchors.
repository::FilteredTaskParams TaskFilteredParams::ToFilter() const {
  repository::FilteredTaskParams f;
  f.Period = Period;
  f.ShowTodo = ShowTodo;
  f.ShowInProgress = ShowInProgress;
  f.ShowDone = ShowDone;
  f.ShowDiscard = ShowDiscard;
  f.Star = Star;
  f.HasTag = HasTag;
  f.HasEmoji = HasEmoji;
  f.MentionUUID = MentionUUID;
  f.TagUUID = TagUUID;
  f.AssigneeUUID = AssigneeUUID;
  f.Search = Search;
  // Fixed here and not taken from the params.
  f.SkipSQLSearch = false;
  f.ShowParentTasks = ShowParentTasks;
  f.ShowChildTasks = ShowChildTasks;
  f.ParentUUID = ParentUUID;
  f.IncludeAllDescendants = IncludeAllDescendants;
  f.Limit = Limit;
  f.Offset = Offset;
  f.SortBy = SortBy;
  f.SortAsc = SortAsc;
  f.CompletedOnDate = CompletedOnDate;
  f.SpanContainsDate = SpanContainsDate;
  f.CreatedOnDate = CreatedOnDate;
  f.StartDateOnDate = StartDateOnDate;
  return f;
}

// ---- reads and queries

// The reply holds the task alone: its subtree (and so a search, which only
// prunes the subtree) cannot change it, so only the task's own row is read.
base::Status TaskAPI::Get(const base::Ctx& ctx, TaskGetParams& p, TaskOne& r) {
  auto nodes = s_.tasks->GetNode(ctx, p.UUID);
  if (!nodes) return LogFailed(ctx, "Task.Get failed", nodes.error());
  std::vector<domain::TaskNode> tree;
  // Skipped when no row was found; tree then stays empty and the next test reports the task as not
  // found, the same answer as for an empty tree.
  if (!nodes->empty()) tree = domain::BuildNestedTree(ctx, std::move(*nodes));
  if (tree.empty()) return LogFailed(ctx, "Task.Get failed", base::Errorf("task not found: %s", p.UUID));
  // Refers into tree, which must stay alive and unchanged while node is used.
  domain::TaskNode& node = tree.front();
  // The cast copies only the Task part of the node, leaving out what TaskNode adds. Tags and
  // emojis are therefore carried over separately below.
  r.Task = static_cast<const domain::Task&>(node);
  // Replaces the copied tags only when the node has some, so an empty node list does not wipe tags
  // the task already carries.
  if (!node.Tags.empty()) r.Task.Tags = node.Tags;
  if (!node.Emojis.empty()) {
    // Cleared first, since the loop appends and would otherwise add to the emojis copied with the
    // task. Only the Emoji member of each entry goes into the reply.
    r.Task.Emojis.clear();
    for (const auto& e : node.Emojis) r.Task.Emojis.push_back(e.Emoji);
  }
  return {};
}

base::Status TaskAPI::List(const base::Ctx& ctx, TaskListParams& p, TaskNodeList& r) {
  const auto& in = p.Filter;
  repository::TaskFilter f;
  if (in.Status) f.Status = static_cast<domain::Status>(*in.Status);
  f.ProjectID = in.ProjectID;
  f.Assignee = in.Assignee;
  // Both bounds are parsed before the service is called, so a malformed date ends the request
  // without a read.
  auto after = isoTime(in.StartAfter, "StartAfter");
  if (!after) return base::Fail(after.error());
  auto before = isoTime(in.EndBefore, "EndBefore");
  if (!before) return base::Fail(before.error());
  // The dereference opens the result, not the optional inside it, so a bound that was not given
  // stays unset in the filter.
  f.StartAfter = *after;
  f.EndBefore = *before;
  f.Search = in.Search;
  f.HasDep = in.HasDep;
  f.Starred = in.Starred;
  f.Limit = in.Limit;
  f.Offset = in.Offset;
  // The list of every task, a chunk at a time, is a long load.
  sqlite::ReadAside aside;
  // aside is a local of the whole function, so it is still in place while this call runs.
  auto v = s_.tasks->ListFlat(ctx, f);
  if (!v) return LogFailed(ctx, "Task.List failed", v.error());
  r.Tasks = std::move(*v);
  return {};
}

base::Status TaskAPI::ListTree(const base::Ctx& ctx, TaskNoParams&, TaskNodeList& r) {
  auto v = s_.tasks->ListTree(ctx);
  if (!v) return LogFailed(ctx, "Task.ListTree failed", v.error());
  r.Tasks = std::move(*v);
  return {};
}

base::Status TaskAPI::ListFiltered(const base::Ctx& ctx, TaskFilteredParams& p, TaskList& r) {
  auto v = s_.tasks->ListFilteredTasks(ctx, p.TimeContext.ToContext(), p.ToFilter());
  if (!v) return LogFailed(ctx, "Task.ListFiltered failed", v.error());
  r.Tasks = std::move(*v);
  return {};
}

base::Status TaskAPI::CountMatching(const base::Ctx& ctx, TaskCountParams& p, TaskCount& r) {
  // A count over every level reads the whole tree. (A page reads in one snapshot of the first
  // connection, with the marks it keeps for the next page.)
  std::optional<sqlite::ReadAside> aside;
  // Built inside an optional declared outside the condition, because an object made in the body of
  // the if would be gone before the count below starts.
  if (p.IncludeAllDescendants) aside.emplace();
  auto v = s_.tasks->CountMatchingTasks(ctx, p.TimeContext.ToContext(), p.ToFilter());
  if (!v) return LogFailed(ctx, "Task.CountMatching failed", v.error());
  r.Count = *v;
  return {};
}

base::Status TaskAPI::ListRecent(const base::Ctx& ctx, TaskRecentParams& p, TaskList& r) {
  // The service and the log line both get this value, not p.Limit, so a request for 80 is run and
  // logged as 0.
  const int64_t limit = recentLimit(p.Limit);
  auto v = s_.tasks->ListRecentTasks(ctx, limit, p.ExcludeUUIDs, p.AssigneeUUID, p.Search, p.TagUUID);
  if (!v) return LogFailed(ctx, "Task.ListRecent failed", v.error());
  r.Tasks = std::move(*v);
  tclog::WithContext(ctx).Info("Task.ListRecent", "limit", limit, "count", static_cast<int64_t>(r.Tasks.size()),
                               "assigneeUUID", LogSafe(p.AssigneeUUID), "search", LogSafe(p.Search), "tagUUID",
                               LogSafe(p.TagUUID));
  return {};
}

base::Status TaskAPI::ListRecentGrouped(const base::Ctx& ctx, TaskRecentParams& p, TaskRecentGroups& r) {
  const int64_t limit = recentLimit(p.Limit);
  auto v = s_.tasks->ListRecentTasksGrouped(ctx, limit, p.ExcludeUUIDs, p.AssigneeUUID, p.Search, p.TagUUID);
  if (!v) return LogFailed(ctx, "Task.ListRecentGrouped failed", v.error());
  // The lists are moved and the totals copied. The totals are the service's own numbers, not the
  // sizes of these lists, which is why the log line shows both.
  r.Undiscarded = std::move(v->Undiscarded);
  r.UndiscardedTotal = v->UndiscardedTotal;
  r.Discard = std::move(v->Discard);
  r.DiscardTotal = v->DiscardTotal;
  tclog::WithContext(ctx).Info("Task.ListRecentGrouped", "limit", limit, "undiscarded",
                               static_cast<int64_t>(r.Undiscarded.size()), "undiscardedTotal", r.UndiscardedTotal,
                               "discard", static_cast<int64_t>(r.Discard.size()), "discardTotal", r.DiscardTotal,
                               "assigneeUUID", LogSafe(p.AssigneeUUID), "search", LogSafe(p.Search), "tagUUID",
                               LogSafe(p.TagUUID));
  return {};
}

base::Status TaskAPI::SearchRecent(const base::Ctx& ctx, TaskSearchRecentParams& p, TaskList& r) {
  // Zero and negative limits become 5. There is no upper bound at this point, unlike in
  // recentLimit: 200 is passed on as 200.
  auto v = s_.tasks->SearchRecent(ctx, p.Keyword, p.Limit <= 0 ? 5 : p.Limit);
  if (!v) return LogFailed(ctx, "Task.SearchRecent failed", v.error());
  r.Tasks = std::move(*v);
  return {};
}

base::Status TaskAPI::Stats(const base::Ctx& ctx, TaskNoParams&, TaskStats& r) {
  auto v = s_.tasks->GetStats(ctx);
  if (!v) return LogFailed(ctx, "Task.Stats failed", v.error());
  // Looks a counter up without adding it to the map and gives 0 when the key is absent. A key
  // spelled differently from the service's would thus show as 0 and not as an error, so the names
  // below must match those of GetStats.
  auto get = [&](const char* k) {
    auto it = v->find(k);
    return it == v->end() ? int64_t{0} : it->second;
  };
  r.Total = get("total");
  r.Todo = get("todo");
  r.Progress = get("progress");
  r.Done = get("done");
  r.Overdue = get("overdue");
  return {};
}

base::Status TaskAPI::CockpitStats(const base::Ctx& ctx, TimeAnchors& p, TaskCockpit& r) {
  // Its statements read the whole file: none holds the connection the short calls need.
  sqlite::ReadAside aside;
  auto v = s_.tasks->GetCockpitStats(ctx, p.ToContext());
  if (!v) return LogFailed(ctx, "Task.CockpitStats failed", v.error());
  r.Stats = std::move(*v);
  // These two numbers serve only the log line at the end; the reply is complete once Stats is set.
  int64_t days = 0, today = 0;
  // The map of calls may be absent, and then both numbers are logged as 0.
  if (r.Stats.WeeklyAICalls) {
    days = static_cast<int64_t>(r.Stats.WeeklyAICalls->size());
    // Whole days since Monday, from milliseconds, plus an offset of 7. On a Wednesday the
    // difference is 172,800,000, which divided by 86,400,000 gives 2, so the index is 9; on a
    // Monday it is 7. A day without an entry leaves today at 0.
    const int64_t index = (p.StartOfToday - p.MondayStart) / 86'400'000 + 7;
    if (auto it = r.Stats.WeeklyAICalls->find(index); it != r.Stats.WeeklyAICalls->end()) today = it->second;
  }
  tclog::WithContext(ctx).Info("ffi cockpit stats", "weekly_ai_calls_days", days, "ai_calls_today", today);
  return {};
}

base::Status TaskAPI::OwnerWorkload(const base::Ctx& ctx, TaskWorkloadParams& p, TaskWorkload& r) {
  repository::TimeContext tc;
  // The only anchor this call sets; the others keep their defaults, so the workload query has just
  // the start of the week to go by.
  tc.MondayStart = p.MondayStart;
  auto v = s_.tasks->GetFutureWorkload(ctx, tc, p.AssigneeUUID);
  if (!v) return LogFailed(ctx, "Task.OwnerWorkload failed", v.error(), "assigneeUUID", LogSafe(p.AssigneeUUID));
  // The reply keys are text, so each day number is written in decimal: day 3 becomes the key "3".
  for (const auto& [day, points] : *v) r.Days[std::to_string(day)] = points;
  return {};
}

base::Status TaskAPI::ListDependencies(const base::Ctx& ctx, TaskRefParams& p, TaskDependencies& r) {
  // The UUID is put through LogSafe in the failure line and in the success line alike, as in the
  // other lookups by task that log it.
  auto v = s_.tasks->ListDependencies(ctx, p.TaskUUID);
  if (!v) return LogFailed(ctx, "Task.ListDependencies failed", v.error(), "taskUUID", LogSafe(p.TaskUUID));
  r.Items = std::move(*v);
  tclog::WithContext(ctx).Info("Task.ListDependencies OK", "taskUUID", LogSafe(p.TaskUUID), "count",
                               static_cast<int64_t>(r.Items.size()));
  return {};
}

base::Status TaskAPI::CheckStartDateConflict(const base::Ctx& ctx, TaskRefParams& p, TaskConflict& r) {
  auto v = s_.tasks->CheckStartDateConflict(ctx, p.TaskUUID);
  if (!v) return LogFailed(ctx, "Task.CheckStartDateConflict failed", v.error(), "taskUUID", LogSafe(p.TaskUUID));
  r.Conflict = std::move(*v);
  // Reads the reply and not v, whose content was moved out on the line before.
  tclog::WithContext(ctx).Info("Task.CheckStartDateConflict OK", "taskUUID", LogSafe(p.TaskUUID), "hasConflict",
                               r.Conflict.HasConflict, "blockers", static_cast<int64_t>(r.Conflict.Blockers.size()));
  return {};
}

// Has the same params and reply types as ListReferences, so swapping the two service calls, or
// their entries in NewTaskModule, would still compile and answer with the opposite direction.
base::Status TaskAPI::ListReferrers(const base::Ctx& ctx, TaskRefParams& p, TaskReferences& r) {
  auto v = s_.tasks->ListReferrers(ctx, p.TaskUUID);
  if (!v) return LogFailed(ctx, "Task.ListReferrers failed", v.error(), "taskUUID", LogSafe(p.TaskUUID));
  r.Items = std::move(*v);
  tclog::WithContext(ctx).Info("Task.ListReferrers OK", "taskUUID", LogSafe(p.TaskUUID), "count",
                               static_cast<int64_t>(r.Items.size()));
  return {};
}

base::Status TaskAPI::ListReferences(const base::Ctx& ctx, TaskRefParams& p, TaskReferences& r) {
  auto v = s_.tasks->ListReferences(ctx, p.TaskUUID);
  if (!v) return LogFailed(ctx, "Task.ListReferences failed", v.error(), "taskUUID", LogSafe(p.TaskUUID));
  r.Items = std::move(*v);
  tclog::WithContext(ctx).Info("Task.ListReferences OK", "taskUUID", LogSafe(p.TaskUUID), "count",
                               static_cast<int64_t>(r.Items.size()));
  return {};
}

base::Status TaskAPI::GetArchiveContext(const base::Ctx& ctx, TaskRefParams& p, TaskArchiveContext& r) {
  auto v = s_.tasks->GetArchiveContext(ctx, p.TaskUUID);
  // No log line is added here; the archive calls of this class hand the service's error back
  // through base::Fail alone.
  if (!v) return base::Fail(v.error());
  r.Context = std::move(*v);
  return {};
}

base::Status TaskAPI::ListArchivedTaskUUIDs(const base::Ctx& ctx, TaskNoParams&, TaskTexts& r) {
  auto v = s_.tasks->ListArchivedTaskUUIDs(ctx);
  if (!v) return base::Fail(v.error());
  // TaskTexts is a bare list of strings whose meaning depends on the call: task UUIDs here, emojis
  // in ListRecentEmojis.
  r.Items = std::move(*v);
  return {};
}

base::Status TaskAPI::ListRecentEmojis(const base::Ctx& ctx, TaskLimitParams& p, TaskTexts& r) {
  // The limit goes on exactly as given, without the range rule of recentLimit.
  auto v = s_.emojis->ListRecentEmojis(ctx, p.Limit);
  if (!v) return LogFailed(ctx, "Task.ListRecentEmojis failed", v.error());
  r.Items = std::move(*v);
  return {};
}

base::Status TaskAPI::GetChangeLogs(const base::Ctx& ctx, TaskUUIDParams& p, TaskChangeLogs& r) {
  // The entity type "task" must equal the one AddChangeLog writes, or entries added there would
  // not be found here. The 128 is fixed in this handler and does not come from the params.
  auto v = s_.changeLogs->GetChangeLogsLimited(ctx, "task", p.UUID, 128);
  if (!v) return LogFailed(ctx, "Task.GetChangeLogs failed", v.error());
  r.Logs = std::move(*v);
  return {};
}

base::Status TaskAPI::GetComments(const base::Ctx& ctx, TaskRefParams& p, TaskComments& r) {
  // Uses the same entity type as AddComment, for the same reason, and again a fixed 128.
  auto v = s_.comments->GetCommentsLimited(ctx, "task", p.TaskUUID, 128);
  if (!v) return LogFailed(ctx, "Task.GetComments failed", v.error());
  r.Comments = std::move(*v);
  return {};
}

// ---- writes

base::Status TaskAPI::Create(const base::Ctx& ctx, TaskCreateParams& p, TaskOne& r) {
  std::string parent = p.ParentUUID;
  // The inbox is used only when neither a parent nor a predecessor is given. With a predecessor
  // alone, parent stays empty and the service gets WithPredecessor without WithParent.
  if (parent.empty() && p.PredecessorUUID.empty()) {
    auto inbox = s_.tasks->GetOrCreateInbox(ctx);
    if (!inbox) return LogFailed(ctx, "Task.Create resolve inbox failed", inbox.error());
    parent = inbox->UUID;
    tclog::WithContext(ctx).Info("Task.Create defaulted parent to Inbox", "inboxUUID", parent);
  }
  std::vector<service::TreeTaskOption> options{service::WithSource("app")};
  // Tested again because parent can still be empty here, in the case of a predecessor without a
  // parent.
  if (!parent.empty()) options.push_back(service::WithParent(parent));
  if (p.ForceCreate) options.push_back(service::WithForceCreate());
  if (p.ReleaseParentDeps) options.push_back(service::WithReleaseParentDeps());
  if (!p.PredecessorUUID.empty()) options.push_back(service::WithPredecessor(p.PredecessorUUID));

  service::CreateOptions opts;
  opts.Title = p.Title;
  opts.Description = p.Description;
  // A start or due date of 0 or below means that none was given, and the option stays unset.
  opts.StartDate = positiveTime(p.StartDate);
  opts.DueDate = positiveTime(p.DueDate);
  opts.Priority = p.Priority;
  opts.Points = p.Points;
  // opts is moved into the call, so any later use of the title or dates must read p or the
  // returned task.
  auto v = s_.tasks->CreateTreeTask(ctx, std::move(opts), options);
  if (!v) return LogFailed(ctx, "Task.Create failed", v.error());
  // Copies only the Task part of what the service returned.
  r.Task = static_cast<const domain::Task&>(*v);
  // Loops over pointers so that asRead changes the dates inside the reply; a loop over the values
  // would only change copies.
  for (domain::UnixTime* d : {&r.Task.PlannedStart, &r.Task.PlannedEnd, &r.Task.StartDate, &r.Task.DueDate}) asRead(*d);
  return {};
}

// Builds a set of changes in which an unset member means the request did not ask for that change.
// What counts as not asked differs by field: an empty title, a priority or start date of 0 or
// below, or an absent optional.
base::Status TaskAPI::Update(const base::Ctx& ctx, TaskUpdateParams& p, TaskOne& r) {
  service::UpdateOptions u;
  // An empty title is taken as not given, so this call cannot be used to blank a title.
  if (!p.Title.empty()) u.Title = p.Title;
  u.Description = p.Description;
  if (p.Status) u.Status = static_cast<domain::Status>(*p.Status);
  u.StartDate = positiveTime(p.StartDate);
  u.DueDate = positiveTime(p.DueDate);
  // A date given wins over a clear of the same date; the zero time is stored as no date.
  if (!u.StartDate && p.ClearStartDate) u.StartDate = model::Time();
  // Must come after positiveTime has run. With DueDate 0 and ClearDueDate set, DueDate is still
  // empty here and becomes the zero time; with a positive DueDate the flag changes nothing.
  if (!u.DueDate && p.ClearDueDate) u.DueDate = model::Time();
  // A priority of 0 or less is taken as not given, so it cannot be set through this call.
  if (p.Priority > 0) u.Priority = p.Priority;
  u.Star = p.Star;
  u.StarredAt = positiveTime(p.StarredAt);
  u.Points = p.Points;
  // The planned dates are optionals, so presence alone decides: a 0 sent here is passed on through
  // timeOf, whereas a StartDate of 0 counts as not given.
  if (p.PlannedStart) u.PlannedStart = timeOf(*p.PlannedStart);
  if (p.PlannedEnd) u.PlannedEnd = timeOf(*p.PlannedEnd);
  u.AllowLongTitle = false;
  const auto log = tclog::WithContext(ctx);
  // The request is not refused for this field: the remaining changes are still applied, and the
  // warning records that this one was dropped.
  if (p.ParentTaskUUID)
    log.Warn("Task.Update ignored parent_task_uuid; use Task.BatchChangeParent/Task.PromoteToRoot", "uuid",
             LogSafe(p.UUID), "id", p.ID, "ignored_parent_task_uuid", LogSafe(*p.ParentTaskUUID));
  if (p.PrerequisiteUUID)
    log.Warn("Task.Update ignored prerequisite_uuid; no writable route for it yet", "uuid", LogSafe(p.UUID), "id", p.ID,
             "ignored_prerequisite_uuid", LogSafe(*p.PrerequisiteUUID));
  // The UUID wins when both keys are sent: with UUID "a" and ID 7 the task is looked up by "a" and
  // the 7 is not used. The ID counts only when the UUID is empty.
  auto v = p.UUID.empty() ? s_.tasks->Update(ctx, p.ID, u) : s_.tasks->UpdateByUUID(ctx, p.UUID, u);
  if (!v) return LogFailed(ctx, "Task.Update failed", v.error());
  r.Task = std::move(*v);
  return {};
}

base::Status TaskAPI::SetDateLock(const base::Ctx& ctx, TaskDateLockParams& p, TaskOne& r) {
  // Both checks come before the service is called, so a refused request changes nothing. Unlike
  // Update, this call has no fallback to a numeric ID.
  if (p.UUID.empty()) return LogFailed(ctx, "Task.SetDateLock failed", base::Error("Task.SetDateLock: uuid 为空"));
  // A missing value is an error and gets no default; the dereference below also depends on this
  // test, as reading an empty optional is undefined.
  if (!p.DateLock) return LogFailed(ctx, "Task.SetDateLock failed", base::Error("Task.SetDateLock: date_lock 缺失"));
  // Only DateLock is set, so the update asks for no other change to the task.
  service::UpdateOptions u;
  u.DateLock = static_cast<domain::DateLock>(*p.DateLock);
  auto v = s_.tasks->UpdateByUUID(ctx, p.UUID, u);
  if (!v) return LogFailed(ctx, "Task.SetDateLock failed", v.error());
  r.Task = std::move(*v);
  return {};
}

base::Status TaskAPI::Delete(const base::Ctx& ctx, TaskUUIDParams& p, TaskEmpty&) {
  if (auto s = s_.tasks->DeleteByUUID(ctx, p.UUID); !s) return LogFailed(ctx, "Task.Delete failed", s.error());
  return {};
}

base::Status TaskAPI::BatchChangeParent(const base::Ctx& ctx, TaskBatchMoveParams& p, TaskBatchMoveResult& r) {
  // The service returns a plain result, not one that can fail as a whole. The status is therefore
  // always a success, and callers must look at Success and Errors: one bad task out of three gives
  // an OK status with Success false.
  auto res = s_.tasks->BatchChangeParent(ctx, p.TaskUUIDs, p.TargetParentUUID, p.ReleaseTargetDeps);
  const auto log = tclog::WithContext(ctx);
  for (const auto& e : res.Errors) log.Error("Task.BatchChangeParent error", "error", e);
  // Must be read before Errors is moved into the reply below.
  r.Success = res.Errors.empty();
  r.Moved = res.Moved;
  r.Errors = std::move(res.Errors);
  return {};
}

base::Status TaskAPI::PromoteToRoot(const base::Ctx& ctx, TaskUUIDParams& p, TaskOne& r) {
  if (auto s = s_.tasks->PromoteToRoot(ctx, p.UUID); !s) return LogFailed(ctx, "Task.PromoteToRoot failed", s.error());
  // The task is read again after the write so that the reply shows its new state. An error from
  // this read follows a successful promotion, so it does not mean that nothing changed; the
  // separate message tells the two cases apart in the log.
  auto v = s_.tasks->GetByUUID(ctx, p.UUID);
  if (!v) return LogFailed(ctx, "Task.PromoteToRoot get failed", v.error());
  r.Task = std::move(*v);
  return {};
}

base::Status TaskAPI::SyncFromChildren(const base::Ctx& ctx, TaskUUIDParams& p, TaskOne& r) {
  if (auto s = s_.tasks->SyncFromChildren(ctx, p.UUID); !s)
    return LogFailed(ctx, "Task.SyncFromChildren failed", s.error());
  // Reads the task back after the sync, as in PromoteToRoot; a failure here likewise comes after
  // the write has succeeded.
  auto v = s_.tasks->GetByUUID(ctx, p.UUID);
  if (!v) return LogFailed(ctx, "Task.SyncFromChildren get failed", v.error());
  r.Task = std::move(*v);
  return {};
}

base::Status TaskAPI::BatchDelete(const base::Ctx& ctx, TaskUUIDsParams& p, TaskBatchDeleteResult& r) {
  auto res = s_.tasks->BatchDelete(ctx, p.TaskUUIDs);
  r.Deleted = res.Deleted;
  // Success means that the number deleted equals the number asked for: 2 deleted out of 3 gives
  // false. The size is cast because the count is signed.
  r.Success = res.Deleted == static_cast<int64_t>(p.TaskUUIDs.size());
  r.Results = NullWhenEmpty(std::move(res.Items));
  tclog::WithContext(ctx).Info("Task.BatchDelete done", "deleted", r.Deleted, "success", r.Success);
  return {};
}

base::Status TaskAPI::BatchUpdateDate(const base::Ctx& ctx, TaskBatchDateParams& p, TaskBatchDateResult& r) {
  // The dates are passed on as they came, without positiveTime, so the zero rule of Update is not
  // applied at this point.
  auto res = s_.tasks->BatchUpdateDate(ctx, p.TaskUUIDs, p.StartDate, p.DueDate);
  const auto log = tclog::WithContext(ctx);
  // Logged before the failures are moved into the reply. As with the other batch calls, the status
  // stays a success and Errors carries the tasks that failed.
  for (const auto& f : res.Failures) log.Error("Task.BatchUpdateDate error", "error", f.Error);
  r.Updated = res.Updated;
  r.Errors = NullWhenEmpty(std::move(res.Failures));
  return {};
}

base::Status TaskAPI::AddChangeLog(const base::Ctx& ctx, TaskAddChangeLogParams& p, TaskNewUUID&) {
  std::vector<domain::ChangeEntry> changes;
  changes.reserve(p.Changes.size());
  // All entries are converted before anything is written, so a bad segment in the last one rejects
  // the whole request and no part of the log entry is stored.
  for (const auto& c : p.Changes) {
    domain::ChangeEntry e{.Field = c.Field, .Old = c.Old, .New = c.New};
    // Converting a segment can throw. The exception is caught here and returned as an
    // INVALID_PARAMS error, so it does not leave the handler.
    try {
      for (const auto& s : c.OldSegments) e.OldSegments.push_back(s.get<domain::Segment>());
      for (const auto& s : c.NewSegments) e.NewSegments.push_back(s.get<domain::Segment>());
    } catch (const std::exception& ex) {
      return base::Fail(base::Error(std::string("json: ") + ex.what()).withCode("INVALID_PARAMS"));
    }
    changes.push_back(std::move(e));
  }
  // An empty source falls back to "app", the same text Create passes to WithSource.
  const std::string source = p.Source.empty() ? "app" : p.Source;
  if (auto s = s_.changeLogs->AddChangeLog(ctx, "task", p.TaskUUID, std::move(changes), source, p.Operator); !s)
    return LogFailed(ctx, "Task.AddChangeLog failed", s.error());
  return {};
}

base::Status TaskAPI::DeleteChangeLog(const base::Ctx& ctx, TaskIDTextParams& p, TaskEmpty&) {
  // An empty ID is refused before the service is called.
  if (p.ID.empty()) return LogFailed(ctx, "Task.DeleteChangeLog failed", base::Error("DeleteChangeLog: empty id"));
  if (auto s = s_.changeLogs->DeleteChangeLog(ctx, p.ID); !s)
    return LogFailed(ctx, "Task.DeleteChangeLog failed", s.error());
  return {};
}

base::Status TaskAPI::SetEmojis(const base::Ctx& ctx, TaskSetEmojisParams& p, TaskEmpty&) {
  if (auto s = s_.emojis->SetTaskEmojis(ctx, p.TaskUUID, p.Emojis); !s)
    return LogFailed(ctx, "Task.SetEmojis failed", s.error());
  return {};
}

base::Status TaskAPI::BatchUpdateEmojis(const base::Ctx& ctx, TaskBatchEmojisParams& p, TaskBatchOutcome& r) {
  // The status is a success even when single tasks fail. Results holds only the failures here,
  // while in BatchDelete it is filled from the service's Items.
  auto res = s_.emojis->BatchUpdateTaskEmojis(ctx, p.TaskUUIDs, p.Add, p.Remove);
  r.Updated = res.Updated;
  r.Results = NullWhenEmpty(std::move(res.Failures));
  tclog::WithContext(ctx).Info("Task.BatchUpdateEmojis done", "updated", r.Updated);
  return {};
}

base::Status TaskAPI::RecordEmojiUsage(const base::Ctx& ctx, TaskEmojisParams& p, TaskEmpty&) {
  if (auto s = s_.emojis->RecordEmojiUsage(ctx, p.Emojis); !s)
    return LogFailed(ctx, "Task.RecordEmojiUsage failed", s.error());
  return {};
}

base::Status TaskAPI::AddComment(const base::Ctx& ctx, TaskAddCommentParams& p, TaskCommentOne& r) {
  // Stored under the entity type "task", which GetComments also uses to read the comments back.
  auto v = s_.comments->AddComment(ctx, "task", p.TaskUUID, p.Content);
  if (!v) return LogFailed(ctx, "Task.AddComment failed", v.error());
  r.Comment = std::move(*v);
  return {};
}

base::Status TaskAPI::EditComment(const base::Ctx& ctx, TaskEditCommentParams& p, TaskCommentOne& r) {
  // The comment is found by its own ID; the task it belongs to is not part of the call.
  auto v = s_.comments->EditComment(ctx, p.ID, p.Content);
  if (!v) return LogFailed(ctx, "Task.EditComment failed", v.error());
  r.Comment = std::move(*v);
  return {};
}

base::Status TaskAPI::DeleteComment(const base::Ctx& ctx, TaskIDTextParams& p, TaskEmpty&) {
  if (auto s = s_.comments->DeleteComment(ctx, p.ID); !s) return LogFailed(ctx, "Task.DeleteComment failed", s.error());
  return {};
}

base::Status TaskAPI::AddDependency(const base::Ctx& ctx, TaskEdgeParams& p, TaskEmpty&) {
  // The order of the arguments gives the direction: the first task depends on the second. Both are
  // strings, so swapping them would compile and reverse the dependency.
  if (auto s = s_.tasks->AddDependency(ctx, p.TaskUUID, p.DependsOnUUID); !s)
    return LogFailed(ctx, "Task.AddDependency failed", s.error(), "taskUUID", LogSafe(p.TaskUUID), "dependsOnUUID",
                     LogSafe(p.DependsOnUUID));
  return {};
}

base::Status TaskAPI::RemoveDependency(const base::Ctx& ctx, TaskEdgeParams& p, TaskEmpty&) {
  // Takes the two UUIDs in the same order as AddDependency, so the same params name the same
  // dependency in both calls.
  if (auto s = s_.tasks->RemoveDependency(ctx, p.TaskUUID, p.DependsOnUUID); !s)
    return LogFailed(ctx, "Task.RemoveDependency failed", s.error(), "taskUUID", LogSafe(p.TaskUUID), "dependsOnUUID",
                     LogSafe(p.DependsOnUUID));
  return {};
}

base::Status TaskAPI::ArchiveSubtree(const base::Ctx& ctx, TaskRefParams& p, TaskArchiveResult& r) {
  // The last argument is a fixed "user", here and in UnarchiveSubtree; the request has no say in
  // it.
  auto v = s_.tasks->ArchiveSubtree(ctx, p.TaskUUID, "user");
  if (!v) return base::Fail(v.error());
  r.Result = std::move(*v);
  return {};
}

base::Status TaskAPI::UnarchiveSubtree(const base::Ctx& ctx, TaskRefParams& p, TaskArchiveResult& r) {
  auto v = s_.tasks->UnarchiveSubtree(ctx, p.TaskUUID, "user");
  if (!v) return base::Fail(v.error());
  r.Result = std::move(*v);
  return {};
}

base::Status TaskAPI::RecomputeArchiveStates(const base::Ctx& ctx, TaskNoParams&, TaskUpdatedCount& r) {
  auto v = s_.tasks->RecomputeArchiveStates(ctx);
  if (!v) return base::Fail(v.error());
  r.Updated = *v;
  return {};
}

// The services in svc must all be set, since the handlers use the pointers without a null test.
std::shared_ptr<Module> NewTaskModule(TaskModuleServices svc) {
  auto api = std::make_shared<TaskAPI>(std::move(svc));
  auto m = std::make_shared<Module>("Task");
  // The name is separate from the method pointer, so renaming a method leaves the registered name
  // as it is. Several handlers share params and reply types, so the compiler does not catch a name
  // paired with the wrong one of them.
  m->Add("Get", api, &TaskAPI::Get);
  m->Add("List", api, &TaskAPI::List);
  m->Add("ListTree", api, &TaskAPI::ListTree);
  m->Add("ListFiltered", api, &TaskAPI::ListFiltered);
  m->Add("CountMatching", api, &TaskAPI::CountMatching);
  m->Add("ListRecent", api, &TaskAPI::ListRecent);
  m->Add("ListRecentGrouped", api, &TaskAPI::ListRecentGrouped);
  m->Add("SearchRecent", api, &TaskAPI::SearchRecent);
  m->Add("Stats", api, &TaskAPI::Stats);
  m->Add("CockpitStats", api, &TaskAPI::CockpitStats);
  m->Add("OwnerWorkload", api, &TaskAPI::OwnerWorkload);
  m->Add("ListDependencies", api, &TaskAPI::ListDependencies);
  m->Add("CheckStartDateConflict", api, &TaskAPI::CheckStartDateConflict);
  m->Add("ListReferrers", api, &TaskAPI::ListReferrers);
  m->Add("ListReferences", api, &TaskAPI::ListReferences);
  m->Add("GetArchiveContext", api, &TaskAPI::GetArchiveContext);
  m->Add("ListArchivedTaskUUIDs", api, &TaskAPI::ListArchivedTaskUUIDs);
  m->Add("ListRecentEmojis", api, &TaskAPI::ListRecentEmojis);
  m->Add("GetChangeLogs", api, &TaskAPI::GetChangeLogs);
  m->Add("GetComments", api, &TaskAPI::GetComments);
  m->Add("Create", api, &TaskAPI::Create);
  m->Add("Update", api, &TaskAPI::Update);
  m->Add("SetDateLock", api, &TaskAPI::SetDateLock);
  m->Add("Delete", api, &TaskAPI::Delete);
  m->Add("BatchChangeParent", api, &TaskAPI::BatchChangeParent);
  m->Add("PromoteToRoot", api, &TaskAPI::PromoteToRoot);
  m->Add("SyncFromChildren", api, &TaskAPI::SyncFromChildren);
  m->Add("BatchDelete", api, &TaskAPI::BatchDelete);
  m->Add("BatchUpdateDate", api, &TaskAPI::BatchUpdateDate);
  m->Add("AddChangeLog", api, &TaskAPI::AddChangeLog);
  m->Add("DeleteChangeLog", api, &TaskAPI::DeleteChangeLog);
  m->Add("SetTags", api, &TaskAPI::SetTags);
  m->Add("SetEmojis", api, &TaskAPI::SetEmojis);
  m->Add("BatchUpdateTags", api, &TaskAPI::BatchUpdateTags);
  m->Add("BatchUpdateEmojis", api, &TaskAPI::BatchUpdateEmojis);
  m->Add("RecordEmojiUsage", api, &TaskAPI::RecordEmojiUsage);
  m->Add("AddComment", api, &TaskAPI::AddComment);
  m->Add("EditComment", api, &TaskAPI::EditComment);
  m->Add("DeleteComment", api, &TaskAPI::DeleteComment);
  m->Add("GenerateTags", api, &TaskAPI::GenerateTags);
  m->Add("AddDependency", api, &TaskAPI::AddDependency);
  m->Add("RemoveDependency", api, &TaskAPI::RemoveDependency);
  m->Add("ArchiveSubtree", api, &TaskAPI::ArchiveSubtree);
  m->Add("UnarchiveSubtree", api, &TaskAPI::UnarchiveSubtree);
  m->Add("RecomputeArchiveStates", api, &TaskAPI::RecomputeArchiveStates);
  return m;
}

}  // namespace vostrel::ffi
