// One whole run of `vostrelcli task list` and `task create` (bootstrap, the
// command, the exit checkpoint) on databases of 1k, 10k and 100k tasks; and
// the everyday commands (version as the floor, list, search, get, create) on
// 10k and 100k tasks under 50 parents with descriptions, each with the pages
// its database work read ("page_reads"); and the one-task commands, list and
// search on the user tree (tags on 41 % of the tasks) at 1k, 10k and 100k, and
// the export of every task of that tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/user_tree.h"
#include "cli/runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

// Both overrides report the write as accepted, so a stream on this buffer stays good and commands
// format their whole output, which then goes nowhere.
class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The folder is made on the first call and shared by the databases, the export output and HOME, so
// paths handed out earlier stay valid for the whole process.
const fs::path& benchDir() {
  static const bench::TempDir dir("vostrel-cli-bench");
  return dir.path();
}

// A migrated database with one root and `n` tasks below it: all of them its
// children, or ("everyday") spread over 50 parents, each with a paragraph of
// description and every tenth title holding the search word.
std::string filledDatabase(int64_t n, bool everyday) {
  // The library may call one benchmark function several times while it settles on an iteration
  // count; the cache makes only the first call pay for the fill. The file is shared too, so a
  // command that writes changes what later cases with the same key read.
  static std::map<std::pair<int64_t, bool>, std::string> made;
  if (auto it = made.find({n, everyday}); it != made.end()) return it->second;
  const std::string path =
      (benchDir() / ((everyday ? "everyday-" : "tasks-") + std::to_string(n) + ".db")).string();
  base::Ctx ctx;
  auto db = bench::MigratedDb(ctx, path);
  constexpr int64_t kParents = 50;
  const std::string para = "本周计划与回顾：整理需求、评审设计、跟进缺陷、同步进度。Notes on scope and risks. ";
  const int64_t firstMs = everyday ? 1718000000000 : 1000;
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
      // In the everyday shape tasks 1 to 50 sit under the root and the rest go to depth 2: task 51
      // gets parent 1 + 51 % 50 = task-2, task 100 gets task-1. Parents have the lowest numbers,
      // so a parent's row is written before its children's.
      const bool top = !everyday || i <= kParents;
      // Status cycles through 0 to 3 by task number, and both dates are firstMs + i, so a higher
      // number also means a newer task.
      std::vector<std::pair<std::string_view, sqlite::Value>> columns = {{"status", i % 4},
                                                                        {"priority", everyday ? i % 5 : 0},
                                                                        {"points_centi", 10},
                                                                        {"created_at", firstMs + i},
                                                                        {"updated_at", firstMs + i}};
      if (everyday) {
        columns.emplace_back("description", para + para + para);
        columns.emplace_back("sync_state", i % 50 == 0 ? 1 : 0);
      }
      if (auto s = bench::InsertTask(
              ctx, tx,
              {.uuid = "task-" + std::to_string(i),
               .title = (everyday && i % 10 == 0 ? "周报 " : "任务 ") + std::to_string(i),
               .root = "root",
               .parent = top ? std::string("root") : "task-" + std::to_string(1 + i % kParents),
               .depth = top ? 1 : 2,
               .displayId = i,
               .sortOrder = i,
               .columns = std::move(columns)});
          !s)
        return s;
    }
    return {};
  });
  // A failed fill ends the process before the path is cached, so no case can run on a half-filled
  // database.
  if (!st) std::abort();
  (void)db->close();
  // Cached only once the filling connection has been closed; each measured run then opens the file
  // itself through --db.
  made[{n, everyday}] = path;
  return path;
}

std::string databaseOf(int64_t n) {
  return filledDatabase(n, false);
}

// pageReads stays 0 when the run printed no page count.
struct RunOutcome {
  int code = 0;
  int64_t pageReads = 0;
};

