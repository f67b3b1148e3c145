#include "app/diagram/paint/flowchart_painter.h"

#include <QLineF>

#include <cmath>
#include <functional>
#include <numbers>

#include "app/diagram/layout/subgraph_containment.h"

namespace vostrel::app::diagram {
namespace {

constexpr double kPi = std::numbers::pi;

QRectF boxOf(const MermaidNode& n) {
  return QRectF(n.x, n.y, n.width, n.height);
}
QPointF centreOf(const MermaidNode& n) {
  return QPointF(n.x + n.width / 2, n.y + n.height / 2);
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (QPointF p : points) {
    if (first)
      path.moveTo(p);
    else
      path.lineTo(p);
    first = false;
  }
  path.closeSubpath();
  return path;
}

double angleOf(QPointF v) {
  return std::atan2(v.y(), v.x());
}

// The pieces of a polyline between two distances along it.
QPolygonF pieceOf(const QPolygonF& line, const std::vector<double>& at, double from, double to) {
  QPolygonF piece;
  for (qsizetype i = 0; i + 1 < line.size(); ++i) {
    const double a = at[size_t(i)], b = at[size_t(i) + 1];
    if (b < from || a > to || b == a) continue;
    const auto point = [&](double d) { return line[i] + (line[i + 1] - line[i]) * ((d - a) / (b - a)); };
    if (piece.isEmpty()) piece << point(std::max(from, a));
    piece << point(std::min(to, b));
  }
  return piece;
}

}  // namespace

void drawDashedPath(QPainter& painter, const QPainterPath& path, const QPen& pen) {
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const QPolygonF& contour : path.toSubpathPolygons()) {
    std::vector<double> at{0};
    for (qsizetype i = 1; i < contour.size(); ++i)
      at.push_back(at.back() + QLineF(contour[i - 1], contour[i]).length());
    const double length = at.back();
    for (double d = 0; d < length; d += 8) {
      const QPolygonF piece = pieceOf(contour, at, d, d + std::min(5.0, length - d));
      if (piece.size() == 2)
        painter.drawLine(QLineF(piece[0], piece[1]));
      else if (piece.size() > 2)
        painter.drawPolyline(piece);
    }
  }
  painter.restore();
}

void FlowchartPainter::strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen, LineType type) const {
  if (type == LineType::dotted) return drawDashedPath(painter, path, pen);
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.restore();
}

void FlowchartPainter::paint(QPainter& painter, QSizeF) const {
  painter.setRenderHint(QPainter::Antialiasing);
  pendingLabels_.clear();
  QHash<QString, QRectF> frames;
  if (!data().subgraphs.empty()) frames = drawSubgraphs(painter);
  for (const MermaidEdge& e : data().edges) {
    if (e.isSubgraphEdge && !frames.isEmpty())
      drawSubgraphEdge(painter, e, frames);
    else
      drawEdge(painter, e);
  }
  for (const MermaidNode& n : data().nodes()) drawNode(painter, n);
  for (const PendingLabel& label : pendingLabels_)
    drawText(painter, label.text, label.centre, {.size = 12, .color = label.colour}, Qt::AlignHCenter,
             style().backgroundColor);
  pendingLabels_.clear();
}

void FlowchartPainter::queueLabel(const QString& text, QPointF centre, Argb colour) const {
  pendingLabels_.push_back({text, centre, colour});
}

