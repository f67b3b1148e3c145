// The task detail page and its parts: the page over the started core, the sections, the picker,
// the release dialog and the archive page over scripted answers where a state needs them.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>

#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/task_detail/dependency_picker.h"
#include "app/screens/task_detail/task_archive_screen.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/ui/content_column.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/dependency_release_dialog.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/sections/change_log_section.h"
#include "app/widgets/sections/comment_section.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace detail_shots {

// Turns an asynchronous call into a blocking one by running the event loop until the future is
// ready, so answers delivered through that loop can arrive. A failure is printed and replaced by a
// default-constructed value, which is why T needs a default constructor.
template <class T>
T detailAwait(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (!f.result()) std::fprintf(stderr, "ui_gallery: detail seed: %s\n", f.result().error().text().c_str());
  return f.result() ? *f.result() : T{};
}

// The detail pages' tasks, made once on the stage's core.
struct DetailSeed {
  // The task with the most on its page: dependency links on both sides, a description with a task
  // link and a diagram, and two comments.
  Task leaf;
  Task parent;
  // Has no parent, which suits the states that need a short page or an empty path.
  Task lone;
};

// The static value is filled by the first call and returned by later ones, whatever stage they
// pass. The stage's seed must have at least one project, because the phase task is created under
// the first.
const DetailSeed& detailSeed(StartedStage& stage) {
  static std::optional<DetailSeed> seed;
  if (seed) return *seed;
  TaskFacade tasks(stage.core());
  BatchFacade batch(stage.core());
  HistoryFacade history(stage.core());
  // Waits for the created task before returning, since the next steps need its uuid as a parent, a
  // dependency end or a link target. A null parent gives a task at the top level.
  auto make = [&](const std::string& title, std::optional<std::string> parent) {
    NewTask t;
    t.title = title;
    t.parentUUID = std::move(parent);
    return detailAwait(tasks.createTask(TraceContext::create(), t));
  };
  const std::string project = stage.seeded().projects.front();
  const Task phase = make("第二阶段：上线准备", project);
  const Task leaf = make("编写上线检查清单", phase.uuid());
  const Task design = make("确认数据库迁移方案", phase.uuid());
  const Task review = make("安排代码评审", phase.uuid());
  const Task notify = make("通知客服团队", phase.uuid());
  const Task ref = make("整理回滚预案", phase.uuid());
  // One of the two tasks linked from the leaf is done and the other in progress, so the leaf's
  // page shows both kinds of status side by side.
  detailAwait(tasks.updateTaskStatus(TraceContext::create(), design.uuid(), TaskStatus::done));
  detailAwait(tasks.updateTaskStatus(TraceContext::create(), review.uuid(), TaskStatus::inProgress));
  detailAwait(batch.addDependency(TraceContext::create(), leaf.uuid(), design.uuid()));
  detailAwait(batch.addDependency(TraceContext::create(), leaf.uuid(), review.uuid()));
  // Here the leaf is the second argument, where the two calls above have it first, which gives it
  // a link in the other direction as well.
  detailAwait(batch.addDependency(TraceContext::create(), notify.uuid(), leaf.uuid()));
  // The link needs the uuid the core gave the rollback task, so the description is put together at
  // run time, after that task exists.
  const std::string desc = "## 目标\n上线前逐项核对，参考 [整理回滚预案](task:" + ref.uuid() +
                           ")。\n\n- 配置已切换\n- 监控告警已开启\n\n```mermaid\nflowchart LR\n  A[迁移] --> B[评审]\n  B --> C[上线]\n```\n";
  detailAwait(tasks.updateTaskDescription(TraceContext::create(), leaf.uuid(), desc));
  detailAwait(history.addTaskComment(TraceContext::create(), leaf.uuid(), "迁移脚本已在预发环境跑通"));
  detailAwait(history.addTaskComment(TraceContext::create(), leaf.uuid(), "评审安排在周四下午"));
  DetailSeed s;
  // Read again because `leaf` and `phase` are copies from the moment of creation, before the
  // description, the dependencies and the child tasks were added.
  s.leaf = *detailAwait(tasks.getTask(TraceContext::create(), leaf.uuid()));
  s.parent = *detailAwait(tasks.getTask(TraceContext::create(), phase.uuid()));
  s.lone = make("临时记录", std::nullopt);
  // Stored as the last step, so the static never holds a half-built set.
  seed = s;
  return *seed;
}

