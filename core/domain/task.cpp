#include "core/domain/task.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/domain/apptime.h"

namespace vostrel::domain {

using model::ExpectObject;
using model::Get;
using model::Put;
using model::PutOmit;

UnixTime Task::EndDate(const base::Ctx&) const {
  return DueDate.IsZero() ? StartDate : DueDate;
}

bool Task::IsOverdue(const base::Ctx& ctx, const model::Time& now) const {
  if (Status == domain::Status::Done) return false;
  const UnixTime end = EndDate(ctx);
  if (end.IsZero()) return false;
  return now > EndOfDayInAppTZ(end);
}

bool Task::IsDateExpired(const base::Ctx& ctx) const {
  return IsOverdue(ctx, NowInAppTZ(ctx));
}

int64_t Task::DaysUntilDeadline(const base::Ctx& ctx) const {
  if (DueDate.IsZero()) return -1;
  const int64_t ns = DueDate.Sub(NowInAppTZ(ctx)).count();
  constexpr int64_t kHour = 3600LL * 1000000000LL;
  const double hours = static_cast<double>(ns / kHour) + static_cast<double>(ns % kHour) / 3.6e12;
  return static_cast<int64_t>(hours / 24);
}

int64_t PointsToCenti(double points) {
  return static_cast<int64_t>(std::round(points * 100));
}

std::vector<TaskNode> BuildNestedTree(const base::Ctx&, std::vector<TaskNode> nodes) {
  if (nodes.empty()) return {};
  std::sort(nodes.begin(), nodes.end(), [](const TaskNode& a, const TaskNode& b) { return a.Depth > b.Depth; });
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < nodes.size(); ++i) index[nodes[i].UUID] = i;
  auto parentOf = [&](const TaskNode& n) -> std::optional<size_t> {
    if (!n.ParentTaskUUID) return std::nullopt;
    auto it = index.find(*n.ParentTaskUUID);
    if (it == index.end()) return std::nullopt;
    return it->second;
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (auto p = parentOf(nodes[i])) {
      TaskNode copy = nodes[i];
      nodes[*p].Children.push_back(std::move(copy));
    }
  }
  std::vector<TaskNode> roots;
  for (const TaskNode& n : nodes)
    if (!parentOf(n)) roots.push_back(n);
  return roots;
}

