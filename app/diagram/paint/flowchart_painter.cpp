/*
 * Draws a node-and-edge diagram in fixed layers: subgraph frames, then edges with their heads and
 * markers, then edge labels, then nodes on top. geometry() works out paths, label places, frames
 * and spatial indexes at the first need and keeps them in the painter; painting, paintedSize and
 * placedLabels all read that one result. Full and partial paints share draw(), which, given an
 * exposed area, asks the indexes what lies there and strokes only the path stretches near it.
 * Nothing here rebuilds the kept geometry, so diagram and style must stay unchanged once it
 * exists.
 */
#include "app/diagram/paint/flowchart_painter.h"

#include <QLineF>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>

#include "app/diagram/layout/subgraph_containment.h"
#include "app/diagram/paint/spatial_index.h"

namespace vostrel::app::diagram {
namespace {

constexpr double kPi = std::numbers::pi;

QRectF boxOf(const MermaidNode& n) {
  return QRectF(n.x, n.y, n.width, n.height);
}
QPointF centreOf(const MermaidNode& n) {
  return QPointF(n.x + n.width / 2, n.y + n.height / 2);
}

// Room beyond an edge's path for arrow heads, end markers and thick pens.
constexpr double kEdgeMargin = 28;
constexpr double kLabelSize = 12;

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

// In radians with y pointing down, as on screen: (0, 1) gives π/2, an arrow pointing down.
double angleOf(QPointF v) {
  return std::atan2(v.y(), v.x());
}

// The pieces of a polyline between two distances along it, looking from segment `first` on.
QPolygonF pieceOf(const QPolygonF& line, const std::vector<double>& at, double from, double to, qsizetype first) {
  QPolygonF piece;
  for (qsizetype i = first; i + 1 < line.size(); ++i) {
    const double a = at[size_t(i)], b = at[size_t(i) + 1];
    if (a > to) break;
    // A segment of no length is passed over, since the interpolation divides by b - a.
    if (b < from || b == a) continue;
    const auto point = [&](double d) { return line[i] + (line[i + 1] - line[i]) * ((d - a) / (b - a)); };
    // The start point is set once and later segments add only their far end, so a dash bends round
    // a corner. With two segments of 10, the dash from 8 to 13 gets points at 8, 10 and 13.
    if (piece.isEmpty()) piece << point(std::max(from, a));
    piece << point(std::min(to, b));
  }
  return piece;
}

}  // namespace

// Flattens the path to polylines and draws dashes of 5 with gaps of 3, counted anew from the start
// of each contour. A contour of length 20 gets dashes 0–5, 8–13 and 16–20, the last one cut short
// by the end. With `area` given, dashes away from it are measured but not drawn, so the others
// keep their places.
void drawDashedPath(QPainter& painter, const QPainterPath& path, const QPen& pen, const QRectF* area) {
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const QPolygonF& contour : path.toSubpathPolygons()) {
    // Distance along the contour at each vertex; the dash positions are looked up in it.
    std::vector<double> at{0};
    for (qsizetype i = 1; i < contour.size(); ++i)
      at.push_back(at.back() + QLineF(contour[i - 1], contour[i]).length());
    const double length = at.back();
    qsizetype first = 0;  // the first segment that reaches the dash: dashes only move forward
    for (double d = 0; d < length; d += 8) {
      while (first + 2 < contour.size() && at[size_t(first) + 1] < d) ++first;
      const QPolygonF piece = pieceOf(contour, at, d, d + std::min(5.0, length - d), first);
      // The widening covers the pen's width, and it is also needed for level and upright dashes:
      // their boxes have no height or width, and QRectF::intersects finds no overlap with an empty
      // rectangle.
      if (area && !piece.boundingRect().adjusted(-4, -4, 4, 4).intersects(*area)) continue;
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
  // With a brush set, drawPath would also fill the region that a curved edge encloses.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.restore();
}

// Draws the outline by shape and then the text. Shapes are built from the node's box, and the
// circles take their radius from its shorter side. Without compartments the label is centred; with
// them it becomes a bold heading above ruled-off rows.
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
  // Slanted corners are inset in proportion to the width: at width 100 by 15 for hexagons and
  // parallelograms, and by 10 (j) for trapezoids.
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
      // fillAndStroke hands the pen to strokePath and leaves the painter's own pen alone, so
      // drawLine needs it set here.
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
    // The two state marks have fixed radii round the centre, whatever the box measures, use the
    // stroke colour as their fill, and return before any text is drawn.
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
  // Row height for the heading and the compartment lines. With font size 10 and a one-line label,
  // the heading takes 14 from top + 8, the first rule is at top + 28 and the first row starts at
  // top + 34. Nothing here checks y against the bottom of the box, so the node's height must
  // already allow for the rows.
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
    // An empty compartment still takes up one row, which keeps its rule apart from the next one.
    if (compartment.isEmpty()) y += lh;
  }
}

