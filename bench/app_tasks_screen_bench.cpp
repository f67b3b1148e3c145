// The tasks tab over the real core with 10,000 tasks: creation to the first painted frame with
// 50 rows and the count, a silent refresh with every task reloaded, one viewport of scrolling
// in 5,000 loaded rows, and selecting the Inbox's whole subtree.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/event_bridge.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/platform/platform_shim.h"
#include "app/screens/tasks/task_list_view.h"
#include "app/screens/tasks/tasks_screen.h"
#include "bench/support/qt_bench_main.h"

namespace vostrel::app {
namespace {

template <class T>
Result<T> wait(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return f.result();
}

// The real core on a throw-away HOME with 10,000 tasks: 100 projects of 99 children each.
struct BenchCore {
  QTemporaryDir home;
  QtTimers timers;
  EventBridge events;
  std::unique_ptr<CoreService> core;
  std::optional<Task> inbox;

  static std::unique_ptr<BenchCore>& instance() {
    static std::unique_ptr<BenchCore> c;
    return c;
  }
  static BenchCore* get() {
    auto& c = instance();
    if (!c) {
      c = std::make_unique<BenchCore>();
      if (!c->start()) c.reset();
    }
    return c.get();
  }
  bool start() {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
    auto bound = bindCoreExports(platform::loadCoreLibrary());
    if (!bound) return false;
    CoreServiceDeps d;
    d.bindings = *bound;
    d.timers = &timers;
    d.events = &events;
    const std::string logs = home.path().toStdString() + "/logs";
    d.logDirectory = [logs] { return Result<std::string>(logs); };
    core = std::make_unique<CoreService>(std::move(d));
    QDir(home.path()).mkpath("data");
    if (!wait(core->init(home.path().toStdString() + "/data/vostrel.db"))) return false;
    TaskFacade tasks(*core);
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    for (int p = 0; p < 100; ++p) {
      NewTask project;
      project.title = "项目" + std::to_string(p);
      project.startDate = project.dueDate = today;
      auto made = wait(tasks.createTask(TraceContext::create(), project));
      if (!made) return false;
      for (int c = 0; c < 99; ++c) {
        NewTask child;
        child.title = "任务" + std::to_string(p) + "-" + std::to_string(c);
        child.parentUUID = made->uuid();
        child.startDate = child.dueDate = today;
        if (!wait(tasks.createTask(TraceContext::create(), child))) return false;
      }
    }
    auto root = wait(SystemFacade(*core).getInboxTask());
    if (root) inbox = *root;
    return true;
  }
  ~BenchCore() {
    if (core) (void)core->close();
  }
};

std::unique_ptr<TasksScreen> makeScreen(BenchCore& c) {
  TasksScreenHost host;
  host.core = c.core.get();
  host.timers = &c.timers;
  auto screen = std::make_unique<TasksScreen>(host, nullptr, [](bool) {});
  screen->resize(1100, 720);
  return screen;
}

void BM_FirstFrameWith50Rows(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  for (auto _ : state) {
    auto screen = makeScreen(*c);
    screen->show();
    auto& st = screen->state();
    while (st.isLoading() || st.tasks().size() < 50) QApplication::processEvents(QEventLoop::AllEvents, 1);
    benchmark::DoNotOptimize(screen->grab().size());
  }
}
BENCHMARK(BM_FirstFrameWith50Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SilentRefreshWithAllTasks(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  auto screen = makeScreen(*c);
  screen->start();
  auto& st = screen->state();
  (void)wait(st.loadTasks());
  for (auto _ : state) {
    (void)wait(st.refreshTasks());
    (void)wait(st.loadAllTasks());
  }
  state.counters["all_tasks"] = static_cast<double>(st.allTasks().size());
}
BENCHMARK(BM_SilentRefreshWithAllTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollOneViewportIn5000Rows(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  auto screen = makeScreen(*c);
  screen->show();
  auto& st = screen->state();
  (void)wait(st.loadTasks());
  if (!st.includeAllDescendants()) (void)wait(st.toggleExpandDescendants());
  while (st.tasks().size() < 5000 && st.hasMore()) (void)wait(st.loadMore());
  TaskListView* list = screen->list();
  const int page = list->viewport()->height();
  int at = list->contentHeight() / 2;
  for (auto _ : state) {
    at = (at + page) % std::max(1, list->contentHeight() - page);
    list->jumpTo(at);
  }
  state.counters["rows"] = static_cast<double>(st.tasks().size());
  state.counters["cards"] = static_cast<double>(list->cardCount());
}
BENCHMARK(BM_ScrollOneViewportIn5000Rows)->Unit(benchmark::kMicrosecond);

void BM_SelectTheInboxSubtree(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c || !c->inbox) return state.SkipWithError("the core did not start");
  auto screen = makeScreen(*c);
  auto& st = screen->state();
  (void)wait(st.loadAllTasks());
  for (auto _ : state) {
    st.enterSelectionMode(*c->inbox);
    benchmark::DoNotOptimize(st.selectedUUIDs().size());
    st.exitSelectionMode();
  }
}
BENCHMARK(BM_SelectTheInboxSubtree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv, [] {
    vostrel::app::BenchCore::instance().reset();
  });
}
