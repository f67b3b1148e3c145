// Restoring a backup of 50,000 tasks into a live database that has edited
// every one of them since: the time, the journal it writes and planning the
// undo over that journal. Then the compaction after a restore with its VACUUM
// over a large database whose backup lacks half its tasks; the size in MB
// comes from VOSTREL_BENCH_COMPACT_MB (1024 when unset). Then a backup of
// 20,000 tasks in a tree of the full 16 levels restored onto a device that
// holds only its inbox, and a backup whose 20,000 tasks form one chain,
// which planning refuses. Prints the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "bench/support/bench_support.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/service/offline/importer.h"
#include "core/service/offline/restore_rollback.h"

namespace vostrel {
namespace {

constexpr int kTasks = 50000;
constexpr int kDescriptionBytes = 32 * 1024;

// Takes every pending task at once; numbers stay as they are.
class LocalCloud final : public service::ImportSyncRunner {
 public:
  explicit LocalCloud(std::shared_ptr<sqlite::Db> db) : db_(std::move(db)) {}
  base::Result<sync::SyncResult> RunSync(const base::Ctx& ctx, const sync::SyncOptions& opts) override {
    sync::SyncResult r;
    if (opts.PullOnly) return r;
    auto n = db_->exec(ctx, "UPDATE tasks SET sync_state = 0 WHERE sync_state = 1");
    if (!n) return base::Fail(n.error());
    r.Pushed = n->rowsAffected;
    return r;
  }
  base::Result<cloud::RenumberFinishResponse> RenumberFinish(const base::Ctx&,
                                                             const std::vector<std::string>&) override {
    return cloud::RenumberFinishResponse{};
  }

 private:
  std::shared_ptr<sqlite::Db> db_;
};

int64_t scalar(const base::Ctx& ctx, sqlite::Db& db, const std::string& sql) {
  auto v = db.scalar<int64_t>(ctx, sql);
  return v ? *v : -1;
}

void checkpointAndClose(const base::Ctx& ctx, sqlite::Db& db) {
  (void)db.exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  (void)db.close();
}

// A live database and a backup beside it; `prepare` shapes the two.
struct Round {
  bench::TempDir dir{"vostrel-restore-bench"};
  std::string live = dir.file("live.db");
  std::string backup = dir.file("backup.db");
  std::shared_ptr<sqlite::Db> db;
  std::unique_ptr<LocalCloud> cloud;
  std::unique_ptr<service::OfflineImporter> importer;

