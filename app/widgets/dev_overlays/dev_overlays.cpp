/*
 * Puts developer tools over an application window: a draggable ball, a shake handler that opens a
 * tool sheet or a feedback prompt, and a panel that shows and copies a page's context. Mouse
 * events, motion samples and a shortcut come in; ShakeFeedbackWrapper turns them into navigation,
 * sheets and messages through the dependencies it was given. Holds, idling, cool-down and
 * animations are timed by the shared Timers, with their handles kept as members. Callbacks that
 * may outlive their object check a QPointer first, and flags such as sheetOpen_ and promptOpen_
 * stay set until the result of what they opened arrives.
 */
#include "app/widgets/dev_overlays/dev_overlays.h"
#include "app/support/user_facing_message.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core_bridge/app_logger.h"
#include "app/nav/nav_tracking.h"
#include "app/platform/clipboard.h"
#include "app/services/op_log.h"
#include "app/services/privacy_gate.h"
#include "app/support/console.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/surface_box.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {
namespace {

namespace st = dev_overlay_style;
constexpr int kDragStartPx = 4;
constexpr std::int64_t kRingFrameMs = 16;
constexpr std::int64_t kPageAreaMs = 250;
constexpr std::int64_t kArrowTurnMs = 200;

QString oq(const std::string& s) { return QString::fromStdString(s); }

void consoleLine(const std::string& line) { debugConsole()(line); }

}  // namespace

// ---------------------------------------------------------------------------- the ball

FloatingBall::FloatingBall(QWidget* window, Timers& timers, DevModeNotifier& devMode, Actions actions)
    : QWidget(window), window_(window), timers_(timers), devMode_(devMode), actions_(std::move(actions)) {
  setObjectName("floatingBall");
  setFixedSize(st::kBallArea, st::kBallArea);
  setAttribute(Qt::WA_TranslucentBackground);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("开发者模式"));
  ringFrames_ = new QTimer(this);
  ringFrames_->setInterval(int(kRingFrameMs));
  connect(ringFrames_, &QTimer::timeout, this, [this] { update(); });
  // The filter lets the ball react to the window's resizing, showing and new children without the
  // window knowing of it.
  if (window) window->installEventFilter(this);
  connect(&devMode_, &StateNode::changed, this, &FloatingBall::follow);
  connect(&PickMode::active(), &StateNode::changed, this, [this] { update(); });
  // The connection above reports later changes only, so the present mode is applied once here.
  follow();
}

FloatingBall::~FloatingBall() = default;

double FloatingBall::opacity() const { return idle_ ? st::kIdleOpacity : st::kActiveOpacity; }

QColor FloatingBall::colour() const {
  QColor c = QColor::fromRgba(PickMode::active().value() ? st::kBallPick : theme::kPrimary);
  c.setAlphaF(opacity());
  return c;
}

void FloatingBall::follow() {
  const bool on = devMode_.state().enabled;
  if (on) {
    // Placed before it is shown, because the event filter ignores resizes while the ball is hidden
    // and the old position may be out of date.
    place();
    show();
    raise();
  } else {
    // Without this the hold timer would still fire for a ball that is no longer on screen.
    cancelCountdown();
    hide();
  }
}

void FloatingBall::place() {
  if (!window_) return;
  const int w = window_->width(), h = window_->height();
  // Until the user drags it, the ball keeps its first place against the window's size as it is
  // now: made with the window before it has its size, it would stay in the top left corner, over
  // the header's controls.
  if (!dragged_) {
    // In a window of 1000 x 800 the first place is left 944, top 480: against the right edge, 60 %
    // of the way down.
    left_ = w - st::kBallArea;
    top_ = int(h * 0.6);
  }
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow: a
  // window 40 px wide gives max(0, -16) = 0. The clamped values are stored, so a dragged ball
  // pushed in by a shrinking window does not move back when it grows again.
  left_ = std::clamp(left_, 0, std::max(0, w - st::kBallArea));
  top_ = std::clamp(top_, 0, std::max(0, h - st::kBallArea));
  move(left_, top_);
  raise();
}

