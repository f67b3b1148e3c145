#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QAction;
class QMenu;
class QWidget;

namespace vostrel::app {

// Every popup menu of the app opens through these, so none hangs outside the window it belongs to.

// Where a popup of `size` asked for at `wanted` lands inside `area`: pushed back from the right and
// bottom edges as far as needed, never past the left and top ones (a popup larger than the area
// keeps its top-left corner in it).
QPoint placeInside(QSize size, QPoint wanted, const QRect& area);
// The global rectangle of the window `anchor` sits in.
QRect windowArea(const QWidget* anchor);

// Pops `menu` up at `wanted` (global), moved as far as needed to stay inside `anchor`'s window.
void popupInWindow(QMenu* menu, QPoint wanted, const QWidget* anchor);
// The same, waiting for the choice; the chosen action or null.
QAction* execInWindow(QMenu& menu, QPoint wanted, const QWidget* anchor);
// Pops `menu` up under `button`, kept inside the button's window.
void popupBelow(QMenu* menu, const QWidget* button);
QAction* execBelow(QMenu& menu, const QWidget* button);

}  // namespace vostrel::app
