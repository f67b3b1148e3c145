/*
 * Provides a size estimate based on character count and a simple layout that uses it to place
 * nodes in a grid in node order. Edges, ranks and text measuring play no part.
 */
#include "app/diagram/layout/layout_engine.h"

#include <cmath>

namespace vostrel::app::diagram {

QSizeF LayoutEngine::measureNode(const MermaidNode& node, const MermaidStyle& style) {
  const double f = node.drawingStyle(style).fontSize;
  // Line breaks are not treated specially: the whole label counts as one line. At font size 14, 10
  // characters in a default shape give 108 by 35.6.
  const double w = double(node.label.size()) * f * 0.6;
  const double h = f * 1.4;
  switch (node.shape) {
    case NodeShape::stadium: return {w + 32, h + 16};
    case NodeShape::diamond:
    case NodeShape::hexagon: return {w + 40, h + 24};
    case NodeShape::circle:
    case NodeShape::doubleCircle: {
      const double side = std::max(w, h) + 32;
      return {side, side};
    }
    case NodeShape::cylinder: return {w + 24, h + 28};
    default: return {w + 24, h + 16};
  }
}

QSizeF SimpleLayoutEngine::computeLayout(MermaidDiagramData& data, const MermaidStyle& style) {
  auto nodes = data.layoutNodes();
  if (nodes.empty()) return {0, 0};
  for (MermaidNode& n : nodes) {
    const QSizeF size = measureNode(n, style);
    n.width = size.width();
    n.height = size.height();
  }
  const bool horizontal = isHorizontal(data.direction);
  // Five nodes give ceil(2.24) = 3 columns, so rows of 3 and 2. A horizontal flow keeps them in
  // one row.
  const size_t columns = horizontal ? nodes.size() : size_t(std::ceil(std::sqrt(double(nodes.size()))));
  const double m = style.padding;
  double x = m, y = m, rowHeight = 0, right = 0, bottom = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    MermaidNode& n = nodes[i];
    if (!horizontal && i >= 1 && i % columns == 0) {
      // The finished row's tallest node decides where the next row starts, so rowHeight is reset
      // only after this.
      y += rowHeight + style.nodeSpacingY;
      x = m;
      rowHeight = 0;
    }
    n.x = x;
    n.y = y;
    x += n.width + style.nodeSpacingX;
    bottom = std::max(bottom, y + n.height);
    right = std::max(right, x);
    rowHeight = std::max(rowHeight, n.height);
  }
  return {right + m, bottom + m};
}

}  // namespace vostrel::app::diagram
