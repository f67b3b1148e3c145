#pragma once

#include <QColor>
#include <QPen>
#include <QSizeF>

class QPainter;

namespace vostrel::app {

// The dashed pill outline of the "add" capsules: radius 14, width 1, 3 on and 3 off along the
// outline from where its path begins.
class DashedCapsulePainter {
 public:
  static constexpr double kRadius = 14;
  static constexpr double kDash = 3;
  static constexpr double kGap = 3;

  explicit DashedCapsulePainter(QColor color) : color_(color) {}
  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const DashedCapsulePainter& previous) const { return previous.color_ != color_; }
  QPen pen() const;

 private:
  QColor color_;
};

}  // namespace vostrel::app
