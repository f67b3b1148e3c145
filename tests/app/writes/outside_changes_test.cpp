// Every edit the interface makes, on the real core: a view loads a task, the command-line tool
// then changes its title, description, due date, tags and status, and the user edits the task
// in the view. Whatever the edit does not change still holds the tool's value afterwards, and
// the edit itself lands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/ai/chat_screen_model.h"
#include "app/screens/dashboard/card_swipe_model.h"
#include "app/screens/dashboard/cockpit_model.h"
#include "app/screens/task_edit/edit_task_state.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "app/services/description_drafts.h"
#include "app/services/description_session.h"
#include "app/state/state.h"
#include "app/ui/snackbar.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/swipeable_task_item.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_card.h"
#include "app/widgets/task_views_context.h"
#include "tests/app/tasks/tasks_fixture.h"

namespace vostrel::app::outside_changes_test {

using testing::ViewsCore;
using testing::waitUntil;

// The five fields that toolChanges() writes. A row names the ones its own edit also writes, and
// the test skips the comparison with the tool's value for those.
enum class Field { title, description, due, tags, status };

// Midnight at the start of the day `offset` days from today, so day(0) is today. The checks
// compare .date(), which leaves the time of day out of the result.
QDateTime day(int offset) { return QDateTime(QDate::currentDate().addDays(offset), QTime(0, 0)); }

// The tool's values differ from what loadedTask() stores (title "原标题", description "原描述", due day
// 2). A view that writes back its loaded copy therefore shows up as a mismatch.
const std::string kOutsideTitle = "CLI改的标题";
const std::string kOutsideDescription = "CLI改的描述";
// Day 9 is neither the loaded due date (day 2) nor a date a row picks by number (days 1 and 3 to
// 6), so finding it afterwards means the tool's write survived.
constexpr int kOutsideDueDay = 9;

// Declared ahead because the two types need each other: EditRow's functions take the fixture by
// reference, and the fixture takes EditRow as its parameter type.
class OutsideChanges;

// One way the interface edits a task: `open` shows the view on the task as it was loaded and
// answers the edit; `landed` checks the edit took effect.
struct EditRow {
  // Becomes the test's name suffix, so it must be unique in the table and hold nothing but
  // letters, digits and underscores. loadedTask() also puts it into the tag names.
  const char* name;
  // Fields whose outside value may be lost to this edit. An empty set means that all five must
  // still hold the tool's values.
  std::set<Field> edits;
  // Runs before the tool's change, and the function it returns runs after it. Whatever the view
  // should know only in its old form has to be set up in `open`, not in the returned function.
  std::function<std::function<void()>(OutsideChanges& t, const Task& loaded)> open;
  std::function<void(OutsideChanges& t, const Task& loaded, const Task& after)> landed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in EditRow's namespace.
// Without it a failure would print the row as raw bytes.
void PrintTo(const EditRow& row, std::ostream* os) { *os << row.name; }

// Holds the one task under test and whichever view the row opens on it. The using lines stand
// under public because the rows' lambdas are not members and could not reach protected names of
// the base. The models live in fixture members, since the function a row returns still uses them
// after `open` has ended.
class OutsideChanges : public testing::TasksOnCore, public ::testing::WithParamInterface<EditRow> {
 public:
  using TasksOnCore::core;
  using TasksOnCore::history;
  using TasksOnCore::people;
  using TasksOnCore::reread;
  using TasksOnCore::settle;
  using TasksOnCore::tasks;
  using TasksOnCore::timers;
  using TasksOnCore::ui;

  void SetUp() override {
    TasksOnCore::SetUp();
    window.resize(1000, 700);
    window.show();
    // The host is given a pointer to this fixture's timers through a static call, so TearDown has
    // to take it back before the fixture is destroyed.
    SnackBarHost::setTimers(&timers);
    context.tasks = &tasks;
    context.people = &people;
    context.history = &history;
    context.activity = &activity;
    context.timers = &timers;
  }
  // The session goes first: its baseline pointer and its onSave lambda both refer to the
  // EditTaskState held in `edit`. The alive() check is there because the draft row closes that
  // state itself.
  void TearDown() override {
    if (session) session->close();
    session.reset();
    if (edit && edit->alive()) edit->close();
    edit.reset();
    SnackBarHost::setTimers(nullptr);
  }

