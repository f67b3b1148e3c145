#pragma once

#include <QStringList>

#include "app/diagram/model/pie_chart.h"
#include "app/diagram/parser/chart_parse.h"

namespace vostrel::app::diagram {

// "label : value" lines with a positive value; the label bare or in either quotes.
class PieChartParser {
 public:
  ChartParse<PieChartData> parse(const QStringList& lines) const;
  static std::optional<PieSlice> parseSlice(const QString& line);
};

}  // namespace vostrel::app::diagram
