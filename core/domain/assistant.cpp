/*
 * Binds the assistant's types to their JSON forms: for each type a compile-time table pairs
 * members with field names, and VOSTREL_JSON_FORM then ties the table to the type under a name of
 * its own. Each table has to stand before the macro line that uses it.
 */
#include "core/domain/assistant.h"

#include "core/model/jsonform.h"

namespace vostrel::domain {

// Members are named by pointer, so a renamed or removed member stops the build here. The quoted
// field names have no such check: a changed string compiles and changes the JSON.
constexpr auto kChatResponseJson = model::JsonFields<ChatResponse>({
    model::Key<&ChatResponse::Message>("message"),
    model::Omit<&ChatResponse::AIAnalysis>("ai_analysis"),
    model::List<&ChatResponse::Segments>("segments"),
    model::Omit<&ChatResponse::Actions>("actions"),
    model::Omit<&ChatResponse::TaskRefs>("task_refs"),
    model::Omit<&ChatResponse::SearchResults>("search_results"),
    model::Omit<&ChatResponse::Detail>("detail"),
    model::Key<&ChatResponse::Done>("done"),
    model::Omit<&ChatResponse::UserMessageID>("user_message_id"),
    model::Omit<&ChatResponse::UserMessageCreatedAt>("user_message_created_at"),
    model::Omit<&ChatResponse::AIMessageID>("ai_message_id"),
    model::Omit<&ChatResponse::AIMessageCreatedAt>("ai_message_created_at"),
    model::Omit<&ChatResponse::SearchEmptySuggestCreate>("search_empty_suggest_create"),
    model::Omit<&ChatResponse::IntentHint>("intent_hint"),
    model::Omit<&ChatResponse::IsParentChild>("is_parent_child"),
});
// The quoted type name is separate from the C++ one, so renaming the class leaves it as it was.
VOSTREL_JSON_FORM(ChatResponse, "domain.ChatResponse", kChatResponseJson)

constexpr auto kActionResultJson = model::JsonFields<ActionResult>({
    model::Key<&ActionResult::Action>("action"),
    model::Omit<&ActionResult::Task>("task"),
    model::Omit<&ActionResult::MoveResult>("move_result"),
    model::Omit<&ActionResult::Detail>("detail"),
    model::Key<&ActionResult::Success>("success"),
    model::Omit<&ActionResult::Error>("error"),
});
// One table serves both outcomes: Action and Success are Key entries, while Error and the payload
// members are Omit.
VOSTREL_JSON_FORM(ActionResult, "domain.ActionResult", kActionResultJson)

constexpr auto kParseIntentJson = model::JsonFields<ParseIntent>({
    model::Key<&ParseIntent::Intent>("intent"),
    model::Key<&ParseIntent::Description>("description"),
    model::Omit<&ParseIntent::DueDate>("due_date"),
    model::Omit<&ParseIntent::Assignee>("assignee"),
    model::Omit<&ParseIntent::TaskID>("task_id"),
    model::Omit<&ParseIntent::Points>("points"),
    model::Omit<&ParseIntent::Filters>("filters"),
});
// Only Intent and Description are Key entries; the details of the request are all Omit.
VOSTREL_JSON_FORM(ParseIntent, "domain.ParseIntent", kParseIntentJson)

constexpr auto kSessionReplayJson = model::JsonFields<SessionReplay>({
    model::Key<&SessionReplay::Session>("session"),
    model::List<&SessionReplay::Messages>("messages"),
});
VOSTREL_JSON_FORM(SessionReplay, "domain.SessionReplay", kSessionReplayJson)

constexpr auto kTaskBriefJson = model::JsonFields<TaskBrief>({
    model::Embed<meta::kUuidMetaJson>(),
    model::Key<&TaskBrief::Title>("title"),
    model::Omit<&TaskBrief::DisplayID>("display_id"),
    model::Omit<&TaskBrief::ParentUUID>("parent_uuid"),
    model::Omit<&TaskBrief::ParentTitle>("parent_title"),
    model::Key<&TaskBrief::Depth>("depth"),
    model::Key<&TaskBrief::Status>("status"),
    model::Omit<&TaskBrief::StartDate>("start_date"),
    model::Omit<&TaskBrief::DueDate>("due_date"),
});
// Embed takes another table instead of a member and a name, so a change to meta::kUuidMetaJson
// reaches this form too.
VOSTREL_JSON_FORM(TaskBrief, "domain.TaskBrief", kTaskBriefJson)

constexpr auto kSessionTaskContextJson = model::JsonFields<SessionTaskContext>({
    model::Omit<&SessionTaskContext::ActiveParentUUID>("active_parent_uuid"),
    model::Omit<&SessionTaskContext::ActiveParentTitle>("active_parent_title"),
    model::List<&SessionTaskContext::RecentTasks>("recent_tasks"),
});
// No entry is a Key here: the two parent fields are Omit and the recent tasks a List.
VOSTREL_JSON_FORM(SessionTaskContext, "domain.SessionTaskContext", kSessionTaskContextJson)

}  // namespace vostrel::domain
