#pragma once

#include <QPainter>
#include <QSizeF>

namespace vostrel::app::diagram {

// Draws one laid-out diagram onto any paint device, in the logical pixels of its layout.
class DiagramPainter {
 public:
  virtual ~DiagramPainter() = default;
  virtual void paint(QPainter& painter, QSizeF size) const = 0;
  // Whether a surface that `previous` painted must be painted again. Pure: it compares what both hold.
  virtual bool shouldRepaint(const DiagramPainter& previous) const = 0;
};

}  // namespace vostrel::app::diagram
