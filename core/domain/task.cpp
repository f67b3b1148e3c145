#include "core/domain/task.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/domain/apptime.h"
#include "core/model/jsonform.h"

namespace vostrel::domain {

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

// The task's keys around its two lists, which the nested form replaces by its own.
constexpr auto kTaskHeadJson = model::JsonFields<Task>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&Task::Title>("title"),
    model::Key<&Task::Description>("description"),
    model::Omit<&Task::PrerequisiteUUID>("prerequisite_uuid"),
    model::Omit<&Task::ProjectID>("project_id"),
    model::Key<&Task::PlannedStart>("planned_start"),
    model::Key<&Task::PlannedEnd>("planned_end"),
    model::Key<&Task::StartDate>("start_date"),
    model::Key<&Task::DueDate>("due_date"),
    model::Key<&Task::Priority>("priority"),
    model::Key<&Task::ActualEffort>("actual_effort"),
    model::Omit<&Task::Assignee>("assignee"),
    model::Omit<&Task::CreatorUUID>("creator_uuid"),
    model::Omit<&Task::AssigneeUUID>("assignee_uuid"),
    model::Omit<&Task::AssigneeName>("assignee_name"),
    model::Key<&Task::Status>("status"),
    model::Key<&Task::Star>("star"),
    model::Key<&Task::StarredAt>("starred_at"),
    model::Key<&Task::DateLock>("date_lock"),
    model::Key<&Task::Points>("points"),
    model::Key<&Task::CompletedAt>("completed_at"),
    model::Key<&Task::RootTaskID>("root_task_id"),
    model::Omit<&Task::ParentTaskID>("parent_task_id"),
    model::Key<&Task::Depth>("depth"),
    model::Key<&Task::SortOrder>("sort_order"),
    model::Key<&Task::RootTaskUUID>("root_task_uuid"),
    model::Omit<&Task::ParentTaskUUID>("parent_task_uuid"),
    model::Omit<&Task::DisplayID>("display_id"),
    model::Key<&Task::DidOffline>("did_offline"),
});
constexpr auto kTaskTailJson = model::JsonFields<Task>({
    model::Key<&Task::ChildrenCount>("children_count"),
    model::Key<&Task::CommentCount>("comment_count"),
    model::Key<&Task::DependencyCount>("dependency_count"),
    model::Key<&Task::HasAnomaly>("has_anomaly"),
    model::Key<&Task::DependencyUpCount>("dependency_up_count"),
    model::Key<&Task::DependencyDownCount>("dependency_down_count"),
    model::Key<&Task::Progress>("progress"),
    model::Key<&Task::ParentTitle>("parent_title"),
    model::Key<&Task::ParentDisplayID>("parent_display_id"),
    model::Key<&Task::GrandparentTitle>("grandparent_title"),
    model::Key<&Task::GrandparentDisplayID>("grandparent_display_id"),
    model::Omit<&Task::Ancestors>("ancestors"),
    model::Omit<&Task::MatchReasons>("match_reasons"),
});

constexpr auto kAncestorJson = model::JsonFields<Ancestor>({
    model::Key<&Ancestor::DisplayID>("display_id"),
    model::Key<&Ancestor::Title>("title"),
});
VOSTREL_JSON_FORM(Ancestor, "domain.Ancestor", kAncestorJson)

constexpr auto kTaskEmojiJson = model::JsonFields<TaskEmoji>({
    model::Embed<meta::kTaskRefJson>(),
    model::Key<&TaskEmoji::Emoji>("emoji"),
    model::Key<&TaskEmoji::SortOrder>("sort_order"),
    model::Key<&TaskEmoji::UpdatedAt>("updated_at"),
});
VOSTREL_JSON_FORM(TaskEmoji, "domain.TaskEmoji", kTaskEmojiJson)

constexpr auto kTaskJson = model::JsonFields<Task>({
    model::Embed<kTaskHeadJson>(),
    model::Omit<&Task::Tags>("tags"),
    model::Omit<&Task::Emojis>("emojis"),
    model::Embed<kTaskTailJson>(),
});
VOSTREL_JSON_FORM(Task, "domain.Task", kTaskJson)

constexpr auto kTaskNodeJson = model::JsonFields<TaskNode>({
    model::Embed<kTaskHeadJson>(),
    model::Embed<kTaskTailJson>(),
    model::Omit<&TaskNode::Children>("children"),
    model::Omit<&TaskNode::Tags>("tags"),
    model::Omit<&TaskNode::Emojis>("emojis"),
});
VOSTREL_JSON_FORM(TaskNode, "domain.TaskNode", kTaskNodeJson)

constexpr auto kTaskTreeInfoJson = model::JsonFields<TaskTreeInfo>({
    model::Key<&TaskTreeInfo::ID>("id"),
    model::Key<&TaskTreeInfo::UUID>("uuid"),
    model::Key<&TaskTreeInfo::TaskUUID>("task_uuid"),
    model::Key<&TaskTreeInfo::RootTaskUUID>("root_task_uuid"),
    model::Omit<&TaskTreeInfo::ParentTaskUUID>("parent_task_uuid"),
    model::Key<&TaskTreeInfo::Depth>("depth"),
    model::Key<&TaskTreeInfo::SortOrder>("sort_order"),
    model::Omit<&TaskTreeInfo::DisplayID>("display_id"),
    model::Key<&TaskTreeInfo::DidOffline>("did_offline"),
});
VOSTREL_JSON_FORM(TaskTreeInfo, "domain.TaskTreeInfo", kTaskTreeInfoJson)

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::Task>> Table<domain::Task>::Columns() {
  using T = domain::Task;
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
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
  }));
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
  static const auto& cols = *new std::vector<Column<T>>{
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
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::TaskUUID>("task_uuid", kNotNull),
      Col<T, &T::Emoji>("emoji", kNotNull),
      Col<T, &T::SortOrder>("sort_order", kNotNull, ColumnDefault::Int(0)),
      Col<T, &T::UpdatedAt>("updated_at", kNotNull),
  };
  return cols;
}

}  // namespace vostrel::model
