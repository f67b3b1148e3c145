// The tasks tab's view on the real core: the list makes cards only for what is near the view,
// keeps the first visible row still, and F5 refreshes with a spinner row until the refresh ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/screens/tasks/task_list_view.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/widgets/filter_tag_chip.h"
#include "app/ui/spinner.h"
#include "app/widgets/smart_task_input_bar.h"
#include "app/widgets/status_island.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_picker.h"
#include "app/widgets/teammate_picker.h"
#include "app/ui/sheet.h"
#include "app/widgets/super_search_bar.h"
#include "app/services/op_log.h"
#include "app/ui/content_column.h"
#include "app/ui/snackbar.h"
#include "app/widgets/task_card.h"
#include "tests/app/support/pick_tap.h"
#include "tests/app/tasks/tasks_fixture.h"

namespace vostrel::app::tasks_screen_test {

using testing::TasksOnCore;
using testing::ViewsCore;
using testing::waitUntil;

class TasksScreenTest : public TasksOnCore {
 protected:
  // `pick`: the scope the app puts over its pages, installed before the page shows.
  std::unique_ptr<TasksScreen> screen(TasksScreenHost host = {}, Observable<bool>* pick = nullptr) {
    host.core = &core;
    host.timers = &timers;
    host.activity = &activity;
    auto s = std::make_unique<TasksScreen>(host, nullptr, [](bool) {});
    if (pick) PickModeScope::install(s.get(), *pick);
    s->resize(1100, 720);
    s->show();
    return s;
  }
  static void mouse(QWidget* w, QEvent::Type type) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // Whether the slot shows a ring (rings taken down are hidden before they go).
  static bool ringShown(TasksScreen& s, const char* slot) {
    auto* w = s.findChild<QWidget*>(slot);
    if (!w) return false;
    for (auto* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!child->isHidden()) return true;
    }
    return false;
  }
  static int holdDelay() { return QGuiApplication::styleHints()->mousePressAndHoldInterval() + 50; }
};

TEST_F(TasksScreenTest, TheListBindsOnlyRowsNearTheViewAndKeepsTheFirstRowStill) {
  Task parent = made("视图父");
  for (int i = 0; i < 50; ++i) made(fmt::format("视图子{:02d}", i), parent.uuid());
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.drillIntoTask(parent.uuid()));
  settle(st.refreshTasks());
  frame();
  TaskListView* list = s->list();
  ASSERT_EQ(st.tasks().size(), 50u);
  EXPECT_LT(list->cardCount(), 50) << "cards only for the rows in view plus a screen";
  list->jumpTo(list->rowTop(20));
  const int first = list->firstVisibleRow();
  const std::string uuid = st.tasks()[static_cast<std::size_t>(first)].uuid();
  const int shift = list->rowTop(first) - list->verticalScrollBar()->value();
  settle(st.refreshTasks());  // the same rows again: the first visible one stays where it was
  EXPECT_EQ(st.tasks()[static_cast<std::size_t>(list->firstVisibleRow())].uuid(), uuid);
  EXPECT_EQ(list->rowTop(list->firstVisibleRow()) - list->verticalScrollBar()->value(), shift);
  ASSERT_NE(list->cardAt(first), nullptr);
  EXPECT_EQ(list->cardAt(first)->inputs().task.uuid(), uuid);
}

// A refresh that takes every row away from a list scrolled down: laying out the empty list moved
// the scroll bar, whose own layout forgot the row the list was scrolled to, and the row looked up
// after it was the one before the first (a crash).
TEST_F(TasksScreenTest, AScrolledListWhoseRowsAllGoAwayEmptiesAtItsTop) {
  Task parent = made("清空父");
  std::vector<std::string> children;
  for (int i = 0; i < 30; ++i) children.push_back(made(fmt::format("清空子{:02d}", i), parent.uuid()).uuid());
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.drillIntoTask(parent.uuid()));
  settle(st.refreshTasks());
  frame();
  TaskListView* list = s->list();
  ASSERT_EQ(st.tasks().size(), 30u);
  list->jumpTo(list->rowTop(12));
  frame();
  ASSERT_GT(list->firstVisibleRow(), 0);
  (void)ViewsCore::value(batch.batchDelete(TraceContext::create(), children));
  settle(st.refreshTasks());
  frame();
  EXPECT_TRUE(st.tasks().empty());
  EXPECT_EQ(list->verticalScrollBar()->value(), 0);
  EXPECT_EQ(list->cardAt(0), nullptr);
}

