#pragma once

#include <QDateTime>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/models/task.h"

// Results of batch edits, dependency and reference rows, start-date checks, archive and tree
// reports: plain records read from the core's replies and never written back.
namespace vostrel::app {

// Tag and emoji batches. The core lists the failed tasks under "results"; "errors" is read
// when "results" is absent.
struct BatchUpdateResult {
  std::int64_t updated = 0;
  std::vector<std::string> errors;
  static BatchUpdateResult fromJson(const nlohmann::json& map);
};

struct BatchUpdateDateResult {
  std::int64_t updated = 0;
  static BatchUpdateDateResult fromJson(const nlohmann::json& map);
};

struct BatchChangeParentResult {
  bool success = false;
  std::int64_t moved = 0;
  std::vector<std::string> errors;
  static BatchChangeParentResult fromJson(const nlohmann::json& map);
};

struct BatchDeleteItem {
  std::string status;  // "deleted" or "failed"
  std::string error;   // why a failed item was not deleted
  static BatchDeleteItem fromJson(const nlohmann::json& map);
};

struct BatchDeleteResult {
  bool success = false;
  std::int64_t deleted = 0;
  std::vector<BatchDeleteItem> results;
  static BatchDeleteResult fromJson(const nlohmann::json& map);
};

struct DependencyItem {
  std::string taskUuid;
  std::int64_t displayId = 0;
  std::string title;
  std::string direction;  // "up": this task depends on the other; "down": the other depends on it
  TaskStatus status = TaskStatus::todo;
  bool didOffline = false;

  bool isUp() const { return direction == "up"; }
  std::string displayIdLabel() const { return "#" + std::to_string(displayId); }
  static DependencyItem fromJson(const nlohmann::json& map);
};

struct ReferenceItem {
  std::string taskUuid;
  std::optional<std::int64_t> displayId;  // none below 1
  bool didOffline = false;
  std::string title;
  TaskStatus status = TaskStatus::todo;
  static ReferenceItem fromJson(const nlohmann::json& map);
};

struct StartDateConflictBlocker {
  std::string taskUuid;
  std::int64_t displayId = 0;
  std::string title;
  QDateTime dueDate;  // the epoch's local time when the core sent none
  bool didOffline = false;
  static StartDateConflictBlocker fromJson(const nlohmann::json& map);
};

struct StartDateConflict {
  bool hasConflict = false;
  std::optional<QDateTime> requiredStart;
  std::optional<QDateTime> requiredDue;
  std::vector<StartDateConflictBlocker> blockers;
  static StartDateConflict fromJson(const nlohmann::json& map);
};

struct ArchiveChainNode {
  std::string uuid;
  std::int64_t displayId = 0;
  std::string title;
  bool isArchive = false;
  static ArchiveChainNode fromJson(const nlohmann::json& map);
};

struct TaskArchiveContext {
  bool selfArchived = false;
  std::int64_t subtreeCount = 0;
  std::vector<ArchiveChainNode> chain;  // root first; malformed entries are dropped
  std::string blockedByUuid;
  static TaskArchiveContext fromJson(const nlohmann::json& map);
};

struct TaskArchiveResult {
  std::int64_t affectedCount = 0;
  bool blocked = false;
  std::string blockedByUuid;
  std::int64_t durationMs = 0;
  static TaskArchiveResult fromJson(const nlohmann::json& map);
};

struct DeepestLeaf {
  std::string taskUuid;
  std::int64_t displayId = 0;
  bool didOffline = false;
  static DeepestLeaf fromJson(const nlohmann::json& map);
};

struct MaxLevelInfo {
  std::int64_t maxLevel = 0;
  std::vector<DeepestLeaf> deepestLeaves;
  static MaxLevelInfo fromJson(const nlohmann::json& map);
};

struct InboxIdentityState {
  std::string uuid;
  std::string state = "missing";  // "ok", "not_live_root" or "missing"

  bool trusted() const { return state == "ok"; }
  bool notLiveRoot() const { return state == "not_live_root"; }
  std::string toString() const { return "InboxIdentityState(uuid: " + uuid + ", state: " + state + ")"; }
  // Data that is not an object, or has no state, reads as "missing".
  static InboxIdentityState fromJson(const nlohmann::json& data);
};

struct MoveResult {
  std::int64_t movedCount = 0;
  std::string targetUuid;
  static MoveResult fromJson(const nlohmann::json& map);
};

enum class SettingsFocusTarget { reviewParent, reviewTagQuery };
std::string toString(SettingsFocusTarget t);

}  // namespace vostrel::app