void FlowchartPainter::drawNode(QPainter& painter, const MermaidNode& node) const {
  const NodeStyle& ns = node.drawingStyle(style());
  const QColor fill = qcolor(ns.fillColor.value_or(kFallbackFill));
  const QColor strokeColour = qcolor(ns.strokeColor.value_or(kFallbackStroke));
  QPen outline(strokeColour, ns.strokeWidth);
  const QRectF box = boxOf(node);
  const double left = box.left(), right = box.right(), top = box.top(), bottom = box.bottom();
  const double w = box.width(), h = box.height();
  const QPointF c = box.center();
  const double r = std::min(w, h) / 2;
  const double i = 0.15 * w;
  const double j = 0.1 * w;

  auto fillAndStroke = [&](const QPainterPath& path) {
    painter.fillPath(path, fill);
    painter.strokePath(path, outline);
  };
  auto rounded = [&](double radius) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
  };
  auto circle = [&](double radius) {
    QPainterPath path;
    path.addEllipse(c, radius, radius);
    return path;
  };

  switch (node.shape) {
    case NodeShape::rectangle: fillAndStroke(rounded(4)); break;
    case NodeShape::roundedRect: fillAndStroke(rounded(20)); break;
    case NodeShape::stadium: fillAndStroke(rounded(h / 2)); break;
    case NodeShape::diamond:
      fillAndStroke(polygon({{c.x(), top}, {right, c.y()}, {c.x(), bottom}, {left, c.y()}}));
      break;
    case NodeShape::hexagon:
      fillAndStroke(polygon(
          {{left + i, top}, {right - i, top}, {right, c.y()}, {right - i, bottom}, {left + i, bottom}, {left, c.y()}}));
      break;
    case NodeShape::circle: fillAndStroke(circle(r)); break;
    case NodeShape::parallelogram:
      fillAndStroke(polygon({{left + i, top}, {right, top}, {right - i, bottom}, {left, bottom}}));
      break;
    case NodeShape::parallelogramAlt:
      fillAndStroke(polygon({{left, top}, {right - i, top}, {right, bottom}, {left + i, bottom}}));
      break;
    case NodeShape::trapezoid:
      fillAndStroke(polygon({{left + j, top}, {right - j, top}, {right, bottom}, {left, bottom}}));
      break;
    case NodeShape::trapezoidAlt:
      fillAndStroke(polygon({{left, top}, {right, top}, {right - j, bottom}, {left + j, bottom}}));
      break;
    case NodeShape::cylinder: drawCylinder(painter, box, fill, outline); break;
    case NodeShape::subroutine: {
      QPainterPath path;
      path.addRect(box);
      fillAndStroke(path);
      painter.setPen(outline);
      painter.drawLine(QLineF(left + 8, top, left + 8, bottom));
      painter.drawLine(QLineF(right - 8, top, right - 8, bottom));
      break;
    }
    case NodeShape::asymmetric:
      fillAndStroke(polygon({{left, top}, {right - 10, top}, {right, c.y()}, {right - 10, bottom}, {left, bottom}}));
      break;
    case NodeShape::doubleCircle:
      fillAndStroke(circle(r));
      painter.strokePath(circle(r - 5), outline);
      break;
    case NodeShape::stateStart: painter.fillPath(circle(10), strokeColour); return;
    case NodeShape::stateEnd:
      painter.fillPath(circle(7), strokeColour);
      painter.strokePath(circle(11), outline);
      return;
  }

  const double f = ns.fontSize;
  const Argb text = ns.textColor.value_or(kFallbackText);
  if (node.compartments.empty()) {
    drawText(painter, node.label, c, {.size = f, .color = text});
    return;
  }
  const double lh = 1.4 * f;
  const double labelHeight = lh * double(node.label.split(u'\n').size());
  drawText(painter, node.label, QPointF(c.x(), top + 8 + labelHeight / 2), {.size = f, .weight = 700, .color = text});
  double y = top + 8 + labelHeight;
  for (const QStringList& compartment : node.compartments) {
    painter.setPen(outline);
    painter.drawLine(QLineF(left, y + 6, right, y + 6));
    y += 12;
    for (const QString& line : compartment) {
      const TextBlock block(line, {.size = f, .color = text});
      block.draw(painter, QPointF(left + 14, y + (lh - block.height()) / 2));
      y += lh;
    }
    if (compartment.isEmpty()) y += lh;
  }
}

void FlowchartPainter::drawCylinder(QPainter& painter, const QRectF& box, const QColor& fill,
                                    const QPen& outline) const {
  const double e = 0.15 * box.height();
  const double cx = box.center().x();
  painter.fillRect(QRectF(QPointF(box.left(), box.top() + e / 2), QPointF(box.right(), box.bottom() - e / 2)), fill);
  for (double y : {box.bottom() - e / 2, box.top() + e / 2}) {
    QPainterPath ellipse;
    ellipse.addEllipse(QPointF(cx, y), box.width() / 2, e / 2);
    painter.fillPath(ellipse, fill);
    painter.strokePath(ellipse, outline);
  }
  painter.setPen(outline);
  painter.drawLine(QLineF(box.left(), box.top() + e / 2, box.left(), box.bottom() - e / 2));
  painter.drawLine(QLineF(box.right(), box.top() + e / 2, box.right(), box.bottom() - e / 2));
}

QPointF FlowchartPainter::nodeEdgePoint(const MermaidNode& node, EdgeSide side) {
  QRectF box = boxOf(node);
  if (node.shape == NodeShape::circle || node.shape == NodeShape::doubleCircle) {
    const double s = std::min(box.width(), box.height());
    box = QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  }
  switch (side) {
    case EdgeSide::top: return {box.center().x(), box.top()};
    case EdgeSide::bottom: return {box.center().x(), box.bottom()};
    case EdgeSide::left: return {box.left(), box.center().y()};
    case EdgeSide::right: break;
  }
  return {box.right(), box.center().y()};
}

