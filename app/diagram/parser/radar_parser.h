#pragma once

#include <QStringList>

#include "app/diagram/model/radar.h"
#include "app/diagram/parser/chart_parse.h"

namespace vostrel::app::diagram {

// Axis and curve lines with a handful of options; a text without an axis or a curve is no diagram.
class RadarParser {
 public:
  ChartParse<RadarChartData> parse(const QStringList& lines) const;
  static std::vector<RadarAxis> parseAxes(const QString& line);
  static std::optional<RadarCurve> parseCurve(const QString& line);
  static QStringList splitByCommaRespectingBrackets(const QString& text);
};

}  // namespace vostrel::app::diagram
