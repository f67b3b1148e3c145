// The movable exit button: where it rests, where a drag docks it, and what a click does.
#include <gtest/gtest.h>

#include <QTest>

#include "app/widgets/movable_fullscreen_button.h"

namespace vostrel::app {
namespace {

TEST(MovableFullscreenButtonTest, DocksToTheNearerEdgeInsideTheWindow) {
  // The positions fit a button 40 wide and high with a margin of 8: 400 - 40 - 8 = 352 on the
  // right. A drag of -173 puts the centre at 352 - 173 + 20 = 199, left of the middle at 200; -172
  // gives exactly 200 and stays right. The height is held between 0 and the window's height less
  // 40, so 600 allows 560 and 40 allows only 0.
  struct Case {
    const char* name;
    QSize window;
    QPointF drag;
    QPoint docked;
    bool left;
  } cases[] = {
      {"no drag: top right", {400, 600}, {0, 0}, {352, 8}, false},
      {"centre left of the middle", {400, 600}, {-173, 100}, {8, 108}, true},
      {"centre exactly at the middle stays right", {400, 600}, {-172, 100}, {352, 108}, false},
      {"above the top", {400, 600}, {0, -500}, {352, 0}, false},
      {"below the bottom", {400, 600}, {-300, 900}, {8, 560}, true},
      {"a window 40 high", {400, 40}, {0, 30}, {352, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(c.window);
    int taps = 0;
    MovableFullscreenButton button([&] { ++taps; }, &window);
    // Without the animation the button is at its docked place as soon as the drag ends, so pos()
    // can be compared at once.
    button.setAnimated(false);
    window.show();
    button.beginDrag();
    button.dragBy(c.drag);
    EXPECT_TRUE(button.dragging());
    button.endDrag();
    EXPECT_EQ(button.dockedPos(), c.docked);
    EXPECT_EQ(button.pos(), c.docked);
    EXPECT_EQ(button.onLeft(), c.left);
    EXPECT_EQ(taps, 0);
  }
}

TEST(MovableFullscreenButtonTest, ACancelledDragReturnsAndAClickTaps) {
  QWidget window;
  window.resize(400, 600);
  int taps = 0;
  MovableFullscreenButton button([&] { ++taps; }, &window);
  button.setAnimated(false);
  window.show();
  button.beginDrag();
  button.dragBy({-300, 200});
  EXPECT_EQ(button.pos(), QPoint(52, 208));  // follows the pointer
  button.cancelDrag();
  EXPECT_EQ(button.pos(), QPoint(352, 8));
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  // A real drag with the mouse docks and does not tap.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
  // Pressed at (20, 20) and moved to (-280, 120), the pointer travels -300 across and 100 down.
  // Only the global position shows it; the local one is unchanged.
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), button.mapToGlobal(QPointF(-280, 120)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&button, &move);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(button.onLeft());
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace vostrel::app