std::pair<QPointF, QPointF> FlowchartPainter::connectionPoints(const MermaidNode& from, const MermaidNode& to,
                                                               DiagramDirection direction) {
  const QPointF d = centreOf(to) - centreOf(from);
  auto pair = [&](EdgeSide a, EdgeSide b) { return std::make_pair(nodeEdgePoint(from, a), nodeEdgePoint(to, b)); };
  if (isHorizontal(direction)) {
    if (d.x() > 0) return pair(EdgeSide::right, EdgeSide::left);
    if (d.x() < 0) return pair(EdgeSide::left, EdgeSide::right);
    if (d.y() > 0) return pair(EdgeSide::bottom, EdgeSide::top);
    return pair(EdgeSide::top, EdgeSide::bottom);
  }
  if (d.y() > 0) return pair(EdgeSide::bottom, EdgeSide::top);
  if (d.y() < 0) return pair(EdgeSide::top, EdgeSide::bottom);
  if (d.x() > 0) return pair(EdgeSide::right, EdgeSide::left);
  return pair(EdgeSide::left, EdgeSide::right);
}

void FlowchartPainter::drawEdge(QPainter& painter, const MermaidEdge& edge) const {
  const MermaidNode* from = data().getNode(edge.from);
  const MermaidNode* to = data().getNode(edge.to);
  if (!from || !to) return;
  QPen pen = createEdgePaint();
  if (edge.lineType == LineType::thick) pen.setWidthF(pen.widthF() * 2);
  if (edge.from != edge.to) {
    const auto [start, end] = connectionPoints(*from, *to, data().direction);
    if (const auto route = resolveEdgeRoute(data(), edge))
      drawBackEdge(painter, *from, *to, edge, pen, *route);
    else
      drawForwardEdge(painter, start, end, edge, pen);
    return;
  }
  const bool horizontal = isHorizontal(data().direction);
  QPointF start, end, c1, c2;
  if (horizontal) {
    start = {from->x + 0.3 * from->width, from->y};
    end = {from->x + 0.7 * from->width, from->y};
    c1 = start + QPointF(-25, -45);
    c2 = end + QPointF(25, -45);
  } else {
    start = {from->x + from->width, from->y + 0.3 * from->height};
    end = {from->x + from->width, from->y + 0.7 * from->height};
    c1 = start + QPointF(45, -25);
    c2 = end + QPointF(45, 25);
  }
  QPainterPath path(start);
  path.cubicTo(c1, c2, end);
  strokePath(painter, path, pen, edge.lineType);
  const double endAngle = angleOf(end - c2);
  const double startAngle = angleOf(start - c1);
  drawArrowHead(painter, end, edge.arrowType, pen, endAngle);
  drawMarkers(painter, edge, start, end, pen, startAngle, endAngle);
  drawEdgeLabel(edge, start, end, path.pointAtPercent(0.5), horizontal ? QPointF(0, -1) : QPointF(1, 0));
}

void FlowchartPainter::drawForwardEdge(QPainter& painter, QPointF start, QPointF end, const MermaidEdge& edge,
                                       QPen& pen) const {
  QPainterPath path(start);
  path.lineTo(end);
  strokePath(painter, path, pen, edge.lineType);
  const double theta = angleOf(end - start);
  drawArrowHead(painter, end, edge.arrowType, pen, theta);
  drawEdgeLabel(edge, start, end);
  drawMarkers(painter, edge, start, end, pen, theta + kPi, theta);
}

