#include "app/services/privacy_gate.h"

namespace vostrel::app {

void PrivacyGate::onConsent(Action action) {
  if (consented_) {
    (void)action();
    return;
  }
  queue_.push_back(std::move(action));
}

void PrivacyGate::grant() {
  if (consented_) return;
  consented_ = true;
  runNext();
}

void PrivacyGate::runNext() {
  if (running_ || queue_.empty()) return;
  Action next = std::move(queue_.front());
  queue_.pop_front();
  running_ = true;
  next().then([this](const Result<Unit>&) {
    running_ = false;
    runNext();
  });
}

}  // namespace vostrel::app
