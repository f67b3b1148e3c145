#pragma once

#include <QSizeF>

#include "app/diagram/model/diagram.h"

namespace vostrel::app::diagram {

// Places the nodes of a diagram: writes their geometry in place and returns the size of the drawing, margins
// included; (0, 0) for a diagram without nodes.
class LayoutEngine {
 public:
  virtual ~LayoutEngine() = default;
  virtual QSizeF computeLayout(MermaidDiagramData& data, const MermaidStyle& style) = 0;

  // An estimate of a node's box from the length of its label.
  static QSizeF measureNode(const MermaidNode& node, const MermaidStyle& style);
};

// Nodes left to right in rows (one row for horizontal directions, else about a square); edges and subgraphs
// play no part.
class SimpleLayoutEngine final : public LayoutEngine {
 public:
  QSizeF computeLayout(MermaidDiagramData& data, const MermaidStyle& style) override;
};

}  // namespace vostrel::app::diagram
