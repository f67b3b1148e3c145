#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <optional>

namespace vostrel::bench {

// The longest time between the interface thread waking in its event loop and going back to wait,
// and the longest of the calls made through `measure`, in milliseconds.
class SliceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  SliceWatch() {
    auto* d = QAbstractEventDispatcher::instance();
    awake_ = QObject::connect(d, &QAbstractEventDispatcher::awake, [this] { woke_ = Clock::now(); });
    block_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] {
      if (woke_) note(Clock::now() - *woke_);
      woke_.reset();
    });
  }
  ~SliceWatch() {
    QObject::disconnect(awake_);
    QObject::disconnect(block_);
  }
  SliceWatch(const SliceWatch&) = delete;
  SliceWatch& operator=(const SliceWatch&) = delete;
  // Also the time it took, in milliseconds.
  template <class Fn>
  double measure(Fn&& fn) {
    const auto start = Clock::now();
    fn();
    note(Clock::now() - start);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  // One pass of the event loop that never waits, its whole time a slice. A waiting pass cannot be
  // bounded by the dispatcher's signals: the glib one says it is about to block before it
  // dispatches what is ready, and need not say that it woke.
  void turn() {
    measure([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    woke_.reset();
  }
  void note(Clock::duration d) { longest_ = std::max(longest_, d); }
  double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  void reset() { longest_ = {}; }

 private:
  std::optional<Clock::time_point> woke_;
  Clock::duration longest_{};
  QMetaObject::Connection awake_, block_;
};

}  // namespace vostrel::bench
