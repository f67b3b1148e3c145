// The change-log writer at its queue cap (no accepted entry may go missing:
// every entry is either written or counted as dropped) and the batch tag edit
// over 2,000 of 50,000 tasks with the writer taking its change-log entries.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/support/bench_support.h"
#include "core/domain/comment.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/changelog_sink.h"
#include "core/service/changelog_writer.h"
#include "core/service/tag_service.h"
#include "core/tclog/logger.h"

namespace {

using namespace vostrel;

// Tasks are named t1 to t50000, with t1 the root that the others hang under.
constexpr int kTasks = 50000;
// Divides kTasks evenly, giving the batch benchmark a stride of 25 through the tasks.
constexpr int kBatchTasks = 2000;

struct Store {
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> tasks;
  std::shared_ptr<sqlite::TagRepo> tags;
};

// Built on the first call and shared by both benchmarks, so the 50,000 tasks are laid down once
// per run. `dir` is declared before `s` and therefore destroyed after it: the store lets go of its
// handles before the folder is removed.
Store& Shared() {
  static const bench::TempDir dir("service-bench");
  static Store s = [] {
    bench::QuietStdLogger(tclog::LevelError);
    const base::Ctx ctx;
    Store st;
    st.db = bench::MigratedDb(ctx, dir.file("vostrel.db"));
    if (!bench::FillFlatTasks(ctx, *st.db, kTasks)) std::abort();
    st.tasks = std::make_shared<sqlite::TaskRepo>(st.db);
    st.tags = std::make_shared<sqlite::TagRepo>(st.db);
    return st;
  }();
  return s;
}

// A failed query gives -1 rather than 0, so it cannot pass for an empty table in the checks that
// add the dropped entries to the written ones.
int64_t Count(const std::string& sql) {
  return Shared().db->scalar<int64_t>(base::Ctx::Background(), sql).value_or(-1);
}

// Enqueues `n` entries as fast as one thread can, then stops the writer and
// checks that written + dropped == enqueued.
void BM_ChangeLogSinkBurst(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  const auto n = static_cast<int>(state.range(0));
  int64_t written = 0, dropped = 0;
  for (auto _ : state) {
    // Emptying the table and building the entries stay out of the figure. The table has to be
    // empty here, since the count below must cover this iteration's rows alone.
    state.PauseTiming();
    (void)s.db->exec(ctx, "DELETE FROM task_change_logs");
    std::vector<domain::TaskChangeLog> entries;
    entries.reserve(n);
    for (int i = 0; i < n; ++i)
      entries.push_back(domain::NewEntityChangeLog(ctx, "task", fmt::format("t{}", i % kTasks + 1),
                                                   {{.Field = "title", .Old = "a", .New = "b"}}, "app", "user"));
    auto sink = service::ChangeLogSink::Start(ctx, s.tasks);
    state.ResumeTiming();
    for (auto& e : entries) sink->Enqueue(ctx, std::move(e));
    // Timed together with the enqueuing. It must also precede the count: an entry still in the
    // queue would be neither written nor dropped and would look lost.
    sink->Stop(ctx);
    state.PauseTiming();
    written = Count("SELECT COUNT(*) FROM task_change_logs");
    dropped = sink->Dropped(ctx);
    if (written + dropped != n) state.SkipWithError("a change-log entry went missing");
    // A burst that fits the queue has no reason to lose anything; drops are accepted only from
    // larger bursts.
    if (n <= static_cast<int>(service::ChangeLogSink::kQueueCap) && dropped != 0)
      state.SkipWithError("entries dropped below the queue cap");
    // The timer has to be running again when the loop takes its next step.
    state.ResumeTiming();
  }
  state.counters["enqueued"] = n;
  state.counters["written"] = static_cast<double>(written);
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_ChangeLogSinkBurst)->Arg(1024)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One tag added to (then removed from) 2,000 tasks, each with its change-log
// entry queued in the writer.
void BM_BatchUpdateTaskTags(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  auto writer = std::make_shared<service::ChangeLogWriter>(s.tasks, "task_service");
  auto sink = service::ChangeLogSink::Start(ctx, s.tasks);
  writer->SetSink(sink);
  service::TagService svc(service::TagService::Deps{.tasks = s.tasks, .tags = s.tags, .changeLog = writer});
  const auto tag = s.tags->CreateTag(ctx, "bench", "#123456").value();
  std::vector<std::string> uuids;
  // Spread over the whole table: i = 0 gives t2, i = 1 gives t27 and i = 1999 gives t49977, so the
  // root t1 is left out.
  for (int i = 0; i < kBatchTasks; ++i) uuids.push_back(fmt::format("t{}", i * (kTasks / kBatchTasks) + 2));
  (void)s.db->exec(ctx, "DELETE FROM task_change_logs");

  // Flipped after each batch, so the runs go add, remove, add, remove and each one has a real
  // change to make on the tasks.
  bool add = true;
  int64_t updated = 0, failures = 0, edits = 0;
  for (auto _ : state) {
    auto out =
        add ? svc.BatchUpdateTaskTags(ctx, uuids, {tag.UUID}, {}) : svc.BatchUpdateTaskTags(ctx, uuids, {}, {tag.UUID});
    updated = out.Updated;
    failures = static_cast<int64_t>(out.Failures.size() + out.Skipped.size());
    add = !add;
    ++edits;
  }
  // Outside the timed loop: the figure is the cost of the edits, without the wait for the last
  // entries.
  sink->Stop(ctx);
  const int64_t written = Count("SELECT COUNT(*) FROM task_change_logs");
  // One entry is expected per task and batch, so four batches must account for 4 * 2000 = 8000.
  if (written + sink->Dropped(ctx) != edits * kBatchTasks) state.SkipWithError("a change-log entry went missing");
  state.counters["tasks"] = kBatchTasks;
  state.counters["updated"] = static_cast<double>(updated);
  state.counters["failed_or_skipped"] = static_cast<double>(failures);
  state.counters["entries_written"] = static_cast<double>(written);
  state.counters["entries_dropped"] = static_cast<double>(sink->Dropped(ctx));
}
BENCHMARK(BM_BatchUpdateTaskTags)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
