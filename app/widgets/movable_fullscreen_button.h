#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QPropertyAnimation;

namespace vostrel::app {

// The round exit button over a full-screen page: a click leaves full screen; a drag moves it,
// and on release it docks to the nearer side edge at that height, inside the window.
class MovableFullscreenButton final : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 40;
  static constexpr int kEdge = 8;
  static constexpr int kIcon = 24;
  static constexpr int kSlideMs = 200;

  explicit MovableFullscreenButton(std::function<void()> onTap, QWidget* host);

  double dockedTop() const { return top_; }
  bool onLeft() const { return onLeft_; }
  bool dragging() const { return dragging_; }
  // Where the button rests when no drag is under way.
  QPoint dockedPos() const;
  void setAnimated(bool on) { animated_ = on; }

  // The gesture, as the mouse drives it and tests call it.
  void beginDrag();
  void dragBy(QPointF delta);
  void endDrag();
  void cancelDrag();

  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place(bool animate);

  std::function<void()> onTap_;
  double top_ = 0;
  bool onLeft_ = false;
  bool dragging_ = false;
  double dragDx_ = 0, dragDy_ = 0;
  bool pressed_ = false;
  QPointF pressAt_, lastAt_;
  bool animated_ = true;
  QPointer<QPropertyAnimation> slide_;
};

}  // namespace vostrel::app
