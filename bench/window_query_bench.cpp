// The calls the tasks tab makes, through the exported RPCCall, on the user
// tree at 1k, 10k and 100k tasks: a search typed at the root (the page of 50
// and the count beside it, as the tab asks them), on the root's level and over
// every level; and a page of 50 of the all-levels list at the offsets a user
// scrolling down reaches, in each order the tab offers, each reached by
// scrolling (the page before it read first, untimed).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "core/ffi/core_exports.h"
#include "bench/support/bench_support.h"
#include "bench/support/user_tree.h"

namespace {

using namespace vostrel;

const bench::TempDir& scratch() {
  static const bench::TempDir dir("vostrel-window-query");
  return dir;
}

const std::string& treeFile(int64_t n) {
  static std::map<int64_t, std::string> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  const std::string path = scratch().file("tree-" + std::to_string(n) + ".db");
  (void)bench::WriteUserTree(path, n);
  return made[n] = path;
}

struct Core {
  explicit Core(const std::string& path) {
    std::string p = path, offset = "480";
    FreeString(CoreInit(p.data(), offset.data(), nullptr, 0));
  }
  ~Core() { FreeString(CoreClose()); }
};

// The day the tree's due dates centre on.
constexpr std::string_view kToday =
    R"({"now_unix":1725000000,"start_of_today":1724947200000,"end_of_today":1725033600000,)"
    R"("monday_start":1724601600000,"month_start":1722470400000,"month_end":1725148800000,)"
    R"("quarter_start":1719792000000,"quarter_end":1727740800000,"year_start":1704067200000,)"
    R"("year_end":1735689600000,"three_years_end":1798761600000})";

std::string envelope(std::string_view method, std::string_view params) {
  return fmt::format(R"({{"_trace_id":"bench-window","module":"Task","method":"{}","params":{}}})", method, params);
}

bool call(const std::string& env) {
  char* reply = RPCCall(const_cast<char*>(env.c_str()));
  const bool ok = reply && std::string_view(reply).find(R"("error")") == std::string_view::npos;
  FreeString(reply);
  return ok;
}

// The six keys the tab offers, then none: the newest-first order, which the
// created-at index gives without a sort, as the yardstick of a page.
constexpr std::string_view kSorts[] = {"plannedEnd", "plannedStart", "points", "status", "createdAt", "updatedAt", ""};

// What a search replaces the filter with: all time, three statuses, both kinds.
std::string searchParams(bool allLevels, std::string_view sort, bool count) {
  std::string p =
      fmt::format(R"({{"period":"all","show_todo":true,"show_in_progress":true,"show_done":true,"show_discard":false,)"
                  R"("star":false,"has_tag":false,"has_emoji":false,"show_parent_tasks":true,"show_child_tasks":true,)"
                  R"("search":"周报","time_context":{})",
                  kToday);
  if (allLevels) p += R"(,"include_all_descendants":true)";
  if (!count) p += fmt::format(R"(,"limit":50,"sort_by":"{}","sort_asc":true)", sort);
  return p + "}";
}

// The search's page and its count, one after the other as the core's one
// connection answers them. Arguments: tasks, all levels, sort.
void BM_WindowSearch(benchmark::State& state) {
  Core core(treeFile(state.range(0)));
  const bool allLevels = state.range(1) != 0;
  const std::string_view sort = kSorts[state.range(2)];
  const std::string page = envelope("ListFiltered", searchParams(allLevels, sort, false));
  const std::string count = envelope("CountMatching", searchParams(allLevels, sort, true));
  using Clock = std::chrono::steady_clock;
  Clock::duration pages{}, counts{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool paged = call(page);
    const auto t1 = Clock::now();
    const bool counted = call(count);
    counts += Clock::now() - t1;
    pages += t1 - t0;
    if (!paged || !counted) {
      state.SkipWithError("the search failed");
      break;
    }
  }
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["page_ms"] = std::chrono::duration<double, std::milli>(pages).count() / n;
  state.counters["count_ms"] = std::chrono::duration<double, std::milli>(counts).count() / n;
  state.SetLabel(std::string(sort));
}

// The tab's first filter over every level: all time or the next seven days,
// the open statuses.
std::string pageParams(std::string_view period, std::string_view sort, bool asc, int64_t offset) {
  return fmt::format(
      R"({{"period":"{}","show_todo":true,"show_in_progress":true,"show_done":false,"show_discard":false,)"
      R"("star":false,"has_tag":false,"has_emoji":false,"show_parent_tasks":true,"show_child_tasks":true,)"
      R"("include_all_descendants":true,"limit":50,"offset":{},"sort_by":"{}","sort_asc":{},"time_context":{}}})",
      period, offset, sort, asc ? "true" : "false", kToday);
}

// Arguments: tasks, sort, descending, offset, the seven days' period.
void BM_AllLevelsPage(benchmark::State& state) {
  Core core(treeFile(state.range(0)));
  const std::string_view sort = kSorts[state.range(1)];
  const bool asc = state.range(2) == 0;
  const int64_t offset = state.range(3);
  const std::string_view period = state.range(4) ? "near_7d" : "all";
  if (offset > 0 && !call(envelope("ListFiltered", pageParams(period, sort, asc, offset - 50)))) {
    state.SkipWithError("the page before failed");
    return;
  }
  const std::string env = envelope("ListFiltered", pageParams(period, sort, asc, offset));
  for (auto _ : state) {
    if (!call(env)) {
      state.SkipWithError("the page failed");
      break;
    }
  }
  state.SetLabel(fmt::format("{} {} {}", sort.empty() ? "newest" : sort, asc ? "asc" : "desc", period));
}

void searches(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tasks", "all_levels", "sort"});
  for (int64_t n : {1000, 10000, 100000})
    for (int64_t levels : {0, 1})
      for (int64_t sort : {0, 4}) b->Args({n, levels, sort});
  b->Unit(benchmark::kMillisecond);
}

void pages(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tasks", "sort", "desc", "offset", "week"});
  for (int64_t n : {1000, 10000, 100000})
    for (int64_t sort = 0; sort < 6; ++sort)
      for (int64_t desc : {0, 1})
        for (int64_t offset : {0, 500, 5000}) {
          if (offset >= n / 2) continue;
          b->Args({n, sort, desc, offset, 0});
        }
  for (int64_t n : {1000, 10000, 100000}) {
    b->Args({n, 6, 1, 0, 0});
    b->Args({n, 6, 1, 500, 0});
    b->Args({n, 0, 0, 0, 1});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_WindowSearch)->Apply(searches);
BENCHMARK(BM_AllLevelsPage)->Apply(pages);

}  // namespace

BENCHMARK_MAIN();
