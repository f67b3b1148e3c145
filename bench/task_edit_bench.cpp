// The edit screens on the real core: the task edit screen of a task with a 3,000-character
// description and 128 comments and change-log entries, from construction to the first paint with
// every load answered; one keystroke in its title row; the tag edit screen over 5,000 teammates
// of whom 2,000 carry the tag.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/platform/platform_shim.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/task_edit/tag_edit.h"
#include "app/widgets/row_controls.h"
#include "bench/support/qt_bench_main.h"

namespace vostrel::app {
namespace {

// Times the task and tag edit screens from construction to a grabbed image, along with a title
// change and the two section loads. BenchCore starts the core once, on the first get(), and
// heavyTask() seeds its task on first use and keeps it. Four benchmarks fetch that task before
// their timed loop, so seeding stays out of the figures; the tag benchmark needs just the core and
// timers and takes its people from vectors. await() pumps Qt events until a future is ready, and
// main's callback drops the core.
template <class T>
T await(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return *f.result();
}

// Declared so that the core is destroyed before the event bridge and timers it points to, and the
// temporary directory after all of them.
struct BenchCore {
  QTemporaryDir home;
  QtTimers timers;
  EventBridge events;
  std::unique_ptr<CoreService> core;
  // Empty until heavyTask() first runs, so a run of the tag benchmark alone doesn't pay for the
  // seeding.
  std::optional<Task> heavy;