bool FloatingBall::eventFilter(QObject* watched, QEvent* event) {
  // isHidden is true only for a ball that was itself hidden, so one waiting for its window to
  // appear is still placed. The raise further down is put off to the event loop, because
  // ChildAdded arrives while the new child is still being constructed. Returning false lets the
  // window handle its events as usual.
  if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show) && !isHidden()) place();
  // Pages pushed later are children too: stay above them.
  if (watched == window_ && event->type() == QEvent::ChildAdded && isVisible()) QTimer::singleShot(0, this, [this] { raise(); });
  return false;
}

// Wakes the ball and starts the idle wait again from zero. The old handle goes first so that an
// earlier wait cannot dim the ball: with activity at 0 and at 2000 ms, it turns idle at 5000 ms,
// not at 3000.
void FloatingBall::activity() {
  idleTimer_.reset();
  if (idle_) {
    idle_ = false;
    update();
  }
  QPointer<FloatingBall> self(this);
  idleTimer_ = timers_.start(kIdleMs, [self] {
    if (!self) return;
    self->idle_ = true;
    self->update();
  });
}

void FloatingBall::startCountdown() {
  // A completed hold hides the ball, so the release that would use up this flag may never arrive;
  // left set, it would swallow the next real tap.
  suppressTap_ = false;
  activity();
  // A second start during a running hold keeps the first start time and timer.
  if (counting_) return;
  counting_ = true;
  countStartMs_ = timers_.nowMs();
  QPointer<FloatingBall> self(this);
  holdTimer_ = timers_.start(kHoldMs, [self] {
    if (self) self->onCountdownComplete();
  });
  // Repaints only; the hold itself ends by the timer above.
  ringFrames_->start();
}

void FloatingBall::cancelCountdown() {
  if (!counting_) return;
  counting_ = false;
  holdTimer_.reset();
  ringFrames_->stop();
  update();
}

void FloatingBall::onCountdownComplete() {
  // The countdown state is cleared before the mode is switched off, so follow finds nothing left
  // to cancel when that change reaches it.
  counting_ = false;
  holdTimer_.reset();
  ringFrames_->stop();
  // The lift of this press must not count as a tap.
  suppressTap_ = true;
  // The finished hold is recorded like a tap, so a further tap within 300 ms of it is ignored as
  // well.
  lastTapMs_ = timers_.nowMs();
  tappedOnce_ = true;
  (void)devMode_.setEnabled(false);
  if (actions_.exitDevModeReceipt) actions_.exitDevModeReceipt();
}

// Runs on a lift that ended no drag. The countdown is cancelled first in any case, so a short
// press never goes on to complete the hold.
void FloatingBall::onTap() {
  cancelCountdown();
  if (suppressTap_) {
    suppressTap_ = false;
    return;
  }
  const std::int64_t now = timers_.nowMs();
  // A dropped tap does not move lastTapMs_, so the gap is measured from the last accepted one: of
  // taps at 1000, 1200 and 1350 ms the second is ignored and the third acts, being 350 ms after
  // the first.
  if (tappedOnce_ && now - lastTapMs_ < kTapGapMs) return;
  lastTapMs_ = now;
  tappedOnce_ = true;
  activity();
  if (PickMode::active().value()) {
    if (actions_.exitPickMode) actions_.exitPickMode();
  } else if (actions_.openDevModeScreen) {
    actions_.openDevModeScreen();
  }
}

void FloatingBall::pressAt(QPoint local) {
  pressAt_ = local;
  dragging_ = false;
  startCountdown();
}

void FloatingBall::dragBy(QPoint delta) {
  if (!window_) return;
  if (!dragging_) {
    dragging_ = true;
    dragged_ = true;
    // Moving the ball gives up the hold; otherwise a drag longer than 2 s would switch developer
    // mode off.
    cancelCountdown();
    activity();
  }
  // Clamped on each step, so the ball cannot be dragged out of the window.
  left_ = std::clamp(left_ + delta.x(), 0, std::max(0, window_->width() - st::kBallArea));
  top_ = std::clamp(top_ + delta.y(), 0, std::max(0, window_->height() - st::kBallArea));
  move(left_, top_);
}