// A next page's rows are laid out after the rows held, which keep their offsets; every card in
// view then stands at its row's offset with its row's height, the rows touching end to end.
TEST_F(TasksScreenTest, ANextPageLaysItsRowsBelowTheRowsHeldAndEveryCardStandsAtItsRow) {
  Task parent = made("翻页父");
  for (int i = 0; i < 80; ++i) made(fmt::format("翻页子{:02d}", i), parent.uuid());
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.drillIntoTask(parent.uuid()));
  settle(st.refreshTasks());
  frame();
  TaskListView* list = s->list();
  ASSERT_EQ(st.tasks().size(), 50u);
  list->jumpTo(list->rowTop(45));
  frame();
  std::vector<int> before;
  for (int row = 0; row < 50; ++row) before.push_back(list->rowTop(row));
  // Scrolled near the end, the list may have asked for the page itself: then this call ends at once
  // and the page lands when that request is answered.
  settle(st.loadMore());
  for (int i = 0; i < 100 && st.tasks().size() < 80u; ++i) quiet();
  frame();
  ASSERT_EQ(st.tasks().size(), 80u);
  for (int row = 0; row < 45; ++row) EXPECT_EQ(list->rowTop(row), before[static_cast<std::size_t>(row)]) << row;
  list->jumpTo(list->rowTop(70));
  frame();
  const int y0 = list->verticalScrollBar()->value();
  int bound = 0;
  for (int row = 0; row < 80; ++row) {
    TaskCard* card = list->cardAt(row);
    if (!card) continue;
    ++bound;
    EXPECT_EQ(card->inputs().task.uuid(), st.tasks()[static_cast<std::size_t>(row)].uuid());
    EXPECT_EQ(card->geometry().top(), list->rowTop(row) - y0) << row;
    EXPECT_EQ(card->geometry().height(), list->rowTop(row + 1) - list->rowTop(row)) << row;
  }
  EXPECT_GT(bound, 3);
}

// The chips are made anew only when what they show changes: each refresh's count and each new
// filter still reach them, whichever changes alone.
TEST_F(TasksScreenTest, TheFilterChipsFollowTheCountAndTheFilterAcrossRefreshes) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  frame();
  auto shown = [&](const char* name) {
    auto* w = s->findChild<QWidget*>("tasksFilterTags")->findChild<QWidget*>(name);
    return w ? w->accessibleName() : QString();
  };
  const std::int64_t before = st.totalCount();
  EXPECT_EQ(shown("filterCount"), QString::number(before));
  settle(st.refreshTasks());
  frame();
  EXPECT_EQ(shown("filterCount"), QString::number(before)) << "the same count after a refresh";

  made("计数新来的");
  settle(st.refreshTasks());
  frame();
  ASSERT_EQ(st.totalCount(), before + 1);
  EXPECT_EQ(shown("filterCount"), QString::number(before + 1)) << "the chips kept the old count";

  const QString arrow = shown("filterChipArrow");
  ASSERT_FALSE(arrow.isEmpty());
  st.onFilterTagsChanged(st.filterState().copyWith({.sortAsc = !st.filterState().sortAsc}));
  quiet();
  EXPECT_EQ(st.totalCount(), before + 1);
  EXPECT_NE(shown("filterChipArrow"), arrow) << "a new order with the same count kept the old chips";
}

// Every task reaches the view only through the open search bar: a list that comes in while the
// bar is open is what its number look-up finds.
TEST_F(TasksScreenTest, TheOpenSearchBarLooksUpATaskFromTheListThatCameInWhileItWasOpen) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.loadAllTasks());
  st.toggleSearch();
  frame();
  auto* bar = s->findChild<SuperSearchBar*>("tasksSearchBar");
  ASSERT_NE(bar, nullptr);
  const Task late = made("打开后才有");
  ASSERT_TRUE(late.displayId().has_value());
  settle(st.loadAllTasks());
  frame();
  bar->submitted(QString("#%1").arg(*late.displayId()));
  std::vector<std::string> found;
  for (const auto& t : bar->results()) found.push_back(t.uuid());
  EXPECT_NE(std::find(found.begin(), found.end(), late.uuid()), found.end())
      << "the bar still looks up in the list from before it opened";
}

