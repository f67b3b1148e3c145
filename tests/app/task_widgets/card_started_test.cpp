// The task card on the real core: its swipes and date changes write only what they change, and a
// parent's roll-up follows a child's status.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/ui/snackbar.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/swipeable_task_item.h"
#include "app/widgets/task_card.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/views_core.h"

namespace vostrel::app::card_started_test {

using testing::ViewsCore;
using testing::waitUntil;

// Runs cards against the core that ViewsCore shares, on a clock that moves only when a test
// advances it. Declaration order matters: `core` is set before the two facades that take it, and
// `timers` before `activity`.
class StartedCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(1000, 700);
    window.show();
    SnackBarHost::setTimers(&timers);
    context.tasks = &tasks;
    context.people = &people;
    context.activity = &activity;
    context.timers = &timers;
    // The record of sent calls is reached through static functions and so outlives one test; it is
    // emptied here so that a test does not count calls of the one before.
    ViewsCore::clearSent();
  }
  // The timers are set through a static call, so the pointer would outlast this fixture's `timers`
  // if it were not reset.
  void TearDown() override { SnackBarHost::setTimers(nullptr); }

  Task made(const std::string& title, std::optional<std::string> parent = std::nullopt) {
    NewTask t;
    t.title = title;
    t.parentUUID = parent;
    return ViewsCore::value(tasks.createTask(TraceContext::create(), t));
  }
  // Reads the row from the core again, because a Task held by a test is a snapshot from an earlier
  // call. The uuid must name an existing task, as the result is dereferenced at once.
  Task reread(const std::string& uuid) { return *ViewsCore::value(tasks.getTask(TraceContext::create(), uuid)); }

  // The card becomes a child of `window`, which owns it. Its `onChanged` only counts, so `changes`
  // tells how often the card reported a change.
  TaskCard* cardFor(const Task& task) {
    TaskCardInputs in;
    in.task = task;
    in.onChanged = [this] { ++changes; };
    auto* card = new TaskCard(in, &context, &window);
    card->setGeometry(0, 0, 1000, card->heightForWidth(1000));
    card->show();
    QApplication::processEvents();
    return card;
  }
  // A left-button drag of `dx` window pixels from x = 100.
  void swipe(TaskCard* card, double dx) {
    // Drives the row directly, without mouse events. `dragUpdate` takes the distance from the
    // start, not a position: 30 means 30 pixels, although the drag starts at 100.
    card->swipeRow()->dragStart(100);
    card->swipeRow()->dragUpdate(dx);
    card->swipeRow()->dragEnd();
  }
  QString snack() {
    QLabel* l = SnackBarHost::of(&window).current();
    return l ? l->text() : QString();
  }

  testing::ManualTimers timers;
  QWidget window;
  CoreService& core = ViewsCore::get().core();
  TaskFacade tasks{core};
  TagFacade people{core};
  FfiActivity activity{timers};
  TaskViewsContext context;
  int changes = 0;
};

TEST_F(StartedCardTest, ThirtyPixelsOnADoneChildSetsTodoAndRollsTheParentUp) {
  const Task parent = made("父任务");
  const Task child = made("子任务一", parent.uuid());
  ViewsCore::value(tasks.updateTaskStatus(TraceContext::create(), child.uuid(), TaskStatus::done));
  TaskCard* card = cardFor(reread(child.uuid()));
  // Drops the Task.Update that marked the child done, so that the count of one below belongs to
  // the swipe alone.
  ViewsCore::clearSent();

  swipe(card, 30);

  ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
  EXPECT_EQ(reread(child.uuid()).status(), TaskStatus::todo);
  const auto updates = ViewsCore::sent("Task.Update");
  ASSERT_EQ(updates.size(), 1u);
  // The whole object is compared, so any extra key, such as a title copied from the card, would
  // fail here.
  EXPECT_EQ(updates[0], (nlohmann::json{{"uuid", child.uuid()}, {"status", 0}}));
  // Waited for separately, because `changes` reaching 1 does not show that the parent's roll-up
  // has been sent yet.
  ASSERT_TRUE(waitUntil([&] { return !ViewsCore::sent("Task.SyncFromChildren").empty(); }));
  EXPECT_EQ(ViewsCore::sent("Task.SyncFromChildren")[0], (nlohmann::json{{"uuid", parent.uuid()}}));
}

TEST_F(StartedCardTest, ATitleChangedInTheCoreAfterTheCardWasBuiltSurvivesASwipe) {
  const Task task = made("旧标题");
  TaskCard* card = cardFor(reread(task.uuid()));
  // The card still holds the old title at this point. If its swipe wrote the whole task back, this
  // newer title would be lost.
  ViewsCore::value(tasks.updateTaskTitle(TraceContext::create(), task.uuid(), "另一台设备改的标题"));

  swipe(card, 200);  // 进行中

  ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
  const Task after = reread(task.uuid());
  EXPECT_EQ(after.status(), TaskStatus::inProgress);
  EXPECT_EQ(after.title(), "另一台设备改的标题");
}

