#pragma once

#include "app/diagram/model/xy_chart.h"
#include "app/diagram/paint/chart_painter.h"

namespace vostrel::app::diagram {

// Bar and line series over a category axis with a value axis of six ticks.
class XYChartPainter final : public ChartPainter<XYChartData> {
 public:
  using ChartPainter::ChartPainter;
  void paint(QPainter& painter, QSizeF size) const override;

  struct Plot {
    double left = 0, right = 0, top = 0, bottom = 0;
  };
  Plot plot(QSizeF size) const;

 protected:
  bool sameChart(const XYChartData& previous) const override { return sameXYChart(previous, *chart_); }
};

}  // namespace vostrel::app::diagram
