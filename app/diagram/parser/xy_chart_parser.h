#pragma once

#include <QStringList>

#include "app/diagram/model/xy_chart.h"
#include "app/diagram/parser/chart_parse.h"

namespace vostrel::app::diagram {

// Bar and line series over a category axis; a text without a readable series is no diagram.
class XYChartParser {
 public:
  ChartParse<XYChartData> parse(const QStringList& lines) const;

  struct Axis {
    std::optional<QString> title;
    std::optional<QStringList> categories;
    std::optional<double> min;
    std::optional<double> max;
  };
  static Axis parseAxis(const QString& text);
  static std::vector<double> parseValues(const QString& text);
  static QStringList parseCategories(const QString& text);
  // The first `([\d.e+-]+)\s*-->\s*([\d.e+-]+)` in the text, found in linear time.
  static std::optional<std::pair<QString, QString>> findRange(const QString& text);
};

}  // namespace vostrel::app::diagram
