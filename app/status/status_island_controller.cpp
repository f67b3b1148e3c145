/*
 * Drives the progress mark through running, success, error, paused and idle. Two repeating timers
 * count seconds and 100 ms ticks while work runs, and one pending timer holds the next delayed
 * change. Assigning or resetting a handle replaces or stops its timer, so at most one delayed
 * change waits at a time.
 */
#include "app/status/status_island_controller.h"

namespace vostrel::app {

std::string toString(StatusIslandState state) {
  switch (state) {
    case StatusIslandState::idle: return "StatusIslandState.idle";
    case StatusIslandState::running: return "StatusIslandState.running";
    case StatusIslandState::success: return "StatusIslandState.success";
    case StatusIslandState::error: return "StatusIslandState.error";
    case StatusIslandState::paused: return "StatusIslandState.paused";
  }
  return {};
}

StatusIslandController::StatusIslandController(Timers& timers, TransitionHook onTransition)
    : timers_(timers), onTransition_(std::move(onTransition)) {}

StatusIslandController::~StatusIslandController() {
  cancelAll();
}

void StatusIslandController::notify() {
  if (!disposed_) emit changed();
}

void StatusIslandController::report(const std::string& text) {
  if (onTransition_) onTransition_(text);
}

void StatusIslandController::startSeconds() {
  secondsTimer_ = timers_.start(1000, [this] {
    ++elapsedSeconds_;
    notify();
    // Each timer fires once and arms the next, so dropping the handle ends the chain.
    startSeconds();
  });
}

void StatusIslandController::startFlip() {
  flipTimer_ = timers_.start(100, [this] {
    ++elapsedTicks_;
    notify();
    startFlip();
  });
}

void StatusIslandController::cancelAll() {
  secondsTimer_.reset();
  flipTimer_.reset();
  pendingTimer_.reset();
}

void StatusIslandController::startForwardTimer() {
  // A repeated start during a run keeps the counters and any pending change.
  if (state_ == StatusIslandState::running) return;
  cancelAll();
  elapsedSeconds_ = 0;
  elapsedTicks_ = 0;
  message_.reset();
  state_ = StatusIslandState::running;
  notify();
  report("startForwardTimer → running");
  startSeconds();
  startFlip();
}

void StatusIslandController::showSuccess() {
  flipTimer_.reset();
  state_ = StatusIslandState::success;
  notify();
  report("→ success");
  pendingTimer_ = timers_.start(1000, [this] { reset(); });
}

void StatusIslandController::showError(bool sticky) {
  flipTimer_.reset();
  state_ = StatusIslandState::error;
  notify();
  if (sticky) {
    // A sticky error has no timer and stays until another call changes the state; otherwise it
    // clears after two seconds.
    pendingTimer_.reset();
  } else {
    pendingTimer_ = timers_.start(2000, [this] { reset(); });
  }
}

void StatusIslandController::complete(std::optional<std::string> message) {
  message_ = message;
  std::string elapsed = std::to_string(elapsedSeconds_);
  report(message ? "complete (elapsed=" + elapsed + "s, " + *message + ")" : "complete (elapsed=" + elapsed + "s)");
  secondsTimer_.reset();
  pendingTimer_.reset();
  // Work that ends within the first second keeps the spinner for one more second, so it doesn't
  // just flash by. Ending at 0.4 s shows success at about 1.4 s and idle at 2.4 s.
  if (elapsedSeconds_ != 0) {
    showSuccess();
  } else {
    pendingTimer_ = timers_.start(1000, [this] { showSuccess(); });
  }
}

void StatusIslandController::fail(bool sticky) {
  message_.reset();
  report("fail (elapsed=" + std::to_string(elapsedSeconds_) + "s)");
  secondsTimer_.reset();
  pendingTimer_.reset();
  if (elapsedSeconds_ != 0) {
    showError(sticky);
  } else {
    pendingTimer_ = timers_.start(1000, [this, sticky] { showError(sticky); });
  }
}

void StatusIslandController::finishQuietly() {
  report("finishQuietly (elapsed=" + std::to_string(elapsedSeconds_) + "s)");
  secondsTimer_.reset();
  pendingTimer_.reset();
  // Keeps the spinner visible for about 600 ms in total: after 2 ticks 400 ms remain, and from 6
  // ticks on it resets at once.
  int remainingMs = 600 - 100 * elapsedTicks_;
  if (remainingMs > 0) {
    pendingTimer_ = timers_.start(remainingMs, [this] { reset(); });
  } else {
    flipTimer_.reset();
    reset();
  }
}

void StatusIslandController::reset() {
  cancelAll();
  state_ = StatusIslandState::idle;
  elapsedSeconds_ = 0;
  message_.reset();
  notify();
  report("reset → idle");
}

void StatusIslandController::pause() {
  report("pause (elapsed=" + std::to_string(elapsedSeconds_) + "s)");
  // Stops the counting but keeps elapsedSeconds_ readable; the next startForwardTimer begins from
  // zero.
  cancelAll();
  message_.reset();
  state_ = StatusIslandState::paused;
  notify();
}

void StatusIslandController::notifyActivityResumed() {
  if (state_ != StatusIslandState::running) return;
  // Drops a delayed success, error or reset, so the mark stays running.
  pendingTimer_.reset();
}

void StatusIslandController::dispose() {
  cancelAll();
  // From here on, notify no longer emits changed().
  disposed_ = true;
}

}  // namespace vostrel::app