// Builds the cylinder from a plain filled body, two flat ellipses and two side lines. A height of
// 100 gives e = 15: the ellipse centres lie 7.5 inside the box, so the caps just touch its top and
// bottom. The body gets no outline of its own, as its upper and lower edges would run straight
// across the caps.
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

// Gives the middle of one side of the node's box. Circles are drawn by the shorter side, so their
// box is first cut to the square round the circle: in a 100 × 60 box the right point lies 30 from
// the centre, not 50, and the edge meets the curve.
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

// Draws the markers at both ends of an edge. Each angle points along the line into the node at
// that end, which lets one set of shapes serve both ends.
void FlowchartPainter::drawMarkers(QPainter& painter, const MermaidEdge& edge, QPointF start, QPointF end,
                                   const QPen& pen, double startAngle, double endAngle) const {
  const QColor background = qcolor(style().backgroundColor);
  auto draw = [&](std::optional<EdgeMarker> marker, QPointF at, double angle) {
    if (!marker) return;
    painter.save();
    // From here on the origin is the edge's end and x runs into the node, so the marker shapes lie
    // at negative x, back over the edge. QPainter::rotate takes degrees.
    painter.translate(at);
    painter.rotate(angle * 180 / kPi);
    painter.setPen(pen);
    auto bar = [&](double x) { painter.drawLine(QLineF(x, -7, x, 7)); };
    auto ring = [&] {
      // Filled with the background colour to hide the edge line that runs beneath. The ring
      // reaches back to -25, which has to stay within kEdgeMargin, or a partial paint could miss
      // it.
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
        // The two diamonds differ in their fill alone: the pen's colour for composition, the
        // background colour for aggregation.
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
  draw(edge.fromMarker, start, startAngle);
  draw(edge.toMarker, end, endAngle);
}

// Gives one frame for each subgraph, in the diagram's order. A frame encloses the subgraph's own
// nodes and the finished frames of the subgraphs inside it, so inner ones are computed first, by
// recursion.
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
    // Set before the work starts, so that a subgraph without a frame is remembered as well and not
    // tried again.
    done[s] = 1;
    const Subgraph& sub = subgraphs[s];
    std::optional<QRectF> uni;
    for (const QString& id : sub.nodeIds)
      if (const MermaidNode* n = data().getNode(id)) uni = uni ? uni->united(boxOf(*n)) : boxOf(*n);
    // None of the listed ids is a known node, so there is nothing to enclose and the entry stays
    // empty.
    if (!uni) return std::nullopt;
    for (size_t o = 0; o < subgraphs.size(); ++o)
      if (containment.contains(s, o))
        if (const auto inner = frameOf(o)) uni = uni->united(*inner);
    // A title wider than the content widens the frame evenly on both sides. For content 100 wide
    // and a title of 140, extra is 20 and the frame becomes 180 wide: the title with 20 to spare
    // on each side.
    const double extra = std::max(0.0, TextBlock(sub.title, title).width() - uni->width()) / 2;
    // The larger room at the top holds the title.
    frames[s] = QRectF(QPointF(uni->left() - extra - 20, uni->top() - 50),
                       QPointF(uni->right() + extra + 20, uni->bottom() + 20));
    return frames[s];
  };
  for (size_t s = 0; s < subgraphs.size(); ++s) frameOf(s);
  return frames;
}


// Chooses the facing sides by the position of the centres, along the flow of the diagram first.
// The other axis counts only when the centres are level on the first: in a vertical diagram, a
// target 200 to the right and 5 lower is still joined from bottom to top. Centres that coincide
// end in the last return of their branch, so there is always a pair.
std::pair<FlowchartPainter::EdgeSide, FlowchartPainter::EdgeSide> FlowchartPainter::connectionSides(
    const MermaidNode& from, const MermaidNode& to, DiagramDirection direction) {
  const QPointF d = centreOf(to) - centreOf(from);
  if (isHorizontal(direction)) {
    if (d.x() > 0) return {EdgeSide::right, EdgeSide::left};
    if (d.x() < 0) return {EdgeSide::left, EdgeSide::right};
    if (d.y() > 0) return {EdgeSide::bottom, EdgeSide::top};
    return {EdgeSide::top, EdgeSide::bottom};
  }
  if (d.y() > 0) return {EdgeSide::bottom, EdgeSide::top};
  if (d.y() < 0) return {EdgeSide::top, EdgeSide::bottom};
  if (d.x() > 0) return {EdgeSide::right, EdgeSide::left};
  return {EdgeSide::left, EdgeSide::right};
}

// Gives the side middles as they are before geometry() spreads the ends of entity-relation edges.
std::pair<QPointF, QPointF> FlowchartPainter::connectionPoints(const MermaidNode& from, const MermaidNode& to,
                                                               DiagramDirection direction) {
  const auto [a, b] = connectionSides(from, to, direction);
  return {nodeEdgePoint(from, a), nodeEdgePoint(to, b)};
}

