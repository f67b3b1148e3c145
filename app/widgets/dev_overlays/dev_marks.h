#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

#include "app/support/timers.h"

// The developer-facing marks of ordinary screens: the "LAB" tag of experimental entries and
// the extra 2 s press that controls gain only while developer mode is on.
namespace vostrel::app {

class CountdownController;
class DevModeNotifier;
class LongPressCountdown;

// "LAB" in white on amber, painted: the application's label style would recolour its text.
class LabBadge final : public QLabel {
  Q_OBJECT
 public:
  static constexpr QRgb kAmber = 0xFFFFA000;
  explicit LabBadge(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct DevGatedLongPressOptions {
  std::function<void()> onTap;
  // The 2 s press; only ever run in developer mode.
  std::function<void()> onComplete;
  std::function<void(bool running, CountdownController& controller)> onCountdownChanged;
};

// In developer mode a 2 s hold-to-confirm around `child`; otherwise the tap alone, and a long
// press does nothing (it is still taken, so it reaches no control beneath).
class DevGatedLongPress final : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t kHoldMs = 2000;
  // Takes `child` over.
  DevGatedLongPress(QWidget* child, Timers& timers, bool devMode, DevGatedLongPressOptions options,
                    QWidget* parent = nullptr);

  bool devMode() const { return devMode_; }
  // Turning it off ends a running hold without its action.
  void setDevMode(bool on);
  // Keeps the gate on the developer-mode flag for the life of this control.
  void follow(DevModeNotifier& devMode);
  LongPressCountdown* hold() const { return hold_; }

 private:
  void countdownChanged(bool running, CountdownController& controller);

  bool devMode_;
  DevGatedLongPressOptions options_;
  LongPressCountdown* hold_;
  bool ringShown_ = false;
};

}  // namespace vostrel::app
