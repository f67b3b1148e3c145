/*
 * Measures each line of the text with the default font at the given size and weight and returns
 * the widest, so empty text gives 0.
 */
#include "app/diagram/paint/qt_text_measurer.h"

#include <QFontMetricsF>

#include "app/diagram/paint/text_block.h"

namespace vostrel::app::diagram {

double QtTextMeasurer::width(const QString& text, double fontSize, int weight) const {
  const QFontMetricsF metrics(diagramFont({.size = fontSize, .weight = weight}));
  double widest = 0;
  for (const QString& line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

}  // namespace vostrel::app::diagram
