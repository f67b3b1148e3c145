// Interface state: a settings read answered from the cache, ranking 10k teammates for a search
// field (plain and pinyin queries), and the settings tab's task-count reading over 100k tasks.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/models/task.h"
#include "app/shell/settings_tab.h"
#include "app/state/settings_store.h"
#include "app/state/teammate_match.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

// A backend that answers at once, so only the cache is measured.
class MemoryBackend final : public SettingsBackend {
 public:
  std::map<std::string, std::string> values;
  Future<std::map<std::string, std::string>> fetchAll() override { return Future<std::map<std::string, std::string>>::done(values); }
  Future<std::optional<std::string>> fetchOne(const std::string&) override {
    return Future<std::optional<std::string>>::done(std::nullopt);
  }
  Future<Unit> put(const std::string& k, const std::string& v) override {
    values[k] = v;
    return Future<Unit>::done(ok());
  }
};

void BM_CachedSettingsGet(benchmark::State& state) {
  MemoryBackend backend;
  for (int i = 0; i < 200; ++i) backend.values["key_" + std::to_string(i)] = std::to_string(i);
  SettingsStore store(backend, [] { return 1; });
  (void)store.get("key_0");
  for (auto _ : state) {
    auto f = store.get("key_137");
    benchmark::DoNotOptimize(f.result());
  }
}
BENCHMARK(BM_CachedSettingsGet);

std::vector<Teammate> teammates(int n) {
  static const char* kSurnames[] = {"张", "王", "李", "赵", "刘"};
  static const char* kPinyin[] = {"zhang", "wang", "li", "zhao", "liu"};
  std::vector<Teammate> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const bool cjk = i % 2 == 0;
    const std::string nick = cjk ? std::string(kSurnames[i % 5]) + "同学" + std::to_string(i) : "member" + std::to_string(i);
    out.push_back(Teammate::fromJson(json{{"uuid", "m-" + std::to_string(i)},
                                          {"nickname", nick},
                                          {"account_id", i % 3 ? "" : "acct" + std::to_string(i)},
                                          {"pinyin_full", cjk ? std::string(kPinyin[i % 5]) + "tongxue" : ""},
                                          {"pinyin_initials", cjk ? std::string(1, kPinyin[i % 5][0]) + "tx" : ""},
                                          {"sort_key", nick},
                                          {"created_at", 1741327509000},
                                          {"updated_at", 1741327509000}}));
  }
  return out;
}

void BM_RankTeammates(benchmark::State& state, const char* query) {
  const std::vector<Teammate> all = teammates(10'000);
  for (auto _ : state) benchmark::DoNotOptimize(rankTeammateMatches(query, all));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK_CAPTURE(BM_RankTeammates, plain, "member1");
BENCHMARK_CAPTURE(BM_RankTeammates, pinyin, "ztx");

void BM_TaskCountReading(benchmark::State& state) {
  json reply = json::array();
  for (int i = 0; i < 100'000; ++i) {
    reply.push_back(json{{"id", i + 1},
                         {"uuid", "task-" + std::to_string(i)},
                         {"title", "任务 " + std::to_string(i)},
                         {"created_at", 1741327509000},
                         {"updated_at", 1741327509000}});
  }
  SettingsTabDeps d;
  d.dbPath = "/nonexistent/vostrel.db";
  // As the tab reads it: the core's list decoded into tasks, then counted.
  d.countTasks = [&reply] {
    std::vector<Task> tasks;
    tasks.reserve(reply.size());
    for (const auto& j : reply) tasks.push_back(Task::fromJson(j));
    return Future<std::int64_t>::done(static_cast<std::int64_t>(tasks.size()));
  };
  SettingsTabModel model(std::move(d));
  for (auto _ : state) {
    auto f = model.loadReadings();
    benchmark::DoNotOptimize(f.ready());
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_TaskCountReading)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

BENCHMARK_MAIN();
