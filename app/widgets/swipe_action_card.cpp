/*
 * Turns a left-button drag on a card into a swipe action, and draws the card while it is away from
 * its place. Mouse events feed the pan methods; a release either flies the card out or springs it
 * back, and both run through `animateTo` and `frame`, which starts each next tick itself.
 * Progress, hint, rail, tilt and repaint area all derive from `renderOffset`, so they agree at a
 * given moment. During a move the child is hidden and a grab of it is painted, normally by a layer
 * over the whole window. A flight ends only when both the animation and the host's commit are
 * done.
 */
#include "app/widgets/swipe_action_card.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "app/ui/theme.h"
#include "app/widgets/task_widgets_style.h"
#include "app/widgets/text_cache.h"

namespace vostrel::app {

std::string toString(SwipeAction a) {
  switch (a) {
    case SwipeAction::skip: return "SwipeAction.skip";
    case SwipeAction::discard: return "SwipeAction.discard";
    case SwipeAction::done: return "SwipeAction.done";
    case SwipeAction::deferTomorrow: return "SwipeAction.deferTomorrow";
    case SwipeAction::deferSaturday: return "SwipeAction.deferSaturday";
    case SwipeAction::deferNextWeek: return "SwipeAction.deferNextWeek";
  }
  return "SwipeAction.skip";
}

// Splits the right half plane by slope; y grows downwards. (100, 50) has r = 0.5 and gives
// tomorrow, (100, -80) gives Saturday, (100, 80) next week, and (100, 200) is too steep for a
// defer. The x test also keeps the division away from zero.
std::optional<SwipeAction> deferActionFor(QPointF o) {
  if (o.x() <= 0) return std::nullopt;
  const double r = std::abs(o.y()) / o.x();
  if (r <= 0.5) return SwipeAction::deferTomorrow;
  if (r < 2) return o.y() < 0 ? SwipeAction::deferSaturday : SwipeAction::deferNextWeek;
  return std::nullopt;
}

// The defer fan is asked first, so skip is left for x <= 0. (-50, 50) is a tie and goes to skip;
// (30, 90) has slope 3, misses the fan and becomes done. A zero offset also answers skip, so
// callers must rule out small moves themselves.
SwipeAction swipeActionForOffset(QPointF o) {
  if (auto d = deferActionFor(o)) return *d;
  if (std::abs(o.x()) >= std::abs(o.y())) return SwipeAction::skip;
  return o.y() > 0 ? SwipeAction::done : SwipeAction::discard;
}

// A quarter of the window up to 96 px: 320 wide gives 80, and from 384 on it stays 96.
double swipeThreshold(double windowWidth) {
  return std::min(0.25 * windowWidth, 96.0);
}

// Distance alone is enough at the threshold; below it a flick needs both speed (px per second) and
// 24 px of travel. In a window 400 wide, 30 px at 900 px/s acts and 30 px at 500 px/s does not.
std::optional<SwipeAction> resolveSwipeAction(QPointF offset, double windowWidth, double speed) {
  const double distance = std::hypot(offset.x(), offset.y());
  if (distance >= swipeThreshold(windowWidth) || (speed >= 800 && distance >= 24)) return swipeActionForOffset(offset);
  return std::nullopt;
}

bool SwipeActionCardController::fire() {
  return attached_ && attached_->fireExternal();
}

bool SwipeActionCardController::isBusy() const {
  return attached_ && (attached_->animating() || attached_->dragging());
}

// The child becomes a Qt child of the card and is deleted with it. The controller must outlive the
// card, because the destructor detaches from it.
SwipeActionCard::SwipeActionCard(QWidget* child, SwipeActionCardController& controller, Timers& timers,
                                 SwipeActionCardInputs inputs, QWidget* parent)
    : QWidget(parent), child_(child), controller_(controller), timers_(timers), inputs_(std::move(inputs)) {
  setObjectName("swipeActionCard");
  child_->setParent(this);
  // The card takes the presses; the face below only draws.
  child_->setAttribute(Qt::WA_TransparentForMouseEvents);
  controller_.attach(this);
}

SwipeActionCard::~SwipeActionCard() {
  *alive_ = false;
  controller_.detach(this);
  // The layer is a child of the window, not of the card, and holds a plain pointer to the card, so
  // it must go first.
  delete layer_;
}

// At least 1, since the threshold and the tilt use it as a divisor.
double SwipeActionCard::windowWidth() const {
  return std::max(1, window()->width());
}

// While animating, the position is computed from the clock and `dragOffset_` is stale until the
// last frame. The clamp keeps a late tick from overshooting. The cubic ease has covered 87.5% at
// half time: a spring back from (80, 0) is then at (10, 0).
QPointF SwipeActionCard::renderOffset() const {
  if (!animating_) return dragOffset_;
  const double t = std::clamp(double(timers_.nowMs() - animStart_) / std::max(1, animDuration_), 0.0, 1.0);
  const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
  return animFrom_ + (animTo_ - animFrom_) * e;
}

double SwipeActionCard::progress() const {
  const QPointF o = renderOffset();
  return std::clamp(std::hypot(o.x(), o.y()) / swipeThreshold(windowWidth()), 0.0, 1.0);
}

std::optional<SwipeAction> SwipeActionCard::hint() const {
  const QPointF o = renderOffset();
  if (std::abs(o.x()) <= 8 && std::abs(o.y()) <= 8) return std::nullopt;
  const SwipeAction a = swipeActionForOffset(o);
  // Relies on the enum order: skip, discard and done come before the three defers, which the rail
  // shows instead of a word.
  if (a >= SwipeAction::deferTomorrow) return std::nullopt;
  return a;
}

// The 8 px dead zone is the stricter test: 5% of a 96 px threshold is only 4.8 px. In flight the
// rail is hidden.
bool SwipeActionCard::railShown() const {
  const QPointF o = renderOffset();
  return !flying_ && progress() > 0.05 && deferActionFor(o).has_value() &&
         !(std::abs(o.x()) <= 8 && std::abs(o.y()) <= 8);
}

// In radians. A flight to 1.2 window widths tilts by 0.072, about 4 degrees.
double SwipeActionCard::rotation() const {
  return std::clamp(0.06 * renderOffset().x() / windowWidth(), -0.21, 0.21);
}

namespace {
// Over the whole window, takes no input, and paints the moved card where it is.
class MovedCardLayer final : public QWidget {
 public:
  MovedCardLayer(const SwipeActionCard* card, QWidget* window) : QWidget(window), card_(card) {
    setObjectName("swipeCardLayer");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The layer belongs to the window, so it can outlast the card's stay there; mapping the card's
    // origin needs the window to be its ancestor.
    if (!card_->isVisible() || !parentWidget()->isAncestorOf(card_)) return;
    QPainter p(this);
    const QPoint origin = card_->mapTo(parentWidget(), QPoint());
    // Qt hands a fill of more than about 96 device rows to its thread pool. For a card the hand-off
    // costs more than the pixels (most of a frame on a loaded machine), so it paints in bands.
    const QRect area = event->rect() & card_->movedBounds();
    // Counted in logical rows, so 64 device rows are 64 at ratio 1 and 32 at ratio 2.
    const int band = std::max(8, int(64 / p.device()->devicePixelRatioF()));
    for (int y = area.top(); y <= area.bottom(); y += band) {
      // The last band is cut to what is left: 150 rows at ratio 1 paint as 64, 64 and 22.
      // `paintMoved` also reads this clip to skip chips.
      p.setClipRect(QRect(area.left(), y, area.width(), std::min(band, area.bottom() + 1 - y)));
      card_->paintMoved(p, origin);
    }
  }

