#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/channel/channel.h"
#include "app/support/timers.h"

namespace vostrel::runner {

// Mediates quitting: asks the interface over the shell channel to shut down cleanly and
// completes the termination itself 5.0 s later if the process still runs.
class TerminationController {
 public:
  static constexpr std::int64_t kFallbackMs = 5000;

  struct Deps {
    channel::Messenger* messenger = nullptr;
    std::function<bool()> engineAvailable;
    app::Timers* timers = nullptr;
    // Ends the process; `forced` when the interface did not end it in time.
    std::function<void(bool forced)> terminate;
  };

  explicit TerminationController(Deps deps);

  // A termination request: from the session, a signal or the Quit command.
  void requestTermination();
  size_t scheduledFallbacks() const { return fallbacks_.size(); }

 private:
  Deps deps_;
  // Never cancelled: a second request schedules a second fallback.
  std::vector<std::unique_ptr<app::TimerHandle>> fallbacks_;
};

}  // namespace vostrel::runner
