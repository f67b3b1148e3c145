/*
 * Decodes tags and tag search hits from JSON, writes tags back and merges equal tags within one
 * load. A tag's fields are filled in once while decoding and then held as const, which is what
 * lets copies share them by pointer.
 */
#include "app/models/tag.h"

#include "app/models/json_reader.h"

namespace vostrel::app {

Tag::Tag() {
  // Every empty tag shares one set of fields.
  static const std::shared_ptr<const Fields> empty = std::make_shared<const Fields>();
  d_ = empty;
}

Tag Tag::fromJson(const json& map) {
  JsonReader r(map, "Tag");
  auto t = std::make_shared<Fields>();
  t->id = r.requiredNumber("id");
  t->uuid = r.text("uuid");
  t->name = r.requiredText("name");
  t->color = r.text("color", kDefaultTagColor);
  t->taskCount = r.number("task_count");
  t->lastUsedAt = r.optionalDate("last_used_at");
  t->syncStatus = r.text("sync_status", "synced");
  t->updatedAt = r.requiredDate("updated_at");
  t->createdAt = r.requiredDate("created_at");
  t->sortKey = r.text("sort_key");
  return Tag(std::move(t));
}

void TagPool::share(std::vector<Tag>& tags) {
  for (Tag& t : tags) {
    // try_emplace changes nothing when the uuid is known, so the first tag met stays the reference
    // for the pool's life.
    auto [it, added] = seen_.try_emplace(t.uuid(), t);
    // A tag changed between two reads of one load keeps its own fields.
    if (!added && !it->second.sharesFieldsWith(t) && it->second.sameFields(t)) t = it->second;
  }
}

// The sort key is read by fromJson but not written here.
nlohmann::ordered_json Tag::toJson() const {
  nlohmann::ordered_json j;
  j["id"] = d_->id;
  j["uuid"] = d_->uuid;
  j["name"] = d_->name;
  j["color"] = d_->color;
  j["task_count"] = d_->taskCount;
  // nullptr becomes a JSON null, so the key is present even without a last use.
  j["last_used_at"] = d_->lastUsedAt ? nlohmann::ordered_json(isoLocalText(*d_->lastUsedAt)) : nullptr;
  j["sync_status"] = d_->syncStatus;
  j["updated_at"] = isoLocalText(d_->updatedAt);
  j["created_at"] = isoLocalText(d_->createdAt);
  return j;
}

TagMatch TagMatch::fromJson(const json& map) {
  JsonReader r(map, "TagMatch");
  return TagMatch{r.requiredText("name"), r.text("color", kDefaultTagColor), r.number("task_count")};
}

}  // namespace vostrel::app
