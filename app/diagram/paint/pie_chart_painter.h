#pragma once

#include "app/diagram/model/pie_chart.h"
#include "app/diagram/paint/chart_painter.h"

namespace vostrel::app::diagram {

// The pie with percentage labels in the larger slices, and a legend beside it or (on a phone) below it.
class PieChartPainter final : public ChartPainter<PieChartData> {
 public:
  using ChartPainter::ChartPainter;
  void paint(QPainter& painter, QSizeF size) const override;

  struct Geometry {
    QPointF centre;
    double radius = 0;
    QPointF legend;  // top-left corner
  };
  Geometry geometry(QSizeF size) const;
};

}  // namespace vostrel::app::diagram