// A task deleted while its number is shown leaves the suggestions as the new list comes in, with
// the text as it was typed.
TEST_F(TasksScreenTest, TheSearchBarDropsATaskDeletedWhileItsNumberIsShown) {
  const Task gone = made("删后即走");
  ASSERT_TRUE(gone.displayId().has_value());
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.loadAllTasks());
  st.toggleSearch();
  frame();
  auto* bar = s->findChild<SuperSearchBar*>("tasksSearchBar");
  ASSERT_NE(bar, nullptr);
  const QString typed = QString("#%1").arg(*gone.displayId());
  bar->submitted(typed);
  auto suggests = [&] {
    return std::any_of(bar->results().begin(), bar->results().end(),
                       [&](const Task& t) { return t.uuid() == gone.uuid(); });
  };
  ASSERT_TRUE(suggests());
  (void)ViewsCore::value(batch.batchDelete(TraceContext::create(), {gone.uuid()}));
  settle(st.refreshTasks());
  settle(st.loadAllTasks());
  frame();
  ASSERT_EQ(bar, s->findChild<SuperSearchBar*>("tasksSearchBar")) << "the bar was made anew";
  EXPECT_FALSE(suggests()) << "the deleted task is still suggested";
  EXPECT_EQ(bar->field()->text(), typed);
  bar->clearInput();
  quiet();
}

// A closed search keeps its bar: the bar follows the list of every task that comes in after, so
// the list before it is freed (at 100,000 tasks, a second list held) and the reopened bar looks
// up the new one.
TEST_F(TasksScreenTest, AClosedSearchBarLetsTheListOfEveryTaskBeforeGo) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.loadAllTasks());
  st.toggleSearch();
  frame();
  auto* bar = s->findChild<SuperSearchBar*>("tasksSearchBar");
  ASSERT_NE(bar, nullptr);
  st.toggleSearch();
  frame();
  ASSERT_FALSE(st.isSearchExpanded());
  std::weak_ptr<const std::vector<Task>> before = st.sharedAllTasks();
  const Task late = made("关闭后新建");
  ASSERT_TRUE(late.displayId().has_value());
  settle(st.loadAllTasks());
  frame();
  EXPECT_TRUE(before.expired()) << "the closed bar still holds the list before";
  st.toggleSearch();
  frame();
  ASSERT_EQ(bar, s->findChild<SuperSearchBar*>("tasksSearchBar")) << "the bar was made anew";
  bar->submitted(QString("#%1").arg(*late.displayId()));
  EXPECT_TRUE(std::any_of(bar->results().begin(), bar->results().end(), [&](const Task& t) {
    return t.uuid() == late.uuid();
  })) << "the reopened bar looks up in the list from before";
  bar->clearInput();
  quiet();
}

