// The tasks tab's view on the real core: the list makes cards only for what is near the view,
// keeps the first visible row still, and F5 refreshes with a spinner row until the refresh ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <fmt/format.h>

#include "app/screens/tasks/task_list_view.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/widgets/task_card.h"
#include "tests/app/tasks/tasks_fixture.h"

namespace vostrel::app::tasks_screen_test {

using testing::TasksOnCore;
using testing::ViewsCore;
using testing::waitUntil;

class TasksScreenTest : public TasksOnCore {
 protected:
  std::unique_ptr<TasksScreen> screen() {
    TasksScreenHost host;
    host.core = &core;
    host.timers = &timers;
    host.activity = &activity;
    auto s = std::make_unique<TasksScreen>(host, nullptr, [](bool) {});
    s->resize(1100, 720);
    s->show();
    return s;
  }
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

TEST_F(TasksScreenTest, F5ShowsTheSpinnerRowUntilTheRefreshEnds) {
  auto s = screen();
  auto& st = s->state();
  settle(st.loadTasks());
  TaskListView* list = s->list();
  list->setFocus();
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(list, &f5);
  EXPECT_TRUE(list->refreshing());
  ASSERT_TRUE(waitUntil([&] { return !list->refreshing(); }));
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

}  // namespace vostrel::app::tasks_screen_test
