/*
 * Draws a round button that floats over its host, runs a callback on a tap and can be dragged to
 * either side edge. The resting place is held as a side and a top; a drag adds an offset kept
 * apart from them until release. Mouse, key and host-resize handlers change this state, and place
 * turns it into a position. dragBy and endDrag do nothing unless beginDrag came first.
 */
#include "app/widgets/movable_fullscreen_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>

#include "app/ui/icons.h"

namespace vostrel::app {

namespace {
constexpr QRgb kSurface = 0xE6FFFFFF;  // white at 90 %
constexpr QRgb kIconColor = 0xFF212121;
constexpr QRgb kShadow = 0x33000000;
}  // namespace

MovableFullscreenButton::MovableFullscreenButton(std::function<void()> onTap, QWidget* host)
    : QAbstractButton(host), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("fullscreenExitButton"));
  setToolTip(QStringLiteral("退出全屏"));
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  if (host) host->installEventFilter(this);
  place(false);
  raise();
}

// In a host 800 wide, the right side gives x = 800 - 40 - 8 = 752 and the left gives 8.
QPoint MovableFullscreenButton::dockedPos() const {
  const int w = parentWidget() ? parentWidget()->width() : kSize + 2 * kEdge;
  const int x = onLeft_ ? kEdge : w - kSize - kEdge;
  return {x, int(top_) + kEdge};
}

void MovableFullscreenButton::place(bool animate) {
  const QPoint target = dragging_ ? dockedPos() + QPoint(int(dragDx_), int(dragDy_)) : dockedPos();
  // A slide still running would go on writing pos against the new target.
  if (slide_) slide_->stop();
  if (animate && animated_ && !dragging_) {
    slide_ = new QPropertyAnimation(this, "pos", this);
    slide_->setDuration(kSlideMs);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    // With no start value set, the slide begins wherever the button stands now.
    slide_->setEndValue(target);
    slide_->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    move(target);
  }
}

void MovableFullscreenButton::beginDrag() {
  dragDx_ = dragDy_ = 0;
  dragging_ = true;
  place(false);
}

void MovableFullscreenButton::dragBy(QPointF delta) {
  if (!dragging_) return;
  dragDx_ += delta.x();
  dragDy_ += delta.y();
  place(false);
}

void MovableFullscreenButton::endDrag() {
  if (!dragging_) return;
  const int w = parentWidget() ? parentWidget()->width() : 0, h = parentWidget() ? parentWidget()->height() : 0;
  const double dockedX = onLeft_ ? kEdge : w - kSize - kEdge;
  const double centre = dockedX + dragDx_ + kSize / 2.0;
  // A top of -kEdge puts the button flush with the host's upper edge. The inner max matters in a
  // host under 40 high, where the upper bound would fall below the lower one, which std::clamp
  // does not allow.
  top_ = std::clamp(top_ + dragDy_, double(-kEdge), std::max(double(-kEdge), double(h - kSize - kEdge)));
  // Dragged -400 from x = 752 in a host 800 wide, the centre is 372, so it docks left; a centre of
  // exactly 400 docks right.
  onLeft_ = w / 2.0 > centre;
  dragging_ = false;
  dragDx_ = dragDy_ = 0;
  place(true);
}

void MovableFullscreenButton::cancelDrag() {
  dragDx_ = dragDy_ = 0;
  dragging_ = false;
  place(false);
}

void MovableFullscreenButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  // Global positions, since local ones would shift as the button moves under the pointer.
  pressAt_ = lastAt_ = event->globalPosition();
}

void MovableFullscreenButton::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPointF at = event->globalPosition();
  if (!dragging_ && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
    beginDrag();
    // The whole way since the press, so the button catches up with the pointer.
    dragBy(at - pressAt_);
  } else if (dragging_) {
    dragBy(at - lastAt_);
  }
  lastAt_ = at;
}

void MovableFullscreenButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (dragging_) {
    endDrag();
  } else if (rect().contains(event->position().toPoint()) && onTap_) {
    onTap_();
  }
}

void MovableFullscreenButton::keyPressEvent(QKeyEvent* event) {
  if (dragging_ && event->key() == Qt::Key_Escape) {
    // The moves and the release still to come are then ignored until a new press.
    pressed_ = false;
    cancelDrag();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

bool MovableFullscreenButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    // Kept inside a window that shrank.
    const int h = parentWidget()->height();
    top_ = std::clamp(top_, double(-kEdge), std::max(double(-kEdge), double(h - kSize - kEdge)));
    place(false);
  }
  return false;
}

void MovableFullscreenButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor::fromRgba(kShadow), 1));
  p.setBrush(QColor::fromRgba(kSurface));
  p.drawEllipse(r);
  const double m = (kSize - kIcon) / 2.0;
  icons::paint(p, icons::Icon::exitFullScreen, QRectF(m, m, kIcon, kIcon), QColor::fromRgba(kIconColor));
}

}  // namespace vostrel::app
