// The small derived values and palettes of the timeline, kanban, radar and XY records.
#include <array>
#include <cmath>
#include <limits>

#include "app/diagram/model/kanban.h"
#include "app/diagram/model/radar.h"
#include "app/diagram/model/timeline.h"
#include "app/diagram/model/xy_chart.h"

namespace vostrel::app::diagram {

// The colours repeat after eight periods: index 8 gets the colour of index 0.
Argb timelinePeriodColor(int index) {
  static constexpr std::array<Argb, 8> palette = {0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0,
                                                  0xFFF44336, 0xFF00BCD4, 0xFFFFEB3B, 0xFF795548};
  return palette[size_t(index) % palette.size()];
}

// Normal priority, and a value outside the enum, end at the grey below the switch.
Argb kanbanPriorityColor(KanbanPriority priority) {
  switch (priority) {
    case KanbanPriority::veryHigh: return 0xFFD32F2F;
    case KanbanPriority::high: return 0xFFFF9800;
    case KanbanPriority::low: return 0xFF2196F3;
    case KanbanPriority::veryLow: return 0xFF4CAF50;
    case KanbanPriority::normal: break;
  }
  return 0xFF9E9E9E;
}

// Only these two fields decide; boards that differ in anything else still count as the same.
bool sameBoard(const KanbanChartData& a, const KanbanChartData& b) {
  return a.title == b.title && a.ticketBaseUrl == b.ticketBaseUrl;
}

Argb kanbanAvatarColor(const QString& name) {
  static constexpr std::array<Argb, 8> palette = {0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0,
                                                  0xFFE91E63, 0xFF00BCD4, 0xFFFFEB3B, 0xFF795548};
  // FNV-1a over the UTF-16 units: the same on every run, whatever the process's hash seed.
  std::uint32_t h = 2166136261u;
  // The order of the two steps, exclusive-or and then multiply, is part of the hash: swapping them
  // would give people other colours. An empty name skips the loop, and 2166136261 % 8 = 5 picks
  // 0xFF00BCD4.
  for (QChar c : name) {
    h ^= c.unicode();
    h *= 16777619u;
  }
  return palette[h % palette.size()];
}

// The first letters of the first two words, in capitals: " jo  ann lee" gives "JA". A double space
// yields an empty word, which is skipped; a blank name gives "?".
QString kanbanInitials(const QString& name) {
  const QStringList words = name.trimmed().split(u' ');
  QString initials;
  for (const QString& w : words) {
    if (w.isEmpty()) continue;
    initials += w.front();
    if (initials.size() == 2) break;
  }
  return initials.isEmpty() ? QStringLiteral("?") : initials.toUpper();
}

Argb radarCurveColor(int index) {
  static constexpr std::array<Argb, 8> palette = {0xFF2196F3, 0xFFFF9800, 0xFF4CAF50, 0xFFE91E63,
                                                  0xFF9C27B0, 0xFF00BCD4, 0xFFFFC107, 0xFF795548};
  return palette[size_t(index) % palette.size()];
}

// Shares the radar palette, so a change there recolours the series as well.
Argb xySeriesColor(int index) {
  return radarCurveColor(index);
}

// Rounds up to 1, 2, 5 or 10 times a power of ten: for 37, m = 10 and r = 3.7, which gives 50; for
// 0.15, m = 0.1 and r = 1.5, which gives 0.2. Zero and negative input give 10, which also keeps
// them out of the logarithm.
double roundUpToNice(double x) {
  if (x <= 0.0) return 10.0;
  const double m = std::pow(10.0, std::floor(std::log(x) / std::log(10.0)));
  const double r = x / m;
  if (r <= 1.0) return m;
  if (r <= 2.0) return 2.0 * m;
  if (r <= 5.0) return 5.0 * m;
  return 10.0 * m;
}

// A maximum that was set is returned as it is, without rounding. Otherwise the search starts at 0,
// so a chart without positive values ends at 10.
double RadarChartData::effectiveMax() const {
  if (max) return *max;
  double largest = 0.0;
  for (const auto& c : curves)
    for (double v : c.values) largest = std::max(largest, v);
  return roundUpToNice(largest);
}

bool sameRadar(const RadarChartData& a, const RadarChartData& b) {
  return a.title == b.title && a.showLegend == b.showLegend && a.max == b.max && a.min == b.min &&
         a.graticule == b.graticule && a.ticks == b.ticks;
}

// Categories win over the data: with three categories the count is 3 even if a series holds five
// values.
int XYChartData::dataPointCount() const {
  if (!categories.isEmpty()) return int(categories.size());
  size_t longest = 0;
  for (const auto& s : series) longest = std::max(longest, s.values.size());
  return int(longest);
}

double XYChartData::effectiveYMin() const {
  if (yMin) return *yMin;
  // Starting at 0 keeps zero on the axis: values 5 and 8 give 0, while -3 and 8 give -3,
  // unrounded.
  double lowest = 0.0;
  for (const auto& s : series)
    for (double v : s.values) lowest = std::min(lowest, v);
  return lowest;
}

double XYChartData::effectiveYMax() const {
  if (yMax) return *yMax;
  // Without values this stays at minus infinity, which roundUpToNice turns into 10; a chart with
  // only negative values also gets 10.
  double highest = -std::numeric_limits<double>::infinity();
  for (const auto& s : series)
    for (double v : s.values) highest = std::max(highest, v);
  return std::max(0.0, roundUpToNice(highest));
}

bool sameXYChart(const XYChartData& a, const XYChartData& b) {
  return a.title == b.title && a.orientation == b.orientation;
}

}  // namespace vostrel::app::diagram
