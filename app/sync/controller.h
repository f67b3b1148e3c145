#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/channel/plugins.h"
#include "app/core_bridge/core_service.h"
#include "app/state/sync_client.h"
#include "app/sync/cloud_number_watch.h"
#include "app/sync/loop_events.h"

// The interface's one driver of cloud sync: rounds one at a time, the counters screens reload
// on, the first upload, and the switch between the local and the account database.
namespace vostrel::app {

// The core's local first-upload progress.
struct SyncLocalProgress {
  std::string seedState;
  std::int64_t seedTotal = 0;
  std::int64_t seedDone = 0;
  // -1: unknown.
  std::int64_t stillPending = -1;
  bool needsSeed = false;
  static SyncLocalProgress fromJson(const json& data);
};

SyncRunSummary syncRunSummaryFromJson(const json& data);

// Drops every process-wide object of the sync client (the end of the process, or a test).
void shutdownSyncClient();

class SyncController final : public SyncClient {
 public:
  static SyncController& make(CoreService& core, engine::PreferencesPlugin* prefs, Timers& timers);
  static SyncController& instance();
  static bool exists();
  static void resetForTest();

  // --- rounds ---
  std::function<Future<SyncRunSummary>(const std::string& trigger)> runFn;
  std::function<Future<bool>(bool wait)> stopLoopFn;
  std::function<Future<SyncLocalProgress>()> progressFn;
  std::function<Future<SeedSummary>()> seedFn;

  // --- the database switch ---
  std::function<std::optional<std::string>()> currentDbPathFn;
  std::function<Result<std::string>()> resolveDbPathFn;
  std::function<std::string()> docsDirFn;
  std::function<bool(const std::string&)> existsFn;
  std::function<Result<Unit>(const std::string& from, const std::string& to)> moveFn;
  std::function<Result<Unit>()> closeFn;
  std::function<Future<Unit>(const std::string& path)> initFn;
  std::function<Future<Unit>()> loadCoreLibInfoFn;
  std::function<Future<Unit>(const std::string& accountUuid, const std::string& name)> alignFn;
  std::function<Future<Unit>(const std::string& targetPath)> handoffFn;
  std::function<Future<Unit>()> clearSessionFn;
  std::function<Future<Unit>()> clearBindingsFn;
  // Replaces the whole interface with a new root; start-up installs it.
  std::function<void()> rootAppBuilder;
  // Set by the head poller.
  std::function<void()> databaseSwitchedHook;

  // --- SyncClient ---
  bool enabled() const override;
  Future<bool> enterAccount(const std::string& accountUuid, const std::string& name) override;
  Future<Unit> leaveAccount() override;
  Future<SyncRunSummary> runOnce(SyncRoundTrigger trigger) override;
  Future<Unit> stopLoop(bool wait) override;
  bool consumeAutoSyncSlot() override;
  Observable<std::int64_t>& revision() override { return revision_; }
  Observable<std::int64_t>& tagsRevision() override { return tagsRevision_; }
  CloudNumberWatch& cloudNumbers() override;

  Observable<int>& blocked() { return blocked_; }
  Observable<SeedStatus>& seedStatus() { return seedStatus_; }
  // Local changes wait for the server: a push failed and nothing has gone up since.
  Observable<bool>& changesWaiting() { return changesWaiting_; }
  // The server answered a probe again (`afterFailures`: the probes before it had failed), or
  // changes wait: a round when local rows are pending; none when nothing waits.
  Future<std::optional<SyncRunSummary>> pushWaitingChanges(bool afterFailures);
  Future<SeedSummary> seedAll();
  Future<Unit> waitForInFlight();
  bool roundInFlight() const { return inFlight_.has_value(); }

  // Once each: the loop events with the progress store, then the stop when sync turns off.
  void installLoopHooks(EventBridge& events);
  void installStopOnDisable();

  // A switch: stops sync, reopens the core, persists the mode, runs `step`, rebuilds the root.
  // `afterOpen` tells a failure after the new database was open.
  struct SwitchOutcome {
    std::optional<CoreError> error;
    bool afterOpen = false;
  };
  Future<SwitchOutcome> restartInto(bool enabled, std::string key, std::function<Future<Unit>()> step,
                                    std::optional<std::string> moveFrom = std::nullopt);

  // The defaults, over the core.
  Future<SyncRunSummary> defaultSyncRun(const std::string& trigger);
  Future<bool> defaultStopLoop(bool wait);
  Future<SeedSummary> defaultSeed();
  Future<SyncLocalProgress> defaultSyncProgress();

  // Exposed for the tests of the seed rules.
  void applyRoundToSeed(const SyncRunSummary& s);
  void applyLocalProgress(const SyncLocalProgress& p);
  void applyLoopRoundToSeed(const SyncRoundEvent& e);
  void applyLoopDoneToSeed(const SyncLoopDoneEvent& d);
  void checkAutoSeed(const ReasonCounts& reasons, std::int64_t stillPending);
  bool autoSeedStarted() const { return autoSeeded_; }

 private:
  SyncController(CoreService& core, engine::PreferencesPlugin* prefs, Timers& timers);
  void complete(const SyncRunSummary& s, const std::optional<std::string>& notedLoop);
  void onLoopEvent(const SyncLoopEvent& e);
  void onPushResult(const json& payload);
  void setWaiting(bool waiting);
  Future<SeedSummary> seedInner();
  Future<Unit> openAfterStop(const std::string& newPath, const std::optional<std::string>& moveFrom, bool& moved);

  CoreService& core_;
  engine::PreferencesPlugin* prefs_;
  Timers& timers_;
  std::optional<SharedFuture<SyncRunSummary>> inFlight_;
  std::uint64_t inFlightSeq_ = 0;
  std::optional<SharedFuture<SeedSummary>> seedInFlight_;
  std::uint64_t seedSeq_ = 0;
  std::optional<std::string> lastLoopTrigger_;
  bool autoSyncSlotTaken_ = false;
  bool loopHooksInstalled_ = false;
  bool stopOnDisableInstalled_ = false;
  bool parentNotFound_ = false;
  bool autoSeeded_ = false;
  Observable<std::int64_t> revision_{0};
  Observable<std::int64_t> tagsRevision_{0};
  Observable<int> blocked_{0};
  Observable<SeedStatus> seedStatus_;
  Observable<bool> changesWaiting_{false};
};

}  // namespace vostrel::app
