// A tag (table `tags`).
#pragma once

#include <span>
#include <string>

#include "core/domain/unixtime.h"
#include "core/model/base.h"
#include "core/model/json.h"
#include "core/model/table.h"

namespace vostrel::domain {

inline constexpr std::string_view kDefaultTagColor = "#1976D2";

struct Tag : model::BaseModel, model::SyncStamp {
  std::string Name;         // unique
  std::string Color;        // default "#1976D2"
  int64_t TaskCount = 0;    // live tasks carrying the tag
  NullUnixTime LastUsedAt;  // number or null
  std::string SyncStatus;   // default "synced"
  std::string SortKey;      // not stored; pinyin sort key of the listings
};

// id, uuid, created_at, updated_at, name, color, task_count, last_used_at,
// sync_status, sort_key (omit).
void to_json(model::OJson& j, const Tag& v);
void from_json(const model::Json& j, Tag& v);

}  // namespace vostrel::domain

namespace vostrel::model {
template <>
struct Table<domain::Tag> {
  static constexpr std::string_view kName = "tags";
  static std::span<const Column<domain::Tag>> Columns();
};
}  // namespace vostrel::model
