#include "app/screens/ai/chat_style.h"

#include <QPointer>
#include <QPainter>

#include <algorithm>

#include "app/ui/theme_style.h"

namespace vostrel::app::chat_style {

Box::Box(QRgb fill, QRgb edge, int radius, QWidget* parent)
    : QWidget(parent), fill_(fill), edge_(edge), radius_(radius) {}

void Box::setColors(QRgb fill, QRgb edge) {
  fill_ = fill;
  edge_ = edge;
  update();
}

void Box::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(edge_ ? QPen(QColor::fromRgba(edge_), 1) : Qt::NoPen);
  p.setBrush(QColor::fromRgba(fill_));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

}  // namespace vostrel::app::chat_style
