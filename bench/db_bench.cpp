// Opening the main database: a new file taken through every schema version,
// an existing file at the current version opened and checked again, and the
// open alone of the user tree at 1k, 10k and 100k tasks (its tag edges in step).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/user_tree.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

fs::path BenchDir() {
  static const bench::TempDir dir("db-bench");
  return dir.path();
}

void OpenAndMigrate(benchmark::State& state, const std::string& path) {
  const base::Ctx ctx;
  auto db = sqlite::Open(ctx, path);
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  if (auto s = sqlite::migrate(ctx, **db, bench::QuietMigrate()); !s) state.SkipWithError(s.error().message().c_str());
}

void BM_FreshDatabase(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = BenchDir() / ("fresh-" + std::to_string(n++));
    fs::create_directories(dir);
    state.ResumeTiming();
    OpenAndMigrate(state, (dir / "vostrel.db").string());
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FreshDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenExistingDatabase(benchmark::State& state) {
  const fs::path dir = BenchDir() / "existing";
  fs::create_directories(dir);
  const std::string path = (dir / "vostrel.db").string();
  OpenAndMigrate(state, path);
  // The first open at the current version leaves its one backup.
  OpenAndMigrate(state, path);
  for (auto _ : state) OpenAndMigrate(state, path);
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenExistingDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenUserTree(benchmark::State& state) {
  const std::string path = (BenchDir() / ("tree-" + std::to_string(state.range(0)) + ".db")).string();
  if (!fs::exists(path)) (void)bench::WriteUserTree(path, state.range(0));
  const base::Ctx ctx = bench::QuietCtx("open-tree");
  for (auto _ : state) {
    auto db = sqlite::Open(ctx, path);
    if (!db) {
      state.SkipWithError(db.error().message().c_str());
      break;
    }
    (void)(*db)->close();
  }
}
BENCHMARK(BM_OpenUserTree)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
