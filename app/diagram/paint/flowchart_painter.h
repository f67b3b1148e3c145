#pragma once

#include <QHash>
#include <QPainterPath>
#include <QRectF>

#include "app/diagram/layout/edge_routing.h"
#include "app/diagram/paint/painter_base.h"

namespace vostrel::app::diagram {

struct FlowchartGeometry;

// Draws a laid-out graph: subgraph frames under edges under edge labels under nodes. Edges to the next layer
// are straight; edges that run back or skip layers follow the detour lane of their route. A repaint of part
// of the drawing draws only the frames, edges and nodes that meet it, found through an index built on the
// first paint.
class FlowchartPainter final : public MermaidPainter {
 public:
  using MermaidPainter::MermaidPainter;

  void paint(QPainter& painter, QSizeF size) const override;
  void paintExposed(QPainter& painter, QSizeF size, const QRectF& exposed) const override;
  QSizeF paintedSize(QSizeF laidOut) const override;

  enum class EdgeSide { top, bottom, left, right };
  static QPointF nodeEdgePoint(const MermaidNode& node, EdgeSide side);
  static std::pair<EdgeSide, EdgeSide> connectionSides(const MermaidNode& from, const MermaidNode& to,
                                                       DiagramDirection direction);
  static std::pair<QPointF, QPointF> connectionPoints(const MermaidNode& from, const MermaidNode& to,
                                                      DiagramDirection direction);
  // Every subgraph's frame by position in the list, computed once: inner frames first, each reused by the
  // frames around it. Subgraphs without nodes have none.
  std::vector<std::optional<QRectF>> subgraphFrames() const;

  // Every edge and end label with the box it is drawn on, after placing.
  struct PlacedLabel {
    QString text;
    QRectF box;
  };
  std::vector<PlacedLabel> placedLabels() const;

 private:
  const FlowchartGeometry& geometry() const;
  void draw(QPainter& painter, QSizeF size, std::optional<QRectF> exposed) const;
  void drawNode(QPainter& painter, const MermaidNode& node) const;
  void drawCylinder(QPainter& painter, const QRectF& box, const QColor& fill, const QPen& outline) const;
  void drawMarkers(QPainter& painter, const MermaidEdge& edge, QPointF start, QPointF end, const QPen& pen,
                   double startAngle, double endAngle) const;
  void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen, LineType type) const;

  // Built on the first paint; the painter's data and style never change.
  mutable std::shared_ptr<const FlowchartGeometry> geometry_;
};

// Dashes of 5 with gaps of 3 along every contour of the path; with an area, only the dashes that meet it.
void drawDashedPath(QPainter& painter, const QPainterPath& path, const QPen& pen, const QRectF* area = nullptr);

}  // namespace vostrel::app::diagram
