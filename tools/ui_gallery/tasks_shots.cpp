// The tasks tab over the started core: levels, searches, selection, the input bar and full screen.
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "app/channel/plugins.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/tasks/task_list_view.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/services/op_log.h"
#include "app/state/settings_store.h"
#include "app/widgets/dependency_release_dialog.h"
#include "app/support/json_dates.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

using Step = std::function<Future<Unit>(TasksScreen&, StartedStage&)>;

// The core's settings as the running program keeps them: deeper levels read their own stored filter.
SettingsStore* stageSettings(StartedStage& stage) { return &stage.settings(); }

// The share sheet of the pictures: shows the shared image over the tab, fitted to it.
class PictureShare final : public engine::SharePlugin {
 public:
  void shareFiles(const QStringList& paths, const QString&, std::function<void(std::optional<QString>)> done) override {
    if (!paths.isEmpty()) image = QPixmap(paths.front());
    done(std::nullopt);
  }
  QPixmap image;
};

PictureShare& pictureShare() {
  static PictureShare share;
  return share;
}

// A first upload waiting: the seed banner's picture.
Observable<SeedStatus>& waitingSeed() {
  static Observable<SeedStatus> status(SeedStatus{true, false, false, {}, 12, 0, 12});
  return status;
}

// Stored "all" filters for the level that is shown: the seed's parents carry no dates.
Future<Unit> listEverything(TasksScreenState& st) {
  FilterState all = st.filterState();
  all.period = "all";
  st.onFilterTagsChanged(all);
  return st.loadTasks();
}

// The tab at the screens' size over the stage's core, not started yet.
std::unique_ptr<QWidget> makeTasksScreen(StartedStage* s, bool seedWaiting, FfiActivity* activity = nullptr) {
  TasksScreenHost host;
  host.activity = activity;
  host.core = &s->core();
  host.timers = &s->timers();
  host.settings = [s] { return stageSettings(*s); };
  host.firstTip = 0;
  host.share = &pictureShare();
  host.developerMode = [] { return true; };
  if (seedWaiting) {
    host.seedFeed = [s] {
      SeedFeed feed;
      feed.status = &waitingSeed();
      feed.timers = &s->timers();
      feed.seedAll = [] { return Future<SeedSummary>::done(SeedSummary{}); };
      return feed;
    };
  }
  auto screen = std::make_unique<TasksScreen>(host, nullptr, [](bool) {});
  screen->resize(StartedStage::kScreen);
  return std::unique_ptr<QWidget>(std::move(screen));
}

// The tab, its first load done, then `step`; the shot is ready once the last refresh has landed
// (the core answers in order, so one more refresh comes back last).
Shot tasksShot(StartedStage& stage, const char* name, Step step, bool seedWaiting = false,
               FfiActivity* activity = nullptr, bool pick = false) {
  StartedStage* s = &stage;
  auto make = [s, seedWaiting, activity, pick] {
    auto w = makeTasksScreen(s, seedWaiting, activity);
    // Pick mode on, for the picture of its outlines; a scope of the picture's own.
    static Observable<bool> picking(true);
    if (pick) PickModeScope::install(w.get(), picking);
    return w;
  };
  auto ready = [s, step](QWidget* w) -> Future<Unit> {
    auto* screen = static_cast<TasksScreen*>(w);
    auto& st = screen->state();
    screen->start();
    // The seed's parents carry no dates: the pictures list every period, as onboarding leaves it.
    return st.loadFilterState()
        .andThen([&st](const Unit&) {
          // Each picture starts with the descendants folded, whatever the one before it stored.
          return st.includeAllDescendants() ? st.toggleExpandDescendants() : Future<Unit>::done(ok());
        })
        .andThen([&st](const Unit&) { return listEverything(st); })
        .andThen([&st](const Unit&) { return st.loadAllTasks(); })
        .andThen([screen, s, step](const Unit&) { return step ? step(*screen, *s) : Future<Unit>::done(ok()); })
        .andThen([&st](const Unit&) { return st.refreshTasks(); })
        // The Gantt layer comes in its own answer after the rows: asked once more and waited for,
        // so a picture never depends on whether the earlier answer landed before the capture.
        .andThen([&st](const Unit&) { return st.computeGanttBars(st.tasks()); });
  };
  return Shot{name, make, {}, ready};
}

