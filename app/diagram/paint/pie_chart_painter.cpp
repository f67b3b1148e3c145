/*
 * Lays out and draws a pie with its title, percentage labels and legend. paint() gets the centre,
 * radius and legend corner from geometry(), which derives them from the size, padding, title and
 * estimated legend size. Wedges and legend swatches take their colour from the slice index, so
 * both loops must run in the same order.
 */
#include "app/diagram/paint/pie_chart_painter.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "app/diagram/layout/chart_layouts.h"
#include "app/diagram/paint/text_block.h"
#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {

PieChartPainter::Geometry PieChartPainter::geometry(QSizeF size) const {
  const double r0 = profile_ ? profile_->pieRadius : 90.0;
  const double lf = profile_ ? profile_->legendFontSize : 11.0;
  const double p = style_->padding;
  const double w = size.width(), h = size.height();
  const double th = chart_->title ? 40.0 : 0.0;
  const QSizeF legend = pieLegendEstimate(*chart_, lf);
  const double lw = legend.width() + 10;
  const double lh = legend.height();
  Geometry g;
  if (profile_ && profile_->legendBelow) {
    // The radius never drops below 0.6 of the configured one, even when the space left is smaller.
    g.radius = std::max(0.6 * r0, std::min(w - 2 * p, h - th - lh - 4 * p) / 2 - 10);
    g.centre = QPointF(w / 2, th + p + g.radius + 10);
    g.legend = QPointF(std::max((w - lw) / 2, p), g.centre.y() + g.radius + 2 * p);
  } else {
    const double a = h - th - 2 * p;
    // With no profile, padding 20, a title, size 500 x 300 and lw 120, a is 220 and the radius
    // min(300, 220) / 2 - 10 = 100. The centre is then (130, 170) and the legend starts at x =
    // 270.
    g.radius = std::max(0.6 * r0, std::min(w - lw - 4 * p, a) / 2 - 10);
    g.centre = QPointF(p + g.radius + 10, th + p + a / 2);
    // Centred on the pie's area, but a legend taller than that area starts at its top instead of
    // running into the title.
    g.legend = QPointF(g.centre.x() + g.radius + 2 * p, std::max(th + p + (a - lh) / 2, th + p));
  }
  return g;
}

void PieChartPainter::paint(QPainter& painter, QSizeF size) const {
  const PieChartData& chart = *chart_;
  if (chart.slices.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const Geometry g = geometry(size);
  const Argb text = style_->defaultNodeStyle.textColor.value_or(kFallbackText);
  if (chart.title) {
    const TextBlock title(*chart.title, {.size = 16, .weight = 700, .color = text, .family = style_->fontFamily});
    title.draw(painter, QPointF(g.centre.x() - title.width() / 2, style_->padding));
  }
  const double total = chart.totalValue();
  // A zero total would divide by zero in the sweep; the legend below is drawn all the same.
  if (g.radius > 20 && total > 0) {
    const QRectF circle(g.centre.x() - g.radius, g.centre.y() - g.radius, 2 * g.radius, 2 * g.radius);
    // Starts at twelve o'clock. Values 1 and 3 sweep a quarter and three quarters of a turn, so
    // the first wedge ends at three o'clock.
    double start = -std::numbers::pi / 2;
    for (size_t i = 0; i < chart.slices.size(); ++i) {
      const PieSlice& slice = chart.slices[i];
      const double sweep = slice.value / total * 2 * std::numbers::pi;
      QPainterPath wedge(g.centre);
      // Qt's angles run anticlockwise in degrees; ours clockwise in radians.
      wedge.arcTo(circle, -start * 180 / std::numbers::pi, -sweep * 180 / std::numbers::pi);
      wedge.closeSubpath();
      painter.fillPath(wedge, qcolor(pieSliceColor(int(i))));
      painter.strokePath(wedge, QPen(qcolor(style_->backgroundColor), 2));
      // 0.3 radians is about 4.8% of the circle; narrower slices get no label.
      if (sweep > 0.3) {
        const double mid = start + sweep / 2;
        const QPointF at = g.centre + 0.65 * g.radius * QPointF(std::cos(mid), std::sin(mid));
        const QString percent = fixedDecimals(chart.getPercentage(slice), 1) + u'%';
        const TextStyle label{.size = 12, .weight = 700, .color = 0xFFFFFFFF, .family = style_->fontFamily};
        TextStyle shadow = label;
        shadow.color = 0x8A000000;
        const TextBlock shade(percent, shadow);
        // The shadow and label styles differ only in colour, so one corner serves all the copies.
        // The white text must be drawn last to stay on top.
        const QPointF corner = at - QPointF(shade.width() / 2, shade.height() / 2);
        // A soft shadow: the text a few times around the offset point, each faint.
        shadow.color = 0x30000000;
        const TextBlock soft(percent, shadow);
        for (QPointF d : {QPointF(0, 1), QPointF(2, 1), QPointF(1, 0), QPointF(1, 2)}) soft.draw(painter, corner + d);
        shade.draw(painter, corner + QPointF(1, 1));
        TextBlock(percent, label).draw(painter, corner);
      }
      start += sweep;
    }
  }
  const double lf = profile_ ? profile_->legendFontSize : 11.0;
  const TextStyle entry{.size = lf, .color = text, .family = style_->fontFamily};
  for (size_t i = 0; i < chart.slices.size(); ++i) {
    // Rows are two font sizes high: at 11, row 2 starts 44 below the legend's top. The font size
    // must match the one geometry() gives to pieLegendEstimate.
    const double rowTop = g.legend.y() + double(i) * 2 * lf;
    const double side = 1.1 * lf;
    QPainterPath swatch;
    swatch.addRoundedRect(QRectF(g.legend.x(), rowTop + (2 * lf - side) / 2, side, side), 2, 2);
    painter.fillPath(swatch, qcolor(pieSliceColor(int(i))));
    painter.strokePath(swatch, QPen(qcolor(0xFF616161), 1.0));
    const TextBlock label(chart.legendEntry(chart.slices[i]), entry);
    label.draw(painter, QPointF(g.legend.x() + side + 6, rowTop + (2 * lf - label.height()) / 2));
  }
}

}  // namespace vostrel::app::diagram
