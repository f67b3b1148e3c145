// The dashboard's figures apart from any widget: the reply as read, the ring, the badge, the bar
// heights and colours, and the calendar days of the day charts.
#include <gtest/gtest.h>

#include <QDate>

#include "app/screens/dashboard/card_swipe_model.h"
#include "app/screens/dashboard/cockpit_figures.h"

namespace vostrel::app::cockpit {

// Whole-number fields cut the fraction off, so 3.9 reads 3 and 5.5 reads 5, while null, a string
// and a missing key all read 0. Map keys must be plain decimal integers: "x" and "3.5" drop out
// along with their values.
TEST(CockpitFiguresTest, ReadsMissingNullAndRealNumbersAsWholeNumbersAndKeepsOnlyDecimalDays) {
  const CockpitStats s = CockpitStats::fromJson(nlohmann::json::parse(R"({
    "today_todo": 3.9, "overdue_count": null, "span_today_count": "7",
    "weekly_ai_calls": {"0": 2, "13": 5.5, "x": 9, "3.5": 1},
    "future_workload": {"20": 2.25},
    "tag_distribution": {"工作": 4}
  })"));
  EXPECT_EQ(s.todayTodo, 3);
  EXPECT_EQ(s.overdueCount, 0);
  EXPECT_EQ(s.spanTodayCount, 0) << "a text is no number";
  EXPECT_EQ(s.startingTodayCount, 0);
  // 0 is a real percentile that earns a badge, so absence needs a value outside the range.
  EXPECT_EQ(s.aiPkPercentile, -1) << "absent reads -1, not 0";
  EXPECT_EQ(s.weeklyAiCalls, (std::map<int, std::int64_t>{{0, 2}, {13, 5}}));
  EXPECT_DOUBLE_EQ(s.futureWorkload.at(20), 2.25);
  EXPECT_TRUE(s.weeklyCompletion.empty());
  EXPECT_EQ(s.tagDistribution.at("工作"), 4);
  // A null document in place of an object must also read as empty figures.
  EXPECT_EQ(CockpitStats::fromJson(nlohmann::json()).todayTasks.size(), 0u);
}

TEST(CockpitFiguresTest, RingKeepsTheThreeLargestAndSumsTheRestIntoOther) {
  const std::map<std::string, std::int64_t> five{{"a", 5}, {"b", 4}, {"c", 3}, {"d", 2}, {"e", 1}};
  const auto entries = ringEntries(five);
  ASSERT_EQ(entries.size(), 4u);
  // The last entry is what remains after the top three: d 2 + e 1 = 3.
  EXPECT_EQ(entries[3], (RingEntry{QStringLiteral("其它"), 3}));
  const std::int64_t total = ringTotal(five);
  EXPECT_EQ(total, 15);
  std::vector<int> shares;
  for (const auto& e : entries) shares.push_back(sharePercent(e.count, total));
  // Each share is rounded on its own: 5/15 is 33.3 and gives 33, 4/15 is 26.7 and gives 27. These
  // happen to add up to 100, which separate rounding does not promise.
  EXPECT_EQ(shares, (std::vector<int>{33, 27, 20, 20}));

  // The map iterates by key, x before y, so this order comes from sorting by count.
  EXPECT_EQ(ringEntries({{"x", 2}, {"y", 7}}),
            (std::vector<RingEntry>{{QStringLiteral("y"), 7}, {QStringLiteral("x"), 2}}))
      << "two tags, largest first, no other";
  EXPECT_EQ(ringEntries({{"a", 3}, {"b", 2}, {"c", 1}, {"d", 0}}).size(), 3u) << "a rest of 0 adds no other";
  EXPECT_EQ(sharePercent(1, 0), 0);
  EXPECT_EQ(sharePercent(1, 8), 13) << "12.5 rounds away from zero";
}

// Angles count from three o'clock with counterclockwise positive, so 90 is twelve and a negative
// sweep runs clockwise. One of four takes 90 degrees and ends at 0, where the next arc starts with
// the remaining 270.
TEST(CockpitFiguresTest, RingArcsRunClockwiseFromTwelveAndCloseTheCircle) {
  const std::vector<RingEntry> entries{{"a", 1}, {"b", 3}};
  const auto arcs = ringArcs(entries, 4);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_DOUBLE_EQ(arcs[0].startDegrees, 90);
  EXPECT_DOUBLE_EQ(arcs[0].sweepDegrees, -90);
  EXPECT_DOUBLE_EQ(arcs[1].startDegrees, 0);
  EXPECT_DOUBLE_EQ(arcs[1].sweepDegrees, -270);
  EXPECT_EQ(arcs[1].color, QColor::fromRgb(0xFFEA4335));
  EXPECT_DOUBLE_EQ(ringArcs(entries, 0)[1].sweepDegrees, 0) << "no total, no sweep";
}

TEST(CockpitFiguresTest, UsageBadgeByPercentile) {
  // Each band is checked at both edges, with 30, 60 and 85 opening the next one. A null label
  // means no badge is expected.
  const struct {
    std::int64_t p;
    const char* label;
  } cases[] = {{-1, nullptr}, {0, "AI初学者"}, {29, "AI初学者"}, {30, "活跃用户"},
               {59, "活跃用户"},  {60, "重度用户"}, {84, "重度用户"}, {85, "AI先锋"}};
  for (const auto& c : cases) {
    const auto badge = usageBadge(c.p);
    if (!c.label) {
      EXPECT_FALSE(badge) << c.p;
    } else {
      ASSERT_TRUE(badge) << c.p;
      EXPECT_EQ(badge->label, QString::fromUtf8(c.label)) << c.p;
    }
  }
}

TEST(CockpitFiguresTest, BarHeightsAndWorkloadColours) {
  // Height is value / max * 40 with a floor of 4: 1 of 100 would be 0.4 and is raised to 4.
  EXPECT_DOUBLE_EQ(weeklyBarHeight(0, 0), 4) << "a row of zeros draws minimum bars";
  EXPECT_DOUBLE_EQ(weeklyBarHeight(5, 10), 20);
  EXPECT_DOUBLE_EQ(weeklyBarHeight(1, 100), 4);
  EXPECT_DOUBLE_EQ(weeklyBarHeight(10, 10), 40);

  // Absolute bars take 5 per unit up to 50, so 2.5 gives 12.5 and 25 stops at 50. Relative bars
  // take value / rowMax * 50, so 3 of 6 gives 25. Both keep the floor of 4, which also covers a
  // rowMax of 0.
  const struct {
    double value, rowMax;
    bool absolute;
    double height;
  } heights[] = {{10, 0, true, 50},  {2.5, 0, true, 12.5}, {0, 0, true, 4},   {25, 0, true, 50},
                 {0, 0, false, 4},   {3, 6, false, 25},    {6, 6, false, 50}, {0.1, 6, false, 4}};
  for (const auto& h : heights) {
    EXPECT_DOUBLE_EQ(workloadBarHeight(h.value, h.rowMax, h.absolute), h.height) << h.value << " " << h.absolute;
  }
  EXPECT_EQ(workloadColor(4.99), QColor::fromRgb(0xFF34A853));
  // The middle colour includes both its ends, 5 and 10. Overload uses the same upper bound, so
  // exactly 10 is not yet overloaded.
  EXPECT_EQ(workloadColor(5), QColor::fromRgb(0xFFFBBC04));
  EXPECT_EQ(workloadColor(10), QColor::fromRgb(0xFFFBBC04));
  EXPECT_EQ(workloadColor(10.01), QColor::fromRgb(0xFFEA4335));
  EXPECT_FALSE(workloadOverloaded({{3, 10}}));
  EXPECT_TRUE(workloadOverloaded({{3, 10.01}}));
  EXPECT_FALSE(workloadOverloaded({{21, 30}})) << "only days 0 to 20 count";
}

TEST(CockpitFiguresTest, ChartDaysAreCalendarDaysAcrossALongAutumnDay) {
  // 25 October 2026 has 25 hours in Berlin; a Wednesday three days later.
  const QDate wednesday(2026, 10, 28);
  // The Monday of the week before: Wednesday the 28th belongs to the week of the 26th, and seven
  // days earlier is the 19th.
  EXPECT_EQ(lastMonday(wednesday), QDate(2026, 10, 19));
  EXPECT_EQ(lastMonday(QDate(2026, 10, 26)), QDate(2026, 10, 19)) << "a Monday's last week";
  EXPECT_EQ(lastMonday(QDate(2026, 11, 1)), QDate(2026, 10, 19)) << "a Sunday's last week";
  QStringList labels;
  for (int n = 0; n < 21; ++n) labels << dayLabel(chartDay(wednesday, n));
  EXPECT_EQ(labels.mid(5, 3), (QStringList{"10/24", "10/25", "10/26"}));
  // removeDuplicates returns how many labels it removed. Stepping by 24 hours instead of by date
  // would reach 23:00 on the 25th again and repeat "10/25".
  EXPECT_EQ(labels.removeDuplicates(), 0);
  EXPECT_EQ(chartDay(wednesday, 9), wednesday) << "today is this week's third column";
}

TEST(CockpitFiguresTest, HeaderDateAndDeferTargets) {
  EXPECT_EQ(headerDate(QDate(2026, 3, 5)), QStringLiteral("3月5日 周四"));
  const QDate saturday(2026, 12, 19), sunday(2026, 12, 20), thursday(2026, 12, 17);
  const struct {
    SwipeAction action;
    QDate today, target;
  } cases[] = {
      {SwipeAction::deferTomorrow, thursday, QDate(2026, 12, 18)},
      {SwipeAction::deferSaturday, thursday, saturday},
      {SwipeAction::deferSaturday, saturday, saturday},
      {SwipeAction::deferSaturday, sunday, QDate(2026, 12, 26)},
      {SwipeAction::deferNextWeek, thursday, QDate(2026, 12, 24)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deferTarget(c.action, c.today), c.target) << swipeActionKey(c.action) << " " << c.today.toString().toStdString();
  }
}

}  // namespace vostrel::app::cockpit
