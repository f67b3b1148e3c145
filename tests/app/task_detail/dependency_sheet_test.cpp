// The dependency picker as the detail page opens it, with the task list's search bar and rows on
// the real core: the bar's search history, the rows' star, a choice that outlives an emptied
// query, a candidate that would close a loop refused with the core's reason, a steady layout
// once a task is chosen, and a list that makes widgets only for what is in view.
#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/tag_facade.h"
#include "app/screens/task_detail/dependency_picker.h"
#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/widgets/super_search_bar.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_list_views.h"
#include "app/widgets/virtual_flow.h"
#include "tests/app/task_detail/detail_fixture.h"

namespace vostrel::app::detail_test {

// The members the sheet needs are gathered in a views context, and the search field and row
// builders made from it are handed to the sheet, so the tests drive the same widgets as the task
// list. Core answers arrive in real time and are waited for; delays inside the widgets run on
// manual timers and must be advanced.
class DependencySheetTest : public DetailFixture {
 protected:
  void SetUp() override {
    DetailFixture::SetUp();
    // The snack bar's timers are set for the whole process, so TearDown has to take them back;
    // otherwise the pointer would outlive this fixture's timers.
    SnackBarHost::setTimers(&timers);
    // The context holds plain pointers to fixture members and has to be filled before the views
    // are built from it.
    context.tasks = &tasks;
    context.people = &people;
    context.history = &history;
    context.activity = &activity;
    context.timers = &timers;
    views = std::make_unique<TaskListViews>(TaskListViews::standard(context));
    // The window has a fixed size and is really shown, because isVisible, row heights and
    // positions mean nothing for widgets in a hidden window.
    window.resize(480, 900);
    window.show();
  }
  void TearDown() override {
    SnackBarHost::setTimers(nullptr);
    DetailFixture::TearDown();
  }
  // The task itself is added to the excluded ones, so it can't be offered as its own dependency.
  // The sheet is looked up by object name inside the window, which gives null when none opened,
  // and finds the right one only if an earlier sheet is already gone.
  DependencyPickerSheet* open(const Task& task, const std::string& direction, std::vector<std::string> excluded = {}) {
    DependencyPickerSheet::Options o;
    o.direction = direction;
    excluded.push_back(task.uuid());
    o.excluded = std::set<std::string>(excluded.begin(), excluded.end());
    o.api = TaskPickerApi::of(tasks);
    o.timers = &timers;
    o.searchField = views->searchField;
    o.candidateRow = views->candidateRow;
    // The callback can run after this method has returned, so it holds its own copies of the uuid
    // and the direction and not references to the arguments.
    o.loopClosers = [this, uuid = task.uuid(), direction] {
      return dependencyLoopClosers(
          [this](const std::string& u) { return batch.listDependencies(TraceContext::create(), u); }, uuid, direction);
    };
    result = DependencyPickerSheet::show(&window, std::move(o));
    pump();
    return window.findChild<DependencyPickerSheet*>("dependencyPickerSheet");
  }
  // One pass can queue work for the next, such as a timer that posts an event, so it runs five
  // times. Deferred deletes are sent by hand, so that a later findChild doesn't meet a widget that
  // is on its way out.
  void pump() {
    for (int i = 0; i < 5; ++i) {
      timers.advance(0);
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Text as an input method hands it over, the way Chinese is typed.
  static void commit(QWidget* edit, const QString& text) {
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(edit, &e);
  }
  static QPlainTextEdit* input(DependencyPickerSheet* sheet) { return sheet->searchField()->findChild<QPlainTextEdit*>(); }
  static SuperSearchBar* bar(DependencyPickerSheet* sheet) { return sheet->searchField()->findChild<SuperSearchBar*>(); }
  // Types `text`, lets the bar's pause pass and waits for the page.
  void search(DependencyPickerSheet* sheet, const QString& text) {
    commit(input(sheet), text);
    timers.advance(SuperSearchBar::kDebounceMs);
    // The manual timers end the typing pause, but the page comes from the real core and has to be
    // waited for. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().searching(); }));
    pump();
  }
  // Null means that no widget exists for the task, which is also the case for a loaded row out of
  // view, since the list builds widgets for its visible part.
  TaskCandidateRow* row(DependencyPickerSheet* sheet, const Task& t) {
    pump();
    auto* cell = sheet->findChild<QWidget*>(QString("dependencyCandidate-%1").arg(QString::fromStdString(t.uuid())));
    return cell ? cell->findChild<TaskCandidateRow*>() : nullptr;
  }
  // The row of `t` after a search for its title alone.
  TaskCandidateRow* found(DependencyPickerSheet* sheet, const Task& t) {
    // Committed text is inserted into the field and doesn't replace what is there, so a second
    // search would run on two titles joined together. The clear button empties it first, and drops
    // a chosen task along with it.
    if (auto* clear = sheet->searchField()->findChild<QWidget*>("capsuleClear"); clear && clear->isVisible()) {
      QTest::mouseClick(clear, Qt::LeftButton);
      pump();
    }
    search(sheet, QString::fromStdString(t.title()));
    return row(sheet, t);
  }
  QString snack() {
    QLabel* shown = SnackBarHost::of(&window).current();
    return shown ? shown->text() : QString();
  }

  TagFacade people{core};
  FfiActivity activity{timers};
  TaskViewsContext context;
  std::unique_ptr<TaskListViews> views;
  // Declared after the views and the facades, so it is destroyed before them: a sheet still open
  // in it goes while the things it points to are alive.
  QWidget window;
  Future<std::optional<Task>> result;
};

TEST_F(DependencySheetTest, TheBarKeepsItsHistoryTheChoiceOutlivesAnEmptiedQueryAndOnlyClearDropsIt) {
  const Task self = made("依赖本身甲");
  const Task peer = made("依赖候选甲");
  ViewsCore::value(history.saveSearchHistory("上次找的"));
  DependencyPickerSheet* sheet = open(self, "up");
  ASSERT_NE(sheet, nullptr);
  EXPECT_NE(bar(sheet), nullptr) << "a plain field, not the search bar";
  input(sheet)->setFocus();
  pump();
  ASSERT_NE(bar(sheet), nullptr);
  // The history is read from the core, so it may arrive some event rounds after the field gets the
  // focus.
  EXPECT_TRUE(waitUntil([&] {
    pump();
    return bar(sheet)->showHistory();
  })) << "no search history while the field is empty";
  EXPECT_NE(std::find(bar(sheet)->history().begin(), bar(sheet)->history().end(), "上次找的"),
            bar(sheet)->history().end());

  search(sheet, "依赖候选甲");
  TaskCandidateRow* r = row(sheet, peer);
  ASSERT_NE(r, nullptr);
  QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(40, r->height() / 2));
  ASSERT_TRUE(sheet->state().selected());
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());

