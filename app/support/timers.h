#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// Time as the interface sees it: a steady clock readable from any thread and one-shot timers
// that fire on the interface's event loop. Tests replace both with a manual clock.
namespace vostrel::app {

class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
  // Stops the timer; its callback will not run. Destroying the handle does the same.
  virtual void cancel() = 0;
};

class Timers {
 public:
  virtual ~Timers() = default;
  // Milliseconds of a steady clock; safe from any thread.
  virtual std::int64_t nowMs() const = 0;
  // Runs `fire` once, `delayMs` from now, on the interface thread.
  [[nodiscard]] virtual std::unique_ptr<TimerHandle> start(std::int64_t delayMs, std::function<void()> fire) = 0;
};

// Event-loop timers of Qt over std::chrono::steady_clock.
class QtTimers final : public QObject, public Timers {
 public:
  QtTimers();
  ~QtTimers() override;

  std::int64_t nowMs() const override;
  std::unique_ptr<TimerHandle> start(std::int64_t delayMs, std::function<void()> fire) override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  class Handle;
  struct Pending {
    int timerId;
    std::function<void()> fire;
  };
  void cancel(std::uint64_t seq);

  // Keyed by our own sequence: Qt reuses timer ids, and a stale handle must not stop a new timer.
  std::map<std::uint64_t, Pending> pending_;
  std::map<int, std::uint64_t> byTimerId_;
  std::uint64_t nextSeq_ = 1;
  std::shared_ptr<bool> alive_;
};

}  // namespace vostrel::app
