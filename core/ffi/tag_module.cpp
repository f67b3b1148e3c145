/*
 * Answers tag requests by turning each params struct into one call on a tag service. Calls about
 * the tags themselves go through tags_, calls about the tags of an entity through entityTags_. A
 * handler passes its params on, returns early when the service fails, and otherwise moves the
 * result into the reply, so a reply is written only after success. NewTagModule builds a single
 * TagAPI and registers its methods by name on the module it returns.
 */
#include "core/ffi/tag_module.h"

#include "core/ffi/module_support.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

base::Status TagAPI::List(const base::Ctx& ctx, TagNoParams&, TagList& r) {
  auto v = tags_->ListTags(ctx);
  if (!v) return LogFailed(ctx, "Tag.List failed", v.error());
  // The list is moved out of the result, so v must not be read for its value after this line.
  r.Tags = std::move(*v);
  return {};
}

base::Status TagAPI::Create(const base::Ctx& ctx, TagNameParams& p, TagOne& r) {
  auto v = tags_->CreateTag(ctx, p.Name, p.Color);
  if (!v) return LogFailed(ctx, "Tag.Create failed", v.error());
  r.Tag = std::move(*v);
  return {};
}

base::Status TagAPI::GetByName(const base::Ctx& ctx, TagNameParams& p, TagOne& r) {
  auto v = tags_->GetTagByName(ctx, p.Name);
  // p.Color plays no part here: the params type is shared with Create, and the lookup uses the
  // name alone. The name is logged through LogSafe.
  if (!v) return LogFailed(ctx, "Tag.GetByName failed", v.error(), "name", LogSafe(p.Name));
  r.Tag = std::move(*v);
  return {};
}

base::Status TagAPI::UpdateLastUsed(const base::Ctx& ctx, TagUUIDsParams& p, Empty&) {
  if (auto s = tags_->UpdateTagsLastUsed(ctx, p.TagUUIDs); !s)
    return LogFailed(ctx, "Tag.UpdateLastUsed failed", s.error());
  return {};
}

base::Status TagAPI::Update(const base::Ctx& ctx, TagUpdateParams& p, TagOne& r) {
  auto v = tags_->UpdateTag(ctx, p.UUID, p.Name, p.Color);
  if (!v) return LogFailed(ctx, "Tag.Update failed", v.error(), "uuid", LogSafe(p.UUID));
  r.Tag = std::move(*v);
  return {};
}

base::Status TagAPI::Delete(const base::Ctx& ctx, TagIDParams& p, Empty&) {
  if (auto s = tags_->DeleteTag(ctx, p.ID); !s) return LogFailed(ctx, "Tag.Delete failed", s.error(), "id", p.ID);
  return {};
}

base::Status TagAPI::Search(const base::Ctx& ctx, TagQueryParams& p, TagMatchList& r) {
  // The third argument is optional and stays unset, since the params carry nothing but the query.
  auto v = tags_->SearchTags(ctx, p.Query, std::nullopt);
  if (!v) return LogFailed(ctx, "Tag.Search failed", v.error());
  r.Matches = std::move(*v);
  return {};
}

base::Status TagAPI::ListRecent(const base::Ctx& ctx, TagLimitParams& p, TagList& r) {
  // A limit out of range becomes 0 and is not clamped to the nearest bound: 50 stays 50, while 51
  // and -1 both become 0.
  const int64_t kept = (p.Limit < 0 || p.Limit > 50) ? 0 : p.Limit;
  const auto log = tclog::WithContext(ctx);
  // Both numbers are logged, so a replaced limit can be seen: a request for 80 shows limit 80 and
  // kept 0.
  log.Info("Tag.ListRecent", "limit", p.Limit, "kept", kept);
  auto v = tags_->ListRecentTags(ctx, kept);
  if (!v) return LogFailed(ctx, "Tag.ListRecent failed", v.error());
  r.Tags = std::move(*v);
  // Counted from the reply, because the list in v has been moved away by now.
  log.Info("Tag.ListRecent OK", "count", static_cast<int64_t>(r.Tags.size()));
  return {};
}

base::Status TagAPI::SetForEntity(const base::Ctx& ctx, TagSetEntityParams& p, Empty&) {
  if (auto s = entityTags_->SetEntityTags(ctx, p.EntityType, p.EntityUUID, p.TagUUIDs); !s)
    return LogFailed(ctx, "Tag.SetForEntity failed", s.error(), "entityType", LogSafe(p.EntityType));
  return {};
}

base::Status TagAPI::GetForEntity(const base::Ctx& ctx, TagEntityParams& p, TagList& r) {
  auto v = entityTags_->GetEntityTags(ctx, p.EntityType, p.EntityUUID);
  // This handler adds no log line of its own; it hands the service's error back through
  // base::Fail.
  if (!v) return base::Fail(v.error());
  r.Tags = std::move(*v);
  return {};
}

base::Status TagAPI::GetForEntities(const base::Ctx& ctx, TagEntitiesParams& p, TagsByEntity& r) {
  auto v = entityTags_->GetTagsForEntities(ctx, p.EntityType, p.EntityUUIDs);
  if (!v) return base::Fail(v.error());
  r.Tags = std::move(*v);
  return {};
}

base::Status TagAPI::ListTaggedEntityUUIDs(const base::Ctx& ctx, TagTaggedParams& p, UUIDList& r) {
  auto v = entityTags_->ListTaggedEntityUUIDs(ctx, p.EntityType, p.TagUUID);
  if (!v) return base::Fail(v.error());
  r.UUIDs = std::move(*v);
  return {};
}

std::shared_ptr<Module> NewTagModule(std::shared_ptr<service::TagService> tags,
                                     std::shared_ptr<service::EntityTagService> entityTags) {
  // One TagAPI is shared by all the entries added below, so every handler works on the same two
  // services.
  auto api = std::make_shared<TagAPI>(std::move(tags), std::move(entityTags));
  auto m = std::make_shared<Module>("Tag");
  m->Add("List", api, &TagAPI::List);
  m->Add("Create", api, &TagAPI::Create);
  m->Add("GetByName", api, &TagAPI::GetByName);
  m->Add("UpdateLastUsed", api, &TagAPI::UpdateLastUsed);
  m->Add("Update", api, &TagAPI::Update);
  m->Add("Delete", api, &TagAPI::Delete);
  m->Add("Search", api, &TagAPI::Search);
  m->Add("ListRecent", api, &TagAPI::ListRecent);
  m->Add("SetForEntity", api, &TagAPI::SetForEntity);
  m->Add("GetForEntity", api, &TagAPI::GetForEntity);
  m->Add("GetForEntities", api, &TagAPI::GetForEntities);
  m->Add("ListTaggedEntityUUIDs", api, &TagAPI::ListTaggedEntityUUIDs);
  return m;
}

}  // namespace vostrel::ffi
