// Planning and applying an import of a 50,000-task offline database into a
// live one that shares its root: once with the live column lists cached per
// plan, once asking for them for every row. Prints the time and the peak
// resident memory.
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "core/repository/sqlite/offline/offline_source.h"
#include "core/repository/sqlite/offline/online_reader.h"
#include "core/service/offline/merge_apply.h"
#include "core/service/offline/merge_plan.h"

namespace vostrel {
namespace {

constexpr int kTasks = 50000;

struct Files {
  bench::TempDir dir{"vostrel-import-bench"};
  std::string offline = dir.file("offline.db");
  Files() {
    const base::Ctx ctx = bench::QuietCtx("bench-import");
    auto db = bench::MigratedDb(ctx, offline);
    if (!bench::FillFlatTasks(ctx, *db, kTasks)) std::abort();
    (void)db->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    (void)db->close();
  }
};

Files& files() {
  static Files f;
  return f;
}

void BM_PlanAndApply(benchmark::State& state) {
  const bool cache = state.range(0) != 0;
  const base::Ctx ctx = bench::QuietCtx("bench-import");
  Files& f = files();
  auto copy = sqlite::OpenOfflineCopy(ctx, f.offline, f.dir.path());
  if (!copy) std::abort();
  auto snap = (*copy)->SnapshotWith(ctx, std::nullopt);
  if (!snap) std::abort();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string livePath = f.dir.file("live-" + std::to_string(cache) + "-" + std::to_string(round++) + ".db");
    auto live = bench::MigratedDb(ctx, livePath);
    sqlite::OnlineReader reader(live);
    state.ResumeTiming();
    auto plan = service::BuildMergePlan(ctx, &*snap, reader, service::kPrimaryLocal, 0, "", false, false, 0,
                                        service::PlanTuning{.cacheColumns = cache});
    if (!plan) std::abort();
    auto applied = service::ApplyMergePlanWithHooks(ctx, *live, *plan, nullptr, nullptr, nullptr);
    if (!applied) std::abort();
    benchmark::DoNotOptimize(applied->size());
    state.PauseTiming();
    (void)live->close();
    std::error_code ec;
    for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(livePath + side, ec);
    state.ResumeTiming();
  }
  state.counters["tasks"] = kTasks;
  state.counters["peak_rss_MB"] = bench::PeakRssMb();
}
BENCHMARK(BM_PlanAndApply)->Arg(1)->Arg(0)->ArgName("column_cache")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vostrel

BENCHMARK_MAIN();
