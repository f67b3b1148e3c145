/*
 * Draws five stroke-only icons into a caller's box: a painter saves the state, lets begin map the
 * box onto a 24-unit grid, strokes fixed coordinates and restores, so the caller's pen and
 * transform survive.
 */
#include "app/screens/account/account_paint.h"

#include <QPainterPath>

namespace vostrel::app::account_paint {

namespace {
// A pen of 2 grid units on a 24-unit square scaled into `box`.
void begin(QPainter& p, const QRectF& box, const QColor& color) {
  p.setRenderHint(QPainter::Antialiasing);
  // Translating before scaling keeps the corner unscaled: in a 48-wide box at x 10, grid x 12
  // lands on 10 + 12 * 2 = 34, and the pen grows to 4.
  p.translate(box.topLeft());
  p.scale(box.width() / 24.0, box.height() / 24.0);
  QPen pen(color, 2.0);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
}
}  // namespace

void key(QPainter& p, const QRectF& box, const QColor& color) {
  p.save();
  begin(p, box, color);
  p.drawEllipse(QPointF(7.5, 12), 4.5, 4.5);
  p.drawLine(QPointF(12, 12), QPointF(21, 12));
  p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
  p.drawLine(QPointF(21, 12), QPointF(21, 15));
  p.restore();
}

void copy(QPainter& p, const QRectF& box, const QColor& color) {
  p.save();
  begin(p, box, color);
  p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
  QPainterPath back;
  back.moveTo(5, 16);
  back.lineTo(5, 5);
  back.quadTo(5, 3, 7, 3);
  back.lineTo(15, 3);
  p.drawPath(back);
  p.restore();
}

void cloud(QPainter& p, const QRectF& box, const QColor& color) {
  p.save();
  begin(p, box, color);
  QPainterPath c;
  c.moveTo(7, 18);
  c.arcTo(QRectF(2, 10, 8, 8), 270, -180);
  c.arcTo(QRectF(6, 5, 11, 11), 160, -150);
  c.arcTo(QRectF(14, 10, 8, 8), 90, -180);
  // The last arc ends at (18, 18), so closing back to (7, 18) draws the flat base.
  c.closeSubpath();
  p.drawPath(c);
  p.restore();
}

void wifiOff(QPainter& p, const QRectF& box, const QColor& color) {
  p.save();
  begin(p, box, color);
  p.drawArc(QRectF(2, 6, 20, 20), 45 * 16, 90 * 16);
  p.drawArc(QRectF(6, 10, 12, 12), 45 * 16, 90 * 16);
  p.drawPoint(QPointF(12, 19));
  p.drawLine(QPointF(4, 3), QPointF(20, 21));
  p.restore();
}

void refresh(QPainter& p, const QRectF& box, const QColor& color) {
  p.save();
  begin(p, box, color);
  // drawArc counts in sixteenths of a degree; 300 degrees from 30 leave a 60-degree gap around
  // three o'clock.
  p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
  p.drawLine(QPointF(19, 4), QPointF(19, 9));
  p.drawLine(QPointF(19, 9), QPointF(14, 9));
  p.restore();
}

}  // namespace vostrel::app::account_paint
