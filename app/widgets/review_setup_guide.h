#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/support/timers.h"

// A hint laid over a card that still needs setting up: a speech bubble above the card's middle
// and a pulsing pointing hand in its lower right corner. The card stays usable underneath.
namespace vostrel::app {

// Whether the platform allows animations. It has no readable switch, so the answer is "allowed"
// unless a test says otherwise.
class MotionPreference {
 public:
  static bool animationsAllowed();
  static void overrideForTests(std::optional<bool> allowed);
};

// The press share of one 1600 ms cycle: 0 → 1 over its first 35 %, then rest.
double pressProgress(double cycleValue);

class ReviewSetupGuide final : public QWidget {
  Q_OBJECT
 public:
  // Takes `child` over.
  ReviewSetupGuide(const QString& label, QColor accent, QWidget* child, Timers& timers, QWidget* parent = nullptr);
  ~ReviewSetupGuide() override;

  double cycleValue() const { return value_; }
  bool animating() const { return ticker_ != nullptr; }
  // Sets the loop's value without running, for pictures.
  void freezeAt(double value);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyMotion();
  void tick();

  QWidget* child_;
  QWidget* overlay_;
  Timers& timers_;
  std::int64_t startedAt_ = 0;
  double value_ = 0;
  bool frozen_ = false;
  std::unique_ptr<TimerHandle> ticker_;
};

}  // namespace vostrel::app
