#pragma once

#include <QDateTime>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/support/name_sort.h"

namespace vostrel::app {

inline constexpr const char* kDefaultTagColor = "#1976D2";

// A tag as the core sends it.
class Tag : public SortableByName {
 public:
  static Tag fromJson(const nlohmann::json& map);
  // Nine keys: id, uuid, name, color, task_count, last_used_at, sync_status, updated_at, created_at.
  nlohmann::ordered_json toJson() const;

  std::int64_t id() const { return id_; }
  const std::string& uuid() const { return uuid_; }
  const std::string& name() const { return name_; }
  const std::string& color() const { return color_; }
  std::int64_t taskCount() const { return taskCount_; }
  const std::optional<QDateTime>& lastUsedAt() const { return lastUsedAt_; }
  const std::string& syncStatus() const { return syncStatus_; }
  const QDateTime& updatedAt() const { return updatedAt_; }
  const QDateTime& createdAt() const { return createdAt_; }
  const std::string& sortKey() const override { return sortKey_; }
  const std::string& sortName() const override { return name_; }

 private:
  std::int64_t id_ = 0;
  std::string uuid_;
  std::string name_;
  std::string color_;
  std::int64_t taskCount_ = 0;
  std::optional<QDateTime> lastUsedAt_;
  std::string syncStatus_;
  QDateTime updatedAt_;
  QDateTime createdAt_;
  std::string sortKey_;
};

// One hit of a tag search.
struct TagMatch {
  std::string name;
  std::string color;
  std::int64_t taskCount = 0;
  static TagMatch fromJson(const nlohmann::json& map);
};

}  // namespace vostrel::app
