/*
 * Draws a rounded, dashed, unfilled outline just inside a given size and restores the painter
 * afterwards.
 */
#include "app/widgets/dashed_capsule_painter.h"

#include <QPainter>
#include <QPainterPath>

namespace vostrel::app {

QPen DashedCapsulePainter::pen() const {
  QPen pen(color_, 1);
  pen.setCapStyle(Qt::FlatCap);
  // Dash lengths are in pen widths; the width is 1.
  pen.setDashPattern({kDash, kGap});
  pen.setDashOffset(0);
  return pen;
}

void DashedCapsulePainter::paint(QPainter& painter, QSizeF size) const {
  QPainterPath outline;
  // The pen reaches half a pixel to each side: for a width of 100 the path runs from 0.5 to 99.5.
  outline.addRoundedRect(QRectF(QPointF(0.5, 0.5), size - QSizeF(1, 1)), kRadius, kRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen());
  painter.drawPath(outline);
  painter.restore();
}

}  // namespace vostrel::app
