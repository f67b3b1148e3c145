/*
 * Draws a looping press hint over a child widget: a label bubble, a hand and a widening ring.
 * `ReviewSetupGuide` owns the clock: showing it calls `applyMotion`, which starts a timer, and
 * each `tick` turns elapsed time into a cycle value from 0 up to 1 and asks the overlay to
 * repaint. The overlay reads that value while painting and passes it through `pressProgress`, so
 * timing and drawing meet only there.
 */
#include "app/widgets/review_setup_guide.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {
// Empty means no override, and animations are then allowed.
std::optional<bool> gMotionOverride;
constexpr std::int64_t kCycleMs = 1600;
constexpr std::int64_t kGuideFrameMs = 16;

class GuideOverlay final : public QWidget {
 public:
  GuideOverlay(QString label, QColor accent, ReviewSetupGuide* guide)
      : QWidget(guide), label_(std::move(label)), accent_(std::move(accent)), guide_(guide) {
    setObjectName("review-guide-overlay");
    // Clicks pass through to the child, which stays usable under the hint.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawPressMark(p);
    drawBubble(p);
  }

 private:
  QColor accentAt(double opacity) const {
    QColor c = accent_;
    // This replaces the accent's own alpha, it does not multiply it.
    c.setAlphaF(opacity);
    return c;
  }

  void drawPressMark(QPainter& p) {
    const double progress = pressProgress(guide_->cycleValue());
    // The centre is 18 px from the right edge and 12 px from the bottom: (182, 88) in a 200x100
    // widget.
    const QPointF centre(width() - 8 - 10, height() - 2 - 10);
    if (progress > 0) {
      // Halfway through the press the scale is 1.05, the radius 9.75 and the opacity 0.175. The
      // 0.75 taken off is half the pen, so the ring's outer edge lies at 10 times the scale.
      const double scale = 0.6 + 0.9 * progress;
      p.setPen(QPen(accentAt((1 - progress) * 0.35), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(centre, 10 * scale - 0.75, 10 * scale - 0.75);
    }
    // The sine is 0 at both ends of the press, so the hand shrinks to 0.82 midway and is back at
    // full size when progress drops to 0, without a jump.
    const double iconScale = 1 - 0.18 * std::sin(std::numbers::pi * progress);
    p.save();
    p.translate(centre);
    p.scale(iconScale, iconScale);
    drawHand(p, accentAt(0.55));
    p.restore();
  }

  // A pointing hand of 18 px around the origin: the index finger up, the folded fingers and the
  // thumb below it.
  static void drawHand(QPainter& p, const QColor& color) {
    QPainterPath hand;
    hand.addRoundedRect(QRectF(-3.6, -9, 3.6, 10.5), 1.8, 1.8);     // index finger
    hand.addRoundedRect(QRectF(-3.6, -2.5, 10.6, 11.5), 3.2, 3.2);  // palm
    hand.addRoundedRect(QRectF(-0.4, -3.4, 3.2, 5), 1.6, 1.6);      // middle knuckle
    hand.addRoundedRect(QRectF(2.6, -2.8, 3.0, 4.5), 1.5, 1.5);     // ring knuckle
    hand.addRoundedRect(QRectF(5.2, -1.8, 2.6, 4), 1.3, 1.3);       // little knuckle
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-7.6, -0.5, 6.5, 3.2), 1.6, 1.6);
    QTransform tilt;
    // Qt applies the last of these calls first: the pivot (-3.6, 1.2) moves to the origin, the
    // thumb turns by 38 degrees, and the pivot moves back.
    tilt.translate(-3.6, 1.2);
    tilt.rotate(38);
    tilt.translate(3.6, -1.2);
    hand.addPath(tilt.map(thumb));
    // The default odd-even rule would leave holes where fingers and palm overlap. Filling a single
    // path also gives the translucent colour one even tone.
    hand.setFillRule(Qt::WindingFill);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(hand.simplified());
  }

