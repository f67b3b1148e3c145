#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vostrel::bench {

// The longest time between the interface thread waking in its event loop and going back to wait,
// and the longest of the calls made through `measure`, in milliseconds; also the longest such
// stretch by the thread's own processor time, which other programs on a busy machine do not
// lengthen. With VOSTREL_BENCH_SLICES_OVER_MS set, every slice longer than that many milliseconds
// is printed on standard error with its start and end on the monotonic clock, the clock
// `perf record -k CLOCK_MONOTONIC` stamps its samples with, so a profile can be cut down to the
// long slices.
class SliceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;
  SliceWatch() {
    auto* d = QAbstractEventDispatcher::instance();
    awake_ = QObject::connect(d, &QAbstractEventDispatcher::awake, [this] { woke_ = Mark::now(); });
    block_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] {
      if (woke_) noteSince(*woke_);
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
    const Mark start = Mark::now();
    fn();
    return std::chrono::duration<double, std::milli>(noteSince(start)).count();
  }
  // One pass of the event loop that never waits, its whole time a slice. A waiting pass cannot be
  // bounded by the dispatcher's signals: the glib one says it is about to block before it
  // dispatches what is ready, and need not say that it woke.
  void turn() {
    measure([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    woke_.reset();
  }
  // A stretch measured elsewhere, its processor time unknown.
  void note(Duration d) { note(d, Duration{}); }
  double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  double longestCpuMs() const { return std::chrono::duration<double, std::milli>(longestCpu_).count(); }
  void reset() { longest_ = longestCpu_ = {}; }

 private:
  struct Mark {
    Clock::time_point wall;
    Duration cpu;
    static Mark now() { return {Clock::now(), threadCpu()}; }
  };
  static Duration threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
  }
  Duration noteSince(const Mark& start) {
    const Mark end = Mark::now();
    note(end.wall - start.wall, end.cpu - start.cpu);
    if (reportOver_ && end.wall - start.wall > *reportOver_) {
      auto seconds = [](Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
      std::fprintf(stderr, "slice %.3f ms (processor %.3f ms) from %.6f to %.6f\n",
                   std::chrono::duration<double, std::milli>(end.wall - start.wall).count(),
                   std::chrono::duration<double, std::milli>(end.cpu - start.cpu).count(), seconds(start.wall),
                   seconds(end.wall));
    }
    return end.wall - start.wall;
  }
  void note(Duration wall, Duration cpu) {
    longest_ = std::max(longest_, wall);
    longestCpu_ = std::max(longestCpu_, cpu);
  }
  static std::optional<Duration> reportOverFromEnvironment() {
    const char* over = std::getenv("VOSTREL_BENCH_SLICES_OVER_MS");
    if (!over || !*over) return std::nullopt;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(std::atof(over)));
  }

  std::optional<Duration> reportOver_ = reportOverFromEnvironment();
  std::optional<Mark> woke_;
  Duration longest_{};
  Duration longestCpu_{};
  QMetaObject::Connection awake_, block_;
};

}  // namespace vostrel::bench
