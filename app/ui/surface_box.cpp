#include "app/ui/surface_box.h"

#include <QPainter>

#include "app/ui/theme.h"

namespace vostrel::app {

SurfaceBox::SurfaceBox(QWidget* parent, int radius) : QWidget(parent), radius_(radius) {}

void SurfaceBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(theme::kSurface));
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace vostrel::app
