/*
 * Gathers the numbers of the dashboard, turns them into JSON and offers two smaller statistics
 * queries. GetCockpitStats runs its repository reads one after another into a single CockpitStats
 * and stops at the first failure, apart from a missing root task, which leaves the scoped counts
 * at zero. Days are addressed by an index counted from one week before this week's Monday. The
 * percentile is worked out last, because it needs the AI call counts read earlier.
 */
#include <array>
#include <utility>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/model/time.h"
#include "core/repository/errors.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

constexpr int64_t kStatsWeekMs = 7 * model::kDayMs;
// Three weeks. Used with a start one week before this Monday, the span covers last week, this week
// and next week.
constexpr int64_t kWorkloadDays = 21;

struct PKPoint {
  int64_t calls;
  int64_t percentile;
};
// Known points of the curve that CalcAIPKPercentile interpolates between. They must stay sorted by
// calls, since the lookup walks neighbouring pairs and takes the first range that contains the
// value.
constexpr std::array<PKPoint, 6> kAIPKDistribution{{{0, 0}, {3, 25}, {7, 50}, {15, 75}, {30, 90}, {50, 95}}};

template <class V>
model::OJson DayMap(const std::map<int64_t, V>& m) {
  // Keys in text order, as the interface has always received them.
  std::map<std::string, V> byText;
  // As text, key 10 comes before key 2, so walking the numeric map directly would give a different
  // order.
  for (const auto& [k, v] : m) byText.emplace(std::to_string(k), v);
  model::OJson j = model::OJson::object();
  for (const auto& [k, v] : byText) j[k] = v;
  return j;
}

model::OJson TaskList(const std::vector<domain::Task>& list) {
  model::OJson j = model::OJson::array();
  for (const auto& t : list) {
    model::OJson one;
    domain::to_json(one, t);
    j.push_back(std::move(one));
  }
  return j;
}

std::string UtcText(int64_t ms) {
  const auto c = model::Time::UnixMilli(ms, model::Zone::UTC()).Reading();
  return base::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// Reads a map without inserting into it; a missing key gives V{}, so a day or status without an
// entry counts as zero.
template <class K, class V>
V At(const std::map<K, V>& m, K key) {
  auto it = m.find(key);
  return it == m.end() ? V{} : it->second;
}

}  // namespace

void to_json(model::OJson& j, const CockpitStats& v) {
  j = model::OJson::object();
  j["today_todo"] = v.TodayTodo;
  j["today_done"] = v.TodayDone;
  j["overdue_count"] = v.OverdueCount;
  j["in_progress"] = v.InProgress;
  // Null and an empty array mean different things to the reader: TodayTasks stays unset when there
  // is no live root, while an empty array says that no task matched today. weekly_ai_calls below
  // makes the same distinction for a service without an AI call repository.
  j["today_tasks"] = v.TodayTasks ? TaskList(*v.TodayTasks) : model::OJson(nullptr);
  j["span_today_count"] = v.SpanTodayCount;
  j["overdue_tasks"] = TaskList(v.OverdueTasks);
  model::OJson tags = model::OJson::object();
  for (const auto& [k, n] : v.TagDistribution) tags[k] = n;
  j["tag_distribution"] = std::move(tags);
  j["weekly_completion"] = DayMap(v.WeeklyCompletion);
  j["weekly_ai_calls"] = v.WeeklyAICalls ? DayMap(*v.WeeklyAICalls) : model::OJson(nullptr);
  j["weekly_creations"] = DayMap(v.WeeklyCreations);
  j["future_workload"] = DayMap(v.FutureWorkload);
  j["ai_pk_percentile"] = v.AIPKPercentile;
  j["starting_today_count"] = v.StartingTodayCount;
}

// Gives -1 without data, 0 below one call and 99 above the last point. In between it interpolates
// linearly and drops the fraction: 5 calls lie between (3, 25) and (7, 50), so 25 + 25 * 2 / 4 =
// 37.5 becomes 37. A count exactly on a point gets that point's percentile, so 50 calls give 95.
int64_t CalcAIPKPercentile(int64_t calls, bool hasData) {
  if (!hasData) return -1;
  if (calls < 1) return 0;
  for (size_t i = 0; i + 1 < kAIPKDistribution.size(); ++i) {
    const auto [c0, p0] = kAIPKDistribution[i];
    const auto [c1, p1] = kAIPKDistribution[i + 1];
    if (c0 <= calls && calls <= c1) {
      // Guards the division below against two points with the same number of calls.
      if (c0 == c1) return p0;
      return static_cast<int64_t>(static_cast<double>(p0) + static_cast<double>(p1 - p0) *
                                                                static_cast<double>(calls - c0) /
                                                                static_cast<double>(c1 - c0));
    }
  }
  return 99;
}