  // A task with every field the tool changes set to something else first.
  Task loadedTask() {
    // The row's name in both tags keeps them apart from other rows' tags, for example
    // "原标签-CardStar" and "CLI标签-CardStar".
    const std::string suffix = std::string(GetParam().name);
    ownTag = ViewsCore::value(people.createTag(TraceContext::create(), "原标签-" + suffix));
    outsideTag = ViewsCore::value(people.createTag(TraceContext::create(), "CLI标签-" + suffix));
    NewTask n;
    n.title = "原标题";
    n.description = "原描述";
    n.startDate = day(0);
    n.dueDate = day(2);
    const Task made = ViewsCore::value(tasks.createTask(TraceContext::create(), n));
    ViewsCore::value(people.setTaskTags(TraceContext::create(), made.uuid(), {ownTag.uuid()}));
    // Read again because `made` was returned before the tag was set; a view opened on it would not
    // show the task's own tag.
    return reread(made.uuid());
  }
  // What `vostrelcli task update` and `task tag` do: calls of the core, not of a view.
  void toolChanges(const std::string& uuid) {
    const TraceContext ctx = TraceContext::create();
    ViewsCore::value(tasks.updateTaskTitle(ctx, uuid, kOutsideTitle));
    ViewsCore::value(tasks.updateTaskDescription(ctx, uuid, kOutsideDescription));
    // The tool passes no start date, and the start stays at day 0. Rows such as
    // ReviewCardDeferUndone depend on that when they compare the start with the loaded one.
    ViewsCore::value(tasks.updateTaskDates(ctx, uuid, std::nullopt, day(kOutsideDueDay)));
    ViewsCore::value(tasks.updateTaskStatus(ctx, uuid, TaskStatus::inProgress));
    // Replaces the whole set: the task goes from the own tag to the outside tag alone, which is
    // what the test later expects exactly.
    ViewsCore::value(people.setTaskTags(ctx, uuid, {outsideTag.uuid()}));
  }
  // Names in a set, so the order in which the core lists the tags does not affect a comparison.
  static std::set<std::string> tagNames(const Task& t) {
    std::set<std::string> out;
    for (const Tag& tag : t.tags()) out.insert(tag.name());
    return out;
  }

  // ---- the views