void FlowchartPainter::drawBackEdge(QPainter& painter, const MermaidNode& from, const MermaidNode& to,
                                    const MermaidEdge& edge, QPen& pen, const EdgeRoute& route) const {
  QPointF start, end, anchor, outward;
  double angle = 0;
  QPainterPath path;
  if (isHorizontal(data().direction)) {
    const bool top = route.side == EdgeRouteSide::top;
    const double lane = route.lane;
    start = {from.x + from.width / 2, top ? from.y : from.y + from.height};
    end = {to.x + to.width / 2, top ? to.y : to.y + to.height};
    const double m = (start.x() + end.x()) / 2;
    path.moveTo(start);
    path.cubicTo(QPointF(start.x(), lane), QPointF(m, lane), QPointF(m, lane));
    path.cubicTo(QPointF(m, lane), QPointF(end.x(), lane), end);
    angle = top ? kPi / 2 : -kPi / 2;
    anchor = {m, lane};
    outward = {0, top ? -1.0 : 1.0};
  } else {
    const bool right = route.side == EdgeRouteSide::right;
    const double lane = route.lane;
    start = {right ? from.x + from.width : from.x, from.y + from.height / 2};
    end = {right ? to.x + to.width : to.x, to.y + to.height / 2};
    const double m = (start.y() + end.y()) / 2;
    path.moveTo(start);
    path.cubicTo(QPointF(lane, start.y()), QPointF(lane, m), QPointF(lane, m));
    path.cubicTo(QPointF(lane, m), QPointF(lane, end.y()), end);
    angle = right ? kPi : 0;
    anchor = {lane, m};
    outward = {right ? 1.0 : -1.0, 0};
  }
  strokePath(painter, path, pen, edge.lineType);
  drawArrowHead(painter, end, edge.arrowType, pen, angle);
  drawMarkers(painter, edge, start, end, pen, angle, angle);
  drawEdgeLabel(edge, start, end, anchor, outward);
}

void FlowchartPainter::drawEdgeLabel(const MermaidEdge& edge, QPointF start, QPointF end, std::optional<QPointF> anchor,
                                     std::optional<QPointF> outward) const {
  if (!edge.label || edge.label->isEmpty()) return;
  const TextStyle text{.size = 12, .color = style().defaultNodeStyle.textColor.value_or(kFallbackText)};
  const QSizeF size = TextBlock(*edge.label, text).size();
  const double w = size.width(), h = size.height();
  QPointF shift = isHorizontal(data().direction) ? QPointF(0, -12) : QPointF(12, 0);
  if (outward) {
    shift = QPointF(outward->x() * (w / 2 + 8), outward->y() * (h / 2 + 8));
  } else if (edge.fromMarker || edge.toMarker) {
    const QPointF v = end - start;
    const double length = std::hypot(v.x(), v.y());
    const QPointF n = length == 0 ? QPointF(1, 0) : QPointF(v.y(), -v.x()) / length;
    shift = n * (std::abs(n.x()) * w / 2 + std::abs(n.y()) * h / 2 + 12);
  }
  queueLabel(*edge.label, anchor.value_or((start + end) / 2) + shift, text.color);
}

void FlowchartPainter::drawMarkers(QPainter& painter, const MermaidEdge& edge, QPointF start, QPointF end,
                                   const QPen& pen, double startAngle, double endAngle) const {
  const QColor background = qcolor(style().backgroundColor);
  auto draw = [&](std::optional<EdgeMarker> marker, QPointF at, double angle) {
    if (!marker) return;
    painter.save();
    painter.translate(at);
    painter.rotate(angle * 180 / kPi);
    painter.setPen(pen);
    auto bar = [&](double x) { painter.drawLine(QLineF(x, -7, x, 7)); };
    auto ring = [&] {
      painter.setBrush(background);
      painter.drawEllipse(QPointF(-21, 0), 4, 4);
    };
    auto crowsFoot = [&] {
      painter.drawLine(QLineF(-14, 0, -2, -7));
      painter.drawLine(QLineF(-14, 0, -2, 7));
      bar(-18);
    };
    switch (*marker) {
      case EdgeMarker::inheritance:
        painter.setBrush(background);
        painter.drawPath(polygon({{0, 0}, {-12, -7}, {-12, 7}}));
        break;
      case EdgeMarker::aggregation:
      case EdgeMarker::composition:
        painter.setBrush(*marker == EdgeMarker::composition ? pen.color() : background);
        painter.drawPath(polygon({{0, 0}, {-12, -7}, {-24, 0}, {-12, 7}}));
        break;
      case EdgeMarker::exactlyOne:
        bar(-6);
        bar(-18);
        break;
      case EdgeMarker::zeroOrOne:
        bar(-6);
        ring();
        break;
      case EdgeMarker::oneOrMore: crowsFoot(); break;
      case EdgeMarker::zeroOrMore:
        crowsFoot();
        ring();
        break;
    }
    painter.restore();
  };
  auto label = [&](const std::optional<QString>& text, QPointF at, double angle) {
    if (!text || text->isEmpty()) return;
    const QPointF u(std::cos(angle), std::sin(angle));
    const QPointF n(-std::sin(angle), std::cos(angle));
    queueLabel(*text, at - 30 * u + 14 * n, style().defaultNodeStyle.textColor.value_or(kFallbackText));
  };
  draw(edge.fromMarker, start, startAngle);
  draw(edge.toMarker, end, endAngle);
  label(edge.fromLabel, start, startAngle);
  label(edge.toLabel, end, endAngle);
}

