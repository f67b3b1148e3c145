#pragma once

#include <deque>
#include <functional>

#include "app/support/future.h"

namespace vostrel::app {

// Background work that may only run after the user's privacy consent waits here.
class PrivacyGate {
 public:
  using Action = std::function<Future<Unit>()>;

  explicit PrivacyGate(bool consented) : consented_(consented) {}

  bool consented() const { return consented_; }
  // Runs the action at once (not waited for) when consent is given, else queues it.
  void onConsent(Action action);
  // Consent given: runs the queued actions one after another.
  void grant();
  size_t queued() const { return queue_.size(); }

 private:
  void runNext();

  bool consented_;
  bool running_ = false;
  std::deque<Action> queue_;
};

}  // namespace vostrel::app
