// What the AI, balance, RPC and upload screens draw and copy, on a pinned clock: chart axes,
// gaps and dots, padded counts, sort arrows, and the copy texts and JSON of rows.
#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include "app/screens/stats/log_figures.h"
#include "app/screens/stats/time_series_chart.h"
#include "app/widgets/review_setup_guide.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::stats_test {

using namespace logfig;

namespace {

// Without a zone QDateTime means local time, so these expected milliseconds shift with the
// machine's time zone, together with the windows built from a local now.
std::int64_t at(QDate d, int h = 0, int m = 0) {
  return QDateTime(d, QTime(h, m)).toMSecsSinceEpoch();
}

// Takes the bounds from the test's own now, so the window and the expected axis ends hang on the
// same pinned moment.
StatsWindow windowOf(StatsRange r, const QDateTime& now) {
  const auto [since, until] = statsWindow(r, now);
  return {since, until};
}

// Keeps the layout's order, so front() is the first label laid out under that key and back() the
// last. A key without labels gives an empty vector, on which neither may be called.
std::vector<QString> labels(const TimeSeriesGeometry& g, const QString& key) {
  std::vector<QString> out;
  for (const auto& l : g.labels) {
    if (l.key == key) out.push_back(l.text);
  }
  return out;
}

constexpr QSizeF kSize(480, 240);

}  // namespace

// The axis reaches past the readings: 80 to 100 with a step of 5 becomes 75 to 105, and 3 to 4
// with a step of 0.25 becomes 2.75 to 4.25, one step beyond either end. Equal readings still need
// a height, so 12.5 twice sits in the middle of 11.75 to 13.25.
TEST(BalanceChartTest, AxesFollowTheReadingsAndTheRange) {
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 5));
  const std::int64_t day = at(QDate(2026, 12, 15), 10);
  const struct {
    std::vector<double> values;
    std::string currency;
    double min, max, step;
    // The label of yMin. CNY and USD have a symbol, while EUR has none here and its code is put
    // before the number.
    const char* firstLabel;
  } cases[] = {
      {{80, 92, 100}, "CNY", 75, 105, 5, "¥75"},
      {{12.5, 12.5}, "USD", 11.75, 13.25, 0.25, "$11.75"},
      {{3, 4}, "EUR", 2.75, 4.25, 0.25, "EUR2.75"},
  };
  for (const auto& c : cases) {
    TrendData d;
    d.currency = c.currency;
    // Readings one hour apart. The cast keeps the sum in signed 64-bit arithmetic instead of
    // letting the unsigned index decide the type.
    for (std::size_t i = 0; i < c.values.size(); ++i) d.points.push_back({day + std::int64_t(i) * 3600000, c.values[i]});
    const TimeSeriesSpec s = balanceChartSpec(d, StatsRange::days7, windowOf(StatsRange::days7, now), now);
    EXPECT_NEAR(s.yMin, c.min, 1e-9) << c.currency;
    EXPECT_NEAR(s.yMax, c.max, 1e-9) << c.currency;
    EXPECT_NEAR(s.yStep, c.step, 1e-9) << c.currency;
    const auto ys = labels(layoutTimeSeries(s, kSize), "balance-trend-y-label");
    ASSERT_FALSE(ys.empty());
    EXPECT_EQ(ys.front(), QString::fromUtf8(c.firstLabel)) << c.currency;
    // A week runs over the whole window with a tick a day.
    EXPECT_EQ(s.xMin, at(QDate(2026, 12, 11)));
    // The axis ends at the midnight after today, so the seventh day has its full width although
    // now is only 14:05.
    EXPECT_EQ(s.xMax, at(QDate(2026, 12, 18)));
    EXPECT_EQ(labels(layoutTimeSeries(s, kSize), "balance-trend-x-label").front(), "12-11");
  }
}