  TaskCard* card(const Task& loaded) {
    TaskCardInputs in;
    in.task = loaded;
    in.onChanged = [this] { ++changes; };
    // The window is the parent and deletes the card, so rows may keep the raw pointer. The card
    // gets its real size and its pending events are handled before a row acts on it.
    auto* c = new TaskCard(in, &context, &window);
    c->setGeometry(0, 0, 1000, c->heightForWidth(1000));
    c->show();
    QApplication::processEvents();
    return c;
  }
  // Wraps an edit whose write ends after the call returns: the test may reread the task once the
  // card's onChanged has counted. The wait wants exactly one change, so it suits an edit that
  // reports once. A failed ASSERT here leaves this lambda, not the test body, and the checks after
  // it still run.
  std::function<void()> untilChanged(std::function<void()> act) {
    return [this, act] {
      act();
      ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    };
  }
  // Waits for start() to finish, so the screen has done its loading before the tool writes.
  // Calling it again would replace the state and leave earlier references dangling.
  EditTaskState& editScreen(const Task& loaded) {
    EditTaskDeps d;
    d.core = &core;
    d.timers = &timers;
    d.titleLimit = [] { return std::optional<int>(25); };
    edit = std::make_unique<EditTaskState>(loaded, std::move(d));
    (void)ViewsCore::wait(edit->start());
    return *edit;
  }
  // Must be given the state held in `edit`, which has to outlive the session: the baseline is a
  // pointer into it and onSave captures it by reference. The draft is keyed by the task's uuid,
  // the same key the draft row looks it up by.
  DescriptionSession& descriptionEditor(EditTaskState& s) {
    DescriptionSessionSpec spec;
    spec.logTag = "[EditTask]";
    spec.baseline = &s.baseline();
    spec.draftKey = s.task().uuid();
    spec.draftCalls = TaskDraftService::coreCalls(core);
    spec.onSave = [&s](const QString& text) { return s.saveDescription(text); };
    session = std::make_unique<DescriptionSession>(s.description(), spec, timers);
    (void)ViewsCore::wait(session->start(&descriptionField));
    return *session;
  }
  // Builds the model without a card. The old copy of the task comes in later, as the `loaded`
  // argument of commit(). Messages go to `snacks`, which the undo rows wait on.
  CardSwipeModel& review() {
    CardSwipeDeps d;
    d.core = &core;
    d.timers = &timers;
    d.snack = [this](const QString& text, SnackKind) { snacks.push_back(text); };
    swipe = std::make_unique<CardSwipeModel>(CardSwipeConfig{}, std::move(d));
    return *swipe;
  }
  // The review's write for the card, answered true.
  void commit(const Task& loaded, SwipeAction action) {
    // Needs review() to have been called first, as `swipe` is null until then. Both a failed call
    // and an answer of false fail the test.
    ASSERT_TRUE(ViewsCore::value(swipe->commit(loaded, action)));
  }
  CockpitModel& cockpit() {
    CockpitDeps d;
    d.container = &container;
    d.core = &core;
    d.settings = &settings;
    d.timers = &timers;
    d.dataRevision = &revision;
    cockpitModel = std::make_unique<CockpitModel>(std::move(d));
    return *cockpitModel;
  }
  // Loads the list and lets it settle before selection starts, so the selection is made from the
  // task as it was before the tool's change.
  TasksScreenState& selecting(const Task& loaded) {
    tasksState = makeState();
    settle(tasksState->loadAllTasks());
    tasksState->enterSelectionMode(loaded);
    return *tasksState;
  }