// The delete dialog confirms with Enter once its code is right, in the field or on the focused
// 确认删除; Enter with a wrong code leaves it open and deletes nothing.
TEST_F(TasksScreenTest, EnterInTheDeleteDialogDeletesOnceTheCodeIsRight) {
  struct Case {
    const char* where;
    bool onButton;
  };
  for (const Case& c : {Case{"in the field", false}, Case{"on the button", true}}) {
    SCOPED_TRACE(c.where);
    const Task doomed = made(std::string("回车删除 ") + c.where);
    auto s = screen();
    auto& st = s->state();
    settle(st.loadTasks());
    settle(st.loadAllTasks());
    st.enterSelectionMode(doomed);
    auto done = st.onBatchDeletePressed();
    QPointer<QDialog> d;
    ASSERT_TRUE(waitUntil([&] { return (d = s->findChild<QDialog*>("batchDeleteConfirm")) != nullptr; }));
    auto* input = d->findChild<VerificationCodeInput*>();
    auto* confirm = d->findChild<QPushButton*>("dialogConfirm");
    ASSERT_TRUE(input && confirm);
    QTest::keyClicks(input->field(), input->code() == "100" ? "101" : "100");
    QTest::keyClick(input->field(), Qt::Key_Return);
    QTest::keyClick(input->field(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(d && d->isVisible()) << "a wrong code confirmed";
    EXPECT_FALSE(done.ready());
    input->field()->clear();
    QTest::keyClicks(input->field(), input->code());
    ASSERT_TRUE(confirm->isEnabled());
    QWidget* target = input->field();
    if (c.onButton) {
      confirm->setFocus();
      target = confirm;
    }
    QTest::keyClick(target, Qt::Key_Return);
    settle(done);
    EXPECT_TRUE(!d || !d->isVisible()) << "Enter did not confirm";
    EXPECT_TRUE(std::none_of(st.tasks().begin(), st.tasks().end(),
                             [&](const Task& t) { return t.uuid() == doomed.uuid(); }))
        << "the task is still listed";
  }
}

// The tab's bar is the capsule field: a keyword typed becomes a capsule, and a number written
// with leading zeros is that number.
TEST_F(TasksScreenTest, TheSearchBarMakesKeywordsCapsulesAndReadsLeadingZerosAsTheNumber) {
  const Task numbered = made("前导零编号");
  ASSERT_TRUE(numbered.displayId().has_value());
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.loadAllTasks());
  st.toggleSearch();
  frame();
  auto* bar = s->findChild<SuperSearchBar*>("tasksSearchBar");
  ASSERT_NE(bar, nullptr);
  auto* edit = bar->field()->findChild<QPlainTextEdit*>();
  ASSERT_NE(edit, nullptr) << "the tab passes the line-edit stand-in";
  QTest::keyClicks(edit, "tag: ");
  QInputMethodEvent chinese;
  chinese.setCommitString("工作");
  QApplication::sendEvent(edit, &chinese);
  EXPECT_EQ(bar->field()->capsuleCount(), 1) << "the keyword did not become a capsule";
  EXPECT_TRUE(bar->field()->text().startsWith("TAG:"));
  bar->clearInput();
  quiet();

  const QString n = QString::number(*numbered.displayId());
  for (const QString& typed : {"#0" + n, "0" + n, "#00" + n, "#" + n}) {
    bar->submitted(typed);
    std::vector<std::string> found;
    for (const auto& t : bar->results()) found.push_back(t.uuid());
    EXPECT_NE(std::find(found.begin(), found.end(), numbered.uuid()), found.end()) << typed.toStdString();
  }
  bar->clearInput();
  quiet();
}

// The app's start hands every picker the tab's bar and the rows whose star toggles: a picker
// opened with nothing but its core calls has them.
TEST_F(TasksScreenTest, OnceInstalledAnyPickerHasTheBarAndRowsWhoseStarToggles) {
  made("选择器星标行");
  ScreenRegistry screens;
  TasksScreenHost host;
  host.core = &core;
  host.timers = &timers;
  host.activity = &activity;
  registerTasksScreens(screens, host);
  std::shared_ptr<void> installed = installTasksPickerViews(host);
  QWidget window;
  window.resize(420, 800);
  window.show();
  TaskPickerOptions o;
  o.api = TaskPickerApi::of(tasks);
  o.timers = &timers;
  Future<std::optional<Task>> picked = TaskPickerSheet::show(&window, o);
  auto* picker = window.findChild<TaskPickerSheet*>("taskPicker");
  ASSERT_NE(picker, nullptr);
  EXPECT_NE(picker->findChild<SuperSearchBar*>(), nullptr) << "the plain search field";
  TaskCandidateRow* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    row = picker->findChild<TaskCandidateRow*>();
    return row != nullptr;
  })) << "the plain stand-in rows";
  const std::string uuid = row->task().uuid();
  const bool before = row->task().star();
  row->tapStar();
  ASSERT_TRUE(waitUntil([&] { return reread(uuid).star() != before; }));
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    for (const Task& t : picker->candidates()) {
      if (t.uuid() == uuid) return t.star() != before;
    }
    return false;
  })) << "the list kept the task from before the toggle";
  Sheet::of(picker)->close();
  quiet();
}

