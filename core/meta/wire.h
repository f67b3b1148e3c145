// Small records the sync protocol embeds (its "combs" of one row each) and the
// fragments other records embed: a uuid, a task reference, the two times, a
// dependency edge key and a verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/meta/stamp.h"
#include "core/model/json.h"
#include "core/model/jsonform.h"

namespace vostrel::meta {

struct UuidMeta {
  std::string UUID;  // "uuid"
  friend bool operator==(const UuidMeta&, const UuidMeta&) = default;
};

struct TaskRef {
  std::string TaskUUID;  // "task_uuid"
  friend bool operator==(const TaskRef&, const TaskRef&) = default;
};

struct Timestamps {
  int64_t CreatedAtMS = 0;  // "created_at_ms"
  int64_t UpdatedAtMS = 0;  // "updated_at_ms"
  friend bool operator==(const Timestamps&, const Timestamps&) = default;
};

struct EdgeKey {
  std::string TaskUUID;       // "task_uuid"
  std::string DependsOnUUID;  // "depends_on_uuid"
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};

// The cause stays on this side: it is never written.
struct Verdict {
  bool Accepted = false;  // "accepted"
  std::string Reason;     // "reason", omit
  std::string Cause;      // never in JSON
};

struct SyncComb : UuidMeta {
  HLCStamp HLC;  // "hlc"
};

struct TagComb : UuidMeta {
  std::string Name;
  std::string Color;
  std::optional<int64_t> DeletedAtMS;  // "deleted_at_ms", null while live
  HLCStamp HLC;
};

struct EntityTagComb {
  std::string EntityType;
  std::string EntityUUID;
  std::string TagUUID;
  std::optional<int64_t> DeletedAtMS;
  HLCStamp HLC;
};

struct TeammateComb : UuidMeta {
  std::string Nickname;
  std::string Email;
  std::string Phone;
  std::string Remark;
  std::optional<std::string> AccountID;  // "account_id", null when none
  HLCStamp HLC;
};

struct CommentComb : UuidMeta {
  std::string EntityType;  // omit
  std::string EntityUUID;  // omit
  std::string TaskUUID;
  std::string Content;
  int64_t EditCount = 0;
  bool Deleted = false;
  HLCStamp HLC;
};

struct ChangeLogComb : UuidMeta {
  std::string EntityType;  // omit
  std::string EntityUUID;  // omit
  std::string TaskUUID;
  model::OJson Changes;  // carried as received
  std::string Source;    // source, operator and platform are written even when empty
  std::string Operator;
  std::string Platform;
  int64_t CreatedAt = 0;  // "created_at", ms
};

// The fragments' keys, for records that embed them.
inline constexpr auto kUuidMetaJson = model::JsonFields<UuidMeta>({model::Key<&UuidMeta::UUID>("uuid")});
inline constexpr auto kTaskRefJson = model::JsonFields<TaskRef>({model::Key<&TaskRef::TaskUUID>("task_uuid")});
inline constexpr auto kEdgeKeyJson = model::JsonFields<EdgeKey>({
    model::Key<&EdgeKey::TaskUUID>("task_uuid"),
    model::Key<&EdgeKey::DependsOnUUID>("depends_on_uuid"),
});

void to_json(model::OJson& j, const UuidMeta& v);
void from_json(const model::Json& j, UuidMeta& v);
void to_json(model::OJson& j, const TaskRef& v);
void from_json(const model::Json& j, TaskRef& v);
void to_json(model::OJson& j, const Timestamps& v);
void from_json(const model::Json& j, Timestamps& v);
void to_json(model::OJson& j, const EdgeKey& v);
void from_json(const model::Json& j, EdgeKey& v);
void to_json(model::OJson& j, const Verdict& v);
void from_json(const model::Json& j, Verdict& v);
void to_json(model::OJson& j, const SyncComb& v);
void from_json(const model::Json& j, SyncComb& v);
void to_json(model::OJson& j, const TagComb& v);
void from_json(const model::Json& j, TagComb& v);
void to_json(model::OJson& j, const EntityTagComb& v);
void from_json(const model::Json& j, EntityTagComb& v);
void to_json(model::OJson& j, const TeammateComb& v);
void from_json(const model::Json& j, TeammateComb& v);
void to_json(model::OJson& j, const CommentComb& v);
void from_json(const model::Json& j, CommentComb& v);
void to_json(model::OJson& j, const ChangeLogComb& v);
void from_json(const model::Json& j, ChangeLogComb& v);

}  // namespace vostrel::meta
