// The dashboard on a database of 50,000 tasks in one tree of 8 levels (4
// children per task down to level 7, the rest as leaves of level 8), a tenth
// tagged, dates spread around today: the full cockpit statistics, the plain
// task counts, the recent-task pickers, the Gantt geometry of 5,000 tasks and
// the export of 50 records into a zip.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/base/ctx.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/export_service.h"
#include "core/service/gantt.h"
#include "core/service/task_service.h"

namespace {

using namespace vostrel;

constexpr int kTasks = 50000;
constexpr int kBranching = 4;
constexpr int kLevels = 8;
// One day in milliseconds, 24 * 3,600,000, the unit of every date below.
constexpr int64_t kDay = 86400000;
constexpr int64_t kToday = 1717948800000;  // 2024-06-10 00:00 at +8, a Monday

// Fixes the wall clock at 10:00 on kToday, the same moment today() passes as now, so the figures
// do not depend on the day the benchmark is run.
base::Ctx benchCtx() {
  static const base::Ctx ctx = domain::WithWallClock(bench::QuietCtx("cockpit-bench"), [] {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(kToday + 10 * 3600000));
  });
  return ctx;
}

// Members are destroyed in reverse order, so dir, declared first, goes last, after everything that
// may still hold the database file.
struct World {
  bench::TempDir dir{"vostrel-cockpit"};
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> repo;
  std::shared_ptr<sqlite::TagRepo> tags;
  std::shared_ptr<sqlite::CommentRepo> comments;
  std::unique_ptr<service::TaskService> svc;
  std::unique_ptr<service::ExportService> exporter;
  std::vector<std::string> uuids;

  World() {
    const base::Ctx ctx = benchCtx();
    db = bench::MigratedDb(ctx, dir.file("tasks.db"));
    auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      // Called once per task, with a null parent for the root. The running number i is also the
      // task's index in uuids, and all the varied columns are derived from it, so each build gives
      // the same data.
      auto insert = [&](const std::string& uuid, const std::string* parent, int depth) {
        const int64_t i = static_cast<int64_t>(uuids.size());
        uuids.push_back(uuid);
        std::optional<int64_t> due, start, completed;
        // Two tasks in three get a due date, from 30 days before today to 29 after, at 01:00. Task
        // 31 has 31 % 60 - 30 = 1 and is due tomorrow.
        if (i % 3 != 0) due = kToday + (i % 60 - 30) * kDay + 3600000;
        // As i is a multiple of 5 here, i % 20 is 0, 5, 10 or 15, and the starts fall 10 or 5 days
        // ago, today, or in 5 days.
        if (i % 5 == 0) start = kToday + (i % 20 - 10) * kDay;
        const int64_t status = i % 4;
        // Only status 2 carries a completion time, at 02:00 on one of the last two weeks' days, so
        // done tasks fall both inside and outside the current day and week.
        if (status == 2) completed = kToday - (i % 14) * kDay + 7200000;
        (void)bench::InsertTask(ctx, tx,
                                {.uuid = uuid,
                                 .title = fmt::format("task {}", i),
                                 .root = "root",
                                 .parent = parent ? std::optional(*parent) : std::nullopt,
                                 .depth = depth,
                                 .displayId = depth == 0 ? 0 : i,
                                 .columns = {{"status", status},
                                             {"points_centi", 10 + i % 300},
                                             {"start_date", sqlite::ToValue(start)},
                                             {"due_date", sqlite::ToValue(due)},
                                             {"completed_at", sqlite::ToValue(completed)},
                                             {"created_at", kToday - (i % 14) * kDay},
                                             {"updated_at", kToday + i}}});
        // Task 30 gets tag2 (30 % 7); the tenth of the tasks that is tagged is thereby spread over
        // all seven tags.
        if (i % 10 == 0)
          (void)tx.exec(ctx,
                        "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
                        "VALUES ('task', ?, ?, 1, 1, 1)",
                        {uuid, fmt::format("tag{}", i % 7)});
      };
      // The tags go in before the tree, so each link written by insert names a tag that is already
      // there.
      for (int k = 0; k < 7; ++k)
        (void)tx.exec(ctx, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES (?, ?, 1, 1)",
                      {fmt::format("tag{}", k), fmt::format("label {}", k)});
      bench::LayTree(kTasks, kBranching, kLevels, insert);
      return {};
    });
    if (!st) std::abort();
    (void)db->exec(ctx, "ANALYZE");
    repo = std::make_shared<sqlite::TaskRepo>(db);
    tags = std::make_shared<sqlite::TagRepo>(db);
    // Shares the task repository's clock source, so the task repository has to be built first.
    comments = std::make_shared<sqlite::CommentRepo>(db, repo->clockSource());
    svc = std::make_unique<service::TaskService>(repo, tags,
                                                 service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(db)));
    exporter = std::make_unique<service::ExportService>(repo, tags, comments);
    std::filesystem::create_directory(dir.path() / "out");
  }
  // The repository is closed while its database is still open; the members themselves are released
  // only after this body.
  ~World() {
    repo->Close();
    (void)db->close();
  }
};