  // Backspacing the query away keeps the chosen task; the list shows the recent ones underneath.
  for (int i = 0; i < 5; ++i) QTest::keyClick(input(sheet), Qt::Key_Backspace);
  // The query has five characters, so five backspaces empty it. The state learns of that only once
  // the bar's pause has passed.
  timers.advance(SuperSearchBar::kDebounceMs);
  pump();
  EXPECT_TRUE(sheet->state().query().empty());
  ASSERT_TRUE(sheet->state().selected()) << "the emptied query dropped the choice";
  EXPECT_EQ(sheet->state().selected()->uuid(), peer.uuid());
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());

  // The clear button does drop it.
  QTest::keyClicks(input(sheet), "x");
  pump();
  auto* clear = sheet->searchField()->findChild<QWidget*>("capsuleClear");
  ASSERT_NE(clear, nullptr);
  QTest::mouseClick(clear, Qt::LeftButton);
  pump();
  EXPECT_FALSE(sheet->state().selected());
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
}

TEST_F(DependencySheetTest, ARowsStarTogglesOnTheCoreAndTheListTakesTheAnswer) {
  const Task self = made("星标本身");
  const Task peer = made("星标候选乙");
  const bool before = peer.star();
  DependencyPickerSheet* sheet = open(self, "down");
  search(sheet, "星标候选乙");
  TaskCandidateRow* r = row(sheet, peer);
  ASSERT_NE(r, nullptr);
  // Cleared right before the tap, so the calls checked below are the toggle's own and not those of
  // making tasks or searching.
  ViewsCore::clearSent();
  r->tapStar();
  ASSERT_TRUE(waitUntil([&] { return reread(peer.uuid()).star() != before; })) << "the star is drawn but does not toggle";
  const auto sent = ViewsCore::sent("Task.Update");
  ASSERT_EQ(sent.size(), 1u);
  // The toggle may send the star and its time beside the uuid, and nothing more: a full task would
  // write this row's older copy over changes made elsewhere.
  for (const auto& [key, value] : sent.front().items()) {
    EXPECT_TRUE(key == "uuid" || key == "star" || key == "starred_at") << "the toggle sent " << key;
  }
  // That the core holds the new star is not enough. The list keeps its own copy of the task and
  // must swap it for the answer, which is why this second wait pumps the events.
  ASSERT_TRUE(waitUntil([&] {
    pump();
    return sheet->state().shown().size() == 1u && sheet->state().shown().front().star() != before;
  })) << "the list kept the task from before the toggle";
  EXPECT_FALSE(sheet->state().selected()) << "a star tap is no choice";
}

