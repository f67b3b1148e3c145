#pragma once

#include <QRectF>

class QPainter;

// The round mark of a row in select mode: an empty grey ring, or a filled primary disc with a white
// tick. Every list with a select mode draws this one.
namespace vostrel::app {

inline constexpr int kSelectionMarkSize = 20;

void paintSelectionMark(QPainter& painter, const QRectF& box, bool selected);

}  // namespace vostrel::app
