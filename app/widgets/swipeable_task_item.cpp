/*
 * Turns a horizontal drag on a child widget into a row action, while the row paints a capsule in
 * the strip the child uncovers. The filter on the child waits until a press has moved far enough
 * sideways, then feeds the drag steps, which change one shared value, `extent_`. Placement,
 * capsule text and the action at release are all read from that value. The action runs at once on
 * release; the child returns to its place when the release timer fires.
 */
#include "app/widgets/swipeable_task_item.h"

#include <QApplication>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

#include "app/ui/theme.h"
#include "app/widgets/task_widgets_style.h"

namespace vostrel::app {

TaskStatus swipeTargetStatus(double extent, double rowWidth) {
  const double r = extent / (0.5 * rowWidth);
  if (r < 0.33) return TaskStatus::todo;
  if (r < 0.66) return TaskStatus::inProgress;
  return TaskStatus::done;
}

// On a row 400 wide a right swipe must start strictly between 0 and 100, a left one beyond 240. A
// `dx` of zero or a start elsewhere gives none, and `dragUpdate` then asks again on its next step.
SwipeDirection swipeDirectionFor(double dx, double startX, double rowWidth, bool canSwipeLeft) {
  if (dx > 0 && startX > 0 && startX < 0.25 * rowWidth) return SwipeDirection::right;
  if (dx < 0 && canSwipeLeft && startX > 0.6 * rowWidth) return SwipeDirection::left;
  return SwipeDirection::none;
}

// Right stops at half the row, so the ratio in `swipeTargetStatus` stays at or below 1; left stops
// at 80 pixels whatever the width. Both also stop at 0, so a swipe pulled back past its start
// can't turn into the opposite one.
double clampSwipeExtent(SwipeDirection direction, double extent, double rowWidth) {
  if (direction == SwipeDirection::right) return std::clamp(extent, 0.0, 0.5 * rowWidth);
  if (direction == SwipeDirection::left) return std::clamp(extent, -80.0, 0.0);
  return extent;
}

SwipeableTaskItem::SwipeableTaskItem(QWidget* child, Timers& timers, Inputs inputs, QWidget* parent)
    : QWidget(parent), child_(child), timers_(timers), inputs_(std::move(inputs)) {
  setObjectName("swipeableTaskItem");
  child_->setParent(this);
  // The child covers the row and gets the mouse events first, so the row watches them through a
  // filter.
  child_->installEventFilter(this);
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

// A drag underway keeps its extent and direction; its next step reads the new inputs.
void SwipeableTaskItem::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
}

double SwipeableTaskItem::rowWidth() const {
  // At least 1, because the extent is divided by half of this and a row not yet laid out may have
  // no width.
  return std::max(1, width());
}

// Up to 20 pixels either way there is no text, and `paintEvent` then draws nothing. Further right
// the text names the status that the current extent picks, the same one `dragEnd` would report.
QString SwipeableTaskItem::capsuleText() const {
  if (extent_ > 20) return QString::fromUtf8(task_style::statusLook(swipeTargetStatus(extent_, rowWidth())).text);
  if (extent_ < -20) return QStringLiteral("子任务");
  return {};
}

void SwipeableTaskItem::dragStart(double x) {
  startX_ = x;
  qDebug().noquote() << "[Swipe] start x=" << x;
  emit dragStarted();
}

// `dx` is the step since the last move, not the distance from the press.
void SwipeableTaskItem::dragUpdate(double dx) {
  if (!inputs_.enabled) return;
  const double w = rowWidth();
  // Decided once and then kept until `dragEnd` clears it, so later steps may go back and forth
  // without a new check of the start zone.
  if (direction_ == SwipeDirection::none) direction_ = swipeDirectionFor(dx, startX_, w, inputs_.canSwipeLeft);
  if (direction_ == SwipeDirection::none) return;
  // The sum is clamped at each step, so pull beyond the limit isn't stored: at 200 of 200 a
  // further 50 is lost, and a step of -10 gives 190 at once.
  extent_ = clampSwipeExtent(direction_, extent_ + dx, w);
  qDebug().noquote() << "[Swipe] update dx=" << dx << "extent=" << extent_ << "capsule=" << capsuleText();
  place();
  update();
}

void SwipeableTaskItem::dragEnd() {
  if (!inputs_.enabled) return;
  const double w = rowWidth();
  if (extent_ > 0) {
    // Five percent of the half width: 10 pixels on a row 400 wide. A shorter pull changes nothing.
    if (extent_ > 0.05 * (0.5 * w)) {
      const TaskStatus target = swipeTargetStatus(extent_, w);
      qDebug().noquote() << "[Swipe] end status=" << QString::fromStdString(toString(target));
      // A pull that ends on the status the task already has reports nothing.
      if (target != inputs_.status && inputs_.onStatusChange) inputs_.onStatusChange(target);
    }
  } else if (extent_ < 0 && inputs_.canSwipeLeft) {
    if (extent_ < -4 && inputs_.onEnterSubtask) {
      qDebug().noquote() << "[Swipe] end subtask";
      inputs_.onEnterSubtask();
    }
  }
  // The extent stays as it is until the timer fires, so the capsule remains visible for
  // `kReleaseMs` after the action. The row may be destroyed in that time, hence the guarded
  // pointer.
  direction_ = SwipeDirection::none;
  QPointer<SwipeableTaskItem> self(this);
  release_ = timers_.start(kReleaseMs, [self] {
    if (!self) return;
    self->extent_ = 0;
    self->place();
    self->update();
  });
}

// The press passes through, so the child can begin its own handling. Once the drag has started,
// moves and the release are swallowed: the child sees no release, and `dragStarted` is its sign to
// stop.
bool SwipeableTaskItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched != child_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        // Mapped from the global position into the row, since the child itself moves with the
        // extent and its own coordinates would shift under the drag.
        pressAt_ = mapFromGlobal(e->globalPosition());
        lastX_ = pressAt_.x();
      }
      return false;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return false;
      const QPointF at = mapFromGlobal(e->globalPosition());
      if (!dragging_) {
        if ((at - pressAt_).manhattanLength() < QApplication::styleHints()->startDragDistance()) return false;
        // A sideways move is a swipe; a mostly vertical one is left to the list.
        if (std::abs(at.x() - pressAt_.x()) < std::abs(at.y() - pressAt_.y())) return false;
        dragging_ = true;
        dragStart(pressAt_.x());
      }
      // `lastX_` still holds the press position on the first step, so the distance covered before
      // the drag was recognised counts too.
      dragUpdate(at.x() - lastX_);
      lastX_ = at.x();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      pressed_ = false;
      if (dragging_) {
        dragging_ = false;
        dragEnd();
        return true;
      }
      return false;
    }
    default: return false;
  }
}

