// Opening the main database: a new file taken through every schema version,
// and an existing file at the current version opened and checked again.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

fs::path BenchDir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "db-bench-XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
  }();
  return dir;
}

sqlite::MigrateOptions Quiet() {
  sqlite::MigrateOptions opts;
  opts.print = [](std::string_view) {};
  return opts;
}

void OpenAndMigrate(benchmark::State& state, const std::string& path) {
  const base::Ctx ctx;
  auto db = sqlite::Open(ctx, path);
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  if (auto s = sqlite::migrate(ctx, **db, Quiet()); !s) state.SkipWithError(s.error().message().c_str());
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

}  // namespace

BENCHMARK_MAIN();
