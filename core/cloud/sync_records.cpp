/*
 * Maps the sync records to and from JSON with one constexpr table per type, where a row ties a
 * member to its key. A request struct passes through its table into ordered JSON, so the row order
 * is the key order on the wire; an answer passes from plain JSON through its table into a struct.
 * VOSTREL_JSON_FORM then binds the table to the type under a "srvrpc." name. A table that others
 * flatten has to stand above them, and two free-form values, a task's fields and a log's changes,
 * use hand-written functions in place of a plain row. Nothing is kept between conversions.
 */
#include "core/cloud/sync_records.h"

#include "core/model/jsonform_ext.h"

namespace vostrel::cloud {

using model::Embed;
using model::Flatten;
using model::JsonField;
using model::JsonFields;
using model::Key;
using model::List;
using model::Omit;

namespace {
// A JSON value carried as it is, written as the empty value of its kind when
// it is null (the server takes no null there).
OJson RawOr(const Json& v, OJson empty) {
  // Dumping and parsing again carries the value from the plain JSON type to the ordered one. The
  // plain type holds object keys sorted, so {"b":1,"a":2} leaves as {"a":2,"b":1}. The replace
  // handler matters: with the default one dump() throws on a string that is not valid UTF-8, while
  // here the bad bytes become U+FFFD. Only a null at the top is swapped for `empty`; an inner one,
  // as in {"x":null}, is still sent as null, and a value of another kind passes through unchanged.
  return v.is_null() ? empty : OJson::parse(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Null fields go out as {}, so the key is written with an object even when the task has no values
// to send.
void WriteTaskFields(OJson& j, const char* key, const PushTask& v) { model::Put(j, key, RawOr(v.fields, OJson::object())); }
// The counterpart of WriteTaskFields; the table row needs both directions, although the header
// declares only to_json for PushTask.
void ReadTaskFields(const Json& j, const char* key, PushTask& v) {
  // A missing key leaves v.fields as it was, {} in a fresh task. A null that is present is stored
  // as null, without a check of its kind, and turns into {} only if the task is written again. On
  // a value that is not an object find() returns end(), so nothing changes then either.
  if (auto it = j.find(key); it != j.end()) v.fields = *it;
}
// As for task fields, but the empty value is an array: null changes go out as [], not {}.
void WriteChanges(OJson& j, const char* key, const ChangeLogComb& v) { model::Put(j, key, RawOr(v.changes, OJson::array())); }
// Used for answers too: kPullChangeLogJson flattens the table that holds this function, so pulled
// logs get their changes here.
void ReadChanges(const Json& j, const char* key, ChangeLogComb& v) {
  // After a present null, v.changes is null and no longer the default [], so code that walks it
  // has to expect both.
  if (auto it = j.find(key); it != j.end()) v.changes = *it;
}
}  // namespace

// The stamp nests under "hlc" in the other records. For example {ms 1000, counter 2, node "a"} is
// written as {"ms":1000,"counter":2,"node":"a"}.
constexpr auto kHLCStampJson = JsonFields<HLCStamp>({
    Key<&HLCStamp::ms>("ms"),
    Key<&HLCStamp::counter>("counter"),
    Key<&HLCStamp::node>("node"),
});
// The string belongs to the JSON side and need not match the C++ name: UuidReason goes by
// "srvrpc.Rejected". It is not unique either, since TagComb, PushTagResult and PullTag share
// "srvrpc.TagComb", so it cannot serve as a key for looking up a type.
VOSTREL_JSON_FORM(HLCStamp, "srvrpc.HLCStamp", kHLCStampJson)

constexpr auto kClientInfoJson = JsonFields<ClientInfoWire>({
    Key<&ClientInfoWire::app_version>("app_version"),
    Key<&ClientInfoWire::app_ver_number>("app_ver_number"),
    Key<&ClientInfoWire::schema_version>("schema_version"),
    Key<&ClientInfoWire::platform>("platform"),
    Key<&ClientInfoWire::device_id>("device_id"),
    Key<&ClientInfoWire::device_model>("device_model"),
});
VOSTREL_JSON_FORM(ClientInfoWire, "srvrpc.ClientInfo", kClientInfoJson)

constexpr auto kPushTaskJson = JsonFields<PushTask>({
    Key<&PushTask::uuid>("uuid"),
    Key<&PushTask::hlc>("hlc"),
    Key<&PushTask::client_change_id>("client_change_id"),
    Key<&PushTask::field_hlc>("field_hlc"),
    JsonField<PushTask>{"fields", &WriteTaskFields, &ReadTaskFields},
    Omit<&PushTask::display_id>("display_id"),
});
// The row for "fields" names its two functions because the member is raw JSON that needs the null
// handling of RawOr. "field_hlc" is a std::map, so its entries come out sorted by field name,
// whatever order they were added in.
VOSTREL_JSON_FORM(PushTask, "srvrpc.PushTask", kPushTaskJson)

constexpr auto kPushEdgeJson = JsonFields<PushEdge>({
    Key<&PushEdge::task_uuid>("task_uuid"),
    Key<&PushEdge::depends_on_uuid>("depends_on_uuid"),
    Key<&PushEdge::type>("type"),
    Key<&PushEdge::deleted>("deleted"),
    Key<&PushEdge::hlc>("hlc"),
    Key<&PushEdge::client_change_id>("client_change_id"),
});
// An edge has no uuid of its own, so its two task ids are what EdgeResult gives back to find it
// by. The deletion travels up as a bool here but comes down in PullEdge as an optional time.
VOSTREL_JSON_FORM(PushEdge, "srvrpc.PushEdge", kPushEdgeJson)

constexpr auto kChangeLogCombJson = JsonFields<ChangeLogComb>({
    Key<&ChangeLogComb::uuid>("uuid"),
    Omit<&ChangeLogComb::entity_type>("entity_type"),
    Omit<&ChangeLogComb::entity_uuid>("entity_uuid"),
    Key<&ChangeLogComb::task_uuid>("task_uuid"),
    JsonField<ChangeLogComb>{"changes", &WriteChanges, &ReadChanges},
    Key<&ChangeLogComb::source>("source"),
    Key<&ChangeLogComb::operator_>("operator"),
    Key<&ChangeLogComb::platform>("platform"),
    Key<&ChangeLogComb::created_at>("created_at"),
});
// The member is operator_ because `operator` is a C++ keyword; the wire key has no underscore.
// This table also serves pulled logs through Flatten, so a row added here changes both the push
// and the pull form.
VOSTREL_JSON_FORM(ChangeLogComb, "srvrpc.ChangeLogComb", kChangeLogCombJson)

constexpr auto kCommentCombJson = JsonFields<CommentComb>({
    Key<&CommentComb::uuid>("uuid"),
    Omit<&CommentComb::entity_type>("entity_type"),
    Omit<&CommentComb::entity_uuid>("entity_uuid"),
    Key<&CommentComb::task_uuid>("task_uuid"),
    Key<&CommentComb::content>("content"),
    Key<&CommentComb::edit_count>("edit_count"),
    Key<&CommentComb::deleted>("deleted"),
    Key<&CommentComb::hlc>("hlc"),
});
// Shared by PushComment and PullComment through Flatten. Its keys must stay distinct from those
// the two add beside it: client_change_id, created_at_ms, updated_at_ms and seq.
VOSTREL_JSON_FORM(CommentComb, "srvrpc.CommentComb", kCommentCombJson)

constexpr auto kTagCombJson = JsonFields<TagComb>({
    Key<&TagComb::uuid>("uuid"),
    Key<&TagComb::name>("name"),
    Key<&TagComb::color>("color"),
    Key<&TagComb::deleted_at_ms>("deleted_at_ms"),
    Key<&TagComb::hlc>("hlc"),
});
// Flattened into three records: PushTag, PushTagResult and PullTag. A new key here appears in all
// three and must not clash with the times or with the verdict's "accepted" and "reason".
VOSTREL_JSON_FORM(TagComb, "srvrpc.TagComb", kTagCombJson)

constexpr auto kTeammateCombJson = JsonFields<TeammateComb>({
    Key<&TeammateComb::uuid>("uuid"),
    Key<&TeammateComb::nickname>("nickname"),
    Key<&TeammateComb::email>("email"),
    Key<&TeammateComb::phone>("phone"),
    Key<&TeammateComb::remark>("remark"),
    Key<&TeammateComb::account_id>("account_id"),
    Key<&TeammateComb::hlc>("hlc"),
});
VOSTREL_JSON_FORM(TeammateComb, "srvrpc.TeammateComb", kTeammateCombJson)

constexpr auto kEntityTagCombJson = JsonFields<EntityTagComb>({
    Key<&EntityTagComb::entity_type>("entity_type"),
    Key<&EntityTagComb::entity_uuid>("entity_uuid"),
    Key<&EntityTagComb::tag_uuid>("tag_uuid"),
    Key<&EntityTagComb::deleted_at_ms>("deleted_at_ms"),
    Key<&EntityTagComb::hlc>("hlc"),
});
VOSTREL_JSON_FORM(EntityTagComb, "srvrpc.EntityTagComb", kEntityTagCombJson)

constexpr auto kVerdictJson = JsonFields<Verdict>({
    Key<&Verdict::accepted>("accepted"),
    Key<&Verdict::reason>("reason"),
});

// Flatten takes the other table as a template argument, so kCommentCombJson must be constexpr and
// defined earlier. The comment's own keys come first and sit at the same level as the rest: there
// is no "c" object on the wire.
constexpr auto kPushCommentJson = JsonFields<PushComment>({
    Flatten<&PushComment::c, kCommentCombJson>(),
    Key<&PushComment::client_change_id>("client_change_id"),
    Key<&PushComment::created_at_ms>("created_at_ms"),
    Key<&PushComment::updated_at_ms>("updated_at_ms"),
});
VOSTREL_JSON_FORM(PushComment, "srvrpc.PushComment", kPushCommentJson)

constexpr auto kPushTagJson = JsonFields<PushTag>({
    Flatten<&PushTag::t, kTagCombJson>(),
    Key<&PushTag::created_at_ms>("created_at_ms"),
    Key<&PushTag::updated_at_ms>("updated_at_ms"),
});
// With name "x", created_at_ms 5 and updated_at_ms 7, the result has "name":"x", "created_at_ms":5
// and "updated_at_ms":7 side by side in one object, after the tag's other keys.
VOSTREL_JSON_FORM(PushTag, "srvrpc.PushTag", kPushTagJson)

constexpr auto kPushTeammateJson = JsonFields<PushTeammate>({
    Flatten<&PushTeammate::t, kTeammateCombJson>(),
    Key<&PushTeammate::created_at_ms>("created_at_ms"),
    Key<&PushTeammate::updated_at_ms>("updated_at_ms"),
});
VOSTREL_JSON_FORM(PushTeammate, "srvrpc.PushTeammate", kPushTeammateJson)

constexpr auto kPushRequestJson = JsonFields<PushRequest>({
    List<&PushRequest::tasks>("tasks"),
    Omit<&PushRequest::seed>("seed"),
    Omit<&PushRequest::renumber>("renumber"),
    Omit<&PushRequest::tags>("tags"),
    Omit<&PushRequest::teammates>("teammates"),
    Omit<&PushRequest::entity_tags>("entity_tags"),
    Omit<&PushRequest::edges>("edges"),
    Omit<&PushRequest::change_logs>("change_logs"),
    Omit<&PushRequest::comments>("comments"),
    Omit<&PushRequest::client>("client"),
});
// "tasks" is the one list here that uses List; the other lists use Omit, the form for members that
// may be left out. Changing one for the other alters what a push without such records looks like
// to the server.
VOSTREL_JSON_FORM(PushRequest, "srvrpc.PushRequest", kPushRequestJson)

constexpr auto kPullRequestJson = JsonFields<PullRequest>({
    Key<&PullRequest::since_seq>("since_seq"),
    Key<&PullRequest::edge_since_seq>("edge_since_seq"),
    Key<&PullRequest::log_since_seq>("log_since_seq"),
    Key<&PullRequest::comment_since_seq>("comment_since_seq"),
    Omit<&PullRequest::entity_types_supported>("entity_types_supported"),
    Key<&PullRequest::limit>("limit"),
    Omit<&PullRequest::client>("client"),
});
// The four cursors and the limit use Key, unlike the two Omit rows, so a first pull with every
// cursor at 0 still names its starting points.
VOSTREL_JSON_FORM(PullRequest, "srvrpc.PullRequest", kPullRequestJson)

constexpr auto kRenumberFinishRequestJson = JsonFields<RenumberFinishRequest>({
    List<&RenumberFinishRequest::roots>("roots"),
});
VOSTREL_JSON_FORM(RenumberFinishRequest, "srvrpc.RenumberFinishRequest", kRenumberFinishRequestJson)

constexpr auto kPushAcceptedJson = JsonFields<PushAccepted>({
    Key<&PushAccepted::uuid>("uuid"),
    Key<&PushAccepted::display_id>("display_id"),
    Key<&PushAccepted::seq>("seq"),
    Key<&PushAccepted::created>("created"),
});
// "display_id" is a Key here and an Omit in PushTask, though both members are optional.
VOSTREL_JSON_FORM(PushAccepted, "srvrpc.PushAccepted", kPushAcceptedJson)

constexpr auto kUuidReasonJson = JsonFields<UuidReason>({
    Key<&UuidReason::uuid>("uuid"),
    Key<&UuidReason::reason>("reason"),
});
// One type serves two lists of PushResponse, rejected tasks and rejected logs, so a change to it
// reaches both.
VOSTREL_JSON_FORM(UuidReason, "srvrpc.Rejected", kUuidReasonJson)

constexpr auto kUuidSeqJson = JsonFields<UuidSeq>({
    Key<&UuidSeq::uuid>("uuid"),
    Key<&UuidSeq::seq>("seq"),
});
VOSTREL_JSON_FORM(UuidSeq, "srvrpc.Accepted", kUuidSeqJson)

constexpr auto kEdgeResultJson = JsonFields<EdgeResult>({
    Key<&EdgeResult::task_uuid>("task_uuid"),
    Key<&EdgeResult::depends_on_uuid>("depends_on_uuid"),
    Key<&EdgeResult::seq>("seq"),
    Key<&EdgeResult::reason>("reason"),
});
// Accepted and rejected edges share this form, so the list an entry stands in tells the outcome,
// not the presence of "seq" or "reason".
VOSTREL_JSON_FORM(EdgeResult, "srvrpc.EdgeResult", kEdgeResultJson)

constexpr auto kPushCommentResultJson = JsonFields<PushCommentResult>({
    Key<&PushCommentResult::uuid>("uuid"),
    Key<&PushCommentResult::seq>("seq"),
    Flatten<&PushCommentResult::v, kVerdictJson>(),
});
// kVerdictJson has no VOSTREL_JSON_FORM of its own, as a verdict is only ever flattened into a
// result. Here it adds "accepted" and "reason" next to "uuid" and "seq".
VOSTREL_JSON_FORM(PushCommentResult, "srvrpc.PushCommentResult", kPushCommentResultJson)

// The results of tags, teammates and entity tags are the record with a verdict beside it.
constexpr auto kPushTagResultJson = JsonFields<PushTagResult>({
    Flatten<&PushTagResult::t, kTagCombJson>(),
    Flatten<&PushTagResult::v, kVerdictJson>(),
});
// Two flattened tables share one object, which works because their keys do not overlap. A tag with
// key "reason", say, would make one JSON value feed two members.
VOSTREL_JSON_FORM(PushTagResult, "srvrpc.TagComb", kPushTagResultJson)

constexpr auto kPushTeammateResultJson = JsonFields<PushTeammateResult>({
    Flatten<&PushTeammateResult::t, kTeammateCombJson>(),
    Flatten<&PushTeammateResult::v, kVerdictJson>(),
});
VOSTREL_JSON_FORM(PushTeammateResult, "srvrpc.TeammateComb", kPushTeammateResultJson)

constexpr auto kPushEntityTagResultJson = JsonFields<PushEntityTagResult>({
    Flatten<&PushEntityTagResult::t, kEntityTagCombJson>(),
    Flatten<&PushEntityTagResult::v, kVerdictJson>(),
});
VOSTREL_JSON_FORM(PushEntityTagResult, "srvrpc.EntityTagComb", kPushEntityTagResultJson)

constexpr auto kPushResponseJson = JsonFields<PushResponse>({
    Key<&PushResponse::accepted>("accepted"),
    Key<&PushResponse::rejected>("rejected"),
    Key<&PushResponse::edge_accepted>("edge_accepted"),
    Key<&PushResponse::edge_rejected>("edge_rejected"),
    Key<&PushResponse::edge_supported>("edge_supported"),
    Key<&PushResponse::log_accepted>("log_accepted"),
    Key<&PushResponse::log_rejected>("log_rejected"),
    Key<&PushResponse::log_supported>("log_supported"),
    Key<&PushResponse::comment_accepted>("comment_accepted"),
    Key<&PushResponse::comment_rejected>("comment_rejected"),
    Key<&PushResponse::comment_supported>("comment_supported"),
    Key<&PushResponse::log_entity_supported>("log_entity_supported"),
    Key<&PushResponse::comment_entity_supported>("comment_entity_supported"),
    Key<&PushResponse::field_supported>("field_supported"),
    Key<&PushResponse::next_seq>("next_seq"),
    Key<&PushResponse::tags>("tags"),
    Key<&PushResponse::teammates>("teammates"),
    Key<&PushResponse::entity_tags>("entity_tags"),
});
// The element types convert through their own forms, so the tags list reads each entry with the
// PushTagResult table, record and verdict together.
VOSTREL_JSON_FORM(PushResponse, "srvrpc.PushResponse", kPushResponseJson)

constexpr auto kPullTaskJson = JsonFields<PullTask>({
    Key<&PullTask::uuid>("uuid"),
    Key<&PullTask::hlc>("hlc"),
    Key<&PullTask::display_id>("display_id"),
    Key<&PullTask::parent_uuid>("parent_uuid"),
    Key<&PullTask::root_uuid>("root_uuid"),
    Key<&PullTask::depth>("depth"),
    Key<&PullTask::sort_order>("sort_order"),
    Key<&PullTask::title>("title"),
    Key<&PullTask::description>("description"),
    Key<&PullTask::status>("status"),
    Key<&PullTask::priority>("priority"),
    Key<&PullTask::progress>("progress"),
    Key<&PullTask::star>("star"),
    Key<&PullTask::date_lock>("date_lock"),
    Key<&PullTask::start_date_ms>("start_date_ms"),
    Key<&PullTask::due_date_ms>("due_date_ms"),
    Key<&PullTask::completed_at_ms>("completed_at_ms"),
    Key<&PullTask::deleted_at_ms>("deleted_at_ms"),
    Key<&PullTask::created_at_ms>("created_at_ms"),
    Key<&PullTask::updated_at_ms>("updated_at_ms"),
    Key<&PullTask::points_centi>("points_centi"),
    Key<&PullTask::assignee_uuid>("assignee_uuid"),
    Key<&PullTask::field_hlc>("field_hlc"),
    Key<&PullTask::seq>("seq"),
    Key<&PullTask::tag_uuids>("tag_uuids"),
    Key<&PullTask::purged_at_ms>("purged_at_ms"),
});
// This form is flat and complete, unlike PushTask, which sends its values as a free "fields"
// object. A new task column therefore needs a member and a row here, while the push table can
// carry it unchanged.
VOSTREL_JSON_FORM(PullTask, "srvrpc.PullTask", kPullTaskJson)

constexpr auto kPullEdgeJson = JsonFields<PullEdge>({
    Key<&PullEdge::task_uuid>("task_uuid"),
    Key<&PullEdge::depends_on_uuid>("depends_on_uuid"),
    Key<&PullEdge::type>("type"),
    Key<&PullEdge::deleted_at_ms>("deleted_at_ms"),
    Key<&PullEdge::hlc>("hlc"),
    Key<&PullEdge::seq>("seq"),
});
VOSTREL_JSON_FORM(PullEdge, "srvrpc.PullEdge", kPullEdgeJson)

constexpr auto kPullChangeLogJson = JsonFields<PullChangeLog>({
    Flatten<&PullChangeLog::l, kChangeLogCombJson>(),
    Key<&PullChangeLog::seq>("seq"),
});
// The log's keys and "seq" sit in one object. The name given is that of the plain log record, so
// the two types are told apart only in C++.
VOSTREL_JSON_FORM(PullChangeLog, "srvrpc.ChangeLogComb", kPullChangeLogJson)

constexpr auto kPullCommentJson = JsonFields<PullComment>({
    Flatten<&PullComment::c, kCommentCombJson>(),
    Key<&PullComment::created_at_ms>("created_at_ms"),
    Key<&PullComment::updated_at_ms>("updated_at_ms"),
    Key<&PullComment::seq>("seq"),
});
VOSTREL_JSON_FORM(PullComment, "srvrpc.CommentComb", kPullCommentJson)

constexpr auto kPullTagJson = JsonFields<PullTag>({
    Flatten<&PullTag::t, kTagCombJson>(),
    Key<&PullTag::updated_at_ms>("updated_at_ms"),
});
// Only the update time is taken beside the tag; PullTeammate below reads a creation time as well.
VOSTREL_JSON_FORM(PullTag, "srvrpc.TagComb", kPullTagJson)

constexpr auto kPullTeammateJson = JsonFields<PullTeammate>({
    Flatten<&PullTeammate::t, kTeammateCombJson>(),
    Key<&PullTeammate::created_at_ms>("created_at_ms"),
    Key<&PullTeammate::updated_at_ms>("updated_at_ms"),
});
VOSTREL_JSON_FORM(PullTeammate, "srvrpc.TeammateComb", kPullTeammateJson)

constexpr auto kPullResponseJson = JsonFields<PullResponse>({
    Key<&PullResponse::tasks>("tasks"),
    Key<&PullResponse::next_seq>("next_seq"),
    Key<&PullResponse::has_more>("has_more"),
    Key<&PullResponse::edges>("edges"),
    Key<&PullResponse::edge_next_seq>("edge_next_seq"),
    Key<&PullResponse::edge_has_more>("edge_has_more"),
    Key<&PullResponse::edge_supported>("edge_supported"),
    Key<&PullResponse::logs>("logs"),
    Key<&PullResponse::log_next_seq>("log_next_seq"),
    Key<&PullResponse::log_has_more>("log_has_more"),
    Key<&PullResponse::log_supported>("log_supported"),
    Key<&PullResponse::comments>("comments"),
    Key<&PullResponse::comment_next_seq>("comment_next_seq"),
    Key<&PullResponse::comment_has_more>("comment_has_more"),
    Key<&PullResponse::comment_supported>("comment_supported"),
    Key<&PullResponse::log_entity_supported>("log_entity_supported"),
    Key<&PullResponse::comment_entity_supported>("comment_entity_supported"),
    Key<&PullResponse::assignee_supported>("assignee_supported"),
    Key<&PullResponse::field_supported>("field_supported"),
    Key<&PullResponse::owner_root_uuid>("owner_root_uuid"),
    Key<&PullResponse::owner_task_count>("owner_task_count"),
    Key<&PullResponse::owner_task_count_supported>("owner_task_count_supported"),
    Key<&PullResponse::tags>("tags"),
    Key<&PullResponse::tags_head_ms>("tags_head_ms"),
    Key<&PullResponse::tags_head_supported>("tags_head_supported"),
    Key<&PullResponse::teammates>("teammates"),
    Key<&PullResponse::teammates_supported>("teammates_supported"),
    Key<&PullResponse::entity_tags>("entity_tags"),
    Key<&PullResponse::entity_tags_supported>("entity_tags_supported"),
    Key<&PullResponse::logs_purged_before_ms>("logs_purged_before_ms"),
});
// Tasks, edges, logs and comments each have a list, a next cursor and a has_more flag. Tags,
// teammates and entity tags have neither cursor nor has_more, so a loop over pages can be steered
// only by the first four.
VOSTREL_JSON_FORM(PullResponse, "srvrpc.PullResponse", kPullResponseJson)

constexpr auto kHeadResponseJson = JsonFields<HeadResponse>({
    Key<&HeadResponse::task_seq>("task_seq"),
    Key<&HeadResponse::edge_seq>("edge_seq"),
    Key<&HeadResponse::log_seq>("log_seq"),
    Key<&HeadResponse::comment_seq>("comment_seq"),
    Key<&HeadResponse::tags_ms>("tags_ms"),
    Key<&HeadResponse::head_supported>("head_supported"),
});
// Four sequence numbers line up with the four pull cursors; tags have a time in milliseconds
// instead, so "tags_ms" must not be compared with a sequence.
VOSTREL_JSON_FORM(HeadResponse, "srvrpc.HeadResponse", kHeadResponseJson)

constexpr auto kRenumberRepairJson = JsonFields<RenumberRepair>({
    Key<&RenumberRepair::task_uuid>("task_uuid"),
    Key<&RenumberRepair::display_id>("display_id"),
});
VOSTREL_JSON_FORM(RenumberRepair, "srvrpc.RenumberRepair", kRenumberRepairJson)

constexpr auto kRenumberFinishResponseJson = JsonFields<RenumberFinishResponse>({
    Key<&RenumberFinishResponse::tombstones_cleared>("tombstones_cleared"),
    Key<&RenumberFinishResponse::duplicates_repaired>("duplicates_repaired"),
    Key<&RenumberFinishResponse::repairs>("repairs"),
    Key<&RenumberFinishResponse::display_ids_filled>("display_ids_filled"),
});
// "repairs" holds records and the other three rows are plain counts. The key "duplicates_repaired"
// is read as sent and is not checked against the length of "repairs".
VOSTREL_JSON_FORM(RenumberFinishResponse, "srvrpc.RenumberFinishResponse", kRenumberFinishResponseJson)

}  // namespace vostrel::cloud
