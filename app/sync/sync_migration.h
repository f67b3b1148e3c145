#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"

// The client of the core's offline import and restore: estimate, apply, progress and pause,
// renumber resolution, and the undo of the last restore.
namespace vostrel::app {

struct CompactReport {
  std::int64_t bytesBefore = 0;
  std::int64_t bytesAfter = 0;
  static CompactReport fromJson(const json& data);
};

struct RenumberMismatch {
  std::string uuid;
  std::string title;
  std::optional<std::int64_t> want;
  std::optional<std::int64_t> got;
  std::string reason;
  bool canUseBackup = false;
  std::string blocker;
  bool resolvable() const { return reason == "number_differs" || reason == "no_number"; }
  static RenumberMismatch fromJson(const json& data);
};

struct ImportReport {
  std::string state;
  std::int64_t sourceTasks = 0, onlineTasks = 0, newUpload = 0, conflictLocal = 0, conflictCloud = 0,
               skippedDeleted = 0, sameUuid = 0, sameUuidChanged = 0, pushed = 0, pulled = 0, renumbered = 0,
               materializedTombstones = 0, pushTotal = 0;
  bool pullTruncated = false;
  std::int64_t prePullSeq = 0, stillPending = 0;
  bool localOnly = false;
  std::int64_t pushRejected = 0, restored = 0, revived = 0, softDeleted = 0, deletedAfterBackup = 0,
               childRowsToDelete = 0, tagsToDelete = 0, localPendingAtRisk = 0, orphansRepaired = 0,
               renumberMismatch = 0;
  std::vector<RenumberMismatch> renumberMismatches;
  std::int64_t tombstonesCleared = 0, duplicatesRepaired = 0, displayIdsFilled = 0, backupMtimeMs = 0;
  std::optional<CompactReport> compact;

  ImportReport withRenumber(std::vector<RenumberMismatch> list, std::string newState) const;
  static ImportReport fromJson(const json& data);
};

struct RenumberResolution {
  std::string uuid;
  // "backup" or "current".
  std::string decision;
  json toJson() const { return json{{"uuid", uuid}, {"decision", decision}}; }
};

struct RenumberResolveResult {
  bool done = false;
  std::int64_t resolved = 0, remaining = 0, stillPending = 0;
  std::vector<RenumberMismatch> renumberMismatches;
  static RenumberResolveResult fromJson(const json& data);
};

struct ImportProgress {
  std::string state, origin;
  std::int64_t total = 0, done = 0, stillPending = 0;
  std::string text() const;
  static ImportProgress fromJson(const json& data);
};

struct RollbackConflictBrief {
  std::string rowKey, reason, currentVal;
  std::string title() const;
  static RollbackConflictBrief fromJson(const json& data);
};

struct RestoreRollbackInfo {
  bool available = false, stale = false;
  std::string staleReason;
  std::int64_t finishedMs = 0, startedMs = 0, insertedTasks = 0, insertedTags = 0, removedChildRows = 0,
               noActionRows = 0, conflicts = 0;
  std::vector<RollbackConflictBrief> conflictRows;
  static RestoreRollbackInfo fromJson(const json& data);
};

struct RestoreRollbackReport {
  std::int64_t rolledBackTasks = 0, removedChildRows = 0, removedTags = 0, restoredRows = 0, pushed = 0,
               noActionRows = 0;
  bool localOnly = false;
  std::int64_t conflicts = 0;
  static RestoreRollbackReport fromJson(const json& data);
};

class SyncMigration {
 public:
  static constexpr std::int64_t kApplyTimeoutMs = 1800LL * 1000;
  static constexpr std::int64_t kResolveTimeoutMs = 600LL * 1000;

  // Reached through this core; set once at start.
  static inline CoreService* core = nullptr;
  static inline std::function<Future<json>(const TraceContext&, const json& params)> importCallFn;
  static inline std::function<Future<ImportReport>(const std::string& path, const std::string& primary)> estimateFn;
  static inline std::function<Future<ImportProgress>()> progressFn;

  static Future<ImportReport> estimate(const std::string& path, const std::string& primary);
  static Future<ImportReport> apply(const std::string& path, const std::string& primary);
  static Future<ImportProgress> progress();
  static Future<ImportProgress> pause();
  static Future<RestoreRollbackInfo> rollbackInfo();
  static Future<RestoreRollbackReport> rollback();
  static Future<RenumberResolveResult> resolveRenumber(const std::vector<RenumberResolution>& resolutions,
                                                       bool acceptUnresolvable);
  // No offline import is ever pending here: clears the flag, answers false.
  static bool refreshPending();
  static void resetForTest();

 private:
  static inline bool pending_ = false;
  static void ensureDefaults();
};

}  // namespace vostrel::app