TEST(BalanceChartTest, TodayEndsAtTheNextHourAndFarReadingsAreJoinedDashed) {
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 5));
  TrendData d{{{at(QDate(2026, 12, 17), 9, 20), 10}, {at(QDate(2026, 12, 17), 10, 30), 11}}, "CNY"};
  const TimeSeriesSpec today = balanceChartSpec(d, StatsRange::today, windowOf(StatsRange::today, now), now);
  // The axis starts at the hour of the first reading, 09:20 cut down to 09:00, and not at the
  // window's midnight; it ends at the hour after now, 14:05 taken up to 15:00.
  EXPECT_EQ(today.xMin, at(QDate(2026, 12, 17), 9));
  EXPECT_EQ(today.xMax, at(QDate(2026, 12, 17), 15));
  EXPECT_EQ(today.xTick, 3600000) << "a fifth of 6 hours is 72 minutes; 1 hour is nearest";
  EXPECT_EQ(labels(layoutTimeSeries(today, kSize), "balance-trend-x-label").front(), "09:00");

  // Three days apart in a week (gap 8.4 hours): two lone dots joined by a dashed line, no tooltips.
  TrendData far{{{at(QDate(2026, 12, 12), 10), 50}, {at(QDate(2026, 12, 15), 10), 40}}, "CNY"};
  const TimeSeriesSpec week = balanceChartSpec(far, StatsRange::days7, windowOf(StatsRange::days7, now), now);
  // A twentieth of the range: 604800000 / 20 = 30240000 ms. The two readings are 72 hours apart,
  // far over it, so each becomes a run of its own.
  EXPECT_EQ(week.gapMs, 7 * 86400000LL / 20);
  const TimeSeriesGeometry g = layoutTimeSeries(week, kSize);
  EXPECT_EQ(g.connectors.size(), 1u);
  EXPECT_EQ(g.dots.size(), 2u);
  EXPECT_EQ(balanceTooltip(far, g, 0), std::nullopt);
  EXPECT_EQ(balanceTooltip(far, g, 1), std::nullopt);
  const TimeSeriesGeometry near = layoutTimeSeries(today, kSize);
  // 09:20 and 10:30 are 70 minutes apart and still count as one run, so there is no dashed
  // connector and the points keep their tooltips, unlike the lone dots above.
  EXPECT_TRUE(near.connectors.empty());
  EXPECT_EQ(balanceTooltip(d, near, 0), QStringLiteral("12-17 09:20\n¥10.00"));
}

TEST(BalanceChartTest, AMonthOfHourlyReadingsHasNoDotsAndTicksEveryFiveDays) {
  // Now is 23:00 so that the last of the 720 hourly readings, 719 hours after the window's start,
  // falls on now and not after it.
  const QDateTime now(QDate(2026, 12, 17), QTime(23, 0));
  const StatsWindow w = windowOf(StatsRange::days30, now);
  TrendData d{{}, "CNY"};
  // The cast is needed: 719 * 3600000 is 2588400000, more than a 32-bit int can hold. The values
  // run through 50 to 56 again and again, so the line is not flat.
  for (int i = 0; i < 720; ++i) d.points.push_back({w.since + std::int64_t(i) * 3600000, 50.0 + i % 7});
  const TimeSeriesSpec s = balanceChartSpec(d, StatsRange::days30, w, now);
  EXPECT_EQ(s.xTick, 5 * 86400000LL);
  const TimeSeriesGeometry g = layoutTimeSeries(s, kSize);
  EXPECT_TRUE(g.dots.empty());
  EXPECT_EQ(g.lines.size(), 1u);
  EXPECT_EQ(labels(g, "balance-trend-x-label").front(), "11-18");
}

