/*
 * Draws a turning arc, either as a widget or straight into a caller's painter, and swaps a
 * button's words for it. The widget's timer advances an angle and repaints, running only between
 * show and hide events.
 */
#include "app/ui/spinner.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPen>
#include <QRectF>

#include <algorithm>

#include "app/ui/theme.h"
#include "app/ui/theme_style.h"

namespace vostrel::app {

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent) {
  setObjectName("busySpinner");
  setFixedSize(size, size);
  // Twelve steps of 30 degrees make a full turn in 960 ms.
  turn_.setInterval(80);
  connect(&turn_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusySpinner::setColor(QColor color) {
  color_ = color;
  update();
}

void setButtonBusy(QAbstractButton* button, bool busy, const QString& words, QColor color) {
  auto* spinner = button->findChild<BusySpinner*>(QStringLiteral("buttonBusy"), Qt::FindDirectChildrenOnly);
  if (!busy) {
    if (spinner) spinner->hide();
    button->setText(words);
    return;
  }
  // The words go in first so that sizeHint() measures them; the minimum size only grows and stays
  // raised afterwards.
  button->setText(words);
  button->setMinimumSize(button->minimumSize().expandedTo(button->sizeHint()));
  button->setText(QString());
  if (!spinner) {
    spinner = new BusySpinner(16, button);
    spinner->setObjectName(QStringLiteral("buttonBusy"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(spinner, 0, Qt::AlignCenter);
  }
  spinner->setColor(color);
  spinner->show();
}

void BusySpinner::showEvent(QShowEvent*) {
  // The setting is read only here, so changing it affects a visible spinner at its next showing.
  if (theme::busyAnimation()) turn_.start();
}

void BusySpinner::hideEvent(QHideEvent*) { turn_.stop(); }

void paintBusyArc(QPainter& p, const QRectF& box, int angle, QColor color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = std::max(2.0, box.width() / 8.0);
  p.setPen(QPen(color.isValid() ? color : QColor::fromRgba(theme::kPrimary), stroke, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt counts sixteenths of a degree counterclockwise, so the minus sign turns the arc clockwise.
  p.drawArc(box.adjusted(stroke, stroke, -stroke, -stroke), -angle * 16, 270 * 16);
  p.restore();
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBusyArc(p, QRectF(rect()), angle_, color_);
}

}  // namespace vostrel::app
