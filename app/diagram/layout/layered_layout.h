#pragma once

#include <span>

#include "app/diagram/layout/layout_engine.h"
#include "app/diagram/layout/text_measurer.h"

namespace vostrel::app::diagram {

// The layout of graph-like diagrams (flowcharts; class, state and ER graphs). Nodes are measured, ranked by
// longest path after a depth-first search breaks cycles, ordered within each layer to reduce crossings, and
// placed layer by layer, each layer centred across the flow. No bend points are inserted: edges that run back
// or skip layers are drawn as detours, and the drawing grows so their lanes fit. Diagrams with subgraphs lay
// out each top-level subgraph by itself and place it as one box in the outer graph.
class LayeredLayout final : public LayoutEngine {
 public:
  explicit LayeredLayout(const TextMeasurer& measurer) : measurer_(measurer) {}

  QSizeF computeLayout(MermaidDiagramData& data, const MermaidStyle& style) override;
  QSizeF measureNodeWithShape(const MermaidNode& node, const MermaidStyle& style) const;

 private:
  // Ranks, order and coordinates of `nodes` over `edges`; the nodes already carry their sizes.
  QSizeF placeNodes(std::span<MermaidNode> nodes, const std::vector<MermaidEdge>& edges, DiagramDirection direction,
                    const MermaidStyle& style) const;
  QSizeF computeSubgraphLayout(MermaidDiagramData& data, const MermaidStyle& style);
  QSizeF reserveEdgeSpace(MermaidDiagramData& data, QSizeF size) const;

  const TextMeasurer& measurer_;
};

}  // namespace vostrel::app::diagram
