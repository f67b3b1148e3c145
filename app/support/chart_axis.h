#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Axis arithmetic shared by the time-series charts. Times are Unix ms.
namespace vostrel::app {

struct ChartPoint {
  std::int64_t ms = 0;
  double value = 0;
  bool operator==(const ChartPoint&) const = default;
};

struct AxisRange {
  double max = 0;
  double min = 0;
};

struct TimeAxisRange {
  std::int64_t max = 0;
  std::int64_t min = 0;
};

struct NiceYAxis {
  int decimals = 0;
  double interval = 0;
  double max = 0;
  double min = 0;
};

// Tick spacing for spans of a day or more, from 1 h to 30 days; ties keep the smaller, but a tie
// with 30 days keeps 30 days.
std::int64_t pickTickIntervalMs(std::int64_t spanMs);
// Tick spacing below a day, from 15 min to 4 h; ties take the larger.
std::int64_t pickSubDayTickIntervalMs(std::int64_t spanMs);
// The x range of a one-day chart: from the first point's local hour to the hour after now,
// capped at the window end, and at least one hour. `points` must not be empty.
TimeAxisRange todayAxisRange(std::int64_t nowMs, const std::vector<ChartPoint>& points, std::int64_t windowEndMs);
// The values' range padded by 8 % of the spread (5 % of the value, or 1 at 0, for a flat series).
AxisRange computeYRange(const std::vector<double>& values);
// The padded range widened to multiples of a round step.
NiceYAxis niceYAxis(const std::vector<double>& values);
// 1, 2, 2.5 or 5 times a power of ten, at least the raw step.
double niceStepFor(double rawStep);
// Decimals needed to print multiples of the step, at most 6.
int stepDecimals(double step);

struct Segments {
  // Pairs of (last point before, first point after) each gap longer than the threshold.
  std::vector<ChartPoint> gapBounds;
  std::vector<ChartPoint> points;
};
Segments splitIntoSegments(const std::vector<ChartPoint>& points, std::int64_t gapMs);

}  // namespace vostrel::app
