#pragma once

#include "app/diagram/model/radar.h"
#include "app/diagram/paint/chart_painter.h"

namespace vostrel::app::diagram {

// A spider chart: one spoke per axis, tick rings, one translucent closed polygon per curve, and a legend
// when there are several curves.
class RadarPainter final : public ChartPainter<RadarChartData> {
 public:
  using ChartPainter::ChartPainter;
  void paint(QPainter& painter, QSizeF size) const override;

 protected:
  bool sameChart(const RadarChartData& previous) const override { return sameRadar(previous, *chart_); }
};

}  // namespace vostrel::app::diagram