 private:
  const SwipeActionCard* card_;  // the card deletes its layer
};
}  // namespace

// The child's own visibility is the state, so repeated calls change nothing. Changes to the face
// during a move show only once the live child is back.
void SwipeActionCard::showChildLive(bool live) {
  // Widgets cannot rotate: a moved card paints a grab of its face, taken once per move.
  if (!live && child_->isVisible()) {
    grab_ = child_->grab();
    child_->hide();
    placeLayer();
    paintedBounds_ = {};
  } else if (live && !child_->isVisible()) {
    child_->show();
    grab_ = {};
    if (layer_) layer_->hide();
    paintedBounds_ = {};
  }
}

void SwipeActionCard::placeLayer() {
  // A card that is its own window has nothing to lay a layer over; `paintEvent` draws the move
  // then.
  if (window() == this) return;
  // Kept while it still lies over the card: a window mounted into another keeps its layer.
  if (!layer_ || !layer_->parentWidget()->isAncestorOf(this)) {
    delete layer_;
    layer_ = new MovedCardLayer(this, window());
  }
  layer_->setGeometry(layer_->parentWidget()->rect());
  layer_->raise();
  layer_->show();
}

// The area the moved card covers, in the coordinates of the widget that paints it. The transform
// must follow the one in `paintMoved`, or a move leaves old pixels behind. The rail is added
// unmoved, as it stays put while the card tilts.
QRect SwipeActionCard::movedBounds() const {
  if (grab_.isNull()) return {};
  const QPointF c = QRectF(rect()).center();
  QTransform t;
  t.translate(c.x() + renderOffset().x(), c.y() + renderOffset().y());
  t.rotateRadians(rotation());
  t.translate(-c.x(), -c.y());
  QRectF bounds = t.mapRect(QRectF(rect()));
  if (railShown()) bounds |= railRect();
  // Antialiased edges reach a pixel out.
  QWidget* on = layer_ ? layer_->parentWidget() : window();
  return bounds.toAlignedRect().adjusted(-2, -2, 2, 2).translated(on == this ? QPoint() : mapTo(on, QPoint()));
}

void SwipeActionCard::updateMoved() {
  if (!layer_ || layer_->isHidden()) {
    update();
    return;
  }
  // Nothing else resizes the layer with its window, so each move checks.
  if (layer_->size() != layer_->parentWidget()->size()) layer_->setGeometry(layer_->parentWidget()->rect());
  const QRect now = movedBounds();
  // The old bounds are repainted too, to clear the card from where it was.
  layer_->update(QRegion(paintedBounds_) | QRegion(now));
  paintedBounds_ = now;
}

void SwipeActionCard::hideEvent(QHideEvent*) {
  // Being the window's child, the layer would stay visible after the card is hidden.
  if (layer_) layer_->hide();
}

void SwipeActionCard::showEvent(QShowEvent*) {
  // A grab means the card was hidden in mid-move; its layer has to come back with it.
  if (!grab_.isNull()) placeLayer();
}

// Ignored during a flight or animation; `dragging_` then stays false and the host hears neither a
// start nor an end.
void SwipeActionCard::panStart() {
  if (flying_ || animating_) return;
  dragging_ = true;
  moves_.clear();
  if (inputs_.onDragStateChanged) inputs_.onDragStateChanged(true);
}

void SwipeActionCard::panUpdate(QPointF delta, std::int64_t atMs) {
  if (flying_ || animating_) return;
  dragOffset_ += delta;
  moves_.push_back({atMs, delta});
  while (!moves_.empty() && atMs - moves_.front().first > 100) moves_.pop_front();
  // A drag brought back to exactly zero shows the live child again.
  showChildLive(dragOffset_.isNull());
  updateMoved();
}

double SwipeActionCard::releaseSpeed() const {
  // Pixels per second over the last 100 ms of moves.
  if (moves_.size() < 2) return 0;
  QPointF sum;
  // The first move's delta is left out, because its travel came before the first timestamp. Moves
  // of 10 px at 0, 20 and 40 ms give 20 px in 0.04 s, so 500 px/s. Deltas add as vectors, so a
  // back-and-forth shake cancels out.
  for (size_t i = 1; i < moves_.size(); ++i) sum += moves_[i].second;
  const double dt = double(moves_.back().first - moves_.front().first) / 1000.0;
  if (dt <= 0) return 0;
  return std::hypot(sum.x(), sum.y()) / dt;
}

void SwipeActionCard::endDrag() {
  if (!dragging_) return;
  dragging_ = false;
  if (inputs_.onDragStateChanged) inputs_.onDragStateChanged(false);
}

void SwipeActionCard::panEnd() {
  // Reported first, so the host hears the drag end before it is asked to commit.
  endDrag();
  if (flying_ || animating_) return;
  if (auto action = resolveSwipeAction(dragOffset_, windowWidth(), releaseSpeed())) {
    flyOut(*action);
  } else {
    springBack();
  }
}

// Springs back however far the card was dragged; a cancel commits nothing.
void SwipeActionCard::panCancel() {
  endDrag();
  if (!flying_ && !animating_) springBack();
}

void SwipeActionCard::springBack() {
  animateTo(QPointF(0, 0), kSpringMs, nullptr);
}

void SwipeActionCard::animateTo(QPointF target, int durationMs, std::function<void()> done) {
  // Must be read before `animating_` is set, since `renderOffset` switches to the animation's
  // fields on that flag.
  animFrom_ = renderOffset();
  animTo_ = target;
  animDuration_ = durationMs;
  animStart_ = timers_.nowMs();
  animating_ = true;
  animDone_ = std::move(done);
  showChildLive(false);
  updateMoved();
  std::weak_ptr<bool> alive = alive_;
  ticker_ = timers_.start(kFrameMs, [this, alive] {
    if (!alive.expired()) frame();
  });
}

void SwipeActionCard::frame() {
  if (timers_.nowMs() - animStart_ >= animDuration_) {
    ticker_.reset();
    animating_ = false;
    // The state is settled before `done` runs, because `done` may start a spring back that reads
    // the offset. `animDone_` is emptied first so the new animation's callback is not overwritten.
    // No member is touched after `done`.
    dragOffset_ = animTo_;
    showChildLive(dragOffset_.isNull());
    updateMoved();
    if (auto done = std::exchange(animDone_, nullptr)) done();
    return;
  }
  updateMoved();
  std::weak_ptr<bool> alive = alive_;
  ticker_ = timers_.start(kFrameMs, [this, alive] {
    if (!alive.expired()) frame();
  });
}

// Commit and flight run side by side, and `join` is called at the end of each; the first call
// finds the other half open and returns. The two results live on the heap because the callbacks
// outlast this call. After an accepted commit `flying_` stays true, so the card takes no further
// swipe.
void SwipeActionCard::flyOut(SwipeAction action) {
  flying_ = true;
  auto answer = std::make_shared<std::optional<bool>>();
  auto flown = std::make_shared<bool>(false);
  std::weak_ptr<bool> alive = alive_;
  auto join = [this, alive, answer, flown, action] {
    if (alive.expired() || !*flown || !answer->has_value()) return;
    if (**answer) {
      if (inputs_.onCompleted) inputs_.onCompleted(action);
    } else {
      flying_ = false;
      springBack();
    }
  };
  // A throwing commit counts as a refusal.
  Future<bool> commit = Future<bool>::done(false);
  try {
    if (inputs_.onCommit) commit = inputs_.onCommit(action);
  } catch (...) {
    commit = Future<bool>::done(false);
  }
  // A future that ends in an error is a refusal as well. If the answer is there at once, `join`
  // still waits for the flight.
  commit.then([answer, join](const Result<bool>& r) {
    *answer = r && *r;
    join();
  });
  const QPointF now = renderOffset();
  const double w = windowWidth();
  QPointF target;
  // Skip leaves to the left and defers to the right by 1.2 window widths, 480 px at 400 wide,
  // keeping the current height; done and discard go 700 px down or up.
  switch (action) {
    case SwipeAction::skip: target = QPointF(-1.2 * w, now.y()); break;
    case SwipeAction::done: target = QPointF(now.x(), 700); break;
    case SwipeAction::discard: target = QPointF(now.x(), -700); break;
    default: target = QPointF(1.2 * w, now.y()); break;
  }
  animateTo(target, kFlyMs, [flown, join] {
    *flown = true;
    join();
  });
}

// True only if a skip flight was started; a moving, dragged or hidden card refuses.
bool SwipeActionCard::fireExternal() {
  if (flying_ || animating_ || dragging_ || !isVisible()) return false;
  flyOut(SwipeAction::skip);
  return true;
}

void SwipeActionCard::resizeEvent(QResizeEvent*) {
  child_->setGeometry(rect());
}

// In card coordinates: 8 px in from the right edge, centred vertically, three chips with two gaps.
QRectF SwipeActionCard::railRect() const {
  const double h = 3 * kRailChipH + 2 * kRailGap;
  return QRectF(width() - 8 - kRailChipW, (height() - h) / 2, kRailChipW, h);
}

void SwipeActionCard::paintEvent(QPaintEvent*) {
  // With a window of its own the card paints its move itself; else its layer does.
  if (window() != this) return;
  QPainter p(this);
  paintMoved(p, QPoint());
}

// The hint's word and the rail's chips: faded in with the drag, and whole halfway to the threshold.
double SwipeActionCard::legibleOpacity() const {
  return std::min(1.0, 2 * progress());
}

// The painter comes in the coordinates of the painting widget, and `origin` is the card's corner
// there. Runs once per band, so it must leave the painter's state as it found it.
void SwipeActionCard::paintMoved(QPainter& p, QPoint origin) const {
  if (grab_.isNull()) return;
  p.save();
  p.translate(origin);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF o = renderOffset();
  {
    p.save();
    // Read from the last call up: the centre goes to the origin, the card turns, then it moves to
    // its shifted centre.
    p.translate(rect().center() + o);
    p.rotate(rotation() * 180 / M_PI);
    p.translate(-rect().center());
    // The grab's rect is in device pixels: at ratio 2 a 300 by 200 card has a 600 by 400 grab,
    // scaled here to the card's size.
    p.drawPixmap(QRectF(rect()), grab_, QRectF(grab_.rect()));
    if (auto h = hint(); h && progress() > 0.05) {
      // Both arrays are indexed by the enum value, so their order must match skip, discard, done.
      const QRgb colors[] = {task_style::kSkip, task_style::kDiscard, task_style::kDone};
      const char* labels[] = {"跳过", "放弃", "完成"};
      QColor c = QColor::fromRgba(colors[int(*h)]);
      // Multiplies with the fill's alpha of 0.25, so the tint peaks at about 0.21.
      p.setOpacity(0.85 * progress());
      QColor fill = c;
      fill.setAlphaF(0.25);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      // A tint this light shows no stair on its rotated edge; unsmoothed, it fills several times faster.
      p.setRenderHint(QPainter::Antialiasing, false);
      p.drawRoundedRect(QRectF(rect()), 16, 16);
      p.setRenderHint(QPainter::Antialiasing);
      // The word stands on a pill of the card's surface, clear of the text under it, and is
      // readable halfway to the threshold.
      p.setOpacity(legibleOpacity());
      const QString word = QString::fromUtf8(labels[int(*h)]);
      const QSizeF size(text_cache::advance({20, 700}, word), text_cache::metrics({20, 700}).height());
      const QRectF pill = QRectF(QPointF(), size + QSizeF(2 * theme::kSpaceXL, 2 * theme::kSpaceS))
                              .translated(QRectF(rect()).center() - QPointF(size.width() / 2 + theme::kSpaceXL,
                                                                           size.height() / 2 + theme::kSpaceS));
      p.setPen(QPen(c, 1.5));
      p.setBrush(QColor::fromRgba(theme::kSurface));
      p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
      p.setPen(c);
      text_cache::drawInBox(p, pill, Qt::AlignCenter, {20, 700}, word);
    }
    // Drops the offset and tilt, so the rail below is drawn at rest.
    p.restore();
  }
  if (railShown()) {
    const auto current = deferActionFor(o);
    // Opaque chips halfway to the threshold: the card's text never shows through them.
    p.setOpacity(legibleOpacity());
    // Listed top to bottom as the drag points: up for Saturday, level for tomorrow, down for next
    // week.
    const struct {
      SwipeAction a;
      const char* label;
      const char* arrow;
    } chips[] = {{SwipeAction::deferSaturday, "本周六", "↗"}, {SwipeAction::deferTomorrow, "明天", "→"},
                 {SwipeAction::deferNextWeek, "下周", "↘"}};
    const double cw = kRailChipW, ch = kRailChipH, gap = kRailGap;
    double y = railRect().top();
    // Painted band by band: a chip outside the band is left out.
    const QRectF band = p.hasClipping() ? p.clipBoundingRect() : QRectF(rect());
    for (const auto& c : chips) {
      const QRectF r(width() - 8 - cw, y, cw, ch);
      if (!r.intersects(band)) {
        // A skipped chip still takes its place, or the ones below would slide up.
        y += ch + gap;
        continue;
      }
      const bool on = current == c.a;
      p.setPen(on ? QPen(QColor::fromRgba(task_style::kDeferOn), 1.5) : QPen(QColor::fromRgba(theme::kOutlineVariant), 1));
      p.setBrush(on ? QColor::fromRgba(task_style::kDeferOnFill) : QColor::fromRgba(theme::kSurface));
      p.drawRoundedRect(r, 10, 10);
      p.setPen(QColor::fromRgba(on ? task_style::kDeferOnText : task_style::kDeferOffText));
      const text_cache::Style chipStyle{13, on ? 800 : 600};
      text_cache::drawInBox(p, r.adjusted(0, 4, 0, -ch / 2), Qt::AlignCenter, chipStyle, QString::fromUtf8(c.label));
      text_cache::drawInBox(p, r.adjusted(0, ch / 2, 0, -4), Qt::AlignCenter, chipStyle, QString::fromUtf8(c.arrow));
      y += ch + gap;
    }
  }
  p.restore();
}

void SwipeActionCard::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  panning_ = false;
  pressAt_ = e->globalPosition();
  lastGlobal_ = pressAt_;
}

