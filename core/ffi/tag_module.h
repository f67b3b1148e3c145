// Tags: the tag list, recent tags, search and the tags of non-task entities.
#pragma once

#include <map>
#include <memory>

#include "core/ffi/rpc.h"
#include "core/service/tag_entity_service.h"
#include "core/service/tag_service.h"

namespace vostrel::ffi {

// Stands in for params where a call takes none, so that List has the same shape as the other
// handlers: context, params, reply.
struct TagNoParams {
  static auto fields() { return Fields(); }
};
// Shared by Create, which uses both fields, and GetByName, which reads Name only.
struct TagNameParams {
  std::string Name, Color;
  static auto fields() { return Fields(F("name", &TagNameParams::Name), F("color", &TagNameParams::Color)); }
};
struct TagUUIDsParams {
  std::vector<std::string> TagUUIDs;
  static auto fields() { return Fields(F("tag_uuids", &TagUUIDsParams::TagUUIDs)); }
};
// Plain strings, not optionals: Update passes all three on and cannot tell a field that was left
// out from one sent empty.
struct TagUpdateParams {
  std::string UUID, Name, Color;
  static auto fields() {
    return Fields(F("uuid", &TagUpdateParams::UUID), F("name", &TagUpdateParams::Name),
                  F("color", &TagUpdateParams::Color));
  }
};
// Delete takes the numeric ID, whereas Update finds its tag by UUID; the two keys are not
// interchangeable.
struct TagIDParams {
  int64_t ID = 0;
  static auto fields() { return Fields(F("id", &TagIDParams::ID)); }
};
struct TagQueryParams {
  std::string Query;
  static auto fields() { return Fields(F("query", &TagQueryParams::Query)); }
};
// ListRecent keeps values from 0 to 50 and turns others into 0, the same value as the default
// here.
struct TagLimitParams {
  int64_t Limit = 0;
  static auto fields() { return Fields(F("limit", &TagLimitParams::Limit)); }
};
// EntityType and EntityUUID name the entity together, and TagUUIDs is the list that SetForEntity
// hands to the service in one call.
struct TagSetEntityParams {
  std::string EntityType, EntityUUID;
  std::vector<std::string> TagUUIDs;
  static auto fields() {
    return Fields(F("entity_type", &TagSetEntityParams::EntityType), F("entity_uuid", &TagSetEntityParams::EntityUUID),
                  F("tag_uuids", &TagSetEntityParams::TagUUIDs));
  }
};
struct TagEntityParams {
  std::string EntityType, EntityUUID;
  static auto fields() {
    return Fields(F("entity_type", &TagEntityParams::EntityType), F("entity_uuid", &TagEntityParams::EntityUUID));
  }
};
// One EntityType applies to the whole list, so entities of two types need two calls.
struct TagEntitiesParams {
  std::string EntityType;
  std::vector<std::string> EntityUUIDs;
  static auto fields() {
    return Fields(F("entity_type", &TagEntitiesParams::EntityType), F("entity_uuids", &TagEntitiesParams::EntityUUIDs));
  }
};
struct TagTaggedParams {
  std::string EntityType, TagUUID;
  static auto fields() {
    return Fields(F("entity_type", &TagTaggedParams::EntityType), F("tag_uuid", &TagTaggedParams::TagUUID));
  }
};
struct TagOne {
  domain::Tag Tag;
  static auto fields() { return Fields(F("tag", &TagOne::Tag)); }
};
struct TagList {
  std::vector<domain::Tag> Tags;
  static auto fields() { return Fields(F("tags", &TagList::Tags)); }
};
struct TagMatchList {
  std::vector<domain::TagMatch> Matches;
  static auto fields() { return Fields(F("matches", &TagMatchList::Matches)); }
};
// Unlike TagList, "tags" here is a map from a string to a list of tags, so a reader of the reply
// must not expect a flat array under that key.
struct TagsByEntity {
  std::map<std::string, std::vector<domain::Tag>> Tags;
  static auto fields() { return Fields(F("tags", &TagsByEntity::Tags)); }
};
struct UUIDList {
  std::vector<std::string> UUIDs;
  static auto fields() { return Fields(F("uuids", &UUIDList::UUIDs)); }
};
// Reply of the calls that return only a status. The name sits directly in vostrel::ffi, so a
// second type called Empty in that namespace would clash with it.
struct Empty {
  static auto fields() { return Fields(); }
};

// Holds no state besides the two service pointers, and its methods keep nothing between calls. The
// common signature of context, params and reply is what lets NewTagModule register them all the
// same way.
class TagAPI {
 public:
  // Both pointers must be set: the handlers use them without a null test.
  TagAPI(std::shared_ptr<service::TagService> tags, std::shared_ptr<service::EntityTagService> entityTags)
      : tags_(std::move(tags)), entityTags_(std::move(entityTags)) {}
  base::Status List(const base::Ctx& ctx, TagNoParams& p, TagList& r);
  base::Status Create(const base::Ctx& ctx, TagNameParams& p, TagOne& r);
  base::Status GetByName(const base::Ctx& ctx, TagNameParams& p, TagOne& r);
  base::Status UpdateLastUsed(const base::Ctx& ctx, TagUUIDsParams& p, Empty& r);
  base::Status Update(const base::Ctx& ctx, TagUpdateParams& p, TagOne& r);
  base::Status Delete(const base::Ctx& ctx, TagIDParams& p, Empty& r);
  base::Status Search(const base::Ctx& ctx, TagQueryParams& p, TagMatchList& r);
  base::Status ListRecent(const base::Ctx& ctx, TagLimitParams& p, TagList& r);
  base::Status SetForEntity(const base::Ctx& ctx, TagSetEntityParams& p, Empty& r);
  base::Status GetForEntity(const base::Ctx& ctx, TagEntityParams& p, TagList& r);
  base::Status GetForEntities(const base::Ctx& ctx, TagEntitiesParams& p, TagsByEntity& r);
  base::Status ListTaggedEntityUUIDs(const base::Ctx& ctx, TagTaggedParams& p, UUIDList& r);

 private:
  std::shared_ptr<service::TagService> tags_;
  std::shared_ptr<service::EntityTagService> entityTags_;
};

[[nodiscard]] std::shared_ptr<Module> NewTagModule(std::shared_ptr<service::TagService> tags,
                                                   std::shared_ptr<service::EntityTagService> entityTags);

}  // namespace vostrel::ffi
