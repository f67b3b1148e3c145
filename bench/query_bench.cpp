// The task queries on databases of 10,000 and 50,000 tasks in one tree of 8
// levels (4 children per task down to level 7, the rest as leaves of level
// 8), a tenth of them tagged, with comments and dependencies: a page of 50 of
// the whole tree (descendant mode) with and without search, its count, the
// pickers and the dashboard counts. The "+index" variants add an index the
// schema lacks, to show what it would buy.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/base/ctx.h"
#include "core/repository/params.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/task/task_repo.h"

namespace {

using namespace vostrel;

// Measures task repository queries against generated databases, one for each pair of size and
// index choice. world() builds a database on first request and keeps it until exit; it is asked
// for before the timed loops, so filling it doesn't count. Many benchmark bodies only pick
// parameters and hand them to a helper, such as listPage or recentPicker, that runs the loop. The
// data follows from a running task number and a fixed today, so results don't drift with the
// clock.
constexpr int kBranching = 4;
constexpr int kLevels = 8;
constexpr int64_t kDay = 86400000;
constexpr int64_t kToday = 1717948800000;

base::Ctx benchCtx() {
  static const base::Ctx ctx = bench::QuietCtx("query-bench");
  return ctx;
}

// Member order matters: dir is built first and destroyed last, after the repository and the handle
// that use the file in it.
struct World {
  bench::TempDir dir{"vostrel-qbench"};
  std::shared_ptr<sqlite::Db> db;
  std::unique_ptr<sqlite::TaskRepo> repo;

  World(int tasks, bool extraIndexes) {
    const base::Ctx ctx = benchCtx();
    db = bench::MigratedDb(ctx, dir.file("tasks.db"));
    auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      int64_t count = 0;
      // count numbers the tasks from 0, and that number decides due date, status, tags and
      // comments. updated_at is scattered: 7919 shares no factor with 10000 or 50000, so i * 7919
      // % tasks gives each task its own value out of insertion order. With 10,000 tasks, 1 gives
      // 7919 and 2 gives 5838.
      auto insert = [&](const std::string& uuid, const std::string* parent, int depth) {
        const int64_t i = count++;
        std::optional<int64_t> due;
        // A third of the tasks have no due date; the rest lie up to 119 days either side of today.
        // i = 1 gives -119 days and i = 121 gives +1. Offset 0 would need i % 240 = 120, a
        // multiple of 3, so no task is due at kToday itself.
        if (i % 3 != 0) due = kToday + (i % 240 - 120) * kDay;
        (void)bench::InsertTask(ctx, tx,
                                {.uuid = uuid,
                                 .title = fmt::format("task {}{}", i, i % 997 == 0 ? " needle" : ""),
                                 .root = "root",
                                 .parent = parent ? std::optional(*parent) : std::nullopt,
                                 .depth = depth,
                                 .displayId = depth == 0 ? 0 : i,
                                 .columns = {{"description", fmt::format("notes of {}", uuid)},
                                             {"status", i % 4},
                                             {"star", i % 50 == 0 ? 1 : 0},
                                             {"points_centi", 10 + i % 300},
                                             {"due_date", sqlite::ToValue(due)},
                                             {"created_at", 1718000000000 + i},
                                             {"updated_at", 1718000000000 + (i * 7919) % tasks}}});
        // Tags go to every tenth task, cycling through the seven: task 20 gets tag6. Comments go
        // to every twentieth, so each commented task is tagged too.
        if (i % 10 == 0)
          (void)tx.exec(ctx,
                        "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
                        "VALUES ('task', ?, ?, 1, 1, 1)",
                        {uuid, fmt::format("tag{}", i % 7)});
        if (i % 20 == 0)
          (void)tx.exec(ctx,
                        "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) "
                        "VALUES (?, ?, 'c', 1, 1)",
                        {"c" + uuid, uuid});
      };
      for (int k = 0; k < 7; ++k)
        (void)tx.exec(ctx, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES (?, ?, 1, 1)",
                      {fmt::format("tag{}", k), fmt::format("label {}", k)});
      bench::LayTree(tasks, kBranching, kLevels, insert);
      // Every thirteenth task depends on the next one: t1 on t2, t14 on t15. Stopping at i + 1 <
      // count keeps the target within the numbers given out; the names assume that LayTree calls
      // its tasks t1, t2 and so on.
      for (int64_t i = 1; i + 1 < count; i += 13)
        (void)tx.exec(ctx,
                      "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) "
                      "VALUES (?, ?, ?, 1, 1)",
                      {fmt::format("d{}", i), fmt::format("t{}", i), fmt::format("t{}", i + 1)});
      return {};
    });
    if (!st) std::abort();
    // The indexes come after the bulk load but before ANALYZE, so that the planner has statistics
    // on them as well.
    if (extraIndexes) {
      (void)db->exec(ctx, "CREATE INDEX bench_tasks_updated_at ON tasks(updated_at)");
      (void)db->exec(ctx, "CREATE INDEX bench_task_tree_display ON task_tree(display_id)");
    }
    (void)db->exec(ctx, "ANALYZE");
    repo = std::make_unique<sqlite::TaskRepo>(db);
  }
  // The repository is closed first, while its database handle is still open.
  ~World() {
    repo->Close();
    (void)db->close();
  }
};

