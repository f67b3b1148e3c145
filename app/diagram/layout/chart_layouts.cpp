/*
 * Estimates drawing sizes for the chart kinds from item counts, font sizes and fixed row heights,
 * without measuring text. A layout adds up its content and the style's padding, then weighs that
 * against the offered space, which may stretch the drawing, cap it or be outgrown by it. The
 * layouts keep no state beyond the device profile, and a null profile gets the desktop numbers.
 * pieLegendEstimate and kanbanColumnWidth are free functions so that painting can repeat the same
 * arithmetic; a change to either moves layout and painting together.
 */
#include "app/diagram/layout/chart_layouts.h"

#include <algorithm>

namespace vostrel::app::diagram {
namespace {

bool mobile(const MermaidDeviceConfig* profile) {
  return profile && profile->isMobile();
}

}  // namespace

// Text width is guessed as 0.6 of the font size per character. With lf 11, a 10-character entry
// needs 12.1 + 6 + 66 = 84.1, and a slice adds 22 to the height. A chart without slices gives 0 by
// 0.
QSizeF pieLegendEstimate(const PieChartData& chart, double lf) {
  double widest = 0;
  for (const PieSlice& s : chart.slices)
    widest = std::max(widest, lf * 1.1 + 6 + double(chart.legendEntry(s).size()) * lf * 0.6);
  return {widest, lf * 2 * double(chart.slices.size())};
}

QSizeF PieChartLayout::computeLayout(const PieChartData& chart, const MermaidStyle& style, QSizeF available) const {
  const double r0 = profile_ ? profile_->pieRadius : 90.0;
  const double lf = profile_ ? profile_->legendFontSize : 11.0;
  const bool below = profile_ && profile_->legendBelow;
  const double p = style.padding;
  const QSizeF legend = pieLegendEstimate(chart, lf);
  const double lw = legend.width() + 20;
  const double lh = legend.height();
  const double d = 2 * r0;
  const double th = chart.title ? 50.0 : 0.0;
  if (below)
    return {std::max(std::max(d, lw) + 2 * p, std::min(available.width(), 400.0)),
            std::max(th + d + lh + 4 * p, std::min(available.height(), 500.0))};
  // The cap limits only how far the offered width stretches the drawing; the content may still
  // exceed it. With no profile, padding 16 and a legend 84.1 wide, the content needs 180 + 104.1 +
  // 80 = 364.1, so an offered 800 gives 700.
  const double cap = profile_ && profile_->isTablet() ? 550.0 : 700.0;
  return {std::max(d + lw + 5 * p, std::min(available.width(), cap)),
          std::max(th + std::max(d, lh) + 3 * p, std::min(available.height(), 450.0))};
}

QSizeF GanttChartLayout::computeLayout(const GanttChartData& chart, const MermaidStyle& style, QSizeF available) const {
  if (chart.tasks.empty()) return {400, 200};
  const bool m = mobile(profile_);
  const double rowHeight = m ? 28 : 32;
  const double dayWidth = m ? 8 : 15;
  const double f = profile_ ? profile_->fontSize : 12.0;
  qsizetype longest = 0;
  for (const GanttTask& t : chart.tasks) longest = std::max(longest, t.name.size());
  // At font size 12, a 20-character name gives 20 * 7.2 + 20 = 164. A 5-character name would give
  // 56 and is raised to 100; a 40-character one would give 308 and is cut to 250.
  const double labelWidth = std::clamp(double(longest) * f * 0.6 + 20, 100.0, 250.0);
  const double p = style.padding;
  const double width =
      std::max(labelWidth + double(chart.totalDays()) * dayWidth + 2 * p, std::min(available.width(), 1200.0));
  return {width, (chart.title ? 50.0 : 0.0) + 50 + double(chart.tasks.size()) * rowHeight + 2 * p};
}

QSizeF TimelineChartLayout::computeLayout(const TimelineChartData& chart, const MermaidStyle& style,
                                          QSizeF available) const {
  if (chart.sections.empty()) return {0, 0};
  const bool m = mobile(profile_);
  size_t most = 0;
  for (const TimelineSection& s : chart.sections) most = std::max(most, s.events.size());
  const double c = m ? 30 : 40;
  const double h = m ? 50 : 60;
  const double p = style.padding;
  // The section with the most events sets the height for the whole chart. On a desktop with no
  // title and 4 events that is 20 + 40 + 20 + 40 + 240 = 360 plus the padding twice.
  return {available.width(), p + (chart.title ? 60.0 : 20.0) + c + 20 + c + double(most) * h + p};
}

double kanbanColumnWidth(const KanbanChartData& chart, const MermaidStyle& style, const MermaidDeviceConfig* profile,
                         double drawingWidth) {
  const double p = style.padding;
  // Counting at least one column keeps the divisions below from dividing by zero on an empty
  // board.
  const double n = double(std::max<size_t>(chart.columns.size(), 1));
  // On a phone the layout widens the drawing to (column width + 12) per column; reading the width back the
  // same way keeps every column inside it.
  if (mobile(profile)) return (drawingWidth - 2 * p) / n - 12;
  // Three columns in a width of 800 with padding 16 get (800 - 32 - 32) / 3, about 245 each. At
  // the layout's minimum width this comes out at exactly 200.
  return std::clamp((drawingWidth - 2 * p - 16 * (n - 1)) / n, 200.0, 350.0);
}

QSizeF KanbanChartLayout::computeLayout(const KanbanChartData& chart, const MermaidStyle& style,
                                        QSizeF available) const {
  if (chart.columns.empty()) return {0, 0};
  const bool m = mobile(profile_);
  const double p = style.padding;
  const double n = double(chart.columns.size());
  double width = available.width();
  if (m) {
    // An offered width of 360 with padding 16 gives a column of 316, so three columns make the
    // drawing 328 * 3 + 32 = 1016 wide. kanbanColumnWidth turns 1016 back into 316.
    const double column = std::clamp(available.width() - 2 * p - 12, 250.0, 350.0);
    width = (column + 12) * n + 2 * p;
  } else {
    // Columns are at least 200 wide; a board wider than the offered space scrolls instead of losing columns.
    width = std::max(width, 2 * p + n * 200 + (n - 1) * 16);
  }
  size_t most = 0;
  for (const KanbanColumn& c : chart.columns) most = std::max(most, c.tasks.size());
  // There is one gap more than there are cards in the fullest column, so even a board without
  // cards keeps one gap.
  const double height = p + (chart.title ? 60.0 : 20.0) + (m ? 50.0 : 60.0) + double(most) * (m ? 90.0 : 110.0) +
                        double(most + 1) * (m ? 8.0 : 12.0) + p;
  return {width, height};
}

QSizeF RadarChartLayout::computeLayout(const RadarChartData& chart, const MermaidStyle& style, QSizeF available) const {
  if (chart.axes.empty()) return {0, 0};
  const bool m = mobile(profile_);
  const double p = style.padding;
  const double t = chart.title ? (m ? 40.0 : 50.0) : 0.0;
  const double g = chart.showLegend && chart.curves.size() >= 2 ? 60.0 : 0.0;
  // The plot is square, so the tightest of width, height and cap decides. With 800 by 600 offered,
  // padding 16, no title and no legend room, that is min(768, 568, 500) = 500, and the drawing is
  // 532 by 532.
  const double d = std::min({available.width() - 2 * p, available.height() - t - g - 2 * p, m ? 350.0 : 500.0});
  return {d + 2 * p, t + d + g + 2 * p};
}

QSizeF XYChartLayout::computeLayout(const XYChartData& chart, const MermaidStyle& style, QSizeF available) const {
  if (chart.series.empty()) return {0, 0};
  const bool m = mobile(profile_);
  const double p = style.padding;
  const double t = chart.title ? (m ? 35.0 : 45.0) : 0.0;
  // Only the width follows the offered space; the height is fixed by device, title and padding.
  return {std::min(available.width(), m ? 400.0 : 700.0), t + (m ? 280.0 : 400.0) + (m ? 40.0 : 50.0) + 2 * p};
}

}  // namespace vostrel::app::diagram
