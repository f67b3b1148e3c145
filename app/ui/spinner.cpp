#include "app/ui/spinner.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

#include "app/ui/theme.h"
#include "app/ui/theme_style.h"

namespace vostrel::app {

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent) {
  setObjectName("busySpinner");
  setFixedSize(size, size);
  turn_.setInterval(80);
  connect(&turn_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusySpinner::showEvent(QShowEvent*) {
  if (theme::busyAnimation()) turn_.start();
}

void BusySpinner::hideEvent(QHideEvent*) { turn_.stop(); }

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = std::max(2.0, width() / 8.0);
  p.setPen(QPen(QColor::fromRgba(theme::kPrimary), stroke, Qt::SolidLine, Qt::RoundCap));
  const QRectF arc = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
  p.drawArc(arc, -angle_ * 16, 270 * 16);
}

}  // namespace vostrel::app