void FloatingBall::release() {
  if (dragging_) {
    dragging_ = false;
    // Snaps to the side nearer the ball's centre and keeps the height. In a window 1000 px wide,
    // left 480 has its centre at 508 and goes to 944, while left 470 has it at 498 and goes to 0.
    // A centre exactly in the middle goes left.
    if (window_) left_ = left_ + st::kBallArea / 2 > window_->width() / 2 ? window_->width() - st::kBallArea : 0;
    move(left_, top_);
    // Returning here keeps the end of a drag from counting as a tap.
    return;
  }
  onTap();
}

void FloatingBall::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt(event->position().toPoint());
}

void FloatingBall::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // The position is relative to the ball, which moves along with the pointer, so this is the
  // distance still to go and not the whole drag. Pressed at x 20 and moved to 30, the ball shifts
  // by 10 and the pointer is back at 20 within it.
  const QPoint delta = event->position().toPoint() - pressAt_;
  // Small jitter stays a press: a move of (2, 1) adds up to 3 and is ignored, (2, 2) reaches 4 and
  // starts the drag. Once dragging, shorter moves count too.
  if (!dragging_ && delta.manhattanLength() < kDragStartPx) return;
  dragBy(delta);
}

void FloatingBall::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) release();
}

void FloatingBall::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF area(0, 0, st::kBallArea, st::kBallArea);
  const QRectF ball = QRectF(0, 0, st::kBallSize, st::kBallSize).translated(area.center() - QPointF(st::kBallSize / 2.0, st::kBallSize / 2.0));
  // The shadow dims with the ball: alpha 43 when active (255 * 0.2 * 0.85) and 7 when idle.
  QColor shadow(0, 0, 0, int(255 * 0.2 * opacity()));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(ball.translated(0, 2));
  p.setBrush(colour());
  p.drawEllipse(ball);
  const QRectF glyph = QRectF(0, 0, 22, 22).translated(ball.center() - QPointF(11, 11));
  icons::paint(p, PickMode::active().value() ? icons::Icon::close : icons::Icon::wrench, glyph,
               QColor::fromRgba(theme::kOnPrimary));
  if (counting_) {
    const double progress = std::clamp(double(timers_.nowMs() - countStartMs_) / double(kHoldMs), 0.0, 1.0);
    QPen ring(QColor::fromRgba(theme::kOnPrimary), 2.5);
    ring.setCapStyle(Qt::RoundCap);
    // The ring fades in over the first eighth of the hold, 250 ms, so a quick tap hardly shows it:
    // at 125 ms it is half opaque.
    p.setOpacity(std::clamp(progress * 8, 0.0, 1.0));
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // Inset by half the 2.5 px pen, so that the stroke's outer edge stays within the 54 px square.
    const QRectF r = QRectF(0, 0, 54, 54).translated(1, 1).adjusted(1.25, 1.25, -1.25, -1.25);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The start
    // is thus twelve o'clock, and the negative span fills clockwise: half a hold gives -2880, or
    // 180 degrees.
    p.drawArc(r, 90 * 16, -int(progress * 360 * 16));
  }
}

// ---------------------------------------------------------------------------- the panel

Tween::Tween(Timers& timers, std::int64_t durationMs, QEasingCurve curve, std::function<void(double)> step)
    : timers_(timers), durationMs_(std::max<std::int64_t>(1, durationMs)), curve_(curve), step_(std::move(step)) {}

// May be called at any moment, also halfway through a run: at_ is kept, so a reversal starts from
// the present value without a jump. At the wanted end already, it reports the value once and
// starts no timer, so the step's handling of that end still takes place.
void Tween::run(bool forward) {
  forward_ = forward;
  if ((forward && at_ >= 1) || (!forward && at_ <= 0)) {
    ticker_.reset();
    if (step_) step_(value());
    return;
  }
  // Time before this call must not count in the new direction, so the clock restarts here even
  // when a tick is already pending.
  lastMs_ = timers_.nowMs();
  if (!ticker_) ticker_ = timers_.start(kFrameMs, [this] { tick(); });
}

