#pragma once

#include <QDateTime>

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/models/segment.h"

// Comments, change-log entries and description drafts.
namespace vostrel::app {

struct TaskComment {
  std::string id;
  std::string taskUuid;
  std::string content;
  std::int64_t editCount = 0;
  bool deleted = false;
  QDateTime createdAt;
  QDateTime updatedAt;

  static TaskComment fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

struct FieldChange {
  std::string field;
  std::optional<std::string> oldValue;
  std::optional<std::string> newValue;
  std::optional<std::vector<Segment>> oldSegments;
  std::optional<std::vector<Segment>> newSegments;

  // The Chinese label of the field; an unknown field is its own label.
  std::string fieldLabel() const;
  static FieldChange fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

struct TaskChangeLog {
  std::string id;
  std::vector<FieldChange> changes;
  std::string platform;
  QDateTime createdAt;

  // "2025-03-07 14:05 [Mac]" and one line per change.
  std::string toCopyText() const;
  static TaskChangeLog fromJson(const nlohmann::json& map);
};

// Shared, never copied: an entry of a long description holds its text twice.
using SharedChangeLogs = std::shared_ptr<const std::vector<TaskChangeLog>>;

struct TaskDraft {
  std::string description;
  std::int64_t updatedAt = 0;  // Unix ms

  QDateTime savedAt() const;
  static TaskDraft fromJson(const nlohmann::json& map);
};

}  // namespace vostrel::app
