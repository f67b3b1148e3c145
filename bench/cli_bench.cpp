// One whole run of `vostrelcli task list` and `task create` (bootstrap, the
// command, the exit checkpoint) on databases of 1k, 10k and 100k tasks.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "cli/runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

const fs::path& benchDir() {
  static const bench::TempDir dir("vostrel-cli-bench");
  return dir.path();
}

// A migrated database with one root and `n` tasks below it.
std::string databaseOf(int64_t n) {
  static std::map<int64_t, std::string> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  const std::string path = (benchDir() / ("tasks-" + std::to_string(n) + ".db")).string();
  base::Ctx ctx;
  auto db = bench::MigratedDb(ctx, path);
  auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    if (auto s = bench::InsertTask(
            ctx, tx,
            {.uuid = "root",
             .title = "Inbox",
             .root = "root",
             .sortOrder = 0,
             .columns = {{"status", 0}, {"priority", 0}, {"points_centi", 10}, {"created_at", 1}, {"updated_at", 1}}});
        !s)
      return s;
    for (int64_t i = 1; i <= n; ++i) {
      const std::string uuid = "task-" + std::to_string(i);
      if (auto s = bench::InsertTask(ctx, tx,
                                     {.uuid = uuid,
                                      .title = "任务 " + std::to_string(i),
                                      .root = "root",
                                      .parent = "root",
                                      .depth = 1,
                                      .displayId = i,
                                      .sortOrder = i,
                                      .columns = {{"status", i % 4},
                                                  {"priority", 0},
                                                  {"points_centi", 10},
                                                  {"created_at", 1000 + i},
                                                  {"updated_at", 1000 + i}}});
          !s)
        return s;
    }
    return {};
  });
  if (!st) std::abort();
  (void)db->close();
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
