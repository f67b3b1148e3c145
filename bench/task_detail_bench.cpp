// The task detail page over the real core: a task with 128 comments and change-log entries, 20
// dependencies, 10 references, a four-level path and a 3,000-character description with a
// diagram, from construction to the first paint with every load answered; the three reloads on
// return; and 128 change-log entries with segments built into the section.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/core_service.h"
#include "app/core_bridge/event_bridge.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/platform/platform_shim.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/widgets/sections/change_log_section.h"
#include "app/widgets/sections/comment_section.h"
#include "app/widgets/markdown/description_preview.h"
#include "bench/support/qt_bench_main.h"

namespace vostrel::app {
namespace {

// Times the task detail page and its parts, pumping Qt events by hand while a future is pending.
// Three benchmarks share one BenchCore, which the first call to get() starts and seeds ahead of
// the timed loop. The change-log and comment section benchmarks need no core: they feed their
// sections from vectors through futures that are already done. During seeding await() turns a
// future into its value and aborts the process on an error, so nothing is timed on half-seeded
// data. main hands the runner a callback that drops the shared core.
template <class T>
T await(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!f.result()) {
    std::fprintf(stderr, "bench_task_detail: %s\n", f.result().error().text().c_str());
    std::abort();
  }
  return *f.result();
}

// Member order matters: members are destroyed from the last to the first, so the core goes before
// the event bridge and timers it holds pointers to, and the temporary directory with the database
// goes last.
struct BenchCore {
  QTemporaryDir home;
  QtTimers timers;
  EventBridge events;
  std::unique_ptr<CoreService> core;
  Task task;

  // Hands out the owning pointer itself, so that get() can fill it and the callback in main can
  // empty it ahead of static destruction.
  static std::unique_ptr<BenchCore>& instance() {
    static std::unique_ptr<BenchCore> c;
    return c;
  }
  // A failed start leaves the pointer empty: the caller gets null and skips its benchmark, and the
  // next call tries again with a new directory.
  static BenchCore* get() {
    auto& c = instance();
    if (!c) {
      c = std::make_unique<BenchCore>();
      if (!c->start()) c.reset();
    }
    return c.get();
  }

  bool start() {
    // Set before the core library is loaded, so that code which looks up the home directory finds
    // the temporary one and not the user's.
    qputenv("HOME", home.path().toUtf8());
    auto bound = bindCoreExports(platform::loadCoreLibrary());
    if (!bound) return false;
    CoreServiceDeps d;
    d.bindings = *bound;
    d.timers = &timers;
    d.events = &events;
    std::string logs = home.path().toStdString() + "/logs";
    // Captures the path by value, because the callback moves into the core and outlives this
    // function.
    d.logDirectory = [logs] { return Result<std::string>(logs); };
    core = std::make_unique<CoreService>(std::move(d));
    // The database file is to lie in this directory, so it is made before init gets the path.
    QDir(home.path()).mkpath("data");
    Future<Unit> started = core->init(home.path().toStdString() + "/data/vostrel.db");
    while (!started.ready()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!started.result()) return false;
    seed();
    return true;
  }

