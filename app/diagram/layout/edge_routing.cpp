#include "app/diagram/layout/edge_routing.h"

#include <cmath>
#include <limits>

namespace vostrel::app::diagram {
namespace {

EdgeRoute verticalRoute(const MermaidDiagramData& data, const MermaidNode& from, const MermaidNode& to) {
  const double top = std::min(from.y, to.y);
  const double bottom = std::max(from.y + from.height, to.y + to.height);
  double right = -std::numeric_limits<double>::infinity();
  double left = std::numeric_limits<double>::infinity();
  for (const MermaidNode& n : data.nodes()) {
    if (n.y > bottom || n.y + n.height < top) continue;
    right = std::max(right, n.x + n.width);
    left = std::min(left, n.x);
  }
  const double mid = (from.x + from.width / 2 + to.x + to.width / 2) / 2;
  if (mid - left >= right - mid) return {EdgeRouteSide::right, right + 40};
  return {EdgeRouteSide::left, left - 40};
}

EdgeRoute horizontalRoute(const MermaidDiagramData& data, const MermaidNode& from, const MermaidNode& to) {
  const double left = std::min(from.x, to.x);
  const double right = std::max(from.x + from.width, to.x + to.width);
  double bottom = -std::numeric_limits<double>::infinity();
  double top = std::numeric_limits<double>::infinity();
  for (const MermaidNode& n : data.nodes()) {
    if (n.x > right || n.x + n.width < left) continue;
    bottom = std::max(bottom, n.y + n.height);
    top = std::min(top, n.y);
  }
  const double mid = (from.y + from.height / 2 + to.y + to.height / 2) / 2;
  if (bottom - mid >= mid - top) return {EdgeRouteSide::top, top - 40};
  return {EdgeRouteSide::bottom, bottom + 40};
}

}  // namespace

std::optional<EdgeRoute> resolveEdgeRoute(const MermaidDiagramData& data, const MermaidEdge& edge) {
  const MermaidNode* from = data.getNode(edge.from);
  const MermaidNode* to = data.getNode(edge.to);
  if (!from || !to) return std::nullopt;
  const bool horizontal = isHorizontal(data.direction);
  if (edge.from == edge.to) {
    if (horizontal) return EdgeRoute{EdgeRouteSide::top, from->y - 45};
    return EdgeRoute{EdgeRouteSide::right, from->x + from->width + 45};
  }
  bool backward = false;
  switch (data.direction) {
    case DiagramDirection::topToBottom: backward = to->y < from->y; break;
    case DiagramDirection::bottomToTop: backward = to->y > from->y; break;
    case DiagramDirection::leftToRight: backward = to->x < from->x; break;
    case DiagramDirection::rightToLeft: backward = to->x > from->x; break;
  }
  if (!backward && std::abs(to->rank - from->rank) <= 1) return std::nullopt;
  return horizontal ? horizontalRoute(data, *from, *to) : verticalRoute(data, *from, *to);
}

}  // namespace vostrel::app::diagram
