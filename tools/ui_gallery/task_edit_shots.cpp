// The edit screens over the started core: the task edit screen in its states, the tag and
// teammate editors, the tasks tab's input bar.
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/task_edit/tag_edit.h"
#include "app/screens/task_edit/teammate_edit.h"
#include "app/widgets/description/description_editor.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/smart_task_input_bar.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

constexpr QSize kPage = kWindow;

// Turns the core's asynchronous answer into a plain value, so a shot can prepare its records step
// by step. Events keep running during the wait, because answers may need the event loop to arrive.
// It must be called on the thread that runs that loop, and other pending events can be handled
// inside it.
template <class T>
T awaitValue(Future<T> f) {
  // The limit of 20 seconds is for each call, not for a whole shot; the 20 below is the most
  // milliseconds one round of events may take.
  QDeadlineTimer deadline(20000);
  while (!f.ready() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // An unfinished future is tested first, so its result is never read. Either failure throws, and
  // then the clock below is not moved.
  if (!f.ready() || !f.result()) throw std::runtime_error(f.ready() ? f.result().error().text() : "timed out");
  // The next record comes a second later, so records made here keep their order by time.
  advanceClock(1000);
  return *f.result();
}

// Offset 0 is 9 March 2026 and offset 4 is 13 March, both at midnight. Fixed dates keep the
// pictures from changing with the day they are taken.
QDateTime day(int offset) {
  return QDateTime(QDate(2026, 3, 9).addDays(offset), QTime(0, 0));
}

// Waits until the core has stored the task and returns it as it was then. Dates left as nullopt
// stay unset, and without a parent id the task is created with none.
Task create(StartedStage& st, const std::string& title, std::optional<QDateTime> start, std::optional<QDateTime> due,
            std::optional<std::string> parent = {}) {
  NewTask t;
  t.title = title;
  t.startDate = start;
  t.dueDate = due;
  t.parentUUID = parent;
  return awaitValue(TaskFacade(st.core()).createTask(TraceContext::create(), t));
}

// A Task is a value, so changes made through the facades don't show in a copy already held; shots
// that change a task after creating it read it again here. The id must belong to an existing task,
// as the answer is unwrapped directly.
Task reread(StartedStage& st, const std::string& uuid) {
  return *awaitValue(TaskFacade(st.core()).getTask(TraceContext::create(), uuid));
}

// A leaf with every field set: dates, points, tags, emojis, an assignee, a description, comments.
Task fullLeaf(StartedStage& st) {
  CoreService& core = st.core();
  const Task t = create(st, "整理第二季度采购清单", day(0), day(4));
  const auto ctx = TraceContext::create();
  // The copy carries the new values and the set names which fields to write, so the two have to
  // agree: a field changed in the copy but not named here would not be asked for.
  awaitValue(TaskFacade(core).updateTaskFields(ctx, t.copyWith({.status = TaskStatus::inProgress, .points = 2.5}),
                                          {"status", "points"}));
  awaitValue(TaskFacade(core).updateTaskDescription(ctx, t.uuid(),
                                               "## 目标\n\n1. 汇总各部门需求\n2. 对比三家供应商报价\n3. 周五前提交审批"));
  // A task's tags come in the order of their ids, and the ids drawn before differ between runs (the
  // core's log writers draw theirs on their own threads): the tags' come from this task's own seed.
  reseedDraws(QString::fromStdString(t.uuid()));
  const Tag a = awaitValue(TagFacade(core).createTag(ctx, "采购", "#388E3C"));
  const Tag b = awaitValue(TagFacade(core).createTag(ctx, "季度", "#7B1FA2"));
  awaitValue(TagFacade(core).setTaskTags(ctx, t.uuid(), {a.uuid(), b.uuid()}));
  awaitValue(TagFacade(core).setTaskEmojis(ctx, t.uuid(), {"📦", "🔥"}));
  const auto mates = awaitValue(TagFacade(core).listTeammates(ctx));
  // Takes the first teammate the core lists; with none, the task just stays unassigned.
  if (!mates.empty()) awaitValue(TagFacade(core).setTaskAssignee(ctx, t.uuid(), mates.front().uuid()));
  // Each awaitValue moves the clock on by a second, so the two comments get different times and
  // keep this order.
  awaitValue(HistoryFacade(core).addTaskComment(ctx, t.uuid(), "财务已确认预算上限。"));
  awaitValue(HistoryFacade(core).addTaskComment(ctx, t.uuid(), "供应商 B 周三前回复。"));
  // t still holds the task as first created, without the status, points or anything else written
  // since.
  return reread(st, t.uuid());
}

// The after function runs once the screen is in its sized page and before the page is returned, so
// it can put the screen into a state that the task alone would not give.
struct EditOptions {
  bool devMode = false;
  std::function<void(EditTaskScreen&)> after;
};

// The caller owns the page, and the page owns the screen and the layout as its children, so
// deleting the page clears up everything.
std::unique_ptr<QWidget> editOn(StartedStage& st, const Task& task, EditOptions o = {}) {
  EditTaskScreenDeps d;
  d.state.core = &st.core();
  d.state.timers = &st.timers();
  // Copied out because the function below is kept in the screen's dependencies and outlives the
  // options.
  const bool dev = o.devMode;
  d.state.devMode = [dev] { return dev; };
  auto page = std::make_unique<QWidget>();
  auto* l = new QVBoxLayout(page.get());
  l->setContentsMargins(0, 0, 0, 0);
  auto* screen = new EditTaskScreen(task, std::move(d), page.get());
  // editLoaded finds the screen by this name; if the two differ, it reports ready at once and the
  // picture may be taken before the data is in.
  screen->setObjectName(QStringLiteral("gallery-edit"));
  l->addWidget(screen);
  page->resize(kPage);
  if (o.after) o.after(*screen);
  return page;
}

// The usual readiness check for the shots below. A page without the named screen counts as loaded,
// so a shot never hangs on it.
Future<Unit> editLoaded(QWidget* page) {
  auto* screen = page->findChild<EditTaskScreen*>(QStringLiteral("gallery-edit"));
  return screen ? screen->loaded() : Future<Unit>::done(Unit{});
}

// Saving answers success without touching the core, while teammates and members are really read
// from it. With membersFail only the member list fails, and the teammates still load.
TagEditRequest tagRequest(StartedStage& st, const Tag& tag, bool membersFail) {
  CoreService* core = &st.core();
  TagEditRequest r;
  r.tag = tag;
  r.save = [](const std::string&, const std::string&) {
    return Future<std::optional<std::string>>::done(std::nullopt);
  };
  r.loadTeammates = [core] { return TagFacade(*core).listTeammates(TraceContext::create()); };
  r.loadMemberUuids = [core, membersFail](const std::string& uuid) {
    if (membersFail) return Future<std::vector<std::string>>::done(fail(CoreError::plain("网络不可用")));
    return TagFacade(*core).listTaggedEntityUUIDs(TraceContext::create(), uuid);
  };
  return r;
}

// Unlike the edit page, this one has its own height of 760, and its screen gets no object name:
// the tag shots wait for a quiet window instead of looking the screen up.
std::unique_ptr<QWidget> tagOn(StartedStage& st, const Tag& tag, bool membersFail,
                               std::function<void(TagEditScreen&)> after = {}) {
  TagEditScreenDeps d;
  d.core = &st.core();
  d.timers = &st.timers();
  auto page = std::make_unique<QWidget>();
  auto* l = new QVBoxLayout(page.get());
  l->setContentsMargins(0, 0, 0, 0);
  auto* screen = new TagEditScreen(tagRequest(st, tag, membersFail), std::move(d), page.get());
  l->addWidget(screen);
  page->resize(kPage.width(), 760);
  if (after) after(*screen);
  return page;
}

// Ends once `object` reports a state in which `done` holds.
template <class State>
Future<Unit> until(State* state, std::function<bool()> done) {
  // The condition is tested before connecting, because a state that has already got there may not
  // send another change, and the future would then never finish.
  Promise<Unit> p;
  if (done()) {
    p.resolve(Unit{});
    return p.future();
  }
  // The slot has to disconnect itself, but its handle exists only after connect returns. So the
  // handle lives on the heap: the lambda holds the pointer, and the value is filled in before any
  // change can arrive.
  auto* c = new QMetaObject::Connection;
  *c = QObject::connect(state, &State::changed, state, [p, done, c] {
    if (!done()) return;
    // Disconnecting comes before resolving, so a change set off by the resolve can't enter this
    // slot again and resolve or delete twice.
    QObject::disconnect(*c);
    delete c;
    p.resolve(Unit{});
  });
  return p.future();
}

// The two hooks act at different times: edit changes the request before the screen exists, which
// is the place to swap a loader, and after works on the finished screen. Either may be empty.
std::unique_ptr<QWidget> teammateOn(StartedStage& st, const Teammate& mate, std::function<void(TeammateEditRequest&)> edit,
                                    std::function<void(TeammateEditScreen&)> after = {}) {
  TeammateEditOpener opener;
  opener.core = &st.core();
  opener.timers = &st.timers();
  TeammateEditRequest r = teammateEditRequest(mate, opener);
  if (edit) edit(r);
  TeammateEditScreenDeps d;
  d.core = &st.core();
  d.timers = &st.timers();
  auto page = std::make_unique<QWidget>();
  auto* l = new QVBoxLayout(page.get());
  l->setContentsMargins(0, 0, 0, 0);
  auto* screen = new TeammateEditScreen(r, std::move(d), page.get());
  screen->setObjectName(QStringLiteral("gallery-teammate"));
  l->addWidget(screen);
  page->resize(kPage);
  if (after) after(*screen);
  return page;
}

// Waits for the tags to leave the loading state, whether they arrived or failed. A request whose
// tags never answer would keep this pending for good.
Future<Unit> teammateSettled(QWidget* page) {
  auto* screen = page->findChild<TeammateEditScreen*>(QStringLiteral("gallery-teammate"));
  if (!screen) return Future<Unit>::done(Unit{});
  TeammateEditState* s = &screen->state();
  return until(s, [s] { return s->tagsState() != TagsState::loading; });
}

// The stretch above the bar pushes it to the bottom of a 520 by 120 page. Without withAi no AI
// handler is set at all, which differs from setting one that does nothing.
std::unique_ptr<QWidget> barOn(const QString& text, bool withAi, bool busy) {
  auto page = std::make_unique<QWidget>();
  auto* l = new QVBoxLayout(page.get());
  l->setContentsMargins(0, 40, 0, 0);
  SmartTaskInputBarOptions o;
  o.onSubmit = [](const std::string&) {};
  if (withAi) o.onAiSend = [](const std::string&, const std::vector<Segment>&) {};
  o.titleLimit = [] { return std::optional<int>(25); };
  auto* bar = new SmartTaskInputBar(o, page.get());
  bar->field()->setText(text);
  bar->setBusy(busy);
  l->addStretch(1);
  l->addWidget(bar);
  page->resize(520, 120);
  return page;
}

}  // namespace

