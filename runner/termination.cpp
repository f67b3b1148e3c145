/*
 * Asks the interface to quit and starts a timer that forces the exit, or terminates at once when
 * no engine can answer.
 */
#include "runner/termination.h"

#include "runner/logging.h"

namespace vostrel::runner {

TerminationController::TerminationController(Deps deps) : deps_(std::move(deps)) {}

void TerminationController::requestTermination() {
  if (!deps_.engineAvailable || !deps_.engineAvailable()) {
    qCCritical(lcShell) << "shell: engine unavailable, hard-terminating (log flush skipped)";
    deps_.terminate(false);
    return;
  }
  channel::MethodChannel shell(*deps_.messenger, channel::Side::native, std::string(channel::kShellChannel));
  shell.invokeMethod("terminate");
  // The timer callback holds its own copy, so it does not reach back into this controller.
  auto terminate = deps_.terminate;
  fallbacks_.push_back(deps_.timers->start(kFallbackMs, [terminate] {
    qCCritical(lcShell) << "shell: terminate timed out after 5s, forcing exit (log flush skipped)";
    terminate(true);
  }));
}

}  // namespace vostrel::runner