// Everything a paint needs that depends on the layout alone, computed on the first paint: each edge's path,
// ends and placed labels, the subgraph frames, and one index of node and edge boxes.
struct FlowchartGeometry {
  struct Label {
    QString text;
    QPointF centre;
    QRectF box;  // with its background
    Argb colour;
  };
  struct Edge {
    size_t index = 0;  // in the diagram's edge list
    QPainterPath path;
    QPointF start, end;
    // Direction in which the arrow head at `end` points, in radians.
    double headAngle = 0;
    std::optional<std::pair<double, double>> markerAngles;  // none for edges between subgraph frames
    std::vector<Label> labels;
    // The path with kEdgeMargin around it, joined with the label boxes; this is what edgeIndex
    // stores.
    QRectF bounds;
  };
  // Edges with an unknown end are left out, so a position here can differ from the one in the
  // diagram; Edge::index leads back to it.
  std::vector<Edge> edges;
  std::vector<std::optional<QRectF>> frames;
  std::vector<size_t> frameOrder;  // outer frames first
  SpatialIndex nodes;              // ids are node positions
  SpatialIndex edgeIndex;          // ids are positions in `edges`
  double outlineReach = 1;         // how far the widest node or frame outline inks beyond its box
};

namespace {

// The box is the text with 4 added left and right and 2 above and below: a text of 40 × 14 gets a
// box of 48 × 18 round the same centre.
FlowchartGeometry::Label makeLabel(const QString& text, QPointF centre, Argb colour) {
  const QSizeF size = TextBlock(text, {.size = kLabelSize}).size();
  const QRectF box(centre.x() - (size.width() + 8) / 2, centre.y() - (size.height() + 4) / 2, size.width() + 8,
                   size.height() + 4);
  return {text, centre, box, colour};
}

bool coversNode(const SpatialIndex& nodes, const QRectF& box) {
  for (int id : nodes.query(box))
    if (nodes.box(id).intersects(box)) return true;
  return false;
}

// A label whose box would cover a node slides along its edge, nearest the middle first, until it is clear;
// with no clear place it stays where it was, under the nodes.
void placeClear(FlowchartGeometry::Label& label, const QPainterPath& path, const SpatialIndex& nodes) {
  // Nothing to do for a label that is already clear, and a path without length offers no other
  // place.
  if (!coversNode(nodes, label.box) || path.length() <= 0) return;
  // The label's offset from the middle of the path, kept at each place tried. With the middle at
  // (100, 50) and the label at (112, 50), shift is (12, 0), and the mirrored place beside the
  // middle is (88, 50).
  const QPointF shift = label.centre - path.pointAtPercent(0.5);
  // Along the edge on its own side first, then on the other side of the line.
  for (const QPointF side : {shift, -shift})
    for (double t : {0.5, 0.4, 0.6, 0.3, 0.7, 0.25, 0.75, 0.2, 0.8, 0.15, 0.85, 0.1, 0.9}) {
      const QPointF delta = path.pointAtPercent(t) + side - label.centre;
      const QRectF moved = label.box.translated(delta);
      if (coversNode(nodes, moved)) continue;
      label.centre += delta;
      label.box = moved;
      return;
    }
}

// The part of the segment inside `area` (Liang-Barsky), its start moved back to a multiple of `phase` along
// the segment when a phase is given.
std::optional<QLineF> clippedSegment(QPointF a, QPointF b, const QRectF& area, double phase) {
  const QPointF d = b - a;
  double t0 = 0, t1 = 1;
  // Each pair stands for one border of the area: the point at t is on the inner side of it while t
  // * p <= q.
  const std::array<std::pair<double, double>, 4> edges = {{{-d.x(), a.x() - area.left()},
                                                          {d.x(), area.right() - a.x()},
                                                          {-d.y(), a.y() - area.top()},
                                                          {d.y(), area.bottom() - a.y()}}};
  for (const auto& [p, q] : edges) {
    // The segment runs parallel to this border, so it is either wholly outside it or not limited
    // by it.
    if (p == 0) {
      if (q < 0) return std::nullopt;
      continue;
    }
    const double r = q / p;
    // A negative p means that the segment enters across this border, which raises the start; a
    // positive one means that it leaves, which lowers the end. Once start passes end, no part is
    // inside.
    if (p < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return std::nullopt;
  }
  const double length = std::hypot(d.x(), d.y());
  // The start goes back to a whole number of phases so that dashes fall where a full paint puts
  // them. On a segment of length 100 entered at 37, with phase 8, it moves to 32. The returned
  // line can therefore begin outside the area.
  if (phase > 0 && length > 0) t0 = std::floor(t0 * length / phase) * phase / length;
  return QLineF(a + d * t0, a + d * t1);
}

// The raster engine's antialiased fill costs by the whole size of what it fills, more than linearly, and
// every stroke is such a fill: a detour run across a wide drawing costs milliseconds even where the device
// clips nearly all of it. A repaint strokes only the pieces, of at most this length, near what it shows.
constexpr double kPieceLength = 96;

// Strokes the stretches of a path that come within `margin` of `area`, each run of them as one path, so
// that the ends of a run lie outside the area and no joint shows. Lines and curves are halved (the curves
// exactly, by de Casteljau) until a half misses the area or is short.
class NearStroker {
 public:
  // The painter is held by reference and must outlive this object. Its pen and brush have to be
  // set beforehand, as drawing here uses them as they are.
  NearStroker(QPainter& painter, const QRectF& area, double margin)
      : painter_(painter), area_(area), margin_(margin) {}
  ~NearStroker() { flush(); }

  // Walks the path element by element, keeping the current point in `at`. A move ends the run,
  // since the next piece is not joined to the last.
  void stroke(const QPainterPath& path) {
    QPointF at;
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      if (e.isMoveTo()) {
        flush();
        at = e;
      } else if (e.isLineTo()) {
        line(at, e);
        at = e;
      } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
        // Qt stores a cubic as three elements: the first control point, then the second and the
        // end point as data. The two data elements are skipped afterwards.
        const QPointF end = path.elementAt(i + 2);
        cubic({at, QPointF(e), QPointF(path.elementAt(i + 1)), end});
        at = end;
        i += 2;
      }
    }
    flush();
  }

