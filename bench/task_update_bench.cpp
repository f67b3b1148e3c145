// Task edits and deletions on a database of 50,000 tasks: an edit by uuid
// (field stamps, change-log row, roll-up of its parent), the same by numeric
// id, and the deletion of a 50-task subtree with its comments, tombstones
// and events; the flat listing of a 50-task page beside them.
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

// Times edits, a subtree deletion and a flat listing through the task service, on one store that
// Shared() builds at its first call, ahead of the timed loop. The service is wired to the task,
// tag, comment and setting repositories over the same database, with stamped writes set before any
// benchmark uses it. The benchmarks change that store and don't restore edited titles, so later
// ones run on what earlier ones left.
constexpr int kTasks = 50000;
constexpr int kSubtree = 50;

struct Store {
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> tasks;
  std::shared_ptr<sqlite::CommentRepo> comments;
  std::unique_ptr<service::TaskService> svc;
};

// `dir` is constructed before the store and so destroyed after it, which keeps the directory in
// place while the database is open.
Store& Shared() {
  static const bench::TempDir dir("task-update-bench");
  static Store s = [] {
    bench::QuietStdLogger(tclog::LevelError);
    const base::Ctx ctx;
    Store st;
    st.db = bench::MigratedDb(ctx, dir.file("vostrel.db"));
    // The benchmarks address tasks by fixed uuid and id, so an incomplete fill ends the process.
    if (!bench::FillFlatTasks(ctx, *st.db, kTasks)) std::abort();
    st.tasks = std::make_shared<sqlite::TaskRepo>(st.db);
    // Built on the task repository's clock source, so that comments and tasks are stamped from the
    // same clock.
    st.comments = std::make_shared<sqlite::CommentRepo>(st.db, st.tasks->clockSource());
    auto settings = service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(st.db));
    (void)settings->SetValue(ctx, "inbox_task_uuid", "t1");
    (void)settings->SetValue(ctx, "inbox_identity_source", "observed:t1");
    st.svc = std::make_unique<service::TaskService>(st.tasks, std::make_shared<sqlite::TagRepo>(st.db), settings);
    st.svc->SetSyncWrites(ctx, std::make_shared<sqlite::StampedTaskWrites>(st.tasks, st.comments));
    return st;
  }();
  return s;
}

void BM_UpdateByUUID(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  // Within a run each round sends a title not sent before, and the priority cycles through 0 to 3,
  // so an edit always has something to change.
  int i = 0;
  for (auto _ : state) {
    service::UpdateOptions o;
    o.Title = "edited " + std::to_string(i++);
    o.Priority = i % 4;
    auto r = s.svc->UpdateByUUID(ctx, "t25000", o);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
  state.counters["tasks"] = kTasks;
}
BENCHMARK(BM_UpdateByUUID)->Unit(benchmark::kMillisecond);

void BM_UpdateByID(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  int i = 0;
  for (auto _ : state) {
    service::UpdateOptions o;
    o.Title = "by id " + std::to_string(i++);
    auto r = s.svc->Update(ctx, 30000, o);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
}
BENCHMARK(BM_UpdateByID)->Unit(benchmark::kMillisecond);

// A parent with 49 children, each child with a comment, deleted in one go.
void BM_DeleteSubtreeOf50(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  int round = 0;
  for (auto _ : state) {
    // Builds the subtree with the clock stopped: one parent under t1, then children 1 to 49, which
    // makes 50 tasks and 49 comments. A new one is needed each round because the deletion uses it
    // up.
    state.PauseTiming();
    service::CreateOptions o;
    o.Title = "doomed " + std::to_string(round++);
    auto parent = s.svc->CreateTreeTask(ctx, o, {service::WithParent("t1")}).value().UUID;
    for (int i = 1; i < kSubtree; ++i) {
      o.Title = "child " + std::to_string(i);
      auto child = s.svc->CreateTreeTask(ctx, o, {service::WithParent(parent)}).value().UUID;
      auto c = domain::NewEntityComment(ctx, "task", child, "note");
      (void)s.comments->InsertComment(ctx, c);
    }
    state.ResumeTiming();
    // Takes just the parent's uuid; finding the children and their comments is part of the timed
    // work.
    if (auto st = s.svc->DeleteByUUID(ctx, parent); !st) state.SkipWithError(st.error().message().c_str());
  }
  state.counters["subtree"] = kSubtree;
}
// The count is fixed because the library would otherwise choose it from the measured time alone,
// and each timed deletion needs 99 untimed writes before it.
BENCHMARK(BM_DeleteSubtreeOf50)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ListFlatPageOf50(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  repository::TaskFilter f;
  f.Limit = 50;
  for (auto _ : state) {
    auto r = s.svc->ListFlat(ctx, f);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ListFlatPageOf50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
