// Tick spacing, padded and round y ranges and gap splitting of the time-series charts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/support/chart_axis.h"
#include "app/support/json_dates.h"

namespace vostrel::app::chart_axis_test {

constexpr std::int64_t kMin = 60'000, kHour = 3'600'000, kDay = 86'400'000;

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

TEST(TickInterval, DayScalePrefersTheSmallerOfEquallyNearButKeepsThirtyDays) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, kDay},
      {-5, kDay},
      {7 * kDay, kDay},           // target 28 h
      {21 * kHour, kHour},        // target 3.5 h: as near 1 h as 6 h
      {90 * kDay, 15 * kDay},
      {135 * kDay, 30 * kDay},    // target 22.5 days: as near 15 as 30 days
      {1000 * kDay, 30 * kDay},
      {6 * kHour, kHour},
  };
  for (auto [span, interval] : cases) EXPECT_EQ(pickTickIntervalMs(span), interval) << span;
}

TEST(TickInterval, SubDayScalePrefersTheLargerOfEquallyNear) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, kHour},
      {75 * kMin, 15 * kMin},
      {6'750'000, 30 * kMin},  // 112.5 min: target 22.5 min
      {5 * 90 * kMin, 2 * kHour},  // target 1.5 h: as near 1 h as 2 h
      {kMin, 15 * kMin},
      {kDay, 4 * kHour},
  };
  for (auto [span, interval] : cases) EXPECT_EQ(pickSubDayTickIntervalMs(span), interval) << span;
}

TEST(TodayAxis, RunsFromTheFirstPointsHourToTheHourAfterNow) {
  struct Case {
    QDateTime first, now, windowEnd;
    QDateTime min, max;
  };
  const Case cases[] = {
      // The first point in the current hour: one hour wide.
      {local(2025, 3, 7, 14, 5), local(2025, 3, 7, 14, 20), local(2025, 3, 8), local(2025, 3, 7, 14),
       local(2025, 3, 7, 15)},
      // Exactly on the hour, the next hour still ends the axis.
      {local(2025, 3, 7, 9, 30), local(2025, 3, 7, 14), local(2025, 3, 8), local(2025, 3, 7, 9),
       local(2025, 3, 7, 15)},
      // The window ends first.
      {local(2025, 3, 7, 9, 30), local(2025, 3, 7, 14), local(2025, 3, 7, 12), local(2025, 3, 7, 9),
       local(2025, 3, 7, 12)},
      // A point after the window end still gets an hour.
      {local(2025, 3, 7, 12, 30), local(2025, 3, 7, 14), local(2025, 3, 7, 12), local(2025, 3, 7, 12),
       local(2025, 3, 7, 13)},
  };
  for (const auto& c : cases) {
    const auto r = todayAxisRange(unixOf(c.now), {{unixOf(c.first), 1.0}, {unixOf(c.now), 2.0}}, unixOf(c.windowEnd));
    EXPECT_EQ(r.min, unixOf(c.min)) << c.first.toString().toStdString();
    EXPECT_EQ(r.max, unixOf(c.max)) << c.first.toString().toStdString();
  }
}

TEST(YRange, PadsBySpreadOrByMagnitudeWhenFlat) {
  struct Case {
    std::vector<double> values;
    double max, min;
  };
  const Case cases[] = {
      {{}, 1.0, 0.0}, {{10}, 10.5, 9.5}, {{0}, 1, -1}, {{-10, -10}, -9.5, -10.5}, {{0, 100, 50}, 108, -8},
  };
  for (const auto& c : cases) {
    const auto r = computeYRange(c.values);
    EXPECT_DOUBLE_EQ(r.max, c.max) << c.values.size();
    EXPECT_DOUBLE_EQ(r.min, c.min) << c.values.size();
  }
}

TEST(YRange, NiceAxisWidensToMultiplesOfARoundStep) {
  struct Case {
    std::vector<double> values;
    NiceYAxis axis;
  };
  const Case cases[] = {
      {{}, {2, 0.25, 1.0, 0.0}},
      {{0, 100}, {0, 25, 125, -25}},  // pad 8, raw step 23.2
      {{0}, {1, 0.5, 1, -1}},         // pad 1, raw step 0.4
      {{1.2, 1.3}, {3, 0.025, 1.325, 1.175}},  // pad 0.008, raw step 0.0232
  };
  for (const auto& c : cases) {
    const auto a = niceYAxis(c.values);
    EXPECT_EQ(a.decimals, c.axis.decimals) << c.values.size();
    EXPECT_DOUBLE_EQ(a.interval, c.axis.interval) << c.values.size();
    EXPECT_NEAR(a.max, c.axis.max, 1e-9) << c.values.size();
    EXPECT_NEAR(a.min, c.axis.min, 1e-9) << c.values.size();
  }
}

TEST(YRange, RoundStepsAndTheirDecimals) {
  const std::pair<double, double> steps[] = {
      {0.3, 0.5}, {2.4, 2.5}, {7, 10},  {1, 1},    {2, 2},
      {0.2, 0.2}, {0, 1},     {-3, 1},  {std::numeric_limits<double>::quiet_NaN(), 1}, {23.2, 25},
  };
  for (auto [raw, step] : steps) EXPECT_DOUBLE_EQ(niceStepFor(raw), step) << raw;
  const std::pair<double, int> decimals[] = {{0.25, 2}, {0.0000001, 6}, {25, 0}, {0.1, 1}, {0.5, 1}, {0.001, 3}};
  for (auto [step, n] : decimals) EXPECT_EQ(stepDecimals(step), n) << step;
}

TEST(Segments, GapBoundsPairTheNeighboursOfEachLongGap) {
  EXPECT_TRUE(splitIntoSegments({}, 10).gapBounds.empty());
  EXPECT_TRUE(splitIntoSegments({}, 10).points.empty());
  const std::vector<ChartPoint> points = {{0, 1}, {10, 2}, {100, 3}, {150, 4}, {300, 5}};
  const auto s = splitIntoSegments(points, 50);
  // 90 and 150 are gaps; exactly 50 is not.
  EXPECT_EQ(s.gapBounds, (std::vector<ChartPoint>{{10, 2}, {100, 3}, {150, 4}, {300, 5}}));
  EXPECT_EQ(s.points, points);
}

}  // namespace vostrel::app::chart_axis_test