 private:
  bool near(QRectF box) const {
    // QRectF(a, b) has a negative size when b lies left of or above a, hence normalized(). The
    // margin also gives a level or upright line a box with some area, without which intersects
    // would report no overlap.
    return box.normalized().adjusted(-margin_, -margin_, margin_, margin_).intersects(area_);
  }
  void begin(QPointF from) {
    // Only the first piece of a run needs a moveTo: pieces come in path order and a miss ends the
    // run, so each further piece starts where the last one stopped.
    if (!open_) run_.moveTo(from);
    open_ = true;
  }
  // Draws the run gathered so far, if there is one, and makes ready for the next.
  void flush() {
    if (open_) painter_.drawPath(run_);
    run_.clear();
    open_ = false;
  }
  void line(QPointF a, QPointF b) {
    if (!near(QRectF(a, b))) return flush();
    // Halving stops at pieces no longer than kPieceLength: 300 becomes 150 and then 75. A half
    // that misses the area is dropped at once, without being split further. The first half goes
    // first, since a run must grow in path order.
    if (QLineF(a, b).length() > kPieceLength) {
      const QPointF m = (a + b) / 2;
      line(a, m);
      line(m, b);
      return;
    }
    begin(a);
    run_.lineTo(b);
  }
  void cubic(const std::array<QPointF, 4>& p) {
    const QRectF box = QRectF(p[0], p[3]).normalized().united(QRectF(p[1], p[2]).normalized());
    if (!near(box)) return flush();  // a curve lies inside the box of its points
    // The control polygon is at least as long as the curve.
    if (QLineF(p[0], p[1]).length() + QLineF(p[1], p[2]).length() + QLineF(p[2], p[3]).length() > kPieceLength) {
      // m lies on the curve at its halfway parameter. It ends the first half and starts the
      // second, so the run goes on without a gap.
      const QPointF a = (p[0] + p[1]) / 2, b = (p[1] + p[2]) / 2, c = (p[2] + p[3]) / 2;
      const QPointF ab = (a + b) / 2, bc = (b + c) / 2, m = (ab + bc) / 2;
      cubic({p[0], a, ab, m});
      cubic({m, bc, c, p[3]});
      return;
    }
    begin(p[0]);
    run_.cubicTo(p[1], p[2], p[3]);
  }

  QPainter& painter_;
  QRectF area_;
  double margin_;
  QPainterPath run_;
  bool open_ = false;
};

}  // namespace

