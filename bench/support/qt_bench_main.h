#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <functional>

namespace vostrel::bench {

// The main of a benchmark over widgets: offscreen unless the caller chose a platform, one
// application for the whole run. `beforeExit` runs while the application still stands (a real
// core started by the benchmarks is closed there); `setUp` runs once the application stands (the
// program's theme installed there, so the widgets paint as they do in the program).
inline int runWidgetBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {},
                               const std::function<void(QApplication&)>& setUp = {}) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (setUp) setUp(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (beforeExit) beforeExit();
  return 0;
}

}  // namespace vostrel::bench
