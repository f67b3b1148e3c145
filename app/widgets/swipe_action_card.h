#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QPainter;

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/support/future.h"
#include "app/support/timers.h"

// The top card of a review: dragged or flicked six ways, it springs back or flies out while the
// review screen performs the action.
namespace vostrel::app {

// The order counts: hints and fly-outs compare positions.
enum class SwipeAction { skip, discard, done, deferTomorrow, deferSaturday, deferNextWeek };
std::string toString(SwipeAction action);

std::optional<SwipeAction> deferActionFor(QPointF offset);
SwipeAction swipeActionForOffset(QPointF offset);
double swipeThreshold(double windowWidth);
std::optional<SwipeAction> resolveSwipeAction(QPointF offset, double windowWidth, double speed);

class SwipeActionCard;

class SwipeActionCardController {
 public:
  // The registered card leaves as a skip; false without one or when it refuses.
  bool fire();
  bool isBusy() const;
  SwipeActionCard* attached() const { return attached_; }

 private:
  friend class SwipeActionCard;
  void attach(SwipeActionCard* card) { attached_ = card; }
  void detach(SwipeActionCard* card) {
    if (attached_ == card) attached_ = nullptr;
  }
  SwipeActionCard* attached_ = nullptr;
};

struct SwipeActionCardInputs {
  std::function<Future<bool>(SwipeAction)> onCommit;
  std::function<void(SwipeAction)> onCompleted;
  std::function<void()> onTap;
  std::function<void(bool)> onDragStateChanged;
};

class SwipeActionCard final : public QWidget {
  Q_OBJECT
 public:
  // A widget on the face with this property true gets its own taps (the card takes the rest).
  static constexpr const char* kFaceControl = "swipeFaceControl";
  static constexpr int kSpringMs = 200;
  static constexpr int kFlyMs = 250;
  static constexpr int kFrameMs = 16;
  static constexpr double kRailChipW = 64, kRailChipH = 48, kRailGap = 8;

  // Takes `child` over; registers with `controller`, replacing whatever was registered.
  SwipeActionCard(QWidget* child, SwipeActionCardController& controller, Timers& timers, SwipeActionCardInputs inputs,
                  QWidget* parent = nullptr);
  ~SwipeActionCard() override;

  QPointF renderOffset() const;
  bool flying() const { return flying_; }
  bool animating() const { return animating_; }
  bool dragging() const { return dragging_; }
  // The hint overlay's action and opacity, none without one.
  std::optional<SwipeAction> hint() const;
  double progress() const;
  double legibleOpacity() const;
  bool railShown() const;
  double rotation() const;
  // Where the moved card and its rail paint, in the coordinates of the window it paints over;
  // empty at rest.
  QRect movedBounds() const;
  // Paints the moved card, its hint and the rail with the card's rest rectangle at `origin`.
  void paintMoved(QPainter& p, QPoint origin) const;

  // The pan steps, in window pixels; the mouse handling calls them.
  void panStart();
  void panUpdate(QPointF delta, std::int64_t atMs);
  void panEnd();
  void panCancel();
  // The one way out, shared by releases, `fire` and the review screen's keys.
  void flyOut(SwipeAction action);
  bool fireExternal();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* faceControlAt(QPoint at) const;
  QRectF railRect() const;
  double windowWidth() const;
  double releaseSpeed() const;
  void animateTo(QPointF target, int durationMs, std::function<void()> done);
  void frame();
  void springBack();
  void endDrag();
  void showChildLive(bool live);
  // The moved card paints on a layer over the whole window, so nothing that holds the card
  // clips it; only the region it left and the region it reaches repaint.
  void updateMoved();
  void placeLayer();

  QWidget* child_;
  SwipeActionCardController& controller_;
  Timers& timers_;
  SwipeActionCardInputs inputs_;
  QPointF dragOffset_;
  QPointF animFrom_, animTo_;
  bool animating_ = false;
  bool flying_ = false;
  bool dragging_ = false;
  std::int64_t animStart_ = 0;
  int animDuration_ = 0;
  std::function<void()> animDone_;
  std::unique_ptr<TimerHandle> ticker_;
  std::deque<std::pair<std::int64_t, QPointF>> moves_;
  QPixmap grab_;
  QPointer<QWidget> layer_;
  QRect paintedBounds_;
  QPointF pressAt_;
  QPointF lastGlobal_;
  bool pressed_ = false;
  bool panning_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vostrel::app