Future<Unit> drillToFirstBranch(TasksScreen& screen, StartedStage& stage) {
  auto& st = screen.state();
  const std::string project = stage.seeded().projects.front();
  return st.drillIntoTask(project)
      .andThen([&st](const Unit&) { return listEverything(st); })
      .andThen([&st](const Unit&) -> Future<Unit> {
        if (st.tasks().empty()) return Future<Unit>::done(ok());
        // The first child that has children of its own, so the third level shows rows.
        Task branch = st.tasks().front();
        for (const auto& t : st.tasks()) {
          if (t.childrenCount() > 0) {
            branch = t;
            break;
          }
        }
        return st.drillIntoTask(branch.uuid(), {}, branch);
      });
}

// Pages in until `row` and a screen below it are loaded, then shows `row` at the top.
Future<Unit> loadRowsAndJump(TasksScreen& screen, int row) {
  auto& st = screen.state();
  if (st.hasMore() && static_cast<int>(st.tasks().size()) < row + TasksScreenState::kPageSize) {
    QPointer<TasksScreen> shown(&screen);
    return st.loadMore().andThen([shown, row](const Unit&) -> Future<Unit> {
      if (!shown) return Future<Unit>::done(ok());
      return loadRowsAndJump(*shown, row);
    });
  }
  TaskListView* list = screen.list();
  list->sync();
  list->jumpTo(list->rowTop(std::min(row, static_cast<int>(st.tasks().size()) - 1)));
  return Future<Unit>::done(ok());
}

}  // namespace

