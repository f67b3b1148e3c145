/*
 * Tells a tap from a hold and runs a countdown while the hold lasts. An event filter on the
 * wrapper and its child widgets feeds press() and release(); when the platform's hold interval has
 * passed, CountdownController starts ticking, and reaching the end triggers onComplete. Letting go
 * or leaving earlier resets it. Rings keep no progress of their own: they repaint on the
 * controller's changed signal.
 */
#include "app/widgets/long_press_countdown.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/theme.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {
constexpr std::int64_t kCountdownFrameMs = 16;
}

// At least 1 ms, so tick() never divides by zero.
CountdownController::CountdownController(Timers& timers, std::int64_t durationMs, QObject* parent)
    : QObject(parent), timers_(timers), durationMs_(std::max<std::int64_t>(1, durationMs)) {}

void CountdownController::forward() {
  startedAt_ = timers_.nowMs();
  value_ = 0;
  ticker_ = timers_.start(kCountdownFrameMs, [this] { tick(); });
  emit changed();
}

void CountdownController::tick() {
  // Progress comes from the clock, not from the number of ticks, so late timers do not lengthen
  // the countdown.
  const double v = static_cast<double>(timers_.nowMs() - startedAt_) / static_cast<double>(durationMs_);
  value_ = std::min(1.0, v);
  if (value_ >= 1.0) {
    ticker_.reset();
    // Listeners see the value 1.0 before finished is sent, because the handler of finished resets
    // it to 0.
    emit changed();
    emit finished();
    return;
  }
  // The last wait is cut to what is left: 1992 ms into 2000, it is 8 ms instead of 16.
  ticker_ = timers_.start(std::min(kCountdownFrameMs, durationMs_ - (timers_.nowMs() - startedAt_)), [this] { tick(); });
  emit changed();
}

void CountdownController::stop() {
  ticker_.reset();
}

void CountdownController::reset() {
  ticker_.reset();
  value_ = 0;
  emit changed();
}

void CountdownController::setValue(double value) {
  ticker_.reset();
  value_ = std::clamp(value, 0.0, 1.0);
  emit changed();
}

int ringNumber(double value) {
  return static_cast<int>(std::ceil(2 * (1 - value)));
}

namespace {
class Ring final : public QWidget {
 public:
  Ring(CountdownController& controller, bool showSeconds, int size, double stroke, QWidget* parent)
      : QWidget(parent), controller_(&controller), showSeconds_(showSeconds), stroke_(stroke) {
    setObjectName("countdownRing");
    setFixedSize(size, size);
    connect(&controller, &CountdownController::changed, this, qOverload<>(&QWidget::update));
    // A ring whose chip went with its countdown shows nothing and takes no room.
    connect(&controller, &QObject::destroyed, this, &QWidget::hide);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The guarded pointer turns null when the controller is destroyed, so a late repaint draws
    // nothing.
    if (!controller_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double inset = stroke_ / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPen track(QColor::fromRgba(0xFFE0E0E0), stroke_);
    p.setPen(track);
    p.drawEllipse(box);
    QPen progress(QColor::fromRgba(0xFF1976D2), stroke_);
    progress.setCapStyle(Qt::FlatCap);
    p.setPen(progress);
    // The arc starts at the top, and the minus sign makes it run clockwise: a value of 0.25 gives
    // -1440 sixteenths, a quarter turn.
    p.drawArc(box, 90 * 16, -static_cast<int>(std::lround(controller_->value() * 360 * 16)));
    const int n = ringNumber(controller_->value());
    if (showSeconds_ && n > 0) {
      p.setFont(paint::pixelFont(10, 600));
      p.drawText(rect(), Qt::AlignCenter, QString::number(n));
    }
  }

 private:
  QPointer<CountdownController> controller_;
  bool showSeconds_;
  double stroke_;
};
}  // namespace

QWidget* LongPressCountdown::buildRing(CountdownController& controller, bool showSeconds, int size,
                                       double strokeWidth, QWidget* parent) {
  return new Ring(controller, showSeconds, size, strokeWidth, parent);
}

LongPressCountdown::LongPressCountdown(QWidget* child, Timers& timers, LongPressCountdownOptions options,
                                       QWidget* parent)
    : QWidget(parent), child_(child), timers_(timers), options_(std::move(options)),
      controller_(new CountdownController(timers, options_.durationMs, this)) {
  setObjectName("longPressCountdown");
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child_);
  watch(this);
  connect(controller_, &CountdownController::finished, this, &LongPressCountdown::onComplete);
}

LongPressCountdown::~LongPressCountdown() = default;

// Goes down the whole widget tree, since a press is delivered to the innermost widget first.
void LongPressCountdown::watch(QObject* object) {
  object->installEventFilter(this);
  for (QObject* c : object->children()) {
    if (c->isWidgetType()) watch(c);
  }
}

bool LongPressCountdown::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // Widgets added later are watched as well, so presses on them count too.
    case QEvent::ChildAdded: {
      QObject* added = static_cast<QChildEvent*>(event)->child();
      if (added->isWidgetType()) watch(added);
      break;
    }
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click; without this case its release
    // would find no press and the tap would be lost.
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        press();
        // Consuming the event keeps the child from reacting to the same press.
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        release();
        return true;
      }
      break;
    case QEvent::Leave:
    case QEvent::Hide:
      // Only leaving or hiding the wrapper itself cancels, not moving between its children.
      // Clearing pressed_ makes the later release a no-op.
      if (watched == this && pressed_) {
        pressed_ = false;
        holdTimer_.reset();
        if (longPressed_) cancelLongPress();
        longPressed_ = false;
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void LongPressCountdown::press() {
  pressed_ = true;
  longPressed_ = false;
  holdTimer_ = timers_.start(QGuiApplication::styleHints()->mousePressAndHoldInterval(), [this] {
    holdTimer_.reset();
    longPressed_ = true;
    startLongPress();
  });
}

void LongPressCountdown::release() {
  if (!pressed_) return;
  pressed_ = false;
  holdTimer_.reset();
  // Still set after a completed countdown, so letting go afterwards does not count as a tap as
  // well.
  if (longPressed_) {
    longPressed_ = false;
    cancelLongPress();
    return;
  }
  if (options_.onTap) options_.onTap();
}

void LongPressCountdown::startLongPress() {
  if (controller_->running() || controller_->completed()) return;
  controller_->forward();
  if (options_.onCountdownChanged) options_.onCountdownChanged(true, *controller_);
}

void LongPressCountdown::cancelLongPress() {
  if (!controller_->running() && !controller_->completed()) return;
  controller_->reset();
  if (options_.onCountdownChanged) options_.onCountdownChanged(false, *controller_);
}

void LongPressCountdown::onComplete() {
  controller_->reset();
  // The end is reported before the action runs, so a host has dropped its ring by the time
  // onComplete is called.
  if (options_.onCountdownChanged) options_.onCountdownChanged(false, *controller_);
  if (options_.onComplete) options_.onComplete();
}

}  // namespace vostrel::app
