/*
 * Holds the process-wide offset and platform name: the offset in an atomic, the name behind a
 * mutex because a string cannot be read while it is being replaced.
 */
#include "core/domain/appenv.h"

#include <atomic>
#include <mutex>

namespace vostrel::domain {
namespace {
std::atomic<int> gOffsetMinutes{0};
std::mutex gPlatformMu;
std::string& gPlatform = *new std::string;  // never destroyed: read by calls while the process exits
}  // namespace

void SetAppOffsetMinutes(int minutes) {
  // Relaxed order is enough, as no other data is published through this number.
  gOffsetMinutes.store(minutes, std::memory_order_relaxed);
}
int AppOffsetMinutes() {
  return gOffsetMinutes.load(std::memory_order_relaxed);
}

void SetAppPlatform(std::string platform) {
  std::lock_guard lock(gPlatformMu);
  gPlatform = std::move(platform);
}

// Returns a copy made under the lock, never a reference to the shared string.
std::string AppPlatform() {
  std::lock_guard lock(gPlatformMu);
  return gPlatform;
}

std::string ChangeLogPlatform() {
  std::string p = AppPlatform();
  if (p.empty()) return "mac";
  if (p == "cli" || p == "ios" || p == "mac" || p == "android") return p;
  return "";
}

}  // namespace vostrel::domain
