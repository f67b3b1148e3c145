#pragma once

#include "app/diagram/model/diagram_clock.h"
#include "app/diagram/model/gantt.h"
#include "app/diagram/paint/chart_painter.h"

namespace vostrel::app::diagram {

// A title, a date header whose scale (days, weeks or months) follows the space per day, one row per task
// with its name and a bar or diamond, alternating section bands, and a "Today" line.
class GanttPainter final : public ChartPainter<GanttChartData> {
 public:
  GanttPainter(std::shared_ptr<const GanttChartData> chart, std::shared_ptr<const MermaidStyle> style,
               const MermaidDeviceConfig* profile, DiagramClock clock)
      : ChartPainter(std::move(chart), std::move(style), profile), clock_(std::move(clock)) {}

  void paint(QPainter& painter, QSizeF size) const override;
  QSizeF paintedSize(QSizeF laidOut) const override;

  // The label column for a drawing width; 100 when its two bounds cross.
  double labelWidth(double drawingWidth) const;
  enum class Scale { days, weeks, months };
  static Scale scaleFor(double dayWidth, qint64 days);

 private:
  // The foot of the today line (its label hangs below it), when the line is drawn.
  std::optional<QPointF> todayMarker(QSizeF size) const;
  void drawHeader(QPainter& painter, double x0, double y0, double width, double dayWidth, qint64 days) const;
  void drawRows(QPainter& painter, double x0, double y1, double width, double dayWidth, double labelWidth) const;

  DiagramClock clock_;
};

}  // namespace vostrel::app::diagram
