#pragma once

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "app/support/timers.h"

namespace vostrel::app {

// The slide of a push or a pop, laid over a stack whose pages already stand where they end: a
// picture of the page that comes in moves across the one that stays, 200 ms on an ease-out
// curve, stepped by the interface's timers. It deletes itself at the end.
class SlideTransition final : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t kDurationMs = 200;
  static constexpr std::int64_t kScaleFadeMs = 250;
  static constexpr std::int64_t kFrameMs = 16;

  // scaleFade: the new page grows from 0.95 and fades in over the old one (a full-screen
  // page); leaving, it shrinks back and fades out.
  enum class Kind { slide, scaleFade };

  // `forward`: the new page comes in from the right over the old one; otherwise the old page
  // leaves to the right, uncovering the new one.
  SlideTransition(QWidget* over, QPixmap before, QPixmap after, bool forward, Timers& timers,
                  Kind kind = Kind::slide);
  ~SlideTransition() override;

  // 0 → 1 along the curve.
  double progress() const { return eased_; }
  // Where the moving picture's left edge stands now.
  int movingX() const;
  // The moving picture's scale and opacity now (1 and 1 for a slide).
  double movingScale() const;
  double movingOpacity() const;
  Kind kind() const { return kind_; }
  // Ends at once (another navigation began).
  void finish();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tick();

  QPixmap before_;
  QPixmap after_;
  bool forward_;
  Timers& timers_;
  Kind kind_;
  std::int64_t startedAt_;
  double eased_ = 0;
  std::unique_ptr<TimerHandle> ticker_;
};

}  // namespace vostrel::app
