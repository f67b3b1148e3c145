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

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  turn_.setInterval(80);
  connect(&turn_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void Spinner::showEvent(QShowEvent*) {
  if (theme::busyAnimation()) turn_.start();
}

void Spinner::hideEvent(QHideEvent*) { turn_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = std::max(2.0, width() / 8.0);
  p.setPen(QPen(QColor::fromRgba(theme::kPrimary), stroke, Qt::SolidLine, Qt::RoundCap));
  const QRectF arc = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
  p.drawArc(arc, -angle_ * 16, 270 * 16);
}

}  // namespace vostrel::app::chat_style