// Builds the geometry on the first call, in an order the steps depend on: node boxes, which label
// placing searches; frames, on which subgraph edges end; the ends of straight edges, spread where
// several share a side; and last the edges with their labels. geometry_ is set only when all is
// done, so it does not hold a half-built result.
const FlowchartGeometry& FlowchartPainter::geometry() const {
  if (geometry_) return *geometry_;
  auto g = std::make_shared<FlowchartGeometry>();
  const MermaidDiagramData& d = data();
  for (const MermaidNode& n : d.nodes()) {
    // Each node goes in, in list order: ids from this index are used as positions in the node
    // list.
    g->nodes.insert(boxOf(n));
    // Half the pen plus one: a stroke width of 4 gives a reach of 3.
    g->outlineReach = std::max(g->outlineReach, n.drawingStyle(style()).strokeWidth / 2 + 1);
  }

  QHash<QString, QRectF> frameById;
  if (!d.subgraphs.empty()) {
    g->frames = subgraphFrames();
    g->frameOrder.resize(d.subgraphs.size());
    for (size_t i = 0; i < g->frameOrder.size(); ++i) g->frameOrder[i] = i;
    // Subgraphs with more ids come first and, at equal counts, the later one does. Frames are
    // filled, so an outer one painted after an inner one would hide it.
    std::stable_sort(g->frameOrder.begin(), g->frameOrder.end(), [&](size_t a, size_t b) {
      const auto na = d.subgraphs[a].nodeIds.size(), nb = d.subgraphs[b].nodeIds.size();
      return na != nb ? na > nb : a > b;
    });
    for (size_t s : g->frameOrder)
      if (g->frames[s]) frameById.insert(d.subgraphs[s].id, *g->frames[s]);
  }

  const bool horizontal = isHorizontal(d.direction);
  const Argb labelColour = style().defaultNodeStyle.textColor.value_or(kFallbackText);
  // Ends of straight edges; entity-relation diagrams spread several ends on one side of a box along it.
  struct Attachment {
    size_t edge;
    int end;  // 0 the start, 1 the end
    double along;
  };
  // Holds ends only for edges drawn as one straight line between two nodes; the entries of loops,
  // detours, subgraph edges and edges with an unknown end stay empty.
  std::vector<std::optional<std::pair<QPointF, QPointF>>> straight(d.edges.size());
  QHash<quint64, std::vector<Attachment>> sides;
  for (size_t i = 0; i < d.edges.size(); ++i) {
    const MermaidEdge& e = d.edges[i];
    if (e.isSubgraphEdge && !frameById.isEmpty()) continue;
    const MermaidNode* from = d.getNode(e.from);
    const MermaidNode* to = d.getNode(e.to);
    // These tests must agree with the branches of the edge loop below, which reads straight[i]
    // without a check once none of the other cases applies.
    if (!from || !to || e.from == e.to || resolveEdgeRoute(d, e)) continue;
    const auto [a, b] = connectionSides(*from, *to, d.direction);
    straight[i] = std::make_pair(nodeEdgePoint(*from, a), nodeEdgePoint(*to, b));
    if (d.type != DiagramType::erDiagram) continue;
    auto along = [](EdgeSide side, QPointF other) {
      return side == EdgeSide::top || side == EdgeSide::bottom ? other.x() : other.y();
    };
    // The key packs node position and side into one number: node 5 with side value 2 gives 22,
    // unpacked below by / 4 and % 4, so the side values must stay within 0 to 3. The sort value is
    // the other node's centre along this side, so lines leave in the order of the nodes they lead
    // to.
    sides[quint64(d.indexOfNode(e.from)) * 4 + quint64(a)].push_back({i, 0, along(a, centreOf(*to))});
    sides[quint64(d.indexOfNode(e.to)) * 4 + quint64(b)].push_back({i, 1, along(b, centreOf(*from))});
  }
  for (auto it = sides.begin(); it != sides.end(); ++it) {
    std::vector<Attachment>& ends = *it;
    // A single end stays in the middle of its side.
    if (ends.size() < 2) continue;
    std::stable_sort(ends.begin(), ends.end(), [](const Attachment& x, const Attachment& y) { return x.along < y.along; });
    const MermaidNode& node = d.nodes()[size_t(it.key() / 4)];
    const auto side = EdgeSide(it.key() % 4);
    const QRectF box = boxOf(node);
    for (size_t k = 0; k < ends.size(); ++k) {
      // Divides the side evenly and leaves its corners free: two ends stand at 1/3 and 2/3, three
      // at 1/4, 1/2 and 3/4.
      const double f = double(k + 1) / double(ends.size() + 1);
      // A reference into `straight`, so the moves below change the ends that the edge loop reads.
      QPointF& p = ends[k].end == 0 ? straight[ends[k].edge]->first : straight[ends[k].edge]->second;
      if (side == EdgeSide::top || side == EdgeSide::bottom)
        p.setX(box.left() + f * box.width());
      else
        p.setY(box.top() + f * box.height());
    }
  }

  g->edges.reserve(d.edges.size());
  for (size_t i = 0; i < d.edges.size(); ++i) {
    const MermaidEdge& e = d.edges[i];
    FlowchartGeometry::Edge shape;
    shape.index = i;
    // Set for loops and detours only: where the label belongs on the curve, and which way leads
    // from there away from the nodes.
    std::optional<QPointF> anchor, outward;
    // Without a single frame, such an edge is handled like one between nodes.
    if (e.isSubgraphEdge && !frameById.isEmpty()) {
      auto bounds = [&](const QString& id) -> std::optional<QRectF> {
        // A frame with this id comes before a node with the same id; if neither exists, the edge
        // is left out.
        if (auto it = frameById.constFind(id); it != frameById.constEnd()) return *it;
        if (const MermaidNode* n = d.getNode(id)) return boxOf(*n);
        return std::nullopt;
      };
      const auto a = bounds(e.from);
      const auto b = bounds(e.to);
      if (!a || !b) continue;
      const QPointF v = b->center() - a->center();
      // The larger offset between the centres decides the sides, with ties going to top and
      // bottom. For an offset of (200, 50) the line runs from a's right side to b's left.
      if (std::abs(v.x()) > std::abs(v.y())) {
        shape.start = {v.x() > 0 ? a->right() : a->left(), a->center().y()};
        shape.end = {v.x() > 0 ? b->left() : b->right(), b->center().y()};
      } else {
        shape.start = {a->center().x(), v.y() > 0 ? a->bottom() : a->top()};
        shape.end = {b->center().x(), v.y() > 0 ? b->top() : b->bottom()};
      }
      shape.path = QPainterPath(shape.start);
      shape.path.lineTo(shape.end);
      shape.headAngle = angleOf(shape.end - shape.start);
      if (e.label && !e.label->isEmpty())
        shape.labels.push_back(makeLabel(*e.label, (shape.start + shape.end) / 2 - QPointF(0, 12), 0xFF212121));
    } else {
      const MermaidNode* from = d.getNode(e.from);
      const MermaidNode* to = d.getNode(e.to);
      if (!from || !to) continue;
      // An edge from a node to itself leaves and returns on one side, at 30% and 70% of its
      // length: the top in horizontal diagrams, the right side in the others. The control points
      // stand 45 out from it and 25 apart from the ends, which opens the curve into a loop.
      if (e.from == e.to) {
        QPointF c1, c2;
        if (horizontal) {
          shape.start = {from->x + 0.3 * from->width, from->y};
          shape.end = {from->x + 0.7 * from->width, from->y};
          c1 = shape.start + QPointF(-25, -45);
          c2 = shape.end + QPointF(25, -45);
        } else {
          shape.start = {from->x + from->width, from->y + 0.3 * from->height};
          shape.end = {from->x + from->width, from->y + 0.7 * from->height};
          c1 = shape.start + QPointF(45, -25);
          c2 = shape.end + QPointF(45, 25);
        }
        shape.path = QPainterPath(shape.start);
        shape.path.cubicTo(c1, c2, shape.end);
        // A cubic arrives along the line from its last control point, so that line gives the
        // direction of the head. At the start, the line from c1 back to the start does the same.
        shape.headAngle = angleOf(shape.end - c2);
        shape.markerAngles = std::make_pair(angleOf(shape.start - c1), shape.headAngle);
        anchor = shape.path.pointAtPercent(0.5);
        outward = horizontal ? QPointF(0, -1) : QPointF(1, 0);
      } else if (const auto route = resolveEdgeRoute(d, e)) {
        double angle = 0;
        // The lane is a y value in horizontal diagrams and an x value in the others.
        const double lane = route->lane;
        if (horizontal) {
          const bool top = route->side == EdgeRouteSide::top;
          shape.start = {from->x + from->width / 2, top ? from->y : from->y + from->height};
          shape.end = {to->x + to->width / 2, top ? to->y : to->y + to->height};
          const double m = (shape.start.x() + shape.end.x()) / 2;
          shape.path.moveTo(shape.start);
          // The curve leaves the node at a right angle to its side and flows into the lane, since
          // its last control points lie on it; the second cubic mirrors this back to the target.
          // They meet halfway, where the label is anchored.
          shape.path.cubicTo(QPointF(shape.start.x(), lane), QPointF(m, lane), QPointF(m, lane));
          shape.path.cubicTo(QPointF(m, lane), QPointF(shape.end.x(), lane), shape.end);
          // Both ends sit on the same side and are entered from the lane, so one angle serves
          // both: from a lane above, the head points down.
          angle = top ? kPi / 2 : -kPi / 2;
          anchor = QPointF(m, lane);
          outward = QPointF(0, top ? -1.0 : 1.0);
        } else {
          const bool right = route->side == EdgeRouteSide::right;
          shape.start = {right ? from->x + from->width : from->x, from->y + from->height / 2};
          shape.end = {right ? to->x + to->width : to->x, to->y + to->height / 2};
          const double m = (shape.start.y() + shape.end.y()) / 2;
          shape.path.moveTo(shape.start);
          shape.path.cubicTo(QPointF(lane, shape.start.y()), QPointF(lane, m), QPointF(lane, m));
          shape.path.cubicTo(QPointF(lane, m), QPointF(lane, shape.end.y()), shape.end);
          angle = right ? kPi : 0;
          anchor = QPointF(lane, m);
          outward = QPointF(right ? 1.0 : -1.0, 0);
        }
        shape.headAngle = angle;
        shape.markerAngles = std::make_pair(angle, angle);
      } else {
        std::tie(shape.start, shape.end) = *straight[i];
        shape.path = QPainterPath(shape.start);
        shape.path.lineTo(shape.end);
        shape.headAngle = angleOf(shape.end - shape.start);
        // The start marker looks back into the node the edge comes from, hence the half turn.
        shape.markerAngles = std::make_pair(shape.headAngle + kPi, shape.headAngle);
      }
      if (e.label && !e.label->isEmpty()) {
        const QSizeF size = TextBlock(*e.label, {.size = kLabelSize}).size();
        const double w = size.width(), h = size.height();
        // Starting offset of the label: 12 above the line in horizontal diagrams, 12 to its right
        // in the others. The cases below replace it where the label's size has to count.
        QPointF shift = horizontal ? QPointF(0, -12) : QPointF(12, 0);
        if (outward) {
          // Half the text size plus 8 pushes the label off the curve. A text 40 wide moves 28
          // sideways, and as its box reaches 24 from the centre, 4 stay free.
          shift = QPointF(outward->x() * (w / 2 + 8), outward->y() * (h / 2 + 8));
        } else if (e.fromMarker || e.toMarker) {
          const QPointF v = shape.end - shape.start;
          const double length = std::hypot(v.x(), v.y());
          // A unit vector at right angles to the line: to the right of one running down, above one
          // running right. A line without length gets a fixed direction, as dividing by 0 would
          // give no usable one.
          const QPointF n = length == 0 ? QPointF(1, 0) : QPointF(v.y(), -v.x()) / length;
          // Half the label's extent in that direction plus 12: a text 40 wide beside an upright
          // line moves 32.
          shift = n * (std::abs(n.x()) * w / 2 + std::abs(n.y()) * h / 2 + 12);
        }
        FlowchartGeometry::Label label =
            makeLabel(*e.label, anchor.value_or((shape.start + shape.end) / 2) + shift, labelColour);
        placeClear(label, shape.path, g->nodes);
        shape.labels.push_back(std::move(label));
      }
      auto endLabel = [&](const std::optional<QString>& text, QPointF at, double angle) {
        if (!text || text->isEmpty()) return;
        const QPointF u(std::cos(angle), std::sin(angle));
        const QPointF n(-std::sin(angle), std::cos(angle));
        // Sets the label 30 back from the end, beyond the markers' reach, and 14 to one side. With
        // angle 0 and the end at (200, 50) the centre is (170, 64). As the start angle is turned
        // round, the two end labels of a straight edge lie on opposite sides of it. They are not
        // slid clear of nodes.
        shape.labels.push_back(makeLabel(*text, at - 30 * u + 14 * n, labelColour));
      };
      // The three branches above all set markerAngles, so it can be read here unchecked.
      endLabel(e.fromLabel, shape.start, shape.markerAngles->first);
      endLabel(e.toLabel, shape.end, shape.markerAngles->second);
    }
    // A curve lies within the rectangle of its control points, so this box encloses the path
    // without working out its true extent.
    shape.bounds = shape.path.controlPointRect().adjusted(-kEdgeMargin, -kEdgeMargin, kEdgeMargin, kEdgeMargin);
    for (const auto& label : shape.labels) shape.bounds = shape.bounds.united(label.box);
    // Both lists must grow together, as ids from edgeIndex are positions in `edges`; the skips
    // above all come before this point.
    g->edgeIndex.insert(shape.bounds);
    g->edges.push_back(std::move(shape));
  }
  geometry_ = std::move(g);
  return *geometry_;
}

