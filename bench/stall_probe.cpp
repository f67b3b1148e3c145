// Loaded into a Qt program with LD_PRELOAD by bench_window_run: from the application's
// construction on, a thread of its own posts a call to the interface thread, waits until it has
// run, rests 5 ms and posts again; every call that waited over 20 ms is written to the file named
// by VOSTREL_STALL_PROBE as one line "<monotonic ms when it ran> <wait ms> <interface thread cpu
// ms in the wait>". A posted call waits as a click does: until the loop ends the work it is in.
// (A timer on the interface thread would not: in Qt's glib loop a timer that has fired waits for
// the loop to be idle before it fires again, so a stream of short posted events reads as one
// long stall.) The first call's wait is the time from the construction to the loop's first turn.
// The program itself carries nothing of it.
#include <QCoreApplication>
#include <QObject>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr auto kRest = std::chrono::milliseconds(5);
constexpr double kNoteMs = 20;

double clockMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

class Probe final : public QObject {
 public:
  explicit Probe(std::FILE* out) : out_(out) {
    // Made on the interface thread: its CPU clock is the one read beside each wait.
    pthread_getcpuclockid(pthread_self(), &interfaceCpu_);
    pinger_ = std::thread([this] { ping(); });
  }
  ~Probe() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    pinger_.join();
    std::fclose(out_);
  }

 private:
  void ping() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const double sent = clockMs(CLOCK_MONOTONIC);
      const double sentCpu = clockMs(interfaceCpu_);
      answered_ = false;
      // Dropped with the probe when the application goes first.
      QMetaObject::invokeMethod(
          this, [this, sent, sentCpu] { answer(sent, sentCpu); }, Qt::QueuedConnection);
      wake_.wait(lock, [this] { return answered_ || stop_; });
      wake_.wait_for(lock, kRest, [this] { return stop_; });
    }
  }

  void answer(double sent, double sentCpu) {
    const double now = clockMs(CLOCK_MONOTONIC);
    const double cpu = clockMs(interfaceCpu_);
    if (now - sent > kNoteMs) {
      std::fprintf(out_, "%.1f %.1f %.1f\n", now, now - sent, cpu - sentCpu);
      std::fflush(out_);
    }
    {
      std::lock_guard lock(mutex_);
      answered_ = true;
    }
    wake_.notify_all();
  }

  std::FILE* out_;
  clockid_t interfaceCpu_{};
  std::thread pinger_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool answered_ = false;
  bool stop_ = false;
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