// B waits for A and C for B: as A's predecessor C would close the loop A → C → B → A.
TEST_F(DependencySheetTest, ACandidateThatWouldCloseALoopIsListedWithTheReasonAndCannotBeChosen) {
  const Task a = made("环甲");
  const Task b = made("环乙");
  const Task c = made("环丙");
  const Task free = made("环外丁");
  depend(b, a);
  depend(c, b);
  // What the sheet foresees, the core refuses.
  auto refused = ViewsCore::wait(batch.addDependency(TraceContext::create(), a.uuid(), c.uuid()));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find(kDependencyLoopText), std::string::npos) << refused.error().text();

  struct Case {
    const char* direction;
    const Task* from;
    std::vector<const Task*> loops;
    std::vector<const Task*> open;
  } cases[] = {{"up", &a, {&c}, {&free}}, {"down", &c, {&a}, {&free}}, {"up", &free, {}, {&a, &c}}};
  // B is excluded in all three cases, being directly linked to both ends, so what is tested is the
  // indirect loop. For A looking up that is C, for C looking down it is A, and a task without
  // links has none.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.direction) + " from " + k.from->title());
    DependencyPickerSheet* sheet = open(*k.from, k.direction, {b.uuid()});
    ASSERT_NE(sheet, nullptr);
    // The loop closers are worked out from answers of the core and arrive after the sheet has
    // opened. With no loop expected there is nothing to wait for.
    ASSERT_TRUE(waitUntil([&] { return k.loops.empty() || sheet->state().closesLoop(k.loops.front()->uuid()); }));
    for (const Task* t : k.loops) {
      TaskCandidateRow* r = found(sheet, *t);
      ASSERT_NE(r, nullptr) << "a loop's candidate went missing silently";
      // The reason label sits beside the row in the same cell, so it is looked up from the row's
      // parent.
      auto* why = r->parentWidget()->findChild<QLabel*>("dependencyCandidateRefused");
      ASSERT_NE(why, nullptr);
      EXPECT_EQ(why->text(), kDependencyLoopText);
      QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(40, r->height() / 2));
      pump();
      EXPECT_FALSE(sheet->state().selected());
      EXPECT_EQ(snack(), kDependencyLoopText);
    }
    for (const Task* t : k.open) {
      TaskCandidateRow* r = found(sheet, *t);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->parentWidget()->findChild<QLabel*>("dependencyCandidateRefused"), nullptr);
    }
    // The sheet must be closed and deleted before the next case, because open() finds it by name
    // and could return the old one.
    Sheet::of(sheet)->close();
    pump();
  }
}

TEST_F(DependencySheetTest, AChosenTaskLeavesTheFieldAtTheTopAndTheListMakesRowsOnlyInView) {
  const Task self = made("布局本身");
  for (int i = 0; i < 30; ++i) made("虚拟行候选" + std::to_string(i));
  DependencyPickerSheet* sheet = open(self, "up");
  search(sheet, "虚拟行候选");
  // The first page may not hold the 30 candidates, so up to two more are loaded. The bound keeps
  // the loop finite if hasMore stays true.
  for (int i = 0; i < 2 && sheet->state().hasMore(); ++i) {
    settle(sheet->state().loadMore());
    pump();
  }
  ASSERT_GE(sheet->state().shown().size(), 30u);
  VirtualFlow* list = sheet->list();
  // count() covers the loaded rows, while shown() holds the rows that have a widget, keyed by row
  // index. The gap between the two is what makes the list cheap.
  EXPECT_EQ(list->count(), static_cast<int>(sheet->state().shown().size()));
  EXPECT_LT(list->shown().size(), 20u) << "every loaded row has a widget";
  // Scrolling to the end makes the last rows and drops the first.
  QScrollBar* scroll = sheet->listArea()->verticalScrollBar();
  scroll->setValue(scroll->maximum());
  pump();
  EXPECT_TRUE(list->shown().count(list->count() - 1));
  EXPECT_FALSE(list->shown().count(0));

  // Height and field position are taken before the choice, to be compared with the layout
  // afterwards, when the chosen line has taken the place of the list.
  const int sheetHeight = sheet->height();
  const int fieldTop = sheet->searchField()->y();
  sheet->state().select(sheet->state().shown().front());
  pump();
  auto* chosen = sheet->findChild<QLabel*>("dependencyPickerSelected");
  ASSERT_TRUE(chosen->isVisible());
  EXPECT_EQ(sheet->height(), sheetHeight) << "the sheet jumped";
  EXPECT_EQ(sheet->searchField()->y(), fieldTop) << "the field floats";
  EXPECT_LT(chosen->height(), 80) << "the chosen line sits in a tall box";
  EXPECT_LT(chosen->geometry().bottom(), sheet->height() / 2);
  EXPECT_FALSE(sheet->listArea()->isVisible());
  EXPECT_TRUE(sheet->confirmButton()->isVisible());
}

}  // namespace vostrel::app::detail_test