// Returns the boxes as they stand after sliding, and builds the geometry if no paint has done so
// yet.
std::vector<FlowchartPainter::PlacedLabel> FlowchartPainter::placedLabels() const {
  std::vector<PlacedLabel> placed;
  for (const auto& e : geometry().edges)
    for (const auto& label : e.labels) placed.push_back({label.text, label.box});
  return placed;
}

void FlowchartPainter::paint(QPainter& painter, QSizeF size) const {
  draw(painter, size, std::nullopt);
}

QSizeF FlowchartPainter::paintedSize(QSizeF laidOut) const {
  // Detour lanes and their labels may stand beyond the nodes the layout sized the drawing for.
  const FlowchartGeometry& g = geometry();
  double right = laidOut.width(), bottom = laidOut.height();
  const double margin = style().padding / 2;
  for (const auto& e : g.edges) {
    QRectF ink = e.path.boundingRect().adjusted(-12, -12, 12, 12);  // heads and markers
    for (const auto& label : e.labels) ink = ink.united(label.box);
    // Half the style's padding stays free beyond the ink: with a padding of 20, ink up to 500 asks
    // for a width of at least 510.
    right = std::max(right, ink.right() + margin);
    bottom = std::max(bottom, ink.bottom() + margin);
  }
  return {right, bottom};
}

