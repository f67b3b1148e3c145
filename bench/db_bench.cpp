// Opening the main database: a new file taken through every schema version,
// an existing file at the current version opened and checked again, and the
// open alone of the user tree at 1k, 10k and 100k tasks (its tag edges in step).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/user_tree.h"
#include "core/repository/sqlite/db/file_check.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

fs::path BenchDir() {
  static const bench::TempDir dir("db-bench");
  return dir.path();
}

void OpenAndMigrate(benchmark::State& state, const std::string& path, bool newFileAtOnce = true) {
  const base::Ctx ctx;
  auto db = sqlite::Open(ctx, path);
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  sqlite::MigrateOptions opts = bench::QuietMigrate();
  opts.newFileInOneTransaction = newFileAtOnce;
  if (auto s = sqlite::migrate(ctx, **db, opts); !s) state.SkipWithError(s.error().message().c_str());
}

// A new file as the start makes it, and (argument 0) the same file taken through every version
// one commit at a time, as an older file would be.
void BM_FreshDatabase(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = BenchDir() / ("fresh-" + std::to_string(n++));
    fs::create_directories(dir);
    state.ResumeTiming();
    OpenAndMigrate(state, (dir / "vostrel.db").string(), state.range(0) != 0);
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FreshDatabase)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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

// The start-up check of every table on a file of N tasks (a title and a 200-character
// description each, under 1,000 parents), on a connection of its own as the start makes it.
void BM_TablesCheck(benchmark::State& state) {
  const int64_t tasks = state.range(0);
  const fs::path dir = BenchDir() / ("check-" + std::to_string(tasks));
  fs::create_directories(dir);
  const std::string path = (dir / "vostrel.db").string();
  {
    const base::Ctx ctx;
    auto db = sqlite::Open(ctx, path);
    if (!db || !sqlite::migrate(ctx, **db, bench::QuietMigrate())) {
      state.SkipWithError("cannot make the file");
      return;
    }
    // In slices: one statement over 100,000 rows outgrows the statement journal kept in memory.
    auto st = (*db)->execScript(ctx,
                                "INSERT INTO tasks (uuid, title, description, created_at, updated_at) VALUES "
                                "('root', 'Inbox', '', 1, 1);"
                                "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth, display_id) VALUES "
                                "('root', 'root', 'root', 0, 0);");
    for (int64_t from = 1; st && from <= tasks; from += 5000) {
      const std::string a = std::to_string(from), b = std::to_string(std::min(tasks, from + 4999));
      const std::string range =
          "WITH RECURSIVE n(i) AS (SELECT " + a + " UNION ALL SELECT i + 1 FROM n WHERE i < " + b + ") ";
      st = (*db)->execScript(
          ctx, range +
                   "INSERT INTO tasks (uuid, title, description, created_at, updated_at) SELECT 'task-' || i, "
                   "'任务标题 ' || i || ' 写周报整理材料', substr(hex(randomblob(120)), 1, 200), 1700000000000 + i, "
                   "1700000000000 + i FROM n;" +
                   range +
                   "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
                   "SELECT 'task-' || i, 'task-' || i, 'root', CASE WHEN i <= 1000 THEN 'root' ELSE 'task-' || "
                   "((i % 1000) + 1) END, CASE WHEN i <= 1000 THEN 1 ELSE 2 END, i FROM n;");
    }
    (void)(*db)->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    (void)(*db)->close();
    if (!st) {
      state.SkipWithError(st.error().message().c_str());
      return;
    }
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  state.counters["checked_at_once"] = sqlite::CheckAtOnce(path) ? 1 : 0;
  for (auto _ : state) {
    if (auto st = sqlite::CheckTablesOf(base::Ctx(), path); !st) state.SkipWithError(st.error().message().c_str());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_TablesCheck)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
