// The task repository's hot reads on a database of 100,000 tasks in one tree
// of 8 levels (each task has 5 children down to level 7, the rest as extra
// leaves), plus a root of 1,000 tasks: reads by uuid, the plain list, and the
// display-number allocator.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/base/ctx.h"
#include "core/repository/params.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/task/task_repo.h"

namespace {

using namespace vostrel;

// Measures reads and number allocation against one database that World fills in a single
// transaction and all benchmarks share. The first call to world() builds it, ahead of that
// benchmark's timed loop. The position of a task in `uuids` is the thread through the data: names,
// timestamps, status, assignee and the random picks derive from it. runGetAll and runAllocate hold
// the loops for the list and allocator benchmarks, which differ just in the filter or root they
// pass.
constexpr int kTasks = 100000;
constexpr int kBranching = 5;
// Counts the root's level, so depths run from 0 to 7. Five children each give 1 + 5 + 25 + ... +
// 78,125 = 97,656 tasks; the remaining 2,344 are the extra leaves.
constexpr int kLevels = 8;

// The directory is declared first and so removed last, after the repository and the database have
// let go of the file.
struct World {
  bench::TempDir dir{"vostrel-bench"};
  std::shared_ptr<sqlite::Db> db;
  std::unique_ptr<sqlite::TaskRepo> repo;
  std::vector<std::string> uuids;

  World() {
    const base::Ctx ctx;
    db = bench::MigratedDb(ctx, dir.file("tasks.db"));
    // One transaction for all 101,001 inserts means a single commit; a commit for each task would
    // make the setup far slower.
    auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      int64_t number = 0;
      auto insert = [&](const std::string& uuid, const std::string& root, const std::string* parent, int depth,
                        int64_t displayID) {
        // Read before the push below, so the first task gets 0. Every 997th title holds the search
        // word, 102 in all. Assigned tasks have i divisible by 10, so their status is 0 or 2: 10
        // gives 2, 20 gives 0.
        const int64_t i = static_cast<int64_t>(uuids.size());
        (void)bench::InsertTask(ctx, tx,
                                {.uuid = uuid,
                                 .title = fmt::format("task {}{}", i, i % 997 == 0 ? " needle" : ""),
                                 .root = root,
                                 .parent = parent ? std::optional(*parent) : std::nullopt,
                                 .depth = depth,
                                 .displayId = displayID,
                                 .columns = {{"description", fmt::format("notes of {}", uuid)},
                                             {"status", i % 4},
                                             {"created_at", 1718000000000 + i},
                                             {"updated_at", 1718000000000 + i},
                                             {"assignee_uuid", i % 10 == 0 ? "tm-1" : ""}}});
        uuids.push_back(uuid);
      };
      insert("root", "root", nullptr, 0, 0);
      std::vector<std::vector<std::string>> levels = {{"root"}};
      for (int depth = 1; depth < kLevels; ++depth) {
        std::vector<std::string> next;
        for (const std::string& parent : levels.back())
          for (int k = 0; k < kBranching; ++k) {
            // Named before the insert, so the name matches the position in `uuids`: the root is 0
            // and its first child is t1. The number grows in step, so t1 also gets number 1.
            next.push_back(fmt::format("t{}", uuids.size()));
            insert(next.back(), "root", &parent, depth, ++number);
          }
        // Appended after the loop over levels.back() has ended; growing the vector earlier would
        // invalidate the `parent` reference in use there.
        levels.push_back(std::move(next));
      }
      // The 15,625 tasks at depth 6. The extra leaves go round them in turn, and as there are just
      // 2,344, no parent gets more than one.
      const std::vector<std::string>& lastParents = levels[kLevels - 2];
      for (size_t k = 0; uuids.size() < kTasks; ++k)
        insert(fmt::format("t{}", uuids.size()), "root", &lastParents[k % lastParents.size()], kLevels - 1, ++number);
      // A second, ordinary root of 1,000 tasks with a gap at number 500.
      insert("small", "small", nullptr, 0, 0);
      const std::string small = "small";
      // Task s500 takes number 2000 in place of 500, so 1 to 499 and 501 to 1000 are used and 500
      // is the lowest free number.
      for (int k = 1; k <= 1000; ++k) insert(fmt::format("s{}", k), "small", &small, 1, k == 500 ? 2000 : k);
      return {};
    });
    // Every benchmark relies on the complete data, so a failed fill ends the process.
    if (!st) std::abort();
    repo = std::make_unique<sqlite::TaskRepo>(db);
  }
  // The repository works on the database, so it is closed first. The members and the directory
  // follow after this body.
  ~World() {
    repo->Close();
    (void)db->close();
  }
};

