#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/event_bridge.h"
#include "app/state/state.h"
#include "app/sync/loop_events.h"

// The live progress of the current sync loop, for the sync detail screen: phases, batches,
// rows and a short log in one immutable snapshot.
namespace vostrel::app {

enum class SyncStage { push, pull, edges, logs, tags, comments };
enum class SyncProgressOutcome { idle, running, succeeded, failed, canceled };

std::optional<SyncStage> syncStageOf(const std::string& text);
const char* syncStageName(SyncStage stage);

struct SyncLogEntry {
  std::int64_t atMs = 0;
  std::string line;
  bool operator==(const SyncLogEntry&) const = default;
};

struct SyncRowView {
  std::string title;
  std::int64_t displayId = 0;
  static SyncRowView fromMap(const nlohmann::json& map);
  bool operator==(const SyncRowView&) const = default;
};

struct SyncProgressSnapshot {
  std::string loopId;
  std::int64_t round = 0;
  std::int64_t startedAtMs = 0;
  std::optional<SyncStage> phase;
  std::int64_t phaseTotal = 0;
  std::int64_t phaseDone = 0;
  std::int64_t batchIndex = 0;
  std::int64_t batchTotal = 0;
  std::vector<SyncRowView> currentRows;
  std::int64_t rowsTruncated = 0;
  std::vector<SyncLogEntry> logLines;
  std::int64_t pushed = 0;
  std::int64_t pulled = 0;
  SyncProgressOutcome outcome = SyncProgressOutcome::idle;
  std::optional<std::string> errorSummary;
  std::int64_t lastBatchElapsedMs = 0;
  std::int64_t lastBatchDone = 0;
  std::int64_t lastEventAtMs = 0;
  std::int64_t commentsPushed = 0;
  std::int64_t commentStillPending = 0;
  bool commentSyncUnsupported = false;
  std::int64_t commentRejected = 0;
  ReasonCounts commentRejectedReasons;
};

class SyncProgressStore final : public StateNode {
 public:
  static constexpr std::size_t kMaxLogLines = 20;
  using Clock = std::function<std::int64_t()>;

  static SyncProgressStore& instance();
  static void resetForTest();

  // Once: the phase and batch listeners, and the loop-event stream.
  void install(EventBridge& events, SyncLoopEvents& loops);
  const SyncProgressSnapshot& snapshot() const { return snapshot_; }
  // Epoch milliseconds; the system clock unless a test sets another.
  Clock clock;

  void handleLoopEvent(const SyncLoopEvent& e);
  void handlePhase(const nlohmann::json& payload);
  void handleBatch(const nlohmann::json& payload);

 private:
  SyncProgressStore();
  bool shouldDrop(const std::string& loopId) const;
  std::vector<SyncLogEntry> appendLog(std::string line) const;
  void swap(SyncProgressSnapshot next);

  SyncProgressSnapshot snapshot_;
  bool installed_ = false;
};

}  // namespace vostrel::app
