// The duplicate repair's reads over 100k tasks: loading the live forest, and
// clustering it when the whole library was imported twice (two twin roots of
// 50 twin parents with 999 twin children each, the worst case of the pairing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "cli/duplicate_repair.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

// Times loading and clustering duplicate trees on a library that holds the same project twice.
// twinLibrary() fills one database on its first call, and both benchmarks share it, fetching it
// before their timed loops. Each side has one root, 50 parents and 50 * 999 = 49950 children,
// which is 50,001 tasks, so the two make 100,002.
constexpr int kParents = 50;
constexpr int kChildren = 999;

// The folder is declared before the handle so that it outlives it at exit.
std::shared_ptr<sqlite::Db> twinLibrary() {
  static const bench::TempDir dir("vostrel-repair-bench");
  static std::shared_ptr<sqlite::Db> db;
  if (db) return db;
  base::Ctx ctx;
  db = bench::MigratedDb(ctx, (dir.path() / "twins.db").string());
  auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    // Both sides get the same titles, creation times and numbers, and differ only in their uuids
    // and the links built from them.
    for (const std::string side : {"a", "b"}) {
      const std::string root = side + "-root";
      const std::vector<std::pair<std::string_view, sqlite::Value>> rootCols = {{"created_at", 1}, {"updated_at", 1}};
      if (auto s = bench::InsertTask(ctx, tx, {.uuid = root, .title = "项目", .root = root, .columns = rootCols}); !s)
        return s;
      // Restarts for each root: parent p gets p * 1000 + 1 and its children the next 999, so p1 is
      // 1001 and its children are 1002 to 2000.
      int64_t number = 0;
      for (int p = 0; p < kParents; ++p) {
        const std::string parent = side + "-p" + std::to_string(p);
        if (auto s = bench::InsertTask(ctx, tx,
                                       {.uuid = parent,
                                        .title = "阶段 " + std::to_string(p),
                                        .root = root,
                                        .parent = root,
                                        .depth = 1,
                                        .displayId = ++number,
                                        .columns = {{"created_at", 10 + p}, {"updated_at", 1}}});
            !s)
          return s;
        // Titles and times repeat under every parent, 50 times a side, so these two alone don't
        // tell whose child a task is.
        for (int c = 0; c < kChildren; ++c) {
          if (auto s = bench::InsertTask(ctx, tx,
                                         {.uuid = parent + "-c" + std::to_string(c),
                                          .title = "任务 " + std::to_string(c),
                                          .root = root,
                                          .parent = parent,
                                          .depth = 2,
                                          .displayId = ++number,
                                          .columns = {{"created_at", 1000 + c}, {"updated_at", 1}}});
              !s)
            return s;
        }
      }
    }
    return {};
  });
  // db is set before the filling, so going on would hand a partly filled library to the next
  // caller.
  if (!st) std::abort();
  return db;
}

void BM_LoadLiveRoots_100k(benchmark::State& state) {
  auto db = twinLibrary();
  base::Ctx ctx;
  for (auto _ : state) {
    auto f = cli::LoadLiveRoots(ctx, *db);
    if (!f) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(f->roots.size());
  }
}
BENCHMARK(BM_LoadLiveRoots_100k)->Unit(benchmark::kMillisecond);

void BM_ClusterDuplicates_100k(benchmark::State& state) {
  auto db = twinLibrary();
  base::Ctx ctx;
  // Loaded once before the loop, so only the clustering is timed.
  auto f = cli::LoadLiveRoots(ctx, *db);
  if (!f) std::abort();
  int64_t losers = 0;
  for (auto _ : state) {
    auto clusters = cli::ClusterDuplicatesPreferred(ctx, f->roots, "");
    // at(0) throws when no cluster was found, so such a run can't pass for a fast one. The counter
    // covers the first cluster only.
    losers = static_cast<int64_t>(clusters.at(0).Losers().size());
    benchmark::DoNotOptimize(clusters.data());
  }
  state.counters["losers"] = static_cast<double>(losers);
}
BENCHMARK(BM_ClusterDuplicates_100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