  void drawBubble(QPainter& p) {
    const QFont font = paint::pixelFont(12, 500);
    const QFontMetrics fm(font);
    // The tip of the tail lies at 45% of the height, y = 90 in a widget 200 px high, and the box
    // is stacked upwards from it.
    const double bottom = height() - 0.55 * height();
    const double tailH = 5, boxH = fm.height() + 10;
    const double maxW = width() - 8;
    // Leaves 10 px of padding on each side: a width of 160 allows a box of 152 and a text of 132
    // before it is elided.
    const QString text = fm.elidedText(label_, Qt::ElideRight, static_cast<int>(maxW - 20));
    const double boxW = std::min(maxW, fm.horizontalAdvance(text) + 20.0);
    const QRectF box((width() - boxW) / 2, bottom - tailH - boxH, boxW, boxH);
    for (int i = 3; i >= 1; --i) {  // soft shadow
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 8));
      p.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(accentAt(0.35), 1));
    p.drawRoundedRect(box, 8, 8);
    p.setFont(font);
    p.setPen(accent_);
    p.drawText(box, Qt::AlignCenter, text);
    // The tail: filled white, then outlined faintly.
    const QPolygonF tail{{box.center().x() - 5, box.bottom() - 0.5}, {box.center().x() + 5, box.bottom() - 0.5},
                         {box.center().x(), box.bottom() + tailH}};
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(tail);
    p.setPen(QPen(accentAt(0.35), 1));
    // Just the two slanted sides are outlined. The white fill has covered the box's border between
    // them, so box and tail read as one shape.
    p.drawLine(tail[0] + QPointF(0, 0.5), tail[2]);
    p.drawLine(tail[1] + QPointF(0, 0.5), tail[2]);
  }

  QString label_;
  QColor accent_;
  ReviewSetupGuide* guide_;
};
}  // namespace

bool MotionPreference::animationsAllowed() {
  return gMotionOverride.value_or(true);
}

void MotionPreference::overrideForTests(std::optional<bool> allowed) {
  gMotionOverride = allowed;
}

double pressProgress(double v) {
  // The press takes the first 35% of the cycle, 560 of 1600 ms, and the rest is a pause at 0. A
  // value of 0.175 gives 0.5.
  return v < 0.35 ? v / 0.35 : 0.0;
}

ReviewSetupGuide::ReviewSetupGuide(const QString& label, QColor accent, QWidget* child, Timers& timers,
                                   QWidget* parent)
    : QWidget(parent), child_(child), timers_(timers) {
  setObjectName("reviewSetupGuide");
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child_);
  overlay_ = new GuideOverlay(label, std::move(accent), this);
  overlay_->raise();
}

ReviewSetupGuide::~ReviewSetupGuide() = default;

void ReviewSetupGuide::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyMotion();
}

void ReviewSetupGuide::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(rect());
  overlay_->raise();
}

void ReviewSetupGuide::applyMotion() {
  // A guide frozen at a point of its cycle stays there, shown again or not.
  if (frozen_) return;
  if (!MotionPreference::animationsAllowed()) {
    ticker_.reset();
    value_ = 0;
    overlay_->update();
    return;
  }
  // A timer from an earlier show keeps going; a second one would restart the cycle.
  if (ticker_) return;
  // The start is moved back by the part already played, so a value of 0.25 resumes 400 ms into the
  // cycle.
  startedAt_ = timers_.nowMs() - static_cast<std::int64_t>(value_ * kCycleMs);
  ticker_ = timers_.start(kGuideFrameMs, [this] { tick(); });
}

void ReviewSetupGuide::tick() {
  // Taken from the clock and not from a count of ticks, so late ticks do not slow the cycle: 4000
  // ms after the start gives 800 / 1600 = 0.5.
  value_ = static_cast<double>((timers_.nowMs() - startedAt_) % kCycleMs) / kCycleMs;
  overlay_->update();
  ticker_ = timers_.start(kGuideFrameMs, [this] { tick(); });
}

void ReviewSetupGuide::freezeAt(double value) {
  // The flag makes `applyMotion` return early, so a later show does not start the timer again.
  // Freezing at 0.175 holds the press at its midpoint.
  frozen_ = true;
  ticker_.reset();
  value_ = value;
  overlay_->update();
}

}  // namespace vostrel::app