void FlowchartPainter::paintExposed(QPainter& painter, QSizeF size, const QRectF& exposed) const {
  draw(painter, size, exposed);
}

// Without an exposed area everything is drawn. With one, frames, labels and nodes are tested
// against the area widened by the outline reach, edges against their stored bounds, and heads and
// markers by the distance of the edge's ends.
void FlowchartPainter::draw(QPainter& painter, QSizeF, std::optional<QRectF> exposed) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const FlowchartGeometry& g = geometry();
  const auto& subgraphs = data().subgraphs;
  const TextStyle title{.size = 14, .weight = 600, .color = style().defaultNodeStyle.textColor.value_or(kFallbackText)};
  // Outlines ink half their pen and a pixel of smoothing beyond their boxes: a box just outside the area
  // still paints its edge into it.
  const std::optional<QRectF> reach =
      exposed ? std::optional(exposed->adjusted(-g.outlineReach, -g.outlineReach, g.outlineReach, g.outlineReach))
              : std::nullopt;
  for (size_t s : g.frameOrder) {
    if (!g.frames[s] || (reach && !g.frames[s]->intersects(*reach))) continue;
    const QRectF frame = *g.frames[s];
    QPainterPath path;
    path.addRoundedRect(frame, 8, 8);
    painter.fillPath(path, qcolor(0xFFF5F5F5));
    painter.strokePath(path, QPen(qcolor(0xFF9E9E9E), 1.5));
    const TextBlock block(subgraphs[s].title, title);
    block.draw(painter, QPointF(frame.left() + (frame.width() - block.width()) / 2, frame.top() + 8));
  }

  std::vector<int> edges;
  if (exposed) {
    // The plain area is enough here, because the stored bounds already include kEdgeMargin.
    edges = g.edgeIndex.query(*exposed);
  } else {
    edges.resize(g.edges.size());
    for (size_t i = 0; i < edges.size(); ++i) edges[i] = int(i);
  }
  for (int id : edges) {
    const FlowchartGeometry::Edge& shape = g.edges[size_t(id)];
    const MermaidEdge& e = data().edges[shape.index];
    QPen pen = createEdgePaint();
    if (e.lineType == LineType::thick) pen.setWidthF(pen.widthF() * 2);
    if (exposed && e.lineType != LineType::dotted) {
      // Only the stretches near the exposed area are stroked (see kPieceLength).
      painter.save();
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      // The margin is half the pen plus one for smoothing: a pen of 3 gives 2.5. The run is drawn
      // before restore() takes the pen away.
      NearStroker(painter, *exposed, pen.widthF() / 2 + 1).stroke(shape.path);
      painter.restore();
    } else if (exposed && shape.path.elementCount() == 2) {
      // A dotted straight edge: only its stretch inside the exposed area, the dashes in their phase from the
      // start.
      const auto piece = clippedSegment(shape.start, shape.end, exposed->adjusted(-12, -12, 12, 12), 8.0);
      if (!piece) continue;
      QPainterPath part(piece->p1());
      part.lineTo(piece->p2());
      strokePath(painter, part, pen, e.lineType);
    } else if (exposed) {
      // A curved dotted edge is measured from its start, so the phase holds by itself, and only
      // the dashes near the area are drawn.
      drawDashedPath(painter, shape.path, pen, &*exposed);
    } else {
      strokePath(painter, shape.path, pen, e.lineType);
    }
    if (exposed) {
      const QRectF near = exposed->adjusted(-kEdgeMargin, -kEdgeMargin, kEdgeMargin, kEdgeMargin);
      // Heads and markers stay within kEdgeMargin of their ends, so they can be left out when both
      // ends are farther away; if one is near, both are drawn.
      if (!near.contains(shape.start) && !near.contains(shape.end)) continue;
    }
    drawArrowHead(painter, shape.end, e.arrowType, pen, shape.headAngle);
    if (shape.markerAngles)
      drawMarkers(painter, e, shape.start, shape.end, pen, shape.markerAngles->first, shape.markerAngles->second);
  }
  // Labels lie over the edges and under the nodes; placing moved them off the nodes where it could.
  for (int id : edges)
    for (const auto& label : g.edges[size_t(id)].labels)
      if (!reach || label.box.intersects(*reach))
        drawText(painter, label.text, label.centre, {.size = kLabelSize, .color = label.colour}, Qt::AlignHCenter,
                 style().backgroundColor);

  const auto& nodes = data().nodes();
  if (exposed) {
    // `reach` is set whenever `exposed` is. It is used in place of the plain area so that a node
    // just outside still paints the part of its outline that falls inside.
    for (int id : g.nodes.query(*reach)) drawNode(painter, nodes[size_t(id)]);
  } else {
    for (const MermaidNode& n : nodes) drawNode(painter, n);
  }
}

}  // namespace vostrel::app::diagram
