/*
 * Binds the small sync records to their JSON form: a table pairs each field with its key, and a
 * macro ties that table to the record's to_json and from_json. Records that carry a uuid take its
 * key from the shared UuidMeta table. Key names and omit choices are the wire format, so changing
 * one changes what other devices receive.
 */
#include "core/meta/wire.h"

#include "core/model/jsonform.h"

namespace vostrel::meta {

// The key tables of these three are in the header, because records elsewhere embed them.
VOSTREL_JSON_FORM(UuidMeta, "meta.UuidMeta", kUuidMetaJson)
VOSTREL_JSON_FORM(TaskRef, "meta.TaskRef", kTaskRefJson)
VOSTREL_JSON_FORM(EdgeKey, "meta.EdgeKey", kEdgeKeyJson)

constexpr auto kTimestampsJson = model::JsonFields<Timestamps>({
    model::Key<&Timestamps::CreatedAtMS>("created_at_ms"),
    model::Key<&Timestamps::UpdatedAtMS>("updated_at_ms"),
});
VOSTREL_JSON_FORM(Timestamps, "meta.Timestamps", kTimestampsJson)

constexpr auto kVerdictJson = model::JsonFields<Verdict>({
    model::Key<&Verdict::Accepted>("accepted"),
    model::Omit<&Verdict::Reason>("reason"),
});
// Cause has no entry in the table, which is what keeps it out of the JSON.
VOSTREL_JSON_FORM(Verdict, "meta.Verdict", kVerdictJson)

constexpr auto kSyncCombJson = model::JsonFields<SyncComb>({
    model::Embed<kUuidMetaJson>(),
    model::Key<&SyncComb::HLC>("hlc"),
});
VOSTREL_JSON_FORM(SyncComb, "meta.SyncComb", kSyncCombJson)

constexpr auto kTagCombJson = model::JsonFields<TagComb>({
    model::Embed<kUuidMetaJson>(),
    model::Key<&TagComb::Name>("name"),
    model::Key<&TagComb::Color>("color"),
    model::Key<&TagComb::DeletedAtMS>("deleted_at_ms"),
    model::Key<&TagComb::HLC>("hlc"),
});
// The deletion time is a plain key, not an omitted one, so a live tag says so with an explicit
// null.
VOSTREL_JSON_FORM(TagComb, "meta.TagComb", kTagCombJson)

constexpr auto kEntityTagCombJson = model::JsonFields<EntityTagComb>({
    model::Key<&EntityTagComb::EntityType>("entity_type"),
    model::Key<&EntityTagComb::EntityUUID>("entity_uuid"),
    model::Key<&EntityTagComb::TagUUID>("tag_uuid"),
    model::Key<&EntityTagComb::DeletedAtMS>("deleted_at_ms"),
    model::Key<&EntityTagComb::HLC>("hlc"),
});
// A link has no uuid of its own; entity type, entity uuid and tag uuid together name it.
VOSTREL_JSON_FORM(EntityTagComb, "meta.EntityTagComb", kEntityTagCombJson)

constexpr auto kTeammateCombJson = model::JsonFields<TeammateComb>({
    model::Embed<kUuidMetaJson>(),
    model::Key<&TeammateComb::Nickname>("nickname"),
    model::Key<&TeammateComb::Email>("email"),
    model::Key<&TeammateComb::Phone>("phone"),
    model::Key<&TeammateComb::Remark>("remark"),
    model::Key<&TeammateComb::AccountID>("account_id"),
    model::Key<&TeammateComb::HLC>("hlc"),
});
// An absent account is written as null, which stays distinct from an empty text.
VOSTREL_JSON_FORM(TeammateComb, "meta.TeammateComb", kTeammateCombJson)

constexpr auto kCommentCombJson = model::JsonFields<CommentComb>({
    model::Embed<kUuidMetaJson>(),
    model::Omit<&CommentComb::EntityType>("entity_type"),
    model::Omit<&CommentComb::EntityUUID>("entity_uuid"),
    model::Key<&CommentComb::TaskUUID>("task_uuid"),
    model::Key<&CommentComb::Content>("content"),
    model::Key<&CommentComb::EditCount>("edit_count"),
    model::Key<&CommentComb::Deleted>("deleted"),
    model::Key<&CommentComb::HLC>("hlc"),
});
// The entity pair is left out when empty, while task_uuid is always written.
VOSTREL_JSON_FORM(CommentComb, "meta.CommentComb", kCommentCombJson)

constexpr auto kChangeLogCombJson = model::JsonFields<ChangeLogComb>({
    model::Embed<kUuidMetaJson>(),
    model::Omit<&ChangeLogComb::EntityType>("entity_type"),
    model::Omit<&ChangeLogComb::EntityUUID>("entity_uuid"),
    model::Key<&ChangeLogComb::TaskUUID>("task_uuid"),
    model::Raw<&ChangeLogComb::Changes>("changes"),
    model::Key<&ChangeLogComb::Source>("source"),
    model::Key<&ChangeLogComb::Operator>("operator"),
    model::Key<&ChangeLogComb::Platform>("platform"),
    model::Key<&ChangeLogComb::CreatedAt>("created_at"),
});
// Unlike the other combs here, this one carries no clock stamp, only a creation time.
VOSTREL_JSON_FORM(ChangeLogComb, "meta.ChangeLogComb", kChangeLogCombJson)

}  // namespace vostrel::meta
