#pragma once

#include <QSizeF>

#include "app/diagram/model/gantt.h"
#include "app/diagram/model/kanban.h"
#include "app/diagram/model/pie_chart.h"
#include "app/diagram/model/radar.h"
#include "app/diagram/model/responsive_config.h"
#include "app/diagram/model/timeline.h"
#include "app/diagram/model/xy_chart.h"

// The drawing sizes of the chart kinds. Each is made with the view's device profile (which may be absent)
// and sizes its chart for the style and the space the view offers (its width and a height of 600).
namespace vostrel::app::diagram {

class PieChartLayout {
 public:
  explicit PieChartLayout(const MermaidDeviceConfig* profile) : profile_(profile) {}
  QSizeF computeLayout(const PieChartData& chart, const MermaidStyle& style, QSizeF available) const;

 private:
  const MermaidDeviceConfig* profile_;
};

// The legend estimate shared by the pie layout and painter: the widest entry and the height.
QSizeF pieLegendEstimate(const PieChartData& chart, double legendFontSize);

class GanttChartLayout {
 public:
  explicit GanttChartLayout(const MermaidDeviceConfig* profile) : profile_(profile) {}
  QSizeF computeLayout(const GanttChartData& chart, const MermaidStyle& style, QSizeF available) const;

 private:
  const MermaidDeviceConfig* profile_;
};

class TimelineChartLayout {
 public:
  explicit TimelineChartLayout(const MermaidDeviceConfig* profile) : profile_(profile) {}
  QSizeF computeLayout(const TimelineChartData& chart, const MermaidStyle& style, QSizeF available) const;

 private:
  const MermaidDeviceConfig* profile_;
};

class KanbanChartLayout {
 public:
  explicit KanbanChartLayout(const MermaidDeviceConfig* profile) : profile_(profile) {}
  QSizeF computeLayout(const KanbanChartData& chart, const MermaidStyle& style, QSizeF available) const;

 private:
  const MermaidDeviceConfig* profile_;
};

// The kanban column width for a drawing width: the layout's rule, which the painter follows too.
double kanbanColumnWidth(const KanbanChartData& chart, const MermaidStyle& style, const MermaidDeviceConfig* profile,
                         double drawingWidth);

class RadarChartLayout {
 public:
  explicit RadarChartLayout(const MermaidDeviceConfig* profile) : profile_(profile) {}
  QSizeF computeLayout(const RadarChartData& chart, const MermaidStyle& style, QSizeF available) const;

 private:
  const MermaidDeviceConfig* profile_;
};

class XYChartLayout {
 public:
  explicit XYChartLayout(const MermaidDeviceConfig* profile) : profile_(profile) {}
  QSizeF computeLayout(const XYChartData& chart, const MermaidStyle& style, QSizeF available) const;

 private:
  const MermaidDeviceConfig* profile_;
};

}  // namespace vostrel::app::diagram