TEST(BalanceChartTest, AReadingThatIsNoNumberIsLeftOutAndSecondsAreMilliseconds) {
  BalanceTrendPage page;
  page.currency = "USD";
  BalanceSnapshot a, b, c;
  a.totalBalance = "12.50";
  a.createdAt = 1765000000;  // seconds
  b.totalBalance = "abc";
  b.createdAt = 1765000001000;
  c.totalBalance = "13";
  c.createdAt = 1765000002000;
  page.snapshots = {a, b, c};
  const TrendData d = trendOf(page);
  // Stops the test here if the count is wrong, because the next lines index both points.
  ASSERT_EQ(d.points.size(), 2u);
  EXPECT_EQ(d.points[0], (ChartPoint{1765000000000, 12.5}));
  // The second point comes from c: the unreadable total of b is skipped and leaves neither a zero
  // nor a placeholder between its neighbours.
  EXPECT_EQ(d.points[1].value, 13);
  // Unknown currencies and providers fall back to the text given, so a new one from the core still
  // shows something.
  EXPECT_EQ(currencySymbol("JPY"), "JPY");
  EXPECT_EQ(providerLabel("kimi"), "Kimi");
  EXPECT_EQ(providerLabel("other"), "other");
}

TEST(LatencyChartTest, BreaksAtMissingBucketsAndDropsTheBoundLabels) {
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 5));
  const StatsWindow w = windowOf(StatsRange::days7, now);
  RpcLatencySeries s;
  // Buckets of one day, so days 0 and 1 are neighbours and belong to one run, while the step from
  // day 1 to day 4 is three buckets wide and breaks it.
  s.bucketSeconds = 86400;
  // Days 0, 1, then 4: a missing day breaks the line; day 4 is given in seconds.
  s.buckets = {{w.since, 3, 20}, {w.since + 86400000, 2, 40}, {(w.since + 4 * 86400000) / 1000, 1, 30},
               {w.since + 5 * 86400000, 4, std::nullopt}};
  const TimeSeriesSpec spec = latencyChartSpec(s, StatsRange::days7, w, now);
  ASSERT_EQ(spec.points.size(), 3u) << "an untimed bucket is no point";
  // Day 4 went in divided by 1000 and has to come out in milliseconds; left in seconds it would
  // lie far to the left of the window.
  EXPECT_EQ(spec.points[2].ms, w.since + 4 * 86400000);
  const TimeSeriesGeometry g = layoutTimeSeries(spec, kSize);
  ASSERT_EQ(g.lines.size(), 2u);
  // The runs are days 0 and 1, then day 4 alone. Day 5 has calls but no average, so it does not
  // lengthen the second run.
  EXPECT_EQ(g.lines[0].size(), 2);
  EXPECT_EQ(g.lines[1].size(), 1);
  EXPECT_TRUE(g.connectors.empty()) << "a latency break is not joined";
  const auto ys = labels(g, "latency-y-label");
  ASSERT_FALSE(ys.empty());
  // On the y axis the lowest label is an inner tick and not yMin itself. The x axis differs: its
  // end gets a label, as checked below.
  EXPECT_NE(ys.front(), QString::fromStdString(formatFixed(spec.yMin, 0)) + "ms") << "the bound labels are left out";
  EXPECT_TRUE(ys.front().endsWith("ms"));
  const auto xs = labels(g, "latency-x-label");
  EXPECT_EQ(xs.back(), "12-18") << "the axis end is labelled";
  // Both the average of 20 ms and the 3 calls belong to the bucket, so the tooltip is given the
  // series as well as the point.
  EXPECT_EQ(latencyTooltip(s, spec.points[0]), QStringLiteral("12-11\n平均 20 ms\n3 次"));

  // Over 60 points: only the lone ones keep a dot.
  RpcLatencySeries hourly;
  hourly.bucketSeconds = 3600;
  // Hours 0 to 60 without a hole form one run. The bucket added after the loop, at hour 70, has no
  // neighbour, and with it the series has 62 points, past the limit of 60.
  for (int i = 0; i < 61; ++i) hourly.buckets.push_back({w.since + i * 3600000LL, 1, 10 + i});
  hourly.buckets.push_back({w.since + 70 * 3600000LL, 1, 5});
  const TimeSeriesGeometry many = layoutTimeSeries(latencyChartSpec(hourly, StatsRange::days7, w, now), kSize);
  EXPECT_EQ(many.dots.size(), 1u);
  // One point: a dot.
  RpcLatencySeries one;
  one.buckets = {{w.since, 1, 12}};
  EXPECT_EQ(layoutTimeSeries(latencyChartSpec(one, StatsRange::days7, w, now), kSize).dots.size(), 1u);
}

