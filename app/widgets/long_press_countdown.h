#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/support/timers.h"

// Hold-to-confirm: a long press on the wrapped control starts a countdown; when it runs out the
// action fires, releasing earlier cancels it.
namespace vostrel::app {

// A 0 → 1 progress over a duration, stepped by a ticker on the interface's timers.
class CountdownController final : public QObject {
  Q_OBJECT
 public:
  CountdownController(Timers& timers, std::int64_t durationMs, QObject* parent = nullptr);

  double value() const { return value_; }
  bool running() const { return ticker_ != nullptr; }
  bool completed() const { return value_ >= 1.0 && !running(); }
  void forward();  // from 0
  void stop();
  void reset();
  // Jumps to a value without running, for pictures.
  void setValue(double value);

 signals:
  void changed();
  void finished();

 private:
  void tick();

  Timers& timers_;
  std::int64_t durationMs_;
  std::int64_t startedAt_ = 0;
  double value_ = 0;
  std::unique_ptr<TimerHandle> ticker_;
};

// The number the ring shows: on a fixed two-second scale whatever the duration.
int ringNumber(double value);

struct LongPressCountdownOptions {
  std::function<void()> onTap;
  std::function<void()> onComplete;
  std::int64_t durationMs = 2000;
  std::function<void(bool running, CountdownController& controller)> onCountdownChanged;
};

class LongPressCountdown final : public QWidget {
  Q_OBJECT
 public:
  // Takes `child` over.
  LongPressCountdown(QWidget* child, Timers& timers, LongPressCountdownOptions options, QWidget* parent = nullptr);
  ~LongPressCountdown() override;

  CountdownController& controller() { return *controller_; }
  QWidget* child() const { return child_; }

  // The ring for a countdown's controller.
  static QWidget* buildRing(CountdownController& controller, bool showSeconds = true, int size = 20,
                            double strokeWidth = 2, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QObject* object);
  void press();
  void release();
  void startLongPress();
  void cancelLongPress();
  void onComplete();

  QWidget* child_;
  Timers& timers_;
  LongPressCountdownOptions options_;
  CountdownController* controller_;
  std::unique_ptr<TimerHandle> holdTimer_;
  bool pressed_ = false;
  bool longPressed_ = false;
};

}  // namespace vostrel::app