TEST(SearchBarBusy, TheBusyRowIsTheSpinner) {
  testing::ManualTimers timers;
  TaskViewsContext context;
  context.timers = &timers;
  SuperSearchBarInputs in;
  in.isLoading = true;
  SuperSearchBar bar(in, context, lineEditCapsuleField);
  auto* busy = bar.findChild<QWidget*>("searchBusy");
  ASSERT_NE(busy, nullptr);
  EXPECT_NE(busy->findChild<BusySpinner*>(), nullptr);
  for (auto* label : busy->findChildren<QLabel*>()) EXPECT_NE(label->text(), "…");
}

// A batch run from the selection header shows on that header's island, and its outcome on the
// island of the header shown when it ends.
TEST_F(TasksScreenTest, ABatchFromTheSelectionHeaderShowsRunningThenDoneOnTheIsland) {
  const Task task = made("批量指派目标");
  const Teammate mate = settled(people.createTeammate(TraceContext::create(), "批量成员"));
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.loadAllTasks());
  st.enterSelectionMode(task);
  frame();
  auto* header = s->findChild<QWidget*>("tasksSelectionHeader");
  ASSERT_TRUE(header && header->isVisible());
  auto* island = header->findChild<StatusIsland*>("tasksSelectionIsland");
  ASSERT_NE(island, nullptr) << "the selection header has no island";
  EXPECT_GT(island->mapTo(header, QPoint()).x(),
            header->findChild<QWidget*>("tasksSelectionCapsule")->mapTo(header, QPoint()).x());
  EXPECT_FALSE(island->drawing());

  (void)st.onBatchAssignPressed();
  quiet();
  TeammatePickerSheet* picker = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    picker = s->window()->findChild<TeammatePickerSheet*>();
    return picker != nullptr;
  }));
  picker->select(mate);
  EXPECT_TRUE(header->isVisible());
  EXPECT_EQ(activity.controller().state(), StatusIslandState::running);
  EXPECT_TRUE(island->drawing()) << "the batch runs unseen";
  EXPECT_EQ(island->shownText(), spinnerFrame(activity.controller().elapsedTicks()));

  ASSERT_TRUE(waitUntil([&] {
    quiet();
    return !ViewsCore::sent("Teammate.BatchSetAssignee").empty() && !st.isSelectionMode();
  }));
  // The refresh after the batch is part of the same burst: the mark shows once it has settled.
  ASSERT_TRUE(waitUntil([&] {
    timers.advance(50);
    quiet();
    return activity.controller().state() == StatusIslandState::success;
  }));
  QWidget* shownIsland = nullptr;
  for (auto* w : s->findChildren<StatusIsland*>()) {
    if (w->isVisibleTo(s.get()) && w->drawing()) shownIsland = w;
  }
  ASSERT_NE(shownIsland, nullptr) << "the finished batch shows nowhere";
  EXPECT_EQ(static_cast<StatusIsland*>(shownIsland)->shownText(), "✓");
}

TEST_F(TasksScreenTest, F5ShowsTheSpinnerRowUntilTheRefreshEnds) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  TaskListView* list = s->list();
  list->setFocus();
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(list, &f5);
  EXPECT_TRUE(list->refreshing());
  // The row turns the shared spinner, not a word.
  auto* row = list->findChild<QWidget*>("tasksRefreshSpinner");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isVisibleTo(list));
  EXPECT_NE(row->findChild<BusySpinner*>(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !list->refreshing(); }));
  EXPECT_FALSE(row->isVisibleTo(list));
}