  QWidget window;
  TaskViewsContext context;
  // Counts the card's onChanged calls. GoogleTest builds a new fixture for each row, so it starts
  // at 0 and untilChanged() can wait for 1.
  int changes = 0;
  Tag ownTag, outsideTag;
  std::unique_ptr<EditTaskState> edit;
  // Stands between `edit` and `session` because members are destroyed in reverse order: the
  // session goes before the field it was started on.
  QLineEdit descriptionField;
  std::unique_ptr<DescriptionSession> session;
  std::unique_ptr<CardSwipeModel> swipe;
  // Messages of the review model. The tasks tab reports to `ui.snacks` instead, so a row has to
  // wait on the list that belongs to its view.
  std::vector<QString> snacks;
  // The container and the revision are declared ahead of the cockpit model, which holds pointers
  // to them, and so outlive it.
  ProviderContainer container;
  Observable<std::int64_t> revision{0};
  std::unique_ptr<CockpitModel> cockpitModel;
  std::unique_ptr<TasksScreenState> tasksState;
  std::unique_ptr<ChatScreenModel> chat;
  // Set by BatchMove's `open` to the uuid of the new parent, so that its `landed` can compare
  // against it.
  std::string movedUnder;
};

// The order is the test: load, open the view, let the tool write, then edit. Were the view opened
// after the tool's write, it would hold the new values and writing all of them back would go
// unnoticed. For BatchDates, `edits` holds the due date, so title, description, tags and status
// are compared with the tool's values and `landed` looks for day 4.
TEST_P(OutsideChanges, AnEditKeepsEveryFieldItDoesNotChange) {
  const EditRow& row = GetParam();
  const Task loaded = loadedTask();
  std::function<void()> act = row.open(*this, loaded);
  toolChanges(loaded.uuid());

  act();

  // Taken from the core, not from the view, which could show a value that was never stored.
  const Task after = reread(loaded.uuid());
  if (!row.edits.contains(Field::title)) {
    EXPECT_EQ(after.title(), kOutsideTitle);
  }
  if (!row.edits.contains(Field::description)) {
    EXPECT_EQ(after.description().value_or(""), kOutsideDescription);
  }
  if (!row.edits.contains(Field::due)) {
    // Asserted first because the next line dereferences the optional.
    ASSERT_TRUE(after.dueDate());
    EXPECT_EQ(after.dueDate()->date(), day(kOutsideDueDay).date());
  }
  if (!row.edits.contains(Field::tags)) {
    // An exact match, so it fails when the tool's tag is gone and also when the loaded one has
    // come back beside it.
    EXPECT_EQ(tagNames(after), std::set<std::string>{outsideTag.name()});
  }
  if (!row.edits.contains(Field::status)) {
    EXPECT_EQ(after.status(), TaskStatus::inProgress);
  }
  row.landed(*this, loaded, after);
}

using T = OutsideChanges;

// The tool leaves the star alone, so the loaded value is still the one the edit started from.
void starFlipped(T&, const Task& loaded, const Task& after) { EXPECT_EQ(after.star(), !loaded.star()); }
// The tool leaves the status at inProgress, so done can only come from the edit.
void isDone(T&, const Task&, const Task& after) { EXPECT_EQ(after.status(), TaskStatus::done); }
// The start was loaded as day 0 and the tool does not move it; day 1 is the edit's own value.
void startMovedToTomorrow(T&, const Task&, const Task& after) {
  ASSERT_TRUE(after.startDate());
  EXPECT_EQ(after.startDate()->date(), day(1).date());
}

// One test per row. To add an entry point, open its view in `open`, return the user's action, and
// have that action wait until the write is stored, since the test rereads the task right after it.
// A field belongs in `edits` only if the user's action really changes it.
const EditRow kRows[] = {
    // The task list's card and the search candidates.
    {"CardStar", {},
     [](T& t, const Task& loaded) {
       TaskCard* c = t.card(loaded);
       return t.untilChanged([c] { c->toggleStar(); });
     },
     starFlipped},
    {"CandidateRowStar", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       // The row widget keeps the callback after this lambda has returned, so the flag is shared
       // instead of being a local captured by reference. This widget reports through its own
       // callback, which is why untilChanged() is not used.
       auto starred = std::make_shared<bool>(false);
       auto* row = new TaskCandidateRow(loaded, {}, [starred](const Task&) { *starred = true; }, &t.context, &t.window);
       row->show();
       return [row, starred] {
         row->tapStar();
         ASSERT_TRUE(waitUntil([&] { return *starred; }));
       };
     },
     starFlipped},
    {"CardStatusRadio", {Field::status},
     [](T& t, const Task& loaded) {
       TaskCard* c = t.card(loaded);
       return t.untilChanged([c] { c->changeStatus(TaskStatus::done); });
     },
     isDone},
    {"CardSwipeToDone", {Field::status},
     [](T& t, const Task& loaded) {
       TaskCard* c = t.card(loaded);
       return t.untilChanged([c] {
         c->swipeRow()->dragStart(100);
         c->swipeRow()->dragUpdate(800);
         c->swipeRow()->dragEnd();
       });
     },
     isDone},
    {"CardDateSheetMovesTheStartOnly", {},
     [](T& t, const Task& loaded) {
       TaskCard* c = t.card(loaded);
       // The sheet answers the due date as the card showed it.
       return t.untilChanged([c, loaded] { c->applyDateResult(DateRangeResult{day(1), loaded.dueDate()}); });
     },
     startMovedToTomorrow},
    {"CardDateSheetMovesTheDue", {Field::due},
     [](T& t, const Task& loaded) {
       TaskCard* c = t.card(loaded);
       // The reverse case: the due date moves from day 2 to day 5, overriding the tool's day 9,
       // and the start is handed back as loaded.
       return t.untilChanged([c, loaded] { c->applyDateResult(DateRangeResult{loaded.startDate(), day(5)}); });
     },
     [](T&, const Task& loaded, const Task& after) {
       EXPECT_EQ(after.dueDate()->date(), day(5).date());
       EXPECT_EQ(after.startDate()->date(), loaded.startDate()->date());
     }},

