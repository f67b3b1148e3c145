#pragma once

#include "app/diagram/layout/text_measurer.h"

namespace vostrel::app::diagram {

// Widths from the font metrics of the default font, as the painters draw it.
class QtTextMeasurer final : public TextMeasurer {
 public:
  double width(const QString& text, double fontSize, int weight = 400) const override;
};

}  // namespace vostrel::app::diagram
