#pragma once

#include <QString>

#include <expected>
#include <optional>
#include <variant>

#include "app/diagram/model/diagram.h"
#include "app/diagram/model/gantt.h"
#include "app/diagram/model/kanban.h"
#include "app/diagram/model/pie_chart.h"
#include "app/diagram/model/radar.h"
#include "app/diagram/model/timeline.h"
#include "app/diagram/model/xy_chart.h"

namespace vostrel::app::diagram {

// At most one chart record, and only the one of the diagram's kind.
using ChartRecord = std::variant<std::monostate, PieChartData, GanttChartData, TimelineChartData, KanbanChartData,
                                 RadarChartData, XYChartData>;

struct MermaidParseResult {
  MermaidDiagramData data;
  ChartRecord chart;

  const PieChartData* pieChartData() const { return std::get_if<PieChartData>(&chart); }
  const GanttChartData* ganttChartData() const { return std::get_if<GanttChartData>(&chart); }
  const TimelineChartData* timelineChartData() const { return std::get_if<TimelineChartData>(&chart); }
  const KanbanChartData* kanbanChartData() const { return std::get_if<KanbanChartData>(&chart); }
  const RadarChartData* radarChartData() const { return std::get_if<RadarChartData>(&chart); }
  const XYChartData* xyChartData() const { return std::get_if<XYChartData>(&chart); }
};

// A diagram; no diagram (empty); or the text of an error the drawing cannot get past.
using ParseOutcome = std::expected<std::optional<MermaidParseResult>, QString>;

}  // namespace vostrel::app::diagram
