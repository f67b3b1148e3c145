// RPC round trips through the exported RPCCall: envelope decoding, module and
// method lookup, params decoding, the call log hook and the reply text; task
// reads and a filtered page of 50 on a core over 50k tasks.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "core/ffi/core_exports.h"
#include "bench/support/bench_support.h"
#include "core/ffi/rpc.h"
#include "core/repository/sqlite/db/db.h"

namespace {

// Measures RPC calls through the C exports, and a Dispatcher on its own for comparison. A fixture
// starts the core with CoreInit when constructed and stops it with CoreClose when destroyed, so it
// has to exist before the first RPCCall and outlast the last. Strings returned by the exports go
// back through FreeString. The task benchmarks share one database file, filled on first use, while
// the message box ones start over a new folder.
struct Started {
  vostrel::bench::TempDir dir{"vostrel-ffi-bench"};
  Started() {
    std::string path = dir.file("vostrel.db"), offset = "480";
    FreeString(CoreInit(path.data(), offset.data(), nullptr, 0));
  }
  // Members are destroyed after this body, so the core is closed before dir goes away.
  ~Started() { FreeString(CoreClose()); }
};

void BM_RPCCallMsgBoxUnreadCount(benchmark::State& state) {
  Started core;
  std::string env =
      R"({"_trace_id":"bench-trace1","module":"MsgBox","method":"UnreadCount","params":{"owner_uuid":"o"}})";
  for (auto _ : state) {
    char* reply = RPCCall(env.data());
    benchmark::DoNotOptimize(reply);
    FreeString(reply);
  }
}
BENCHMARK(BM_RPCCallMsgBoxUnreadCount);

// Uses the module name from the benchmark above, so that the lookup is meant to fail at the
// method. The failure reply is freed like any other.
void BM_RPCCallUnknownMethod(benchmark::State& state) {
  Started core;
  std::string env = R"({"_trace_id":"bench-trace2","module":"MsgBox","method":"Nope","params":{}})";
  for (auto _ : state) {
    char* reply = RPCCall(env.data());
    benchmark::DoNotOptimize(reply);
    FreeString(reply);
  }
}
BENCHMARK(BM_RPCCallUnknownMethod);

// The dispatcher alone over a method that does no work.
struct Params {
  std::string Text;
  int64_t Limit = 0;
  // Ties JSON keys to members; the names must match the params text. In BM_DispatchOnly "text"
  // carries "abc" and "limit" carries 5. Echo never reads Limit, so that field costs only its
  // decoding.
  static auto fields() {
    return vostrel::ffi::Fields(vostrel::ffi::F("text", &Params::Text), vostrel::ffi::F("limit", &Params::Limit));
  }
};
struct Result {
  std::vector<std::string> Items;
  static auto fields() { return vostrel::ffi::Fields(vostrel::ffi::F("items", &Result::Items)); }
};

void BM_DispatchOnly(benchmark::State& state) {
  using namespace vostrel;
  // Locals are destroyed in reverse order, so registry and tasks outlive the dispatcher that is
  // given them.
  ffi::Registry registry;
  ffi::TaskGroup tasks;
  ffi::Dispatcher d(registry, tasks,
                    [](const base::Ctx&, std::string_view, std::string_view) { return base::Status{}; });
  auto m = std::make_shared<ffi::Module>("Bench");
  m->Add<Params, Result>("Echo", [](const base::Ctx&, Params& p, Result& r) {
    // Three copies of the text give the reply an array to encode: "abc" becomes three items.
    r.Items.assign(3, p.Text);
    return base::Status{};
  });
  registry.Register(base::Ctx{}, m);
  const std::string env =
      R"({"_trace_id":"bench-trace3","module":"Bench","method":"Echo","params":{"text":"abc","limit":5}})";
  for (auto _ : state) benchmark::DoNotOptimize(d.RPCCall(base::Ctx{}, env));
}
BENCHMARK(BM_DispatchOnly);

// 50,000 tasks below one root: 500 parents of 99 children each, every third
// task in progress, every seventh dated, every fifth with an emoji. Filled by
// SQL into a migrated database once; each benchmark starts a core over it.
constexpr int kParents = 500;
// 500 parents and 500 * 99 = 49,500 children make 50,000 tasks, with the root on top. The queries
// below ask for p250 and c250-50, so these constants must stay above 250 and 50.
constexpr int kChildrenEach = 99;

const std::string& filledDatabase() {
  static const std::string path = [] {
    using namespace vostrel;
    // Static, so the folder lasts beyond this lambda, for every core started over the file later.
    static const bench::TempDir dir("vostrel-ffi-bench50k");
    const std::string file = dir.file("vostrel.db");
    const base::Ctx ctx;
    auto db = bench::MigratedDb(ctx, file);
    int display = 0;
    auto add = [&](sqlite::Tx& tx, const std::string& uuid, const std::string& parent, int depth) {
      ++display;
      std::optional<int64_t> start, due;
      if (display % 7 == 0) {
        // Starts spread over 30 days in milliseconds, each due three days later. Task 7 starts 7
        // days after the base; tasks without a date keep null in both columns.
        start = 1717948800000 + (display % 30) * 86400000LL;
        due = *start + 3 * 86400000LL;
      }
      (void)bench::InsertTask(ctx, tx,
                              {.uuid = uuid,
                               .title = fmt::format("task {}", display),
                               .root = "root",
                               .parent = parent,
                               .depth = depth,
                               .displayId = display,
                               .columns = {{"description", fmt::format("notes of {}", uuid)},
                                           {"status", display % 3 == 0 ? 1 : 0},
                                           {"points_centi", 10},
                                           {"start_date", sqlite::ToValue(start)},
                                           {"due_date", sqlite::ToValue(due)},
                                           {"created_at", 1718000000000 + display},
                                           {"updated_at", 1718000000000 + display}}});
      if (display % 5 == 0)
        (void)tx.exec(ctx, "INSERT INTO task_emojis (task_uuid, emoji, sort_order, updated_at) VALUES (?, '🔥', 0, 1)",
                      {uuid});
    };
    // One transaction covers all the inserts, which avoids a commit per row.
    auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      (void)bench::InsertTask(ctx, tx,
                              {.uuid = "root",
                               .title = "Inbox",
                               .root = "root",
                               .columns = {{"status", 0}, {"points_centi", 10}, {"created_at", 1}, {"updated_at", 1}}});
      for (int p = 0; p < kParents; ++p) {
        const std::string parent = fmt::format("p{}", p);
        // A parent is added just before its children, and add numbers tasks in call order: parent
        // p gets 100p + 1 and its children the next 99. So p250 is 25,001 and c250-50 is 25,052.
        // Since status, dates and emojis follow from that number, reordering these calls changes
        // the data.
        add(tx, parent, "root", 1);
        for (int c = 0; c < kChildrenEach; ++c) add(tx, fmt::format("c{}-{}", p, c), parent, 2);
      }
      return {};
    });
    if (!st) std::abort();
    (void)db->exec(ctx, "ANALYZE");
    (void)db->close();
    return file;
  }();
  return path;
}