// The exit button rests at the top right of the full-screen list; at the list's top no card (its
// star and menu sit at the right end) may lie under it, at the window's real size or a narrow one.
// On a wide window the cards and the header over them stand in the pages' centred column, so a card's
// star and status stay near its title; a narrow window gives both its whole width.
TEST_F(TasksScreenTest, TheCardsAndTheirHeaderStandInTheCentredColumn) {
  Task parent = made("列宽父");
  for (int i = 0; i < 3; ++i) made(fmt::format("列宽子{}", i), parent.uuid());
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.drillIntoTask(parent.uuid()));
  settle(st.refreshTasks());
  for (const QSize size : {QSize(1100, 720), QSize(1600, 1000), QSize(420, 640)}) {
    s->resize(size);
    frame();
    TaskListView* list = s->list();
    const QRect band = contentColumn(list->viewport()->rect());
    ASSERT_EQ(band.width(), std::min(list->viewport()->width(), kContentMaxWidth)) << size.width();
    int cards = 0;
    for (int row = 0; row < 3; ++row) {
      TaskCard* card = list->cardAt(row);
      if (!card) continue;
      ++cards;
      EXPECT_EQ(card->x(), band.left() + TaskListView::kSideMargin) << "row " << row << " at " << size.width();
      EXPECT_EQ(card->width(), band.width() - 2 * TaskListView::kSideMargin) << "row " << row << " at " << size.width();
    }
    EXPECT_EQ(cards, 3) << size.width();
    auto* header = s->findChild<QWidget*>("tasksHeader");
    ASSERT_NE(header, nullptr);
    const int headerLeft = header->mapTo(s.get(), QPoint(0, 0)).x();
    const int bandLeft = list->viewport()->mapTo(s.get(), QPoint(0, 0)).x() + band.left();
    EXPECT_EQ(headerLeft, bandLeft) << "the header stands over the cards at " << size.width();
    EXPECT_EQ(header->width(), band.width()) << size.width();
  }
}

TEST_F(TasksScreenTest, TheFullScreenExitButtonCoversNoCardUntilTheListScrolls) {
  Task parent = made("全屏父");
  for (int i = 0; i < 3; ++i) made(fmt::format("全屏子{}", i), parent.uuid());
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  settle(st.drillIntoTask(parent.uuid()));
  settle(st.refreshTasks());
  st.enterFullScreen();
  for (const QSize size : {QSize(1100, 720), QSize(420, 640)}) {
    s->resize(size);
    frame();
    auto* button = s->findChild<QWidget*>("tasksExitFullScreen");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    TaskListView* list = s->list();
    ASSERT_NE(list->cardAt(0), nullptr);
    const QRect over = button->geometry();
    for (int row = 0; row < 3; ++row) {
      TaskCard* card = list->cardAt(row);
      if (!card) continue;
      const QRect onScreen(card->mapTo(s.get(), QPoint(0, 0)), card->size());
      EXPECT_FALSE(onScreen.intersects(over)) << "row " << row << " at " << size.width() << " wide";
    }
  }
  st.exitFullScreen();
  frame();
  EXPECT_FALSE(s->findChild<QWidget*>("tasksFullScreenInset")->isVisible()) << "the inset goes with full screen";
}

TEST_F(TasksScreenTest, AnEmptySearchOffersToCreateTheSearchedTitle) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  st.toggleSearch();
  st.onSearchQueryChanged("没有这样的任务XYZ");
  ASSERT_TRUE(waitUntil([&] { return !st.isLoading() && st.tasks().empty(); }));
  frame();
  EXPECT_TRUE(s->list()->createButton()->isVisible());
  EXPECT_EQ(s->list()->createButton()->text(), "创建任务\"没有这样的任务XYZ\"");
  EXPECT_EQ(s->list()->emptyLabel()->text(), "未找到包含「没有这样的任务XYZ」的任务");
}

// A held control reports its countdown, which rebuilds the view: the control must outlive that
// rebuild, its ring shows beside the title, and completing the hold runs its action.
TEST_F(TasksScreenTest, HeldSearchAndRibbonControlsShowTheirRingAndCompleteTheirAction) {
  Task parent = made("按住父");
  made("按住子", parent.uuid());
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());

  st.toggleSearch();
  st.onSearchQueryChanged("按住");
  st.toggleSearch();
  quiet();
  ASSERT_EQ(st.searchQuery(), "按住");
  QPointer<QWidget> search = s->findChild<QToolButton*>("ctl-Cd-TPNvnD7cmk4P9");
  ASSERT_TRUE(search);
  mouse(search, QEvent::MouseButtonPress);
  timers.advance(holdDelay());
  EXPECT_TRUE(st.searchHoldActive());
  EXPECT_TRUE(ringShown(*s, "tasksHoldRing"));
  timers.advance(2100);
  mouse(search, QEvent::MouseButtonRelease);
  EXPECT_FALSE(st.searchHoldActive());
  EXPECT_EQ(st.searchQuery(), "") << "a 2 s hold clears the search";
  EXPECT_FALSE(st.isSearchExpanded()) << "the release after a hold is no tap";
  quiet();

  settle(st.drillIntoTask(parent.uuid()));
  frame();
  QPointer<ParentFilterChip> ribbon = s->findChild<ParentFilterChip*>("tasksRibbon");
  ASSERT_TRUE(ribbon);
  ASSERT_NE(ribbon->closeControl(), nullptr);
  mouse(ribbon->closeControl(), QEvent::MouseButtonPress);
  timers.advance(holdDelay());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(ribbon) << "the ribbon went away under its own press";
  EXPECT_TRUE(st.ribbonHoldActive());
  EXPECT_TRUE(ringShown(*s, "tasksHoldRing"));
  timers.advance(2100);
  ASSERT_TRUE(waitUntil([&] {
    frame();
    return st.depth() == 1;
  })) << "a 2 s hold on the close button goes back to a clean Inbox";
  EXPECT_FALSE(st.ribbonHoldActive());
  EXPECT_FALSE(ringShown(*s, "tasksHoldRing"));
}

