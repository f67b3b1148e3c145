#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/models/task.h"
#include "app/support/timers.h"

// A task row that a horizontal drag acts on: pulled right it picks a status by how far it went,
// pulled left it opens the subtasks. Widths are the row's own: the list sits in a column
// narrower than the window, and a zone measured on the window would lie off the row.
namespace vostrel::app {

enum class SwipeDirection { none, right, left };

// r = extent / (W / 2): under 0.33 todo, under 0.66 in progress, else done.
TaskStatus swipeTargetStatus(double extent, double rowWidth);
// The first moves decide: right only from the left quarter, left only from beyond 60 %.
SwipeDirection swipeDirectionFor(double dx, double startX, double rowWidth, bool canSwipeLeft);
double clampSwipeExtent(SwipeDirection direction, double extent, double rowWidth);

class SwipeableTaskItem final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kReleaseMs = 200;

  struct Inputs {
    TaskStatus status = TaskStatus::todo;
    bool canSwipeLeft = false;
    bool enabled = true;
    std::function<void(TaskStatus)> onStatusChange;
    std::function<void()> onEnterSubtask;
  };
  // Takes `child` over; drags on it move the row.
  SwipeableTaskItem(QWidget* child, Timers& timers, Inputs inputs, QWidget* parent = nullptr);
  void setInputs(Inputs inputs);

  double extent() const { return extent_; }
  SwipeDirection direction() const { return direction_; }
  // The capsule's text behind the row, empty when none shows.
  QString capsuleText() const;
  bool dragging() const { return dragging_; }

  // The drag steps, in row coordinates; the mouse handling calls them.
  void dragStart(double x);
  void dragUpdate(double dx);
  void dragEnd();

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 signals:
  // The press became a swipe: whatever the child began on the press (a hold) must stop.
  void dragStarted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double rowWidth() const;
  void place();

  QWidget* child_;
  Timers& timers_;
  Inputs inputs_;
  double extent_ = 0;
  double startX_ = 0;
  SwipeDirection direction_ = SwipeDirection::none;
  std::unique_ptr<TimerHandle> release_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF pressAt_;
  double lastX_ = 0;
};

}  // namespace vostrel::app
