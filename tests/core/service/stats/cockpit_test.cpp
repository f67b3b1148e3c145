/*
 * Checks the day and week figures that TaskService gathers for the cockpit, its status totals and
 * recent task lists, and the JSON form of the figures. The database tests share a fixture that
 * pins the clock to Wednesday 12 June 2024, 10:00 in a +8 app zone; they compare the service's
 * answers with counts worked out by hand. The app zone offset is process-wide state, so the
 * fixture stores it before changing it and puts it back after the test. AI calls come from a fake
 * that the test and the service hold together.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/base/gojson.h"
#include "core/domain/appenv.h"
#include "core/service/task_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service {
namespace {

using testing::aTask;
using testing::Must;
using testing::MustOk;

// Without data the answer is -1 whatever the count; with data, zero and negative counts give 0.
// Between table points the value is interpolated and its fraction dropped: 3 calls give 25 and 7
// give 50, so 5 calls lie halfway at 37.5 and give 37.
TEST(AIPKPercentile, InterpolatesTheFixedTable) {
  struct Case {
    int64_t calls;
    bool hasData;
    int64_t want;
  };
  for (const auto& c : {Case{0, false, -1}, Case{40, false, -1}, Case{0, true, 0}, Case{-2, true, 0}, Case{1, true, 8},
                        Case{3, true, 25}, Case{5, true, 37}, Case{7, true, 50}, Case{30, true, 90}, Case{50, true, 95},
                        Case{51, true, 99}, Case{1000, true, 99}})
    EXPECT_EQ(CalcAIPKPercentile(c.calls, c.hasData), c.want) << c.calls << " " << c.hasData;
}

// The text is compared whole, since key order is part of the form. Day indexes become keys sorted
// as text, so "10" comes before "7" although the map holds 7 first. Unset optionals are written as
// null, whereas an empty list or map is written as [] or {}.
TEST(CockpitStatsJson, KeysInOrderWithDayIndexesAsText) {
  CockpitStats s;
  s.WeeklyCompletion = {{7, 1}, {10, 2}};
  s.FutureWorkload = {{9, 0.5}};
  s.TagDistribution = {{"工作", 3}};
  s.AIPKPercentile = -1;
  model::OJson j;
  to_json(j, s);
  EXPECT_EQ(base::GoJson(j), R"({"today_todo":0,"today_done":0,"overdue_count":0,"in_progress":0,"today_tasks":null,)"
                             R"("span_today_count":0,"overdue_tasks":[],"tag_distribution":{"工作":3},)"
                             R"("weekly_completion":{"10":2,"7":1},"weekly_ai_calls":null,"weekly_creations":{},)"
                             R"("future_workload":{"9":0.5},"ai_pk_percentile":-1,"starting_today_count":0})");
}

class FakeAICalls final : public repository::AICallRepository {
 public:
  base::Status Record(const base::Ctx&, domain::AICallLog&) override { return {}; }
  base::Result<std::map<int64_t, int64_t>> GetWeeklyAICalls(const base::Ctx&, int64_t since) override {
    // Stored before the failure check, so a query that fails leaves its start time behind too.
    asked = since;
    if (fail) return base::Fail("ai calls unreadable");
    return calls;
  }
  std::map<int64_t, int64_t> calls;
  bool fail = false;
  std::optional<int64_t> asked;
};

constexpr int64_t kDay = 86400000;

class CockpitTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    // Read before the next line replaces it; otherwise TearDown would put back 480 instead of the
    // earlier offset.
    offset_ = domain::AppOffsetMinutes();
    domain::SetAppOffsetMinutes(480);
    zone_ = model::Zone::Fixed("app", 480 * 60);
    // Wednesday 12 June 2024, 10:00 in the app zone.
    *clock_.ms = model::Time::Date(2024, 6, 12, 10, 0, 0, 0, zone_).UnixMilli();
    svc_ = std::make_unique<TaskService>(taskRepo_, tagRepo_, settings_);
  }
  void TearDown() override {
    domain::SetAppOffsetMinutes(offset_);
    ServiceDb::TearDown();
  }

  [[nodiscard]] int64_t midnight(int day) const {
    return model::Time::Date(2024, 6, day, 0, 0, 0, 0, zone_).UnixMilli();
  }
  // The day runs up to but not including midnight on the 13th: L3, due exactly at EndOfToday, is
  // not counted as due today. MondayStart is 10 June, the Monday of the same week.
  [[nodiscard]] repository::TimeContext today() const {
    repository::TimeContext tc;
    tc.NowUnix = now();
    tc.StartOfToday = midnight(12);
    tc.EndOfToday = midnight(13);
    tc.MondayStart = midnight(10);
    return tc;
  }
  void dates(const std::string& uuid, std::optional<int64_t> start, std::optional<int64_t> due) {
    exec("UPDATE tasks SET start_date = ?, due_date = ? WHERE uuid = ?", {start, due, uuid});
  }
  void completedAt(const std::string& uuid, int64_t at) {
    exec("UPDATE tasks SET completed_at = ? WHERE uuid = ?", {at, uuid});
  }

  // Scope root R: parent P in progress with leaves due today (L1), due
  // yesterday (L2), running from today to tomorrow (L3) and done today (L4);
  // parent Q done today. A second root R2 holds a leaf due today, one in
  // progress and one done today.
  void buildDay() {
    // R is created a tick before its tree and R2 after it, so the two roots have different
    // creation times. The stats are expected to take R as their scope root.
    r_ = addTask(aTask("R"));
    advance(1);
    p_ = addTask(aTask("P").withStatus(1).under(r_, r_, 1));
    l1_ = addTask(aTask("L1").under(p_, r_, 2));
    l2_ = addTask(aTask("L2").under(p_, r_, 2));
    l3_ = addTask(aTask("L3").under(p_, r_, 2));
    l4_ = addTask(aTask("L4").withStatus(2).under(p_, r_, 2));
    q_ = addTask(aTask("Q").withStatus(2).under(r_, r_, 1));
    auto l5 = addTask(aTask("L5").withStatus(2).under(q_, r_, 2));
    // Due at 01:00, nine hours before the clock's 10:00, yet counted as due today and not as
    // overdue: a task becomes overdue with the day, not with the hour.
    dates(l1_, {}, midnight(12) + 3600000);
    dates(l2_, {}, midnight(11));
    dates(l3_, midnight(12), midnight(13));
    completedAt(l4_, now() - 60000);
    completedAt(q_, now() - 60000);
    // Done yesterday, which keeps L5 out of TodayDone while L4, Q and Y make it 3.
    completedAt(l5, midnight(11));
    advance(1);
    r2_ = addTask(aTask("R2"));
    x_ = addTask(aTask("X").under(r2_, r2_, 1));
    auto x2 = addTask(aTask("X2").withStatus(1).under(r2_, r2_, 1));
    auto y = addTask(aTask("Y").withStatus(2).under(r2_, r2_, 1));
    dates(x_, {}, midnight(12) + 7200000);
    completedAt(y, now() - 1000);
    (void)x2;
  }

  int offset_ = 0;
  model::Zone zone_;
  std::unique_ptr<TaskService> svc_;
  std::string r_, p_, l1_, l2_, l3_, l4_, q_, r2_, x_;
};

TEST_F(CockpitTest, CountsLeavesOfTheScopeRootAndEveryTaskForTheDayTotals) {
  buildDay();
  auto tag = Must(tagRepo_->CreateTag(ctx(), "工作", "#00ff00"));
  MustOk(tagRepo_->SetTaskTags(ctx(), l1_, {tag.UUID}));

  auto s = Must(svc_->GetCockpitStats(ctx(), today()));
  EXPECT_EQ(s.TodayTodo, 1);     // L1; X belongs to another root
  EXPECT_EQ(s.OverdueCount, 1);  // L2
  EXPECT_EQ(s.SpanTodayCount, 2);
  // L3 is the only task given a start date, so the 1 can come from no other.
  EXPECT_EQ(s.StartingTodayCount, 1);
  ASSERT_TRUE(s.TodayTasks.has_value());
  ASSERT_EQ(s.TodayTasks->size(), 1u);
  EXPECT_EQ((*s.TodayTasks)[0].UUID, l1_);
  EXPECT_EQ(s.TodayDone, 3);   // L4, the parent Q and Y under the other root
  EXPECT_EQ(s.InProgress, 2);  // the parent P and X2
  ASSERT_FALSE(s.OverdueTasks.empty());
  EXPECT_EQ(s.OverdueTasks[0].UUID, l2_);
  EXPECT_EQ(s.TagDistribution, (std::map<std::string, int64_t>{{"工作", 1}}));
  // Everything was created today, a Wednesday: key 9 from last week's Monday.
  EXPECT_EQ(s.WeeklyCreations.size(), 1u);
  // Day index 0 is Monday 3 June, which puts Wednesday 12 June at 9.
  EXPECT_TRUE(s.WeeklyCreations.contains(9));
  EXPECT_TRUE(s.WeeklyCompletion.contains(9));
  // No AI call repository is set in this test, so the calls are absent, not an empty map, and the
  // percentile takes its no-data value.
  EXPECT_FALSE(s.WeeklyAICalls.has_value());
  EXPECT_EQ(s.AIPKPercentile, -1);
  EXPECT_EQ(s.FutureWorkload, Must(svc_->GetFutureWorkload(ctx(), today(), "")));
  EXPECT_EQ(logs_->with("get cockpit stats", r_).size(), 1u);
}

TEST_F(CockpitTest, TodayListHoldsAtMostFiveTasks) {
  auto r = addTask(aTask("R"));
  // Due times run from 00:00 to 00:06 on the same day, so all seven tasks qualify: the count
  // reports them all and only the list is cut.
  for (int i = 0; i < 7; ++i) dates(addTask(aTask("due").under(r, r, 1)), {}, midnight(12) + i * 60000);
  auto s = Must(svc_->GetCockpitStats(ctx(), today()));
  EXPECT_EQ(s.TodayTodo, 7);
  EXPECT_EQ(s.TodayTasks->size(), 5u);
}

TEST_F(CockpitTest, WithoutALiveRootTheTreeFiguresAreZeroAndTheRestStays) {
  buildDay();
  // Only the two roots are marked deleted; their descendants stay live. Figures taken over a
  // root's tree fall to zero, whereas those taken over all tasks, such as TodayDone, still find
  // something to count.
  exec("UPDATE tasks SET deleted_at = ? WHERE uuid IN (?, ?)", {now(), r_, r2_});
  auto s = Must(svc_->GetCockpitStats(ctx(), today()));
  EXPECT_EQ(s.TodayTodo, 0);
  EXPECT_EQ(s.OverdueCount, 0);
  EXPECT_EQ(s.SpanTodayCount, 0);
  EXPECT_EQ(s.StartingTodayCount, 0);
  EXPECT_FALSE(s.TodayTasks.has_value());
  EXPECT_GT(s.TodayDone, 0);
  EXPECT_GT(s.InProgress, 0);
  EXPECT_FALSE(s.WeeklyCreations.empty());
  EXPECT_EQ(logs_->with("task_service cockpit stats no live root, task stats degraded to zero").size(), 1u);
  model::OJson j;
  to_json(j, s);
  EXPECT_TRUE(j["today_tasks"].is_null());
}

TEST_F(CockpitTest, PercentileSumsTheSevenDaysEndingToday) {
  auto calls = std::make_shared<FakeAICalls>();
  // The service shares this object with the test, so assigning calls->calls inside the loop
  // changes what the next GetCockpitStats reads.
  svc_->SetAICallRepo(ctx(), calls);
  struct Case {
    std::map<int64_t, int64_t> calls;
    int64_t want;
  };
  // Wednesday of this week is key 9; the window is keys 3 to 9.
  for (const auto& c : {Case{{}, -1}, Case{{{1, 5}, {2, 4}}, 0}, Case{{{2, 100}, {3, 1}, {9, 2}}, 25},
                        Case{{{5, 5}}, 37}, Case{{{3, 25}, {9, 25}, {10, 9}}, 95}, Case{{{9, 51}}, 99}}) {
    calls->calls = c.calls;
    // Keys 1 and 2 lie before the window, so {1:5, 2:4} sums to 0 and gives 0, not the -1 of an
    // empty map. {3:25, 9:25, 10:9} leaves out key 10, tomorrow, and sums to 50, which gives 95.
    auto s = Must(svc_->GetCockpitStats(ctx(), today()));
    EXPECT_EQ(s.AIPKPercentile, c.want) << ::testing::PrintToString(c.calls);
    ASSERT_TRUE(s.WeeklyAICalls.has_value());
    // The window narrows only the sum: the map handed out keeps the keys outside it.
    EXPECT_EQ(*s.WeeklyAICalls, c.calls);
  }
  // The query starts at day index 0, the Monday of last week, three days before the percentile's
  // window opens.
  EXPECT_EQ(calls->asked, midnight(3));
}

// Unlike a missing root, which degrades to zeros, a query error gives no figures at all; its
// message reaches the caller unchanged.
TEST_F(CockpitTest, AFailingQueryFailsTheWholeCall) {
  auto calls = std::make_shared<FakeAICalls>();
  calls->fail = true;
  svc_->SetAICallRepo(ctx(), calls);
  auto s = svc_->GetCockpitStats(ctx(), today());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "ai calls unreadable");
  EXPECT_EQ(logs_->with("task_service cockpit stats weekly ai calls failed", "ai calls unreadable").size(), 1u);
}

TEST_F(CockpitTest, WorkloadOfAnAssigneeWithoutWorkIsEmpty) {
  buildDay();
  EXPECT_TRUE(Must(svc_->GetFutureWorkload(ctx(), today(), "nobody")).empty());
}

// Status 3 keeps a task out of the total as well as the other figures: the second half has five
// tasks, two of them abandoned, and a total of 3. The keys are present even when nothing counts.
TEST_F(CockpitTest, StatsCountStatusesWithoutAbandonedTasks) {
  auto r = addTask(aTask("R").withStatus(3));
  addTask(aTask("a").withStatus(3).under(r, r, 1));
  EXPECT_EQ(Must(svc_->GetStats(ctx())),
            (std::map<std::string, int64_t>{{"total", 0}, {"todo", 0}, {"progress", 0}, {"done", 0}, {"overdue", 0}}));

  addTask(aTask("b").under(r, r, 1));
  addTask(aTask("c").withStatus(1).under(r, r, 1));
  addTask(aTask("d").withStatus(2).under(r, r, 1));
  auto m = Must(svc_->GetStats(ctx()));
  EXPECT_EQ(m["total"], 3);
  EXPECT_EQ(m["todo"], 1);
  EXPECT_EQ(m["progress"], 1);
  EXPECT_EQ(m["done"], 1);
}

TEST_F(CockpitTest, StatsOverdueDayBeginsAtTheAppZoneMidnight) {
  // The machine runs in Shanghai (+8) while the app zone is UTC: at 06:13
  // UTC on 10 June, a task due 20:00 UTC on 9 June is overdue in the app
  // zone although its local day (10 June) has only begun.
  domain::SetAppOffsetMinutes(0);
  *clock_.ms = 1718000000000;
  auto r = addTask(aTask("R"));
  auto c = addTask(aTask("c").under(r, r, 1));
  dates(c, {}, 1717963200000);
  EXPECT_EQ(Must(svc_->GetStats(ctx()))["overdue"], 1);
}

class CockpitRecentTest : public CockpitTest {};

TEST_F(CockpitRecentTest, LimitOutsideOneToFiftyFallsBackToTen) {
  auto r = addTask(aTask("R"));
  // With the root there are 56 tasks, more than the largest limit, so the sizes below are set by
  // the limit and not by a lack of tasks.
  for (int i = 0; i < 55; ++i) {
    advance(1000);
    addTask(aTask(fmt::format("t{}", i)).under(r, r, 1));
  }
  struct Case {
    int64_t limit;
    size_t want;
  };
  for (const auto& c : {Case{0, 10}, Case{-3, 10}, Case{51, 10}, Case{50, 50}, Case{7, 7}, Case{1, 1}}) {
    auto list = Must(svc_->ListRecentTasks(ctx(), c.limit, {}, "", "", ""));
    EXPECT_EQ(list.size(), c.want) << c.limit;
    auto g = Must(svc_->ListRecentTasksGrouped(ctx(), c.limit, {}, "", "", ""));
    EXPECT_EQ(g.Undiscarded.size(), c.want) << c.limit;
  }
  // The log line carries the limit asked for, so 51 matches once although 0 and -3 fell back as
  // well.
  EXPECT_EQ(logs_->with("task_service list recent tasks limit fallback", "requested=51").size(), 1u);
  EXPECT_EQ(logs_->with("task_service list recent grouped limit fallback", "requested=-3").size(), 1u);
}

TEST_F(CockpitRecentTest, GroupsSplitAbandonedTasksWithTheirTotals) {
  auto r = addTask(aTask("R"));
  for (int i = 0; i < 12; ++i) addTask(aTask("open").under(r, r, 1));
  for (int i = 0; i < 3; ++i) addTask(aTask("gone").withStatus(3).under(r, r, 1));
  // Limit 0 falls back to 10 and cuts the list, but not the total: 12 open tasks and the root
  // still give 13.
  auto g = Must(svc_->ListRecentTasksGrouped(ctx(), 0, {}, "", "", ""));
  EXPECT_EQ(g.Undiscarded.size(), 10u);
  EXPECT_EQ(g.UndiscardedTotal, 13);  // the root too
  EXPECT_EQ(g.Discard.size(), 3u);
  EXPECT_EQ(g.DiscardTotal, 3);
}

TEST_F(CockpitRecentTest, EmptyDatabaseGivesEmptyLists) {
  EXPECT_TRUE(Must(svc_->ListRecentTasks(ctx(), 10, {}, "", "", "")).empty());
  auto g = Must(svc_->ListRecentTasksGrouped(ctx(), 10, {}, "", "", ""));
  EXPECT_TRUE(g.Undiscarded.empty());
  EXPECT_TRUE(g.Discard.empty());
  EXPECT_EQ(g.UndiscardedTotal, 0);
  EXPECT_EQ(g.DiscardTotal, 0);
}

}  // namespace
}  // namespace vostrel::service