// Built by the first case that asks for it, before that case's timed loop, and then shared by the
// others.
World& world() {
  static World w;
  return w;
}

// The day's bounds in milliseconds, matching the fixed clock of benchCtx(). MondayStart equals
// StartOfToday only because kToday is a Monday; moving kToday to another weekday means changing it
// here too.
repository::TimeContext today() {
  repository::TimeContext tc;
  tc.NowUnix = kToday + 10 * 3600000;
  tc.StartOfToday = kToday;
  tc.EndOfToday = kToday + kDay;
  tc.MondayStart = kToday;
  return tc;
}

void BM_CockpitStats(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto s = w.svc->GetCockpitStats(benchCtx(), today());
    if (!s) state.SkipWithError(s.error().message().c_str());
    benchmark::DoNotOptimize(s);
  }
}

// One of the four counts of the scope root's open leaves inside the cockpit.
void BM_CockpitLeafCountToday(benchmark::State& state) {
  World& w = world();
  repository::FilteredTaskParams p;
  p.ShowTodo = p.ShowInProgress = p.ShowChildTasks = p.IncludeAllDescendants = true;
  p.ParentUUID = "root";
  p.Period = "today";
  for (auto _ : state) benchmark::DoNotOptimize(w.svc->CountMatchingTasks(benchCtx(), today(), p));
}

// The dashboard queries of the repository that do not go through the filtered list.
void BM_CockpitRepositoryFigures(benchmark::State& state) {
  World& w = world();
  const base::Ctx ctx = benchCtx();
  // One iteration makes all six reads, so the time shown is their sum.
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.repo->CountTodayDone(ctx, kToday, kToday + kDay));
    benchmark::DoNotOptimize(w.repo->CountInProgress(ctx));
    benchmark::DoNotOptimize(w.repo->ListOverdueTasks(ctx, kToday, 3));
    benchmark::DoNotOptimize(w.tags->GetTagDistribution(ctx));
    // The window opens one week before this Monday, so it covers last week and the current one.
    benchmark::DoNotOptimize(w.repo->GetWeeklyCompletion(ctx, kToday - 7 * kDay));
    benchmark::DoNotOptimize(w.repo->GetWeeklyCreations(ctx, kToday - 7 * kDay));
  }
}

void BM_TaskCounts(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.svc->GetStats(benchCtx()));
}

void BM_FutureWorkload(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.svc->GetFutureWorkload(benchCtx(), today(), ""));
}

void BM_RecentTasks(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.svc->ListRecentTasks(benchCtx(), 20, {}, "", "", ""));
}

void BM_RecentTasksGrouped(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.svc->ListRecentTasksGrouped(benchCtx(), 20, {}, "", "", ""));
}

// Works on tasks held in memory, so the time has no database share.
void BM_GanttBars5000(benchmark::State& state) {
  std::vector<domain::Task> tasks(5000);
  for (size_t i = 0; i < tasks.size(); ++i) {
    tasks[i].UUID = fmt::format("g{}", i);
    if (i % 3 != 0) tasks[i].DueDate = model::Time::UnixMilli(kToday + static_cast<int64_t>(i % 90) * kDay);
    // Start and due dates repeat with different periods, which gives a mix of cases: task 3 has
    // neither date, task 6 only a start, task 1 only a due date, and task 92 starts on day 32 but
    // is due on day 2.
    if (i % 2 == 0) tasks[i].StartDate = model::Time::UnixMilli(kToday + static_cast<int64_t>(i % 60) * kDay);
  }
  for (auto _ : state) benchmark::DoNotOptimize(service::ComputeGanttBars(benchCtx(), tasks));
}

void BM_ExportZip50(benchmark::State& state) {
  World& w = world();
  std::vector<std::string> pick;
  // Takes every 97th task from 40,000 on; the fiftieth is 40,000 + 49 * 97 = 44,753. The index is
  // not checked, so kTasks must stay above that number, and a larger pick needs a smaller step or
  // an earlier start.
  for (size_t i = 40000; pick.size() < 50; i += 97) pick.push_back(w.uuids[i]);
  const std::string out = (w.dir.path() / "out").string();
  for (auto _ : state) {
    auto r = w.exporter->ExportTasks(benchCtx(), pick, out, false);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
}

BENCHMARK(BM_CockpitStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CockpitLeafCountToday)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CockpitRepositoryFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FutureWorkload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecentTasks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecentTasksGrouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GanttBars5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportZip50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
