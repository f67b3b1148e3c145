// The records of the four sync calls (Task.Push, Task.Pull, Task.Head,
// Task.RenumberFinish). Requests write themselves in wire order; answers read
// themselves the way Go's decoder does, keeping a missing or null list
// (nullopt) apart from an empty one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/json.h"

namespace vostrel::cloud {

using model::Json;
using model::OJson;

// Declares no comparison operators, so ordering two stamps is left to the code that uses them. The
// counter is 32 bits wide, with 2147483647 as its largest value.
struct HLCStamp {
  int64_t ms = 0;
  int32_t counter = 0;
  std::string node;
};

// Optional in PushRequest and PullRequest, and not part of RenumberFinishRequest.
struct ClientInfoWire {
  std::string app_version;
  int64_t app_ver_number = 0;
  int64_t schema_version = 0;
  std::string platform;
  std::string device_id;
  std::string device_model;
};

// Carries changes by field name, not a full row: only the names present in `fields` are sent.
struct PushTask {
  std::string uuid;
  HLCStamp hlc;
  std::string client_change_id;
  // Field name to stamp, with the stamp as text and not as an HLCStamp.
  std::map<std::string, std::string> field_hlc;
  // The default must be spelled out, as a default-built Json is null.
  Json fields = Json::object();  // field name -> value
  std::optional<int64_t> display_id;
};

// Identified by its pair of task ids. The result records do not return client_change_id, so an
// answer is matched by those ids.
struct PushEdge {
  std::string task_uuid;
  std::string depends_on_uuid;
  std::string type;
  bool deleted = false;
  HLCStamp hlc;
  std::string client_change_id;
};

// Used in both directions: PushChangeLog is this same type, and PullChangeLog wraps it.
struct ChangeLogComb {
  std::string uuid;
  std::string entity_type;
  std::string entity_uuid;
  std::string task_uuid;
  // An array by default, as a default-built Json would be null.
  Json changes = Json::array();
  std::string source;
  std::string operator_;  // "operator"
  std::string platform;
  int64_t created_at = 0;
};
using PushChangeLog = ChangeLogComb;

// Holds the part common to pushed and pulled comments; the times and the sequence number are added
// by the wrappers.
struct CommentComb {
  std::string uuid;
  std::string entity_type;
  std::string entity_uuid;
  std::string task_uuid;
  std::string content;
  int64_t edit_count = 0;
  bool deleted = false;
  HLCStamp hlc;
};

struct PushComment {
  CommentComb c;
  std::string client_change_id;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};

struct TagComb {
  std::string uuid;
  std::string name;
  std::string color;
  // Nullopt means no deletion time is known, which differs from a time of 0.
  std::optional<int64_t> deleted_at_ms;
  HLCStamp hlc;
};

struct TeammateComb {
  std::string uuid;
  std::string nickname;
  std::string email;
  std::string phone;
  std::string remark;
  std::optional<std::string> account_id;
  HLCStamp hlc;
};

// Has no uuid, so a link is named by entity type, entity uuid and tag uuid together. It is pushed
// and pulled without a wrapper, hence the alias PushEntityTag.
struct EntityTagComb {
  std::string entity_type;
  std::string entity_uuid;
  std::string tag_uuid;
  std::optional<int64_t> deleted_at_ms;
  HLCStamp hlc;
};

struct PushTag {
  TagComb t;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};
struct PushTeammate {
  TeammateComb t;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};
using PushEntityTag = EntityTagComb;

// The flags and lists start empty, so a caller fills in only what it pushes.
struct PushRequest {
  std::vector<PushTask> tasks;
  bool seed = false;
  bool renumber = false;
  std::vector<PushTag> tags;
  std::vector<PushTeammate> teammates;
  std::vector<PushEntityTag> entity_tags;
  std::vector<PushEdge> edges;
  std::vector<PushChangeLog> change_logs;
  std::vector<PushComment> comments;
  std::optional<ClientInfoWire> client;
};

// Defaults to not accepted, so a result without a verdict does not pass for a success.
struct Verdict {
  bool accepted = false;
  std::string reason;
};

struct PushAccepted {
  std::string uuid;
  std::optional<int64_t> display_id;
  int64_t seq = 0;
  bool created = false;
};
struct UuidReason {
  std::string uuid;
  std::string reason;
};
struct UuidSeq {
  std::string uuid;
  int64_t seq = 0;
};
// In a rejected entry `seq` may simply be its default 0, so read it only from the accepted list.
struct EdgeResult {
  std::string task_uuid;
  std::string depends_on_uuid;
  int64_t seq = 0;
  std::string reason;
};
struct PushCommentResult {
  std::string uuid;
  int64_t seq = 0;
  Verdict v;
};
// Tags, teammates and entity tags come back in one list each, so v.accepted must be checked per
// entry; tasks, edges, logs and comments have separate accepted and rejected lists.
struct PushTagResult {
  TagComb t;
  Verdict v;
};
struct PushTeammateResult {
  TeammateComb t;
  Verdict v;
};
struct PushEntityTagResult {
  EntityTagComb t;
  Verdict v;
};

// Check a list for nullopt before walking it. The bool flags default to false, so an answer that
// lacks one reads as not supported.
struct PushResponse {
  std::optional<std::vector<PushAccepted>> accepted;
  std::optional<std::vector<UuidReason>> rejected;
  std::optional<std::vector<EdgeResult>> edge_accepted;
  std::optional<std::vector<EdgeResult>> edge_rejected;
  bool edge_supported = false;
  std::optional<std::vector<UuidSeq>> log_accepted;
  std::optional<std::vector<UuidReason>> log_rejected;
  bool log_supported = false;
  std::optional<std::vector<PushCommentResult>> comment_accepted;
  std::optional<std::vector<PushCommentResult>> comment_rejected;
  bool comment_supported = false;
  bool log_entity_supported = false;
  bool comment_entity_supported = false;
  // Named like the flags around it but holds a list of names, not a yes or no.
  std::optional<std::vector<std::string>> field_supported;
  int64_t next_seq = 0;
  std::optional<std::vector<PushTagResult>> tags;
  std::optional<std::vector<PushTeammateResult>> teammates;
  std::optional<std::vector<PushEntityTagResult>> entity_tags;
};

// Tags, teammates and entity tags have no cursor here, so a caller cannot ask for them from a
// given position.
struct PullRequest {
  int64_t since_seq = 0;
  int64_t edge_since_seq = 0;
  int64_t log_since_seq = 0;
  int64_t comment_since_seq = 0;
  bool entity_types_supported = false;
  int64_t limit = 0;
  std::optional<ClientInfoWire> client;
};

struct PullTask {
  std::string uuid;
  HLCStamp hlc;
  std::optional<int64_t> display_id;
  std::optional<std::string> parent_uuid;
  std::string root_uuid;
  int64_t depth = 0;
  int64_t sort_order = 0;
  std::string title;
  std::string description;
  int64_t status = 0;
  int64_t priority = 0;
  double progress = 0;
  int64_t star = 0;
  std::optional<int64_t> date_lock;
  std::optional<int64_t> start_date_ms;
  std::optional<int64_t> due_date_ms;
  std::optional<int64_t> completed_at_ms;
  std::optional<int64_t> deleted_at_ms;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
  std::optional<int64_t> points_centi;
  std::optional<std::string> assignee_uuid;
  std::map<std::string, std::string> field_hlc;
  int64_t seq = 0;
  // Three cases to keep apart: nullopt when no list came, an empty list for a task with no tags,
  // and a filled one. Treating the first as the second would drop tags on the strength of an
  // answer that did not mention them.
  std::optional<std::vector<std::string>> tag_uuids;
  // Plain and not optional, unlike deleted_at_ms: a missing value and 0 read the same.
  int64_t purged_at_ms = 0;
};

struct PullEdge {
  std::string task_uuid;
  std::string depends_on_uuid;
  std::string type;
  std::optional<int64_t> deleted_at_ms;
  HLCStamp hlc;
  int64_t seq = 0;
};
struct PullChangeLog {
  ChangeLogComb l;
  int64_t seq = 0;
};
struct PullComment {
  CommentComb c;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
  int64_t seq = 0;
};
struct PullTag {
  TagComb t;
  int64_t updated_at_ms = 0;
};
struct PullTeammate {
  TeammateComb t;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};

// Each stream moves on by its own next cursor and has_more flag, so one may be finished while
// another still has pages. Tasks have no supported flag of their own.
struct PullResponse {
  std::optional<std::vector<PullTask>> tasks;
  int64_t next_seq = 0;
  bool has_more = false;
  std::optional<std::vector<PullEdge>> edges;
  int64_t edge_next_seq = 0;
  bool edge_has_more = false;
  bool edge_supported = false;
  std::optional<std::vector<PullChangeLog>> logs;
  int64_t log_next_seq = 0;
  bool log_has_more = false;
  bool log_supported = false;
  std::optional<std::vector<PullComment>> comments;
  int64_t comment_next_seq = 0;
  bool comment_has_more = false;
  bool comment_supported = false;
  bool log_entity_supported = false;
  bool comment_entity_supported = false;
  bool assignee_supported = false;
  std::optional<std::vector<std::string>> field_supported;
  std::string owner_root_uuid;
  int64_t owner_task_count = 0;
  // Tells a real count of 0 from an answer that gave no count.
  bool owner_task_count_supported = false;
  std::optional<std::vector<PullTag>> tags;
  int64_t tags_head_ms = 0;
  bool tags_head_supported = false;
  std::optional<std::vector<PullTeammate>> teammates;
  bool teammates_supported = false;
  std::optional<std::vector<EntityTagComb>> entity_tags;
  bool entity_tags_supported = false;
  int64_t logs_purged_before_ms = 0;
};

// All zeros is also what a default-built value holds, so head_supported has to be checked before
// the numbers are used.
struct HeadResponse {
  int64_t task_seq = 0;
  int64_t edge_seq = 0;
  int64_t log_seq = 0;
  int64_t comment_seq = 0;
  int64_t tags_ms = 0;
  bool head_supported = false;
};

struct RenumberFinishRequest {
  std::vector<std::string> roots;
};
struct RenumberRepair {
  std::string task_uuid;
  int64_t display_id = 0;
};
struct RenumberFinishResponse {
  int64_t tombstones_cleared = 0;
  int64_t duplicates_repaired = 0;
  // A plain vector, unlike the lists of the push and pull answers, so here a missing list and an
  // empty one look the same.
  std::vector<RenumberRepair> repairs;
  int64_t display_ids_filled = 0;
};

// Wire forms.
void to_json(OJson& j, const HLCStamp& v);
// nlohmann finds these functions through the record's namespace, so they must stay in
// vostrel::cloud. Writing uses the ordered type and reading the plain one.
void from_json(const Json& j, HLCStamp& v);
void to_json(OJson& j, const ClientInfoWire& v);
void from_json(const Json& j, ClientInfoWire& v);
void to_json(OJson& j, const PushTask& v);
void to_json(OJson& j, const PushEdge& v);
void to_json(OJson& j, const ChangeLogComb& v);
void from_json(const Json& j, ChangeLogComb& v);
void to_json(OJson& j, const PushComment& v);
void to_json(OJson& j, const PushTag& v);
void to_json(OJson& j, const PushTeammate& v);
// Both directions are declared because the same type is pushed and pulled.
void to_json(OJson& j, const EntityTagComb& v);
void from_json(const Json& j, EntityTagComb& v);
void to_json(OJson& j, const PushRequest& v);
void to_json(OJson& j, const PullRequest& v);
void to_json(OJson& j, const RenumberFinishRequest& v);
void from_json(const Json& j, PushAccepted& v);
void from_json(const Json& j, UuidReason& v);
void from_json(const Json& j, UuidSeq& v);
void from_json(const Json& j, EdgeResult& v);
void from_json(const Json& j, PushCommentResult& v);
// Reading only: a pushed tag is written by PushTag, which flattens the tag's table and does not
// call a to_json for TagComb.
void from_json(const Json& j, TagComb& v);
void from_json(const Json& j, TeammateComb& v);
void from_json(const Json& j, PushTagResult& v);
void from_json(const Json& j, PushTeammateResult& v);
void from_json(const Json& j, PushEntityTagResult& v);
void from_json(const Json& j, PushResponse& v);
void from_json(const Json& j, PullTask& v);
void from_json(const Json& j, PullEdge& v);
void from_json(const Json& j, PullChangeLog& v);
void from_json(const Json& j, CommentComb& v);
void from_json(const Json& j, PullComment& v);
void from_json(const Json& j, PullTag& v);
void from_json(const Json& j, PullTeammate& v);
void from_json(const Json& j, PullResponse& v);
void from_json(const Json& j, HeadResponse& v);
void from_json(const Json& j, RenumberRepair& v);
void from_json(const Json& j, RenumberFinishResponse& v);

}  // namespace vostrel::cloud
