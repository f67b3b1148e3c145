// The tasks tab over the real core with 10,000 tasks: creation to the first painted frame with
// 50 rows and the count, a silent refresh with every task reloaded (the interface thread's own
// time, also at 100,000 tasks), one viewport of scrolling in 5,000 loaded rows, selecting the
// Inbox's whole subtree, and the list image of 100 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/channel/plugins.h"
#include "app/core_bridge/core_service.h"
#include "app/core_bridge/event_bridge.h"
#include "app/core_bridge/system_facade.h"
#include "app/platform/platform_shim.h"
#include "app/screens/tasks/task_list_view.h"
#include "app/screens/tasks/tasks_screen.h"
#include "bench/support/tasks_tab_seed.h"
#include "bench/support/qt_bench_main.h"

namespace vostrel::app {
namespace {

template <class T>
Result<T> wait(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return f.result();
}

// Waits sleeping between events, so the thread's CPU time is the interface's own work.
template <class T>
Result<T> waitIdle(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return f.result();
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The real core on a throw-away HOME: 100 projects of `children` children each, so 100 × (children + 1)
// tasks besides the Inbox.
struct BenchCore {
  explicit BenchCore(int children = 99) : children(children) {}
  int children;
  QTemporaryDir home;
  QtTimers timers;
  EventBridge events;
  std::unique_ptr<CoreService> core;
  std::optional<Task> inbox;

  static std::unique_ptr<BenchCore>& instance() {
    static std::unique_ptr<BenchCore> c;
    return c;
  }
  static std::unique_ptr<BenchCore>& large() {
    static std::unique_ptr<BenchCore> c;
    return c;
  }
  // 10,000 tasks. The core runs once per process: the 100,000-task case runs alone
  // (--benchmark_filter=100k).
  static BenchCore* get() {
    auto& c = instance();
    if (!c && !large()) {
      c = std::make_unique<BenchCore>();
      if (!c->start()) c.reset();
    }
    return c.get();
  }
  // 100,000 tasks.
  static BenchCore* getLarge() {
    auto& c = large();
    if (!c && !instance()) {
      c = std::make_unique<BenchCore>(999);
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
    // Filled in one transaction before the core opens it: one task at a time, 100,000 take hours.
    const std::string db = home.path().toStdString() + "/data/vostrel.db";
    const std::int64_t today = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();
    if (!bench::seedTasksTab(db, 100, children, today)) return false;
    if (!wait(core->init(db))) return false;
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
    // Every task is asked after the first rows; it is let finish so the next screen's first
    // page does not queue behind it in the core.
    state.PauseTiming();
    (void)wait(st.loadAllTasks());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstFrameWith50Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time reported is the interface thread's CPU time; "wall_ms" is the wait until every task is in.
void silentRefresh(benchmark::State& state, BenchCore* c) {
  if (!c) return state.SkipWithError("the core did not start, or another runs (the 100k case runs alone)");
  auto screen = makeScreen(*c);
  screen->start();
  auto& st = screen->state();
  (void)wait(st.loadTasks());
  (void)wait(st.loadAllTasks());
  double wall = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const double cpu = threadCpuSeconds();
    auto rows = st.refreshTasks();
    auto all = st.loadAllTasks();
    (void)waitIdle(rows);
    (void)waitIdle(all);
    state.SetIterationTime(threadCpuSeconds() - cpu);
    wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  }
  state.counters["all_tasks"] = static_cast<double>(st.allTasks().size());
  state.counters["wall_ms"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
}

void BM_SilentRefreshWithAllTasks(benchmark::State& state) {
  silentRefresh(state, BenchCore::get());
}
BENCHMARK(BM_SilentRefreshWithAllTasks)->Unit(benchmark::kMillisecond)->UseManualTime();

// The list image of 100 rows: measured off screen, painted and handed to the share sheet.
class CountingShare final : public engine::SharePlugin {
 public:
  void shareFiles(const QStringList& paths, const QString&, std::function<void(std::optional<QString>)> done) override {
    files += static_cast<int>(paths.size());
    done(std::nullopt);
  }
  int files = 0;
};

void BM_ListImageOf100Rows(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  CountingShare share;
  TasksScreenHost host;
  host.core = c->core.get();
  host.timers = &c->timers;
  host.share = &share;
  auto screen = std::make_unique<TasksScreen>(host, nullptr, [](bool) {});
  screen->resize(1100, 720);
  screen->show();
  auto& st = screen->state();
  (void)wait(st.loadTasks());
  if (!st.includeAllDescendants()) (void)wait(st.toggleExpandDescendants());
  while (st.tasks().size() < 100 && st.hasMore()) (void)wait(st.loadMore());
  for (auto _ : state) (void)wait(st.shareImage());
  state.counters["rows"] = static_cast<double>(st.tasks().size());
  state.counters["shared"] = share.files;
}
BENCHMARK(BM_ListImageOf100Rows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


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

// Its own process: run with --benchmark_filter=100k.
void BM_SilentRefreshWith100kTasks(benchmark::State& state) {
  silentRefresh(state, BenchCore::getLarge());
}
BENCHMARK(BM_SilentRefreshWith100kTasks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv, [] {
    vostrel::app::BenchCore::instance().reset();
    vostrel::app::BenchCore::large().reset();
  });
}
