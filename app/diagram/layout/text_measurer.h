#pragma once

#include <QString>

namespace vostrel::app::diagram {

// Widths of text in the default font, for the layouts that measure labels. The product measures with the
// font metrics of the paint device; exact tests use a fixed advance per UTF-16 unit.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The width of the widest "\n"-separated line at `fontSize` logical pixels and `weight` (400 normal,
  // 700 bold).
  virtual double width(const QString& text, double fontSize, int weight = 400) const = 0;
};

}  // namespace vostrel::app::diagram
