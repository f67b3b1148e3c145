#pragma once

#include "app/diagram/layout/text_measurer.h"

namespace vostrel::app::diagram::testing {

// Half the font size per UTF-16 unit of the widest line, whatever the weight: exact numbers for tests.
class FixedAdvanceMeasurer final : public TextMeasurer {
 public:
  double width(const QString& text, double fontSize, int = 400) const override {
    qsizetype widest = 0;
    for (const QString& line : text.split(u'\n')) widest = std::max(widest, line.size());
    return double(widest) * fontSize * 0.5;
  }
};

}  // namespace vostrel::app::diagram::testing
