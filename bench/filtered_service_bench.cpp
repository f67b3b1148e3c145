// The task service's filtered list on 3,000 tasks below one root, each with
// one or two of 20 tags, every fifth with emojis, every seventh dated and
// waiting for its neighbour: a page of 50 without search, the unpaged list,
// a plain search, an operator search (evaluated and paged in memory) and its
// count. The "per-task decorations" case reads tags and emojis task by task,
// to show what the batched reads of the listing save.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/base/ctx.h"
#include "core/repository/params.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/task_service.h"

namespace {

using namespace vostrel;

// Tasks are numbered from 1 to kTasks and the residues of that number decide their tags, emojis,
// dates, status and search words, so changing this moves the match counts of the search cases.
constexpr int kTasks = 3000;
constexpr int kTags = 20;
constexpr int64_t kDay = 86400000;
// Milliseconds, like kDay. The seeded dates and the time window in today() both start from this
// value, so the mix of dated tasks does not drift with the day the benchmark runs.
constexpr int64_t kToday = 1717948800000;

// The context is built on the first call and handed out by copy afterwards, so the seeding and the
// benchmarks share one quiet setup.
base::Ctx benchCtx() {
  static const base::Ctx ctx = bench::QuietCtx("filtered-bench");
  return ctx;
}

// The database with its repositories and service, built once and then only read by the benchmarks.
// dir is declared first, so it is destroyed last, after the members that use the file inside it.
struct World {
  bench::TempDir dir{"vostrel-fbench"};
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> repo;
  std::shared_ptr<sqlite::TagRepo> tags;
  std::unique_ptr<service::TaskService> svc;

  // All rows go in within one transaction, which spares a commit per insert. ANALYZE follows it,
  // so the query planner's statistics describe the filled tables rather than empty ones.
  World() {
    const base::Ctx ctx = benchCtx();
    db = bench::MigratedDb(ctx, dir.file("tasks.db"));
    auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      for (int k = 0; k < kTags; ++k)
        (void)tx.exec(ctx, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES (?, ?, 1, 1)",
                      {fmt::format("tag{}", k), fmt::format("label{}", k)});
      (void)bench::InsertTask(ctx, tx,
                              {.uuid = "root",
                               .title = "收件箱",
                               .root = "root",
                               .columns = {{"status", 0}, {"points_centi", 10}, {"created_at", 1}, {"updated_at", 1}}});
      for (int i = 1; i <= kTasks; ++i) {
        const std::string uuid = fmt::format("t{}", i);
        std::optional<int64_t> start, due;
        // Task 7 starts 7 days after kToday and is due 3 days later, on day 10; task 210 starts on
        // kToday itself, as 210 % 30 is 0. The other six in seven keep empty optionals for both
        // dates.
        if (i % 7 == 0) {
          start = kToday + (i % 30) * kDay;
          due = *start + 3 * kDay;
        }
        (void)bench::InsertTask(ctx, tx,
                                {.uuid = uuid,
                                 .title = fmt::format("task {}{}", i, i % 97 == 0 ? " needle" : ""),
                                 .root = "root",
                                 .parent = "root",
                                 .depth = 1,
                                 .displayId = i,
                                 .columns = {{"description", fmt::format("notes of {}", uuid)},
                                             {"status", i % 4},
                                             {"points_centi", 10},
                                             {"start_date", sqlite::ToValue(start)},
                                             {"due_date", sqlite::ToValue(due)},
                                             {"created_at", 1718000000000 + i},
                                             {"updated_at", 1718000000000 + i}}});
        // Even tasks get one tag and odd ones two, 7 apart modulo 20, so a task never gets the
        // same tag twice. Task 3 gets tag3 and tag10, task 4 just tag4, and the table ends up with
        // 4,500 rows.
        for (int k = 0; k < 1 + i % 2; ++k)
          (void)tx.exec(ctx,
                        "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
                        "VALUES ('task', ?, ?, 1, 1, 1)",
                        {uuid, fmt::format("tag{}", (i + k * 7) % kTags)});
        if (i % 5 == 0)
          (void)tx.exec(ctx, "INSERT INTO task_emojis (task_uuid, emoji, sort_order, updated_at) VALUES (?, '🔥', 0, 1)",
                        {uuid});
        // Task 7 waits for task 6. The neighbour was inserted in the pass before, so both ends of
        // the dependency exist by now.
        if (i % 7 == 0 && i > 1)
          (void)tx.exec(ctx,
                        "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) "
                        "VALUES (?, ?, ?, 1, 1)",
                        {fmt::format("d{}", i), uuid, fmt::format("t{}", i - 1)});
      }
      return {};
    });
    if (!st) std::abort();
    (void)db->exec(ctx, "ANALYZE");
    repo = std::make_shared<sqlite::TaskRepo>(db);
    tags = std::make_shared<sqlite::TagRepo>(db);
    svc = std::make_unique<service::TaskService>(repo, tags, nullptr);
  }
  // The service goes first because it was built over the repositories, then the task repository is
  // closed, and the database last, while nothing above it is still at work.
  ~World() {
    svc.reset();
    repo->Close();
    (void)db->close();
  }
};

