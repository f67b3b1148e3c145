#pragma once

#include "app/diagram/model/timeline.h"
#include "app/diagram/paint/chart_painter.h"

namespace vostrel::app::diagram {

// A horizontal axis with one coloured dot per period, the period's label above it and its events below as
// tinted boxes.
class TimelinePainter final : public ChartPainter<TimelineChartData> {
 public:
  using ChartPainter::ChartPainter;
  void paint(QPainter& painter, QSizeF size) const override;
  QSizeF paintedSize(QSizeF laidOut) const override;

  // The share of a period's column an event box may take.
  static double eventWidthFactor(double columnWidth);

 private:
  // Draws when given a painter; answers the bottom of the lowest event either way.
  double draw(QPainter* painter, QSizeF size) const;
  void drawPeriodLabel(QPainter& painter, const QString& period, Argb colour, double cx, double column,
                       double top) const;
};

}  // namespace vostrel::app::diagram