// The index choice is part of the key, so the indexed variants get their own file and leave the
// plain one untouched. A new entry starts out null and is filled here; later benchmarks with the
// same key reuse it.
World& world(int tasks, bool extraIndexes = false) {
  static std::map<std::pair<int, bool>, std::unique_ptr<World>> worlds;
  auto& w = worlds[{tasks, extraIndexes}];
  if (!w) w = std::make_unique<World>(tasks, extraIndexes);
  return *w;
}

repository::TimeContext today() {
  repository::TimeContext tc;
  tc.StartOfToday = kToday;
  tc.EndOfToday = kToday + kDay;
  return tc;
}

// Base parameters that callers narrow: everything below the root, with all four states switched
// on.
repository::FilteredTaskParams treePage(std::string search, std::string sortBy = "") {
  repository::FilteredTaskParams p;
  p.ShowTodo = p.ShowInProgress = p.ShowDone = p.ShowDiscard = true;
  p.ParentUUID = "root";
  p.IncludeAllDescendants = true;
  p.Limit = 50;
  p.Search = std::move(search);
  p.SortBy = std::move(sortBy);
  return p;
}

// The rows counter holds the last iteration's result size; it shows whether a search matched
// anything, which the time alone can't tell.
void listPage(benchmark::State& state, const repository::FilteredTaskParams& p) {
  World& w = world(static_cast<int>(state.range(0)));
  const base::Ctx ctx = benchCtx();
  size_t rows = 0;
  for (auto _ : state) {
    auto r = w.repo->ListFiltered(ctx, p, today());
    if (!r) state.SkipWithError(r.error().message().c_str());
    rows = r ? r->size() : 0;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_DescendantPage(benchmark::State& state) {
  listPage(state, treePage(""));
}
void BM_DescendantPageSortedByDue(benchmark::State& state) {
  listPage(state, treePage("", "plannedEnd"));
}
void BM_DescendantPageSearchRare(benchmark::State& state) {
  listPage(state, treePage("needle"));
}
// Bare digits are common in this data: 42 occurs in the titles of tasks 42, 142 and 4200, among
// others.
void BM_DescendantPageSearchDigits(benchmark::State& state) {
  listPage(state, treePage("42"));
}
void BM_DescendantPageSearchNumber(benchmark::State& state) {
  listPage(state, treePage("#4242"));
}
void BM_DescendantPageOverdue(benchmark::State& state) {
  auto p = treePage("");
  p.Period = "overdue";
  p.ShowDone = p.ShowDiscard = false;
  listPage(state, p);
}

void BM_DescendantCount(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  const base::Ctx ctx = benchCtx();
  const auto p = treePage("");
  for (auto _ : state) benchmark::DoNotOptimize(w.repo->CountMatching(ctx, p, today()));
}

void BM_ChildrenPage(benchmark::State& state) {
  auto p = treePage("");
  p.IncludeAllDescendants = false;
  p.ParentUUID = "t1";
  listPage(state, p);
}

void recentPicker(benchmark::State& state, bool extraIndexes) {
  World& w = world(static_cast<int>(state.range(0)), extraIndexes);
  const base::Ctx ctx = benchCtx();
  for (auto _ : state) benchmark::DoNotOptimize(w.repo->ListRecentTasks(ctx, 20, {"t5", "t6"}, "", "", ""));
}
void BM_ListRecentTasks(benchmark::State& state) {
  recentPicker(state, false);
}
void BM_ListRecentTasksIndexed(benchmark::State& state) {
  recentPicker(state, true);
}

void searchRecent(benchmark::State& state, bool extraIndexes) {
  World& w = world(static_cast<int>(state.range(0)), extraIndexes);
  const base::Ctx ctx = benchCtx();
  // Only numbers starting with 12 give a title with this text: 12, 120 to 129 and 1200 to 1299
  // make 111 at 10,000 tasks, and 12000 to 12999 bring it to 1,111 at 50,000.
  for (auto _ : state) benchmark::DoNotOptimize(w.repo->SearchRecent(ctx, "task 12", 5));
}
void BM_SearchRecent(benchmark::State& state) {
  searchRecent(state, false);
}
void BM_SearchRecentIndexed(benchmark::State& state) {
  searchRecent(state, true);
}

void byNumber(benchmark::State& state, bool extraIndexes) {
  World& w = world(static_cast<int>(state.range(0)), extraIndexes);
  const base::Ctx ctx = benchCtx();
  for (auto _ : state) benchmark::DoNotOptimize(w.repo->GetByDisplayID(ctx, 4242));
}
void BM_GetByDisplayID(benchmark::State& state) {
  byNumber(state, false);
}
void BM_GetByDisplayIDIndexed(benchmark::State& state) {
  byNumber(state, true);
}

void BM_DashboardCounts(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  const base::Ctx ctx = benchCtx();
  // One iteration runs all four queries, so the reported time is their sum.
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.repo->CountOverdue(ctx, kToday));
    benchmark::DoNotOptimize(w.repo->CountTodayTodo(ctx, kToday, kToday + kDay));
    benchmark::DoNotOptimize(w.repo->CountSpanToday(ctx, kToday, kToday + kDay));
    benchmark::DoNotOptimize(w.repo->ListOverdueTasks(ctx, kToday, 20));
  }
}

// Expands into the tail of a registration chain; each Arg becomes state.range(0), the task count
// passed to world().
#define SIZES Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_DescendantPage)->SIZES;
BENCHMARK(BM_DescendantPageSortedByDue)->SIZES;
BENCHMARK(BM_DescendantPageSearchRare)->SIZES;
BENCHMARK(BM_DescendantPageSearchDigits)->SIZES;
BENCHMARK(BM_DescendantPageSearchNumber)->SIZES;
BENCHMARK(BM_DescendantPageOverdue)->SIZES;
BENCHMARK(BM_DescendantCount)->SIZES;
BENCHMARK(BM_ChildrenPage)->SIZES;
BENCHMARK(BM_ListRecentTasks)->SIZES;
BENCHMARK(BM_ListRecentTasksIndexed)->SIZES;
BENCHMARK(BM_SearchRecent)->SIZES;
BENCHMARK(BM_SearchRecentIndexed)->SIZES;
BENCHMARK(BM_GetByDisplayID)->SIZES;
BENCHMARK(BM_GetByDisplayIDIndexed)->SIZES;
BENCHMARK(BM_DashboardCounts)->SIZES;

}  // namespace

BENCHMARK_MAIN();
