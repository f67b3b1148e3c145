/*
 * Serves time readings from the system clocks or from one installed function that replaces them
 * all. A reading copies the shared pointer to that function under the mutex and calls it after
 * unlocking, so a clock replaced meanwhile stays alive until its running calls return.
 */
#include "core/base/clock.h"

#include <memory>
#include <mutex>
#include <utility>

namespace vostrel::base {
namespace {

std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}

// Empty while the system clocks are in use. Access it only with clockMutex() held.
std::shared_ptr<const std::function<int64_t()>>& scripted() {
  static std::shared_ptr<const std::function<int64_t()>> clock;
  return clock;
}

std::shared_ptr<const std::function<int64_t()>> current() {
  std::lock_guard lk(clockMutex());
  return scripted();
}

}  // namespace

int64_t WallNowMs() {
  if (auto clock = current()) return (*clock)();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::chrono::system_clock::time_point WallClockNow() {
  if (auto clock = current()) return std::chrono::system_clock::time_point(std::chrono::milliseconds((*clock)()));
  return std::chrono::system_clock::now();
}

// The steady clock's epoch is arbitrary, so a reading means something only as a difference from
// another one.
int64_t MeasureStartMs() {
  if (auto clock = current()) return (*clock)();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t MeasuredMsSince(int64_t startMs) {
  return MeasureStartMs() - startMs;
}

void InstallScriptedClock(std::function<int64_t()> wallMs) {
  std::lock_guard lk(clockMutex());
  if (wallMs) {
    scripted() = std::make_shared<const std::function<int64_t()>>(std::move(wallMs));
  } else {
    scripted().reset();
  }
}

}  // namespace vostrel::base
