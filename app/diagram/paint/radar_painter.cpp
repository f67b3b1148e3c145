/*
 * Draws a radar chart from the back forwards: rings, spokes with their labels, translucent curves
 * with dots, then the legend. Everything round is placed by two lambdas in paint(), theta for a
 * spoke's direction and point for a spot at some distance along it. The space for title and legend
 * is taken off first, because it fixes the centre and radius that all later steps use.
 */
#include "app/diagram/paint/radar_painter.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "app/diagram/paint/text_block.h"

namespace vostrel::app::diagram {

void RadarPainter::paint(QPainter& painter, QSizeF size) const {
  const RadarChartData& chart = *chart_;
  if (chart.axes.empty() || chart.curves.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const bool m = mobile();
  const double p = style_->padding;
  const double f = profile_ ? profile_->fontSize : 14.0;
  double top = p;
  if (chart.title) {
    const TextBlock title(
        *chart.title,
        {.size = f + 2, .weight = 700, .color = style_->defaultNodeStyle.textColor.value_or(kFallbackText)});
    title.draw(painter, QPointF(size.width() / 2 - title.width() / 2, p));
    top = p + (m ? 40 : 50);
  }
  const bool legend = chart.showLegend && chart.curves.size() >= 2;
  // The largest square that fits between the title and the 60 kept for a legend. The radius takes
  // 85% of its half, which leaves a margin for the axis labels.
  const double d = std::min(size.width() - 2 * p, size.height() - top - p - (legend ? 60.0 : 0.0));
  const QPointF centre(size.width() / 2, top + d / 2);
  const double radius = 0.85 * d / 2;
  const double n = double(chart.axes.size());
  // Spoke 0 points straight up and the rest follow clockwise, as y grows downwards: four axes
  // point up, right, down and left.
  auto theta = [&](size_t i) { return double(i) * 2 * std::numbers::pi / n - std::numbers::pi / 2; };
  auto point = [&](size_t i, double r) { return centre + r * QPointF(std::cos(theta(i)), std::sin(theta(i))); };

  painter.setPen(QPen(qcolor(0xFFE0E0E0), 1));
  painter.setBrush(Qt::NoBrush);
  // The last ring lies at the full radius. With zero ticks the loop does not run, so nothing is
  // divided by zero.
  for (int t = 1; t <= chart.ticks; ++t) {
    const double r = radius * t / chart.ticks;
    if (chart.graticule == RadarGraticule::circle) {
      painter.drawEllipse(centre, r, r);
      continue;
    }
    QPolygonF ring;
    for (size_t i = 0; i < chart.axes.size(); ++i) ring << point(i, r);
    painter.drawPolygon(ring);
  }

  const double labelSize = profile_ ? profile_->fontSize : 12.0;
  for (size_t i = 0; i < chart.axes.size(); ++i) {
    painter.setPen(QPen(qcolor(0xFF9E9E9E), 1.5));
    painter.drawLine(QLineF(centre, point(i, radius)));
    // The label sits outside the chart beside its own spoke, 5 from the anchor 20 beyond the spoke's end,
    // and is kept inside the drawing.
    const TextBlock label(chart.axes[i].label, {.size = labelSize, .weight = 500, .color = 0xFF212121}, std::nullopt, 0,
                          Qt::AlignHCenter);
    const QPointF anchor = point(i, radius + 20);
    const double dx = std::cos(theta(i)), dy = std::sin(theta(i));
    QPointF corner;
    // Near-vertical spokes get their label centred above or below the anchor, the others to the
    // left or right of it.
    if (std::abs(dx) < 0.3) {
      corner = QPointF(anchor.x() - label.width() / 2, dy < 0 ? anchor.y() - 5 - label.height() : anchor.y() + 5);
    } else {
      corner = QPointF(dx > 0 ? anchor.x() + 5 : anchor.x() - 5 - label.width(), anchor.y() - label.height() / 2);
    }
    // The inner max keeps the upper bound at 2 or more when the label is wider than the drawing;
    // std::clamp is undefined if its bounds cross.
    corner.setX(std::clamp(corner.x(), 2.0, std::max(2.0, size.width() - label.width() - 2)));
    corner.setY(std::clamp(corner.y(), 2.0, std::max(2.0, size.height() - label.height() - 2)));
    label.draw(painter, corner);
  }

  const double lo = chart.min.value_or(0.0);
  const double hi = chart.effectiveMax();
  for (size_t c = 0; c < chart.curves.size(); ++c) {
    const RadarCurve& curve = chart.curves[c];
    const Argb colour = radarCurveColor(int(c));
    QPolygonF points;
    // A curve with fewer values than axes gives a polygon with fewer corners; surplus values are
    // ignored.
    for (size_t i = 0; i < std::min(curve.values.size(), chart.axes.size()); ++i) {
      double g = (curve.values[i] - lo) / (hi - lo);
      // When hi equals lo, a value equal to both gives 0/0 and goes to the outer ring. This must
      // come before the clamp, which lets NaN through.
      if (std::isnan(g)) g = 1.0;
      points << point(i, radius * std::clamp(g, 0.0, 1.0));
    }
    QPainterPath shape;
    shape.addPolygon(points);
    shape.closeSubpath();
    painter.fillPath(shape, withOpacity(colour, 0.2));
    painter.strokePath(shape, QPen(qcolor(colour), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (QPointF at : points) drawValueDot(painter, at, colour, 1.5);
  }

  if (!legend) return;
  const TextStyle entry{.size = labelSize, .color = 0xFF212121};
  std::vector<TextBlock> labels;
  // Each entry takes 44 besides its text: swatch 16, gap 8 and 20 before the next entry. Starting
  // at -20 drops the gap after the last one, so labels 30 and 40 wide make a row of 138.
  double rowWidth = -20;
  for (const RadarCurve& curve : chart.curves) {
    labels.emplace_back(curve.label, entry);
    rowWidth += labels.back().width() + 44;
  }
  const double middle = top + d + 20;
  double x = size.width() / 2 - rowWidth / 2;
  for (size_t c = 0; c < labels.size(); ++c) {
    QPainterPath swatch;
    swatch.addRoundedRect(QRectF(x, middle - 6, 16, 12), 2, 2);
    painter.fillPath(swatch, qcolor(radarCurveColor(int(c))));
    labels[c].draw(painter, QPointF(x + 24, middle - labels[c].height() / 2));
    x += labels[c].width() + 44;
  }
}

}  // namespace vostrel::app::diagram
