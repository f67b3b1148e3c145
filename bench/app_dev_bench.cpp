// The developer tools: the developer mode screen built and painted (upper bound 30 ms), and one
// frame of dragging the floating ball over a window (upper bound 2 ms).
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/screens/dev/dev_mode_screen.h"
#include "app/widgets/dev_overlays/dev_overlays.h"
#include "bench/support/qt_bench_main.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

void BM_DevModeScreenFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    auto* screen = new DevModeScreen(DevActionEnv{});
    screen->resize(420, 900);
    screen->show();
    QApplication::processEvents();
    (void)screen->grab();
    state.PauseTiming();
    delete screen;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DevModeScreenFirstPaint)->Unit(benchmark::kMillisecond);

// One drag step of the ball and the repaint of the window beneath it.
void BM_BallDragFrame(benchmark::State& state) {
  testing::ManualTimers timers;
  testing::FakePreferences prefs;
  DevModeNotifier devMode(&prefs, [] { return QDateTime::currentDateTime(); });
  (void)devMode.setEnabled(true);
  QWidget window;
  window.resize(420, 900);
  window.show();
  FloatingBall ball(&window, timers, devMode, {});
  QApplication::processEvents();
  ball.pressAt({28, 28});
  int step = 3;
  for (auto _ : state) {
    if (ball.position().y() < 20 || ball.position().y() > 800) step = -step;
    ball.dragBy({0, step});
    window.repaint(ball.geometry().adjusted(-8, -8, 8, 8));
  }
  ball.release();
}
BENCHMARK(BM_BallDragFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv);
}
