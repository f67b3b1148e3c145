/*
 * Paints a small fixed-size tag, and wraps a control in a long press whose completion counts only
 * while a flag is on. One LongPressCountdown reports taps, completions and countdown changes, and
 * the wrapper filters those reports without altering the hold. devMode_ decides what passes, and
 * ringShown_ remembers whether the listener has been told of a ring, so that a shown ring gets one
 * matching end.
 */
#include "app/widgets/dev_overlays/dev_marks.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/state/dev_mode.h"
#include "app/ui/theme.h"
#include "app/widgets/long_press_countdown.h"

namespace vostrel::app {

namespace {
constexpr int kFontPx = 9;
constexpr double kLineHeight = 1.2;
constexpr int kPadX = 4;
constexpr int kPadY = 1;
constexpr int kRadius = 4;
}  // namespace

LabBadge::LabBadge(QWidget* parent) : QLabel(parent) {
  setObjectName("labBadge");
  setTextFormat(Qt::PlainText);
  setText(QStringLiteral("LAB"));
  setFont(theme::font(kFontPx, QFont::Bold));
  const QFontMetrics fm(font());
  // 9 * 1.2 = 10.8 rounds up to 11, so the tag is 13 px high with its padding unless the font's
  // capitals need more.
  const int line = int(std::ceil(kFontPx * kLineHeight));
  setFixedSize(fm.horizontalAdvance(text()) + 2 * kPadX, std::max(line, fm.capHeight() + 2) + 2 * kPadY);
}

void LabBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(kAmber));
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.setPen(QColor::fromRgba(theme::kOnPrimary));
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

DevGatedLongPress::DevGatedLongPress(QWidget* child, Timers& timers, bool devMode, DevGatedLongPressOptions options,
                                     QWidget* parent)
    : QWidget(parent), devMode_(devMode), options_(std::move(options)) {
  setObjectName("devGatedLongPress");
  LongPressCountdownOptions o;
  o.onTap = [this] {
    if (options_.onTap) options_.onTap();
  };
  o.onComplete = [this] {
    // The flag is read when the hold completes, not when it starts, so switching it off mid-hold
    // drops the action.
    if (devMode_ && options_.onComplete) options_.onComplete();
  };
  o.onCountdownChanged = [this](bool running, CountdownController& c) { countdownChanged(running, c); };
  o.durationMs = kHoldMs;
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  hold_ = new LongPressCountdown(child, timers, std::move(o), this);
  box->addWidget(hold_);
}

void DevGatedLongPress::countdownChanged(bool running, CountdownController& controller) {
  // Outside developer mode the hold runs unseen; a ring once shown is always taken down.
  if (running && !devMode_) return;
  // Once setDevMode has reported the end itself, the hold beneath may still run out; this stops a
  // second report.
  if (!running && !ringShown_) return;
  ringShown_ = running;
  if (options_.onCountdownChanged) options_.onCountdownChanged(running, controller);
}

void DevGatedLongPress::setDevMode(bool on) {
  if (devMode_ == on) return;
  devMode_ = on;
  if (!on && ringShown_) {
    ringShown_ = false;
    if (options_.onCountdownChanged) options_.onCountdownChanged(false, hold_->controller());
  }
}

void DevGatedLongPress::follow(DevModeNotifier& devMode) {
  // The signal tells of later changes only, so the present state is applied by hand first.
  setDevMode(devMode.state().enabled);
  connect(&devMode, &StateNode::changed, this, [this, d = &devMode] { setDevMode(d->state().enabled); });
}

}  // namespace vostrel::app