TEST_F(StartedCardTest, ADateChangeSendsOnlyThePickedDatesAndKeepsANewerTitle) {
  const Task task = made("排期");
  TaskCard* card = cardFor(reread(task.uuid()));
  ViewsCore::value(tasks.updateTaskTitle(TraceContext::create(), task.uuid(), "新标题"));
  ViewsCore::clearSent();
  const QDateTime due(QDate(2030, 3, 7), QTime(23, 59, 59));

  // An empty start means that no start was picked, so the update must leave out `start_date`
  // altogether, not send it as null.
  card->applyDateResult(DateRangeResult{std::nullopt, due});

  ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
  const auto updates = ViewsCore::sent("Task.Update");
  ASSERT_EQ(updates.size(), 1u);
  std::vector<std::string> keys;
  // Object keys are iterated in sorted order, so the expected list is alphabetical whatever order
  // the card added them in.
  for (const auto& [k, v] : updates[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"due_date", "updated_at", "uuid"}));
  const Task after = reread(task.uuid());
  EXPECT_EQ(after.title(), "新标题");
  ASSERT_TRUE(after.dueDate());
  EXPECT_EQ(after.dueDate()->date(), QDate(2030, 3, 7));
}

TEST_F(StartedCardTest, ADueBeforeTheStartSavesNothing) {
  const Task task = made("矛盾日期");
  TaskCard* card = cardFor(reread(task.uuid()));
  ViewsCore::clearSent();

  // The due moment, 8 March 23:59:59, is one second before the start, 9 March 00:00.
  card->applyDateResult(DateRangeResult{QDateTime(QDate(2026, 3, 9), QTime(0, 0)),
                                        QDateTime(QDate(2026, 3, 8), QTime(23, 59, 59))});
  // Nothing is expected to happen, so there is no condition to wait for; pending events are run
  // once before the absence is checked.
  QApplication::processEvents();

  EXPECT_EQ(snack(), "日期矛盾：截止早于开始，请重新选择");
  EXPECT_TRUE(ViewsCore::sent("Task.Update").empty());
  EXPECT_EQ(changes, 0);
}

TEST_F(StartedCardTest, AParentRefusesTheDateSheet) {
  const Task parent = made("有子任务的父任务");
  made("它的子任务", parent.uuid());
  // Read again after the child was made, since `parent` was returned before it had one.
  TaskCard* card = cardFor(reread(parent.uuid()));

  card->showDateSheet();
  QApplication::processEvents();

  EXPECT_EQ(snack(), "父任务的日期由子任务自动同步，不允许直接修改");
  EXPECT_TRUE(window.findChildren<DateRangePickerSheet*>().isEmpty());
}

TEST_F(StartedCardTest, TheStarTapTogglesTheStarThroughTheCore) {
  const Task task = made("点亮它");
  TaskCard* card = cardFor(reread(task.uuid()));
  const QRectF star = card->areaRect(TaskCard::Area::star);
  ASSERT_FALSE(star.isEmpty());
  const bool before = card->inputs().task.star();  // new tasks start starred

  // `areaRect` answers in the card's coordinates while the click goes to the face, so the point is
  // mapped first.
  QTest::mouseClick(card->face(), Qt::LeftButton, {}, card->face()->mapFrom(card, star.center().toPoint()));

  ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
  EXPECT_EQ(reread(task.uuid()).star(), !before);
}

// A real left-button gesture on the card's face: press at `from`, move through `path` (offsets
// from it), release at the last one.
void drag(QWidget* face, QPoint from, std::initializer_list<int> path) {
  // `button` is the one whose state changes and `held` the ones down afterwards: a move carries no
  // button but the left one held, a release the reverse. Delivery is synchronous, so the event can
  // live on the stack.
  auto send = [face](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(face->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(face, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  QPoint at = from;
  for (int dx : path) {
    // Offsets count from the press and do not add up: {-20, -40, -20, 0} from 800 visits 780, 760,
    // 780 and 800, ending where it began.
    at = from + QPoint(dx, 0);
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
  }
  send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

TEST_F(StartedCardTest, ASwipeShorterThanTheHoldNeverOpensTheLongPress) {
  const Task task = made("滑一下");
  const Task other = made("另一行");
  int longPresses = 0;
  TaskCardInputs in;
  in.task = reread(task.uuid());
  in.onLongPress = [&] { ++longPresses; };
  in.onEnterSubtask = [] {};
  auto* card = new TaskCard(in, &context, &window);
  card->setGeometry(0, 0, 1000, card->heightForWidth(1000));
  card->show();
  QApplication::processEvents();
  QWidget* face = card->face();
  const int y = face->height() / 2;

  struct Case {
    const char* what;
    QPoint from;
    std::initializer_list<int> path;
  } cases[] = {
      {"left swipe", {800, y}, {-10, -20, -30, -40}},
      {"right swipe", {100, y}, {10, 20, 30, 40}},
      {"left and back to the press", {800, y}, {-20, -40, -20, 0}},
  };
  for (const auto& c : cases) {
    drag(face, c.from, c.path);
    // The button is already up here, so a hold timer left running by the gesture would fire during
    // this advance.
    timers.advance(2000);
    EXPECT_EQ(longPresses, 0) << c.what;
  }

  // The hold itself still opens it: the gesture above is what must not.
  QTest::mousePress(face, Qt::LeftButton, {}, QPoint(500, y));
  timers.advance(2000);
  EXPECT_EQ(longPresses, 1);
  QTest::mouseRelease(face, Qt::LeftButton, {}, QPoint(500, y));

  // A card handed another row while held does not finish the hold for the new task.
  QTest::mousePress(face, Qt::LeftButton, {}, QPoint(500, y));
  in.task = reread(other.uuid());
  // The new row arrives between the press and the end of the hold. Both rows share one
  // `onLongPress`, so a hold finished for either would raise the count to 2.
  card->setInputs(in);
  timers.advance(2000);
  EXPECT_EQ(longPresses, 1);
}

}  // namespace vostrel::app::card_started_test
