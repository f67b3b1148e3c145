// Decoding a full 4 MiB Task.Pull answer (envelope and every record), and one
// call to a loopback server end to end.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/cloud/calls.h"
#include "core/cloud/call.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace {

using namespace vostrel;

// A pull answer of tasks just under the 4 MiB limit.
std::string PullAnswer() {
  nlohmann::json tasks = nlohmann::json::array();
  std::string body;
  // Has no end condition of its own; the size test at the bottom is the way out.
  for (int i = 0;; ++i) {
    tasks.push_back({{"uuid", fmt::format("task-{:08d}", i)},
                     {"hlc", {{"ms", 1718000000000 + i}, {"counter", 0}, {"node", "node-a"}}},
                     {"display_id", i + 1},
                     {"parent_uuid", "root"},
                     {"root_uuid", "root"},
                     {"depth", 1},
                     {"sort_order", i},
                     {"title", fmt::format("任务标题 {}", i)},
                     {"description", std::string(200, 'd')},
                     {"status", 1},
                     {"priority", 2},
                     {"progress", 0.5},
                     {"star", 0},
                     {"start_date_ms", nullptr},
                     {"created_at_ms", 1718000000000},
                     {"updated_at_ms", 1718000000000},
                     {"field_hlc", {{"title", "1718000000000.0.node-a"}, {"status", "1718000000000.1.node-a"}}},
                     {"seq", i + 1},
                     {"tag_uuids", {"t1", "t2"}}});
    // Serialising the whole array after each record would take quadratic time, so the size is
    // tested once per 100 records. A record is under 1 KB, so the answer passes 4,000,000 bytes by
    // less than 100 KB and stays below 4 MiB (4,194,304).
    if (i % 100 == 0) {
      nlohmann::json env = {{"jsonrpc", "2.0"}, {"id", "1"}, {"result", {{"code", 0}, {"msg", ""}, {"data", {{"tasks", tasks}}}}}};
      body = env.dump();
      if (body.size() > 4000000) return body;
    }
  }
}

void BM_DecodePull4MiB(benchmark::State& state) {
  const std::string body = PullAnswer();
  const base::Ctx ctx;
  for (auto _ : state) {
    // Both steps are timed: first the envelope is parsed, then its data is turned into typed
    // records.
    auto rsp = cloud::DecodeEnvelope(ctx, 200, body);
    auto pull = cloud::detail::DecodeData<cloud::PullResponse>(*rsp, cloud::ErrIncompleteTaskSync, false);
    benchmark::DoNotOptimize(pull->tasks->size());
  }
  // Lets the library report throughput in bytes per second beside the time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodePull4MiB)->Unit(benchmark::kMillisecond);

void BM_LoopbackCall(benchmark::State& state) {
  fakes::FakeCloud fake;
  // Leaving before the loop is allowed once SkipWithError has been called; the case is then
  // reported as failed.
  if (!fake.start()) {
    state.SkipWithError("fake cloud did not start");
    return;
  }
  // Set only after the start succeeded, so the calls in the loop reach a running server.
  cloud::SetTestEndpoint(fake.url());
  const base::Ctx ctx;
  for (auto _ : state) {
    auto info = cloud::FetchServerBuildInfo(ctx);
    benchmark::DoNotOptimize(info.has_value());
  }
  cloud::SetTestEndpoint("");
}
BENCHMARK(BM_LoopbackCall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
