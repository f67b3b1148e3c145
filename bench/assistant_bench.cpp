// The assistant's turn context on every message: the referenced tasks with
// their children, the recent session's references, "#N" mentions and the
// task figures, over flat libraries of 1,000, 20,000 and 100,000 tasks. The turn runs
// it once per model call, so its cost adds to every answer. BM_BuildContext repeats
// turns over an unchanged file (the warm turn); BM_BuildContextAfterChange writes a task
// first, BM_BuildContextAfterAMessage a chat message (the next turn of a conversation).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/repository/sqlite/activity/activity_repo.h"
#include "core/repository/sqlite/activity/ai_usage_repo.h"
#include "core/repository/sqlite/activity/chat_repo.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/assistant/ai_service.h"
#include "core/service/assistant/chat_engine.h"
#include "core/service/export_service.h"
#include "core/service/ports.h"
#include "core/service/tag_service.h"
#include "core/service/task_service.h"

namespace {

using namespace vostrel;

base::Ctx benchCtx() {
  static const base::Ctx ctx = bench::QuietCtx("assistant-bench");
  return ctx;
}

struct World {
  bench::TempDir dir{"vostrel-aibench"};
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> tasks;
  std::shared_ptr<service::ChatEngine> engine;
  std::shared_ptr<sqlite::ChatRepo> chat;
  int64_t session = 0;

  explicit World(int n) {
    const base::Ctx ctx = benchCtx();
    db = bench::MigratedDb(ctx, dir.file("tasks.db"));
    if (auto st = db->transaction(ctx, [&](sqlite::Tx& tx) { return bench::FillFlatTasks(ctx, tx, n); }); !st)
      std::abort();
    tasks = std::make_shared<sqlite::TaskRepo>(db);
    auto tags = std::make_shared<sqlite::TagRepo>(db);
    auto settingRepo = std::make_shared<sqlite::SettingRepo>(db);
    auto settings = service::AdaptSettings(settingRepo);
    chat = std::make_shared<sqlite::ChatRepo>(db);

    service::AIServiceDeps d;
    d.aiCfgRepo = std::make_shared<sqlite::AIConfigRepo>(settingRepo);
    d.chatRepo = chat;
    d.balanceRepo = std::make_shared<sqlite::BalanceRepo>(db);
    d.rtRepo = std::make_shared<sqlite::AIRequestLogRepo>(db);
    d.aiCallRepo = std::make_shared<sqlite::AICallRepo>(db);
    d.settingRepo = settings;
    d.fenceRepo = std::make_shared<sqlite::ContentFenceLogRepo>(db);
    auto ai = std::make_shared<service::AIService>(d);
    auto taskSvc = std::make_shared<service::TaskService>(tasks, tags, settings);
    auto tagSvc = std::make_shared<service::TagService>(service::TagService::Deps{tasks, tags, settings, nullptr, nullptr});
    auto exports = std::make_shared<service::ExportService>(tasks, tags, nullptr);
    engine = std::make_shared<service::ChatEngine>(service::ChatEngineDeps{
        ai, taskSvc, tagSvc, tasks, chat, std::make_shared<sqlite::SessionRepo>(db), exports, 10});
    auto s = engine->CreateSession(ctx, "bench", "");
    if (!s) std::abort();
    session = s->ID;
    // Ten recent messages, each naming two tasks.
    for (int i = 0; i < 10; ++i) {
      domain::ChatMessage m;
      m.MessageID = fmt::format("m{}", i);
      m.Role = i % 2 ? "assistant" : "user";
      m.Content = "看看这两个任务";
      m.SessionID = session;
      m.TaskRefs = {fmt::format("t{}", 100 + 2 * i), fmt::format("t{}", 101 + 2 * i)};
      if (!chat->SaveMessage(ctx, m, "agent")) std::abort();
    }
  }
};

World& worldOf(int n) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[n];
  if (!w) w = std::make_unique<World>(n);
  return *w;
}

// Args: tasks in the library, referenced tasks (the root among them, with every other task its child).
void BM_BuildContext(benchmark::State& state) {
  World& w = worldOf(static_cast<int>(state.range(0)));
  std::vector<std::string> refs;
  for (int i = 0; i < state.range(1); ++i) refs.push_back(fmt::format("t{}", i + 2));
  if (state.range(2)) refs.push_back("t1");
  const std::string text = "把 #12 和 #13 移到 #14 下面，再看看 #15、#16";
  const base::Ctx ctx = benchCtx();
  for (auto _ : state) benchmark::DoNotOptimize(w.engine->BuildContext(ctx, w.session, refs, text));
}
BENCHMARK(BM_BuildContext)
    ->ArgNames({"tasks", "refs", "root"})
    ->Args({1000, 0, 0})
    ->Args({1000, 20, 0})
    ->Args({20000, 0, 0})
    ->Args({20000, 20, 0})
    ->Args({1000, 20, 1})
    ->Args({20000, 20, 1})
    ->Args({100000, 20, 1})
    ->Unit(benchmark::kMillisecond);

// A turn with the root and 20 other tasks referenced, each after `before` (not timed).
void turnsAfter(benchmark::State& state, const std::function<void(World&, const base::Ctx&)>& before) {
  World& w = worldOf(static_cast<int>(state.range(0)));
  std::vector<std::string> refs;
  for (int i = 0; i < 20; ++i) refs.push_back(fmt::format("t{}", i + 2));
  refs.push_back("t1");
  const std::string text = "把 #12 和 #13 移到 #14 下面，再看看 #15、#16";
  const base::Ctx ctx = benchCtx();
  for (auto _ : state) {
    state.PauseTiming();
    before(w, ctx);
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.engine->BuildContext(ctx, w.session, refs, text));
  }
}

// The first turn after a task write: the kept counts are read again.
void BM_BuildContextAfterChange(benchmark::State& state) {
  turnsAfter(state, [](World& w, const base::Ctx& ctx) {
    if (!w.db->exec(ctx, "UPDATE tasks SET title = title WHERE uuid = 't30'")) std::abort();
  });
}
BENCHMARK(BM_BuildContextAfterChange)
    ->ArgNames({"tasks"})
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The next turn in a conversation: the last turn stored its messages, no task changed.
void BM_BuildContextAfterAMessage(benchmark::State& state) {
  turnsAfter(state, [](World& w, const base::Ctx& ctx) {
    static int n = 0;  // message ids stay unique over the runs the library makes
    domain::ChatMessage m;
    m.MessageID = fmt::format("next{}", n++);
    m.Role = "user";
    m.Content = "再看一下";
    m.SessionID = w.session;
    if (!w.chat->SaveMessage(ctx, m, "agent")) std::abort();
  });
}
BENCHMARK(BM_BuildContextAfterAMessage)
    ->ArgNames({"tasks"})
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