// Runs the command line inside this process on a copy of the process runtime with its streams
// replaced: input is empty, output is dropped, and the error stream is kept because the page count
// is read from it.
RunOutcome runCounted(const std::vector<std::string>& args) {
  static NullBuf nullBuf;
  static std::ostream null(&nullBuf);
  std::istringstream in;
  std::ostringstream err;
  cli::Runtime rt = cli::ProcessRuntime();
  rt.in = &in;
  rt.out = &null;
  rt.err = &err;
  rt.stdinIsTerminal = [] { return false; };
  // Copied before rt.getenv is replaced, since the wrapper passes every other name on to it;
  // calling rt.getenv from inside the wrapper would recurse without end.
  auto base = rt.getenv;
  rt.getenv = [base](std::string_view name) -> std::optional<std::string> {
    if (name == "VOSTREL_PAGE_READS") return "1";
    return base(name);
  };
  RunOutcome out;
  out.code = cli::Run(args, rt);
  const std::string text = err.str();
  // The last match counts, so earlier text on the error stream can't be taken for the figure. The
  // marker is 12 characters long, hence the + 12; "page reads: 37" gives 37, with strtoll stopping
  // at the first character that is no digit.
  if (auto at = text.rfind("page reads: "); at != std::string::npos)
    out.pageReads = std::strtoll(text.c_str() + at + 12, nullptr, 10);
  return out;
}

int runOnce(const std::vector<std::string>& args) {
  return runCounted(args).code;
}

// Takes the arguments by value so that --db can be appended, and fills the database before the
// loop, outside the measured time.
void runEveryday(benchmark::State& state, std::vector<std::string> args) {
  const std::string db = filledDatabase(state.range(0), true);
  args.insert(args.end(), {"--db", db});
  RunOutcome last;
  for (auto _ : state) {
    last = runCounted(args);
    // SkipWithError does not end a range-for over the state, so the break is needed to stop
    // running a failing command.
    if (last.code != 0) {
      state.SkipWithError("command failed");
      break;
    }
  }
  // The count of the last run, not a sum or an average over the iterations.
  state.counters["page_reads"] = static_cast<double>(last.pageReads);
}

void BM_Everyday_Version(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runOnce({"version"}));
}
BENCHMARK(BM_Everyday_Version)->Unit(benchmark::kMillisecond);

