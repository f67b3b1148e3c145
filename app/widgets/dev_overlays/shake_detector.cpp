/*
 * Judges samples purely by the caller's timestamps: a peak too soon after the last is dropped, a
 * late one restarts the count at 1, and a completed shake clears everything.
 */
#include "app/widgets/dev_overlays/shake_detector.h"

#include <cmath>

namespace vostrel::app {

bool ShakeDetector::sample(double x, double y, double z, std::int64_t atMs) {
  if (std::sqrt(x * x + y * y + z * z) <= kPeakThreshold) return false;
  if (lastPeak_ && atMs - *lastPeak_ < kMinGapMs) return false;
  lastPeak_ = atMs;
  if (!firstPeak_ || atMs - *firstPeak_ > kWindowMs) {
    count_ = 1;
    firstPeak_ = atMs;
    return false;
  }
  if (++count_ < kPeaksPerShake) return false;
  count_ = 0;
  firstPeak_.reset();
  lastPeak_.reset();
  return true;
}

}  // namespace vostrel::app
