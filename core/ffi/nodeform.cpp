#include "core/ffi/nodeform.h"

#include "core/model/time.h"

namespace vostrel::ffi {

namespace {

std::string dateText(const model::Time& t) {
  return t.In(model::Zone::Local()).FormatRFC3339Nano();
}

void putDate(OJson& j, const char* key, const model::Time& t) {
  if (!t.IsZero()) j[key] = dateText(t);
}

void putText(OJson& j, const char* key, const std::string& s) {
  if (!s.empty()) j[key] = s;
}

template <class NT>
void putNullTime(OJson& j, const char* key, const NT& t) {
  if (t.IsSet()) j[key] = dateText(t.Time);
}

OJson nodeJson(const base::Ctx& ctx, const domain::Task& t, const std::vector<domain::TaskNode>* children,
               const std::vector<domain::Tag>& tags, const OJson& emojis) {
  OJson j = OJson::object();
  j["id"] = t.ID;
  j["uuid"] = t.UUID;
  j["title"] = t.Title;
  putText(j, "description", t.Description);
  putText(j, "prerequisite_uuid", t.PrerequisiteUUID);
  putText(j, "project_id", t.ProjectID);
  putDate(j, "planned_start", t.PlannedStart);
  putDate(j, "planned_end", t.PlannedEnd);
  putDate(j, "start_date", t.StartDate);
  putDate(j, "due_date", t.DueDate);
  j["priority"] = t.Priority;
  j["actual_effort"] = t.ActualEffort;
  putText(j, "assignee", t.Assignee);
  putText(j, "creator_uuid", t.CreatorUUID);
  putText(j, "assignee_uuid", t.AssigneeUUID);
  putText(j, "assignee_name", t.AssigneeName);
  j["status"] = static_cast<int64_t>(t.Status);
  j["created_at"] = EpochDateText(t.CreatedAt);
  j["updated_at"] = EpochDateText(t.UpdatedAt);
  j["star"] = t.Star;
  j["date_lock"] = static_cast<int64_t>(t.DateLock);
  putNullTime(j, "starred_at", t.StarredAt);
  putNullTime(j, "completed_at", t.CompletedAt);
  j["root_task_uuid"] = t.RootTaskUUID;
  if (t.ParentTaskUUID) j["parent_task_uuid"] = *t.ParentTaskUUID;
  j["depth"] = t.Depth;
  j["sort_order"] = t.SortOrder;
  if (t.DisplayID) j["display_id"] = *t.DisplayID;
  j["did_offline"] = t.DidOffline;
  j["points"] = t.Points;
  j["children_count"] = t.ChildrenCount;
  j["comment_count"] = t.CommentCount;
  j["dependency_count"] = t.DependencyCount;
  j["dependency_up_count"] = t.DependencyUpCount;
  j["dependency_down_count"] = t.DependencyDownCount;
  j["has_anomaly"] = t.HasAnomaly;
  j["progress"] = t.Progress;
  j["is_date_expired"] = t.IsDateExpired(ctx);
  j["parent_title"] = t.ParentTitle;
  j["grandparent_title"] = t.GrandparentTitle;
  j["parent_display_id"] = t.ParentDisplayID;
  j["grandparent_display_id"] = t.GrandparentDisplayID;
  if (!t.Ancestors.empty()) j["ancestors"] = Encode(t.Ancestors);
  if (children && !children->empty()) {
    OJson kids = OJson::array();
    for (const auto& c : *children) kids.push_back(TaskNodeJson(ctx, c));
    j["children"] = std::move(kids);
  }
  if (!tags.empty()) j["tags"] = Encode(tags);
  if (!emojis.empty()) j["emojis"] = emojis;
  if (!t.MatchReasons.empty()) j["match_reasons"] = Encode(t.MatchReasons);
  return j;
}

}  // namespace

std::string EpochDateText(int64_t n) {
  return dateText(model::TimeOfNumber(n));
}

OJson TaskNodeJson(const base::Ctx& ctx, const domain::TaskNode& node) {
  OJson emojis = OJson::array();
  for (const auto& e : node.Emojis) emojis.push_back(Encode(e));
  return nodeJson(ctx, node, &node.Children, node.Tags, emojis);
}

OJson TaskAsNodeJson(const base::Ctx& ctx, const domain::Task& task) {
  OJson emojis = OJson::array();
  for (const auto& text : task.Emojis) {
    domain::TaskEmoji e;
    e.Emoji = text;
    emojis.push_back(Encode(e));
  }
  return nodeJson(ctx, task, nullptr, task.Tags, emojis);
}

}  // namespace vostrel::ffi