  static std::unique_ptr<BenchCore>& instance() {
    static std::unique_ptr<BenchCore> c;
    return c;
  }
  // Returns null when the core can't start. The pointer is emptied then, so a later benchmark
  // makes a fresh attempt.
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
    // XDG_DATA_HOME takes precedence over the default below HOME, so a value inherited from the
    // user's session would lead out of the temporary directory.
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
    auto bound = bindCoreExports(platform::loadCoreLibrary());
    if (!bound) return false;
    CoreServiceDeps d;
    d.bindings = *bound;
    d.timers = &timers;
    d.events = &events;
    const std::string logs = home.path().toStdString() + "/logs";
    // Holds its own copy of the path, since the core keeps the callback after start() returns.
    d.logDirectory = [logs] { return Result<std::string>(logs); };
    core = std::make_unique<CoreService>(std::move(d));
    QDir(home.path()).mkpath("data");
    Future<Unit> started = core->init(home.path().toStdString() + "/data/vostrel.db");
    while (!started.ready()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return started.result().has_value();
  }
  // The task with a long description, 128 comments and 128 change-log entries.
  const Task& heavyTask() {
    if (heavy) return *heavy;
    NewTask n;
    n.title = "季度复盘";
    Task t = await(TaskFacade(*core).createTask(TraceContext::create(), n));
    // The length is taken from a QString, in UTF-16 units, because the std::string counts bytes,
    // three for each Chinese character here. The repeated piece has 28 units: 107 copies give
    // 2,996, so one more is added and the text ends at 3,024.
    std::string text;
    while (QString::fromStdString(text).size() < 3000) text += "这是一段用于测量的任务描述，包含列表与段落。\n- 条目\n";
    await(TaskFacade(*core).updateTaskDescription(TraceContext::create(), t.uuid(), text));
    for (int i = 0; i < 128; ++i) {
      await(HistoryFacade(*core).addTaskComment(TraceContext::create(), t.uuid(), fmt::format("第 {} 条评论", i)));
      // The number makes each title new, so no update repeats the stored value.
      await(TaskFacade(*core).updateTaskTitle(TraceContext::create(), t.uuid(), fmt::format("季度复盘 {}", i)));
    }
    // The change log is written behind the core's calls; give it time to land.
    for (int i = 0; i < 50; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // `t` still holds the task as it was created; the screens need the stored description and the
    // last title.
    heavy = *await(TaskFacade(*core).getTask(TraceContext::create(), t.uuid()));
    return *heavy;
  }
  // Closes the core while the timers and the event bridge still exist, as members are destroyed
  // after this body. The pointer is null if start() gave up before creating the core.
  ~BenchCore() {
    if (core) (void)core->close();
  }
};

// Lends the screen pointers into BenchCore, which must therefore outlive it. The title limit is a
// fixed 25, answered without asking the core.
EditTaskScreenDeps deps(BenchCore& c) {
  EditTaskScreenDeps d;
  d.state.core = c.core.get();
  d.state.timers = &c.timers;
  d.state.titleLimit = [] { return std::optional<int>(25); };
  return d;
}

void BM_EditScreenToFirstPaint(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  const Task task = c->heavyTask();
  for (auto _ : state) {
    auto screen = std::make_unique<EditTaskScreen>(task, deps(*c));
    screen->resize(520, 900);
    screen->show();
    // loaded() isn't taken as proof that the comments are in, so the loop below also waits for
    // their count. Its 128 must match the number seeded in heavyTask(): with fewer comments it
    // would never end.
    await(screen->loaded());
    while (screen->state().commentCount() < 128) QApplication::processEvents(QEventLoop::AllEvents, 2);
    QApplication::processEvents();
    // Renders the widget into a pixmap straight away, so the paint is counted without waiting for
    // the window system. The screen's destruction at the end of the round is counted too.
    benchmark::DoNotOptimize(screen->grab().width());
  }
}
BENCHMARK(BM_EditScreenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same screen painted before any load has answered, to tell the screen's own cost apart.
void BM_EditScreenBeforeLoads(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  const Task task = c->heavyTask();
  for (auto _ : state) {
    auto screen = std::make_unique<EditTaskScreen>(task, deps(*c));
    screen->resize(520, 900);
    screen->show();
    // No events are processed between show() and this grab, so answers that need the event loop
    // can't have reached the screen yet.
    benchmark::DoNotOptimize(screen->grab().width());
    state.PauseTiming();
    // Lets the started loads finish before the screen goes, off the clock, so they don't spill
    // into the next round.
    await(screen->loaded());
    screen.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditScreenBeforeLoads)->Unit(benchmark::kMillisecond)->Iterations(10);

// The two section loads alone, as the core answers them.
void BM_SectionLoads(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  const Task task = c->heavyTask();
  for (auto _ : state) {
    // The second request is sent after the first has answered, so a round is the sum of both
    // loads.
    benchmark::DoNotOptimize(
        await(HistoryFacade(*c->core).getEntityComments(TraceContext::create(), "task", task.uuid())).size());
    benchmark::DoNotOptimize(
        await(HistoryFacade(*c->core).getEntityChangeLogs(TraceContext::create(), "task", task.uuid()))->size());
  }
}
BENCHMARK(BM_SectionLoads)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TitleKeystroke(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  // One screen serves the whole run, so the figure holds the title change and not the
  // construction.
  EditTaskScreen screen(c->heavyTask(), deps(*c));
  screen.resize(520, 900);
  screen.show();
  await(screen.loaded());
  // The text is eight characters plus i % 100, nine or ten in all and within the limit of 25.
  // Neighbouring rounds always differ (99 is followed by 0), so the setter never gets the text it
  // already has.
  int i = 0;
  for (auto _ : state) {
    // The counter, the border and the save bar follow each keystroke.
    screen.state().setTitleText(QStringLiteral("季度复盘补充说明%1").arg(i++ % 100));
    benchmark::DoNotOptimize(screen.titleCounter()->shownText().size());
  }
}
BENCHMARK(BM_TitleKeystroke)->Unit(benchmark::kMicrosecond);

void BM_TagEditWith5kTeammates(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  std::vector<Teammate> mates;
  std::vector<std::string> members;
  for (int i = 0; i < 5000; ++i) {
    const std::string uuid = fmt::format("mate-{}", i);
    mates.push_back(Teammate::fromJson({{"uuid", uuid}, {"nickname", fmt::format("成员{}", i)},
                                        {"created_at", 1740787200000}, {"updated_at", 1740787200000}}));
    // Picks the first two of every five, 0, 1, 5, 6 and so on: 2,000 of the 5,000.
    if (i % 5 < 2) members.push_back(uuid);
  }
  const Tag tag = Tag::fromJson({{"id", 1}, {"uuid", "tag-bench"}, {"name", "核心"}, {"color", "#1976D2"},
                                 {"task_count", 12}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}});
  for (auto _ : state) {
    TagEditRequest r;
    r.tag = tag;
    // Both loaders refer to vectors that outlive the screen and copy them into futures that are
    // already done, so the copies are timed but no core call is.
    r.loadTeammates = [&] { return Future<std::vector<Teammate>>::done(mates); };
    r.loadMemberUuids = [&](const std::string&) { return Future<std::vector<std::string>>::done(members); };
    TagEditScreenDeps d;
    d.core = c->core.get();
    d.timers = &c->timers;
    TagEditScreen screen(r, d);
    screen.resize(520, 900);
    screen.show();
    // One round of events between show() and the grab lets posted work run; no wait loop is
    // needed, as both lists are answered at once.
    QApplication::processEvents();
    benchmark::DoNotOptimize(screen.grab().width());
  }
}
BENCHMARK(BM_TagEditWith5kTeammates)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  // The core is dropped through this callback and not left to static destruction; if no benchmark
  // started it, the reset does nothing.
  return vostrel::bench::runWidgetBenchmarks(argc, argv, [] {
    vostrel::app::BenchCore::instance().reset();
  });
}
