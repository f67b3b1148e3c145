#pragma once

#include <cstdint>
#include <optional>

// A shake: three acceleration peaks above 10 m/s², at least 300 ms apart, the third no more
// than 2000 ms after the first.
namespace vostrel::app {

class ShakeDetector {
 public:
  static constexpr double kPeakThreshold = 10.0;
  static constexpr std::int64_t kMinGapMs = 300;
  static constexpr std::int64_t kWindowMs = 2000;
  static constexpr int kPeaksPerShake = 3;

  // One sample of user acceleration (gravity removed) at `atMs`; true when it completes a shake.
  bool sample(double x, double y, double z, std::int64_t atMs);
  int count() const { return count_; }

 private:
  int count_ = 0;
  std::optional<std::int64_t> firstPeak_, lastPeak_;
};

// Haptic feedback; the desktop has none, so every call does nothing.
class Haptics {
 public:
  virtual ~Haptics() = default;
  virtual void heavyImpact() {}
};

}  // namespace vostrel::app
