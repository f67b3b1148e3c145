// Task creation on a database of 50,000 tasks, under the eighth level of a
// chain (the roll-up climbs all eight parents), and a batch move of 50 tasks
// between two parents.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/stamped_writes.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/task_service.h"
#include "core/tclog/logger.h"

namespace {

using namespace vostrel;

constexpr int kTasks = 50000;
constexpr int kChain = 8;
constexpr int kMoved = 50;

struct Store {
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> tasks;
  std::unique_ptr<service::TaskService> svc;
  std::string deepest;              // level 8 of the chain
  std::string left, right;          // the two parents of the batch move
  std::vector<std::string> movers;  // children of `left`
};

Store& Shared() {
  static const bench::TempDir dir("task-create-bench");
  static Store s = [] {
    bench::QuietStdLogger(tclog::LevelError);
    const base::Ctx ctx;
    Store st;
    st.db = bench::MigratedDb(ctx, dir.file("vostrel.db"));
    if (!bench::FillFlatTasks(ctx, *st.db, kTasks)) std::abort();
    st.tasks = std::make_shared<sqlite::TaskRepo>(st.db);
    auto settings = service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(st.db));
    (void)settings->SetValue(ctx, "max_task_depth", "16");
    st.svc = std::make_unique<service::TaskService>(st.tasks, std::make_shared<sqlite::TagRepo>(st.db), settings);
    auto comments = std::make_shared<sqlite::CommentRepo>(st.db, st.tasks->clockSource());
    st.svc->SetSyncWrites(ctx, std::make_shared<sqlite::StampedTaskWrites>(st.tasks, comments));
    std::string parent = "t1";
    for (int level = 2; level <= kChain; ++level) {
      service::CreateOptions o;
      o.Title = "level " + std::to_string(level);
      parent = st.svc->CreateTreeTask(ctx, o, {service::WithParent(parent)}).value().UUID;
    }
    st.deepest = parent;
    service::CreateOptions o;
    o.Title = "left";
    st.left = st.svc->CreateTreeTask(ctx, o, {service::WithParent("t1")}).value().UUID;
    o.Title = "right";
    st.right = st.svc->CreateTreeTask(ctx, o, {service::WithParent("t1")}).value().UUID;
    for (int i = 0; i < kMoved; ++i) {
      o.Title = "mover " + std::to_string(i);
      st.movers.push_back(st.svc->CreateTreeTask(ctx, o, {service::WithParent(st.left)}).value().UUID);
    }
    return st;
  }();
  return s;
}

void BM_CreateUnderEightLevels(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  int i = 0;
  for (auto _ : state) {
    service::CreateOptions o;
    o.Title = "new " + std::to_string(i++);
    auto r = s.svc->CreateTreeTask(ctx, o, {service::WithParent(s.deepest)});
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
  state.counters["tasks"] = kTasks;
}
BENCHMARK(BM_CreateUnderEightLevels)->Unit(benchmark::kMillisecond);

void BM_BatchChangeParent(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  bool toRight = true;
  int64_t moved = 0;
  for (auto _ : state) {
    auto r = s.svc->BatchChangeParent(ctx, s.movers, toRight ? s.right : s.left, false);
    if (!r.Errors.empty()) state.SkipWithError(r.Errors.front().c_str());
    moved = r.Moved;
    toRight = !toRight;
  }
  state.counters["moved"] = static_cast<double>(moved);
}
BENCHMARK(BM_BatchChangeParent)->Unit(benchmark::kMillisecond)->Iterations(6);

// The storage move alone, for comparison with the service's move and its entries.
void BM_RepoMoveSubtree(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  bool toRight = true;
  for (auto _ : state) {
    if (auto st = s.tasks->MoveSubtree(ctx, s.movers.front(), toRight ? s.right : s.left); !st)
      state.SkipWithError(st.error().message().c_str());
    toRight = !toRight;
  }
}
BENCHMARK(BM_RepoMoveSubtree)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_ServiceMoveSubtree(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  bool toRight = true;
  for (auto _ : state) {
    if (auto st = s.svc->moveSubtree(ctx, s.movers.front(), toRight ? s.right : s.left, "user"); !st)
      state.SkipWithError(st.error().message().c_str());
    toRight = !toRight;
  }
}
BENCHMARK(BM_ServiceMoveSubtree)->Unit(benchmark::kMillisecond)->Iterations(6);

// The provisional number of a task created while an earlier one waits for its
// number, on the root of 50,000 cloud numbers without a gap: read from the
// root's free runs (0), and by the walk over every number that the runs
// replaced (1, the runs removed). Both in one transaction rolled back after.
void BM_ProvisionalNumber(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  const bool walk = state.range(0) == 1;
  auto st = s.db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    if (auto r = tx.exec(ctx, "INSERT INTO tasks (uuid, title, status, points_centi, created_at, updated_at, "
                              "sync_state) VALUES ('waiting', 'waiting', 0, 10, 1, 1, 1)");
        !r)
      return base::Fail(r.error());
    if (auto r = tx.exec(ctx, "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth) "
                              "VALUES ('waiting', 'waiting', 't1', 't1', 1)");
        !r)
      return base::Fail(r.error());
    if (walk)
      if (auto r = tx.exec(ctx, "DELETE FROM task_number_gaps WHERE root_task_uuid = 't1'"); !r)
        return base::Fail(r.error());
    for (auto _ : state) {
      auto n = s.tasks->provisionalDisplayID(ctx, tx, "t1", 1, 2);
      if (!n || !*n) state.SkipWithError("no provisional number");
      benchmark::DoNotOptimize(n);
    }
    return base::Fail("rolled back");
  });
  (void)st;
  state.counters["cloud_numbers"] = kTasks;
}
BENCHMARK(BM_ProvisionalNumber)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
