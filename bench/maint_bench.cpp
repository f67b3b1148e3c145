// Maintenance over a large main database: 10k and 100k tasks in trees of 1 root and
// 100 descendants, a tenth of the trees deleted two days ago and synced, a
// change log on every task and a comment on every tenth. Measures the usage
// report (every table counted, the purgeable condition repeated per related
// table) and one purge batch of 5000 tasks, each from a fresh copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "bench/support/bench_support.h"
#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/usage.h"
#include "core/repository/sqlite/task/task_repo.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

// Tasks per transaction while a template is filled.
constexpr int kInsertBatch = 5000;
// The one "now" of this benchmark: the seeded times count back from it and BenchCtx() reports it
// as the wall clock, so ages stay the same on any day.
constexpr int64_t kNow = 1718000000000;

// One temporary folder for the whole process, created on first use; templates and run copies lie
// side by side in it.
fs::path BenchDir() {
  static const bench::TempDir dir("maint-bench");
  return dir.path();
}

// The template of `kTasks` tasks, built once per size.
const std::string& Template(int kTasks) {
  // A std::map keeps its elements in place when others are added, so the reference returned for
  // one size stays valid after the next size is built.
  static std::map<int, std::string> built;
  if (auto it = built.find(kTasks); it != built.end()) return it->second;
  const std::string& path = built[kTasks] = [&] {
    const std::string p = (BenchDir() / ("template-" + std::to_string(kTasks) + ".db")).string();
    const base::Ctx ctx;
    auto db = bench::MigratedDb(ctx, p, false);
    // A page cache that holds the whole file and commits of 5000 tasks: one
    // transaction over a small cache spills the same index pages to the WAL
    // again and again (gigabytes of WAL for this file).
    if (!db->exec(ctx, "PRAGMA cache_size = -262144")) std::abort();
    // Declared outside the batch loop because a tree can straddle two transactions: tree 49 holds
    // tasks 4949 to 5049, while the second batch begins at 5000 and still needs its root.
    std::string root;
    for (int from = 0; from < kTasks; from += kInsertBatch) {
      auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
        for (int n = from; n < std::min(kTasks, from + kInsertBatch); ++n) {
          // Position 0 is the root and 1 to 100 are its direct children, so task 205 is child 3 of
          // tree 2. The root comes first, which sets `root` before a child refers to it.
          const int inTree = n % 101;
          const int tree = n / 101;
          const std::string uuid = base::Sprintf("T%019d", n);
          if (inTree == 0) root = uuid;
          // Whole trees are deleted, never parts of one. With 10,000 tasks these are trees 0, 10
          // and so on to 90, 1,010 tasks; with 100,000 they hold 10,009, more than one batch of
          // 5000.
          const std::optional<int64_t> deleted =
              tree % 10 == 0 ? std::optional<int64_t>(kNow - 2 * 86'400'000) : std::nullopt;
          if (auto s = bench::InsertTask(ctx, tx,
                                         {.uuid = uuid,
                                          .title = base::Sprintf("任务 %d", n),
                                          .root = root,
                                          .parent = inTree == 0 ? std::optional<std::string>() : std::optional(root),
                                          .depth = inTree == 0 ? 0 : 1,
                                          .displayId = inTree,
                                          .columns = {{"created_at", kNow - n},
                                                      {"updated_at", kNow - n},
                                                      {"deleted_at", sqlite::ToValue(deleted)}}});
              !s)
            return s;
          // Log entries go back one minute per task. The product is taken in 64 bits because
          // 100,000 times 60,000 is 6 billion, beyond a 32-bit int. Every fiftieth entry has
          // pushed_at_ms 0, the others kNow.
          if (auto r = tx.exec(ctx,
                               "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at, pushed_at_ms) "
                               "VALUES (?, ?, '{\"status\":1}', ?, ?)",
                               {base::Sprintf("L%019d", n), uuid, kNow - int64_t{n} * 60'000, n % 50 == 0 ? 0 : kNow});
              !r)
            return base::Fail(r.error());
          if (n % 10 == 0)
            if (auto r = tx.exec(ctx,
                                 "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) VALUES "
                                 "(?, ?, '跟进中', ?, ?)",
                                 {base::Sprintf("C%019d", n), uuid, kNow, kNow});
                !r)
              return base::Fail(r.error());
        }
        return {};
      });
      if (!st) std::abort();
    }
    // The close has to succeed before the path is handed out: CopyOfTemplate() copies just the
    // main file, and closing the last connection is what moves the WAL's content into it.
    if (!db->close()) std::abort();
    return p;
  }();
  return path;
}

// The run folder is wiped first, so a number can be used again and no -wal file of an earlier run
// lies beside the new copy, where SQLite would look for it.
std::string CopyOfTemplate(int tasks, int n) {
  const fs::path dir = BenchDir() / ("run-" + std::to_string(n));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path dst = dir / "vostrel.db";
  fs::copy_file(Template(tasks), dst);
  return dst.string();
}

// Wall clock fixed at kNow, so code that asks this context for the time agrees with the seeded
// rows.
base::Ctx BenchCtx() {
  return domain::WithWallClock(base::Ctx(),
                               [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)); });
}

// The report only reads, so one copy, made before the loop, serves all passes. It takes folder 0;
// the purge runs count from 1.
void BM_UsageReport(benchmark::State& state) {
  const std::string path = CopyOfTemplate(static_cast<int>(state.range(0)), 0);
  auto db = sqlite::openDB(BenchCtx(), path, false);
  if (!db) return state.SkipWithError(db.error().message().c_str());
  sqlite::TaskUsageRepo repo(*db, nullptr);
  domain::UsageReport r;
  for (auto _ : state) {
    if (auto s = repo.Usage(BenchCtx(), path, r); !s) return state.SkipWithError(s.error().message().c_str());
  }
  state.counters["purgeable"] = static_cast<double>(r.SoftDeletedPurgeable);
  state.counters["related"] = static_cast<double>(r.SoftDeletedRelatedRows);
  state.counters["peak_rss_mb"] = bench::PeakRssMb();
}
BENCHMARK(BM_UsageReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A purge removes the rows it measures, so each pass needs its own copy. Copying, opening and
// closing happen while the timer is paused, and the first copy of a size may also build its
// template there.
void BM_PurgeBatch(benchmark::State& state) {
  int n = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CopyOfTemplate(static_cast<int>(state.range(0)), n++);
    auto db = sqlite::openDB(BenchCtx(), path, false);
    if (!db) return state.SkipWithError(db.error().message().c_str());
    auto tasks = std::make_shared<sqlite::TaskRepo>(*db);
    sqlite::TaskUsageRepo repo(*db, tasks);
    sqlite::PurgeCounts counts;
    state.ResumeTiming();
    // The cutoff is one day before kNow and the deleted trees are two days old, so all of them
    // fall before it.
    if (auto s = repo.PurgeSoftDeletedBefore(BenchCtx(), kNow - 86'400'000, counts); !s)
      return state.SkipWithError(s.error().message().c_str());
    state.PauseTiming();
    state.counters["tasks"] = static_cast<double>(counts.tasks);
    state.counters["peak_rss_mb"] = bench::PeakRssMb();
    tasks->Close();
    (void)(*db)->close();
    // The timer has to be running again when the pass ends, as the next one begins by pausing it.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PurgeBatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
