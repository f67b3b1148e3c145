#include "app/models/tag.h"

#include "app/models/json_reader.h"

namespace vostrel::app {

Tag Tag::fromJson(const json& map) {
  JsonReader r(map, "Tag");
  Tag t;
  t.id_ = r.requiredNumber("id");
  t.uuid_ = r.text("uuid");
  t.name_ = r.requiredText("name");
  t.color_ = r.text("color", kDefaultTagColor);
  t.taskCount_ = r.number("task_count");
  t.lastUsedAt_ = r.optionalDate("last_used_at");
  t.syncStatus_ = r.text("sync_status", "synced");
  t.updatedAt_ = r.requiredDate("updated_at");
  t.createdAt_ = r.requiredDate("created_at");
  t.sortKey_ = r.text("sort_key");
  return t;
}

nlohmann::ordered_json Tag::toJson() const {
  nlohmann::ordered_json j;
  j["id"] = id_;
  j["uuid"] = uuid_;
  j["name"] = name_;
  j["color"] = color_;
  j["task_count"] = taskCount_;
  j["last_used_at"] = lastUsedAt_ ? nlohmann::ordered_json(isoLocalText(*lastUsedAt_)) : nullptr;
  j["sync_status"] = syncStatus_;
  j["updated_at"] = isoLocalText(updatedAt_);
  j["created_at"] = isoLocalText(createdAt_);
  return j;
}

TagMatch TagMatch::fromJson(const json& map) {
  JsonReader r(map, "TagMatch");
  return TagMatch{r.requiredText("name"), r.text("color", kDefaultTagColor), r.number("task_count")};
}

}  // namespace vostrel::app