    // The review cards: the dashboard's card swipe and the overdue review share one model.
    {"ReviewCardDone", {Field::status},
     [](T& t, const Task& loaded) -> std::function<void()> {
       t.review();
       return [&t, loaded] { t.commit(loaded, SwipeAction::done); };
     },
     isDone},
    {"ReviewCardDiscard", {Field::status},
     [](T& t, const Task& loaded) -> std::function<void()> {
       t.review();
       return [&t, loaded] { t.commit(loaded, SwipeAction::discard); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_EQ(after.status(), TaskStatus::discard); }},
    {"ReviewCardDeferTomorrow", {Field::due},
     [](T& t, const Task& loaded) -> std::function<void()> {
       t.review();
       return [&t, loaded] { t.commit(loaded, SwipeAction::deferTomorrow); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_EQ(after.dueDate()->date(), day(1).date()); }},
    // The undo puts back what the defer replaced: the tool's due date, not the card's.
    {"ReviewCardDeferUndone", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       t.review();
       return [&t, loaded] {
         // The write comes first, then the model is told that the swipe is done, and then the undo
         // is asked for. The due date was loaded as day 2 and set to day 9 by the tool, so day 9
         // has to be back at the end.
         t.commit(loaded, SwipeAction::deferNextWeek);
         t.swipe->onDone(loaded, SwipeAction::deferNextWeek);
         t.swipe->undoLast();
         // The undo ends after undoLast() returns, so its message marks the moment to reread. The
         // empty() check comes first because back() needs an element.
         ASSERT_TRUE(waitUntil([&] { return !t.snacks.empty() && t.snacks.back() == "已撤销"; }));
       };
     },
     [](T&, const Task& loaded, const Task& after) {
       EXPECT_EQ(after.startDate()->date(), loaded.startDate()->date());
     }},
    {"ReviewCardDoneUndone", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       t.review();
       return [&t, loaded] {
         t.commit(loaded, SwipeAction::done);
         t.swipe->onDone(loaded, SwipeAction::done);
         t.swipe->undoLast();
         ASSERT_TRUE(waitUntil([&] { return !t.snacks.empty() && t.snacks.back() == "已撤销"; }));
       };
     },
     [](T&, const Task&, const Task& after) { EXPECT_NE(after.status(), TaskStatus::done); }},
    {"CockpitTodayTick", {Field::status},
     [](T& t, const Task& loaded) -> std::function<void()> {
       CockpitModel& m = t.cockpit();
       return [&t, &m, loaded] {
         m.toggleDone(loaded);
         // Nothing is returned to wait on here, so the stored status is polled until the tick has
         // arrived.
         ASSERT_TRUE(waitUntil([&] { return t.reread(loaded.uuid()).status() == TaskStatus::done; }));
       };
     },
     isDone},