// Owns no folder, unlike Started: the filled database stays for the next benchmark. The first one
// constructed also pays for the filling, before its timed loop begins.
struct StartedOver50k {
  StartedOver50k() {
    std::string path = filledDatabase(), offset = "480";
    FreeString(CoreInit(path.data(), offset.data(), nullptr, 0));
  }
  ~StartedOver50k() { FreeString(CoreClose()); }
};

void BM_RPCCallTask(benchmark::State& state, const char* method, const char* params) {
  StartedOver50k core;
  // params is pasted in unquoted, so it must itself be valid JSON. Doubled braces are fmt's escape
  // for single ones.
  const std::string env =
      fmt::format(R"({{"_trace_id":"bench-task","module":"Task","method":"{}","params":{}}})", method, params);
  size_t bytes = 0;
  for (auto _ : state) {
    char* reply = RPCCall(const_cast<char*>(env.c_str()));
    // The null test comes first because a string_view cannot be built from null. The search finds
    // the quoted word anywhere in the reply, not just at the top level.
    if (!reply || std::string_view(reply).find(R"("error")") != std::string_view::npos) {
      state.SkipWithError(reply ? reply : "no reply");
      // The reply is also the error message, so it is freed only after SkipWithError has taken it.
      FreeString(reply);
      // SkipWithError does not leave the loop by itself.
      break;
    }
    bytes = std::string_view(reply).size();
    FreeString(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_RPCCallTask, get_leaf, "Get", R"({"uuid":"c250-50"})")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RPCCallTask, get_parent_of_99, "Get", R"({"uuid":"p250"})")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RPCCallTask, list_filtered_first_page_of_50, "ListFiltered",
                  R"({"show_todo":true,"show_in_progress":true,"show_done":true,"show_discard":true,"limit":50})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RPCCallTask, list_filtered_page_of_50_at_offset_400, "ListFiltered",
                  R"({"show_todo":true,"show_in_progress":true,"show_done":true,"show_discard":true,"limit":50,)"
                  R"("offset":400})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RPCCallTask, list_filtered_all_descendants_page_of_50, "ListFiltered",
                  R"({"show_todo":true,"show_in_progress":true,"show_done":true,"show_discard":true,"limit":50,)"
                  R"("parent_uuid":"root","include_all_descendants":true})")
    ->Unit(benchmark::kMillisecond);
// Every third number is in progress, which makes 16,666 of the 50,000, so an offset of 10,000
// still leaves a full page.
BENCHMARK_CAPTURE(BM_RPCCallTask, list_filtered_all_descendants_in_progress_at_offset_10000, "ListFiltered",
                  R"({"show_in_progress":true,"limit":50,"offset":10000,"parent_uuid":"root",)"
                  R"("include_all_descendants":true})")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
