/*
 * Decides when a painter needs repainting and supplies the text, line and arrow-head primitives
 * that concrete painters call. The line and arrow functions wrap their pen and brush changes in
 * save and restore, so the caller's painter state survives. A line and its arrow head are meant to
 * share one pen: drawLine takes it by reference, so any widening it applies carries on to the
 * head.
 */
#include "app/diagram/paint/painter_base.h"

#include <QLineF>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace vostrel::app::diagram {

bool MermaidPainter::shouldRepaint(const DiagramPainter& previous) const {
  const auto* old = dynamic_cast<const MermaidPainter*>(&previous);
  // The cast alone would accept a sibling subclass, hence the typeid test. Data and style compare
  // by pointer, so an equal copy still repaints.
  return !old || typeid(*old) != typeid(*this) || old->data_ != data_ || old->style_ != style_;
}

void MermaidPainter::drawText(QPainter& painter, const QString& text, QPointF center, const TextStyle& style,
                              Qt::Alignment align, std::optional<Argb> backgroundColor) {
  const TextBlock block(text, style, std::nullopt, 0, align);
  if (backgroundColor) {
    const QRectF box(center.x() - (block.width() + 8) / 2, center.y() - (block.height() + 4) / 2, block.width() + 8,
                     block.height() + 4);
    QPainterPath path;
    path.addRoundedRect(box, 3, 3);
    painter.fillPath(path, qcolor(*backgroundColor));
  }
  block.draw(painter, center - QPointF(block.width() / 2, block.height() / 2));
}

void MermaidPainter::drawArrowHead(QPainter& painter, QPointF tip, ArrowType type, QPen& pen, double angle) {
  const QPointF u(std::cos(angle), std::sin(angle));
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (type) {
    case ArrowType::arrow:
      // Two strokes run 10 back from the tip, 0.4 radians to either side: with angle 0 and the tip
      // at (100, 50), this one ends near (90.8, 53.9).
      painter.drawLine(QLineF(tip, tip - 10 * QPointF(std::cos(angle - 0.4), std::sin(angle - 0.4))));
      painter.drawLine(QLineF(tip, tip - 10 * QPointF(std::cos(angle + 0.4), std::sin(angle + 0.4))));
      break;
    // Centred 5 behind the tip with radius 5, so the rim just touches the tip.
    case ArrowType::circle: painter.drawEllipse(tip - 5 * u, 5, 5); break;
    case ArrowType::cross: {
      // The cross stays upright whatever the edge's angle.
      const QPointF q = tip - 8 * u;
      painter.drawLine(QLineF(q.x() - 4, q.y() - 4, q.x() + 4, q.y() + 4));
      painter.drawLine(QLineF(q.x() + 4, q.y() - 4, q.x() - 4, q.y() + 4));
      break;
    }
    case ArrowType::none: break;
  }
  painter.restore();
}

QPen MermaidPainter::createEdgePaint() {
  return QPen(qcolor(0xFF616161), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void MermaidPainter::drawLine(QPainter& painter, QPointF from, QPointF to, QPen& pen, LineType type) {
  if (type == LineType::dotted) return drawDashedLine(painter, from, to, pen, {5, 5});
  if (type == LineType::thick) pen.setWidthF(pen.widthF() * 2);
  painter.save();
  painter.setPen(pen);
  painter.drawLine(QLineF(from, to));
  painter.restore();
}

void MermaidPainter::drawDashedLine(QPainter& painter, QPointF from, QPointF to, const QPen& pen,
                                    std::initializer_list<double> pattern) {
  const std::vector<double> entries(pattern);
  const double length = QLineF(from, to).length();
  // A zero length would divide by zero below, and an empty pattern has no entry to index.
  if (length <= 0 || entries.empty()) return;
  const QPointF u = (to - from) / length;
  painter.save();
  painter.setPen(pen);
  bool on = true;
  size_t entry = 0;
  for (double d = 0; d < length;) {
    // The last piece is cut at the end point: length 12 with {5, 5} draws 0 to 5, skips to 10,
    // then draws 10 to 12.
    const double segment = std::min(entries[entry], length - d);
    if (on) painter.drawLine(QLineF(from + u * d, from + u * (d + segment)));
    on = !on;
    entry = (entry + 1) % entries.size();
    d += segment;
  }
  painter.restore();
}

}  // namespace vostrel::app::diagram