// From 14:05 the axis runs to 15:00. From 23:40 the next hour is 24:00, which QTime cannot
// express, so the expected end is written as midnight of the following date.
TEST(LatencyChartTest, TodayEndsAtTheHourAfterNowOrMidnight) {
  RpcLatencySeries s;
  s.bucketSeconds = 3600;
  const QDate d(2026, 12, 17);
  s.buckets = {{at(d, 8), 1, 10}};
  const struct {
    QTime now;
    std::int64_t end;
  } cases[] = {{QTime(14, 5), at(d, 15)}, {QTime(23, 40), at(d.addDays(1))}};
  for (const auto& c : cases) {
    const QDateTime now(d, c.now);
    const TimeSeriesSpec spec = latencyChartSpec(s, StatsRange::today, windowOf(StatsRange::today, now), now);
    // The first bucket sets the start: the axis opens at 08:00, although today's window begins at
    // midnight.
    EXPECT_EQ(spec.xMin, at(d, 8));
    EXPECT_EQ(spec.xMax, c.end) << c.now.toString().toStdString();
  }
}

TEST(UploadChartTest, CountsArePaddedPerHourOrDay) {
  const QDate d(2026, 12, 17);
  const struct {
    StatsRange range;
    QDateTime now;
    // A since of 0 stands for a reply that carries no start; bucket is the width in milliseconds,
    // an hour or a day.
    std::int64_t since, bucket;
    // The count after padding. Today it is the hours begun so far: 14:30 gives hours 0 to 14, so
    // 15 points, and 00:10 gives one.
    std::size_t points;
    bool dots;
    // Today the axis ends an hour after the last point. Over 30 days it ends on the last point
    // itself, the midnight at which today begins.
    std::int64_t xMin, xMax;
  } cases[] = {
      // 14:30 today: 00:00 to 14:00.
      {StatsRange::today, QDateTime(d, QTime(14, 30)), at(d), 3600000, 15, true, at(d), at(d, 15)},
      // Just after midnight: one point and an hour of axis.
      {StatsRange::today, QDateTime(d, QTime(0, 10)), at(d), 3600000, 1, true, at(d), at(d, 1)},
      // Late in the day the axis stops at midnight.
      {StatsRange::today, QDateTime(d, QTime(23, 30)), at(d), 3600000, 24, true, at(d), at(d.addDays(1))},
      // A reply without its start is charted from the window's.
      {StatsRange::days30, QDateTime(d, QTime(9, 0)), 0, 86400000, 30, false, at(d.addDays(-29)), at(d)},
  };
  for (const auto& c : cases) {
    CosUploadStats stats;
    stats.since = c.since;
    stats.bucketMs = c.bucket;
    // Pairs of bucket index and count. Index 99 lies outside the four cases, and index 3 outside
    // the one with a single point; such entries must neither lengthen the series nor be written
    // past its end.
    stats.daily = {{0, 2}, {3, 1}, {99, 5}};
    const UploadPoints up = uploadPaddedPoints(stats, c.range, c.now);
    ASSERT_EQ(up.points.size(), c.points) << c.now.toString().toStdString();
    EXPECT_EQ(up.points[0].value, 2);
    // The case just after midnight has a single point, so indexes 1 and 3 do not exist there.
    if (c.points > 3) {
      EXPECT_EQ(up.points[1].value, 0) << "missing buckets are zeros";
      EXPECT_EQ(up.points[3].value, 1);
    }
    const TimeSeriesSpec s = uploadChartSpec(up, c.range, windowOf(c.range, c.now), c.now);
    EXPECT_EQ(s.dotsEverywhere, c.dots);
    EXPECT_EQ(s.xMin, c.xMin) << c.now.toString().toStdString();
    EXPECT_EQ(s.xMax, c.xMax) << c.now.toString().toStdString();
  }
  // Days of a month step by calendar date across the 25-hour day.
  CosUploadStats oct;
  oct.bucketMs = 86400000;
  // Where clocks go back within this week, midnight of the long day plus 86400000 ms is 23:00 of
  // that same day, and the days after it would be an hour off too. Stepping by date lands on
  // midnight.
  const auto autumn = uploadPaddedPoints(oct, StatsRange::days7, QDateTime(QDate(2026, 10, 28), QTime(12, 0)));
  for (const auto& p : autumn.points) EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(p.ms).time(), QTime(0, 0));
}

