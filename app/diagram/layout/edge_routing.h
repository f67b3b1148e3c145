#pragma once

#include <optional>

#include "app/diagram/model/diagram.h"

namespace vostrel::app::diagram {

// A detour lane: the x of a left or right lane, the y of a top or bottom lane.
struct EdgeRoute {
  EdgeRouteSide side;
  double lane;
  bool operator==(const EdgeRoute&) const = default;
};

// None for an edge drawn straight (forward to the next layer) or naming a missing node; a lane beside the
// nodes for edges that run back or skip layers, and for self-loops (which only reserve room).
std::optional<EdgeRoute> resolveEdgeRoute(const MermaidDiagramData& data, const MermaidEdge& edge);

}  // namespace vostrel::app::diagram
