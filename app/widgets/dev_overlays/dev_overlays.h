#pragma once

#include <QEasingCurve>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/state/dev_mode.h"
#include "app/state/page_context.h"
#include "app/support/timers.h"
#include "app/widgets/dev_overlays/shake_detector.h"

class QHBoxLayout;
class QLabel;
class QTimer;

namespace vostrel::app {

class ConsentGatedAccelerometer;
class CountdownController;
namespace paint {
class TextCapsule;
}
class MotionSource;
class Navigator;
class PrivacyGate;
struct MotionEvent;
namespace platform {
class Clipboard;
}

// The looks of the ball; purple only while pick mode is on.
namespace dev_overlay_style {
inline constexpr int kBallArea = 56;
inline constexpr int kBallSize = 48;
inline constexpr QRgb kBallPick = 0xFF7C4DFF;
inline constexpr double kIdleOpacity = 0.15;
inline constexpr double kActiveOpacity = 0.85;
}  // namespace dev_overlay_style

// The draggable developer button over every screen while developer mode is on: a tap opens the
// developer screen (or ends pick mode), a 2 s hold turns developer mode off.
class FloatingBall final : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t kHoldMs = 2000;
  static constexpr std::int64_t kIdleMs = 3000;
  static constexpr std::int64_t kTapGapMs = 300;
  struct Actions {
    std::function<void()> openDevModeScreen;
    std::function<void()> exitPickMode;
    std::function<void()> exitDevModeReceipt;
  };
  // A child of `window`, above everything in it.
  FloatingBall(QWidget* window, Timers& timers, DevModeNotifier& devMode, Actions actions);
  ~FloatingBall() override;

  bool idle() const { return idle_; }
  bool counting() const { return counting_; }
  QPoint position() const { return {left_, top_}; }
  double opacity() const;
  QColor colour() const;
  // Desktop input as the touch gestures: a press starts the hold, a move drags.
  void pressAt(QPoint local);
  void dragBy(QPoint delta);
  void release();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void place();
  void startCountdown();
  void cancelCountdown();
  void onCountdownComplete();
  void onTap();
  void activity();

  QPointer<QWidget> window_;
  Timers& timers_;
  DevModeNotifier& devMode_;
  Actions actions_;
  int left_ = -1, top_ = -1;
  bool idle_ = false;
  bool counting_ = false;
  bool suppressTap_ = false;
  bool dragging_ = false;
  bool dragged_ = false;  // moved by the user: its place no longer follows the window's size
  QPoint pressAt_;
  std::int64_t countStartMs_ = 0;
  std::int64_t lastTapMs_ = 0;
  bool tappedOnce_ = false;
  std::unique_ptr<TimerHandle> idleTimer_, holdTimer_;
  QTimer* ringFrames_ = nullptr;
};

struct ShakeFeedbackWrapperDeps {
  Timers* timers = nullptr;
  DevModeNotifier* devMode = nullptr;
  // Null: a shake with developer mode off does nothing.
  ShakeFeedbackNotifier* feedback = nullptr;
  std::function<Navigator*()> navigator;
  // The developer mode screen for the ball's tap.
  std::function<QWidget*()> makeDevModeScreen;
  // The page the user is on, for the quick tools' "当前页面".
  CurrentPageContextNotifier* pageContext = nullptr;
  platform::Clipboard* clipboard = nullptr;
  // Where shakes come from once consent was given; the desktop's source delivers nothing.
  PrivacyGate* gate = nullptr;
  MotionSource* motion = nullptr;
  Haptics* haptics = nullptr;
};

// Put around the root app with its navigator: carries the ball and senses shakes over the
// app's window (Ctrl+Shift+B is a shake); the quick tools' page area opens and closes in 250 ms.
class ShakeFeedbackWrapper final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kCoolDownMs = 3000;
  ShakeFeedbackWrapper(QWidget* window, ShakeFeedbackWrapperDeps deps);
  ~ShakeFeedbackWrapper() override;

  FloatingBall* ball() const { return ball_; }
  // One acceleration sample; a completed shake runs onShake.
  void onMotion(double x, double y, double z, std::int64_t atMs);
  void onShake();
  void openDevModeScreen();
  bool quickToolsOpen() const { return sheetOpen_; }
  bool coolingDown() const { return coolingDown_; }

 signals:
  void quickToolsShown(QWidget* content);

 private:
  void showQuickTools();
  void showFeedbackPrompt();
  void reportBug(const std::string& route);
  void receipt(const QString& text, std::int64_t ms);

  QPointer<QWidget> window_;
  ShakeFeedbackWrapperDeps deps_;
  ShakeDetector detector_;
  FloatingBall* ball_ = nullptr;
  Haptics noHaptics_;
  bool coolingDown_ = false;
  bool sheetOpen_ = false;
  bool devScreenOpen_ = false;
  bool promptOpen_ = false;
  std::unique_ptr<TimerHandle> coolDown_;
  std::unique_ptr<ConsentGatedAccelerometer> accelerometer_;
};

// A value between 0 and 1 that runs to either end over a fixed time on the interface's timers,
// eased by a curve; each step is reported.
class Tween final {
 public:
  static constexpr std::int64_t kFrameMs = 16;
  Tween(Timers& timers, std::int64_t durationMs, QEasingCurve curve, std::function<void(double eased)> step);
  // Towards 1 (forward) or back towards 0, from where it stands.
  void run(bool forward);
  double value() const { return curve_.valueForProgress(at_); }
  bool running() const { return ticker_ != nullptr; }
  bool forward() const { return forward_; }

 private:
  void tick();
  Timers& timers_;
  std::int64_t durationMs_;
  QEasingCurve curve_;
  std::function<void(double)> step_;
  double at_ = 0;
  bool forward_ = false;
  std::int64_t lastMs_ = 0;
  std::unique_ptr<TimerHandle> ticker_;
};

// "路由信息": the page context, a tap on the copy button copies it as text, a 1.5 s hold as JSON.
class RouteInfoPanel final : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t kFadeMs = 300;
  static constexpr std::int64_t kNoticeMs = 2000;
  RouteInfoPanel(const CurrentPageContext& context, platform::Clipboard* clipboard, Timers& timers,
                 QWidget* parent = nullptr);
  ~RouteInfoPanel() override;
  void copyText();
  void copyJson();
  // The copy notice while it stands (fading in or out included), else "".
  QString notice() const;
  // How far the notice has faded in, 0 to 1.
  double noticeShown() const;
  // The ring of a press on the copy button; null while none runs.
  QWidget* ring() const { return ring_; }

 private:
  void showNotice(const QString& text);
  void onCountdownChanged(bool running, CountdownController& controller);
  CurrentPageContext context_;
  platform::Clipboard* clipboard_;
  Timers& timers_;
  paint::TextCapsule* notice_;
  QHBoxLayout* header_;
  QPointer<QWidget> ring_;
  std::unique_ptr<Tween> fade_;
  std::unique_ptr<TimerHandle> hide_, clear_;
};

}  // namespace vostrel::app