void BM_Everyday_List(benchmark::State& state) {
  runEveryday(state, {"task", "list", "--limit", "20", "--max-age", "-1"});
}
BENCHMARK(BM_Everyday_List)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Everyday_Search(benchmark::State& state) {
  // The word is in every tenth title of this database, so 1,000 of 10,000 tasks match while 20 are
  // asked for.
  runEveryday(state, {"task", "search", "周报", "--limit", "20", "--max-age", "-1"});
}
BENCHMARK(BM_Everyday_Search)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Everyday_Get(benchmark::State& state) {
  // Display numbers equal the task index in the fill, so this number exists at both sizes; it
  // belongs to task-4321, a child of task-22.
  runEveryday(state, {"task", "get", "#4321", "--max-age", "-1"});
}
BENCHMARK(BM_Everyday_Get)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Everyday_Create(benchmark::State& state) {
  runEveryday(state, {"task", "create", "--title", "基准任务", "--no-sync"});
}
BENCHMARK(BM_Everyday_Create)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TaskList(benchmark::State& state) {
  const std::string db = databaseOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(runOnce({"task", "list", "--db", db, "--max-age", "-1"}));
}
BENCHMARK(BM_TaskList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Each iteration asks for one more task in the plain database that the list and get cases of that
// size also use. It is registered after the list, so in the default order the lists run on the
// file as it was filled.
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

// Builds each tree once and returns a reference into the map. Elements of a std::map keep their
// address when others are added, so callers may hold the reference while further sizes are built.
const std::pair<std::string, bench::UserTree>& userTree(int64_t n) {
  static std::map<int64_t, std::pair<std::string, bench::UserTree>> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  const std::string path = (benchDir() / ("tree-" + std::to_string(n) + ".db")).string();
  bench::UserTree tree = bench::WriteUserTree(path, n);
  return made[n] = {path, std::move(tree)};
}

// `args` with "{N}" for the tree's tagged leaf and "{k}" for the iteration.
void runOnTree(benchmark::State& state, std::vector<std::string> args) {
  const auto& [db, tree] = userTree(state.range(0));
  int64_t k = 0;
  RunOutcome last;
  for (auto _ : state) {
    // A fresh copy for each iteration, because the placeholders are replaced in place; working on
    // args itself would leave the first iteration's numbers in every later run.
    std::vector<std::string> run = args;
    for (auto& a : run) {
      if (auto at = a.find("{N}"); at != std::string::npos) a.replace(at, 3, std::to_string(tree.leafNumber));
      // Walks through the other leaves and wraps at the end of the list, so successive iterations
      // name different targets. The list must not be empty when a command uses this placeholder.
      if (auto at = a.find("{M}"); at != std::string::npos)
        a.replace(at, 3, std::to_string(tree.otherLeaves[k % tree.otherLeaves.size()]));
      if (auto at = a.find("{k}"); at != std::string::npos) a.replace(at, 3, std::to_string(k));
    }
    // "{every}": the number of every task but the Inbox, as the export of everything is asked for.
    if (auto at = std::find(run.begin(), run.end(), "{every}"); at != run.end()) {
      std::vector<std::string> numbers;
      for (int64_t i = 1; i < tree.tasks; ++i) numbers.push_back(std::to_string(i));
      // erase returns the position after the removed placeholder, so the numbers land where it
      // stood and the options behind it stay behind. With tree.tasks = 4 the arguments become
      // export 1 2 3 --output-dir and so on.
      at = run.erase(at);
      run.insert(at, numbers.begin(), numbers.end());
    }
    run.insert(run.end(), {"--db", db});
    ++k;
    last = runCounted(run);
    if (last.code != 0) {
      state.SkipWithError("command failed");
      break;
    }
  }
  state.counters["page_reads"] = static_cast<double>(last.pageReads);
}

// The preprocessor splits a braced argument list at its commas, so the macro takes it as variadic
// and __VA_ARGS__ puts it together again. The last BENCHMARK has no semicolon; the one at the
// point of use closes it.
#define TREE_BENCH(name, ...)                    \
  void BM_Tree_##name(benchmark::State& state) { \
    runOnTree(state, __VA_ARGS__);               \
  }                                              \
  BENCHMARK(BM_Tree_##name)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)

TREE_BENCH(Get, {"task", "get", "#{N}", "--max-age", "-1"});
TREE_BENCH(List, {"task", "list", "--limit", "20", "--max-age", "-1"});
TREE_BENCH(Search, {"task", "search", "周报", "--limit", "20", "--max-age", "-1"});
TREE_BENCH(Create, {"task", "create", "--title", "基准任务", "--no-sync"});
// The iteration number makes each title differ from the one before, so successive updates always
// carry a real change.
TREE_BENCH(Update, {"task", "update", "#{N}", "--title", "新标题 {k}", "--no-sync"});
TREE_BENCH(Comment, {"task", "comment", "add", "#{N}", "--content", "评论 {k}", "--no-sync"});
TREE_BENCH(Tag, {"task", "tag", "add", "#{N}", "标签{k}", "--no-sync"});
TREE_BENCH(Dep, {"task", "dep", "add", "#{N}", "#{M}", "--no-sync"});

// Every task of the tree into one archive; each run replaces the last one's.
void BM_Tree_Export(benchmark::State& state) {
  const fs::path out = benchDir() / "export";
  fs::create_directories(out);
  // The numbers go to cli::Run in a vector, so the system's limit on the length of a command line
  // does not apply even for the largest tree.
  runOnTree(state, {"export", "{every}", "--output-dir", out.string()});
}
BENCHMARK(BM_Tree_Export)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because HOME has to be set before the first run and the
// scratch folder removed after the last.
int main(int argc, char** argv) {
  // Each run points HOME at the scratch folder so no log lands in the user's.
  ::setenv("HOME", benchDir().c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code remove_all does not throw on a file system error, so a failed cleanup
  // leaves the results and the exit code alone.
  std::error_code ec;
  fs::remove_all(benchDir(), ec);
  return 0;
}
