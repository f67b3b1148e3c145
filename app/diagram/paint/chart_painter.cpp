/*
 * Draws the dot that marks a chart value and restores the painter's state.
 */
#include "app/diagram/paint/chart_painter.h"

#include "app/diagram/paint/text_block.h"

namespace vostrel::app::diagram {

void drawValueDot(QPainter& painter, QPointF at, Argb colour, double ringWidth) {
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(qcolor(colour));
  painter.drawEllipse(at, 4, 4);
  // Drawn over the dot's rim: a ring of width 2 covers radius 3 to 5.
  painter.setPen(QPen(Qt::white, ringWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(at, 4, 4);
  painter.restore();
}

}  // namespace vostrel::app::diagram
