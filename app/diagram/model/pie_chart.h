/*
 * Holds the title and slices of a pie chart and derives shares and legend lines from them.
 */
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

Argb pieSliceColor(int index);

struct PieSlice {
  QString label;
  double value = 0.0;  // always above 0
};

struct PieChartData {
  std::optional<QString> title;
  std::vector<PieSlice> slices;
  // Puts the value, without decimals, into the legend; the percentage stands there either way.
  bool showData = false;

  double totalValue() const;
  double getPercentage(const PieSlice& slice) const;
  // "Cats: 30 (30.0%)" with showData, "Cats (30.0%)" without.
  QString legendEntry(const PieSlice& slice) const;
};

}  // namespace vostrel::app::diagram