void Tween::tick() {
  ticker_.reset();
  const std::int64_t now = timers_.nowMs();
  // Progress follows the time that passed, not the number of ticks: over 250 ms a tick after 16 ms
  // moves 0.064 and a late one after 50 ms moves 0.2, so delays do not lengthen the run. The
  // constructor keeps the duration at 1 or more, which rules out a division by zero.
  const double moved = double(now - lastMs_) / double(durationMs_);
  lastMs_ = now;
  at_ = std::clamp(at_ + (forward_ ? moved : -moved), 0.0, 1.0);
  const bool done = forward_ ? at_ >= 1 : at_ <= 0;
  if (!done) ticker_ = timers_.start(kFrameMs, [this] { tick(); });
  // Called last, when the position and the next tick are settled, so a step that asks running() or
  // calls run() meets a consistent state.
  if (step_) step_(value());
}

// Builds the rows once from the context it is given and keeps its own copy for the two copy
// actions. Later page changes do not reach an existing panel, so what is copied belongs to the
// same page as the rows shown.
RouteInfoPanel::RouteInfoPanel(const CurrentPageContext& context, platform::Clipboard* clipboard, Timers& timers,
                               QWidget* parent)
    : QWidget(parent), context_(context), clipboard_(clipboard), timers_(timers) {
  setObjectName("routeInfoPanel");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(theme::kSpaceS);
  header_ = new QHBoxLayout;
  header_->setSpacing(6);
  auto* title = new QLabel(QStringLiteral("路由信息"), this);
  title->setFont(theme::font(14, 600));
  header_->addWidget(title);
  header_->addStretch();
  notice_ = new paint::TextCapsule(12, this);
  notice_->setObjectName("routeInfoNotice");
  notice_->setLook({QColor::fromRgb(0x4CAF50), QColor::fromRgba(theme::kOnPrimary), 12, 10, 3});
  notice_->setShown(0);
  notice_->hide();
  header_->addWidget(notice_);
  // The layout already puts 6 px between its widgets; only the rest is added, so the gap comes to
  // kSpaceS.
  header_->addSpacing(theme::kSpaceS - header_->spacing());
  fade_ = std::make_unique<Tween>(timers_, kFadeMs, QEasingCurve::OutCubic, [this](double v) { notice_->setShown(v); });
  auto* copy = new QPushButton(QStringLiteral("复制"), nullptr);
  copy->setObjectName("routeInfoCopy");
  copy->setToolTip(QStringLiteral("点按复制文本，按住 1.5 秒复制 JSON"));
  copy->setMinimumSize(48, 48);
  theme::setButtonKind(copy, theme::ButtonKind::text);
  LongPressCountdownOptions o;
  o.onTap = [this] { copyText(); };
  o.onComplete = [this] { copyJson(); };
  o.durationMs = 1500;
  o.onCountdownChanged = [this](bool running, CountdownController& c) { onCountdownChanged(running, c); };
  auto* hold = new LongPressCountdown(copy, timers_, std::move(o), this);
  hold->setObjectName("routeInfoCopyHold");
  header_->addWidget(hold);
  column->addLayout(header_);
  auto* box = new SurfaceBox(this, 8, theme::kSurfaceVariant);
  box->setObjectName("routeInfoBox");
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(theme::kSpaceM, theme::kSpaceM, theme::kSpaceM, theme::kSpaceM);
  rows->setSpacing(theme::kSpaceXXS * 2);
  // Captures the layout and box by reference, which is fine only because it is called within this
  // constructor.
  auto row = [&](const QString& label, const std::string& value) {
    auto* line = new QHBoxLayout;
    auto* key = new QLabel(label + ":", box);
    key->setFixedWidth(72);
    key->setFont(theme::font(theme::kBodyPx, 500));
    theme::setTextRole(key, theme::TextRole::secondary);
    auto* text = plainLabel(oq(value), box);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    line->addWidget(key, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    rows->addLayout(line);
  };
  row(QStringLiteral("路由路径"), context.route);
  row(QStringLiteral("页面标题"), context.title);
  if (context.overlay) {
    row(QStringLiteral("弹窗"), context.overlay->name);
    // Empty state and input and a result count of 0 get no row, so the panel lists only what the
    // overlay really has.
    if (!context.overlay->state.empty()) row(QStringLiteral("状态"), context.overlay->state);
    // The quotes make leading and trailing spaces of the input visible.
    if (!context.overlay->input.empty()) row(QStringLiteral("输入"), "\"" + context.overlay->input + "\"");
    if (context.overlay->result > 0) row(QStringLiteral("候选数"), std::to_string(context.overlay->result));
  }
  if (context.taskUuid && !context.taskUuid->empty()) row(QStringLiteral("任务UUID"), *context.taskUuid);
  if (context.displayId) row(QStringLiteral("displayId"), std::to_string(*context.displayId));
  if (context.extra) {
    for (const auto& [k, v] : *context.extra) row(oq(k), v);
  }
  column->addWidget(box);
}

RouteInfoPanel::~RouteInfoPanel() = default;

// isVisible is also false while a parent is hidden, so a notice inside a closed page area reads as
// empty.
QString RouteInfoPanel::notice() const { return notice_->isVisible() ? notice_->text() : QString(); }

double RouteInfoPanel::noticeShown() const { return notice_->isVisible() ? notice_->shown() : 0.0; }

void RouteInfoPanel::onCountdownChanged(bool running, CountdownController& controller) {
  if (ring_) ring_->deleteLater();
  // The old ring is deleted later by the event loop; clearing the pointer now makes ring() report
  // its end at once and leaves room for a new one.
  ring_ = nullptr;
  if (!running) return;
  ring_ = LongPressCountdown::buildRing(controller, true, 20, 2, this);
  ring_->setObjectName("routeInfoRing");
  // Index 1 is the place right after the title and before the stretch.
  header_->insertWidget(1, ring_);
}

void RouteInfoPanel::copyText() {
  BoundLogger log = freshLogger();
  log.info("[RouteInfoPanel] TAP — copying pretty text");
  const std::string text = context_.toPrettyString();
  if (clipboard_) (void)clipboard_->setText(oq(text));
  // Counts the UTF-16 units of the QString, not the bytes of the UTF-8 text: "é" counts as 1 here
  // but takes 2 bytes.
  log.info("[RouteInfoPanel] TAP DONE len=" + std::to_string(oq(text).size()));
  showNotice(QStringLiteral("✅ 已复制文本"));
}

void RouteInfoPanel::copyJson() {
  BoundLogger log = freshLogger();
  log.info("[RouteInfoPanel] LONG-PRESS — copying JSON");
  const std::string text = context_.toJsonString();
  if (clipboard_) (void)clipboard_->setText(oq(text));
  log.info("[RouteInfoPanel] LONG-PRESS DONE len=" + std::to_string(oq(text).size()));
  showNotice(QStringLiteral("✅ JSON 已复制"));
}

// Shows the text at once and fades it in, then runs two waits in turn: hide_ until the fade out
// begins, clear_ until that fade is over. With copies at 0 and 1500 ms, the second text begins to
// fade at 2000 and is gone at 2300.
void RouteInfoPanel::showNotice(const QString& text) {
  notice_->setText(text);
  notice_->show();
  fade_->run(true);
  // The first schedule still ends a notice a second copy replaced.
  if (hide_ || clear_) return;
  QPointer<RouteInfoPanel> self(this);
  hide_ = timers_.start(kNoticeMs, [self] {
    if (!self) return;
    self->hide_.reset();
    self->fade_->run(false);
    self->clear_ = self->timers_.start(kFadeMs, [self] {
      if (!self) return;
      // With both handles empty again, the next copy can schedule its own end.
      self->clear_.reset();
      self->notice_->hide();
      self->notice_->setText(QString());
    });
  });
}

// The arrow of "当前页面": half a turn while the area is open.
class TurningArrow final : public QWidget {
 public:
  explicit TurningArrow(QWidget* parent) : QWidget(parent) {
    setObjectName("quickPageArrow");
    setFixedSize(16, 16);
    // The arrow lies on top of the button, so clicks on it have to pass through to the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setTurn(double turn) {
    turn_ = turn;
    update();
  }
  double turn() const { return turn_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    // The origin was moved to the centre first, so the arrow turns on the spot: it points down at
    // 0 and up at 1.
    p.rotate(180 * turn_);
    QPen pen(palette().color(QPalette::ButtonText), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPolyline(QPolygonF{QPointF(-4, -2), QPointF(0, 2), QPointF(4, -2)});
  }

 private:
  double turn_ = 0;
};

// ---------------------------------------------------------------------------- the host

ShakeFeedbackWrapper::ShakeFeedbackWrapper(QWidget* window, ShakeFeedbackWrapperDeps deps) : QObject(window), window_(window), deps_(std::move(deps)) {
  // The parts are set up independently, each only if what it needs was supplied: without timers or
  // a developer mode there is no ball, yet the shortcut below still works.
  if (deps_.devMode && deps_.timers && window) {
    FloatingBall::Actions a;
    a.openDevModeScreen = [this] { openDevModeScreen(); };
    a.exitPickMode = [this] {
      PickMode::reset();
      receipt(QStringLiteral("UI 拾取已关闭"), 2000);
    };
    a.exitDevModeReceipt = [this] { receipt(QStringLiteral("已关闭开发者模式"), 1500); };
    ball_ = new FloatingBall(window, *deps_.timers, *deps_.devMode, std::move(a));
  }
  if (window) {
    // No motion sensor here: the keys stand for a shake.
    auto* shake = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), window);
    shake->setObjectName("shakeShortcut");
    // Application-wide, so the keys also work while another window of the application has the
    // focus.
    shake->setContext(Qt::ApplicationShortcut);
    connect(shake, &QShortcut::activated, this, &ShakeFeedbackWrapper::onShake);
  }
  if (deps_.feedback) {
    connect(deps_.feedback, &StateNode::changed, this, [this] {
      // The signal fires for a change in either direction; only a set flag asks for the prompt.
      if (deps_.feedback->state()) showFeedbackPrompt();
    });
  }
  if (deps_.gate && deps_.motion) {
    accelerometer_ = std::make_unique<ConsentGatedAccelerometer>(
        *deps_.gate, *deps_.motion,
        [this](const MotionEvent& e) { onMotion(e.x, e.y, e.z, deps_.timers ? deps_.timers->nowMs() : 0); },
        [](const std::string& error) { consoleLine("ShakeFeedbackWrapper: accelerometer error: " + error); });
    accelerometer_->start();
  }
}

