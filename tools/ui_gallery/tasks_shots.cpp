// The tasks tab over the started core: levels, searches, selection, the input bar and full screen.
#include <QWidget>

#include "app/core_bridge/task_facade.h"
#include "app/screens/tasks/tasks_screen.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

using Step = std::function<Future<Unit>(TasksScreen&, StartedStage&)>;

// The tab at the screens' size, its first load done, then `step`; the shot is ready once the
// last refresh has landed (the core answers in order, so one more refresh comes back last).
Shot tasksShot(StartedStage& stage, const char* name, Step step) {
  StartedStage* s = &stage;
  auto make = [s] {
    TasksScreenHost host;
    host.core = &s->core();
    host.timers = &s->timers();
    auto screen = std::make_unique<TasksScreen>(host, nullptr, [](bool) {});
    screen->resize(StartedStage::kScreen);
    return std::unique_ptr<QWidget>(std::move(screen));
  };
  auto ready = [s, step](QWidget* w) -> Future<Unit> {
    auto* screen = static_cast<TasksScreen*>(w);
    screen->start();
    auto& st = screen->state();
    // The seed's parents carry no dates: the pictures list every period, as onboarding leaves it.
    return st.loadFilterState()
        .andThen([&st](const Unit&) {
          FilterState all = st.filterState();
          all.period = "all";
          st.onFilterTagsChanged(all);
          return st.loadTasks();
        })
        .andThen([&st](const Unit&) { return st.loadAllTasks(); })
        .andThen([screen, s, step](const Unit&) { return step ? step(*screen, *s) : Future<Unit>::done(ok()); })
        .andThen([&st](const Unit&) { return st.refreshTasks(); });
  };
  return Shot{name, make, {}, ready};
}

Future<Unit> drillToFirstBranch(TasksScreen& screen, StartedStage& stage) {
  auto& st = screen.state();
  const std::string project = stage.seeded().projects.front();
  return st.drillIntoTask(project).andThen([&st](const Unit&) -> Future<Unit> {
    if (st.tasks().empty()) return Future<Unit>::done(ok());
    const Task branch = st.tasks().front();
    return st.drillIntoTask(branch.uuid(), {}, branch);
  });
}

}  // namespace

std::vector<Shot> tasksScreenShots(StartedStage& stage) {
  return {
      tasksShot(stage, "tasks-inbox", {}),
      tasksShot(stage, "tasks-depth3", drillToFirstBranch),
      tasksShot(stage, "tasks-no-children",
                [](TasksScreen& screen, StartedStage& s) {
                  auto& st = screen.state();
                  return drillToFirstBranch(screen, s).andThen([&st](const Unit&) -> Future<Unit> {
                    if (st.tasks().empty()) return Future<Unit>::done(ok());
                    const Task leaf = st.tasks().back();
                    return st.drillIntoTask(leaf.uuid(), {}, leaf);
                  });
                }),
      tasksShot(stage, "tasks-no-match",
                [](TasksScreen& screen, StartedStage&) {
                  screen.state().toggleSearch();
                  screen.state().onSearchQueryChanged("火星基地");
                  return screen.state().loadTasks();
                }),
      tasksShot(stage, "tasks-number-search",
                [](TasksScreen& screen, StartedStage&) {
                  screen.state().toggleSearch();
                  screen.state().onSearchQueryChanged("#1");
                  return screen.state().loadTasks();
                }),
      tasksShot(stage, "tasks-red-dot",
                [](TasksScreen& screen, StartedStage&) {
                  screen.state().toggleSearch();
                  screen.state().onSearchQueryChanged("需求");
                  screen.state().toggleSearch();
                  return screen.state().loadTasks();
                }),
      tasksShot(stage, "tasks-date-chip",
                [](TasksScreen& screen, StartedStage&) {
                  TabFilterRequest r;
                  r.dateFilter = DateFilter{"span_contains", QDateTime(QDate::currentDate(), QTime(0, 0))};
                  return screen.state().applyFilterRequest(r);
                }),
      tasksShot(stage, "tasks-quick-create",
                [](TasksScreen& screen, StartedStage&) {
                  screen.state().toggleQuickCreate();
                  return screen.state().handleAiSend("帮我安排下周的评审会", {});
                }),
      tasksShot(stage, "tasks-selection",
                [](TasksScreen& screen, StartedStage&) {
                  auto& st = screen.state();
                  if (!st.tasks().empty()) st.enterSelectionMode(st.tasks().front());
                  return Future<Unit>::done(ok());
                }),
      tasksShot(stage, "tasks-fullscreen",
                [](TasksScreen& screen, StartedStage&) {
                  screen.state().enterFullScreen();
                  return Future<Unit>::done(ok());
                }),
  };
}

}  // namespace vostrel::gallery