// Counts pad the axis below 0; the tinted area still stands on the zero line.
TEST(UploadChartTest, TheAreaStandsOnTheZeroLineNotOnThePaddingBelowIt) {
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 30));
  CosUploadStats stats;
  stats.since = windowOf(StatsRange::days7, now).since;
  stats.bucketMs = 86400000;
  // Day 0 has no count and is padded with 0, which the test uses below to find the zero line in
  // pixels.
  stats.daily = {{2, 1}, {6, 4}};
  const UploadPoints up = uploadPaddedPoints(stats, StatsRange::days7, now);
  const TimeSeriesSpec s = uploadChartSpec(up, StatsRange::days7, windowOf(StatsRange::days7, now), now);
  // If the axis began at 0, the zero line and the plot's floor would be the same height, and the
  // checks below could not tell them apart.
  ASSERT_LT(s.yMin, 0) << "the premise: the axis reaches below 0";
  ASSERT_TRUE(s.fill);
  const TimeSeriesGeometry g = layoutTimeSeries(s, kSize);
  ASSERT_EQ(up.points[0].value, 0);
  // The height of a point whose value is 0 is the zero line. Pixel y grows downwards, so a smaller
  // y is higher on the screen; both comparisons below read that way.
  const double zero = g.at[0].y();
  EXPECT_LT(zero, g.plot.bottom() - 1);
  // Without this the loop would pass over an empty list and check nothing.
  ASSERT_FALSE(g.fills.empty());
  for (const QPolygonF& area : g.fills) {
    for (const QPointF& v : area) EXPECT_LE(v.y(), zero + 1e-6) << "a corner of the area lies below the zero line";
  }
}

TEST(UploadCopyTest, AnAbsentSizeIsADashAndNullAndErrorsStayInTheJson) {
  testing::ManualTimers timers;
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 5));
  // The frame reads the clock through a lambda that refers to now, so now and timers are declared
  // first and outlive it.
  StatsFrameState frame(timers, [&] { return now; });
  CosUploadLog log;
  log.id = 7;
  log.uuid = "u-7";
  log.createdAt = at(QDate(2026, 12, 17), 9, 30);
  log.source = "debug";
  log.durationMs = 1500;
  log.status = "failed";
  log.error = "网络错误";
  log.objectKey = "debug/7.zip";
  const QString text = uploadCopyText(log);
  EXPECT_EQ(text, QStringLiteral("调试包 · 失败\n2026-12-17 09:30:00\n— · 1.5 s\nuuid: u-7"));
  // The plain text leaves the error out although the row has one; the JSON carries it.
  EXPECT_FALSE(text.contains("网络错误"));
  // Parsed as ordered_json because the plain json type sorts its keys, which would make the check
  // of the first key meaningless.
  const auto j = nlohmann::ordered_json::parse(uploadCopyJson(log, frame));
  EXPECT_TRUE(j["size_bytes"].is_null());
  EXPECT_EQ(j["error"], "网络错误");
  EXPECT_EQ(j["object_key"], "debug/7.zip");
  EXPECT_EQ(j["context"]["screen_route"], kUploadPage);
  EXPECT_EQ(j["context"]["tab"], "明细");
  EXPECT_EQ(j.begin().key(), "id") << "the row's fields keep their order";
  // An unknown source is shown as it is, but an unknown status reads as a failure.
  EXPECT_EQ(uploadSourceLabel("video"), "video");
  EXPECT_EQ(uploadStatusLabel("weird"), "失败");
}

