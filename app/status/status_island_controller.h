#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/support/timers.h"

namespace vostrel::app {

enum class StatusIslandState { idle, running, success, error, paused };

// "StatusIslandState.running" and so on.
std::string toString(StatusIslandState state);

// The progress mark's state machine: a spinner while work runs, then a short success or error
// mark, and back to idle. The controller alone decides when each mark shows.
class StatusIslandController final : public QObject {
  Q_OBJECT

 public:
  using TransitionHook = std::function<void(const std::string&)>;

  explicit StatusIslandController(Timers& timers, TransitionHook onTransition = {});
  ~StatusIslandController() override;

  StatusIslandState state() const { return state_; }
  int elapsedSeconds() const { return elapsedSeconds_; }
  int elapsedTicks() const { return elapsedTicks_; }
  const std::optional<std::string>& message() const { return message_; }

  void startForwardTimer();
  void complete(std::optional<std::string> message = std::nullopt);
  void fail(bool sticky = false);
  void finishQuietly();
  void reset();
  void pause();
  void notifyActivityResumed();
  void dispose();

 signals:
  void changed();

 private:
  void notify();
  void report(const std::string& text);
  void startSeconds();
  void startFlip();
  void cancelAll();
  void showSuccess();
  void showError(bool sticky);

  Timers& timers_;
  TransitionHook onTransition_;
  StatusIslandState state_ = StatusIslandState::idle;
  int elapsedSeconds_ = 0;
  int elapsedTicks_ = 0;
  std::optional<std::string> message_;
  std::unique_ptr<TimerHandle> secondsTimer_;
  std::unique_ptr<TimerHandle> flipTimer_;
  std::unique_ptr<TimerHandle> pendingTimer_;
  bool disposed_ = false;
};

}  // namespace vostrel::app