std::vector<Shot> tasksScreenShots(StartedStage& stage) {
  return {
      tasksShot(stage, "tasks-inbox", {}),
      tasksShot(stage, "tasks-pick", {}, false, nullptr, true),
      tasksShot(stage, "tasks-depth3", drillToFirstBranch),
      tasksShot(stage, "tasks-no-children",
                [](TasksScreen& screen, StartedStage& s) {
                  auto& st = screen.state();
                  // The branch's own rows loaded first: the level before it lists tasks with children.
                  return drillToFirstBranch(screen, s)
                      .andThen([&st](const Unit&) { return listEverything(st); })
                      .andThen([&st](const Unit&) -> Future<Unit> {
                        for (const Task& t : st.tasks()) {
                          if (t.childrenCount() == 0) {
                            const Task leaf = t;
                            return st.drillIntoTask(leaf.uuid(), {}, leaf).andThen(
                                [&st](const Unit&) { return listEverything(st); });
                          }
                        }
                        return Future<Unit>::done(fail(CoreError::plain("the branch has no task without children")));
                      });
                }),
      tasksShot(stage, "tasks-no-match",
                [](TasksScreen& screen, StartedStage&) {
                  screen.state().toggleSearch();
                  screen.state().onSearchQueryChanged("火星基地");
                  return screen.state().loadTasks();
                }),
      // A search-language condition that finds nothing: no task offered to create from it.
      tasksShot(stage, "tasks-unknown-tag",
                [](TasksScreen& screen, StartedStage&) {
                  screen.state().toggleSearch();
                  screen.state().onSearchQueryChanged("TAG:不存在的标签");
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
                  r.dateFilter = DateFilter{"span_contains", QDateTime(vostrel::app::appNow().date(), QTime(0, 0))};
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
      // A batch running from the selection header: its island spins beside the count.
      tasksShot(
          stage, "tasks-selection-batch",
          [](TasksScreen& screen, StartedStage&) {
            auto& st = screen.state();
            if (!st.tasks().empty()) st.enterSelectionMode(st.tasks().front());
            return Future<Unit>::done(ok());
          },
          false,
          [&stage] {
            static FfiActivity activity(stage.timers());
            static const bool running = (activity.declaredBegin(), true);
            (void)running;
            return &activity;
          }()),
      tasksShot(stage, "tasks-orphan-dialog",
                [](TasksScreen& screen, StartedStage&) {
                  (void)screen.askOrphanRepair(3);
                  return Future<Unit>::done(ok());
                }),
      tasksShot(stage, "tasks-repaired-dialog",
                [](TasksScreen& screen, StartedStage&) {
                  (void)screen.showRepaired("已将 3 个游离任务关联到 Inbox。");
                  return Future<Unit>::done(ok());
                }),
      tasksShot(stage, "tasks-depth-dialog",
                [](TasksScreen& screen, StartedStage&) {
                  (void)screen.depthDialog("层级提醒", "当前已是第 3 层，超过设置的最大层级 2。是否继续创建？", true);
                  return Future<Unit>::done(ok());
                }),
      tasksShot(stage, "tasks-delete-dialog",
                [](TasksScreen& screen, StartedStage&) {
                  auto& st = screen.state();
                  // The dialog as a batch with a parent among it shows it: the first listed task
                  // that has children, and the children it takes along.
                  std::vector<TaskWithChildCount> parents;
                  std::int64_t cascade = 0;
                  for (const Task& t : st.tasks()) {
                    if (t.childrenCount() <= 0) continue;
                    parents.push_back({t, t.childrenCount()});
                    cascade = t.childrenCount();
                    break;
                  }
                  (void)screen.confirmBatchDelete(3, cascade, parents);
                  return Future<Unit>::done(ok());
                }),
      tasksShot(stage, "tasks-release-dialog",
                [](TasksScreen& screen, StartedStage&) {
                  std::vector<DependencyItem> items(2);
                  items[0].title = "整理需求清单";
                  items[0].displayId = 4;
                  items[0].direction = "up";
                  items[1].title = "准备评审材料";
                  items[1].displayId = 9;
                  items[1].direction = "down";
                  (void)showDependencyReleaseDialog(&screen, QStringLiteral("移动"), items, QStringLiteral("编写上线检查清单"));
                  return Future<Unit>::done(ok());
                }),
      tasksShot(stage, "tasks-seed-banner",
                [](TasksScreen&, StartedStage&) { return Future<Unit>::done(ok()); }, true),
      tasksShot(stage, "tasks-list-image",
                [](TasksScreen& screen, StartedStage&) {
                  pictureShare().image = QPixmap();
                  QPointer<TasksScreen> shown(&screen);
                  return screen.state().shareImage().map([shown](const Unit&) -> Result<Unit> {
                    if (!shown || pictureShare().image.isNull()) return Unit{};
                    auto* picture = new QLabel(shown);
                    picture->setObjectName("tasksListImage");
                    picture->setAlignment(Qt::AlignCenter);
                    picture->setAutoFillBackground(true);
                    picture->setGeometry(shown->rect());
                    const qreal ratio = picture->devicePixelRatioF();
                    QPixmap fitted = pictureShare().image.scaled(shown->size() * ratio, Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation);
                    fitted.setDevicePixelRatio(ratio);
                    picture->setPixmap(fitted);
                    picture->show();
                    return Unit{};
                  });
                }),
      tasksShot(stage, "tasks-fullscreen",
                [](TasksScreen& screen, StartedStage&) {
                  screen.state().enterFullScreen();
                  return Future<Unit>::done(ok());
                }),
  };
}

std::vector<Shot> longListShots(StartedStage& stage) {
  StartedStage* s = &stage;
  auto failed = std::make_shared<std::string>();
  auto make = [s, failed] {
    if (!s->openLongList(*failed) && failed->empty()) *failed = "the long list did not open";
    return makeTasksScreen(s, false);
  };
  // Row 5,000 of the 10,000 under the Inbox at the top of the view, the rows below it loaded.
  auto ready = [failed](QWidget* w) -> Future<Unit> {
    if (!failed->empty()) return Future<Unit>::done(fail(CoreError::plain(*failed)));
    auto* screen = static_cast<TasksScreen*>(w);
    auto& st = screen->state();
    screen->start();
    return st.loadFilterState()
        .andThen([&st](const Unit&) {
          return st.includeAllDescendants() ? Future<Unit>::done(ok()) : st.toggleExpandDescendants();
        })
        .andThen([&st](const Unit&) { return listEverything(st); })
        .andThen([screen](const Unit&) { return loadRowsAndJump(*screen, 4999); });
  };
  return {Shot{"tasks-row-5000", make, {}, ready}};
}

}  // namespace vostrel::gallery
