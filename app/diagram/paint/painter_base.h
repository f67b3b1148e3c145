#pragma once

#include <QPen>
#include <QPointF>

#include <memory>

#include "app/diagram/model/diagram.h"
#include "app/diagram/paint/diagram_painter.h"
#include "app/diagram/paint/text_block.h"

namespace vostrel::app::diagram {

// The base of the node-and-edge painters (flowchart and sequence): the laid-out diagram, its style, and the
// primitives both draw with.
class MermaidPainter : public DiagramPainter {
 public:
  MermaidPainter(std::shared_ptr<const MermaidDiagramData> data, std::shared_ptr<const MermaidStyle> style)
      : data_(std::move(data)), style_(std::move(style)) {}

  // A new surface is needed when the diagram or the style is another object.
  bool shouldRepaint(const DiagramPainter& previous) const override;

  // The text's box centred on `center`; with a background, a rounded box 8 wider and 4 higher under it.
  static void drawText(QPainter& painter, const QString& text, QPointF center, const TextStyle& style,
                       Qt::Alignment align = Qt::AlignHCenter, std::optional<Argb> backgroundColor = std::nullopt);
  // `angle` is the direction of travel at the tip.
  static void drawArrowHead(QPainter& painter, QPointF tip, ArrowType type, QPen& pen, double angle);
  static QPen createEdgePaint();
  // Dotted lines are dashed 5 on, 5 off; thick ones double the pen's width (the pen itself changes).
  static void drawLine(QPainter& painter, QPointF from, QPointF to, QPen& pen, LineType type);
  static void drawDashedLine(QPainter& painter, QPointF from, QPointF to, const QPen& pen,
                             std::initializer_list<double> pattern);

 protected:
  const MermaidDiagramData& data() const { return *data_; }
  const MermaidStyle& style() const { return *style_; }

  std::shared_ptr<const MermaidDiagramData> data_;
  std::shared_ptr<const MermaidStyle> style_;
};

}  // namespace vostrel::app::diagram
