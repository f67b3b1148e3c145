#include "core/cloud/sync_records.h"

namespace vostrel::cloud {

using model::ExpectObject;
using model::Get;
using model::Put;
using model::PutOmit;

namespace {
template <class T>
void PutObj(OJson& j, const char* key, const T& v) {
  OJson o;
  to_json(o, v);
  Put(j, key, o);
}
template <class T>
void PutListOmit(OJson& j, const char* key, const std::vector<T>& v) {
  if (v.empty()) return;
  OJson a = OJson::array();
  for (const auto& e : v) {
    OJson o;
    to_json(o, e);
    a.push_back(std::move(o));
  }
  Put(j, key, a);
}
void PutRaw(OJson& j, const char* key, const Json& v) { Put(j, key, OJson::parse(v.dump())); }
}  // namespace

void to_json(OJson& j, const HLCStamp& v) {
  j = OJson::object();
  Put(j, "ms", v.ms);
  Put(j, "counter", v.counter);
  Put(j, "node", v.node);
}
void from_json(const Json& j, HLCStamp& v) {
  ExpectObject(j, "srvrpc.HLCStamp");
  Get(j, "ms", v.ms);
  Get(j, "counter", v.counter);
  Get(j, "node", v.node);
}

void to_json(OJson& j, const ClientInfoWire& v) {
  j = OJson::object();
  Put(j, "app_version", v.app_version);
  Put(j, "app_ver_number", v.app_ver_number);
  Put(j, "schema_version", v.schema_version);
  Put(j, "platform", v.platform);
  Put(j, "device_id", v.device_id);
  Put(j, "device_model", v.device_model);
}
void from_json(const Json& j, ClientInfoWire& v) {
  ExpectObject(j, "srvrpc.ClientInfo");
  Get(j, "app_version", v.app_version);
  Get(j, "app_ver_number", v.app_ver_number);
  Get(j, "schema_version", v.schema_version);
  Get(j, "platform", v.platform);
  Get(j, "device_id", v.device_id);
  Get(j, "device_model", v.device_model);
}

void to_json(OJson& j, const PushTask& v) {
  j = OJson::object();
  Put(j, "uuid", v.uuid);
  PutObj(j, "hlc", v.hlc);
  Put(j, "client_change_id", v.client_change_id);
  OJson fh = OJson::object();
  for (const auto& [k, s] : v.field_hlc) fh[k] = s;
  Put(j, "field_hlc", fh);
  PutRaw(j, "fields", v.fields.is_null() ? Json::object() : v.fields);
  PutOmit(j, "display_id", v.display_id);
}

void to_json(OJson& j, const PushEdge& v) {
  j = OJson::object();
  Put(j, "task_uuid", v.task_uuid);
  Put(j, "depends_on_uuid", v.depends_on_uuid);
  Put(j, "type", v.type);
  Put(j, "deleted", v.deleted);
  PutObj(j, "hlc", v.hlc);
  Put(j, "client_change_id", v.client_change_id);
}

void to_json(OJson& j, const ChangeLogComb& v) {
  j = OJson::object();
  Put(j, "uuid", v.uuid);
  PutOmit(j, "entity_type", v.entity_type);
  PutOmit(j, "entity_uuid", v.entity_uuid);
  Put(j, "task_uuid", v.task_uuid);
  PutRaw(j, "changes", v.changes.is_null() ? Json::array() : v.changes);
  Put(j, "source", v.source);
  Put(j, "operator", v.operator_);
  Put(j, "platform", v.platform);
  Put(j, "created_at", v.created_at);
}
void from_json(const Json& j, ChangeLogComb& v) {
  ExpectObject(j, "srvrpc.ChangeLogComb");
  Get(j, "uuid", v.uuid);
  Get(j, "entity_type", v.entity_type);
  Get(j, "entity_uuid", v.entity_uuid);
  Get(j, "task_uuid", v.task_uuid);
  if (auto it = j.find("changes"); it != j.end()) v.changes = *it;
  Get(j, "source", v.source);
  Get(j, "operator", v.operator_);
  Get(j, "platform", v.platform);
  Get(j, "created_at", v.created_at);
}

namespace {
void PutCommentComb(OJson& j, const CommentComb& v) {
  Put(j, "uuid", v.uuid);
  PutOmit(j, "entity_type", v.entity_type);
  PutOmit(j, "entity_uuid", v.entity_uuid);
  Put(j, "task_uuid", v.task_uuid);
  Put(j, "content", v.content);
  Put(j, "edit_count", v.edit_count);
  Put(j, "deleted", v.deleted);
  PutObj(j, "hlc", v.hlc);
}
void PutTagComb(OJson& j, const TagComb& v) {
  Put(j, "uuid", v.uuid);
  Put(j, "name", v.name);
  Put(j, "color", v.color);
  Put(j, "deleted_at_ms", v.deleted_at_ms);
  PutObj(j, "hlc", v.hlc);
}
void PutTeammateComb(OJson& j, const TeammateComb& v) {
  Put(j, "uuid", v.uuid);
  Put(j, "nickname", v.nickname);
  Put(j, "email", v.email);
  Put(j, "phone", v.phone);
  Put(j, "remark", v.remark);
  Put(j, "account_id", v.account_id);
  PutObj(j, "hlc", v.hlc);
}
void GetVerdict(const Json& j, Verdict& v) {
  Get(j, "accepted", v.accepted);
  Get(j, "reason", v.reason);
}
}  // namespace

void to_json(OJson& j, const PushComment& v) {
  j = OJson::object();
  PutCommentComb(j, v.c);
  Put(j, "client_change_id", v.client_change_id);
  Put(j, "created_at_ms", v.created_at_ms);
  Put(j, "updated_at_ms", v.updated_at_ms);
}

void to_json(OJson& j, const PushTag& v) {
  j = OJson::object();
  PutTagComb(j, v.t);
  Put(j, "created_at_ms", v.created_at_ms);
  Put(j, "updated_at_ms", v.updated_at_ms);
}

void to_json(OJson& j, const PushTeammate& v) {
  j = OJson::object();
  PutTeammateComb(j, v.t);
  Put(j, "created_at_ms", v.created_at_ms);
  Put(j, "updated_at_ms", v.updated_at_ms);
}

void to_json(OJson& j, const EntityTagComb& v) {
  j = OJson::object();
  Put(j, "entity_type", v.entity_type);
  Put(j, "entity_uuid", v.entity_uuid);
  Put(j, "tag_uuid", v.tag_uuid);
  Put(j, "deleted_at_ms", v.deleted_at_ms);
  PutObj(j, "hlc", v.hlc);
}
void from_json(const Json& j, EntityTagComb& v) {
  ExpectObject(j, "srvrpc.EntityTagComb");
  Get(j, "entity_type", v.entity_type);
  Get(j, "entity_uuid", v.entity_uuid);
  Get(j, "tag_uuid", v.tag_uuid);
  Get(j, "deleted_at_ms", v.deleted_at_ms);
  Get(j, "hlc", v.hlc);
}

void to_json(OJson& j, const PushRequest& v) {
  j = OJson::object();
  OJson tasks = OJson::array();
  for (const auto& t : v.tasks) {
    OJson o;
    to_json(o, t);
    tasks.push_back(std::move(o));
  }
  Put(j, "tasks", tasks);
  PutOmit(j, "seed", v.seed);
  PutOmit(j, "renumber", v.renumber);
  PutListOmit(j, "tags", v.tags);
  PutListOmit(j, "teammates", v.teammates);
  PutListOmit(j, "entity_tags", v.entity_tags);
  PutListOmit(j, "edges", v.edges);
  PutListOmit(j, "change_logs", v.change_logs);
  PutListOmit(j, "comments", v.comments);
  if (v.client) PutObj(j, "client", *v.client);
}

void to_json(OJson& j, const PullRequest& v) {
  j = OJson::object();
  Put(j, "since_seq", v.since_seq);
  Put(j, "edge_since_seq", v.edge_since_seq);
  Put(j, "log_since_seq", v.log_since_seq);
  Put(j, "comment_since_seq", v.comment_since_seq);
  PutOmit(j, "entity_types_supported", v.entity_types_supported);
  Put(j, "limit", v.limit);
  if (v.client) PutObj(j, "client", *v.client);
}

void to_json(OJson& j, const RenumberFinishRequest& v) {
  j = OJson::object();
  Put(j, "roots", v.roots.empty() ? OJson::array() : OJson(v.roots));
}

void from_json(const Json& j, PushAccepted& v) {
  ExpectObject(j, "srvrpc.PushAccepted");
  Get(j, "uuid", v.uuid);
  Get(j, "display_id", v.display_id);
  Get(j, "seq", v.seq);
  Get(j, "created", v.created);
}
void from_json(const Json& j, UuidReason& v) {
  ExpectObject(j, "srvrpc.Rejected");
  Get(j, "uuid", v.uuid);
  Get(j, "reason", v.reason);
}
void from_json(const Json& j, UuidSeq& v) {
  ExpectObject(j, "srvrpc.Accepted");
  Get(j, "uuid", v.uuid);
  Get(j, "seq", v.seq);
}
void from_json(const Json& j, EdgeResult& v) {
  ExpectObject(j, "srvrpc.EdgeResult");
  Get(j, "task_uuid", v.task_uuid);
  Get(j, "depends_on_uuid", v.depends_on_uuid);
  Get(j, "seq", v.seq);
  Get(j, "reason", v.reason);
}
void from_json(const Json& j, PushCommentResult& v) {
  ExpectObject(j, "srvrpc.PushCommentResult");
  Get(j, "uuid", v.uuid);
  Get(j, "seq", v.seq);
  GetVerdict(j, v.v);
}
void from_json(const Json& j, TagComb& v) {
  ExpectObject(j, "srvrpc.TagComb");
  Get(j, "uuid", v.uuid);
  Get(j, "name", v.name);
  Get(j, "color", v.color);
  Get(j, "deleted_at_ms", v.deleted_at_ms);
  Get(j, "hlc", v.hlc);
}
void from_json(const Json& j, TeammateComb& v) {
  ExpectObject(j, "srvrpc.TeammateComb");
  Get(j, "uuid", v.uuid);
  Get(j, "nickname", v.nickname);
  Get(j, "email", v.email);
  Get(j, "phone", v.phone);
  Get(j, "remark", v.remark);
  Get(j, "account_id", v.account_id);
  Get(j, "hlc", v.hlc);
}
void from_json(const Json& j, PushTagResult& v) {
  from_json(j, v.t);
  GetVerdict(j, v.v);
}
void from_json(const Json& j, PushTeammateResult& v) {
  from_json(j, v.t);
  GetVerdict(j, v.v);
}
void from_json(const Json& j, PushEntityTagResult& v) {
  from_json(j, v.t);
  GetVerdict(j, v.v);
}

void from_json(const Json& j, PushResponse& v) {
  ExpectObject(j, "srvrpc.PushResponse");
  Get(j, "accepted", v.accepted);
  Get(j, "rejected", v.rejected);
  Get(j, "edge_accepted", v.edge_accepted);
  Get(j, "edge_rejected", v.edge_rejected);
  Get(j, "edge_supported", v.edge_supported);
  Get(j, "log_accepted", v.log_accepted);
  Get(j, "log_rejected", v.log_rejected);
  Get(j, "log_supported", v.log_supported);
  Get(j, "comment_accepted", v.comment_accepted);
  Get(j, "comment_rejected", v.comment_rejected);
  Get(j, "comment_supported", v.comment_supported);
  Get(j, "log_entity_supported", v.log_entity_supported);
  Get(j, "comment_entity_supported", v.comment_entity_supported);
  Get(j, "field_supported", v.field_supported);
  Get(j, "next_seq", v.next_seq);
  Get(j, "tags", v.tags);
  Get(j, "teammates", v.teammates);
  Get(j, "entity_tags", v.entity_tags);
}

void from_json(const Json& j, PullTask& v) {
  ExpectObject(j, "srvrpc.PullTask");
  Get(j, "uuid", v.uuid);
  Get(j, "hlc", v.hlc);
  Get(j, "display_id", v.display_id);
  Get(j, "parent_uuid", v.parent_uuid);
  Get(j, "root_uuid", v.root_uuid);
  Get(j, "depth", v.depth);
  Get(j, "sort_order", v.sort_order);
  Get(j, "title", v.title);
  Get(j, "description", v.description);
  Get(j, "status", v.status);
  Get(j, "priority", v.priority);
  Get(j, "progress", v.progress);
  Get(j, "star", v.star);
  Get(j, "date_lock", v.date_lock);
  Get(j, "start_date_ms", v.start_date_ms);
  Get(j, "due_date_ms", v.due_date_ms);
  Get(j, "completed_at_ms", v.completed_at_ms);
  Get(j, "deleted_at_ms", v.deleted_at_ms);
  Get(j, "created_at_ms", v.created_at_ms);
  Get(j, "updated_at_ms", v.updated_at_ms);
  Get(j, "points_centi", v.points_centi);
  Get(j, "assignee_uuid", v.assignee_uuid);
  Get(j, "field_hlc", v.field_hlc);
  Get(j, "seq", v.seq);
  Get(j, "tag_uuids", v.tag_uuids);
  Get(j, "purged_at_ms", v.purged_at_ms);
}
void from_json(const Json& j, PullEdge& v) {
  ExpectObject(j, "srvrpc.PullEdge");
  Get(j, "task_uuid", v.task_uuid);
  Get(j, "depends_on_uuid", v.depends_on_uuid);
  Get(j, "type", v.type);
  Get(j, "deleted_at_ms", v.deleted_at_ms);
  Get(j, "hlc", v.hlc);
  Get(j, "seq", v.seq);
}
void from_json(const Json& j, PullChangeLog& v) {
  from_json(j, v.l);
  Get(j, "seq", v.seq);
}
void from_json(const Json& j, CommentComb& v) {
  ExpectObject(j, "srvrpc.CommentComb");
  Get(j, "uuid", v.uuid);
  Get(j, "entity_type", v.entity_type);
  Get(j, "entity_uuid", v.entity_uuid);
  Get(j, "task_uuid", v.task_uuid);
  Get(j, "content", v.content);
  Get(j, "edit_count", v.edit_count);
  Get(j, "deleted", v.deleted);
  Get(j, "hlc", v.hlc);
}
void from_json(const Json& j, PullComment& v) {
  from_json(j, v.c);
  Get(j, "created_at_ms", v.created_at_ms);
  Get(j, "updated_at_ms", v.updated_at_ms);
  Get(j, "seq", v.seq);
}
void from_json(const Json& j, PullTag& v) {
  from_json(j, v.t);
  Get(j, "updated_at_ms", v.updated_at_ms);
}
void from_json(const Json& j, PullTeammate& v) {
  from_json(j, v.t);
  Get(j, "created_at_ms", v.created_at_ms);
  Get(j, "updated_at_ms", v.updated_at_ms);
}

void from_json(const Json& j, PullResponse& v) {
  ExpectObject(j, "srvrpc.PullResponse");
  Get(j, "tasks", v.tasks);
  Get(j, "next_seq", v.next_seq);
  Get(j, "has_more", v.has_more);
  Get(j, "edges", v.edges);
  Get(j, "edge_next_seq", v.edge_next_seq);
  Get(j, "edge_has_more", v.edge_has_more);
  Get(j, "edge_supported", v.edge_supported);
  Get(j, "logs", v.logs);
  Get(j, "log_next_seq", v.log_next_seq);
  Get(j, "log_has_more", v.log_has_more);
  Get(j, "log_supported", v.log_supported);
  Get(j, "comments", v.comments);
  Get(j, "comment_next_seq", v.comment_next_seq);
  Get(j, "comment_has_more", v.comment_has_more);
  Get(j, "comment_supported", v.comment_supported);
  Get(j, "log_entity_supported", v.log_entity_supported);
  Get(j, "comment_entity_supported", v.comment_entity_supported);
  Get(j, "assignee_supported", v.assignee_supported);
  Get(j, "field_supported", v.field_supported);
  Get(j, "owner_root_uuid", v.owner_root_uuid);
  Get(j, "owner_task_count", v.owner_task_count);
  Get(j, "owner_task_count_supported", v.owner_task_count_supported);
  Get(j, "tags", v.tags);
  Get(j, "tags_head_ms", v.tags_head_ms);
  Get(j, "tags_head_supported", v.tags_head_supported);
  Get(j, "teammates", v.teammates);
  Get(j, "teammates_supported", v.teammates_supported);
  Get(j, "entity_tags", v.entity_tags);
  Get(j, "entity_tags_supported", v.entity_tags_supported);
  Get(j, "logs_purged_before_ms", v.logs_purged_before_ms);
}

void from_json(const Json& j, HeadResponse& v) {
  ExpectObject(j, "srvrpc.HeadResponse");
  Get(j, "task_seq", v.task_seq);
  Get(j, "edge_seq", v.edge_seq);
  Get(j, "log_seq", v.log_seq);
  Get(j, "comment_seq", v.comment_seq);
  Get(j, "tags_ms", v.tags_ms);
  Get(j, "head_supported", v.head_supported);
}

void from_json(const Json& j, RenumberRepair& v) {
  ExpectObject(j, "srvrpc.RenumberRepair");
  Get(j, "task_uuid", v.task_uuid);
  Get(j, "display_id", v.display_id);
}
void from_json(const Json& j, RenumberFinishResponse& v) {
  ExpectObject(j, "srvrpc.RenumberFinishResponse");
  Get(j, "tombstones_cleared", v.tombstones_cleared);
  Get(j, "duplicates_repaired", v.duplicates_repaired);
  Get(j, "repairs", v.repairs);
  Get(j, "display_ids_filled", v.display_ids_filled);
}

}  // namespace vostrel::cloud
