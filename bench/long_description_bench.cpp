// A task with a description of 10 MB and of 50 MB over the real core, as a user meets it: the tasks
// tab loading its rows (the first page and every task) and painting them, then the task opened in
// its edit screen and in its detail page, each until its loads have answered, the description is
// in its editor or preview, and the page is painted; and a character typed into the long text in
// the edit screen, with the draft that autosaves it. Each reports the longest stretch the
// interface thread spent without coming back to its event loop ("slice_ms", the figure a click
// waits behind), and the longest by the thread's processor time ("slice_cpu_ms", the same on a
// busy machine); the time is the whole phase, the screen's going included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/event_bridge.h"
#include "app/core_bridge/task_facade.h"
#include "app/editor/auto_number_controller.h"
#include "app/platform/platform_shim.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/services/description_drafts.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/mention/mention_text_field.h"
#include "bench/support/qt_bench_main.h"
#include "bench/support/slice_watch.h"

namespace vostrel::app {
namespace {

template <class T>
T await(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!f.result()) {
    std::fprintf(stderr, "bench_long_description: %s\n", f.result().error().text().c_str());
    std::abort();
  }
  return *f.result();
}

// Turns the loop without waiting until `done`, each turn a slice of its own.
template <class Done>
void turnUntil(bench::SliceWatch& watch, Done done) {
  while (!done()) watch.turn();
}

// Markdown paragraphs of plain Chinese text with a heading now and then, `mb` megabytes of UTF-8.
std::string longDescription(int mb) {
  std::string out;
  const std::string line = "这是一段很长的任务描述，用来检查界面在大文本下是否仍然流畅。\n";
  const std::size_t size = static_cast<std::size_t>(mb) * 1024 * 1024;
  out.reserve(size + 256);
  for (int i = 0; out.size() < size; ++i) {
    if (i % 200 == 0) out += "\n## 第 " + std::to_string(i / 200 + 1) + " 节\n\n";
    out += line;
  }
  return out;
}

struct BenchCore {
  QTemporaryDir home;
  QtTimers timers;
  EventBridge events;
  std::unique_ptr<CoreService> core;
  std::map<int, std::string> taskOf;  // by megabytes
  std::string ordinaryUuid;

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
    Future<Unit> started = core->init(home.path().toStdString() + "/data/vostrel.db");
    while (!started.ready()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!started.result()) return false;
    installDescriptionContext(
        std::make_shared<const DescriptionContext>(DescriptionContext::of(*core, timers, nullptr, nullptr)));
    return true;
  }
  // One task with the long description, under the Inbox beside 30 ordinary ones; a task of an
  // earlier size is emptied, so the list holds one long description at a time.
  Task task(int mb) {
    TaskFacade tasks(*core);
    if (taskOf.empty()) {
      for (int i = 0; i < 30; ++i) {
        NewTask n;
        n.title = "普通任务 " + std::to_string(i);
        const Task t = await(tasks.createTask(TraceContext::create(), n));
        if (i == 0) ordinaryUuid = t.uuid();
      }
    }
    if (!taskOf.count(mb)) {
      for (const auto& [size, uuid] : taskOf) {
        (void)await(tasks.updateTaskDescription(TraceContext::create(), uuid, ""));
      }
      taskOf.clear();
      NewTask n;
      n.title = "长描述 " + std::to_string(mb) + " MB";
      const Task t = await(tasks.createTask(TraceContext::create(), n));
      (void)await(tasks.updateTaskDescription(TraceContext::create(), t.uuid(), longDescription(mb)));
      taskOf[mb] = t.uuid();
    }
    return *await(tasks.getTask(TraceContext::create(), taskOf[mb]));
  }
  // One of the ordinary tasks, with a short description.
  Task ordinary() {
    TaskFacade tasks(*core);
    (void)await(tasks.updateTaskDescription(TraceContext::create(), ordinaryUuid, "## 目标\n写完"));
    return *await(tasks.getTask(TraceContext::create(), ordinaryUuid));
  }
  ~BenchCore() {
    if (core) (void)core->close();
  }
};

// What one phase found: the longest slices by the clock and by the thread's processor time.
struct Slices {
  double wall = 0, cpu = 0;
  void add(const bench::SliceWatch& watch) {
    wall = std::max(wall, watch.longestMs());
    cpu = std::max(cpu, watch.longestCpuMs());
  }
  void report(benchmark::State& state) const {
    state.counters["slice_ms"] = wall;
    state.counters["slice_cpu_ms"] = cpu;
  }
};

// The screen goes, as the back control takes it down, and what it left posted runs.
template <class Screen>
void dispose(std::unique_ptr<Screen>& screen, bench::SliceWatch& watch) {
  watch.measure([&] {
    screen.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  });
  for (int i = 0; i < 20; ++i) watch.turn();
}

// The tab from its creation until the first page and every task are in and the rows are painted.
void openTasksTab(BenchCore& c, bench::SliceWatch& watch) {
  TasksScreenHost host;
  host.core = c.core.get();
  host.timers = &c.timers;
  auto screen = std::make_unique<TasksScreen>(host, nullptr, [](bool) {});
  screen->resize(1100, 720);
  watch.measure([&] {
    screen->show();
    screen->start();
  });
  auto& st = screen->state();
  Future<Unit> all = st.loadAllTasks();
  turnUntil(watch, [&] { return !st.isLoading() && st.tasks().size() > 30 && all.ready(); });
  watch.measure([&] { benchmark::DoNotOptimize(screen->grab().width()); });
  for (int i = 0; i < 20; ++i) watch.turn();
  dispose(screen, watch);
}

