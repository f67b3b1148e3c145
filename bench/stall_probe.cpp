// Loaded into a Qt program with LD_PRELOAD by bench_window_run: a timer on the interface thread
// beats every 5 ms from the application's construction on, and every gap between two beats over
// 20 ms is written to the file named by VOSTREL_STALL_PROBE as one line
// "<monotonic ms at the gap's end> <gap ms> <thread cpu ms in it>", so a stall is timed from
// inside even when the X server gives no answer to time it from outside. The program itself
// carries nothing of it.
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kBeatMs = 5;
constexpr double kNoteMs = 20;

double monotonicMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

class Probe final : public QObject {
 public:
  explicit Probe(std::FILE* out) : out_(out) {
    // The first beat's gap is the time from the application's construction to its event loop.
    last_ = monotonicMs(CLOCK_MONOTONIC);
    lastCpu_ = monotonicMs(CLOCK_THREAD_CPUTIME_ID);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Probe::beat);
    timer_.start(kBeatMs);
  }
  ~Probe() override { std::fclose(out_); }

 private:
  void beat() {
    const double now = monotonicMs(CLOCK_MONOTONIC);
    const double cpu = monotonicMs(CLOCK_THREAD_CPUTIME_ID);
    if (now - last_ > kNoteMs) {
      std::fprintf(out_, "%.1f %.1f %.1f\n", now, now - last_, cpu - lastCpu_);
      std::fflush(out_);
    }
    last_ = now;
    lastCpu_ = cpu;
  }

  std::FILE* out_;
  QTimer timer_;
  double last_ = 0;
  double lastCpu_ = 0;
};

void startProbe() {
  const char* path = std::getenv("VOSTREL_STALL_PROBE");
  if (!path || !*path) return;
  std::FILE* out = std::fopen(path, "w");
  // A program this one starts neither loads the probe nor writes into its file.
  qunsetenv("LD_PRELOAD");
  qunsetenv("VOSTREL_STALL_PROBE");
  if (!out) return;
  // Parented to the application, so it goes with it.
  (new Probe(out))->setParent(QCoreApplication::instance());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
