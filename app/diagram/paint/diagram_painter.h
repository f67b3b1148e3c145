#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

namespace vostrel::app::diagram {

// Draws one laid-out diagram onto any paint device, in the logical pixels of its layout.
class DiagramPainter {
 public:
  virtual ~DiagramPainter() = default;
  virtual void paint(QPainter& painter, QSizeF size) const = 0;
  // Only what meets `exposed` need be drawn; painters without an index of their parts draw everything.
  virtual void paintExposed(QPainter& painter, QSizeF size, const QRectF& exposed) const {
    (void)exposed;
    paint(painter, size);
  }
  // The size that holds everything paint draws, at least the laid-out size.
  virtual QSizeF paintedSize(QSizeF laidOut) const { return laidOut; }
  // Whether a surface that `previous` painted must be painted again. Pure: it compares what both hold.
  virtual bool shouldRepaint(const DiagramPainter& previous) const = 0;
};

}  // namespace vostrel::app::diagram