// The bool in a StatsSort means descending. Tapping the active column flips it; tapping the other
// column drops the old direction and starts with descending.
TEST(RpcFiguresTest, SortsFlipOrStartDescendingAndCopiesNameTheSort) {
  const struct {
    StatsSort from;
    StatsSortKey tap;
    StatsSort to;
  } taps[] = {
      {{StatsSortKey::count, true}, StatsSortKey::count, {StatsSortKey::count, false}},
      {{StatsSortKey::count, false}, StatsSortKey::duration, {StatsSortKey::duration, true}},
      {{StatsSortKey::duration, true}, StatsSortKey::duration, {StatsSortKey::duration, false}},
  };
  for (const auto& t : taps) EXPECT_EQ(tappedSort(t.from, t.tap), t.to) << t.from.wire();
  EXPECT_EQ(sortedHeaderText("耗时", StatsSortKey::duration, {StatsSortKey::duration, true}), "耗时 ↓");
  EXPECT_EQ(sortedHeaderText("耗时", StatsSortKey::duration, {StatsSortKey::duration, false}), "耗时 ↑");
  EXPECT_EQ(sortedHeaderText("次数", StatsSortKey::count, {StatsSortKey::duration, true}), "次数");

  const QDateTime now(QDate(2025, 3, 13), QTime(10, 0));
  RpcFunctionCount op{"Task", "List", 12, std::nullopt};
  // Seven days count today, so the window starts six days back and its last second is 23:59:59
  // today. The sort appears in the text because rank 3 means nothing without it.
  EXPECT_EQ(rpcStatCopyText(op, 3, {StatsSortKey::duration, true}, windowOf(StatsRange::days7, now)),
            QStringLiteral("Task.List\n2025-03-07 00:00:00 ~ 2025-03-13 23:59:59\n次数: 12 · 榜单第 3 名（按耗时）"));
  testing::ManualTimers timers;
  StatsFrameState frame(timers, [&] { return now; });
  const auto j = nlohmann::ordered_json::parse(rpcStatCopyJson(op, 3, {StatsSortKey::duration, true}, frame));
  EXPECT_TRUE(j["avg_duration_ms"].is_null());
  EXPECT_EQ(j["rank_by"], "耗时");
  RpcLogEntry untimed{1, "r-1", "Task", "List", at(QDate(2025, 3, 13), 9), std::nullopt};
  EXPECT_EQ(rpcEntryCopyText(untimed), QStringLiteral("Task.List\n2025-03-13 09:00:00\n—\nuuid: r-1"));
  // An empty status gets the same explanation as an error.
  EXPECT_EQ(aiStatusText("error"), aiStatusText(""));
  EXPECT_EQ(aiStatusText("timeout"), QStringLiteral("请求超过时限被中断（聊天 60s、意图分类 3s）"));
}

