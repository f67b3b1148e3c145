/*
 * Draws the mark in one of two forms into the given box and leaves the painter's state as it was.
 */
#include "app/ui/selection_mark.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "app/ui/theme.h"

namespace vostrel::app {

void paintSelectionMark(QPainter& p, const QRectF& box, bool selected) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (selected) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(theme::kPrimary));
    p.drawEllipse(box);
    // The tick is laid out on a 20 px box and scaled with it.
    const double s = box.width() / 20.0;
    QPainterPath tick;
    // For a box from 0 to 20 the tick runs (5, 10), (8.5, 14), (15, 6.5); the pen width does not
    // scale.
    tick.moveTo(box.left() + 5 * s, box.center().y());
    tick.lineTo(box.left() + 8.5 * s, box.bottom() - 6 * s);
    tick.lineTo(box.right() - 5 * s, box.top() + 6.5 * s);
    p.setPen(QPen(QColor::fromRgba(theme::kOnPrimary), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  } else {
    p.setPen(QPen(QColor::fromRgba(theme::kCapsuleDash), 2));
    p.setBrush(Qt::NoBrush);
    // Half of the 2 px pen falls outside the outline; the inset keeps it within the box.
    p.drawEllipse(box.adjusted(1, 1, -1, -1));
  }
  p.restore();
}

}  // namespace vostrel::app
