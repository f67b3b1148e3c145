#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/status/status_island_controller.h"
#include "app/support/timers.h"

// The sync side's status island and the two texts every sync message goes through.
namespace vostrel::app {

class SyncStatus {
 public:
  // Made once at start on the interface's timers; later calls keep the first.
  static SyncStatus& make(Timers& timers);
  static SyncStatus& instance();
  static bool exists();
  static void resetForTest();

  StatusIslandController& controller() { return *controller_; }
  void begin();
  void succeed(bool showSuccess);
  // Sticky: the error stays until another of these calls.
  void fail();
  void reset();
  void pause();
  bool paused() const;
  bool running() const;

 private:
  explicit SyncStatus(Timers& timers);
  std::unique_ptr<StatusIslandController> controller_;
};

// Strips addresses, credentials and bearer tokens, then cuts to 200 characters.
std::string redactSyncError(const std::string& text);
// "找不到父任务：2，归属冲突：1": largest count first, ties by code.
std::string syncRejectedDetail(const std::map<std::string, std::int64_t>& reasons);

}  // namespace vostrel::app
