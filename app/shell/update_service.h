#pragma once

#include "app/channel/channel.h"
#include "app/support/future.h"

namespace vostrel::app {

// The interface's end of the update channel: asks the runner for an update check and writes
// the runner's update events into the log.
class UpdateService {
 public:
  explicit UpdateService(channel::Messenger& messenger);

  // True when the request reached the native side; never fails.
  Future<bool> checkForUpdates();
  // Only the first call in a process does something.
  void registerEventHandler();
  bool registered() const { return registered_; }

 private:
  channel::MethodChannel channel_;
  bool registered_ = false;
};

}  // namespace vostrel::app