// The holder becomes the content's Qt parent and deletes it. There is no layout between them, so
// the content is given its size by hand and would not follow a later resize of the holder.
std::unique_ptr<QWidget> page(QWidget* content, QSize size = kWindow) {
  auto holder = std::make_unique<QWidget>();
  holder->resize(size);
  content->setParent(holder.get());
  content->resize(size);
  return holder;
}

// Does its waiting inside the call, in a nested event loop, and returns a future that is already
// done. A widget without a detail screen passes straight through.
std::function<Future<Unit>(QWidget*)> detailLoaded() {
  return [](QWidget* w) -> Future<Unit> {
    auto* s = w->findChild<TaskDetailScreen*>();
    if (!s) return Future<Unit>::done(Unit{});
    // The path, dependencies, references, comments and change log load separately, so each flag is
    // checked again after every batch of events. A load that never ends would keep this loop
    // running.
    while (s->state().pathLoading() || s->state().dependenciesLoading() || s->state().referencesLoading() ||
           s->comments()->state().loading() || s->changeLog()->state().loading()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // One more pass lets events posted by the last load, such as layout requests, be handled
    // before the picture.
    QApplication::processEvents();
    return Future<Unit>::done(Unit{});
  };
}

// The environment borrows the core and the timers from the stage by pointer; fields not set here
// keep their defaults.
TaskDetailEnv envOf(StartedStage& stage) {
  TaskDetailEnv env;
  env.core = &stage.core();
  env.timers = &stage.timers();
  return env;
}

// Goes through fromJson, as a task in JSON form would. The numeric id is 1 for every node, so rows
// are told apart by uuid and display number. The fixed timestamps keep the data the same from run
// to run.
Task node(const std::string& uuid, const std::string& title, int children, std::int64_t number) {
  nlohmann::json j{{"id", 1},          {"uuid", uuid},   {"title", title},       {"children_count", children},
                   {"display_id", number}, {"created_at", 1765000000000}, {"updated_at", 1765000000000}};
  return Task::fromJson(j);
}

// Both calls answer at once and ignore their arguments, so any query gives the same two rows. The
// child counts are mixed (5 for r2 and 2 for s2, 0 elsewhere) to show rows with and without
// children.
TaskPickerApi scriptedPicker() {
  TaskPickerApi a;
  a.listRecent = [](const TraceContext&, const std::vector<std::string>&) {
    return Future<std::vector<Task>>::done(std::vector<Task>{node("r1", "确认数据库迁移方案", 0, 41),
                                                             node("r2", "第二阶段：上线准备", 5, 40),
                                                             node("r3", "安排代码评审", 0, 42),
                                                             node("r4", "通知客服团队", 0, 43)});
  };
  a.search = [](const TraceContext&, const std::string&, int, int) {
    return Future<std::vector<Task>>::done(std::vector<Task>{node("s1", "整理回滚预案", 0, 44),
                                                             node("s2", "回归测试", 2, 45)});
  };
  return a;
}

std::vector<TaskComment> comments() {
  std::vector<TaskComment> out;
  const char* texts[] = {"评审安排在周四下午，记得带上检查清单", "迁移脚本已在预发环境跑通", "先确认 [#44 整理回滚预案](task:t44)，再请 [王小明](mention:m1) 过一遍"};
  // Index 1 is the one edited comment, with a count of 2. Each comment is an hour older than the
  // one before, so the list runs from newest to oldest. The ids c0 to c2 matter: the editing shot
  // opens c0 by name.
  for (int i = 0; i < 3; ++i) {
    TaskComment c;
    c.id = "c" + std::to_string(i);
    c.content = texts[i];
    c.editCount = i == 1 ? 2 : 0;
    c.createdAt = QDateTime::fromMSecsSinceEpoch(1765000000000 - i * 3600000LL);
    out.push_back(c);
  }
  return out;
}

// A null list makes the call fail, while an empty list is a success with nothing in it, so the
// failed and empty states stay distinct. Only the list call is scripted.
CommentApi scriptedComments(std::optional<std::vector<TaskComment>> list) {
  CommentApi a;
  a.list = [list](const std::string&, const std::string&) {
    return list ? Future<std::vector<TaskComment>>::done(*list)
                : Future<std::vector<TaskComment>>::done(fail(CoreError::plain("数据库忙")));
  };
  return a;
}

std::vector<TaskChangeLog> changeLogs() {
  // The platform doubles as the entry's id, so a platform may appear once in the list if ids are
  // to stay distinct. `ago` is in milliseconds before the fixed base time.
  auto entry = [](const char* platform, std::vector<FieldChange> changes, std::int64_t ago) {
    TaskChangeLog e;
    e.id = platform;
    e.platform = platform;
    e.changes = std::move(changes);
    e.createdAt = QDateTime::fromMSecsSinceEpoch(1765000000000 - ago);
    return e;
  };
  // The changes cover different shapes: old and new values for title and status, a new value alone
  // for the action, and segments for the description.
  FieldChange title;
  title.field = "title";
  title.oldValue = "写检查清单";
  title.newValue = "编写上线检查清单";
  FieldChange action;
  action.field = "_action";
  action.newValue = "复制任务摘要";
  FieldChange desc;
  desc.field = "description";
  desc.newValue = "x";
  Segment text;
  text.type = "text";
  text.text = "参考 ";
  Segment ref;
  ref.type = "task_ref";
  ref.taskUuid = "t";
  ref.displayId = 44;
  ref.title = "整理回滚预案";
  Segment member;
  member.type = "member_ref";
  member.memberUuid = "m1";
  member.name = "王小明";
  // The segments mix plain text, a task reference and a member reference, so one line has to join
  // three kinds of piece.
  desc.newSegments = std::vector<Segment>{text, ref, member};
  FieldChange status;
  status.field = "status";
  status.oldValue = "待办";
  status.newValue = "进行中";
  // The offsets are 0, one hour, two hours and one day (86400000 ms), newest first. The second
  // entry carries two changes, the others one.
  return {entry("mac", {action}, 0), entry("ios", {desc, status}, 3600000), entry("cli", {title}, 7200000),
          entry("linux", {status}, 86400000)};
}

}  // namespace detail_shots
using namespace detail_shots;

