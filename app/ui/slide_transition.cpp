/*
 * Plays a page change as an animation of two still pictures on a child widget laid over the pages.
 * tick() turns elapsed clock time into eased_, and the moving* methods derive offset, scale and
 * opacity from that one value for paintEvent. Each tick arms the next until time is up, when
 * finish() hides the widget and has it deleted.
 */
#include "app/ui/slide_transition.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace vostrel::app {

SlideTransition::SlideTransition(QWidget* over, QPixmap before, QPixmap after, bool forward, Timers& timers,
                                 Kind kind)
    : QWidget(over), before_(std::move(before)), after_(std::move(after)), forward_(forward), timers_(timers),
      kind_(kind), startedAt_(timers.nowMs()) {
  setObjectName("slideTransition");
  // Only a picture: input reaches the real page beneath at once.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(over->rect());
  over->installEventFilter(this);
  show();
  raise();
  ticker_ = timers_.start(kFrameMs, [this] { tick(); });
}

SlideTransition::~SlideTransition() = default;

double SlideTransition::movingScale() const {
  if (kind_ == Kind::slide) return 1;
  return 0.95 + 0.05 * (forward_ ? eased_ : 1 - eased_);
}

double SlideTransition::movingOpacity() const {
  if (kind_ == Kind::slide) return 1;
  return forward_ ? eased_ : 1 - eased_;
}

int SlideTransition::movingX() const {
  if (kind_ == Kind::scaleFade) return 0;
  const double w = width();
  // With a width of 400 and eased_ at 0.25, a push stands at 300 and a pop at 100.
  return static_cast<int>(forward_ ? w * (1 - eased_) : w * eased_);
}

void SlideTransition::tick() {
  const std::int64_t duration = kind_ == Kind::scaleFade ? kScaleFadeMs : kDurationMs;
  const double t = std::min(1.0, static_cast<double>(timers_.nowMs() - startedAt_) / duration);
  eased_ = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
  update();
  if (t >= 1) {
    finish();
    return;
  }
  // The last frame lands on the end.
  const std::int64_t left = duration - (timers_.nowMs() - startedAt_);
  // At 192 ms of 200 the next wait is 8 ms, not 16.
  ticker_ = timers_.start(std::min(kFrameMs, left), [this] { tick(); });
}

void SlideTransition::finish() {
  ticker_.reset();
  hide();
  // Deletion waits for the event loop because tick() may still be running on this object.
  deleteLater();
}

void SlideTransition::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The page that stays is drawn still; the other one moves over it with a faint shadow edge.
  const QPixmap& still = forward_ ? before_ : after_;
  const QPixmap& moving = forward_ ? after_ : before_;
  p.drawPixmap(0, 0, still);
  if (kind_ == Kind::scaleFade) {
    const double s = movingScale();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(movingOpacity());
    // Half the lost size goes on each side, so the picture scales about its centre: at 0.95 a
    // width of 400 shifts by 10.
    p.translate(width() * (1 - s) / 2, height() * (1 - s) / 2);
    p.scale(s, s);
    p.drawPixmap(0, 0, moving);
    return;
  }
  const int x = movingX();
  // The shade covers only the strip left of the moving picture, its alpha reaching 34 when a push
  // ends and falling from 34 to 0 in a pop.
  p.fillRect(QRect(0, 0, x, height()), QColor(0, 0, 0, static_cast<int>(0x22 * (forward_ ? eased_ : 1 - eased_))));
  p.drawPixmap(x, 0, moving);
}

bool SlideTransition::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

}  // namespace vostrel::app
