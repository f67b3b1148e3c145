#include "app/diagram/layout/edge_routing.h"

#include <cmath>
#include <limits>

namespace vostrel::app::diagram {
namespace {

// The lane beside the nodes whose extent along the flow touches the span of the two ends: on the side whose
// outermost node is nearer to the middle of the two end centres, 40 beyond that node. Vertical flows put
// the lane left or right and break a tie to the right; horizontal flows put it above or below and break a
// tie to the top.
EdgeRoute laneRoute(const MermaidDiagramData& data, const MermaidNode& from, const MermaidNode& to, bool horizontal) {
  auto along = [&](const MermaidNode& n) { return horizontal ? n.x : n.y; };
  auto alongSize = [&](const MermaidNode& n) { return horizontal ? n.width : n.height; };
  auto across = [&](const MermaidNode& n) { return horizontal ? n.y : n.x; };
  auto acrossSize = [&](const MermaidNode& n) { return horizontal ? n.height : n.width; };
  const double spanStart = std::min(along(from), along(to));
  const double spanEnd = std::max(along(from) + alongSize(from), along(to) + alongSize(to));
  double far = -std::numeric_limits<double>::infinity();
  double near = std::numeric_limits<double>::infinity();
  for (const MermaidNode& n : data.nodes()) {
    if (along(n) > spanEnd || along(n) + alongSize(n) < spanStart) continue;
    far = std::max(far, across(n) + acrossSize(n));
    near = std::min(near, across(n));
  }
  const double mid = (across(from) + acrossSize(from) / 2 + across(to) + acrossSize(to) / 2) / 2;
  if (horizontal) {
    if (far - mid >= mid - near) return {EdgeRouteSide::top, near - 40};
    return {EdgeRouteSide::bottom, far + 40};
  }
  if (mid - near >= far - mid) return {EdgeRouteSide::right, far + 40};
  return {EdgeRouteSide::left, near - 40};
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
  return laneRoute(data, *from, *to, horizontal);
}

}  // namespace vostrel::app::diagram
