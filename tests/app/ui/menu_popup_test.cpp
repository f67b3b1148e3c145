/*
 * Checks that popups stay inside the area they belong to, first on the plain geometry of
 * placeInside() and then on a real QMenu opened by popupBelow() in a narrow window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include "app/ui/menu_popup.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

// Expected corners follow from the area's size: the furthest x for a width of 120 is 100 + 400 -
// 120 = 380, and the furthest y for a height of 80 is 50 + 300 - 80 = 270. A popup larger than the
// area is pinned to its top left corner.
TEST(MenuPlacement, APopupIsMovedBackInsideTheAreaOnlyAsFarAsNeeded) {
  const QRect area(100, 50, 400, 300);  // right edge x 499, bottom y 349
  struct Case {
    const char* what;
    QSize size;
    QPoint wanted;
    QPoint landed;
  } cases[] = {
      {"fits where asked", {120, 80}, {150, 60}, {150, 60}},
      {"past the right edge", {120, 80}, {450, 60}, {380, 60}},
      {"past the bottom edge", {120, 80}, {150, 330}, {150, 270}},
      {"past the bottom-right corner", {120, 80}, {490, 340}, {380, 270}},
      {"left of and above the area", {120, 80}, {20, 10}, {100, 50}},
      {"touching the right edge exactly", {120, 80}, {380, 270}, {380, 270}},
      {"wider and taller than the area", {500, 400}, {300, 200}, {100, 50}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placeInside(c.size, c.wanted, area), c.landed) << c.what;
  }
  EXPECT_EQ(placeInside({120, 80}, {900, 900}, QRect()), QPoint(900, 900)) << "no window: left where asked";
}

// The "more" control sits at the right end of a narrow window, as in a page's header; the menu
// under it is wider than the room to its right.
TEST(MenuPlacement, AMenuUnderAControlAtTheWindowsRightEdgeOpensInsideTheWindow) {
  QWidget window;
  window.setGeometry(100, 100, 320, 220);
  auto* row = new QHBoxLayout(&window);
  row->addStretch(1);
  auto* more = new QToolButton(&window);
  more->setFixedSize(32, 32);
  row->addWidget(more, 0, Qt::AlignTop);
  window.show();
  ASSERT_TRUE(testing::waitUntil([&] { return more->isVisible(); }));

  QMenu menu(&window);
  for (const char* text : {"复制任务标题与描述到剪贴板", "移到另一个项目", "删除", "归档", "分享图片"}) {
    menu.addAction(QString::fromUtf8(text));
  }
  popupBelow(&menu, more);
  ASSERT_TRUE(testing::waitUntil([&] { return menu.isVisible(); }));
  // Taken from the shown window, not from the numbers set above, since the platform may place it
  // elsewhere.
  const QRect inWindow(window.mapToGlobal(QPoint(0, 0)), window.size());
  const QRect shown = menu.geometry();
  EXPECT_TRUE(inWindow.contains(shown)) << "menu at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                        << shown.height();
  // Together with the check above, this lets the menu move sideways but not up over its button.
  EXPECT_GE(shown.top(), more->mapToGlobal(QPoint(0, more->height())).y()) << "still under its control";
  menu.close();
}

}  // namespace
}  // namespace vostrel::app
