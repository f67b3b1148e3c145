/*
 * Turns the times and values of chart points into axis ranges and tick spacing, and marks where a
 * line breaks. The time part rounds to hours of the app time zone through the json_dates helpers.
 * The value part pads the extremes, derives a raw step from the padded spread, rounds it with
 * niceStepFor and asks stepDecimals how to print it. No function keeps state, and empty value
 * lists get a fixed default range.
 */
#include "app/support/chart_axis.h"

#include "app/support/json_dates.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace vostrel::app {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;

QDateTime hourStart(const QDateTime& t) {
  return appDateTime(t.date(), QTime(t.time().hour(), 0));
}

// The pad of computeYRange and niceYAxis; values must not be empty.
std::pair<double, double> paddedExtremes(const std::vector<double>& values) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  double pad = 0;
  // A flat series would give a range of zero height, so its pad comes from the value's size
  // instead.
  if (*hi != *lo) pad = (*hi - *lo) * 0.08;
  else pad = *hi == 0 ? 1.0 : std::fabs(*hi) * 0.05;
  return {*hi + pad, *lo - pad};
}

}  // namespace

std::int64_t pickTickIntervalMs(std::int64_t spanMs) {
  if (spanMs < 1) return kDayMs;
  static constexpr std::array<std::int64_t, 8> kCandidates = {
      kHourMs, 6 * kHourMs, 12 * kHourMs, kDayMs, 2 * kDayMs, 5 * kDayMs, 15 * kDayMs, 30 * kDayMs};
  // Aims at about six intervals: seven days give a target of 28 hours, and one day is the nearest
  // candidate.
  const std::int64_t target = spanMs / 6;
  std::int64_t best = 30 * kDayMs;
  std::int64_t bestDistance = std::llabs(target - best);
  for (const auto candidate : kCandidates) {
    if (const auto distance = std::llabs(target - candidate); distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::int64_t pickSubDayTickIntervalMs(std::int64_t spanMs) {
  if (spanMs < 1) return kHourMs;
  static constexpr std::array<std::int64_t, 6> kCandidates = {900'000, 1'800'000, kHourMs,
                                                              2 * kHourMs, 3 * kHourMs, 4 * kHourMs};
  const std::int64_t target = spanMs / 5;
  std::int64_t best = kCandidates.front();
  std::int64_t bestDistance = std::llabs(target - best);
  for (const auto candidate : kCandidates) {
    if (const auto distance = std::llabs(target - candidate); distance <= bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

TimeAxisRange todayAxisRange(std::int64_t nowMs, const std::vector<ChartPoint>& points, std::int64_t windowEndMs) {
  const QDateTime min = hourStart(appDateTimeOfMs(points.front().ms));
  const QDateTime nextHour = hourStart(appDateTimeOfMs(nowMs)).addSecs(3600);
  std::int64_t max = std::min(unixOf(nextHour), windowEndMs);
  // A first point at or past the capped end would give an empty or inverted range, so the end
  // becomes one hour after the start.
  if (unixOf(min) >= max) max = unixOf(min.addSecs(3600));
  return {max, unixOf(min)};
}

AxisRange computeYRange(const std::vector<double>& values) {
  if (values.empty()) return {1.0, 0.0};
  const auto [max, min] = paddedExtremes(values);
  return {max, min};
}

NiceYAxis niceYAxis(const std::vector<double>& values) {
  if (values.empty()) return {2, 0.25, 1.0, 0.0};
  const auto [top, bottom] = paddedExtremes(values);
  const double interval = niceStepFor((top - bottom) / 5);
  // Values 0 and 10 pad to -0.8 and 10.8; the raw step 2.32 becomes 2.5, and the axis runs from
  // -2.5 to 12.5.
  return {stepDecimals(interval), interval, std::ceil(top / interval) * interval,
          std::floor(bottom / interval) * interval};
}

double niceStepFor(double rawStep) {
  // Written as a negation so that NaN also ends here.
  if (!(rawStep > 0)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log(rawStep) / 2.302585092994046));
  for (const double multiplier : {1.0, 2.0, 2.5, 5.0}) {
    // The small tolerance keeps a ratio that rounding pushed just above a multiplier from jumping
    // to the next one.
    if (rawStep / magnitude - 1e-9 <= multiplier) return multiplier * magnitude;
  }
  return 10 * magnitude;
}

int stepDecimals(double step) {
  for (int i = 0; i <= 6; ++i) {
    const double scaled = step * std::pow(10.0, i);
    if (std::fabs(scaled - std::round(scaled)) < 1e-9) return i;
  }
  return 6;
}

Segments splitIntoSegments(const std::vector<ChartPoint>& points, std::int64_t gapMs) {
  Segments out;
  out.points = points;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i].ms - points[i - 1].ms > gapMs) {
      out.gapBounds.push_back(points[i - 1]);
      out.gapBounds.push_back(points[i]);
    }
  }
  return out;
}

}  // namespace vostrel::app