void SwipeableTaskItem::place() {
  // The child keeps the row's full size and only shifts, which bares a strip on the side it
  // leaves.
  child_->setGeometry(int(std::round(extent_)), 0, width(), height());
}

void SwipeableTaskItem::resizeEvent(QResizeEvent*) {
  place();
}

QSize SwipeableTaskItem::sizeHint() const {
  return child_->sizeHint();
}

bool SwipeableTaskItem::hasHeightForWidth() const {
  return child_->hasHeightForWidth();
}

int SwipeableTaskItem::heightForWidth(int width) const {
  return child_->heightForWidth(width);
}

void SwipeableTaskItem::paintEvent(QPaintEvent*) {
  const QString text = capsuleText();
  if (text.isEmpty()) return;
  // Text exists only beyond 20 pixels either way, so an extent that isn't positive here means a
  // left pull.
  QRgb fill, ink;
  if (extent_ > 0) {
    const auto look = task_style::statusLook(swipeTargetStatus(extent_, rowWidth()));
    fill = look.background;
    ink = look.foreground;
  } else {
    fill = task_style::kSubtaskFill;
    ink = task_style::kSubtaskText;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(theme::font(13, 600));
  // The text is centred, so the extra 28 leaves 14 pixels on each side.
  const double w = QFontMetricsF(p.font()).horizontalAdvance(text) + 28;
  const double h = 30;
  const double x = extent_ > 0 ? 12 : width() - 12 - w;
  const QRectF r(x, (height() - h) / 2, w, h);
  // A soft shadow under the capsule.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 28));
  p.drawRoundedRect(r.translated(0, 2), h / 2, h / 2);
  p.setBrush(QColor::fromRgba(fill));
  p.drawRoundedRect(r, h / 2, h / 2);
  p.setPen(QColor::fromRgba(ink));
  p.drawText(r, Qt::AlignCenter, text);
}

}  // namespace vostrel::app
