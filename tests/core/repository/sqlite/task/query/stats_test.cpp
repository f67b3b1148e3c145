/*
 * Checks the figures and task lists of the statistics queries: overdue and today's work, status
 * counts, two-week series, future workload and the combined dashboard totals. Each test places
 * tasks at exact offsets from kToday, often one that just qualifies next to one that just fails,
 * and compares the result with values worked out by hand. What counts as a leaf is the recurring
 * question, since deleted and archived children affect it differently and lists do not follow the
 * same rule as counts. The dashboard test works the other way round: it takes the single queries
 * as the reference for the combined one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/core/repository/sqlite/task/query/query_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// In milliseconds, like the stored dates it is added to.
constexpr int64_t kHour = 3600000;

// R is added in SetUp() as the one root that the other tasks hang from. Being a root with children
// it should stay out of the leaf figures, and some tests give it dates to prove that.
class StatsTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    add(aTask("R").titled("root"));
  }
  void leaf(const std::string& uuid, std::optional<int64_t> start, std::optional<int64_t> due, int64_t status = 0,
            const std::string& parent = "R", int64_t depth = 1) {
    add(aTask(uuid).under(parent, "R", depth).withStatus(status));
    setDates(uuid, start, due);
  }
};

// Count and list share the date rule but not the leaf rule. The count takes startOnly, leafOver
// and parentDel, whose child is deleted; the list adds R and parentArch, which have children. Both
// skip finished, abandoned and undated tasks, and dueToday shows that a date equal to kToday is
// not yet overdue.
TEST_F(StatsTest, OverdueListAgreesWithTheOverdueCount) {
  setDates("R", std::nullopt, kToday - 5 * kHour);  // a root: listed, never counted
  leaf("leafOver", std::nullopt, kToday - 4 * kHour);
  leaf("parentDel", std::nullopt, kToday - 3 * kHour);
  add(aTask("parentDel.kid").under("parentDel", "R", 2).deleted());
  leaf("parentArch", std::nullopt, kToday - 2 * kHour);
  add(aTask("parentArch.kid").under("parentArch", "R", 2).archived());
  leaf("dropped", std::nullopt, kToday - kHour, 3);
  leaf("done", std::nullopt, kToday - kHour, 2);
  // A due date of 0 means no due date, so the start two days back makes this task overdue. That is
  // also the earliest deciding date, which puts it at the head of the list.
  leaf("startOnly", kToday - 2 * kDay, 0);
  leaf("noDate", std::nullopt, std::nullopt);
  leaf("dueToday", std::nullopt, kToday);

  EXPECT_EQ(Must(repo_->CountOverdue(ctx(), kToday)), 3)
      << "open leaves below the roots; archived children keep a parent from being a leaf";
  // A limit of 0 returns everything. The order is by deciding date: 48, 5, 4, 3 and 2 hours before
  // kToday.
  EXPECT_THAT(UUIDs(Must(repo_->ListOverdueTasks(ctx(), kToday, 0))),
              ElementsAre("startOnly", "R", "leafOver", "parentDel", "parentArch"))
      << "open tasks only, by the date that makes them overdue";
  EXPECT_THAT(UUIDs(Must(repo_->ListOverdueTasks(ctx(), kToday, 2))), ElementsAre("startOnly", "R"));
}

// The same parent with one archived child is judged in two ways. The count always sees the child,
// so plain alone remains. The list sees it just when archived tasks are shown, so parent is listed
// in the normal view and disappears under withArchived().
TEST_F(StatsTest, LeafRulesOfCountsAndLists) {
  leaf("parent", std::nullopt, kToday + kHour);
  add(aTask("parent.kid").under("parent", "R", 2).archived());
  leaf("plain", std::nullopt, kToday + 2 * kHour);
  leaf("dropped", std::nullopt, kToday + 3 * kHour, 3);
  leaf("done", std::nullopt, kToday + 4 * kHour, 2);
  // Due exactly at the end of the one-day window, so the day queries leave it out: the upper bound
  // is exclusive. The planned query below asks for two days and includes it.
  leaf("tomorrow", std::nullopt, kToday + kDay);

  EXPECT_EQ(Must(repo_->CountTodayTodo(ctx(), kToday, kToday + kDay)), 1) << "an archived child keeps its parent";
  EXPECT_THAT(UUIDs(Must(repo_->ListTodayLeafTasks(ctx(), kToday, kToday + kDay, 0))),
              ElementsAre("parent", "plain", "dropped"))
      << "hidden children do not count in lists; abandoned tasks pass";
  EXPECT_THAT(UUIDs(Must(repo_->ListTodayLeafTasks(withArchived(), kToday, kToday + kDay, 0))),
              ElementsAre("plain", "dropped"));
  EXPECT_THAT(UUIDs(Must(repo_->ListTodayLeafTasks(ctx(), kToday, kToday + kDay, 2))), ElementsAre("parent", "plain"));
  // Unlike the list of today's leaves, this one leaves out the abandoned task.
  EXPECT_THAT(UUIDs(Must(repo_->GetPlannedLeafTasks(ctx(), kToday, kToday + 2 * kDay))),
              ElementsAre("parent", "plain", "tomorrow"));
}

// A span counts when it overlaps today, so week qualifies though both its ends lie seven days
// away. The finished span, the parent named starts and the root R overlap today as well and must
// still not be counted.
TEST_F(StatsTest, SpanAndStartCounts) {
  leaf("week", std::nullopt, std::nullopt);
  setPlanned("week", kToday - 7 * kDay, kToday + 7 * kDay);
  leaf("halfPlanned", std::nullopt, kToday + kHour);
  // A planned start without a planned end is no usable span. The task then counts through its own
  // due date, one hour into today.
  setPlanned("halfPlanned", kToday - 30 * kDay, std::nullopt);
  leaf("yesterday", std::nullopt, kToday - kHour);
  leaf("doneSpan", kToday - kDay, kToday + kDay, 2);
  leaf("starts", kToday + kHour, kToday + 3 * kDay);
  leaf("startsChild", kToday + 2 * kHour, std::nullopt, 0, "starts", 2);
  setDates("R", kToday - kDay, kToday + kDay);
  EXPECT_EQ(Must(repo_->CountSpanToday(ctx(), kToday, kToday + kDay)), 3)
      << "week, halfPlanned (falls back to its dates) and startsChild";
  EXPECT_EQ(Must(repo_->CountStartingToday(ctx(), kToday, kToday + kDay)), 1) << "the leaf, not its parent";
}

TEST_F(StatsTest, StatusCounts) {
  leaf("a", std::nullopt, std::nullopt, 1);
  leaf("b", std::nullopt, std::nullopt, 1);
  leaf("c", std::nullopt, std::nullopt, 2);
  exec("UPDATE tasks SET completed_at = ? WHERE uuid = 'c'", {kToday + kHour});
  leaf("d", std::nullopt, std::nullopt, 3);
  add(aTask("e").under("R", "R", 1).withStatus(1).archived());
  add(aTask("f").under("R", "R", 1).withStatus(2).deleted());
  EXPECT_THAT(Must(repo_->CountByStatus(ctx())),
              UnorderedElementsAre(Pair(domain::Status::Todo, 1), Pair(domain::Status::InProgress, 2),
                                   Pair(domain::Status::Done, 1), Pair(domain::Status::Abandoned, 1)));
  EXPECT_EQ(Must(repo_->CountInProgress(ctx())), 2);
  // The third one is the archived e, which is counted as soon as archived tasks are visible.
  EXPECT_EQ(Must(repo_->CountInProgress(withArchived())), 3);
  EXPECT_EQ(Must(repo_->CountTodayDone(ctx(), kToday, kToday + kDay)), 1);
  EXPECT_EQ(Must(repo_->CountTodayDone(ctx(), kToday + kDay, kToday + 2 * kDay)), 0);
  EXPECT_THAT(UUIDs(Must(repo_->GetCompletedLeafTasks(ctx(), kToday, kToday + kDay))), ElementsAre("c"));
}

// A day is the whole number of kDay steps from the anchor, and days 0 to 13 are kept. d13 lies one
// millisecond before the end and still falls on day 13, while d14 lands on 14 and is dropped. The
// task from before the anchor never becomes a day at all.
TEST_F(StatsTest, WeeklySeriesKeepTwoWeeksFromTheAnchor) {
  const int64_t monday = kToday;
  struct Done {
    std::string uuid;
    int64_t at;
  };
  for (const Done& d : std::vector<Done>{{"d0", monday + kHour},
                                         {"d1a", monday + kDay + 5 * kHour},
                                         {"d1b", monday + kDay + 6 * kHour},
                                         {"d13", monday + 14 * kDay - 1},
                                         {"d14", monday + 14 * kDay},
                                         {"before", monday - kHour}}) {
    add(aTask(d.uuid).under("R", "R", 1).withStatus(2).created(d.at));
    exec("UPDATE tasks SET completed_at = ? WHERE uuid = ?", {d.at, d.uuid});
  }
  // A done parent is not a leaf.
  add(aTask("parent").under("R", "R", 1).withStatus(2).created(monday + 3 * kDay));
  exec("UPDATE tasks SET completed_at = ? WHERE uuid = 'parent'", {monday + 3 * kDay});
  // This child takes parent out of both series: day 3 is absent from each, and the creations show
  // the child itself on day 4.
  add(aTask("kid").under("parent", "R", 2).created(monday + 4 * kDay));

  EXPECT_THAT(Must(repo_->GetWeeklyCompletion(ctx(), monday)), ElementsAre(Pair(0, 1), Pair(1, 2), Pair(13, 1)));
  EXPECT_THAT(Must(repo_->GetWeeklyCreations(ctx(), monday)),
              ElementsAre(Pair(0, 1), Pair(1, 2), Pair(4, 1), Pair(13, 1)));
  EXPECT_THAT(logs_->with("get weekly creations start").at(0), HasSubstr("mondayStart_utc=2024-06-09 16:00:00"));
  const auto groups = logs_->with("weekly creations group");
  // The five groups are days 0, 1, 4, 13 and 14. The last line is therefore the one out of range,
  // as the next check confirms.
  ASSERT_EQ(groups.size(), 5u) << "day 14 is read and logged, then dropped";
  EXPECT_THAT(groups.back(), HasSubstr("in_range=false"));
  EXPECT_TRUE(logs_->with("weekly creations diag task").empty()) << "no line, and no read, per created task";
}

// Points are stored in hundredths and shared evenly over the days of a task, both ends included:
// 200 over days 8 to 10 gives 2/3 a day. Finished tasks still carry load, abandoned ones do not.
TEST_F(StatsTest, FutureWorkloadSpreadsLeafPointsOverTheirDays) {
  const int64_t from = kToday;
  auto task = [&](const std::string& uuid, int64_t centi, std::optional<int64_t> start, std::optional<int64_t> due,
                  int64_t status = 0) {
    add(aTask(uuid).under("R", "R", 1).withStatus(status).points(centi));
    setDates(uuid, start, due);
  };
  task("span", 200, from + 8 * kDay, from + 10 * kDay);
  task("sameDay", 200, from + 3 * kDay + 5 * kHour, from + 3 * kDay + 5 * kHour);
  exec("UPDATE tasks SET assignee_uuid = 'tm-1' WHERE uuid = 'sameDay'");
  // The two days already past take no share. The 3.0 points are split over days 0 and 1, which
  // gives 1.5 each and not 0.75.
  task("started", 300, from - 2 * kDay, from + kDay);
  task("dropped", 900, std::nullopt, from + 5 * kDay, 3);
  task("done", 100, from + 20 * kDay, from + 20 * kDay, 2);
  task("parent", 500, std::nullopt, from + 12 * kDay);
  add(aTask("kid").under("parent", "R", 2));
  // A parent whose only child is deleted is a leaf again; an archived child keeps it a parent.
  task("leftAlone", 100, from + 20 * kDay, from + 20 * kDay);
  add(aTask("goneKid").under("leftAlone", "R", 2).deleted());
  task("archParent", 700, std::nullopt, from + 6 * kDay);
  add(aTask("archKid").under("archParent", "R", 2).archived());
  task("plannedLonger", 100, from + 15 * kDay, from + 16 * kDay);
  // The planned end replaces the due date while the start still comes from the task, so 1.0 point
  // covers days 15 to 17, a third on each.
  setPlanned("plannedLonger", std::nullopt, from + 17 * kDay);
  task("beyond", 100, from + 40 * kDay, from + 40 * kDay);
  task("past", 100, std::nullopt, from - kDay);

  const auto load = Must(repo_->GetFutureWorkload(ctx(), from, 30, ""));
  const double third = 1.0 / 3.0;
  // Day 20 adds up done and leftAlone, 1.0 each. Days 5, 6 and 12 are missing because their tasks
  // are abandoned or still have a child.
  EXPECT_THAT(load, ElementsAre(Pair(0, DoubleNear(1.5, 1e-9)), Pair(1, DoubleNear(1.5, 1e-9)),
                                Pair(3, DoubleNear(2.0, 1e-9)), Pair(8, DoubleNear(2 * third, 1e-9)),
                                Pair(9, DoubleNear(2 * third, 1e-9)), Pair(10, DoubleNear(2 * third, 1e-9)),
                                Pair(15, DoubleNear(third, 1e-9)), Pair(16, DoubleNear(third, 1e-9)),
                                Pair(17, DoubleNear(third, 1e-9)), Pair(20, DoubleNear(2.0, 1e-9))));
  EXPECT_THAT(Must(repo_->GetFutureWorkload(ctx(), from, 30, "tm-1")), ElementsAre(Pair(3, DoubleNear(2.0, 1e-9))));
}

// The one pass of the dashboard gives what the creations, the workload and
// the in-progress count give on their own: leaves only where they ask for
// them (a parent with only a deleted child is one, an archived child keeps
// its parent from being one, a tree row whose parent's task row is gone),
// days out of range dropped, every view of the archive.
TEST_F(StatsTest, DashboardTotalsAgreeWithTheirOwnQueries) {
  const int64_t from = kToday;
  auto task = [&](const std::string& uuid, int64_t status, int64_t created, std::optional<int64_t> start,
                  std::optional<int64_t> due, const std::string& parent = "R", int64_t depth = 1) {
    add(aTask(uuid)
            .under(parent, "R", depth)
            .withStatus(status)
            .points(100 + 7 * static_cast<int64_t>(uuid.size()))
            .created(created));
    setDates(uuid, start, due);
  };
  task("span", 0, from + kHour, from + 2 * kDay, from + 9 * kDay);
  task("busy", 1, from - kDay, from - 3 * kDay, from + 4 * kDay);
  task("busyParent", 1, from + 2 * kDay, std::nullopt, from + 5 * kDay);
  task("busyKid", 0, from + 2 * kDay, from + kDay, from + 3 * kDay, "busyParent", 2);
  task("onlyDeletedKid", 1, from + 3 * kDay, std::nullopt, from + 6 * kDay);
  add(aTask("deletedKid").under("onlyDeletedKid", "R", 2).deleted().created(from + 3 * kDay));
  task("archParent", 0, from + 4 * kDay, std::nullopt, from + 7 * kDay);
  add(aTask("archKid").under("archParent", "R", 2).archived().withStatus(1).created(from + 4 * kDay));
  task("dropped", 3, from + 5 * kDay, std::nullopt, from + 8 * kDay);
  task("done", 2, from + 13 * kDay, from + 10 * kDay, from + 10 * kDay);
  task("late", 0, from + 14 * kDay, std::nullopt, from + 30 * kDay);
  task("old", 1, from - 20 * kDay, std::nullopt, from - 2 * kDay);
  setPlanned("old", from - 9 * kDay, from + 2 * kDay);
  task("tie1", 0, from + kDay, from + kDay, from + kDay);
  task("tie2", 0, from + kDay, from + kDay, from + kDay);
  // A tree row left behind by a parent whose task row is gone.
  task("orphanParent", 0, from + 6 * kDay, std::nullopt, from + 11 * kDay);
  task("orphanKid", 0, from + 6 * kDay, std::nullopt, from + 12 * kDay, "orphanParent", 2);
  exec("DELETE FROM tasks WHERE uuid = 'orphanParent'");

  for (const base::Ctx& c : {ctx(), withArchived()}) {
    const auto totals = Must(repo_->GetDashboardTotals(c, from, 21));
    EXPECT_EQ(totals.WeeklyCreations, Must(repo_->GetWeeklyCreations(c, from)));
    // These are sums of fractions compared exactly, without a tolerance, so the combined pass has
    // to round just as the single query does.
    EXPECT_EQ(totals.FutureWorkload, Must(repo_->GetFutureWorkload(c, from, 21, "")));
    EXPECT_EQ(totals.InProgress, Must(repo_->CountInProgress(c)));
    EXPECT_FALSE(totals.WeeklyCreations.empty());
    EXPECT_FALSE(totals.FutureWorkload.empty());
  }
  // busyParent has a live child and still counts, so the figure for tasks in progress does not
  // depend on being a leaf.
  EXPECT_EQ(Must(repo_->GetDashboardTotals(ctx(), from, 21)).InProgress, 4) << "busy, busyParent, onlyDeletedKid, old";
}

}  // namespace
}  // namespace vostrel::sqlite::testing