std::vector<Shot> taskDetailShots(StartedStage& stage) {
  // Made before any picture, so every picture sees the same tasks whichever ones are rendered.
  (void)detailSeed(stage);
  StartedStage* st = &stage;
  std::vector<Shot> shots;
  // Returns a maker, so the screen is built when the shot is taken, not when the list is. `pick`
  // chooses the task from the shared seed, and an empty `api` is passed on as it is.
  auto detail = [st](std::function<Task(const DetailSeed&)> pick, std::optional<TaskDetailApi> api = {}) {
    return [st, pick, api]() -> std::unique_ptr<QWidget> {
      const Task t = pick(detailSeed(*st));
      auto* screen = new TaskDetailScreen(t, envOf(*st), nullptr, nullptr, api);
      return page(screen, kWindow);
    };
  };
  shots.push_back({"task_detail-leaf", detail([](const DetailSeed& s) { return s.leaf; }), {"#0123456789%·→"},
                   detailLoaded()});
  shots.push_back({"task_detail-parent", detail([](const DetailSeed& s) { return s.parent; }), {"#0123456789%"},
                   detailLoaded()});
  shots.push_back({"task_detail-first-load",
                   [st]() -> std::unique_ptr<QWidget> {
                     TaskDetailApi api = TaskDetailApi::of(st->core());
                     // These futures come from promises that nobody resolves, so the page stays in
                     // its first load. For the same reason this shot has no detailLoaded() step,
                     // whose loop waits for the loads to end.
                     api.ancestorPath = [](const std::string&) { return Promise<std::vector<Task>>().future(); };
                     api.listDependencies = [](const std::string&) {
                       return Promise<std::vector<DependencyItem>>().future();
                     };
                     api.listReferences = [](const std::string&) { return Promise<std::vector<ReferenceItem>>().future(); };
                     api.listReferrers = api.listReferences;
                     return page(new TaskDetailScreen(detailSeed(*st).leaf, envOf(*st), nullptr, nullptr, api), kWindow);
                   },
                   {"#0123456789"}});
  shots.push_back({"task_detail-empty-path",
                   [st]() -> std::unique_ptr<QWidget> {
                     TaskDetailApi api = TaskDetailApi::of(st->core());
                     // An immediate success with no ancestors, which is a different state from a
                     // path still loading. The other calls still go to the core.
                     api.ancestorPath = [](const std::string&) { return Future<std::vector<Task>>::done({}); };
                     return page(new TaskDetailScreen(detailSeed(*st).lone, envOf(*st), nullptr, nullptr, api), kWindow);
                   },
                   {"#0123456789＋"}, detailLoaded()});
  shots.push_back({"task_detail-copy-ring",
                   [st]() -> std::unique_ptr<QWidget> {
                     auto* screen = new TaskDetailScreen(detailSeed(*st).lone, envOf(*st));
                     screen->state().startLongPress();
                     // Sets the ring to 30 percent by hand after the press has started, rather
                     // than holding for real time.
                     screen->state().ringController().setValue(0.3);
                     return page(screen, kWindow);
                   },
                   {"#0123456789"}, detailLoaded()});

  shots.push_back({"task_detail-menu-dev",
                   [st]() -> std::unique_ptr<QWidget> {
                     TaskDetailEnv env = envOf(*st);
                     env.devMode = [] { return true; };
                     auto* screen = new TaskDetailScreen(detailSeed(*st).lone, env);
                     auto holder = page(screen, kWindow);
                     // The menu as it opens under its icon, drawn inside the page for the picture.
                     QMenu* menu = screen->buildMenu();
                     // Made a plain child widget, because a popup is a window of its own and would
                     // be missing from a picture of the page. Changing the parent hides a widget,
                     // hence the show() below.
                     menu->setParent(screen, Qt::Widget);
                     // Sized by hand since the menu is not opened with popup(). This comes before
                     // the move, which uses the width to leave 8 pixels at the right edge.
                     menu->resize(menu->sizeHint());
                     menu->move(kWindow.width() - menu->width() - 8, 44);
                     menu->show();
                     return holder;
                   },
                   {"#0123456789"}, detailLoaded()});

  // `step` runs on the sheet's state right after construction and before the sheet is framed. It
  // stands for what a user would have done: nothing, a query or a choice.
  auto picker = [st](std::function<void(DependencyPickerState&)> step, std::set<std::string> loops = {}) {
    return [st, step, loops]() -> std::unique_ptr<QWidget> {
      DependencyPickerSheet::Options o;
      o.direction = "up";
      o.api = scriptedPicker();
      o.timers = &st->timers();
      // Set only when there are ids to report, so the other picker shots run with this option left
      // out.
      if (!loops.empty()) o.loopClosers = [loops] { return Future<std::set<std::string>>::done(loops); };
      auto* sheet = new DependencyPickerSheet(std::move(o));
      step(sheet->state());
      return inSheet(sheet, pickerSheetOptions());
    };
  };
  shots.push_back({"dependency_picker-recents", picker([](DependencyPickerState&) {}), {"#0123456789（）"}});
  shots.push_back({"dependency_picker-results", picker([](DependencyPickerState& s) { s.queryChanged("回滚"); }),
                   {"#0123456789（）"}});
  // r3 is one of the recent rows in scriptedPicker(), so the loop state falls on a row that is
  // really listed.
  shots.push_back({"dependency_picker-loop", picker([](DependencyPickerState&) {}, {"r3"}), {"#0123456789（）"}});
  // Built with the same uuid, title and number as the recent row r3, so the choice matches a
  // listed task.
  shots.push_back({"dependency_picker-selected",
                   picker([](DependencyPickerState& s) { s.select(node("r3", "安排代码评审", 0, 42)); }), {"#0123456789"}});

  shots.push_back({"dependency_release_dialog", [] {
                     std::vector<DependencyItem> items(3);
                     const char* titles[] = {"确认数据库迁移方案", "通知客服团队", "安排代码评审"};
                     // Gives numbers 41, 42 and 43, with the first item pointing up and the other
                     // two down, so both directions appear in the dialog.
                     for (int i = 0; i < 3; ++i) {
                       items[i].taskUuid = "d" + std::to_string(i);
                       items[i].displayId = 41 + i;
                       items[i].title = titles[i];
                       items[i].direction = i == 0 ? "up" : "down";
                     }
                     auto holder = std::make_unique<QWidget>();
                     holder->resize(480, 420);
                     (void)showDependencyReleaseDialog(holder.get(), "移动", items, "编写上线检查清单");
                     return holder;
                   },
                   {"◀──FS──▶#0123456789「」"}});

  // `run` decides the stage shown: without it the page rests on what the context says, and with it
  // the archive is carried out and answers with that result.
  auto archive = [](TaskArchiveContext ctx, std::optional<TaskArchiveResult> run) {
    return [ctx, run]() -> std::unique_ptr<QWidget> {
      ArchiveApi a;
      // Once archived, the context reads the task as archived, as the core's would.
      auto archived = std::make_shared<bool>(false);
      a.context = [ctx, archived](const std::string&) {
        TaskArchiveContext now = ctx;
        // A context that is archived from the start stays so. The scope context starts as false
        // and turns true once the archive call has raised the flag.
        now.selfArchived = now.selfArchived || *archived;
        return Future<TaskArchiveContext>::done(now);
      };
      a.archive = [run, archived](const std::string&) {
        *archived = true;
        return Future<TaskArchiveResult>::done(run.value_or(TaskArchiveResult{}));
      };
      a.unarchive = [run](const std::string&) { return Future<TaskArchiveResult>::done(run.value_or(TaskArchiveResult{})); };
      auto* screen = new TaskArchiveScreen("t", a);
      // Started before the screen is put in its page. Every call in the scripted API answers at
      // once, so no wait step is attached.
      if (run) (void)screen->state().run(true);
      return page(screen, kWindow);
    };
  };
  // Its subtree of 6 matches the affected count of 6 in the result below, so the numbers agree
  // before and after archiving.
  TaskArchiveContext scope;
  scope.subtreeCount = 6;
  TaskArchiveResult done;
  done.affectedCount = 6;
  done.durationMs = 18;
  TaskArchiveContext blocked;
  blocked.selfArchived = true;
  blocked.subtreeCount = 2;
  // Must name an entry of the chain: "b" is its second one, the parent of the task at the end.
  blocked.blockedByUuid = "b";
  blocked.chain = {{"a", 1, "产品发布计划", false}, {"b", 12, "第二阶段：上线准备", true}, {"c", 31, "编写上线检查清单", true}};
  shots.push_back({"task_archive-scope", archive(scope, std::nullopt), {"#0123456789"}});
  shots.push_back({"task_archive-done", archive(scope, done), {"#0123456789"}});
  shots.push_back({"task_archive-blocked", archive(blocked, std::nullopt), {"#0123456789"}});

  // `list` chooses between items, an empty section and a failure, as in scriptedComments();
  // `editing` then opens one comment for change.
  auto commentShot = [](std::optional<std::vector<TaskComment>> list, bool editing) {
    return [list, editing]() -> std::unique_ptr<QWidget> {
      TaskCommentSection::Options o;
      o.entityType = "task";
      o.entityUuid = "t";
      auto* s = new TaskCommentSection(o, scriptedComments(list));
      // The id has to exist in the given list, so `editing` goes with comments(), whose first
      // entry is c0.
      if (editing) s->state().startEdit("c0");
      return page(inContentColumn(s), kWindow);
    };
  };
  shots.push_back({"comments-items", commentShot(comments(), false), {"▼▶💬✏️🗑0123456789()#@，"}});
  shots.push_back({"comments-editing", commentShot(comments(), true), {"▼▶💬✏️🗑0123456789()"}});
  shots.push_back({"comments-empty", commentShot(std::vector<TaskComment>{}, false), {"▼💬0123456789()"}});
  shots.push_back({"comments-failed", commentShot(std::nullopt, false), {"▼💬"}});
  shots.push_back({"comments-loading", [] {
                     CommentApi api;
                     // Never resolved, which holds the section in its loading state, unlike the
                     // failed shot, where the call answers with an error.
                     api.list = [](const std::string&, const std::string&) {
                       return Promise<std::vector<TaskComment>>().future();
                     };
                     TaskCommentSection::Options o;
                     o.entityType = "task";
                     o.entityUuid = "t";
                     return page(inContentColumn(new TaskCommentSection(o, api)), kWindow);
                   },
                   {"▼💬"}});
  shots.push_back({"quick_comment_bar", [] {
                     // The bar is shown at rest, so an API with nothing filled in is enough, and
                     // the callback does nothing.
                     auto* bar = new QuickCommentBar("t", [] {}, CommentApi{});
                     return page(bar, {440, 48});
                   }});
  shots.push_back({"change_log",
                   [] {
                     TaskChangeLogSection::Options o;
                     o.entityType = "task";
                     o.entityUuid = "t";
                     // The loader keeps a shared pointer to one constant list, so repeated calls
                     // hand out the same entries without building them again.
                     auto logs = std::make_shared<const std::vector<TaskChangeLog>>(changeLogs());
                     auto* s = new TaskChangeLogSection(o, [logs](const std::string&, const std::string&) {
                       return Future<SharedChangeLogs>::done(logs);
                     });
                     s->state().toggle();
                     return page(inContentColumn(s), kWindow);
                   },
                   {"▼📋→#0123456789:"}});
  shots.push_back({"change_log-loading", [] {
                     TaskChangeLogSection::Options o;
                     o.entityType = "task";
                     o.entityUuid = "t";
                     // The section is toggled as in the shot above, but its loader hands back a
                     // future that stays pending, so no entries arrive.
                     auto* s = new TaskChangeLogSection(o, [](const std::string&, const std::string&) {
                       return Promise<SharedChangeLogs>().future();
                     });
                     s->state().toggle();
                     return page(inContentColumn(s), kWindow);
                   },
                   {"▼📋"}});
  shots.push_back({"global_new_task_title-ring", [st]() -> std::unique_ptr<QWidget> {
                     auto* title = new QLabel("任务");
                     title->setFont(theme::font(theme::Type::title, QFont::DemiBold));
                     auto* w = new GlobalNewTaskTitle(title, NavPages::tasks, st->timers(), {});
                     auto holder = page(w, {240, 48});
                     // The ring as it shows 1.4 s into the hold.
                     CountdownController* c = &w->hold()->controller();
                     // The ring is built on the title's own hold controller, so the value set next
                     // is the one it draws. No press takes place here.
                     auto* ring = LongPressCountdown::buildRing(*c, true, 20, 2, w);
                     // 0.7 of the full turn matches 1.4 s, which puts a complete hold at 2 s.
                     c->setValue(0.7);
                     // Added by hand to the title's existing layout, so the ring takes its place
                     // beside the label.
                     w->layout()->addWidget(ring);
                     return holder;
                   },
                   {"0123456789"}});
  return shots;
}

}  // namespace vostrel::gallery