ShakeFeedbackWrapper::~ShakeFeedbackWrapper() {
  // Stopped before the members go, because the sample callback uses this object.
  if (accelerometer_) (void)accelerometer_->stop();
}

void ShakeFeedbackWrapper::onMotion(double x, double y, double z, std::int64_t atMs) {
  // Samples during the cool-down never reach the detector, so movement in that time does not count
  // towards the next shake.
  if (coolingDown_) return;
  if (detector_.sample(x, y, z, atMs)) onShake();
}

void ShakeFeedbackWrapper::onShake() {
  // Checked here as well as in onMotion, since the shortcut calls this directly.
  if (coolingDown_) return;
  (deps_.haptics ? deps_.haptics : &noHaptics_)->heavyImpact();
  coolingDown_ = true;
  if (deps_.timers) {
    QPointer<ShakeFeedbackWrapper> self(this);
    coolDown_ = deps_.timers->start(kCoolDownMs, [self] {
      if (self) self->coolingDown_ = false;
    });
  }
  if (deps_.devMode && deps_.devMode->state().enabled) {
    showQuickTools();
  } else if (deps_.feedback) {
    // The prompt is not opened here: the trigger changes the notifier's state, and the connection
    // made in the constructor answers with showFeedbackPrompt.
    deps_.feedback->trigger();
  }
}