std::vector<std::optional<QRectF>> FlowchartPainter::subgraphFrames() const {
  const auto& subgraphs = data().subgraphs;
  const SubgraphContainment containment(subgraphs);
  std::vector<std::optional<QRectF>> frames(subgraphs.size());
  std::vector<char> done(subgraphs.size(), 0);
  const TextStyle title{.size = 14, .weight = 600};
  // Inner subgraphs have strictly fewer ids (or stand earlier), so the recursion ends; each frame is
  // computed once and reused by every frame around it.
  std::function<std::optional<QRectF>(size_t)> frameOf = [&](size_t s) -> std::optional<QRectF> {
    if (done[s]) return frames[s];
    done[s] = 1;
    const Subgraph& sub = subgraphs[s];
    std::optional<QRectF> uni;
    for (const QString& id : sub.nodeIds)
      if (const MermaidNode* n = data().getNode(id)) uni = uni ? uni->united(boxOf(*n)) : boxOf(*n);
    if (!uni) return std::nullopt;
    for (size_t o = 0; o < subgraphs.size(); ++o)
      if (containment.contains(s, o))
        if (const auto inner = frameOf(o)) uni = uni->united(*inner);
    const double extra = std::max(0.0, TextBlock(sub.title, title).width() - uni->width()) / 2;
    frames[s] = QRectF(QPointF(uni->left() - extra - 20, uni->top() - 50),
                       QPointF(uni->right() + extra + 20, uni->bottom() + 20));
    return frames[s];
  };
  for (size_t s = 0; s < subgraphs.size(); ++s) frameOf(s);
  return frames;
}

QHash<QString, QRectF> FlowchartPainter::drawSubgraphs(QPainter& painter) const {
  const auto& subgraphs = data().subgraphs;
  const std::vector<std::optional<QRectF>> frames = subgraphFrames();
  QHash<QString, QRectF> recorded;
  std::vector<size_t> order(subgraphs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto na = subgraphs[a].nodeIds.size(), nb = subgraphs[b].nodeIds.size();
    return na != nb ? na > nb : a > b;
  });
  const TextStyle title{.size = 14, .weight = 600, .color = style().defaultNodeStyle.textColor.value_or(kFallbackText)};
  for (size_t s : order) {
    if (!frames[s]) continue;
    const QRectF frame = *frames[s];
    recorded.insert(subgraphs[s].id, frame);
    QPainterPath path;
    path.addRoundedRect(frame, 8, 8);
    painter.fillPath(path, qcolor(0xFFF5F5F5));
    painter.strokePath(path, QPen(qcolor(0xFF9E9E9E), 1.5));
    const TextBlock block(subgraphs[s].title, title);
    block.draw(painter, QPointF(frame.left() + (frame.width() - block.width()) / 2, frame.top() + 8));
  }
  return recorded;
}

void FlowchartPainter::drawSubgraphEdge(QPainter& painter, const MermaidEdge& edge,
                                        const QHash<QString, QRectF>& frames) const {
  auto bounds = [&](const QString& id) -> std::optional<QRectF> {
    if (auto it = frames.constFind(id); it != frames.constEnd()) return *it;
    if (const MermaidNode* n = data().getNode(id)) return boxOf(*n);
    return std::nullopt;
  };
  const auto a = bounds(edge.from);
  const auto b = bounds(edge.to);
  if (!a || !b) return;
  QPen pen = createEdgePaint();
  if (edge.lineType == LineType::thick) pen.setWidthF(pen.widthF() * 2);
  const QPointF d = b->center() - a->center();
  QPointF start, end;
  if (std::abs(d.x()) > std::abs(d.y())) {
    start = {d.x() > 0 ? a->right() : a->left(), a->center().y()};
    end = {d.x() > 0 ? b->left() : b->right(), b->center().y()};
  } else {
    start = {a->center().x(), d.y() > 0 ? a->bottom() : a->top()};
    end = {b->center().x(), d.y() > 0 ? b->top() : b->bottom()};
  }
  QPainterPath path(start);
  path.lineTo(end);
  strokePath(painter, path, pen, edge.lineType);
  drawArrowHead(painter, end, edge.arrowType, pen, angleOf(end - start));
  if (edge.label && !edge.label->isEmpty()) queueLabel(*edge.label, (start + end) / 2 - QPointF(0, 12), 0xFF212121);
}

}  // namespace vostrel::app::diagram