TEST(TimeSeriesChartTest, KeysStepThroughPointsAndTheMouseFindsTheNearest) {
  TimeSeriesSpec s;
  s.points = {{0, 1}, {50, 2}, {100, 3}};
  s.xMax = 100;
  s.yMax = 4;
  // Answers with the point's own index, so the tooltip text shows which point the chart asked
  // about.
  TimeSeriesChart chart(s, [](std::size_t i) -> std::optional<QString> { return QString::number(i); });
  chart.resize(480, 240);
  const TimeSeriesGeometry g = chart.geometryNow();
  EXPECT_EQ(nearestPoint(g, g.at[1].x() + 4), 1u);
  EXPECT_EQ(nearestPoint(g, g.at[1].x() + 40), std::nullopt) << "beyond 10 px nothing";
  // sendEvent delivers at once and leaves the event with the caller, so one object on the stack
  // serves for the four presses.
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QCoreApplication::sendEvent(&chart, &right);
  // With no point focused, the first press goes to point 0. The next three go to 1, 2 and again 2.
  EXPECT_EQ(chart.focused(), 0u);
  QCoreApplication::sendEvent(&chart, &right);
  QCoreApplication::sendEvent(&chart, &right);
  QCoreApplication::sendEvent(&chart, &right);
  EXPECT_EQ(chart.focused(), 2u) << "stops at the last point";
  EXPECT_EQ(chart.tooltipText(), "2");
}

// A chart that replaces another moves its points from where the old ones stood to their own,
// linearly over 150 ms on the clock; new points come from the last old one, or up from the floor
// when there were none; with motion off they stand in place at once. Where they settle is the
// layout all along.
TEST(TimeSeriesChartTest, AChangeMovesThePointsLinearlyOverOneHundredFiftyMilliseconds) {
  testing::ManualTimers timers;
  TimeSeriesSpec before;
  before.points = {{0, 1}, {100, 1}};
  before.xMax = 100;
  before.yMax = 4;
  TimeSeriesChart old(before);
  old.resize(480, 240);
  // Copying the old spec keeps both axes equal, and both charts are 480 by 240, so pixel positions
  // in one can be compared with those in the other.
  TimeSeriesSpec after = before;
  after.points = {{0, 3}, {50, 2}, {100, 3}};
  struct Case {
    const char* name;
    std::optional<bool> motion;
    bool hadPoints;
  };
  for (const Case& c : {Case{"motion", true, true}, Case{"from the floor", true, false},
                        Case{"reduced motion", false, true}}) {
    SCOPED_TRACE(c.name);
    MotionPreference::overrideForTests(c.motion);
    TimeSeriesChart chart(after);
    chart.resize(480, 240);
    // Read before the change starts; further down it is compared again halfway, to show that
    // geometryNow does not move with the points.
    const TimeSeriesGeometry target = chart.geometryNow();
    const TimeSeriesGeometry was = old.geometryNow();
    chart.animateFrom(c.hadPoints ? old.shownShares() : std::vector<QPointF>{}, timers);
    auto startOf = [&](std::size_t i) {
      if (!c.hadPoints) return QPointF(target.at[i].x(), target.plot.bottom());
      // The old chart has two points and the new one three: indexes 0 and 1 start from their own
      // old point, and index 2 starts from old point 1.
      return was.at[std::min<std::size_t>(i, 1)];
    };
    auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01; };
    if (!*c.motion) {
      EXPECT_FALSE(chart.animating());
      EXPECT_EQ(chart.shownGeometry().at, target.at);
      continue;
    }
    ASSERT_TRUE(chart.animating());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(near(chart.shownGeometry().at[i], startOf(i))) << i;
    // Half of 150 ms. A linear move stands at the mean of start and target then, which an eased
    // one need not do for other moments but a wrong duration would miss.
    timers.advance(75);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(near(chart.shownGeometry().at[i], (startOf(i) + target.at[i]) / 2)) << "halfway " << i;
    }
    EXPECT_EQ(chart.shownGeometry().lines.front().size(), 3) << "the runs follow the moving points";
    EXPECT_EQ(chart.geometryNow().at, target.at) << "the layout is where they settle";
    timers.advance(75);
    EXPECT_FALSE(chart.animating());
    EXPECT_EQ(chart.shownGeometry().at, target.at);
  }
  // The override is shared by the whole process; left set, it would decide the motion of tests
  // that run later.
  MotionPreference::overrideForTests(std::nullopt);
}

}  // namespace vostrel::app::stats_test
