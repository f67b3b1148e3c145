// Interface state: a settings read answered from the cache, ranking 10k teammates for a search
// field (plain and pinyin queries), and a list of 100k tasks read from its text one task at a
// time, beside the decoding of the whole document.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/core_bridge/task_facade.h"
#include "app/models/task.h"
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

// The core's reply to a task list of 100k tasks, as text: what the worker hands back.
const std::string& taskListReply() {
  static const std::string text = [] {
    json tasks = json::array();
    for (int i = 0; i < 100'000; ++i) {
      tasks.push_back(json{{"id", i + 1},
                           {"uuid", "task-" + std::to_string(i)},
                           {"title", "任务 " + std::to_string(i)},
                           {"status", i % 4},
                           {"tags", json::array({{{"uuid", "tag-1"}, {"name", "工作"}}})},
                           {"created_at", 1741327509000},
                           {"updated_at", 1741327509000}});
    }
    return json{{"data", tasks}}.dump();
  }();
  return text;
}

// The tab's reading as it was: the list decoded into tasks, then counted.
void BM_TaskCountByDecoding(benchmark::State& state) {
  const std::string& text = taskListReply();
  for (auto _ : state) {
    auto data = CoreService::decodeReply(text);
    benchmark::DoNotOptimize(TaskFacade::parseTaskNodeList(*data).size());
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_TaskCountByDecoding)->Unit(benchmark::kMillisecond);

// Every task read from the reply's text one task at a time, without descriptions: no document
// of the whole reply is built (the settings tab now asks the core for a count instead).
void BM_TaskListReadFromText(benchmark::State& state) {
  const std::string& text = taskListReply();
  for (auto _ : state) {
    auto tasks = TaskFacade::decodeTaskListReply(text, TaskFacade::TaskListForm::withoutDescriptions);
    benchmark::DoNotOptimize(tasks->size());
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_TaskListReadFromText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

BENCHMARK_MAIN();
