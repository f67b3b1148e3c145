/*
 * Derives slice shares and legend text from the slice values; the total is summed anew on each
 * call, so a changed slice needs no further step.
 */
#include "app/diagram/model/pie_chart.h"

#include <array>

#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {

Argb pieSliceColor(int index) {
  static constexpr std::array<Argb, 12> palette = {0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFFE91E63,
                                                   0xFF9C27B0, 0xFF00BCD4, 0xFFFFEB3B, 0xFF795548,
                                                   0xFF607D8B, 0xFFF44336, 0xFF3F51B5, 0xFF009688};
  // The colours repeat after twelve: index 12 gets the colour of index 0.
  return palette[size_t(index) % palette.size()];
}

double PieChartData::totalValue() const {
  double total = 0.0;
  for (const auto& s : slices) total += s.value;
  return total;
}

double PieChartData::getPercentage(const PieSlice& slice) const {
  const double total = totalValue();
  // A total of 0, as with no slices, gives 0 in place of a division by zero.
  return total == 0.0 ? 0.0 : slice.value / total * 100.0;
}

QString PieChartData::legendEntry(const PieSlice& slice) const {
  QString text = slice.label;
  if (showData) text += QStringLiteral(": ") + fixedDecimals(slice.value, 0);
  return text + QStringLiteral(" (") + fixedDecimals(getPercentage(slice), 1) + QStringLiteral("%)");
}

}  // namespace vostrel::app::diagram