void ShakeFeedbackWrapper::receipt(const QString& text, std::int64_t ms) {
  if (window_) showAppSnackBar(window_, text, {std::nullopt, ms, 0});
}

void ShakeFeedbackWrapper::openDevModeScreen() {
  Navigator* nav = deps_.navigator ? deps_.navigator() : nullptr;
  // devScreenOpen_ stays set until the pushed route delivers its result, so repeated taps on the
  // ball do not stack several screens.
  if (devScreenOpen_ || !nav || !deps_.makeDevModeScreen) return;
  devScreenOpen_ = true;
  QPointer<ShakeFeedbackWrapper> self(this);
  // Copied so that the route can build its screen without reaching back into this object.
  auto make = deps_.makeDevModeScreen;
  nav->push(trackedRoute(NavPages::developerMode, [make] { return make(); })).then([self](const Result<std::any>&) {
    if (self) self->devScreenOpen_ = false;
  });
}

// Has the notifier create a task for the route, then opens the task's edit page, or shows the
// error if that failed. The reply uses copies of the window pointer and the navigator getter
// rather than this object, so it is still handled if the wrapper has gone by then.
void ShakeFeedbackWrapper::reportBug(const std::string& route) {
  if (!deps_.feedback) return;
  QPointer<QWidget> window = window_;
  auto navigator = deps_.navigator;
  deps_.feedback->confirm(route).then([window, navigator](const Result<Task>& task) {
    if (!task) {
      if (window) showErrorSnackBar(window, QStringLiteral("创建 Bug 反馈任务失败: ") + oq(userText(task.error())));
      return;
    }
    if (Navigator* nav = navigator ? navigator() : nullptr) (void)nav->pushNamed(QStringLiteral("/edit-task"), *task);
  });
}