World& world() {
  static World w;
  return w;
}

void BM_GetByUUID(benchmark::State& state) {
  World& w = world();
  const base::Ctx ctx;
  // The fixed seed gives each run the same sequence of uuids, which keeps results comparable.
  std::mt19937 rng(7);
  // Both bounds are included, so picks cover the 100,000 tasks of the big tree and leave out the
  // small root behind them.
  std::uniform_int_distribution<size_t> pick(0, kTasks - 1);
  for (auto _ : state) {
    auto t = w.repo->GetByUUID(ctx, w.uuids[pick(rng)]);
    if (!t) state.SkipWithError(t.error().message().c_str());
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_GetByUUID)->Unit(benchmark::kMicrosecond);

// The `rows` counter shows the size of the last list, a check that the filter matched what was
// meant.
void runGetAll(benchmark::State& state, const repository::TaskFilter& f) {
  World& w = world();
  const base::Ctx ctx;
  size_t rows = 0;
  for (auto _ : state) {
    auto list = w.repo->GetAll(ctx, f);
    if (!list) state.SkipWithError(list.error().message().c_str());
    rows = list->size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_GetAll_Newest50(benchmark::State& state) {
  repository::TaskFilter f;
  f.Limit = 50;
  runGetAll(state, f);
}
BENCHMARK(BM_GetAll_Newest50)->Unit(benchmark::kMillisecond);

void BM_GetAll_Search(benchmark::State& state) {
  repository::TaskFilter f;
  f.Search = "needle";
  runGetAll(state, f);
}
BENCHMARK(BM_GetAll_Search)->Unit(benchmark::kMillisecond);

void BM_GetAll_AssigneeDone(benchmark::State& state) {
  repository::TaskFilter f;
  f.Assignee = "tm-1";
  f.Status = domain::Status::Done;
  f.Limit = 100;
  runGetAll(state, f);
}
BENCHMARK(BM_GetAll_AssigneeDone)->Unit(benchmark::kMillisecond);

void BM_GetAll_Everything(benchmark::State& state) {
  runGetAll(state, {});
}
BENCHMARK(BM_GetAll_Everything)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each round asks for a number in a transaction of its own but inserts no task that would use it.
// The counter reports the number from the last round.
void runAllocate(benchmark::State& state, const std::string& root) {
  World& w = world();
  const base::Ctx ctx;
  int64_t got = 0;
  for (auto _ : state) {
    auto st = w.db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      auto n = w.repo->assignDisplayID(ctx, tx, root);
      if (!n) return base::Fail(n.error());
      got = *n;
      return {};
    });
    if (!st) state.SkipWithError(st.error().message().c_str());
  }
  state.counters["number"] = static_cast<double>(got);
}

// The 99,999 numbers of the big root are dense: the walk reads them all.
void BM_AllocateDenseRoot(benchmark::State& state) {
  // Numbers 1 to 99,999 are taken here, so the lowest free one is 100,000.
  runAllocate(state, "root");
}
BENCHMARK(BM_AllocateDenseRoot)->Unit(benchmark::kMillisecond);

// The walk stops at the first gap.
void BM_AllocateRootWithGap(benchmark::State& state) {
  runAllocate(state, "small");
}
BENCHMARK(BM_AllocateRootWithGap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
