/*
 * Holds what an XY chart shows: titles, categories, the value range and the series, with methods
 * that derive the point count and the range in effect.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "app/diagram/model/enums.h"
#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

Argb xySeriesColor(int index);

struct XYChartSeries {
  XYSeriesType type = XYSeriesType::bar;
  std::vector<double> values;
};

struct XYChartData {
  std::optional<QString> title;
  std::optional<QString> xAxisTitle;
  std::optional<QString> yAxisTitle;
  QStringList categories;
  // Optional, so that a limit of 0 differs from no limit.
  std::optional<double> yMin;
  std::optional<double> yMax;
  XYChartOrientation orientation = XYChartOrientation::vertical;
  // Each series has its own type, so one chart can mix types.
  std::vector<XYChartSeries> series;

  int dataPointCount() const;
  double effectiveYMin() const;
  double effectiveYMax() const;
};

// The painter's comparison: title and orientation.
bool sameXYChart(const XYChartData& a, const XYChartData& b);

}  // namespace vostrel::app::diagram
