/*
 * Each call clamps a wanted global point so the menu's size hint fits its anchor's window, then
 * opens the menu there, either returning at once or blocking for the choice.
 */
#include "app/ui/menu_popup.h"

#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace vostrel::app {

QPoint placeInside(QSize size, QPoint wanted, const QRect& area) {
  // A null anchor gives an invalid area, and the point then passes through unclamped.
  if (!area.isValid()) return wanted;
  // Right and bottom first, then left and top, so an oversized popup keeps its corner in the area.
  const int x = std::max(area.left(), std::min(wanted.x(), area.left() + area.width() - size.width()));
  // QRect::bottom() is one less than top() + height(); with top 0, height 600 and a menu 200 high,
  // a wanted 500 becomes 400.
  const int y = std::max(area.top(), std::min(wanted.y(), area.top() + area.height() - size.height()));
  return {x, y};
}

QRect windowArea(const QWidget* anchor) {
  if (!anchor) return {};
  const QWidget* window = anchor->window();
  return {window->mapToGlobal(QPoint(0, 0)), window->size()};
}

namespace {
QPoint placed(QMenu& menu, QPoint wanted, const QWidget* anchor) {
  // Styling can change fonts and padding, so it is applied before sizeHint() is measured.
  menu.ensurePolished();
  return placeInside(menu.sizeHint(), wanted, windowArea(anchor));
}
QPoint under(const QWidget* button) {
  return button->mapToGlobal(QPoint(0, button->height()));
}
}  // namespace

void popupInWindow(QMenu* menu, QPoint wanted, const QWidget* anchor) {
  menu->popup(placed(*menu, wanted, anchor));
}

QAction* execInWindow(QMenu& menu, QPoint wanted, const QWidget* anchor) {
  return menu.exec(placed(menu, wanted, anchor));
}

void popupBelow(QMenu* menu, const QWidget* button) {
  popupInWindow(menu, under(button), button);
}

QAction* execBelow(QMenu& menu, const QWidget* button) {
  return execInWindow(menu, under(button), button);
}

}  // namespace vostrel::app
