// Upgrading a large old database: a version-40 file of 100k tasks brought in
// place to the rebuild's starting version (every coded step over the data),
// and rebuilt into the current schema (normalise, copy, check, swap). Each
// reports its time and the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "bench/support/bench_support.h"
#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/rebuild.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

constexpr int kTasks = 100000;

// Holds the template and the run copies until the process ends.
fs::path BenchDir() {
  static const bench::TempDir dir("migrate-bench");
  return dir.path();
}

// The kind letter and 19 zero-padded digits, 20 characters in all: Uuid("T", 42) is
// T0000000000000000042. The letter keeps ids of different tables apart, and the padding makes text
// order follow number order.
std::string Uuid(const char* kind, int n) {
  return base::Sprintf("%s%019d", kind, n);
}

// Turns a failed status into a skipped benchmark with its message. The caller still has to return
// on false.
bool Check(benchmark::State& state, const base::Status& s) {
  if (!s) state.SkipWithError(s.error().message().c_str());
  return static_cast<bool>(s);
}

// A version-40 file as that release left it: trees of 1 root, 10 children
// and 90 grandchildren, tags on every fourth task, a change log on every
// other one, comments, chat messages and times in seconds.
const std::string& TemplateV40() {
  // The lambda runs on the first call and later calls get the stored path. That first call comes
  // from CopyOfTemplate() while the timer is paused, so building the file is not measured.
  static const std::string path = [] {
    const std::string p = (BenchDir() / "template-v40.db").string();
    const base::Ctx ctx;
    auto db = sqlite::openDB(ctx, p, false);
    if (!db) std::abort();
    // Both the coded steps and the limit stop at 40, so no later step touches the schema or data
    // of the template. opts keeps a pointer to this vector, which therefore has to live until
    // migrate() returns.
    std::vector<sqlite::CodedStep> steps;
    for (const auto& s : sqlite::codedMigrationSteps())
      if (s.version <= 40) steps.push_back(s);
    sqlite::MigrateOptions opts = bench::QuietMigrate();
    opts.limit = 40;
    opts.steps = &steps;
    if (!sqlite::migrate(ctx, **db, opts)) std::abort();
    auto st = (*db)->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      // Tags come first because the task rows below refer to them by number.
      for (int g = 0; g < 20; ++g)
        if (auto r = tx.exec(
                ctx, "INSERT INTO tags (uuid, name, updated_at, created_at) VALUES (?, ?, 1700000000, 1700000000)",
                {Uuid("G", g), base::Sprintf("标签%d", g)});
            !r)
          return base::Fail(r.error());
      // The latest root and the latest child, carried from one task to the next; the loop visits
      // parents before their children, so both are set when they are needed.
      std::string root, child;
      std::map<std::string, int64_t> numbers;
      for (int n = 0; n < kTasks; ++n) {
        // Positions 1, 11 and so on to 91 are the ten children, and the nine positions after each
        // are its grandchildren: 2 to 10 hang under 1, 12 to 20 under 11. Position 0 is the root,
        // tested first because 0 % 10 is not 1.
        const int inTree = n % 101;
        const std::string uuid = Uuid("T", n);
        if (inTree == 0) root = uuid;
        if (inTree % 10 == 1) child = uuid;
        const int depth = inTree == 0 ? 0 : (inTree % 10 == 1 ? 1 : 2);
        const std::optional<std::string> parent =
            depth == 0 ? std::nullopt : std::optional<std::string>(depth == 1 ? root : child);
        // In seconds, one second apart, as the older schema stores times; the coded steps
        // therefore have real values to work over.
        const int64_t created = 1700000000 + n;
        // The points are written in both columns with matching values, 0.5 and 50 hundredths.
        // Grandchildren rotate through status 0 to 2, while roots and children stay at 0.
        if (auto r =
                tx.exec(ctx,
                        "INSERT INTO tasks (uuid, title, description, status, created_at, updated_at, points, "
                        "points_centi, start_date) VALUES (?, ?, ?, ?, ?, ?, 0.5, 50, ?)",
                        {uuid, base::Sprintf("任务 %d", n), base::Sprintf("第 %d 项的说明", n), depth == 2 ? n % 3 : 0,
                         created, created, n % 7 == 0 ? std::optional<int64_t>(1717977600) : std::nullopt});
            !r)
          return base::Fail(r.error());
        // A root names itself as its root and has neither parent nor display id. Its descendants
        // are counted per root from 1, since ++numbers[root] starts from a fresh 0, so a full tree
        // ends at 100.
        if (auto r = tx.exec(ctx,
                             "INSERT INTO task_tree (task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, "
                             "display_id) VALUES (?, ?, ?, ?, ?, ?)",
                             {uuid, depth == 0 ? uuid : root, parent, depth, inTree,
                              depth == 0 ? std::optional<int64_t>() : std::optional<int64_t>(++numbers[root])});
            !r)
          return base::Fail(r.error());
        // As n is a multiple of 4 here, n % 20 yields just 0, 4, 8, 12 and 16: 25,000 links spread
        // over five of the twenty tags.
        if (n % 4 == 0)
          if (auto r = tx.exec(ctx, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES (?, ?, ?)",
                               {uuid, Uuid("G", n % 20), created});
              !r)
            return base::Fail(r.error());
        if (n % 2 == 0)
          if (auto r = tx.exec(ctx,
                               "INSERT INTO task_change_logs (uuid, task_uuid, changes, source, created_at) VALUES "
                               "(?, ?, '{\"status\":1}', 'manual', ?)",
                               {Uuid("L", n), uuid, created});
              !r)
            return base::Fail(r.error());
        if (n % 10 == 0)
          if (auto r = tx.exec(ctx,
                               "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) VALUES "
                               "(?, ?, '跟进中', ?, ?)",
                               {Uuid("C", n), uuid, created, created});
              !r)
            return base::Fail(r.error());
      }
      // A single session whose messages alternate, user on even numbers and assistant on odd ones,
      // a second apart.
      for (int m = 0; m < 1000; ++m)
        if (auto r = tx.exec(ctx,
                             "INSERT INTO chat_history (id, role, content, created_at, session_id) VALUES (?, ?, "
                             "'好的', ?, 1)",
                             {Uuid("M", m), m % 2 ? "assistant" : "user", 1700000000 + m});
            !r)
          return base::Fail(r.error());
      return {};
    });
    // Closing must succeed too, because the copies take the main file alone and need its contents
    // complete there.
    if (!st || !(*db)->close()) std::abort();
    return p;
  }();
  return path;
}