namespace {

void WriteTask(model::OJson& j, const Task& v, bool withLists) {
  model::WriteBaseModel(j, v);
  Put(j, "title", v.Title);
  Put(j, "description", v.Description);
  PutOmit(j, "prerequisite_uuid", v.PrerequisiteUUID);
  PutOmit(j, "project_id", v.ProjectID);
  Put(j, "planned_start", v.PlannedStart);
  Put(j, "planned_end", v.PlannedEnd);
  Put(j, "start_date", v.StartDate);
  Put(j, "due_date", v.DueDate);
  Put(j, "priority", v.Priority);
  Put(j, "actual_effort", v.ActualEffort);
  PutOmit(j, "assignee", v.Assignee);
  PutOmit(j, "creator_uuid", v.CreatorUUID);
  PutOmit(j, "assignee_uuid", v.AssigneeUUID);
  PutOmit(j, "assignee_name", v.AssigneeName);
  Put(j, "status", v.Status);
  Put(j, "star", v.Star);
  Put(j, "starred_at", v.StarredAt);
  Put(j, "date_lock", v.DateLock);
  Put(j, "points", v.Points);
  Put(j, "completed_at", v.CompletedAt);
  Put(j, "root_task_id", v.RootTaskID);
  PutOmit(j, "parent_task_id", v.ParentTaskID);
  Put(j, "depth", v.Depth);
  Put(j, "sort_order", v.SortOrder);
  Put(j, "root_task_uuid", v.RootTaskUUID);
  PutOmit(j, "parent_task_uuid", v.ParentTaskUUID);
  PutOmit(j, "display_id", v.DisplayID);
  Put(j, "did_offline", v.DidOffline);
  if (withLists) {
    PutOmit(j, "tags", v.Tags);
    PutOmit(j, "emojis", v.Emojis);
  }
  Put(j, "children_count", v.ChildrenCount);
  Put(j, "comment_count", v.CommentCount);
  Put(j, "dependency_count", v.DependencyCount);
  Put(j, "has_anomaly", v.HasAnomaly);
  Put(j, "dependency_up_count", v.DependencyUpCount);
  Put(j, "dependency_down_count", v.DependencyDownCount);
  Put(j, "progress", v.Progress);
  Put(j, "parent_title", v.ParentTitle);
  Put(j, "parent_display_id", v.ParentDisplayID);
  Put(j, "grandparent_title", v.GrandparentTitle);
  Put(j, "grandparent_display_id", v.GrandparentDisplayID);
  PutOmit(j, "ancestors", v.Ancestors);
  PutOmit(j, "match_reasons", v.MatchReasons);
}

void ReadTask(const model::Json& j, Task& v, bool withLists) {
  model::ReadBaseModel(j, v);
  Get(j, "title", v.Title);
  Get(j, "description", v.Description);
  Get(j, "prerequisite_uuid", v.PrerequisiteUUID);
  Get(j, "project_id", v.ProjectID);
  Get(j, "planned_start", v.PlannedStart);
  Get(j, "planned_end", v.PlannedEnd);
  Get(j, "start_date", v.StartDate);
  Get(j, "due_date", v.DueDate);
  Get(j, "priority", v.Priority);
  Get(j, "actual_effort", v.ActualEffort);
  Get(j, "assignee", v.Assignee);
  Get(j, "creator_uuid", v.CreatorUUID);
  Get(j, "assignee_uuid", v.AssigneeUUID);
  Get(j, "assignee_name", v.AssigneeName);
  Get(j, "status", v.Status);
  Get(j, "star", v.Star);
  Get(j, "starred_at", v.StarredAt);
  Get(j, "date_lock", v.DateLock);
  Get(j, "points", v.Points);
  Get(j, "completed_at", v.CompletedAt);
  Get(j, "root_task_id", v.RootTaskID);
  Get(j, "parent_task_id", v.ParentTaskID);
  Get(j, "depth", v.Depth);
  Get(j, "sort_order", v.SortOrder);
  Get(j, "root_task_uuid", v.RootTaskUUID);
  Get(j, "parent_task_uuid", v.ParentTaskUUID);
  Get(j, "display_id", v.DisplayID);
  Get(j, "did_offline", v.DidOffline);
  if (withLists) {
    Get(j, "tags", v.Tags);
    Get(j, "emojis", v.Emojis);
  }
  Get(j, "children_count", v.ChildrenCount);
  Get(j, "comment_count", v.CommentCount);
  Get(j, "dependency_count", v.DependencyCount);
  Get(j, "has_anomaly", v.HasAnomaly);
  Get(j, "dependency_up_count", v.DependencyUpCount);
  Get(j, "dependency_down_count", v.DependencyDownCount);
  Get(j, "progress", v.Progress);
  Get(j, "parent_title", v.ParentTitle);
  Get(j, "parent_display_id", v.ParentDisplayID);
  Get(j, "grandparent_title", v.GrandparentTitle);
  Get(j, "grandparent_display_id", v.GrandparentDisplayID);
  Get(j, "ancestors", v.Ancestors);
  Get(j, "match_reasons", v.MatchReasons);
}

}  // namespace

void to_json(model::OJson& j, const Ancestor& v) {
  j = model::OJson::object();
  Put(j, "display_id", v.DisplayID);
  Put(j, "title", v.Title);
}
void from_json(const model::Json& j, Ancestor& v) {
  ExpectObject(j, "domain.Ancestor");
  Get(j, "display_id", v.DisplayID);
  Get(j, "title", v.Title);
}

void to_json(model::OJson& j, const TaskEmoji& v) {
  j = model::OJson::object();
  meta::WriteTaskRef(j, v);
  Put(j, "emoji", v.Emoji);
  Put(j, "sort_order", v.SortOrder);
  Put(j, "updated_at", v.UpdatedAt);
}
void from_json(const model::Json& j, TaskEmoji& v) {
  ExpectObject(j, "domain.TaskEmoji");
  meta::ReadTaskRef(j, v);
  Get(j, "emoji", v.Emoji);
  Get(j, "sort_order", v.SortOrder);
  Get(j, "updated_at", v.UpdatedAt);
}

void to_json(model::OJson& j, const Task& v) {
  j = model::OJson::object();
  WriteTask(j, v, true);
}
void from_json(const model::Json& j, Task& v) {
  ExpectObject(j, "domain.Task");
  ReadTask(j, v, true);
}

void to_json(model::OJson& j, const TaskNode& v) {
  j = model::OJson::object();
  WriteTask(j, v, false);
  PutOmit(j, "children", v.Children);
  PutOmit(j, "tags", v.Tags);
  PutOmit(j, "emojis", v.Emojis);
}
void from_json(const model::Json& j, TaskNode& v) {
  ExpectObject(j, "domain.TaskNode");
  ReadTask(j, v, false);
  Get(j, "children", v.Children);
  Get(j, "tags", v.Tags);
  Get(j, "emojis", v.Emojis);
}