// The functions in the list run after this one has returned, so they capture the stage as a
// pointer by value, and the stage must outlive the shots. They all write to the same core and
// delete nothing, so records from one shot are still there for the next.
std::vector<Shot> editScreenShots(StartedStage& stage) {
  StartedStage* s = &stage;
  std::vector<Shot> shots;
  // A shot that names no readiness check gets editLoaded. Pages without an edit screen pass their
  // own check, or nullptr for none.
  auto add = [&](QString name, std::function<std::unique_ptr<QWidget>()> make,
                 std::function<Future<Unit>(QWidget*)> ready = editLoaded) {
    shots.push_back({std::move(name), std::move(make), {}, std::move(ready)});
  };
  add("edit-task-leaf", [s] { return editOn(*s, fullLeaf(*s)); });
  add("edit-task-parent", [s] {
    const Task parent = create(*s, "新版官网上线", day(0), day(10));
    create(*s, "首页视觉稿", day(0), day(3), parent.uuid());
    create(*s, "接口联调", day(2), day(8), parent.uuid());
    // Read again after both subtasks exist, since the first copy dates from before it was a
    // parent.
    return editOn(*s, reread(*s, parent.uuid()));
  });
  add("edit-task-title-over", [s] {
    const Task t = create(*s, "准备周会材料", day(0), day(1));
    return editOn(*s, t, {false, [](EditTaskScreen& e) {
                            e.state().setTitleText(QStringLiteral("准备周会材料并同步给所有部门负责人以及外部合作方审阅"));
                          }});
  });
  add("edit-task-conflict", [s] {
    const Task before = create(*s, "确认需求文档", day(0), day(6));
    const Task t = create(*s, "开发登录模块", day(2), day(9));
    // The task starts on day 2 (11 March), but the one it depends on is due only on day 6 (15
    // March). This overlap is the conflict that the opened panel shows.
    awaitValue(BatchFacade(s->core()).addDependency(TraceContext::create(), t.uuid(), before.uuid()));
    return editOn(*s, reread(*s, t.uuid()), {false, [](EditTaskScreen& e) { e.state().toggleConflictPanel(); }});
  });
  add("edit-task-locked", [s] {
    const Task t = create(*s, "年度体检预约", day(1), day(1));
    awaitValue(TaskFacade(s->core()).updateTaskDateLock(TraceContext::create(), t.uuid(), 1));
    return editOn(*s, reread(*s, t.uuid()));
  });
  add("edit-task-invalid-range", [s] {
    const Task t = create(*s, "旧数据里的任务", day(5), day(5));
    // The stored task keeps a valid range, day 5 to day 5. Only this copy has its due date moved
    // to day 2, three days before the start, so reading the task again here would lose the case.
    const Task shown = t.copyWith({.dueDate = day(2)});
    return editOn(*s, shown);
  });
  add("edit-task-guides", [s] {
    const Task t = create(*s, "空白任务", std::nullopt, std::nullopt);
    return editOn(*s, t);
  });
  add("edit-task-comment-bar", [s] {
    const Task t = create(*s, "评审设计方案", day(0), day(2));
    return editOn(*s, t, {false, [](EditTaskScreen& e) { e.state().toggleCommentBar(); }});
  });
  add("edit-task-dev-menu", [s] {
    const Task t = create(*s, "排查同步延迟", day(0), day(2));
    return editOn(*s, t, {true, [](EditTaskScreen& e) {
                            QMenu* menu = e.buildMenu();
                            // As a plain child widget the menu is drawn inside the page, where a
                            // popup would be a window of its own. Changing the parent hides it and
                            // no layout holds it, so it is then sized, placed 16 pixels from the
                            // right edge and shown by hand.
                            menu->setParent(&e, Qt::Widget);
                            menu->resize(menu->sizeHint());
                            menu->move(kPage.width() - menu->width() - 16, 48);
                            menu->show();
                          }});
  });

  add("edit-task-hold-ring", [s] {
    return editOn(*s, fullLeaf(*s), {false, [](EditTaskScreen& e) {
                            // The mark row's ring as it shows 1.4 s into the hold.
                            auto* hold = e.findChild<LongPressCountdown*>(QStringLiteral("mark-hold"));
                            auto* slot = e.findChild<QWidget*>(QStringLiteral("edit-ring-slot"));
                            // If either name is not found, the shot is still taken, only without
                            // the ring.
                            if (!hold || !slot) return;
                            auto* ring = LongPressCountdown::buildRing(hold->controller(), true, 20, 2, slot);
                            // The value runs from 0 to 1 over the hold, so 0.7 at 1.4 seconds
                            // means a full hold of 2 seconds. It is set directly instead of by a
                            // press, so the ring stands still for the picture.
                            hold->controller().setValue(0.7);
                            slot->layout()->addWidget(ring);
                          }});
  });

  add("tag-edit-default", [s] {
    const Tag tag = awaitValue(TagFacade(s->core()).createTag(TraceContext::create(), "市场推广", "1976d2"));
    return tagOn(*s, tag, false);
  }, untilQuiet(s));
  add("tag-edit-color-modified", [s] {
    const Tag tag = awaitValue(TagFacade(s->core()).createTag(TraceContext::create(), "客户反馈", "#388E3C"));
    // The new color is chosen in the screen's state only; the tag in the core keeps the green it
    // was created with.
    return tagOn(*s, tag, false, [](TagEditScreen& e) { e.state().selectColor("#C62828"); });
  }, untilQuiet(s));
  add("tag-edit-members-failed", [s] {
    const Tag tag = awaitValue(TagFacade(s->core()).createTag(TraceContext::create(), "外包团队", "#F57C00"));
    return tagOn(*s, tag, true);
  }, untilQuiet(s));

  add("tag-edit-delete-dialog", [s] {
    const Tag tag = awaitValue(TagFacade(s->core()).createTag(TraceContext::create(), "临时标签", "#5D4037"));
    // The answer is dropped, because the shot only needs the dialog to be open over the screen.
    return tagOn(*s, tag, false, [](TagEditScreen& e) {
      (void)confirmTagDelete(e.state().deleteTitle(), &e);
    });
  }, untilQuiet(s));

  auto mateOf = [s](const std::string& name) {
    // The counter is shared by all calls and gives each teammate an address of their own: member1,
    // member2 and so on, in the order the shots are made.
    static int n = 0;
    Teammate t = awaitValue(TagFacade(s->core()).createTeammate(TraceContext::create(), name));
    awaitValue(TagFacade(s->core()).updateTeammate(TraceContext::create(), t.uuid(), fmt::format("member{}@example.com", ++n),
                                              name, "13800001234"));
    awaitValue(TagFacade(s->core()).updateTeammateRemark(TraceContext::create(), t.uuid(), "负责**华东区**渠道，周一例会。"));
    // t was returned before the email, phone and remark were written, so the full record is looked
    // up in the list by id. If it is not there, the bare one is returned.
    for (const auto& m : awaitValue(TagFacade(s->core()).listTeammates(TraceContext::create()))) {
      if (m.uuid() == t.uuid()) return m;
    }
    return t;
  };
  // The teammate's figures come in after its tags: settled once the window is quiet too.
  auto mateSettled = [s](QWidget* page) {
    // The page may be deleted while the tags are still loading. The guarded pointer is null by
    // then, and the wait ends instead of using a dead widget.
    QPointer<QWidget> w(page);
    return teammateSettled(page).andThen([s, w](const Unit&) {
      return w ? untilQuiet(s)(w) : Future<Unit>::done(ok());
    });
  };
  add("teammate-edit-email-modified", [s, mateOf] {
    return teammateOn(*s, mateOf("王磊"), nullptr, [](TeammateEditScreen& e) {
      e.state().setText(TeammateField::email, QStringLiteral("wanglei@corp.cn"));
    });
  }, mateSettled);
  add("teammate-edit-remark-preview", [s, mateOf] {
    return teammateOn(*s, mateOf("孙悦"), nullptr, [](TeammateEditScreen& e) {
      if (auto* editor = e.findChild<DescriptionEditor*>()) {
        // Toggles only from the first tab, so an editor that already opened on the other one is
        // not switched back.
        if (editor->tabIndex() == 0) editor->toggleTab();
      }
    });
  }, mateSettled);
  add("teammate-edit-tags-loading", [s, mateOf] {
    return teammateOn(*s, mateOf("李娜"), [](TeammateEditRequest& r) {
      // This future never gets an answer, so the tags stay loading. That is why the shot waits
      // with untilQuiet: mateSettled would wait for the end of the loading.
      r.loadTags = [](const std::string&) { return Promise<std::vector<Tag>>().future(); };
    });
  }, untilQuiet(s));
  add("teammate-edit-tags-failed", [s, mateOf] {
    return teammateOn(*s, mateOf("赵强"), [](TeammateEditRequest& r) {
      // A failure also ends the loading state, so mateSettled works here, unlike in the shot
      // before.
      r.loadTags = [](const std::string&) { return Future<std::vector<Tag>>::done(fail(CoreError::plain("断网"))); };
    });
  }, mateSettled);
  add("teammate-edit-tags-set", [s, mateOf] {
    const Teammate m = mateOf("陈晨");
    const Tag a = awaitValue(TagFacade(s->core()).createTag(TraceContext::create(), "前端", "#00838F"));
    const Tag b = awaitValue(TagFacade(s->core()).createTag(TraceContext::create(), "核心成员", "#6A1B9A"));
    // The tags are stored under the teammate's id before the screen is built, so they are in the
    // core by the time it loads them.
    awaitValue(TagFacade(s->core()).setEntityTags(TraceContext::create(), m.uuid(), {a.uuid(), b.uuid()}));
    return teammateOn(*s, m, nullptr);
  }, mateSettled);

  // The bar reads nothing from the core, so this shot and the other bar shots pass nullptr and
  // have nothing to wait for.
  add("input-bar-normal", [] { return barOn(QStringLiteral("写周报"), true, false); }, nullptr);
  add("input-bar-empty", [] { return barOn({}, true, false); }, nullptr);
  add("input-bar-ai", [] { return barOn(QStringLiteral("@ai 明天下午三点开会"), true, false); }, nullptr);
  add("input-bar-over-limit", [] {
    // The text has 26 characters, one more than the limit of 25 that barOn sets. Shortening it by
    // a single character would lose the case.
    return barOn(QStringLiteral("整理第二季度所有部门的采购清单并提交给财务部门审批签"), true, false);
  }, nullptr);
  add("input-bar-busy", [] { return barOn(QStringLiteral("@ai 总结本周进度"), true, true); }, nullptr);
  return shots;
}

}  // namespace vostrel::gallery