base::Result<CockpitStats> TaskService::GetCockpitStats(const base::Ctx& ctx, const repository::TimeContext& tc) {
  auto log = tclog::WithContext(ctx);
  CockpitStats st;
  const int64_t from = tc.MondayStart - kStatsWeekMs;
  // Zero on Monday. As the weekly maps are read from one week earlier, today's key in them is 7
  // higher: on a Thursday todayIndex is 3 and todayKey is 10.
  const int64_t todayIndex = (tc.StartOfToday - tc.MondayStart) / model::kDayMs;
  const int64_t todayKey = todayIndex + 7;

  std::string scopeRoot;
  auto root = repo_->GetRootTask(ctx);
  if (!root) {
    // Only a missing root is tolerated. The reads after this branch take no scope root and still
    // run, so the dashboard stays partly filled; a different error ends the call.
    if (!root.error().is(repository::ErrNotFound)) {
      log.Error("task_service cockpit stats resolve scope root failed", "error", root.error());
      return base::Fail(root.error());
    }
    log.Warn("task_service cockpit stats no live root, task stats degraded to zero", "start_of_today", tc.StartOfToday);
  } else {
    scopeRoot = root->UUID;
    // Shared base for the four counts: open and running tasks at every depth below the root. Each
    // copy adds one condition, so a change here shifts all four counts and the today list.
    repository::FilteredTaskParams tmpl;
    tmpl.ShowTodo = true;
    tmpl.ShowInProgress = true;
    tmpl.ShowChildTasks = true;
    tmpl.IncludeAllDescendants = true;
    tmpl.ParentUUID = scopeRoot;

    auto today = tmpl;
    today.Period = "today";
    auto overdue = tmpl;
    overdue.Period = "overdue";
    auto span = tmpl;
    span.SpanContainsDate = tc.StartOfToday;
    auto starting = tmpl;
    starting.StartDateOnDate = tc.StartOfToday;
    // The counts are read back by position, so the order of this list and the indexes below must
    // change together.
    auto n = CountMatchingTasksEach(ctx, tc, {today, overdue, span, starting});
    if (!n) {
      log.Error("task_service cockpit stats scope counts failed", "error", n.error());
      return base::Fail(n.error());
    }
    st.TodayTodo = (*n)[0];
    st.OverdueCount = (*n)[1];
    st.SpanTodayCount = (*n)[2];
    st.StartingTodayCount = (*n)[3];

    // Same filter as the today count but capped at five rows, so TodayTodo can be larger than the
    // list.
    auto list = today;
    list.Limit = 5;
    auto tasks = ListFilteredTasks(ctx, tc, std::move(list));
    if (!tasks) {
      log.Error("task_service cockpit stats today tasks failed", "error", tasks.error());
      return base::Fail(tasks.error());
    }
    st.TodayTasks = std::move(*tasks);
  }

  auto done = repo_->CountTodayDone(ctx, tc.StartOfToday, tc.EndOfToday);
  if (!done) {
    log.Error("task_service cockpit stats today done failed", "error", done.error());
    return base::Fail(done.error());
  }
  st.TodayDone = *done;

  // This read is not given the scope root, unlike the overdue count above, so the list and
  // OverdueCount need not agree.
  auto overdueTasks = repo_->ListOverdueTasks(ctx, tc.StartOfToday, 3);
  if (!overdueTasks) {
    log.Error("task_service cockpit stats overdue tasks failed", "error", overdueTasks.error());
    return base::Fail(overdueTasks.error());
  }
  st.OverdueTasks = std::move(*overdueTasks);

  auto tags = tagRepo_->GetTagDistribution(ctx);
  if (!tags) {
    log.Error("task_service cockpit stats tag distribution failed", "error", tags.error());
    return base::Fail(tags.error());
  }
  st.TagDistribution = std::move(*tags);

  auto completion = repo_->GetWeeklyCompletion(ctx, from);
  if (!completion) {
    log.Error("task_service cockpit stats weekly completion failed", "error", completion.error());
    return base::Fail(completion.error());
  }
  st.WeeklyCompletion = std::move(*completion);

  // Without this repository WeeklyAICalls stays unset, which later gives null in the JSON and -1
  // as the percentile.
  if (aiCallRepo_) {
    auto calls = aiCallRepo_->GetWeeklyAICalls(ctx, from);
    if (!calls) {
      log.Error("task_service cockpit stats weekly ai calls failed", "error", calls.error());
      return base::Fail(calls.error());
    }
    st.WeeklyAICalls = std::move(*calls);
  }

  log.Info("cockpit stats weekly creations params", "now_unix", tc.NowUnix, "start_of_today", tc.StartOfToday,
           "monday_start", tc.MondayStart, "creations_monday_start", from, "creations_monday_start_utc", UtcText(from));
  // The creations, the workload of everyone and the in-progress count share one read.
  auto totals = repo_->GetDashboardTotals(ctx, from, kWorkloadDays);
  if (!totals) {
    log.Error("task_service cockpit stats weekly creations and workload failed", "error", totals.error());
    return base::Fail(totals.error());
  }
  st.WeeklyCreations = std::move(totals->WeeklyCreations);
  st.FutureWorkload = std::move(totals->FutureWorkload);
  st.InProgress = totals->InProgress;

  const std::map<int64_t, int64_t> noCalls;
  const auto& calls = st.WeeklyAICalls ? *st.WeeklyAICalls : noCalls;
  log.Info("get cockpit stats", "today_todo", st.TodayTodo, "today_done", st.TodayDone, "overdue", st.OverdueCount,
           "in_progress", st.InProgress, "span_today", st.SpanTodayCount, "starting_today", st.StartingTodayCount,
           "scope_root", scopeRoot, "ai_calls_today", At(calls, todayKey), "creations_today",
           At(st.WeeklyCreations, todayKey));

  // Adds up the seven days ending today, across the week boundary if needed: on a Thursday keys 4
  // to 10, on a Monday keys 1 to 7. An empty map counts as no data and gives -1, while a map with
  // entries only outside these days gives a sum of 0 and the percentile 0.
  int64_t sum = 0;
  for (int64_t k = todayIndex + 1; k <= todayIndex + 7; ++k) sum += At(calls, k);
  st.AIPKPercentile = CalcAIPKPercentile(sum, !calls.empty());
  return st;
}

