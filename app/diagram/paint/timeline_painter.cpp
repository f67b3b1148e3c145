/*
 * Paints a timeline, and measures it with the same code. draw() walks the title, axis and columns
 * once and touches the painter only when it has one, so paintedSize() can run it with null to
 * learn how far the wrapped events reach. Positions are therefore computed outside the painter
 * checks; a step that moves them from inside would make measured and painted heights differ. Both
 * callers turn away a chart without sections, since draw() divides by their number.
 */
#include "app/diagram/paint/timeline_painter.h"

#include <QPainterPath>

#include "app/diagram/paint/text_block.h"

namespace vostrel::app::diagram {
namespace {

QColor withAlpha(Argb argb, int alpha) {
  QColor c = qcolor(argb);
  c.setAlpha(alpha);
  return c;
}

}  // namespace

// The result limits the text's wrapping width; the box adds its own margin on both sides. A column
// 100 wide gives text 60.
double TimelinePainter::eventWidthFactor(double w) {
  if (w < 60) return 0.5;
  if (w < 80) return 0.55;
  if (w < 120) return 0.6;
  return 0.65;
}

void TimelinePainter::paint(QPainter& painter, QSizeF size) const {
  if (chart_->sections.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  draw(&painter, size);
}

QSizeF TimelinePainter::paintedSize(QSizeF laidOut) const {
  if (chart_->sections.empty()) return laidOut;
  // Events wrap to up to four lines: the drawing is as tall as its tallest column.
  return {laidOut.width(), std::max(laidOut.height(), draw(nullptr, laidOut) + style_->padding)};
}

double TimelinePainter::draw(QPainter* painter, QSizeF size) const {
  const TimelineChartData& chart = *chart_;
  const bool m = mobile();
  const double p = style_->padding;
  const double r = m ? 6 : 8;
  const double d = m ? 35 : 50;
  double top = p;
  if (chart.title) {
    const TextBlock title(*chart.title, {.size = profile_ ? profile_->fontSize : 16.0,
                                         .weight = 700,
                                         .color = style_->defaultNodeStyle.textColor.value_or(kFallbackText)});
    if (painter) title.draw(*painter, QPointF(size.width() / 2 - title.width() / 2, p));
    top = p + 40;
  }
  // With padding 20, a title and the larger layout, top is 60, the axis lies at 130 and events
  // start at 180.
  const double axis = top + d + 20;
  if (painter) {
    painter->setPen(QPen(qcolor(0xFF2196F3), 3));
    painter->drawLine(QLineF(p, axis, size.width() - p, axis));
  }

  // Four sections in 800 with padding 20 get columns 190 wide, centred at 115, 305, 495 and 685.
  const double w = (size.width() - 2 * p) / double(chart.sections.size());
  const double maxWidth = w * eventWidthFactor(w);
  double bottom = axis;
  for (size_t i = 0; i < chart.sections.size(); ++i) {
    const TimelineSection& section = chart.sections[i];
    const Argb colour = timelinePeriodColor(int(i));
    const double cx = p + double(i) * w + w / 2;
    if (painter) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(qcolor(colour));
      painter->drawEllipse(QPointF(cx, axis), r, r);
      painter->setBrush(Qt::white);
      painter->drawEllipse(QPointF(cx, axis), r / 2, r / 2);
      painter->setBrush(Qt::NoBrush);
      drawPeriodLabel(*painter, section.period, colour, cx, w, axis - d);
    }

    double s = profile_ ? profile_->fontSize : 11.0;
    double q = m ? 6 : 10;
    // Narrow text gets smaller type and margins: the default 11 becomes 10 below 80 and 9 below
    // 50.
    if (maxWidth < 50) {
      q = 4;
      s -= 2;
    } else if (maxWidth < 80) {
      q = 6;
      s -= 1;
    }
    const double gap = m ? 18 : 22;
    double y = axis + d;
    for (const TimelineEvent& event : section.events) {
      const TextBlock text(event.text, {.size = s, .weight = 500, .color = 0xFF212121, .lineHeight = 1.2}, maxWidth, 4,
                           Qt::AlignHCenter);
      if (painter) {
        QPainterPath box;
        box.addRoundedRect(QRectF(QPointF(cx - (text.width() + 2 * q) / 2, y - q / 2),
                                  QPointF(cx + (text.width() + 2 * q) / 2, y + text.height() + q / 2)),
                           6, 6);
        painter->fillPath(box, withAlpha(colour, 38));
        painter->strokePath(box, QPen(withAlpha(colour, 128), 2));
        text.draw(*painter, QPointF(cx - text.width() / 2, y));
      }
      // Half the margin lies below the text, and the 1 is the outer half of the border, which is 2
      // wide.
      bottom = std::max(bottom, y + text.height() + q / 2 + 1);
      // This leaves exactly `gap` between two boxes with no description between them: with q 10,
      // gap 22 and text 13 high, one box ends at y + 18 and the next begins at y + 40.
      y += text.height() + q + gap;
      if (event.description && !event.description->isEmpty()) {
        const TextBlock note(*event.description,
                             {.size = s - 1, .color = 0xB3212121, .italic = true, .lineHeight = 1.2}, maxWidth, 3,
                             Qt::AlignHCenter);
        if (painter) note.draw(*painter, QPointF(cx - note.width() / 2, y));
        bottom = std::max(bottom, y + note.height());
        y += note.height() + 8;
      }
    }
    if (painter) {
      painter->setPen(QPen(withOpacity(colour, 0.5), 2));
      painter->drawLine(QLineF(cx, axis - r, cx, axis - d + 15));
    }
  }
  return bottom;
}

void TimelinePainter::drawPeriodLabel(QPainter& painter, const QString& period, Argb colour, double cx,
                                      double column, double top) const {
  // At narrow widths a label shrinks to its column, then wraps, so neighbours never run into each other.
  const double room = std::max(column - 6, 10.0);
  // The default size falls from 12 by steps of 1, to 9 at the least, until the text fits on one
  // line.
  TextStyle style{.size = (profile_ ? profile_->fontSize : 10.0) + 2, .weight = 700, .color = colour};
  // Measured before shrinking, so labels of different sizes end on the same bottom edge, top +
  // oneLine.
  const double oneLine = TextBlock(QStringLiteral("0"), style).height();
  while (style.size > 9 && TextBlock(period, style).width() > room) style.size -= 1;
  const TextBlock label(period, style, room, 2, Qt::AlignHCenter);
  // Its last line stays where a one-line label stands; further lines rise above it.
  label.draw(painter, QPointF(cx - label.width() / 2, top + oneLine - label.height()));
}

}  // namespace vostrel::app::diagram
