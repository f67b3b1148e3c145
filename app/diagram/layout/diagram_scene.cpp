/*
 * Turns a parse result into a scene by moving its parts behind shared pointers and then picking a
 * layout from the chart's variant type, or from the diagram type when the record holds none of the
 * listed charts. Chart layouts only return a size, while the graph layouts also write node
 * positions into the scene's data. The scene must therefore be filled before the visit, which
 * reads from it.
 */
#include "app/diagram/layout/diagram_scene.h"

#include "app/diagram/layout/chart_layouts.h"
#include "app/diagram/layout/layered_layout.h"
#include "app/diagram/layout/sequence_layout.h"

namespace vostrel::app::diagram {

DiagramScene layoutScene(MermaidParseResult result, std::shared_ptr<const MermaidStyle> style,
                         const MermaidDeviceConfig& profile, double width, const TextMeasurer& measurer) {
  DiagramScene scene;
  // Held as non-const because the graph layouts below write sizes and positions into its nodes.
  scene.data = std::make_shared<MermaidDiagramData>(std::move(result.data));
  scene.chart = std::make_shared<const ChartRecord>(std::move(result.chart));
  scene.style = std::move(style);
  // Only the address is kept, so the profile must outlive the scene and any copy of it.
  scene.profile = &profile;
  const QSizeF available(width, 600);
  // The parameter has been moved from, so the style is read through the scene. It must not be
  // null.
  const MermaidStyle& s = *scene.style;
  scene.size = std::visit(
      [&](const auto& chart) -> QSizeF {
        using Chart = std::decay_t<decltype(chart)>;
        if constexpr (std::is_same_v<Chart, PieChartData>)
          return PieChartLayout(&profile).computeLayout(chart, s, available);
        else if constexpr (std::is_same_v<Chart, GanttChartData>)
          return GanttChartLayout(&profile).computeLayout(chart, s, available);
        else if constexpr (std::is_same_v<Chart, TimelineChartData>)
          return TimelineChartLayout(&profile).computeLayout(chart, s, available);
        else if constexpr (std::is_same_v<Chart, KanbanChartData>)
          return KanbanChartLayout(&profile).computeLayout(chart, s, available);
        else if constexpr (std::is_same_v<Chart, RadarChartData>)
          return RadarChartLayout(&profile).computeLayout(chart, s, available);
        else if constexpr (std::is_same_v<Chart, XYChartData>)
          return XYChartLayout(&profile).computeLayout(chart, s, available);
        else {
          switch (scene.data->type) {
            case DiagramType::flowchart:
            case DiagramType::classDiagram:
            case DiagramType::stateDiagram:
            case DiagramType::erDiagram: return LayeredLayout(measurer).computeLayout(*scene.data, s);
            case DiagramType::sequence: return SequenceLayout(&profile, &measurer).computeLayout(*scene.data, s);
            // Kinds not named above get the plain grid, which ignores edges.
            default: return SimpleLayoutEngine().computeLayout(*scene.data, s);
          }
        }
      },
      *scene.chart);
  return scene;
}

}  // namespace vostrel::app::diagram
