#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core_bridge/event_bridge.h"
#include "app/state/sync_client.h"
#include "app/support/timers.h"

// Which new tasks wait for the display number the cloud hands out, and the numbers that came,
// from the core's "cloud_push_result".
namespace vostrel::app {

class CloudNumbers final : public CloudNumberWatch {
 public:
  static constexpr std::int64_t kWaitMs = 30000;

  static CloudNumbers& make(Timers& timers);
  static CloudNumbers& instance();
  static bool exists();
  static void resetForTest();

  // Once per process; every opening of the core calls it.
  void install(EventBridge& events);
  void watch(const std::string& uuid);
  // A task made with sync on: the list reloads after 1.5 s and 5 s, and the task waits.
  void schedule(const std::string& uuid);
  void remember(const std::string& uuid, std::int64_t displayId, bool didOffline);
  void resolve(const std::string& uuid);

  Observable<std::int64_t>& tick() override { return tick_; }
  Observable<std::int64_t>& revision() override { return revision_; }
  bool isWaiting(const std::string& uuid) const override { return waiting_.contains(uuid); }
  std::optional<std::int64_t> receivedDisplayId(const std::string& uuid) const override;
  bool receivedDidOffline(const std::string& uuid) const override;

  void onPushResult(const nlohmann::json& payload);

 private:
  explicit CloudNumbers(Timers& timers) : timers_(timers) {}
  void later(std::int64_t ms, std::function<void()> step);

  struct Received {
    std::int64_t displayId = 0;
    bool didOffline = false;
  };
  Timers& timers_;
  bool installed_ = false;
  std::set<std::string> waiting_;
  std::map<std::string, Received> received_;
  Observable<std::int64_t> tick_{0};
  Observable<std::int64_t> revision_{0};
  // Timers are never cancelled; each is dropped once it fired.
  std::map<std::uint64_t, std::unique_ptr<TimerHandle>> timers_pending_;
  std::uint64_t nextTimer_ = 1;
};

}  // namespace vostrel::app
