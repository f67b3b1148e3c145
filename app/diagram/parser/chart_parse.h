#pragma once

#include <optional>
#include <utility>

#include "app/diagram/model/diagram.h"

namespace vostrel::app::diagram {

// What a chart parser gives: the common diagram record with its chart record, or no diagram.
template <typename Chart>
using ChartParse = std::optional<std::pair<MermaidDiagramData, Chart>>;

// The common record of a chart kind: no nodes, edges or subgraphs, the default style and the chart's title.
inline MermaidDiagramData chartDiagram(DiagramType type, const std::optional<QString>& title) {
  return MermaidDiagramData(type, {}, {}, DiagramDirection::topToBottom, {}, MermaidStyle(), title);
}

}  // namespace vostrel::app::diagram