// A fresh copy of the template in its own folder.
std::string CopyOfTemplate(int n) {
  // Wiping the folder first keeps side files of an earlier database away from the new copy.
  const fs::path dir = BenchDir() / ("run-" + std::to_string(n));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path dst = dir / "vostrel.db";
  fs::copy_file(TemplateV40(), dst);
  return dst.string();
}

// The peak belongs to the process, not to the step: it includes building the template, and when
// both benchmarks run in one process the second can never report less than the first.
void Report(benchmark::State& state, const char* what, double ms) {
  state.counters["peak_rss_mb"] = bench::PeakRssMb();
  std::printf("%s: %.0f ms, peak RSS %.1f MiB\n", what, ms, bench::PeakRssMb());
}

void BM_MigrateV40To66(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CopyOfTemplate(n++);
    const base::Ctx ctx;
    auto db = sqlite::openDB(ctx, path, false);
    if (!db) return state.SkipWithError(db.error().message().c_str());
    // Unlike for the template, no step list is set here; the limit alone ends the upgrade at 66.
    sqlite::MigrateOptions opts = bench::QuietMigrate();
    opts.limit = 66;
    // A second clock beside the benchmark's own, for the line Report() prints. It starts after the
    // copy and the open, so it spans little more than the migration.
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    if (!Check(state, sqlite::migrate(ctx, **db, opts))) return;
    state.PauseTiming();
    Report(state, "migrate V40 -> V66 (100k tasks)",
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    (void)(*db)->close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MigrateV40To66)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RebuildV40(benchmark::State& state) {
  // Starts at 1000 to keep its folders apart from those of BM_MigrateV40To66, which count from 0.
  int n = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CopyOfTemplate(n++);
    sqlite::RebuildOptions opts;
    // Discards the progress text, so writing it neither costs time nor mixes with the results.
    opts.print = [](std::string_view) {};
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    // Takes the path instead of an open handle, so no connection is opened here beforehand;
    // opening the file is part of the measured time, unlike in the migration above.
    if (!Check(state, sqlite::rebuildIfNeeded(base::Ctx(), path, opts))) return;
    state.PauseTiming();
    Report(state, "rebuild V40 -> V72 (100k tasks)",
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.ResumeTiming();
  }
}
// One pass over 100,000 tasks is long enough to time by itself, and a repeat would need another
// full copy.
BENCHMARK(BM_RebuildV40)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
