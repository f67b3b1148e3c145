#include "core/meta/wire.h"

namespace vostrel::meta {

using model::ExpectObject;
using model::Get;
using model::Json;
using model::OJson;
using model::Put;
using model::PutOmit;

void WriteUuidMeta(OJson& j, const UuidMeta& v) {
  Put(j, "uuid", v.UUID);
}
void ReadUuidMeta(const Json& j, UuidMeta& v) {
  Get(j, "uuid", v.UUID);
}
void WriteTaskRef(OJson& j, const TaskRef& v) {
  Put(j, "task_uuid", v.TaskUUID);
}
void ReadTaskRef(const Json& j, TaskRef& v) {
  Get(j, "task_uuid", v.TaskUUID);
}
void WriteEdgeKey(OJson& j, const EdgeKey& v) {
  Put(j, "task_uuid", v.TaskUUID);
  Put(j, "depends_on_uuid", v.DependsOnUUID);
}
void ReadEdgeKey(const Json& j, EdgeKey& v) {
  Get(j, "task_uuid", v.TaskUUID);
  Get(j, "depends_on_uuid", v.DependsOnUUID);
}

void to_json(OJson& j, const UuidMeta& v) {
  j = OJson::object();
  WriteUuidMeta(j, v);
}
void from_json(const Json& j, UuidMeta& v) {
  ExpectObject(j, "meta.UuidMeta");
  ReadUuidMeta(j, v);
}

void to_json(OJson& j, const TaskRef& v) {
  j = OJson::object();
  WriteTaskRef(j, v);
}
void from_json(const Json& j, TaskRef& v) {
  ExpectObject(j, "meta.TaskRef");
  ReadTaskRef(j, v);
}

void to_json(OJson& j, const Timestamps& v) {
  j = OJson::object();
  Put(j, "created_at_ms", v.CreatedAtMS);
  Put(j, "updated_at_ms", v.UpdatedAtMS);
}
void from_json(const Json& j, Timestamps& v) {
  ExpectObject(j, "meta.Timestamps");
  Get(j, "created_at_ms", v.CreatedAtMS);
  Get(j, "updated_at_ms", v.UpdatedAtMS);
}

void to_json(OJson& j, const EdgeKey& v) {
  j = OJson::object();
  WriteEdgeKey(j, v);
}
void from_json(const Json& j, EdgeKey& v) {
  ExpectObject(j, "meta.EdgeKey");
  ReadEdgeKey(j, v);
}

void to_json(OJson& j, const Verdict& v) {
  j = OJson::object();
  Put(j, "accepted", v.Accepted);
  PutOmit(j, "reason", v.Reason);
}
void from_json(const Json& j, Verdict& v) {
  ExpectObject(j, "meta.Verdict");
  Get(j, "accepted", v.Accepted);
  Get(j, "reason", v.Reason);
}

void to_json(OJson& j, const SyncComb& v) {
  j = OJson::object();
  WriteUuidMeta(j, v);
  Put(j, "hlc", v.HLC);
}
void from_json(const Json& j, SyncComb& v) {
  ExpectObject(j, "meta.SyncComb");
  ReadUuidMeta(j, v);
  Get(j, "hlc", v.HLC);
}

void to_json(OJson& j, const TagComb& v) {
  j = OJson::object();
  WriteUuidMeta(j, v);
  Put(j, "name", v.Name);
  Put(j, "color", v.Color);
  Put(j, "deleted_at_ms", v.DeletedAtMS);
  Put(j, "hlc", v.HLC);
}
void from_json(const Json& j, TagComb& v) {
  ExpectObject(j, "meta.TagComb");
  ReadUuidMeta(j, v);
  Get(j, "name", v.Name);
  Get(j, "color", v.Color);
  Get(j, "deleted_at_ms", v.DeletedAtMS);
  Get(j, "hlc", v.HLC);
}

void to_json(OJson& j, const EntityTagComb& v) {
  j = OJson::object();
  Put(j, "entity_type", v.EntityType);
  Put(j, "entity_uuid", v.EntityUUID);
  Put(j, "tag_uuid", v.TagUUID);
  Put(j, "deleted_at_ms", v.DeletedAtMS);
  Put(j, "hlc", v.HLC);
}
void from_json(const Json& j, EntityTagComb& v) {
  ExpectObject(j, "meta.EntityTagComb");
  Get(j, "entity_type", v.EntityType);
  Get(j, "entity_uuid", v.EntityUUID);
  Get(j, "tag_uuid", v.TagUUID);
  Get(j, "deleted_at_ms", v.DeletedAtMS);
  Get(j, "hlc", v.HLC);
}

void to_json(OJson& j, const TeammateComb& v) {
  j = OJson::object();
  WriteUuidMeta(j, v);
  Put(j, "nickname", v.Nickname);
  Put(j, "email", v.Email);
  Put(j, "phone", v.Phone);
  Put(j, "remark", v.Remark);
  Put(j, "account_id", v.AccountID);
  Put(j, "hlc", v.HLC);
}
void from_json(const Json& j, TeammateComb& v) {
  ExpectObject(j, "meta.TeammateComb");
  ReadUuidMeta(j, v);
  Get(j, "nickname", v.Nickname);
  Get(j, "email", v.Email);
  Get(j, "phone", v.Phone);
  Get(j, "remark", v.Remark);
  Get(j, "account_id", v.AccountID);
  Get(j, "hlc", v.HLC);
}

void to_json(OJson& j, const CommentComb& v) {
  j = OJson::object();
  WriteUuidMeta(j, v);
  PutOmit(j, "entity_type", v.EntityType);
  PutOmit(j, "entity_uuid", v.EntityUUID);
  Put(j, "task_uuid", v.TaskUUID);
  Put(j, "content", v.Content);
  Put(j, "edit_count", v.EditCount);
  Put(j, "deleted", v.Deleted);
  Put(j, "hlc", v.HLC);
}
void from_json(const Json& j, CommentComb& v) {
  ExpectObject(j, "meta.CommentComb");
  ReadUuidMeta(j, v);
  Get(j, "entity_type", v.EntityType);
  Get(j, "entity_uuid", v.EntityUUID);
  Get(j, "task_uuid", v.TaskUUID);
  Get(j, "content", v.Content);
  Get(j, "edit_count", v.EditCount);
  Get(j, "deleted", v.Deleted);
  Get(j, "hlc", v.HLC);
}

void to_json(OJson& j, const ChangeLogComb& v) {
  j = OJson::object();
  WriteUuidMeta(j, v);
  PutOmit(j, "entity_type", v.EntityType);
  PutOmit(j, "entity_uuid", v.EntityUUID);
  Put(j, "task_uuid", v.TaskUUID);
  Put(j, "changes", v.Changes);
  Put(j, "source", v.Source);
  Put(j, "operator", v.Operator);
  Put(j, "platform", v.Platform);
  Put(j, "created_at", v.CreatedAt);
}
void from_json(const Json& j, ChangeLogComb& v) {
  ExpectObject(j, "meta.ChangeLogComb");
  ReadUuidMeta(j, v);
  Get(j, "entity_type", v.EntityType);
  Get(j, "entity_uuid", v.EntityUUID);
  Get(j, "task_uuid", v.TaskUUID);
  if (auto it = j.find("changes"); it != j.end()) v.Changes = OJson(*it);
  Get(j, "source", v.Source);
  Get(j, "operator", v.Operator);
  Get(j, "platform", v.Platform);
  Get(j, "created_at", v.CreatedAt);
}

}  // namespace vostrel::meta
