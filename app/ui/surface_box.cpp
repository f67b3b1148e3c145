/*
 * Paints a widget's whole rectangle as one borderless, antialiased rounded shape, with the corner
 * radius and colour fixed at construction.
 */
#include "app/ui/surface_box.h"

#include <QPainter>


namespace vostrel::app {

SurfaceBox::SurfaceBox(QWidget* parent, int radius, QRgb fill) : QWidget(parent), radius_(radius), fill_(fill) {}

void SurfaceBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(fill_));
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace vostrel::app
