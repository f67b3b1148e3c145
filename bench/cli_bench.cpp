// One whole run of `vostrelcli task list` and `task create` (bootstrap, the
// command, the exit checkpoint) on databases of 1k, 10k and 100k tasks.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/runtime.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

const fs::path& benchDir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "vostrel-cli-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

// A migrated database with one root and `n` tasks below it.
std::string databaseOf(int64_t n) {
  static std::map<int64_t, std::string> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  const std::string path = (benchDir() / ("tasks-" + std::to_string(n) + ".db")).string();
  base::Ctx ctx;
  auto db = sqlite::Open(ctx, path);
  if (!db || !sqlite::migrate(ctx, **db, sqlite::MigrateOptions{.print = [](std::string_view) {}})) std::abort();
  auto st = (*db)->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    const char* task =
        "INSERT INTO tasks (uuid, title, status, priority, points_centi, created_at, updated_at) VALUES (?, ?, ?, 0, "
        "10, ?, ?)";
    const char* tree =
        "INSERT INTO task_tree (uuid, task_uuid, parent_task_uuid, root_task_uuid, depth, display_id, sort_order) "
        "VALUES (?, ?, ?, 'root', ?, ?, ?)";
    if (auto r = tx.exec(ctx, task, {std::string("root"), std::string("Inbox"), 0, 1, 1}); !r)
      return base::Fail(r.error());
    if (auto r = tx.exec(ctx, tree, {std::string("root"), std::string("root"), nullptr, 0, 0, 0}); !r)
      return base::Fail(r.error());
    for (int64_t i = 1; i <= n; ++i) {
      const std::string uuid = "task-" + std::to_string(i);
      if (auto r = tx.exec(ctx, task, {uuid, "任务 " + std::to_string(i), i % 4, 1000 + i, 1000 + i}); !r)
        return base::Fail(r.error());
      if (auto r = tx.exec(ctx, tree, {uuid, uuid, std::string("root"), 1, i, i}); !r) return base::Fail(r.error());
    }
    return {};
  });
  if (!st) std::abort();
  (void)(*db)->close();
  made[n] = path;
  return path;
}

int runOnce(const std::vector<std::string>& args) {
  static NullBuf nullBuf;
  static std::ostream null(&nullBuf);
  std::istringstream in;
  cli::Runtime rt = cli::ProcessRuntime();
  rt.in = &in;
  rt.out = &null;
  rt.err = &null;
  rt.stdinIsTerminal = [] { return false; };
  return cli::Run(args, rt);
}

void BM_TaskList(benchmark::State& state) {
  const std::string db = databaseOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(runOnce({"task", "list", "--db", db, "--max-age", "-1"}));
}
BENCHMARK(BM_TaskList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TaskCreate(benchmark::State& state) {
  const std::string db = databaseOf(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(runOnce({"task", "create", "--title", "基准任务", "--no-sync", "--db", db}));
}
BENCHMARK(BM_TaskCreate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TaskGet(benchmark::State& state) {
  const std::string db = databaseOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(runOnce({"task", "get", "#7", "--db", db, "--max-age", "-1"}));
}
BENCHMARK(BM_TaskGet)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each run points HOME at the scratch folder so no log lands in the user's.
  ::setenv("HOME", benchDir().c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(benchDir(), ec);
  return 0;
}