void SwipeActionCard::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  const QPointF at = e->globalPosition();
  if (!panning_) {
    if ((at - pressAt_).manhattanLength() < QApplication::styleHints()->startDragDistance()) return;
    panning_ = true;
    panStart();
  }
  // On the first pan `lastGlobal_` is still the press point, so the travel spent reaching the drag
  // distance is included: pressed at x = 100 and first panned at 112, the card moves 12.
  panUpdate(at - lastGlobal_, timers_.nowMs());
  lastGlobal_ = at;
}

void SwipeActionCard::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressed_) return;
  pressed_ = false;
  if (panning_) {
    panning_ = false;
    panEnd();
    return;
  }
  // In a spring back the face is hidden, so no control is found and the tap goes to `onTap`.
  if (flying_) return;
  // A control on the face (share, "更多") takes its own tap; the rest of the card is the card's.
  if (QWidget* control = faceControlAt(e->position().toPoint())) {
    const QPointF local = control->mapFrom(this, e->position());
    // The face is transparent to the mouse, so the control never saw the press; it gets a full
    // press and release pair to register a click.
    QMouseEvent press(QEvent::MouseButtonPress, local, e->globalPosition(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, e->globalPosition(), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(control, &press);
    QCoreApplication::sendEvent(control, &release);
    return;
  }
  if (inputs_.onTap) inputs_.onTap();
}

QWidget* SwipeActionCard::faceControlAt(QPoint at) const {
  if (!child_->isVisible()) return nullptr;
  // Climbs from the deepest widget hit to the nearest marked one, so a hit on a label inside a
  // marked button finds the button. The face itself is not tested.
  for (QWidget* w = child_->childAt(child_->mapFrom(this, at)); w && w != child_; w = w->parentWidget()) {
    if (w->property(kFaceControl).toBool()) return w;
  }
  return nullptr;
}

}  // namespace vostrel::app