void to_json(model::OJson& j, const TaskTreeInfo& v) {
  j = model::OJson::object();
  Put(j, "id", v.ID);
  Put(j, "uuid", v.UUID);
  Put(j, "task_uuid", v.TaskUUID);
  Put(j, "root_task_uuid", v.RootTaskUUID);
  PutOmit(j, "parent_task_uuid", v.ParentTaskUUID);
  Put(j, "depth", v.Depth);
  Put(j, "sort_order", v.SortOrder);
  PutOmit(j, "display_id", v.DisplayID);
  Put(j, "did_offline", v.DidOffline);
}
void from_json(const model::Json& j, TaskTreeInfo& v) {
  ExpectObject(j, "domain.TaskTreeInfo");
  Get(j, "id", v.ID);
  Get(j, "uuid", v.UUID);
  Get(j, "task_uuid", v.TaskUUID);
  Get(j, "root_task_uuid", v.RootTaskUUID);
  Get(j, "parent_task_uuid", v.ParentTaskUUID);
  Get(j, "depth", v.Depth);
  Get(j, "sort_order", v.SortOrder);
  Get(j, "display_id", v.DisplayID);
  Get(j, "did_offline", v.DidOffline);
}

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::Task>> Table<domain::Task>::Columns() {
  using T = domain::Task;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Title>("title", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::Description>("description"),
          Col<T, &T::PrerequisiteUUID>("prerequisite_uuid"),
          Col<T, &T::PlannedStart>("planned_start"),
          Col<T, &T::PlannedEnd>("planned_end"),
          Col<T, &T::StartDate>("start_date"),
          Col<T, &T::DueDate>("due_date"),
          Col<T, &T::Priority>("priority", 0, ColumnDefault::Int(0)),
          Col<T, &T::ActualEffort>("actual_effort", 0, ColumnDefault::Real(0)),
          Col<T, &T::Assignee>("assignee"),
          Col<T, &T::CreatorUUID>("creator_uuid"),
          Col<T, &T::AssigneeUUID>("assignee_uuid"),
          Col<T, &T::Status>("status", 0, ColumnDefault::Int(0)),
          Col<T, &T::Star>("star", 0, ColumnDefault::Int(0)),
          Col<T, &T::StarredAt>("starred_at"),
          Col<T, &T::DateLock>("date_lock", 0, ColumnDefault::Int(0)),
          Col<T, &T::PointsCenti>("points_centi", 0, ColumnDefault::Int(domain::kDefaultPointsCenti)),
          Col<T, &T::CompletedAt>("completed_at"),
          Col<T, &T::DeletedAt>("deleted_at", kIndexed),
          Col<T, &T::Progress>("progress", 0, ColumnDefault::Real(0)),
      },
  });
  return cols;
}

void Table<domain::Task>::BeforeSave(const base::Ctx&, domain::Task& t, int64_t) {
  t.PointsCenti = domain::PointsToCenti(t.Points);
}

bool Table<domain::Task>::ZeroGiven(const domain::Task& t, std::string_view column) {
  return t.PointsGiven && column == "points_centi";
}

std::span<const Column<domain::TaskTreeInfo>> Table<domain::TaskTreeInfo>::Columns() {
  using T = domain::TaskTreeInfo;
  static const std::vector<Column<T>> cols = {
      Col<T, &T::ID>("id", kPrimaryKey | kAutoIncrement),
      Col<T, &T::UUID>("uuid", kUnique | kNotNull),
      Col<T, &T::TaskUUID>("task_uuid", kUnique | kNotNull),
      Col<T, &T::RootTaskUUID>("root_task_uuid", kIndexed | kNotNull),
      Col<T, &T::ParentTaskUUID>("parent_task_uuid"),
      Col<T, &T::Depth>("depth", kNotNull),
      Col<T, &T::SortOrder>("sort_order", 0, ColumnDefault::Int(0)),
      Col<T, &T::DisplayID>("display_id"),
      Col<T, &T::DidOffline>("did_offline", kNotNull),
  };
  return cols;
}

void Table<domain::TaskTreeInfo>::BeforeCreate(const base::Ctx&, domain::TaskTreeInfo& t, int64_t) {
  if (t.UUID.empty()) t.UUID = t.TaskUUID;
}

std::span<const Column<domain::TaskEmoji>> Table<domain::TaskEmoji>::Columns() {
  using T = domain::TaskEmoji;
  static const std::vector<Column<T>> cols = {
      Col<T, &T::TaskUUID>("task_uuid", kNotNull),
      Col<T, &T::Emoji>("emoji", kNotNull),
      Col<T, &T::SortOrder>("sort_order", kNotNull, ColumnDefault::Int(0)),
      Col<T, &T::UpdatedAt>("updated_at", kNotNull),
  };
  return cols;
}

}  // namespace vostrel::model
