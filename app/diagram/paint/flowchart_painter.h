#pragma once

#include <QHash>
#include <QPainterPath>
#include <QRectF>

#include "app/diagram/layout/edge_routing.h"
#include "app/diagram/paint/painter_base.h"

namespace vostrel::app::diagram {

// Draws a laid-out graph: subgraph frames under edges under nodes. Edges to the next layer are straight;
// edges that run back or skip layers follow the detour lane of their route.
class FlowchartPainter final : public MermaidPainter {
 public:
  using MermaidPainter::MermaidPainter;

  void paint(QPainter& painter, QSizeF size) const override;

  enum class EdgeSide { top, bottom, left, right };
  static QPointF nodeEdgePoint(const MermaidNode& node, EdgeSide side);
  static std::pair<QPointF, QPointF> connectionPoints(const MermaidNode& from, const MermaidNode& to,
                                                      DiagramDirection direction);
  // Every subgraph's frame by position in the list, computed once: inner frames first, each reused by the
  // frames around it. Subgraphs without nodes have none.
  std::vector<std::optional<QRectF>> subgraphFrames() const;

 private:
  void drawNode(QPainter& painter, const MermaidNode& node) const;
  void drawCylinder(QPainter& painter, const QRectF& box, const QColor& fill, const QPen& outline) const;
  void drawEdge(QPainter& painter, const MermaidEdge& edge) const;
  void drawForwardEdge(QPainter& painter, QPointF start, QPointF end, const MermaidEdge& edge, QPen& pen) const;
  void drawBackEdge(QPainter& painter, const MermaidNode& from, const MermaidNode& to, const MermaidEdge& edge,
                    QPen& pen, const EdgeRoute& route) const;
  // Queues the label for the last pass.
  void drawEdgeLabel(const MermaidEdge& edge, QPointF start, QPointF end, std::optional<QPointF> anchor = std::nullopt,
                     std::optional<QPointF> outward = std::nullopt) const;
  void drawMarkers(QPainter& painter, const MermaidEdge& edge, QPointF start, QPointF end, const QPen& pen,
                   double startAngle, double endAngle) const;
  // Draws the frames, outer ones first, and records each drawn frame under its subgraph's id.
  QHash<QString, QRectF> drawSubgraphs(QPainter& painter) const;
  void drawSubgraphEdge(QPainter& painter, const MermaidEdge& edge, const QHash<QString, QRectF>& frames) const;
  void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen, LineType type) const;
  void queueLabel(const QString& text, QPointF centre, Argb colour) const;

  // Edge and end labels are painted last, above the nodes, so a short edge's label is never hidden under a box.
  struct PendingLabel {
    QString text;
    QPointF centre;
    Argb colour;
  };
  mutable std::vector<PendingLabel> pendingLabels_;
};

// Dashes of 5 with gaps of 3 along every contour of the path.
void drawDashedPath(QPainter& painter, const QPainterPath& path, const QPen& pen);

}  // namespace vostrel::app::diagram