// The edit screen a tap on the row opens, with the row's task, until the description is in its
// editor and the page is painted.
void openEditScreen(BenchCore& c, const Task& task, bench::SliceWatch& watch) {
  std::unique_ptr<EditTaskScreen> screen;
  watch.measure([&] {
    EditTaskScreenDeps d;
    d.state.core = c.core.get();
    d.state.timers = &c.timers;
    screen = std::make_unique<EditTaskScreen>(task, d);
    screen->resize(520, 900);
    screen->show();
  });
  Future<Unit> loaded = screen->loaded();
  turnUntil(watch, [&] { return loaded.ready() && !screen->state().description().loading(); });
  for (int i = 0; i < 50; ++i) watch.turn();
  watch.measure([&] { benchmark::DoNotOptimize(screen->grab().width()); });
  for (int i = 0; i < 20; ++i) watch.turn();
  dispose(screen, watch);
}

// The edit screen as above, its text all in its field, then only what follows counted: a
// character typed at the end of the long text, the draft autosaved after the wait, the screen's going.
void typeInEditScreen(BenchCore& c, const Task& task, bench::SliceWatch& watch) {
  EditTaskScreenDeps d;
  d.state.core = c.core.get();
  d.state.timers = &c.timers;
  auto screen = std::make_unique<EditTaskScreen>(task, d);
  screen->resize(520, 900);
  screen->show();
  Future<Unit> loaded = screen->loaded();
  // The description's field: the one whose controller holds the long text.
  auto longField = [&]() -> MentionTextField* {
    for (auto* f : screen->findChildren<MentionTextField*>())
      if (f->controller().text().size() > MentionTextField::kPieceChars) return f;
    return nullptr;
  };
  MentionTextField* field = nullptr;
  while (!(loaded.ready() && (field = longField()) && !field->loading()))
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  for (int i = 0; i < 50; ++i) QApplication::processEvents();
  field->setFocus();
  QTextCursor end = field->textCursor();
  end.movePosition(QTextCursor::End);
  field->setTextCursor(end);
  watch.reset();
  watch.measure([&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(field, &press);
  });
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(TaskDraftService::kAutosaveDelayMs + 1000);
  while (std::chrono::steady_clock::now() < until) watch.turn();
  dispose(screen, watch);
}

// The detail page with its rendered description, until its loads have answered and it is painted.
void openDetailPage(BenchCore& c, const Task& task, bench::SliceWatch& watch) {
  TaskDetailEnv env;
  env.core = c.core.get();
  env.timers = &c.timers;
  std::unique_ptr<TaskDetailScreen> screen;
  watch.measure([&] {
    screen = std::make_unique<TaskDetailScreen>(task, env);
    screen->resize(480, 900);
    screen->show();
  });
  auto& s = screen->state();
  turnUntil(watch, [&] { return !s.pathLoading() && !s.dependenciesLoading() && !s.referencesLoading(); });
  for (int i = 0; i < 200; ++i) watch.turn();
  watch.measure([&] { benchmark::DoNotOptimize(screen->grab().width()); });
  dispose(screen, watch);
}

// Each screen is opened once over an ordinary task before it is measured: a running program has
// loaded the fonts and styles the first screen of the kind loads, whatever its task holds.
void BM_TasksTabWithALongDescription(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  (void)c->task(static_cast<int>(state.range(0)));
  Slices slices;
  for (auto _ : state) {
    bench::SliceWatch watch;
    openTasksTab(*c, watch);
    slices.add(watch);
  }
  slices.report(state);
}
BENCHMARK(BM_TasksTabWithALongDescription)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EditScreenOfALongDescription(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  const Task task = c->task(static_cast<int>(state.range(0)));
  {
    bench::SliceWatch warm;
    openEditScreen(*c, c->ordinary(), warm);
  }
  Slices slices;
  for (auto _ : state) {
    bench::SliceWatch watch;
    openEditScreen(*c, task, watch);
    slices.add(watch);
  }
  slices.report(state);
}
BENCHMARK(BM_EditScreenOfALongDescription)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TypingInALongDescription(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  const Task task = c->task(static_cast<int>(state.range(0)));
  {
    bench::SliceWatch warm;
    openEditScreen(*c, c->ordinary(), warm);
  }
  Slices slices;
  for (auto _ : state) {
    bench::SliceWatch watch;
    typeInEditScreen(*c, task, watch);
    slices.add(watch);
  }
  slices.report(state);
}
BENCHMARK(BM_TypingInALongDescription)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DetailPageOfALongDescription(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  const Task task = c->task(static_cast<int>(state.range(0)));
  {
    bench::SliceWatch warm;
    openDetailPage(*c, c->ordinary(), warm);
  }
  Slices slices;
  for (auto _ : state) {
    bench::SliceWatch watch;
    openDetailPage(*c, task, watch);
    slices.add(watch);
  }
  slices.report(state);
}
BENCHMARK(BM_DetailPageOfALongDescription)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  // The heap as the program sets it up.
  return vostrel::bench::runWidgetBenchmarks(
      argc, argv, [] { vostrel::app::BenchCore::instance().reset(); },
      [](QApplication&) { vostrel::app::platform::keepLargeBlocksMapped(); });
}