    // Multi-select on the tasks tab.
    {"BatchAssign", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       TasksScreenState& s = t.selecting(loaded);
       const Teammate member = ViewsCore::value(t.people.createTeammate(TraceContext::create(), "批量负责人"));
       // Stands in for the user in the picker: it picks the teammate at once and reports the
       // dialog as closed.
       t.ui.onTeammates = [member](std::function<void(const Teammate&)> pick) {
         pick(member);
         return testing::ScriptedUiDone(Unit{});
       };
       return [&t, &s] {
         t.settle(s.onBatchAssignPressed());
         ASSERT_TRUE(waitUntil([&] { return !t.ui.snacks.empty(); }));
       };
     },
     [](T&, const Task&, const Task& after) { EXPECT_TRUE(after.assigneeUuid().has_value()); }},
    {"BatchTagsAddOne", {Field::tags},
     [](T& t, const Task& loaded) -> std::function<void()> {
       TasksScreenState& s = t.selecting(loaded);
       const Tag added = ViewsCore::value(t.people.createTag(TraceContext::create(), "批量加的标签"));
       // Answers the dialog with the tags it opened with plus one. The task was loaded with its
       // own tag and the tool swapped that for another, so `landed` wants the tool's tag and the
       // added one together; storing the dialog's list built from the loaded task would lose the
       // first.
       t.ui.onTags = [added](const std::vector<Tag>& initial, const std::vector<std::string>& emojis) {
         std::vector<Tag> next = initial;
         next.push_back(added);
         return testing::ScriptedUiDone(std::optional<TagEmojiChoice>(TagEmojiChoice{next, emojis}));
       };
       return [&t, &s] { t.settle(s.onBatchTagPressed()); };
     },
     [](T& t, const Task&, const Task& after) {
       EXPECT_TRUE(T::tagNames(after).contains(t.outsideTag.name())) << "the tool's tag stays beside the added one";
       EXPECT_TRUE(T::tagNames(after).contains("批量加的标签"));
     }},
    {"BatchDates", {Field::due},
     [](T& t, const Task& loaded) -> std::function<void()> {
       TasksScreenState& s = t.selecting(loaded);
       t.ui.onDates = [] {
         return testing::ScriptedUiDone(std::optional<DateRangeChoice>(DateRangeChoice{day(3), day(4)}));
       };
       return [&t, &s] { t.settle(s.onBatchEditDatePressed()); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_EQ(after.dueDate()->date(), day(4).date()); }},
    {"BatchMove", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       TasksScreenState& s = t.selecting(loaded);
       NewTask n;
       n.title = "批量移入的父任务";
       const Task target = ViewsCore::value(t.tasks.createTask(TraceContext::create(), n));
       // The target is made in `open`, so its uuid is handed to `landed` through the fixture.
       t.movedUnder = target.uuid();
       t.ui.onMoveTarget = [target](const std::vector<std::string>&) {
         return testing::ScriptedUiDone(std::optional<Task>(target));
       };
       return [&t, &s] { t.settle(s.onBatchMovePressed()); };
     },
     [](T& t, const Task&, const Task& after) { EXPECT_EQ(after.parentTaskUuid().value_or(""), t.movedUnder); }},

