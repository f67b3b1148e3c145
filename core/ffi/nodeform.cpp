#include "core/ffi/nodeform.h"

#include "core/model/time.h"

namespace vostrel::ffi {

namespace {

std::string dateText(const model::Time& t) {
  return t.In(model::Zone::Local()).FormatRFC3339Nano();
}

// The node's fields in their order. Each key is written once, so it is
// appended without the search for an existing one that a keyed write makes.
class NodeFields {
 public:
  NodeFields() : j_(OJson::object()), o_(j_.get_ref<OJson::object_t&>()) { o_.reserve(52); }
  template <class V>
  void put(const char* key, V&& v) {
    o_.OJson::object_t::Container::emplace_back(key, OJson(std::forward<V>(v)));
  }
  void putText(const char* key, const std::string& s) {
    if (!s.empty()) put(key, s);
  }
  void putDate(const char* key, const model::Time& t) {
    if (!t.IsZero()) put(key, dateText(t));
  }
  template <class NT>
  void putNullTime(const char* key, const NT& t) {
    if (t.IsSet()) put(key, dateText(t.Time));
  }
  OJson take() { return std::move(j_); }

 private:
  OJson j_;
  OJson::object_t& o_;
};

OJson nodeJson(const base::Ctx& ctx, const domain::Task& t, const std::vector<domain::TaskNode>* children,
               const std::vector<domain::Tag>& tags, OJson emojis) {
  NodeFields j;
  j.put("id", t.ID);
  j.put("uuid", t.UUID);
  j.put("title", t.Title);
  j.putText("description", t.Description);
  j.putText("prerequisite_uuid", t.PrerequisiteUUID);
  j.putText("project_id", t.ProjectID);
  j.putDate("planned_start", t.PlannedStart);
  j.putDate("planned_end", t.PlannedEnd);
  j.putDate("start_date", t.StartDate);
  j.putDate("due_date", t.DueDate);
  j.put("priority", t.Priority);
  j.put("actual_effort", t.ActualEffort);
  j.putText("assignee", t.Assignee);
  j.putText("creator_uuid", t.CreatorUUID);
  j.putText("assignee_uuid", t.AssigneeUUID);
  j.putText("assignee_name", t.AssigneeName);
  j.put("status", static_cast<int64_t>(t.Status));
  j.put("created_at", EpochDateText(t.CreatedAt));
  j.put("updated_at", EpochDateText(t.UpdatedAt));
  j.put("star", t.Star);
  j.put("date_lock", static_cast<int64_t>(t.DateLock));
  j.putNullTime("starred_at", t.StarredAt);
  j.putNullTime("completed_at", t.CompletedAt);
  j.put("root_task_uuid", t.RootTaskUUID);
  if (t.ParentTaskUUID) j.put("parent_task_uuid", *t.ParentTaskUUID);
  j.put("depth", t.Depth);
  j.put("sort_order", t.SortOrder);
  if (t.DisplayID) j.put("display_id", *t.DisplayID);
  j.put("did_offline", t.DidOffline);
  j.put("points", t.Points);
  j.put("children_count", t.ChildrenCount);
  j.put("comment_count", t.CommentCount);
  j.put("dependency_count", t.DependencyCount);
  j.put("dependency_up_count", t.DependencyUpCount);
  j.put("dependency_down_count", t.DependencyDownCount);
  j.put("has_anomaly", t.HasAnomaly);
  j.put("progress", t.Progress);
  j.put("is_date_expired", t.IsDateExpired(ctx));
  j.put("parent_title", t.ParentTitle);
  j.put("grandparent_title", t.GrandparentTitle);
  j.put("parent_display_id", t.ParentDisplayID);
  j.put("grandparent_display_id", t.GrandparentDisplayID);
  if (!t.Ancestors.empty()) j.put("ancestors", Encode(t.Ancestors));
  if (children && !children->empty()) {
    OJson kids = OJson::array();
    for (const auto& c : *children) kids.push_back(TaskNodeJson(ctx, c));
    j.put("children", std::move(kids));
  }
  if (!tags.empty()) j.put("tags", Encode(tags));
  if (!emojis.empty()) j.put("emojis", std::move(emojis));
  if (!t.MatchReasons.empty()) j.put("match_reasons", Encode(t.MatchReasons));
  return j.take();
}

}  // namespace

std::string EpochDateText(int64_t n) {
  return dateText(model::TimeOfNumber(n));
}

OJson TaskNodeJson(const base::Ctx& ctx, const domain::TaskNode& node) {
  OJson emojis = OJson::array();
  for (const auto& e : node.Emojis) emojis.push_back(Encode(e));
  return nodeJson(ctx, node, &node.Children, node.Tags, std::move(emojis));
}

OJson TaskAsNodeJson(const base::Ctx& ctx, const domain::Task& task) {
  OJson emojis = OJson::array();
  for (const auto& text : task.Emojis) {
    domain::TaskEmoji e;
    e.Emoji = text;
    emojis.push_back(Encode(e));
  }
  return nodeJson(ctx, task, nullptr, task.Tags, std::move(emojis));
}

}  // namespace vostrel::ffi