// The header's title row: the title is the global new-task shortcut, and the core calls'
// island stands after it.
TEST_F(TasksScreenTest, TheTitleHeldTwoSecondsCreatesANewInboxTaskBesideTheStatusIsland) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  auto* header = s->findChild<QWidget*>("tasksHeader");
  ASSERT_NE(header, nullptr);
  auto* title = header->findChild<QLabel*>("tasksTitle");
  ASSERT_NE(title, nullptr);
  auto* island = header->findChild<QWidget*>("statusIslandSlot");
  ASSERT_NE(island, nullptr) << "the status island's place is in the title row";
  EXPECT_GT(island->mapTo(header, QPoint()).x(), title->mapTo(header, QPoint()).x());

  ViewsCore::clearSent();
  mouse(title, QEvent::MouseButtonPress);
  timers.advance(holdDelay());
  timers.advance(1000);
  quiet();
  EXPECT_TRUE(ViewsCore::sent("Task.Create").empty()) << "a second of holding creates nothing";
  timers.advance(1100);
  mouse(title, QEvent::MouseButtonRelease);
  ASSERT_TRUE(waitUntil([] { return !ViewsCore::sent("Task.Create").empty(); }));
  EXPECT_EQ(ViewsCore::sent("Task.Create").back()["title"], "新任务");
  EXPECT_FALSE(ViewsCore::sent("Task.Create").back().contains("parent_uuid")) << "it goes to the inbox";
  EXPECT_EQ(ViewsCore::sent("Task.Create").size(), 1u);
}

TEST_F(TasksScreenTest, TheQuickCreateBarCreatesAndClosesAndAiTextNeverBecomesATitle) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  st.toggleQuickCreate();
  auto* bar = s->findChild<SmartTaskInputBar*>("tasksQuickCreate");
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  bar->field()->setText("  快速条目  ");
  bar->handleSubmit();
  EXPECT_FALSE(st.isInputExpanded()) << "the bar closes after a creation request";
  ASSERT_TRUE(waitUntil([] { return !ViewsCore::sent("Task.Create").empty(); }));
  EXPECT_EQ(ViewsCore::sent("Task.Create").back()["title"], "快速条目");
  EXPECT_FALSE(ViewsCore::sent("Task.Create").back().contains("parent_uuid")) << "the root page sends no parent";

  ViewsCore::clearSent();
  st.toggleQuickCreate();
  bar->field()->setText("@ai ");
  bar->handleSubmit();
  EXPECT_FALSE(st.isAiSending()) << "an empty request goes nowhere";
  EXPECT_TRUE(st.isInputExpanded());
  quiet();
  EXPECT_TRUE(ViewsCore::sent("Task.Create").empty());
}

TEST_F(TasksScreenTest, TheStartUpsUploadDialogTakesThePackageUpload) {
  QWidget* parent = nullptr;
  bool uploadGiven = false;
  TasksScreenHost host;
  host.uploadDialog = [&](QWidget* over, std::function<Future<std::string>()> upload,
                          std::function<void(const std::string&)> onUploaded) {
    parent = over;
    uploadGiven = static_cast<bool>(upload);
    onUploaded("key/pack.zip");
    return Future<Unit>::done(ok());
  };
  auto s = screen(host);
  std::string uploaded;
  settle(s->uploadPackage("/nowhere/pack.zip", [&](const std::string& key) { uploaded = key; }));
  EXPECT_EQ(parent, s.get());
  EXPECT_TRUE(uploadGiven);
  EXPECT_EQ(uploaded, "key/pack.zip");
  EXPECT_EQ(s->findChild<QDialog*>("tasksUploadDialog"), nullptr) << "the plain dialog stays behind the seam";
}

