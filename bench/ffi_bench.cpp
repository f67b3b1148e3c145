// RPC round trips through the exported RPCCall: envelope decoding, module and
// method lookup, params decoding, the call log hook and the reply text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/core_bridge/core_exports.h"
#include "core/ffi/rpc.h"

namespace {

struct Started {
  std::string dir;
  Started() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vostrel-ffi-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    std::string path = dir + "/vostrel.db", offset = "480";
    FreeString(CoreInit(path.data(), offset.data(), nullptr, 0));
  }
  ~Started() {
    FreeString(CoreClose());
    std::filesystem::remove_all(dir);
  }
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
  ffi::Registry registry;
  ffi::TaskGroup tasks;
  ffi::Dispatcher d(registry, tasks,
                    [](const base::Ctx&, std::string_view, std::string_view) { return base::Status{}; });
  auto m = std::make_shared<ffi::Module>("Bench");
  m->Add<Params, Result>("Echo", [](const base::Ctx&, Params& p, Result& r) {
    r.Items.assign(3, p.Text);
    return base::Status{};
  });
  registry.Register(base::Ctx{}, m);
  const std::string env =
      R"({"_trace_id":"bench-trace3","module":"Bench","method":"Echo","params":{"text":"abc","limit":5}})";
  for (auto _ : state) benchmark::DoNotOptimize(d.RPCCall(base::Ctx{}, env));
}
BENCHMARK(BM_DispatchOnly);

}  // namespace

BENCHMARK_MAIN();
