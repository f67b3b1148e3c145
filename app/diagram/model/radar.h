#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "app/diagram/model/enums.h"
#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

Argb radarCurveColor(int index);

struct RadarAxis {
  QString id;
  QString label;
};

struct RadarCurve {
  QString id;
  QString label;
  std::vector<double> values;  // matched to the axes by position
};

struct RadarChartData {
  std::optional<QString> title;
  std::vector<RadarAxis> axes;
  std::vector<RadarCurve> curves;
  bool showLegend = true;
  std::optional<double> max;
  std::optional<double> min;
  RadarGraticule graticule = RadarGraticule::polygon;
  int ticks = 5;

  double effectiveMax() const;
};

// The painter's comparison: the six options, not the axes or curves.
bool sameRadar(const RadarChartData& a, const RadarChartData& b);

// 10 for x ≤ 0; else the next of 1, 2, 5 × a power of ten at or above x.
double roundUpToNice(double x);

}  // namespace vostrel::app::diagram