void ShakeFeedbackWrapper::showQuickTools() {
  if (sheetOpen_ || !window_) return;
  sheetOpen_ = true;
  auto* content = new QWidget;
  content->setObjectName("quickTools");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  auto* title = new QLabel(QStringLiteral("快捷工具"), content);
  title->setFont(theme::font(theme::Type::title, 600));
  column->addWidget(title);
  auto rowButton = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, content);
    b->setObjectName(name);
    theme::setButtonKind(b, theme::ButtonKind::listRow);
    b->setIconSize(QSize(theme::kIconSize, theme::kIconSize));
    column->addWidget(b);
    return b;
  };
  QPushButton* bug = rowButton("quickBug", QStringLiteral("报告 Bug"));
  bug->setIcon(icons::icon(icons::Icon::bugReport, QColor::fromRgba(theme::kTextSecondary)));
  QPushButton* page = rowButton("quickPage", QStringLiteral("当前页面"));
  page->setIcon(icons::icon(icons::Icon::target, QColor::fromRgba(theme::kTextSecondary)));
  // A layout within the button holds the arrow at its right end; the button goes on drawing its
  // own icon and text.
  auto* arrowRow = new QHBoxLayout(page);
  arrowRow->setContentsMargins(0, 0, theme::kSpaceM, 0);
  arrowRow->addStretch(1);
  auto* arrow = new TurningArrow(page);
  arrowRow->addWidget(arrow, 0, Qt::AlignVCenter);
  auto* area = new QWidget(content);
  area->setObjectName("quickPageArea");
  auto* areaColumn = new QVBoxLayout(area);
  areaColumn->setContentsMargins(0, 0, 0, 0);
  area->hide();
  column->addWidget(area);
  QPushButton* cancel = rowButton("quickCancel", QStringLiteral("取消"));
  QPointer<QWidget> c(content);
  connect(cancel, &QPushButton::clicked, content, [c] {
    if (Sheet* s = c ? Sheet::of(c) : nullptr) s->close();
  });
  connect(bug, &QPushButton::clicked, content, [this, c] {
    if (Sheet* s = c ? Sheet::of(c) : nullptr) s->close();
    // The route is read at the click, not when the sheet was built.
    reportBug(BugFeedbackRouteObserver::instance().currentRoute().toStdString());
  });
  CurrentPageContextNotifier* pages = deps_.pageContext;
  platform::Clipboard* clipboard = deps_.clipboard;
  Timers* timers = deps_.timers;
  // The area grows to its height in 250 ms and the arrow turns in 200; both go back on closing.
  struct Motion final : QObject {
    using QObject::QObject;
    // Owned by a child of the content, so the animations end together with the widgets they move.
    std::unique_ptr<Tween> height, turn;
    // The state last asked for. It differs from the area's visibility while a closing still runs,
    // so a click at that point opens the area again.
    bool open = false;
  };
  auto* motion = new Motion(content);
  auto heightStep = [area](double v) {
    // Fully open, the limit is lifted so that the area can follow later changes of its content. On
    // the way it is a share of the wanted height: a hint of 200 at 0.5 gives 100. At 0 the area is
    // hidden, which also removes its spacing from the column.
    if (v >= 1) {
      area->setMaximumHeight(QWIDGETSIZE_MAX);
      return;
    }
    area->setMaximumHeight(int(std::lround(v * area->sizeHint().height())));
    if (v <= 0) area->hide();
  };
  if (timers) {
    motion->height = std::make_unique<Tween>(*timers, kPageAreaMs, QEasingCurve::InOutCubic, heightStep);
    motion->turn = std::make_unique<Tween>(*timers, kArrowTurnMs, QEasingCurve::InOutCubic,
                                           [arrow](double v) { arrow->setTurn(v); });
  }
  connect(page, &QPushButton::clicked, content, [area, areaColumn, motion, arrow, heightStep, pages, clipboard, timers] {
    const bool open = !motion->open;
    motion->open = open;
    if (open && pages) (void)pages->refreshCore();
    // The panel is built on the first opening and then kept for as long as the sheet's content
    // lives.
    if (open && area->findChild<RouteInfoPanel*>() == nullptr && timers) {
      areaColumn->addWidget(new RouteInfoPanel(pages ? pages->state() : CurrentPageContext{}, clipboard, *timers, area));
    }
    if (open && !area->isVisible()) {
      // Set to 0 before showing, or the area would appear at full height for a moment. An area
      // still closing is visible and skips this, so it grows again from its present height.
      area->setMaximumHeight(0);
      area->show();
    }
    if (motion->height) {
      motion->height->run(open);
      motion->turn->run(open);
    } else {
      // Without timers there is nothing to animate with, so both go straight to their end state.
      heightStep(open ? 1 : 0);
      arrow->setTurn(open ? 1 : 0);
    }
  });
  QPointer<ShakeFeedbackWrapper> self(this);
  Sheet::show(window_->window(), content).then([self](const Result<std::any>&) {
    if (self) self->sheetOpen_ = false;
  });
  emit quickToolsShown(content);
}

void ShakeFeedbackWrapper::showFeedbackPrompt() {
  if (promptOpen_ || !window_ || !deps_.feedback) return;
  // Taken before the dialog opens and handed on to the reply, so the report names the page where
  // the question came up even if the user has moved on by the time of the answer.
  const std::string route = BugFeedbackRouteObserver::instance().currentRoute().toStdString();
  consoleLine("[ShakeFeedback] dialog routeName: " + route);
  promptOpen_ = true;
  QPointer<ShakeFeedbackWrapper> self(this);
  confirmDialog(window_, {QStringLiteral("是否要反馈问题？"), QStringLiteral("检测到摇动反馈操作，是否创建一条 Bug 反馈任务？"),
                          QStringLiteral("取消"), QStringLiteral("确认"), "shakeFeedbackDialog"})
      .then([self, route](const Result<bool>& yes) {
        if (!self) return;
        self->promptOpen_ = false;
        // Any way out dismisses, so a later shake asks again.
        self->deps_.feedback->dismiss();
        // A failed result counts as a no, just like a refusal.
        if (yes && *yes) self->reportBug(route);
      });
}

}  // namespace vostrel::app