// Built on first use. The benchmarks call this before their timing loop, so the seeding stays out
// of the measured time whichever of them runs first.
World& world() {
  static World w;
  return w;
}

// A fixed moment one hour into the day, with the day's end exactly 24 hours after its start.
repository::TimeContext today() {
  repository::TimeContext tc;
  tc.NowUnix = kToday + 3600000;
  tc.StartOfToday = kToday;
  tc.EndOfToday = kToday + kDay;
  return tc;
}

// The four status flags are all on, so the seeded spread of i % 4 hides no task; parent, search
// text and limit remain to narrow the list.
repository::FilteredTaskParams params(std::string search, int64_t limit) {
  repository::FilteredTaskParams p;
  p.ShowTodo = p.ShowInProgress = p.ShowDone = p.ShowDiscard = true;
  p.ParentUUID = "root";
  p.Search = std::move(search);
  p.Limit = limit;
  return p;
}

// The parameters are built anew in each pass, so their small cost is part of the time. A failed
// listing aborts the run instead of being timed as a fast one, and "listed" shows the size of the
// last result.
void BM_List(benchmark::State& state, const char* search, int64_t limit) {
  World& w = world();
  const base::Ctx ctx = benchCtx();
  size_t listed = 0;
  for (auto _ : state) {
    auto r = w.svc->ListFilteredTasks(ctx, today(), params(search, limit));
    if (!r) std::abort();
    listed = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK_CAPTURE(BM_List, page_of_50, "", 50)->Unit(benchmark::kMillisecond);
// A limit of 0 is how this case asks for the whole list.
BENCHMARK_CAPTURE(BM_List, unpaged, "", 0)->Unit(benchmark::kMillisecond);
// As a substring this text occurs in 1,111 descriptions: those of t1, t10 to t19, t100 to t199 and
// t1000 to t1999. There is far more to match than the page returns.
BENCHMARK_CAPTURE(BM_List, plain_search_page_of_50, "notes of t1", 50)->Unit(benchmark::kMillisecond);
// The seed gives label3 to 150 tasks, those with i % 20 == 3, and "needle" to the 30 whose number
// is a multiple of 97.
BENCHMARK_CAPTURE(BM_List, operator_search_page_of_50, "tag:label3 OR needle NOT done", 50)
    ->Unit(benchmark::kMillisecond);

// Each seeded title holds "task" and 30 of them also "needle", so by their titles 2,970 tasks fit
// this expression.
void BM_CountOperatorSearch(benchmark::State& state) {
  World& w = world();
  const base::Ctx ctx = benchCtx();
  for (auto _ : state) {
    auto n = w.svc->CountMatchingTasks(ctx, today(), params("task NOT needle", 0));
    if (!n) std::abort();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_CountOperatorSearch)->Unit(benchmark::kMillisecond);

// One pass makes 6,000 repository calls, two per task. The ids are formatted before the loop so
// that string building does not blur the comparison.
void BM_PerTaskDecorations(benchmark::State& state) {
  World& w = world();
  const base::Ctx ctx = benchCtx();
  std::vector<std::string> uuids;
  for (int i = 1; i <= kTasks; ++i) uuids.push_back(fmt::format("t{}", i));
  for (auto _ : state) {
    for (const auto& u : uuids) {
      auto t = w.tags->GetTaskTags(ctx, u);
      auto e = w.tags->GetTaskEmojis(ctx, u);
      benchmark::DoNotOptimize(t);
      benchmark::DoNotOptimize(e);
    }
  }
}
BENCHMARK(BM_PerTaskDecorations)->Unit(benchmark::kMillisecond);

// The counterpart of BM_PerTaskDecorations: the same ids in the same order, but two calls per
// pass. Keep the two id lists alike, or the times no longer compare.
void BM_BatchedDecorations(benchmark::State& state) {
  World& w = world();
  const base::Ctx ctx = benchCtx();
  std::vector<std::string> uuids;
  for (int i = 1; i <= kTasks; ++i) uuids.push_back(fmt::format("t{}", i));
  for (auto _ : state) {
    auto t = w.tags->GetTagsForTasks(ctx, uuids);
    auto e = w.tags->GetEmojisForTasks(ctx, uuids);
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_BatchedDecorations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