  // Fills the database through the same facades the app uses. Each call is awaited before the
  // next, since later steps need the uuids of earlier ones.
  void seed() {
    TaskFacade tasks(*core);
    BatchFacade batch(*core);
    HistoryFacade history(*core);
    auto make = [&](const std::string& title, std::optional<std::string> parent) {
      NewTask t;
      t.title = title;
      t.parentUUID = std::move(parent);
      return await(tasks.createTask(TraceContext::create(), t));
    };
    // Four levels: the inbox, a project, a phase, the task.
    const Task project = make("产品发布", std::nullopt);
    const Task step = make("上线准备", project.uuid());
    task = make("编写上线检查清单", step.uuid());
    std::string desc = "## 目标\n\n```mermaid\nflowchart LR\n  A[迁移] --> B[评审]\n  B --> C[上线]\n```\n\n";
    // Each link carries the uuid of a task created just before it, so the ten targets exist by the
    // time the description is stored.
    for (int i = 0; i < 10; ++i) {
      const Task ref = make("引用任务 " + std::to_string(i), step.uuid());
      desc += "- 参考 [引用任务 " + std::to_string(i) + "](task:" + ref.uuid() + ")\n";
    }
    while (desc.size() < 3000 * 2) desc += "上线前逐项核对配置、监控与回滚预案。";
    await(tasks.updateTaskDescription(TraceContext::create(), task.uuid(), desc));
    for (int i = 0; i < 20; ++i) {
      const Task peer = make("依赖任务 " + std::to_string(i), step.uuid());
      // Puts the task on both sides of the relation: the ten odd peers are passed second, the ten
      // even ones first.
      if (i % 2) {
        await(batch.addDependency(TraceContext::create(), task.uuid(), peer.uuid()));
      } else {
        await(batch.addDependency(TraceContext::create(), peer.uuid(), task.uuid()));
      }
    }
    // Each round writes a title that differs from the one before (v0, v1, up to v127), so every
    // update is a real change.
    for (int i = 0; i < 128; ++i) {
      await(history.addTaskComment(TraceContext::create(), task.uuid(), "第 " + std::to_string(i) + " 条评论"));
      await(tasks.updateTaskTitle(TraceContext::create(), task.uuid(), "编写上线检查清单 v" + std::to_string(i)));
    }
    // The copy held so far dates from creation. Reading the task again brings in the description,
    // which BM_DescriptionPreviewAlone dereferences without a check, and the last title.
    task = *await(tasks.getTask(TraceContext::create(), task.uuid()));
  }
};

// The page counts as loaded when no part is still loading and the comments have also reported a
// finished load. It only reads state, so callers can poll it between event rounds.
bool loaded(TaskDetailScreen& s) {
  return !s.state().pathLoading() && !s.state().dependenciesLoading() && !s.state().referencesLoading() &&
         s.comments()->state().loaded() && !s.comments()->state().loading() && !s.changeLog()->state().loading();
}

void BM_DetailPageFirstPaint(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  TaskDetailEnv env;
  env.core = c->core.get();
  env.timers = &c->timers;
  for (auto _ : state) {
    auto screen = std::make_unique<TaskDetailScreen>(c->task, env);
    screen->resize(480, 900);
    screen->show();
    while (!loaded(*screen)) QApplication::processEvents(QEventLoop::AllEvents, 1);
    // Delivers what the answers have posted, such as layout requests, so that the paint below
    // works on the settled layout.
    QApplication::sendPostedEvents();
    // Paints at once, inside the timed part; update() would only queue a paint for later.
    screen->repaint();
    state.PauseTiming();
    screen.reset();
    // Objects released with deleteLater() wait for this event. Sending it while the clock is
    // stopped keeps their cleanup out of the next round.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DetailPageFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

// The screen is built and loaded once ahead of the loop, so a round holds the three reloads and no
// construction.
void BM_DetailPageReloadOnReturn(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  TaskDetailEnv env;
  env.core = c->core.get();
  env.timers = &c->timers;
  TaskDetailScreen screen(c->task, env);
  screen.resize(480, 900);
  screen.show();
  while (!loaded(screen)) QApplication::processEvents(QEventLoop::AllEvents, 1);
  for (auto _ : state) {
    // All three loads start before the first wait, so they can overlap and a round lasts as long
    // as the slowest, not the sum.
    Future<Unit> path = screen.state().loadTaskPath();
    Future<Unit> deps = screen.state().startDependenciesLoad().future();
    Future<Unit> refs = screen.state().loadReferences();
    while (!path.ready() || !deps.ready() || !refs.ready()) QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}
BENCHMARK(BM_DetailPageReloadOnReturn)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ChangeLogBuild128WithSegments(benchmark::State& state) {
  std::vector<TaskChangeLog> logs;
  for (int i = 0; i < 128; ++i) {
    TaskChangeLog e;
    e.id = std::to_string(i);
    e.platform = i % 2 ? "mac" : "ios";
    // Entries run from newest to oldest, one minute apart: entry 127 lies 127 * 60,000 = 7,620,000
    // ms before entry 0.
    e.createdAt = QDateTime::fromMSecsSinceEpoch(1765000000000 - i * 60000LL);
    FieldChange c;
    c.field = "description";
    c.newValue = "x";
    Segment text;
    text.type = "text";
    text.text = "参考 ";
    Segment ref;
    ref.type = "task_ref";
    ref.taskUuid = "t" + std::to_string(i);
    ref.displayId = i + 1;
    ref.title = "引用任务";
    Segment member;
    member.type = "member_ref";
    member.memberUuid = "m1";
    member.name = "王小明";
    // Gives every entry one change made of three segment kinds and, below, one with plain old and
    // new values, so both forms are built.
    c.newSegments = std::vector<Segment>{text, ref, member};
    FieldChange s;
    s.field = "status";
    s.oldValue = "待办";
    s.newValue = "进行中";
    e.changes = {c, s};
    logs.push_back(std::move(e));
  }
  for (auto _ : state) {
    TaskChangeLogSection::Options o;
    o.entityType = "task";
    o.entityUuid = "t";
    // The loader refers to `logs`, which outlives every section, but copies the vector into each
    // answer, so that copy is part of the measured time.
    TaskChangeLogSection section(o, [&logs](const std::string&, const std::string&) {
      return Future<SharedChangeLogs>::done(std::make_shared<const std::vector<TaskChangeLog>>(logs));
    });
    section.state().toggle();
    section.resize(480, 400);
    // Asking for the size hint makes the section work out its layout without being shown.
    benchmark::DoNotOptimize(section.sizeHint());
    // Leaves the deferred deletes out of the figure. The section itself lives to the end of the
    // round, after the clock restarts, so its destructor is counted.
    state.PauseTiming();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChangeLogBuild128WithSegments)->Unit(benchmark::kMillisecond)->Iterations(20);

// The comment section's part of the first paint: 128 comments built into the open section.
void BM_CommentSection128(benchmark::State& state) {
  std::vector<TaskComment> list;
  for (int i = 0; i < 128; ++i) {
    TaskComment c;
    c.id = std::to_string(i);
    c.content = "第 " + std::to_string(i) + " 条评论";
    // Cycles through 0, 1 and 2, so 43 of the 128 comments are unedited and the rest have an edit
    // count to show.
    c.editCount = i % 3;
    c.createdAt = QDateTime::fromMSecsSinceEpoch(1765000000000 - i * 60000LL);
    list.push_back(std::move(c));
  }
  CommentApi api;
  api.list = [&list](const std::string&, const std::string&) { return Future<std::vector<TaskComment>>::done(list); };
  for (auto _ : state) {
    TaskCommentSection::Options o;
    o.entityType = "task";
    o.entityUuid = "t";
    TaskCommentSection section(o, api);
    section.resize(480, 400);
    benchmark::DoNotOptimize(section.sizeHint());
    state.PauseTiming();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CommentSection128)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DescriptionPreviewAlone(benchmark::State& state) {
  BenchCore* c = BenchCore::get();
  if (!c) return state.SkipWithError("the core did not start");
  const QString text = QString::fromStdString(*c->task.description());
  for (auto _ : state) {
    DescriptionPreviewOptions o;
    // The seeded description holds a mermaid block, so this option brings the diagram into the
    // measurement.
    o.renderMermaid = true;
    DescriptionPreviewBody body(text, o);
    body.resize(440, 300);
    benchmark::DoNotOptimize(body.heightForWidth(440));
    // Narrowing by ten pixels asks for a height at a second width, so a round covers the first
    // layout and one after a resize.
    body.resize(430, 300);
    benchmark::DoNotOptimize(body.heightForWidth(430));
  }
}
BENCHMARK(BM_DescriptionPreviewAlone)->Unit(benchmark::kMillisecond)->Iterations(5);


}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  // Resetting a pointer that was never filled does nothing, so the callback also suits a run in
  // which no benchmark asked for the core.
  return vostrel::bench::runWidgetBenchmarks(argc, argv, [] {
    vostrel::app::BenchCore::instance().reset();
  });
}
