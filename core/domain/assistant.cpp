#include "core/domain/assistant.h"

namespace vostrel::domain {

using model::ExpectObject;
using model::Get;
using model::Json;
using model::OJson;
using model::Put;
using model::PutList;
using model::PutOmit;

void to_json(OJson& j, const ChatResponse& v) {
  j = OJson::object();
  Put(j, "message", v.Message);
  PutOmit(j, "ai_analysis", v.AIAnalysis);
  PutList(j, "segments", v.Segments);
  PutOmit(j, "actions", v.Actions);
  PutOmit(j, "task_refs", v.TaskRefs);
  PutOmit(j, "search_results", v.SearchResults);
  PutOmit(j, "detail", v.Detail);
  Put(j, "done", v.Done);
  PutOmit(j, "user_message_id", v.UserMessageID);
  PutOmit(j, "user_message_created_at", v.UserMessageCreatedAt);
  PutOmit(j, "ai_message_id", v.AIMessageID);
  PutOmit(j, "ai_message_created_at", v.AIMessageCreatedAt);
  PutOmit(j, "search_empty_suggest_create", v.SearchEmptySuggestCreate);
  PutOmit(j, "intent_hint", v.IntentHint);
  PutOmit(j, "is_parent_child", v.IsParentChild);
}
void from_json(const Json& j, ChatResponse& v) {
  ExpectObject(j, "domain.ChatResponse");
  Get(j, "message", v.Message);
  Get(j, "ai_analysis", v.AIAnalysis);
  Get(j, "segments", v.Segments);
  Get(j, "actions", v.Actions);
  Get(j, "task_refs", v.TaskRefs);
  Get(j, "search_results", v.SearchResults);
  Get(j, "detail", v.Detail);
  Get(j, "done", v.Done);
  Get(j, "user_message_id", v.UserMessageID);
  Get(j, "user_message_created_at", v.UserMessageCreatedAt);
  Get(j, "ai_message_id", v.AIMessageID);
  Get(j, "ai_message_created_at", v.AIMessageCreatedAt);
  Get(j, "search_empty_suggest_create", v.SearchEmptySuggestCreate);
  Get(j, "intent_hint", v.IntentHint);
  Get(j, "is_parent_child", v.IsParentChild);
}

void to_json(OJson& j, const ActionResult& v) {
  j = OJson::object();
  Put(j, "action", v.Action);
  PutOmit(j, "task", v.Task);
  PutOmit(j, "move_result", v.MoveResult);
  PutOmit(j, "detail", v.Detail);
  Put(j, "success", v.Success);
  PutOmit(j, "error", v.Error);
}
void from_json(const Json& j, ActionResult& v) {
  ExpectObject(j, "domain.ActionResult");
  Get(j, "action", v.Action);
  Get(j, "task", v.Task);
  Get(j, "move_result", v.MoveResult);
  Get(j, "detail", v.Detail);
  Get(j, "success", v.Success);
  Get(j, "error", v.Error);
}

void to_json(OJson& j, const ParseIntent& v) {
  j = OJson::object();
  Put(j, "intent", v.Intent);
  Put(j, "description", v.Description);
  PutOmit(j, "due_date", v.DueDate);
  PutOmit(j, "assignee", v.Assignee);
  PutOmit(j, "task_id", v.TaskID);
  PutOmit(j, "points", v.Points);
  PutOmit(j, "filters", v.Filters);
}
void from_json(const Json& j, ParseIntent& v) {
  ExpectObject(j, "domain.ParseIntent");
  Get(j, "intent", v.Intent);
  Get(j, "description", v.Description);
  Get(j, "due_date", v.DueDate);
  Get(j, "assignee", v.Assignee);
  Get(j, "task_id", v.TaskID);
  Get(j, "points", v.Points);
  Get(j, "filters", v.Filters);
}

void to_json(OJson& j, const SessionReplay& v) {
  j = OJson::object();
  Put(j, "session", v.Session);
  PutList(j, "messages", v.Messages);
}
void from_json(const Json& j, SessionReplay& v) {
  ExpectObject(j, "domain.SessionReplay");
  Get(j, "session", v.Session);
  Get(j, "messages", v.Messages);
}

void to_json(OJson& j, const TaskBrief& v) {
  j = OJson::object();
  meta::WriteUuidMeta(j, v);
  Put(j, "title", v.Title);
  PutOmit(j, "display_id", v.DisplayID);
  PutOmit(j, "parent_uuid", v.ParentUUID);
  PutOmit(j, "parent_title", v.ParentTitle);
  Put(j, "depth", v.Depth);
  Put(j, "status", v.Status);
  PutOmit(j, "start_date", v.StartDate);
  PutOmit(j, "due_date", v.DueDate);
}
void from_json(const Json& j, TaskBrief& v) {
  ExpectObject(j, "domain.TaskBrief");
  meta::ReadUuidMeta(j, v);
  Get(j, "title", v.Title);
  Get(j, "display_id", v.DisplayID);
  Get(j, "parent_uuid", v.ParentUUID);
  Get(j, "parent_title", v.ParentTitle);
  Get(j, "depth", v.Depth);
  Get(j, "status", v.Status);
  Get(j, "start_date", v.StartDate);
  Get(j, "due_date", v.DueDate);
}

void to_json(OJson& j, const SessionTaskContext& v) {
  j = OJson::object();
  PutOmit(j, "active_parent_uuid", v.ActiveParentUUID);
  PutOmit(j, "active_parent_title", v.ActiveParentTitle);
  PutList(j, "recent_tasks", v.RecentTasks);
}
void from_json(const Json& j, SessionTaskContext& v) {
  ExpectObject(j, "domain.SessionTaskContext");
  Get(j, "active_parent_uuid", v.ActiveParentUUID);
  Get(j, "active_parent_title", v.ActiveParentTitle);
  Get(j, "recent_tasks", v.RecentTasks);
}

}  // namespace vostrel::domain
