/*
 * Checks how gantt text becomes dated tasks, and which texts end in an error instead. Each table
 * body goes under a gantt header, is parsed against a fixed clock and is compared as a dump of
 * title, today marker and tasks. An end date is the last day covered: 3d from 2024-01-01 ends on
 * 2024-01-03, and an undated task after it starts one day later. A task that has nothing to follow
 * starts at the clock's time. The remaining tests read the parsed chart in a zone with summer time
 * and check the ids made from task names.
 */
#include <gtest/gtest.h>

#include "app/diagram/parser/gantt_parser.h"
#include "tests/app/diagram/describe.h"

namespace vostrel::app::diagram {
namespace {

using testing::ParseCase;
using testing::parsed;
using testing::ParseTable;

// The clock stands at 2024-06-03 09:30 in Shanghai.
INSTANTIATE_TEST_SUITE_P(
    Tasks, ParseTable,
    ::testing::ValuesIn(testing::underHeader(
        "gantt", "",
        {ParseCase{"DefaultStartsFollowEachOther", "Plan : 3d\nBuild : 2d",
                   "gantt title=- today=on\n"
                   "task plan \"Plan\" 2024-06-03 09:30 .. 2024-06-05 09:30 normal section=-\n"
                   "task build \"Build\" 2024-06-06 09:30 .. 2024-06-07 09:30 normal section=-"},
         ParseCase{"TagAloneIsNoTask", "Ship : done", "no diagram"},
         ParseCase{"TagWithDuration", "Ship : done, 2d",
                   "gantt title=- today=on\ntask ship \"Ship\" 2024-06-03 09:30 .. 2024-06-04 09:30 done section=-"},
         ParseCase{"SecondTagIsAnId", "Fix : crit, done, 2024-01-01, 3d",
                   "gantt title=- today=on\ntask done \"Fix\" 2024-01-01 00:00 .. 2024-01-03 00:00 critical section=-"},
         ParseCase{"UnknownReferenceStartsAtTheDefault", "B : after a, 2d\nA : a, 2024-01-01, 1d",
                   "gantt title=- today=on\n"
                   "task b \"B\" 2024-06-03 09:30 .. 2024-06-04 09:30 normal section=-\n"
                   "task a \"A\" 2024-01-01 00:00 .. 2024-01-01 00:00 normal section=-"},
         ParseCase{"ReferenceToAnEarlierId", "A : a1, 2024-01-01, 2d\nB : after a1, 1d\nC : AFTER a1, 1d",
                   "gantt title=- today=on\n"
                   "task a1 \"A\" 2024-01-01 00:00 .. 2024-01-02 00:00 normal section=-\n"
                   "task b \"B\" 2024-01-03 00:00 .. 2024-01-03 00:00 normal section=-\n"
                   "task c \"C\" 2024-01-03 00:00 .. 2024-01-03 00:00 normal section=-"},
         ParseCase{"NoDateFormIsAnId", "A : 2024-1-5, 3d",
                   "gantt title=- today=on\ntask 2024-1-5 \"A\" 2024-06-03 09:30 .. 2024-06-05 09:30 normal section=-"},
         ParseCase{"Milestone", "M : milestone, 2024-03-01, 5d",
                   "gantt title=- today=on\ntask m \"M\" 2024-03-01 00:00 .. 2024-03-01 00:00 milestone section=-"},
         ParseCase{"ZeroDaysEndsTheDayBefore", "Z : 2024-01-10, 0d",
                   "gantt title=- today=on\ntask z \"Z\" 2024-01-10 00:00 .. 2024-01-09 00:00 normal section=-"},
         ParseCase{"Durations",
                   "A : 2024-01-01, 2w\nB : 2024-01-01, 1M\nC : 2024-01-01, 1m\nD : 2024-01-01, 1y\n"
                   "E : 2024-01-01, 3h",
                   "gantt title=- today=on\n"
                   "task a \"A\" 2024-01-01 00:00 .. 2024-01-14 00:00 normal section=-\n"
                   "task b \"B\" 2024-01-01 00:00 .. 2024-01-30 00:00 normal section=-\n"
                   "task c \"C\" 2024-01-01 00:00 .. 2024-01-30 00:00 normal section=-\n"
                   "task d \"D\" 2024-01-01 00:00 .. 2024-12-30 00:00 normal section=-\n"
                   "task e \"E\" 2024-01-01 00:00 .. 2024-01-01 00:00 normal section=-"},
         ParseCase{"FullWidthDigitsAreNoDuration", "A : 2024-01-01, ３d",
                   "gantt title=- today=on\ntask a \"A\" 2024-01-01 00:00 .. 2024-01-01 00:00 normal section=-"},
         ParseCase{"DateForms", "A : 01/02/2024, 01-02-2024\nB : 31/02/2024, 2024-03-05\nC : 2024-02-30, 1d",
                   "gantt title=- today=on\n"
                   "task a \"A\" 2024-02-01 00:00 .. 2024-01-02 00:00 normal section=-\n"
                   "task b \"B\" 2024-03-02 00:00 .. 2024-03-05 00:00 normal section=-\n"
                   "task c \"C\" 2024-03-06 00:00 .. 2024-03-06 00:00 normal section=-"},
         ParseCase{"KeywordsAndSections",
                   "title 发布计划\ndateFormat YYYY-MM-DD\nexcludes weekends\ntodayMarker OFF\n"
                   "section 设计\n画稿 : 2024-01-01, 1d\nSection Build\nCode : active, 1d",
                   "gantt title=\"发布计划\" today=off\n"
                   "task - \"画稿\" 2024-01-01 00:00 .. 2024-01-01 00:00 normal section=\"设计\"\n"
                   "task code \"Code\" 2024-01-02 00:00 .. 2024-01-02 00:00 active section=\"Build\""},
         ParseCase{"TodayMarkerOtherValueShows", "todayMarker stroke-width:5px\nA : 2024-01-01, 1d",
                   "gantt title=- today=on\ntask a \"A\" 2024-01-01 00:00 .. 2024-01-01 00:00 normal section=-"},
         ParseCase{"UnreadableDurationIsAnError", "A : 2024-01-01, 99999999999999999999d",
                   "error: Gantt chart: the duration 99999999999999999999d is too large"},
         ParseCase{"LongestDuration", "A : 2024-01-01, 3660d",
                   "gantt title=- today=on\ntask a \"A\" 2024-01-01 00:00 .. 2034-01-07 00:00 normal section=-"},
         ParseCase{"TooLongDuration", "A : 2024-01-01, 3661d",
                   "error: Gantt chart: the duration 3661d is longer than 3660 days"},
         ParseCase{"TooLongSpan", "A : 2024-01-01, 1d\nB : 2034-01-08, 1d",
                   "error: Gantt chart spans 3661 days; at most 3660 days can be drawn"},
         ParseCase{"MilestoneIgnoresItsDuration", "M : milestone, 2024-03-01, 9999d",
                   "gantt title=- today=on\ntask m \"M\" 2024-03-01 00:00 .. 2024-03-01 00:00 milestone section=-"}})),
    testing::caseName);

// Day counts and start dates must come from the calendar and not from elapsed hours. In Berlin the
// clocks go forward on 31 March 2024, which makes that day 23 hours long.
TEST(GanttDays, CountCalendarDaysAcrossADaylightSavingChange) {
  // The zone comes in with the clock, so the expected offsets don't depend on the time zone of the
  // machine that runs the test.
  const auto berlin = testing::fixedClock("Europe/Berlin");
  const auto outcome = MermaidParser(berlin).parseWithData("gantt\nSpring : 2024-03-01, 2024-04-01");
  // The result has two layers, and both must hold a value before the chart is read. ASSERT ends
  // the test here, where EXPECT would go on to dereference an empty result.
  ASSERT_TRUE(outcome && *outcome);
  const GanttChartData& chart = *(*outcome)->ganttChartData();
  // Both ends count: 31 days of March and 1 April make 32. Counted in hours, the distance between
  // the two midnights is 31 * 24 - 1 = 743, which is just under 31 full days, so whole days cut
  // from it would come out one short.
  EXPECT_EQ(chart.totalDays(), 32);
  // Midnight on 1 April is already in summer time, hence the offset of two hours, although the
  // task starts in winter time.
  EXPECT_EQ(chart.tasks[0].endDate.toString(Qt::ISODate), "2024-04-01T00:00:00+02:00");
  // The day after the change still starts at midnight.
  const auto next = MermaidParser(berlin).parseWithData("gantt\nA : 2024-03-30, 2d\nB : 1d");
  ASSERT_TRUE(next && *next);
  // A covers 30 and 31 March, so B starts on 1 April. Adding 24 hours to midnight of 31 March
  // would give 01:00 on 1 April, because one hour of that day is skipped.
  EXPECT_EQ((*next)->ganttChartData()->tasks[1].startDate.toString(Qt::ISODate), "2024-04-01T00:00:00+02:00");
}

TEST(GanttIds, AreGeneratedFromLatinLettersAndDigits) {
  // Letters become lower case, and each run of other characters turns into one underscore, with
  // none left at either end: "__A  b__" gives "a_b". A name without Latin letters or digits gives
  // an empty id, so an id can't be taken for granted; the dump of such a task shows "-" in its
  // place, as for 画稿 in the table.
  const std::vector<std::pair<QString, QString>> table = {
      {"Design Review 2", "design_review_2"}, {"__A  b__", "a_b"}, {"设计", ""}, {"v1.2 发布", "v1_2"}};
  for (const auto& [name, id] : table) EXPECT_EQ(GanttParser::generateId(name), id) << name.toStdString();
}

}  // namespace
}  // namespace vostrel::app::diagram