base::Result<std::map<int64_t, double>> TaskService::GetFutureWorkload(const base::Ctx& ctx,
                                                                       const repository::TimeContext& tc,
                                                                       std::string_view assigneeUUID) {
  // Uses the same start and length as the workload in GetCockpitStats, so the day keys of both
  // line up, but narrows it to one assignee.
  auto m = repo_->GetFutureWorkload(ctx, tc.MondayStart - kStatsWeekMs, kWorkloadDays, assigneeUUID);
  if (!m) {
    tclog::WithContext(ctx).Error("task_service get future workload failed", "assignee_uuid", assigneeUUID, "error",
                                  m.error());
  }
  return m;
}

base::Result<std::map<std::string, int64_t>> TaskService::GetStats(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto counts = repo_->CountByStatus(ctx);
  if (!counts) {
    log.Error("task_service get stats count by status failed", "error", counts.error());
    return base::Fail(counts.error());
  }
  // Today begins at the app zone's midnight, like every other calendar rule.
  const int64_t startOfToday = domain::TodayMidnightInAppTZ(ctx).UnixMilli();
  int64_t overdue = 0;
  // A failed overdue count is logged and reported as 0, so the status counts still reach the
  // caller. A failure of the status counts above ends the call instead.
  if (auto n = repo_->CountOverdue(ctx, startOfToday); n) {
    overdue = *n;
  } else {
    log.Error("task_service get stats count overdue failed", "error", n.error());
  }
  log.Info("get task stats");
  auto of = [&](domain::Status s) { return At(*counts, s); };
  const int64_t todo = of(domain::Status::Todo);
  const int64_t progress = of(domain::Status::InProgress);
  const int64_t doneN = of(domain::Status::Done);
  // The total is the sum of the three listed statuses, so abandoned tasks are not part of it.
  // Overdue is a separate count and is not added either.
  return std::map<std::string, int64_t>{{"total", todo + progress + doneN},
                                        {"todo", todo},
                                        {"progress", progress},
                                        {"done", doneN},
                                        {"overdue", overdue}};
}

}  // namespace vostrel::service