  void open(const base::Ctx& ctx, bool online) {
    db = bench::MigratedDb(ctx, live);
    cloud = std::make_unique<LocalCloud>(db);
    importer = std::make_unique<service::OfflineImporter>(db, live, std::make_shared<service::SettingStoreOf<sqlite::SettingRepo>>(std::make_shared<sqlite::SettingRepo>(db)), cloud.get());
    importer->SetCopyRoot(dir.path().string());
    importer->SetCloudGate([online](const base::Ctx&) { return online; });
  }
  base::Result<service::ImportReport> restore(const base::Ctx& ctx) {
    return importer->Import(ctx, service::ImportArgs{backup, std::string(service::kPrimaryLocal), false, std::nullopt,
                                                     std::string(service::kOriginRestore)});
  }
};

// 50,000 tasks backed up, then every title edited: the restore writes them all back.
Round& fullRestore() {
  // A static object, so its folder and databases go at exit.
  static Round round;
  static const bool ready = [] {
    const base::Ctx ctx = bench::QuietCtx("bench-restore");
    {
      auto db = bench::MigratedDb(ctx, round.live);
      if (!bench::FillFlatTasks(ctx, *db, kTasks)) std::abort();
      (void)db->exec(ctx, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', 't1', 1)");
      (void)db->exec(ctx, "VACUUM INTO ?", {round.backup});
      (void)db->exec(ctx, "UPDATE tasks SET title = title || ' edited', updated_at = updated_at + 1");
      checkpointAndClose(ctx, *db);
    }
    round.open(ctx, false);
    return true;
  }();
  (void)ready;
  return round;
}

void BM_RestoreJournal(benchmark::State& state) {
  const base::Ctx ctx = bench::QuietCtx("bench-restore");
  Round& r = fullRestore();
  for (auto _ : state) {
    auto report = r.restore(ctx);
    if (!report) {
      state.SkipWithError(report.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(report->Restored);
  }
  state.counters["tasks"] = kTasks;
  state.counters["journal_rows"] = static_cast<double>(scalar(ctx, *r.db, "SELECT COUNT(*) FROM restore_op_row"));
  state.counters["journal_MB"] =
      static_cast<double>(scalar(ctx, *r.db,
                                 "SELECT COALESCE(SUM(length(before_json) + length(after_json) + "
                                 "length(row_key)), 0) FROM restore_op_row")) /
      (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = bench::PeakRssMb();
}
BENCHMARK(BM_RestoreJournal)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlanRollback(benchmark::State& state) {
  const base::Ctx ctx = bench::QuietCtx("bench-restore");
  Round& r = fullRestore();
  if (scalar(ctx, *r.db, "SELECT COUNT(*) FROM restore_op") < 1) {
    state.SkipWithError("no restore journal: run BM_RestoreJournal first");
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    auto plan = service::PlanRestoreRollback(ctx, *r.db, r.live);
    if (!plan) {
      state.SkipWithError(plan.error().message().c_str());
      return;
    }
    rows = plan->RestoreRows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows_to_write_back"] = static_cast<double>(rows);
  state.counters["peak_rss_MB"] = bench::PeakRssMb();
}
BENCHMARK(BM_PlanRollback)->Unit(benchmark::kMillisecond)->Iterations(3);

int64_t compactMB() {
  const char* v = std::getenv("VOSTREL_BENCH_COMPACT_MB");
  const int64_t mb = v ? std::atoll(v) : 0;
  return mb > 0 ? mb : 1024;
}

// A database of about the size asked for, made of tasks with long
// descriptions; the backup holds only every other one, so the restore
// soft-deletes half and the compaction removes them and vacuums the file.
void BM_CompactAndVacuum(benchmark::State& state) {
  const base::Ctx ctx = bench::QuietCtx("bench-restore");
  const int64_t tasks = std::max<int64_t>(4, compactMB() * 1024 * 1024 / kDescriptionBytes);
  for (auto _ : state) {
    state.PauseTiming();
    Round r;
    {
      auto db = bench::MigratedDb(ctx, r.live);
      if (!bench::FillFlatTasks(ctx, *db, static_cast<int>(tasks))) std::abort();
      (void)db->exec(ctx, "UPDATE tasks SET description = hex(randomblob(?))", {kDescriptionBytes / 2});
      (void)db->exec(ctx, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', 't1', 1)");
      (void)db->exec(ctx, "VACUUM INTO ?", {r.backup});
      checkpointAndClose(ctx, *db);
      auto backup = bench::MigratedDb(ctx, r.backup);
      (void)backup->exec(ctx, "DELETE FROM task_tree WHERE CAST(substr(task_uuid, 2) AS INTEGER) % 2 = 0");
      (void)backup->exec(ctx, "DELETE FROM tasks WHERE CAST(substr(uuid, 2) AS INTEGER) % 2 = 0");
      (void)backup->exec(ctx, "VACUUM");
      checkpointAndClose(ctx, *backup);
    }
    r.open(ctx, true);
    std::chrono::steady_clock::time_point finish{};
    r.importer->SetStepProbe([&](std::string_view step) -> base::Status {
      if (step == "finish") finish = std::chrono::steady_clock::now();
      return {};
    });
    state.ResumeTiming();
    auto report = r.restore(ctx);
    const auto end = std::chrono::steady_clock::now();
    if (!report || !report->Compact) {
      state.SkipWithError(report ? "no compaction ran" : report.error().message().c_str());
      return;
    }
    state.counters["compact_and_vacuum_ms"] =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(end - finish).count());
    state.counters["tasks"] = static_cast<double>(tasks);
    state.counters["tasks_deleted"] = static_cast<double>(report->Compact->TasksDeleted);
    state.counters["MB_before"] = static_cast<double>(report->Compact->BytesBefore) / (1024.0 * 1024.0);
    state.counters["MB_after"] = static_cast<double>(report->Compact->BytesAfter) / (1024.0 * 1024.0);
    state.PauseTiming();
    (void)r.db->close();
    state.ResumeTiming();
  }
  state.counters["peak_rss_MB"] = bench::PeakRssMb();
}
BENCHMARK(BM_CompactAndVacuum)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kTreeTasks = 20000;

[[noreturn]] void fail(const base::Error& e) {
  std::fprintf(stderr, "restore bench set-up failed: %s\n", e.message().c_str());
  std::abort();
}

// A backup holding the inbox L and `tasks - 1` tasks below it: chains of
// `chainLevels` tasks under L (the last one shorter), the live side only L.
void prepareTree(const base::Ctx& ctx, Round& r, int tasks, int chainLevels) {
  {
    auto db = bench::MigratedDb(ctx, r.live);
    if (auto s = bench::InsertTask(ctx, *db, {.uuid = "L", .title = "收件箱", .root = "L", .columns = {{"created_at", 1}, {"updated_at", 1}}}); !s) fail(s.error());
    (void)db->exec(ctx, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', 'L', 1)");
    (void)db->exec(ctx, "VACUUM INTO ?", {r.backup});
    checkpointAndClose(ctx, *db);
  }
  auto backup = bench::MigratedDb(ctx, r.backup);
  // A chain deeper than a tree may be comes only from a damaged or crafted
  // file, which holds no ancestry: its rows grow with the square of the depth.
  if (chainLevels > 15) {
    (void)backup->exec(ctx, "DROP TRIGGER trg_task_ancestry_insert");
    (void)backup->exec(ctx, "DROP TRIGGER trg_task_ancestry_delete");
  }
  // Task i (1-based) is level (i - 1) % chainLevels + 2 of its chain.
  const std::string seq = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(tasks - 1) + ") ";
  auto ok = backup->exec(ctx, seq + "INSERT INTO tasks (uuid, title, created_at, updated_at, field_hlc) "
                                    "SELECT 'k' || i, 'task ' || i, 1718000000000 + i, 1718000000000 + i, '{}' FROM n");
  if (!ok) fail(ok.error());
  ok = backup->exec(ctx, seq + "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, "
                               "sort_order, display_id) SELECT 'k' || i, 'k' || i, 'L', CASE (i - 1) % ?1 WHEN 0 "
                               "THEN 'L' ELSE 'k' || (i - 1) END, (i - 1) % ?1 + 1, i, i FROM n",
                     {chainLevels});
  if (!ok) fail(ok.error());
  checkpointAndClose(ctx, *backup);
}

// Planning and applying the restore of a 16-level tree of 20,000 tasks.
void BM_RestoreFullDepthTree(benchmark::State& state) {
  const base::Ctx ctx = bench::QuietCtx("bench-restore");
  for (auto _ : state) {
    state.PauseTiming();
    Round r;
    prepareTree(ctx, r, kTreeTasks, 15);
    r.open(ctx, false);
    // Where the time goes: up to the merge transaction (copy, read, plan), the transaction, the rest.
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> at;
    r.importer->SetStepProbe([&](std::string_view step) -> base::Status {
      at.try_emplace(std::string(step), std::chrono::steady_clock::now());
      return {};
    });
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto report = r.restore(ctx);
    const auto end = std::chrono::steady_clock::now();
    if (!report) {
      state.SkipWithError(report.error().message().c_str());
      return;
    }
    state.PauseTiming();
    const auto ms = [](auto a, auto b) {
      return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
    };
    if (at.contains("apply:before") && at.contains("apply:after")) {
      state.counters["to_merge_ms"] = ms(start, at["apply:before"]);
      state.counters["merge_ms"] = ms(at["apply:before"], at["apply:after"]);
      state.counters["after_merge_ms"] = ms(at["apply:after"], end);
    }
    state.counters["tasks"] = static_cast<double>(scalar(ctx, *r.db, "SELECT COUNT(*) FROM tasks"));
    state.counters["levels"] = static_cast<double>(scalar(ctx, *r.db, "SELECT MAX(depth) + 1 FROM task_tree"));
    (void)r.db->close();
    state.ResumeTiming();
  }
  state.counters["peak_rss_MB"] = bench::PeakRssMb();
}
BENCHMARK(BM_RestoreFullDepthTree)->Unit(benchmark::kMillisecond)->Iterations(1);

// A backup whose 20,000 tasks hang in one chain: refused by planning.
void BM_RefuseDeepChain(benchmark::State& state) {
  const base::Ctx ctx = bench::QuietCtx("bench-restore");
  for (auto _ : state) {
    state.PauseTiming();
    Round r;
    prepareTree(ctx, r, kTreeTasks, kTreeTasks);
    r.open(ctx, false);
    state.ResumeTiming();
    auto report = r.restore(ctx);
    state.PauseTiming();
    if (report) {
      state.SkipWithError("the chain was restored");
      return;
    }
    state.counters["tasks_written"] = static_cast<double>(scalar(ctx, *r.db, "SELECT COUNT(*) FROM tasks") - 1);
    (void)r.db->close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RefuseDeepChain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vostrel

BENCHMARK_MAIN();
