#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <limits>

class QPainter;

// The short texts that cards and rows paint by the dozen: each font is made once, and each text
// is measured and shaped once per font, then drawn again from its glyphs on every bind and paint.
namespace vostrel::app::text_cache {

struct Style {
  int px = 13;
  int weight = 400;
  bool underline = false;
};

const QFont& font(Style style);
const QFontMetricsF& metrics(Style style);
// As QFontMetricsF::horizontalAdvance.
double advance(Style style, const QString& text);
// One line with its baseline at `baseline`, in the painter's pen; elided when wider than `width`.
void drawLine(QPainter& p, QPointF baseline, Style style, const QString& text,
              double width = std::numeric_limits<double>::infinity());
// One line placed in `box` as QPainter::drawText(box, flags, text) places it; elided when wider.
void drawInBox(QPainter& p, const QRectF& box, Qt::Alignment align, Style style, const QString& text);

}  // namespace vostrel::app::text_cache
