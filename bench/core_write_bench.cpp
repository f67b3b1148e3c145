// The app's writes and the root picker through the exported RPCCall on the
// user tree at 1k, 10k and 100k tasks: a create in the Inbox (the app's
// create without a parent), a create under a module (its roll-up climbs to
// the Inbox), a leaf's status set back and forth (the same climb from depth
// 4), and System.ListRootTasks. Each round opens the core on each size in
// turn, the order reversed every other round, and times a few calls there,
// so the sizes share the machine's state; the counters are the medians of the
// rounds and each size's median over 1k's. Each open first lets the start's
// own background work settle (the check of a large file's main tables takes
// a core for a second or more at 100k), as a window's first create comes
// well after its start.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/user_tree.h"
#include "core/ffi/core_exports.h"

namespace {

using namespace vostrel;

constexpr std::array<int64_t, 3> kSizes = {1000, 10000, 100000};
constexpr int kCallsPerRound = 20;
constexpr auto kSettle = std::chrono::seconds(2);

const bench::TempDir& scratch() {
  static const bench::TempDir dir("vostrel-core-write");
  return dir;
}

struct Tree {
  std::string path;
  bench::UserTree info;
};

const Tree& treeOf(int64_t n) {
  static std::map<int64_t, Tree> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  Tree t;
  t.path = scratch().file("tree-" + std::to_string(n) + ".db");
  t.info = bench::WriteUserTree(t.path, n);
  return made[n] = std::move(t);
}

struct Core {
  explicit Core(const std::string& path) {
    std::string p = path, offset = "480";
    FreeString(CoreInit(p.data(), offset.data(), nullptr, 0));
  }
  ~Core() { FreeString(CoreClose()); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
};

std::string envelope(std::string_view module, std::string_view method, std::string_view params) {
  return fmt::format(R"({{"_trace_id":"bench-write","module":"{}","method":"{}","params":{}}})", module, method,
                     params);
}

// The reply's error, empty on success.
std::string call(const std::string& env) {
  char* reply = RPCCall(const_cast<char*>(env.c_str()));
  std::string failed;
  if (!reply)
    failed = "no reply";
  else if (std::string_view(reply).find(R"("error")") != std::string_view::npos)
    failed = std::string(std::string_view(reply).substr(0, 300));
  FreeString(reply);
  return failed;
}

enum Op : int64_t { kCreateInInbox = 0, kCreateUnderModule = 1, kLeafStatus = 2, kListRoots = 3 };
constexpr std::string_view kOpNames[] = {"create in the Inbox", "create under a module", "leaf status",
                                         "list root tasks"};

// The k-th call of the operation on the tree.
std::string request(Op op, const bench::UserTree& tree, int64_t k) {
  switch (op) {
    case kCreateInInbox: return envelope("Task", "Create", fmt::format(R"({{"title":"新任务{}"}})", k));
    case kCreateUnderModule:
      return envelope(
          "Task", "Create",
          fmt::format(R"({{"title":"新任务{}","parent_uuid":"{}","force_create":true}})", k, tree.moduleUuid));
    case kLeafStatus:
      return envelope("Task", "Update", fmt::format(R"({{"uuid":"{}","status":{}}})", tree.leafUuid, k % 2 ? 0 : 1));
    case kListRoots: return envelope("System", "ListRootTasks", "{}");
  }
  return {};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Argument: the operation. One iteration is one round over every size.
void BM_PairedBySize(benchmark::State& state) {
  const Op op = static_cast<Op>(state.range(0));
  for (int64_t n : kSizes) (void)treeOf(n);
  std::map<int64_t, std::vector<double>> perCall;
  int64_t round = 0, k = 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration total{};
  for (auto _ : state) {
    std::vector<int64_t> order(kSizes.begin(), kSizes.end());
    if (round++ % 2) std::reverse(order.begin(), order.end());
    for (int64_t n : order) {
      const Tree& tree = treeOf(n);
      Core core(tree.path);
      std::this_thread::sleep_for(kSettle);
      if (auto failed = call(request(op, tree.info, k++)); !failed.empty()) {  // the first call warms the caches
        state.SkipWithError(failed.c_str());
        return;
      }
      const auto t0 = Clock::now();
      for (int i = 0; i < kCallsPerRound; ++i) {
        if (auto failed = call(request(op, tree.info, k++)); !failed.empty()) {
          state.SkipWithError(failed.c_str());
          return;
        }
      }
      const auto spent = Clock::now() - t0;
      total += spent;
      perCall[n].push_back(std::chrono::duration<double, std::milli>(spent).count() / kCallsPerRound);
    }
  }
  state.SetIterationTime(std::chrono::duration<double>(total).count());
  const double base = median(perCall[kSizes.front()]);
  for (int64_t n : kSizes) {
    const double ms = median(perCall[n]);
    state.counters[fmt::format("ms_{}k", n / 1000)] = ms;
    if (n != kSizes.front() && base > 0) state.counters[fmt::format("x_{}k", n / 1000)] = ms / base;
  }
  state.SetLabel(std::string(kOpNames[op]));
}

BENCHMARK(BM_PairedBySize)
    ->ArgName("op")
    ->DenseRange(kCreateInInbox, kListRoots)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