// The expand switch is drawn as a control: a line icon that turns with the switch, no glyph, and a
// tip that names what the next click does.
TEST_F(TasksScreenTest, TheExpandSwitchIsALineIconWhoseTipNamesTheClick) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  frame();
  auto* expand = s->findChild<QToolButton*>("ctl--7Y1e9fEWls7fcqA");
  ASSERT_NE(expand, nullptr);
  auto picture = [&] { return expand->grab().toImage(); };
  struct Step {
    bool on;
    const char* tip;
  };
  QImage before;
  for (const Step& step : {Step{false, "展开：列出全部层级的任务"}, Step{true, "收起：只列出本层的直接子任务"},
                           Step{false, "展开：列出全部层级的任务"}}) {
    if (st.includeAllDescendants() != step.on) {
      expand->click();
      quiet();
    }
    ASSERT_EQ(st.includeAllDescendants(), step.on);
    frame();
    EXPECT_TRUE(expand->text().isEmpty()) << "a text glyph again";
    EXPECT_EQ(expand->toolTip(), QString::fromUtf8(step.tip));
    if (!before.isNull()) {
      EXPECT_NE(picture(), before) << "the icon did not turn with the switch";
    }
    before = picture();
  }
}

TEST_F(TasksScreenTest, InPickModeTheHeaderControlsCopyTheirIdsAndTheRestOfThePageSaysSo) {
  SnackBarHost::setTimers(&timers);
  Observable<bool> picking(false);
  auto s = screen({}, &picking);
  auto& st = s->state();
  settle(st.loadTasks());
  QGuiApplication::clipboard()->clear();
  picking.set(true);
  struct Case {
    const char* control;
    const char* label;
  } cases[] = {{"ctl-WM_bxHVomcbEzRBC", "页标题"},       {"ctl--7Y1e9fEWls7fcqA", "展开/折叠全部"},
               {"ctl-RSyO0bDBahREDTH3", "筛选"},         {"ctl-Cd-TPNvnD7cmk4P9", "搜索开关"},
               {"ctl-OutumfbrHPfJ292R", "内联输入开关"}, {"ctl-FlekNolqJrmKpN7M", "更多菜单"}};
  const bool searchBefore = st.isSearchExpanded();
  const bool inputBefore = st.isInputExpanded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    QWidget* control = s->findChild<QWidget*>(c.control);
    ASSERT_TRUE(control);
    ASSERT_TRUE(testing::pickTap(control));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.control);
    QLabel* bar = SnackBarHost::of(s.get()).current();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QString("已复制 ") + c.control + "（" + c.label + " · 任务）");
    timers.advance(2100);
  }
  EXPECT_EQ(st.isSearchExpanded(), searchBefore) << "no switch acted";
  EXPECT_EQ(st.isInputExpanded(), inputBefore);
  EXPECT_FALSE(s->findChild<QMenu*>("tasksMoreMenu"));

  QWidget* page = s->findChild<QWidget*>("pickMissAbsorber");
  ASSERT_TRUE(page);
  QWidget* header = s->findChild<QWidget*>("tasksHeader");
  ASSERT_TRUE(header);
  // The title row's gap between the island and the controls.
  QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, 20));
  ASSERT_TRUE(SnackBarHost::of(s.get()).current());
  EXPECT_EQ(SnackBarHost::of(s.get()).current()->text(), "此处未登记控件");

  // Off again: the switch acts.
  picking.set(false);
  timers.advance(2100);
  ASSERT_TRUE(testing::pickTap(s->findChild<QWidget*>("ctl-OutumfbrHPfJ292R")));
  EXPECT_NE(st.isInputExpanded(), inputBefore);
  SnackBarHost::setTimers(nullptr);
}

}  // namespace vostrel::app::tasks_screen_test
