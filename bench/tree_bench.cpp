// The task tree on databases of 10,000 and 50,000 tasks under the Inbox in 8
// levels (depth 0 to 7), one 5,000-task subtree among them, and a second root:
// reading the Inbox's whole subtree, moving the 5,000-task subtree to the
// other root and back, and rolling up every parent of the database.
// Log lines are rendered as in the product and then discarded.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/base/ctx.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/task/task_repo.h"

namespace {

using namespace vostrel;

constexpr int kDeepest = 7;
constexpr int kMoved = 5000;

base::Ctx benchCtx() {
  static const base::Ctx ctx = bench::QuietCtx("tree-bench", std::nullopt);
  return ctx;
}

struct World {
  bench::TempDir dir{"vostrel-tree-bench"};
  std::shared_ptr<sqlite::Db> db;
  std::unique_ptr<sqlite::TaskRepo> repo;
  std::map<std::string, int64_t> numbers;  // the last number given in each root
  int64_t made = 0;

  explicit World(int tasks) {
    const base::Ctx ctx = benchCtx();
    db = bench::MigratedDb(ctx, dir.file("tasks.db"));
    auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      add(tx, "inbox", "inbox", std::nullopt, 0);
      // The moved subtree is numbered last, so moving it back finds its run free again.
      grow(tx, "inbox", "inbox", 0, tasks - 1 - kMoved);
      add(tx, "mover", "inbox", std::string("inbox"), 1);
      grow(tx, "inbox", "mover", 1, kMoved - 1);
      add(tx, "dest", "dest", std::nullopt, 0);
      add(tx, "dest1", "dest", std::string("dest"), 1);
      (void)tx.exec(ctx, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', 'inbox', 0)");
      return {};
    });
    if (!st) std::abort();
    repo = std::make_unique<sqlite::TaskRepo>(db);
  }
  ~World() {
    repo->Close();
    (void)db->close();
  }

  void add(sqlite::Tx& tx, const std::string& uuid, const std::string& root, const std::optional<std::string>& parent,
           int depth) {
    const base::Ctx ctx = benchCtx();
    const int64_t i = made++;
    const int64_t number = parent ? ++numbers[root] : 0;
    (void)bench::InsertTask(ctx, tx,
                            {.uuid = uuid,
                             .title = fmt::format("task {}", i),
                             .root = root,
                             .parent = parent,
                             .depth = depth,
                             .displayId = number,
                             .columns = {{"status", i % 4},
                                         {"points_centi", 50 + i % 7 * 50},
                                         {"created_at", 1718000000000 + i},
                                         {"updated_at", 1718000000000 + i}}});
  }

  // `count` tasks below `top`, breadth first with the widest branching that
  // keeps the levels above the deepest smaller than `count`; the deepest
  // level takes the rest.
  void grow(sqlite::Tx& tx, const std::string& root, const std::string& top, int topDepth, int count) {
    int branching = 2;
    auto above = [&](int b) {
      int64_t sum = 0, width = 1;
      for (int d = topDepth + 1; d < kDeepest; ++d) sum += (width *= b);
      return sum;
    };
    while (above(branching + 1) < count) ++branching;
    std::vector<std::string> frontier = {top};
    int given = 0;
    for (int depth = topDepth + 1; depth <= kDeepest && given < count; ++depth) {
      std::vector<std::string> next;
      const bool last = depth == kDeepest;
      for (size_t k = 0; given < count && (last || k < frontier.size() * branching); ++k) {
        const std::string& parent = frontier[last ? k % frontier.size() : k / branching];
        next.push_back(fmt::format("{}-{}", top, given++));
        add(tx, next.back(), root, parent, depth);
      }
      frontier = std::move(next);
    }
  }
};

World& world(int tasks) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[tasks];
  if (!w) w = std::make_unique<World>(tasks);
  return *w;
}

void BM_GetSubtreeOfTheInbox(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  const base::Ctx ctx = benchCtx();
  size_t rows = 0;
  for (auto _ : state) {
    auto nodes = w.repo->GetSubtree(ctx, "inbox");
    if (!nodes) state.SkipWithError(nodes.error().message().c_str());
    rows = nodes->size();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GetSubtreeOfTheInbox)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Each iteration moves the 5,000 tasks to the other root or back: both are
// cross-root moves that renumber the whole subtree.
void BM_MoveSubtreeCrossRoot(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  const base::Ctx ctx = benchCtx();
  bool away = true;
  for (auto _ : state) {
    auto st = w.repo->MoveSubtree(ctx, "mover", std::string(away ? "dest1" : "inbox"));
    if (!st) state.SkipWithError(st.error().message().c_str());
    away = !away;
  }
  if (!away && !w.repo->MoveSubtree(ctx, "mover", std::string("inbox"))) std::abort();
  state.counters["nodes"] = kMoved;
}
BENCHMARK(BM_MoveSubtreeCrossRoot)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// With range(1) set, every leaf's status flips before each run, so every
// parent changes and is stamped; else the run finds nothing to change.
void BM_RecomputeAllProgress(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  const base::Ctx ctx = benchCtx();
  const bool flip = state.range(1) != 0;
  int64_t changed = 0;
  (void)w.repo->RecomputeAllProgress(ctx);
  for (auto _ : state) {
    if (flip) {
      state.PauseTiming();
      (void)w.db->exec(ctx,
                       "UPDATE tasks SET status = CASE status WHEN 2 THEN 0 ELSE 2 END WHERE uuid NOT IN "
                       "(SELECT parent_task_uuid FROM task_tree WHERE parent_task_uuid IS NOT NULL)");
      state.ResumeTiming();
    }
    auto n = w.repo->RecomputeAllProgress(ctx);
    if (!n) state.SkipWithError(n.error().message().c_str());
    changed = *n;
  }
  state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_RecomputeAllProgress)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
