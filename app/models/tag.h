#pragma once

#include <QDateTime>

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/support/name_sort.h"

namespace vostrel::app {

inline constexpr const char* kDefaultTagColor = "#1976D2";

// A tag as the core sends it. Its fields never change once read, so copies share them: the
// same tag on thousands of tasks is held once.
class Tag : public SortableByName {
 public:
  Tag();
  static Tag fromJson(const nlohmann::json& map);
  // Nine keys: id, uuid, name, color, task_count, last_used_at, sync_status, updated_at, created_at.
  nlohmann::ordered_json toJson() const;

  std::int64_t id() const { return d_->id; }
  const std::string& uuid() const { return d_->uuid; }
  const std::string& name() const { return d_->name; }
  const std::string& color() const { return d_->color; }
  std::int64_t taskCount() const { return d_->taskCount; }
  const std::optional<QDateTime>& lastUsedAt() const { return d_->lastUsedAt; }
  const std::string& syncStatus() const { return d_->syncStatus; }
  const QDateTime& updatedAt() const { return d_->updatedAt; }
  const QDateTime& createdAt() const { return d_->createdAt; }
  const std::string& sortKey() const override { return d_->sortKey; }
  const std::string& sortName() const override { return d_->name; }
  // Every field the same.
  bool sameFields(const Tag& other) const { return d_ == other.d_ || *d_ == *other.d_; }
  bool sharesFieldsWith(const Tag& other) const { return d_ == other.d_; }

 private:
  struct Fields {
    std::int64_t id = 0;
    std::string uuid;
    std::string name;
    std::string color;
    std::int64_t taskCount = 0;
    std::optional<QDateTime> lastUsedAt;
    std::string syncStatus;
    QDateTime updatedAt;
    QDateTime createdAt;
    std::string sortKey;
    bool operator==(const Fields&) const = default;
  };
  explicit Tag(std::shared_ptr<const Fields> d) : d_(std::move(d)) {}
  std::shared_ptr<const Fields> d_;
};

// The tags of one long load by uuid: a tag read again with the same fields becomes a copy of the
// first, so a list of every task holds each tag once rather than once per task.
class TagPool {
 public:
  void share(std::vector<Tag>& tags);

 private:
  std::unordered_map<std::string, Tag> seen_;
};

// One hit of a tag search.
struct TagMatch {
  std::string name;
  std::string color;
  std::int64_t taskCount = 0;
  static TagMatch fromJson(const nlohmann::json& map);
};

}  // namespace vostrel::app