    // The edit screen, one field at a time.
    {"EditTitle", {Field::title},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       return [&s] {
         s.setTitleText("界面改的标题");
         (void)ViewsCore::wait(s.saveTitle());
       };
     },
     [](T&, const Task&, const Task& after) { EXPECT_EQ(after.title(), "界面改的标题"); }},
    {"EditStatus", {Field::status},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       return [&s] { (void)ViewsCore::wait(s.tapStatus(TaskStatus::done)); };
     },
     isDone},
    {"EditDatesMoveTheStartOnly", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       // The due date is read when the edit runs, so it is the one the screen holds at that
       // moment, passed back unchanged. The tool's day 9 must survive that.
       return [&s] { (void)ViewsCore::wait(s.pickDates(day(1), s.dueDate())); };
     },
     startMovedToTomorrow},
    {"EditDatesClearTheStart", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       // Here an empty start is the user's choice to clear it, and the stored start must be gone
       // afterwards.
       return [&s] { (void)ViewsCore::wait(s.pickDates(std::nullopt, s.dueDate())); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_FALSE(after.startDate()); }},
    {"EditDatesMoveTheDue", {Field::due},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       return [&s] { (void)ViewsCore::wait(s.pickDates(s.startDate(), day(6))); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_EQ(after.dueDate()->date(), day(6).date()); }},
    {"EditDateLock", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       return [&s] { (void)ViewsCore::wait(s.toggleDateLock()); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_NE(after.dateLock(), 0); }},
    {"EditPoints", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       return [&t, &s, loaded] {
         const double before = s.points();
         s.incrementPoints();
         // The increment is saved after a delay, so the timers are moved on by 500 ms. The write
         // still finishes later, hence the wait for the stored points to differ.
         t.timers.advance(500);
         ASSERT_TRUE(waitUntil([&] { return t.reread(loaded.uuid()).points() != before; }));
       };
     },
     [](T&, const Task& loaded, const Task& after) { EXPECT_GT(after.points(), loaded.points()); }},
    {"EditStar", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       return [&s] { (void)ViewsCore::wait(s.toggleStar()); };
     },
     starFlipped},
    {"EditAssignee", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       const Teammate member = ViewsCore::value(t.people.createTeammate(TraceContext::create(), "编辑负责人"));
       return [&s, member] { (void)ViewsCore::wait(s.pickAssignee(member)); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_TRUE(after.assigneeUuid().has_value()); }},
    {"EditMarks", {Field::tags},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       return [&s] {
         std::vector<Tag> tags = s.tags();
         // Removing the shown tags counts as a tag edit, so the task must end with none, the
         // tool's tag included.
         tags.clear();
         (void)ViewsCore::wait(s.saveMarks(tags, {"🔥"}));
       };
     },
     [](T&, const Task&, const Task& after) { EXPECT_TRUE(after.tags().empty()); }},
    {"EditEmojisOnly", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       EditTaskState& s = t.editScreen(loaded);
       // The tags go back just as the screen holds them. That is no tag edit, so the tool's tag
       // must still be there although the same call stores the emoji.
       return [&s] { (void)ViewsCore::wait(s.saveMarks(s.tags(), {"🔥"})); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_EQ(after.emojis(), std::vector<std::string>{"🔥"}); }},
    {"EditDescriptionSaved", {Field::description},
     [](T& t, const Task& loaded) -> std::function<void()> {
       DescriptionSession& d = t.descriptionEditor(t.editScreen(loaded));
       return [&d] {
         d.controller().setValue("界面改的描述", 6);
         (void)ViewsCore::wait(d.save());
       };
     },
     [](T&, const Task&, const Task& after) { EXPECT_EQ(after.description().value_or(""), "界面改的描述"); }},
    // Typing leaves a draft and closing keeps it; the task itself is not written.
    {"EditDescriptionDraftAutosaveAndClose", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       DescriptionSession& d = t.descriptionEditor(t.editScreen(loaded));
       return [&t, &d, loaded] {
         d.controller().setValue("还没保存的描述", 7);
         // Makes the autosave of the first text due. The second text is set after this and the
         // timers are not moved again, so finding it in the draft shows that closing stored it.
         t.timers.advance(TaskDraftService::kAutosaveDelayMs);
         d.controller().setValue("还没保存的描述，再补一句", 12);
         d.close();
         t.edit->close();
         ASSERT_TRUE(waitUntil([&] {
           auto draft = ViewsCore::value(t.history.getDraft(TraceContext::create(), loaded.uuid()));
           return draft && draft->description == "还没保存的描述，再补一句";
         }));
       };
     },
     [](T&, const Task&, const Task&) {}},

    // The assistant's update card, once the user confirms it.
    {"AssistantConfirmedUpdate", {},
     [](T& t, const Task& loaded) -> std::function<void()> {
       ChatScreenModel::Deps d;
       d.calls = ChatCalls::of(t.core);
       d.timers = &t.timers;
       t.chat = std::make_unique<ChatScreenModel>(std::move(d));
       ChatAction a;
       a.type = "update_task";
       a.description = "更新任务";
       // Names just the task and its points, so nothing else on the task may change when the
       // action is carried out.
       a.paramsText = nlohmann::json{{"task_uuid", loaded.uuid()}, {"points", 3}}.dump();
       return [&t, a] { (void)ViewsCore::wait(t.chat->executeActions("m-1", {a})); };
     },
     [](T&, const Task&, const Task& after) { EXPECT_DOUBLE_EQ(after.points(), 3.0); }},
};

// Names each test after its row, for example
// EveryEditEntry/OutsideChanges.AnEditKeepsEveryFieldItDoesNotChange/CardStar, so one entry can be
// run with a filter.
INSTANTIATE_TEST_SUITE_P(EveryEditEntry, OutsideChanges, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace vostrel::app::outside_changes_test
