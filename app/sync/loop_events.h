#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core_bridge/event_bridge.h"
#include "app/support/future.h"
#include "app/support/timers.h"

// The core's sync loop as the interface hears it: "sync_loop_started", "sync_round" and
// "sync_loop_done" decoded, the active loop followed, endings kept for late waiters.
namespace vostrel::app {

using ReasonCounts = std::map<std::string, std::int64_t>;

// A map of reason code to count; anything that is not an object gives an empty map.
ReasonCounts reasonCountsOf(const nlohmann::json& value);

struct SyncLoopStartedEvent {
  std::string loopId;
  std::int64_t startedAtMs = 0;
  std::string trigger;
  static SyncLoopStartedEvent fromMap(const nlohmann::json& map);
};

struct SyncRoundEvent {
  std::string loopId;
  std::int64_t round = 0;
  std::int64_t startedAtMs = 0;
  std::int64_t wallMs = 0;
  std::int64_t activeMs = 0;
  std::int64_t frozenMs = 0;
  std::int64_t pushed = 0;
  std::int64_t pulled = 0;
  std::int64_t rejected = 0;
  std::int64_t stillPending = 0;
  std::string seedState;
  std::int64_t seedTotal = 0;
  std::int64_t seedDoneBefore = -1;
  std::int64_t seedDone = 0;
  std::optional<bool> needsSeed;
  std::int64_t commentsPushed = 0;
  std::int64_t commentStillPending = 0;
  bool commentSyncUnsupported = false;
  std::int64_t commentRejected = 0;
  ReasonCounts commentRejectedReasons;
  ReasonCounts rejectedReasons;
  std::string outcome;
  std::string error;
  static SyncRoundEvent fromMap(const nlohmann::json& map);
};

struct SyncLoopDoneEvent {
  std::string loopId;
  std::string reason;
  std::int64_t pushed = 0;
  std::int64_t pulled = 0;
  std::int64_t rejected = 0;
  std::int64_t stillPending = 0;
  std::string seedState;
  std::int64_t seedTotal = 0;
  std::int64_t seedDone = 0;
  std::int64_t renumbered = 0;
  ReasonCounts rejectedReasons;
  std::string error;
  std::int64_t blocked = 0;
  bool failed() const { return reason == "failed" || reason == "panic"; }
  static SyncLoopDoneEvent fromMap(const nlohmann::json& map);
};

using SyncLoopEvent = std::variant<SyncLoopStartedEvent, SyncRoundEvent, SyncLoopDoneEvent>;

class SyncLoopEvents {
 public:
  using Listener = std::function<void(const SyncLoopEvent&)>;
  static constexpr std::int64_t kWaitTimeoutMs = 5400LL * 1000;

  static SyncLoopEvents& make(Timers& timers);
  static SyncLoopEvents& instance();
  static void resetForTest();

  // Once: the three handlers, in the order started, round, done.
  void install(EventBridge& events);
  bool installed() const { return installed_; }
  // Listeners hear each record synchronously, in the order the core sent them.
  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);

  const std::optional<std::string>& activeLoopId() const { return active_; }
  const std::optional<std::string>& lastStartedLoopId() const { return lastStarted_; }
  // The loop's ending, or none when it did not end within the wait limit.
  Future<std::optional<SyncLoopDoneEvent>> waitForDone(const std::string& loopId);
  std::size_t rememberedCount() const { return endingOrder_.size(); }

  // The handlers, for a payload the bridge already decoded.
  void onStarted(const SyncLoopStartedEvent& e);
  void onRound(const SyncRoundEvent& e);
  void onDone(const SyncLoopDoneEvent& e);

 private:
  explicit SyncLoopEvents(Timers& timers) : timers_(timers) {}
  void publish(const SyncLoopEvent& e);

  struct Waiter {
    std::uint64_t id;
    Promise<std::optional<SyncLoopDoneEvent>> promise;
    std::unique_ptr<TimerHandle> limit;
  };

  Timers& timers_;
  bool installed_ = false;
  std::optional<std::string> active_;
  std::optional<std::string> lastStarted_;
  std::map<std::string, SyncLoopDoneEvent> endings_;
  std::vector<std::string> endingOrder_;
  std::map<std::string, std::vector<std::shared_ptr<Waiter>>> waiters_;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
  std::uint64_t nextId_ = 1;
};

}  // namespace vostrel::app
