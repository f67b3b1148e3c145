#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace vostrel::app {

// Deletes a widget's direct child widgets ahead of its own destruction (a screen whose children
// hold its model). A child may take a sibling with it (a swiped card its moved layer), so each is
// deleted only while it still stands.
inline void deleteChildWidgets(QWidget* parent) {
  QList<QPointer<QWidget>> children;
  for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) children.append(child);
  for (const QPointer<QWidget>& child : children) delete child.data();
}

}  // namespace vostrel::app
