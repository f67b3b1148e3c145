/*
 * Checks how ComputeGanttBars turns dated tasks into bar types plus left and width ratios within
 * one shared strip. Table cases go through Tasks, which builds domain tasks from June 2024 day
 * numbers, and the results are compared by index with the expected bars. Separate tests take an
 * empty list, a generated mix of dates and the JSON text of one bar.
 */
#include "core/service/gantt.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/gojson.h"

namespace vostrel::service {
namespace {

struct Dated {
  std::string uuid;
  std::optional<int> startDay;  // days of June 2024 (1 = 1 June), local midnight
  std::optional<int> dueDay;
};

model::Time JuneDay(int day) {
  return model::Time::Date(2024, 6, day, 0, 0, 0, 0, model::Zone::Local());
}

std::vector<domain::Task> Tasks(const std::vector<Dated>& in) {
  std::vector<domain::Task> out;
  for (const auto& d : in) {
    domain::Task t;
    t.UUID = d.uuid;
    // An absent day leaves the field at its default, which is how a case expresses a task without
    // that date.
    if (d.startDay) t.StartDate = JuneDay(*d.startDay);
    if (d.dueDay) t.DueDate = JuneDay(*d.dueDay);
    out.push_back(t);
  }
  return out;
}

struct Bar {
  std::string type;
  double left;
  double width;
};

// bars[i] is what tasks[i] must give, and an undated task still takes an entry, so both lists need
// the same length.
struct GanttCase {
  const char* name;
  std::vector<Dated> tasks;
  std::vector<Bar> bars;
};

class GanttGeometry : public ::testing::TestWithParam<GanttCase> {};

TEST_P(GanttGeometry, PlacesEachTaskInTheRangeOfTheSet) {
  const auto& c = GetParam();
  const auto tasks = Tasks(c.tasks);
  const auto bars = ComputeGanttBars(base::Ctx::Background(), tasks);
  ASSERT_EQ(bars.size(), c.bars.size());
  for (size_t i = 0; i < bars.size(); ++i) {
    SCOPED_TRACE(c.tasks[i].uuid);
    EXPECT_EQ(bars[i].TaskUUID, c.tasks[i].uuid);
    EXPECT_EQ(bars[i].BarType, c.bars[i].type);
    EXPECT_DOUBLE_EQ(bars[i].LeftRatio, c.bars[i].left);
    EXPECT_DOUBLE_EQ(bars[i].WidthRatio, c.bars[i].width);
  }
}

// In DueDayCountsWhole the range is four days, 1 June to the end of 4 June: a covers two (0.5) and
// b, due only, covers the last (left 3/4, width 1/4). In DueBeforeStartStaysInsideTheStrip it is
// nine days, and r spans from the end of 3 June to 10 June, hence 3/9 and 6/9.
INSTANTIATE_TEST_SUITE_P(
    Cases, GanttGeometry,
    ::testing::Values(
        GanttCase{"OneDayTaskFillsTheStrip", {{"a", 1, 1}}, {{"bar", 0, 1}}},
        GanttCase{"DueDayCountsWhole", {{"a", 1, 2}, {"b", {}, 4}}, {{"bar", 0, 0.5}, {"bar", 0.75, 0.25}}},
        GanttCase{"StartOnlyIsADiamondAtItsDay", {{"a", 1, 2}, {"m", 3, {}}}, {{"bar", 0, 1}, {"diamond", 1, 0}}},
        GanttCase{"LoneMilestoneSitsInTheMiddle", {{"m", 5, {}}}, {{"diamond", 0.5, 0}}},
        GanttCase{"UndatedTaskKeepsItsPlace",
                  {{"a", 1, 2}, {"x", {}, {}}, {"b", {}, 4}},
                  {{"bar", 0, 0.5}, {"none", 0, 0}, {"bar", 0.75, 0.25}}},
        GanttCase{"OnlyUndatedTasks", {{"x", {}, {}}, {"y", {}, {}}}, {{"none", 0, 0}, {"none", 0, 0}}},
        // Due on 30 June covers the day up to 1 July.
        GanttCase{"NextDayCrossesTheMonth", {{"a", {}, 29}, {"b", {}, 30}}, {{"bar", 0, 0.5}, {"bar", 0.5, 0.5}}},
        // A due date days before the start covers the days between them.
        GanttCase{"DueBeforeStartAloneIsABar", {{"r", 10, 1}}, {{"bar", 0, 1}}},
        GanttCase{"DueBeforeStartStaysInsideTheStrip",
                  {{"a", 1, 2}, {"r", 10, 3}},
                  {{"bar", 0, 2.0 / 9}, {"bar", 3.0 / 9, 6.0 / 9}}}),
    [](const ::testing::TestParamInfo<GanttCase>& i) { return std::string(i.param.name); });

TEST(GanttBars, EmptyInputGivesNoBars) {
  EXPECT_TRUE(ComputeGanttBars(base::Ctx::Background(), {}).empty());
}

TEST(GanttBars, RatiosStayWithinTheStripForAnyDates) {
  std::vector<Dated> in;
  for (int i = 0; i < 40; ++i) {
    std::optional<int> s, d;
    // The two moduli mix the shapes: i = 0 has a due date only, 1 a start only, 9 neither, and 11
    // starts on day 22 but is due on day 10.
    if (i % 3 != 0) s = 1 + (i * 7) % 28;
    if (i % 4 != 1) d = 1 + (i * 11) % 28;
    in.push_back({fmt::format("t{}", i), s, d});
  }
  for (const auto& b : ComputeGanttBars(base::Ctx::Background(), Tasks(in))) {
    SCOPED_TRACE(b.TaskUUID);
    EXPECT_GE(b.LeftRatio, 0);
    EXPECT_LE(b.LeftRatio, 1);
    EXPECT_GE(b.WidthRatio, 0);
    // Adding two rounded ratios may land just above 1, hence the slack.
    EXPECT_LE(b.LeftRatio + b.WidthRatio, 1 + 1e-12);
  }
}

TEST(GanttBars, WritesTheKeysTheInterfaceReads) {
  const auto bars = ComputeGanttBars(base::Ctx::Background(), Tasks({{"a", 1, 2}, {"b", {}, 4}}));
  model::OJson j;
  to_json(j, bars[1]);
  EXPECT_EQ(base::GoJson(j), R"({"task_uuid":"b","bar_type":"bar","left_ratio":0.75,"width_ratio":0.25})");
}

}  // namespace
}  // namespace vostrel::service
