#pragma once

#include "app/diagram/model/kanban.h"
#include "app/diagram/paint/chart_painter.h"

namespace vostrel::app::diagram {

// Columns side by side, each with a header (title and work-in-progress badge) and a stack of cards.
class KanbanPainter final : public ChartPainter<KanbanChartData> {
 public:
  using ChartPainter::ChartPainter;
  void paint(QPainter& painter, QSizeF size) const override;

 protected:
  bool sameChart(const KanbanChartData& previous) const override { return sameBoard(previous, *chart_); }

 private:
  double drawCard(QPainter& painter, const KanbanTask& task, QPointF at, double width) const;
};

}  // namespace vostrel::app::diagram
