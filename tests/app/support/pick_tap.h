#pragma once

#include <QTest>
#include <QWidget>

namespace vostrel::testing {

// The pick target around `control`, or null when it has none.
inline QWidget* pickTargetOf(QWidget* control) {
  QWidget* w = control;
  while (w && w->objectName() != "pickTarget") w = w->parentWidget();
  return w;
}

// A click where the pointer meets the target over `control`: in pick mode its outline, else the
// control itself. False when `control` has no target.
inline bool pickTap(QWidget* control) {
  QWidget* target = pickTargetOf(control);
  if (!target) return false;
  QWidget* top = target->childAt(target->rect().center());
  if (!top) top = target;
  QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(target, target->rect().center()));
  return true;
}

}  // namespace vostrel::testing
