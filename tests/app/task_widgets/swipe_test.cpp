// The swipeable row in a 1000 px window: where a drag may start, how far it goes, what a release
// picks, and that a disabled row never moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "app/widgets/swipeable_task_item.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::swipe_test {

class SwipeRowTest : public ::testing::Test {
 protected:
  // The row gets the fixture's timers, so its 200 ms hold after a release runs on the test's
  // clock.
  SwipeableTaskItem* row(TaskStatus status, bool canLeft = true, bool enabled = true) {
    auto* child = new QWidget;
    child->setMinimumHeight(60);
    SwipeableTaskItem::Inputs in;
    in.status = status;
    in.canSwipeLeft = canLeft;
    in.enabled = enabled;
    in.onStatusChange = [this](TaskStatus s) { picked.push_back(s); };
    in.onEnterSubtask = [this] { ++subtasks; };
    auto* r = new SwipeableTaskItem(child, timers, in, &window);
    r->setGeometry(0, 0, 1000, 60);
    return r;
  }
  void SetUp() override {
    window.resize(1000, 200);
    window.show();
  }

  testing::ManualTimers timers;
  QWidget window;
  std::vector<TaskStatus> picked;
  int subtasks = 0;
};

TEST_F(SwipeRowTest, TheThousandPixelTable) {
  // In the 1000 px row a drag right works from 100 but not from 300, and one left works from 700
  // but not from 500. Rightward travel stops at 500, half the width, and leftward at 80. A capsule
  // can show without anything firing: 23 px is too short, and a row already in progress does not
  // fire its own status again. Leftward, 15 px opens the subtask before any capsule shows, and 3
  // px does nothing.
  struct Case {
    double startX;
    double dx;
    TaskStatus status;
    double extent;
    const char* capsule;
    std::optional<TaskStatus> fired;
    int subtask;
  } cases[] = {
      {300, 100, TaskStatus::todo, 0, "", std::nullopt, 0},
      {100, 200, TaskStatus::todo, 200, "进行中", TaskStatus::inProgress, 0},
      {100, 200, TaskStatus::inProgress, 200, "进行中", std::nullopt, 0},
      {100, 900, TaskStatus::todo, 500, "已完成", TaskStatus::done, 0},
      {100, 23, TaskStatus::done, 23, "待办", std::nullopt, 0},
      {100, 30, TaskStatus::done, 30, "待办", TaskStatus::todo, 0},
      {700, -200, TaskStatus::todo, -80, "子任务", std::nullopt, 1},
      {700, -15, TaskStatus::todo, -15, "", std::nullopt, 1},
      {700, -3, TaskStatus::todo, -3, "", std::nullopt, 0},
      {500, -100, TaskStatus::todo, 0, "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // The results belong to the fixture, so they are reset for each case.
    picked.clear();
    subtasks = 0;
    auto* r = row(c.status);
    r->dragStart(c.startX);
    r->dragUpdate(c.dx);
    EXPECT_EQ(r->extent(), c.extent) << c.startX << " " << c.dx;
    EXPECT_EQ(r->capsuleText(), QString::fromUtf8(c.capsule)) << c.startX << " " << c.dx;
    r->dragEnd();
    if (c.fired) {
      ASSERT_EQ(picked.size(), 1u) << c.dx;
      EXPECT_EQ(picked[0], *c.fired);
    } else {
      EXPECT_TRUE(picked.empty()) << c.dx;
    }
    EXPECT_EQ(subtasks, c.subtask) << c.dx;
    // The row stays where it was released for 200 ms, then rests.
    timers.advance(199);
    EXPECT_EQ(r->extent(), c.extent);
    timers.advance(1);
    EXPECT_EQ(r->extent(), 0);
    delete r;
  }
}

TEST_F(SwipeRowTest, ADragBackStopsAtTheMiddleAndWithoutLeftSwipesNothingMoves) {
  auto* r = row(TaskStatus::todo, false);
  r->dragStart(100);
  r->dragUpdate(100);
  // The drag began as a rightward one and this would carry the row to the left of its rest
  // position, so it stops at 0.
  r->dragUpdate(-300);
  EXPECT_EQ(r->extent(), 0);
  auto* left = row(TaskStatus::todo, false);
  left->dragStart(700);
  left->dragUpdate(-50);
  EXPECT_EQ(left->extent(), 0);
}

TEST_F(SwipeRowTest, ADisabledRowNeverMovesOrFires) {
  auto* r = row(TaskStatus::todo, true, false);
  r->dragStart(100);
  r->dragUpdate(300);
  r->dragEnd();
  EXPECT_EQ(r->extent(), 0);
  EXPECT_TRUE(picked.empty());
}

TEST_F(SwipeRowTest, AMouseDragOnTheChildSwipesAndIsNoTap) {
  auto* r = row(TaskStatus::todo);
  // The events go to the child and not to the row, because that is where a real press lands; the
  // row has to pick the drag up from there.
  QWidget* child = r->findChildren<QWidget*>().front();
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // Screen positions do not follow the moving child.
    QMouseEvent e(type, at, r->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  {});
    return QApplication::sendEvent(child, &e) && e.isAccepted();
  };
  send(QEvent::MouseButtonPress, {100, 30}, Qt::LeftButton);
  send(QEvent::MouseMove, {140, 31}, Qt::LeftButton);
  send(QEvent::MouseMove, {400, 32}, Qt::LeftButton);
  // The extent is 400 - 100, so it counts from the press and not from the first move at 140.
  EXPECT_EQ(r->extent(), 300);
  send(QEvent::MouseButtonRelease, {400, 32}, Qt::NoButton);
  ASSERT_EQ(picked.size(), 1u);
  // At 300 the drag is past the point for in progress and short of the 500 that gives done.
  EXPECT_EQ(picked[0], TaskStatus::inProgress);
}

}  // namespace vostrel::app::swipe_test
