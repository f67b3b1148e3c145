#pragma once

#include <QRandomGenerator>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core_bridge/core_service.h"
#include "app/state/sync_client.h"

// While sync is on and the window is in front, the core's cheap head probe every few seconds;
// a round only when the server has news. Back-off after failures, with jitter.
namespace vostrel::app {

class SyncPollConfig {
 public:
  static constexpr const char* kSettingKey = "sync_poll_interval_seconds";
  static SyncPollConfig& instance();
  static void resetForTest();

  // A multiple of 5 from 5 to 60.
  static int normalize(std::int64_t seconds);
  Observable<int>& seconds() { return seconds_; }
  Future<int> load();
  Future<Unit> set(std::int64_t seconds);

  std::function<Future<std::optional<std::string>>(const std::string& key)> readFn;
  std::function<Future<Unit>(const std::string& key, const std::string& value)> writeFn;

 private:
  SyncPollConfig() = default;
  Observable<int> seconds_{5};
};

class HeadPoller final : public SyncPoller {
 public:
  static HeadPoller& make(Timers& timers);
  static HeadPoller& instance();
  static bool exists();
  static void resetForTest();

  std::function<Future<SyncRunSummary>()> runOnceFn;
  std::function<Future<std::optional<SyncHeadInfo>>()> headFn;
  std::function<double()> random01;
  std::function<Future<int>()> configLoadFn;
  // After a probe the server answered (`afterFailures`: the ones before it had failed): the
  // round for local changes still waiting, or none when nothing waits.
  std::function<Future<std::optional<SyncRunSummary>>(bool afterFailures)> pendingRoundFn;

  // Once: follows the sync switch and the period, and learns of database switches.
  void attach(Observable<bool>& enabled, Observable<int>& period, std::function<void()>* switchedHook);
  void start() override;
  void stop();
  void onLifecycleState(LifecycleState state) override;
  void onDatabaseSwitched() { configLoaded_ = false; }
  // The machine's network changed (the line may be back): a probe at once while polling.
  void onNetworkChanged();

  bool active() const { return active_; }
  // What start-up and the lifecycle told it.
  bool started() const { return started_; }
  bool inFront() const { return foreground_; }
  LifecycleState state() const { return state_; }
  bool unsupported() const { return unsupported_; }
  int failures() const { return failures_; }
  bool timerPending() const { return timer_ != nullptr; }
  // The next delay in milliseconds for the period and failure count.
  std::int64_t nextDelayMs() const;

 private:
  explicit HeadPoller(Timers& timers);
  void reconcile();
  void teardown();
  void schedule();
  void tick();
  void probeOnce();
  void onPeriodChanged();
  bool syncOn() const { return enabled_ && enabled_->value(); }

  Timers& timers_;
  QRandomGenerator random_;
  Observable<bool>* enabled_ = nullptr;
  Observable<int>* period_ = nullptr;
  std::unique_ptr<TimerHandle> timer_;
  bool attached_ = false;
  bool started_ = false;
  LifecycleState state_ = LifecycleState::resumed;
  bool active_ = false;
  bool foreground_ = true;
  bool probing_ = false;
  bool unsupported_ = false;
  bool configLoaded_ = false;
  int failures_ = 0;
};

}  // namespace vostrel::app
