/*
 * Paints bar and line series against numbered ticks. plot() sets aside room for the title and axis
 * labels, and paint() fills the rectangle left over: ticks and grid first, then the axis lines,
 * then the series in chart order, so later series cover earlier ones. Bars, line points and
 * category labels share the same slots, one per data point, and bars and points the same value
 * scale.
 */
#include "app/diagram/paint/xy_chart_painter.h"

#include <QPainterPath>

#include "app/diagram/paint/text_block.h"
#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {

// A 400 by 300 area with padding 20 and no title gives, in the larger layout, left 70, right 380,
// top 20 and bottom 230. A small area can give right below left, which paint() checks for.
XYChartPainter::Plot XYChartPainter::plot(QSizeF size) const {
  const double p = style_->padding;
  const bool m = mobile();
  Plot plot;
  plot.top = chart_->title ? p + (m ? 35 : 45) : p;
  plot.left = p + 50;
  plot.right = size.width() - p;
  plot.bottom = size.height() - p - (m ? 40 : 50);
  return plot;
}

void XYChartPainter::paint(QPainter& painter, QSizeF size) const {
  const XYChartData& chart = *chart_;
  if (chart.series.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const double p = style_->padding;
  const double f = profile_ ? profile_->fontSize : 12.0;
  if (chart.title) {
    const TextBlock title(*chart.title, {.size = profile_ ? f + 2 : 16.0, .weight = 700, .color = 0xFF212121});
    title.draw(painter, QPointF(size.width() / 2 - title.width() / 2, p));
  }
  const Plot plot = this->plot(size);
  if (plot.right <= plot.left || plot.bottom <= plot.top) return;
  const double lo = chart.effectiveYMin();
  const double hi = chart.effectiveYMax();
  const int n = chart.dataPointCount();
  // Both are divisors below. The chart title is already drawn by then, so it shows even when there
  // is nothing to plot.
  if (hi - lo == 0 || n == 0) return;
  const double height = plot.bottom - plot.top;

  const TextStyle tick{.size = f - 1, .color = 0xFF212121};
  for (int i = 0; i <= 5; ++i) {
    const double y = plot.bottom - height * i / 5;
    painter.setPen(QPen(qcolor(0xFFE0E0E0), 0.5));
    painter.drawLine(QLineF(plot.left, y, plot.left - 5, y));
    // The lowest tick needs no grid line, since the category axis is drawn there.
    if (i >= 1) {
      painter.setPen(QPen(qcolor(0xFFE0E0E0), 0.3));
      painter.drawLine(QLineF(plot.left, y, plot.right, y));
    }
    const TextBlock label(axisNumber(lo + (hi - lo) * i / 5), tick);
    label.draw(painter, QPointF(plot.left - 8 - label.width(), y - label.height() / 2));
  }
  const TextStyle axisTitle{.size = f, .weight = 500, .color = 0xFF212121};
  if (chart.yAxisTitle) {
    const TextBlock title(*chart.yAxisTitle, axisTitle);
    painter.save();
    // Moving the origin to the title's centre before turning lets it be centred as usual; it reads
    // upward.
    painter.translate(p - 5, (plot.top + plot.bottom) / 2);
    painter.rotate(-90);
    title.draw(painter, QPointF(-title.width() / 2, -title.height() / 2));
    painter.restore();
  }
  for (int i = 0; i < n; ++i) {
    // Points without a category are numbered from 1.
    const QString text = i < chart.categories.size() ? chart.categories[i] : QString::number(i + 1);
    const TextBlock label(text, tick);
    const double x = plot.left + (plot.right - plot.left) * (i + 0.5) / n;
    label.draw(painter, QPointF(x - label.width() / 2, plot.bottom + 8));
  }
  if (chart.xAxisTitle) {
    const TextBlock title(*chart.xAxisTitle, axisTitle);
    title.draw(painter, QPointF((plot.left + plot.right) / 2 - title.width() / 2, plot.bottom + 30));
  }
  painter.setPen(QPen(qcolor(0xFF616161), 1.5));
  painter.drawLine(QLineF(plot.left, plot.top, plot.left, plot.bottom));
  painter.drawLine(QLineF(plot.left, plot.bottom, plot.right, plot.bottom));

  const double slot = (plot.right - plot.left) / n;
  // Values outside the range stop at the edge of the plot: from 0 to 50, 60 gives 1 and 10 gives
  // 0.2.
  auto fraction = [&](double v) { return std::clamp((v - lo) / (hi - lo), 0.0, 1.0); };
  int bars = 0;
  for (const auto& s : chart.series) bars += s.type == XYSeriesType::bar ? 1 : 0;
  int barIndex = 0;
  for (size_t s = 0; s < chart.series.size(); ++s) {
    const XYChartSeries& series = chart.series[s];
    const Argb colour = xySeriesColor(int(s));
    const size_t count = std::min(series.values.size(), size_t(n));
    if (series.type == XYSeriesType::bar) {
      // Bars share 70% of a slot: in a slot 100 wide, two bars are 35 wide with offsets -35 and 0,
      // and a single one is 70 wide at -35.
      const double group = 0.7 * slot;
      const double w = bars < 2 ? group : group / bars;
      const double offset = bars < 2 ? -w / 2 : -group / 2 + barIndex * w;
      for (size_t i = 0; i < count; ++i) {
        const double t = fraction(series.values[i]);
        QPainterPath bar;
        bar.addRoundedRect(
            QRectF(plot.left + slot * (double(i) + 0.5) + offset, plot.bottom - height * t, w, height * t), 2, 2);
        painter.fillPath(bar, qcolor(colour));
        painter.strokePath(bar, QPen(withOpacity(colour, 0.8), 1.0));
      }
      // Counts bar series alone, so a line between two bar series leaves no hole in the group.
      ++barIndex;
      continue;
    }
    QPolygonF points;
    for (size_t i = 0; i < count; ++i)
      points << QPointF(plot.left + slot * (double(i) + 0.5), plot.bottom - height * fraction(series.values[i]));
    painter.setPen(QPen(qcolor(colour), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points);
    for (QPointF at : points) drawValueDot(painter, at, colour, 2.0);
  }
}

}  // namespace vostrel::app::diagram
