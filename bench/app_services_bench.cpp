// Interface services: splitting and numbering a 1 MB description, capturing a view of twice a
// phone screen's height at pixel ratio 2, and what a tracked tap costs the interface thread (the
// navigation row is handed to the real core's worker, not awaited).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/event_bridge.h"
#include "app/nav/nav_tracking.h"
#include "app/platform/platform_shim.h"
#include "app/services/sharing.h"
#include "app/support/markdown_blocks.h"
#include "bench/support/qt_bench_main.h"

namespace vostrel::app {
namespace {

// Each pass appends one part, and arg() puts the same number in both %1 places, so part 3 gets "#
// Part 3" and "## Sub 3". The size is tested before a pass, so the text ends up past 1,000,000
// characters by less than one part, plus the link definition.
QString bigDescription() {
  QString out;
  int i = 0;
  while (out.size() < 1'000'000) {
    out += QStringLiteral("# Part %1\n\nSome text with **bold** and a [link][r].\n\n## Sub %1\n\n- item\n- item\n\n"
                          "```\n# not a heading\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n")
               .arg(++i);
  }
  // Every part's [link][r] refers to this single definition, which stands at the very end of the
  // text.
  return out + "[r]: https://example.com\n";
}

void BM_SplitBlocks(benchmark::State& state) {
  const QString text = bigDescription();
  for (auto _ : state) benchmark::DoNotOptimize(splitTopLevelBlocks(text).size());
  // size() counts UTF-16 units of two bytes each, hence the factor 2.
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_SplitBlocks)->Unit(benchmark::kMillisecond);

void BM_NumberHeadings(benchmark::State& state) {
  const QString text = bigDescription();
  // The text itself is never changed, so each round plans its numbers from the same unnumbered
  // headings.
  for (auto _ : state) benchmark::DoNotOptimize(applyEdits(text, planHeadingNumbers(text)).size());
}
BENCHMARK(BM_NumberHeadings)->Unit(benchmark::kMillisecond);

void BM_CaptureTwoScreensAtRatio2(benchmark::State& state) {
  for (auto _ : state) {
    auto* view = new QWidget;
    auto* l = new QVBoxLayout(view);
    // The rows alone take 42 × 40 = 1680 logical pixels, or 3360 image pixels at ratio 2; building
    // them is part of the measured time.
    for (int i = 0; i < 42; ++i) {
      auto* row = new QLabel(QStringLiteral("任务 %1 · 2025-03-07").arg(i));
      row->setFixedHeight(40);
      l->addWidget(row);
    }
    auto h = ShareImageCapture::mountAt(view, 2.0, 390);
    Future<Unit> settled = h->settle();
    while (!settled.ready()) QApplication::processEvents();
    benchmark::DoNotOptimize(h->toPng()->size());
  }
}
BENCHMARK(BM_CaptureTwoScreensAtRatio2)->Unit(benchmark::kMillisecond);

// The real core on a throw-away HOME, started on first use and closed before the program ends.
struct BenchCore {
  // Members are destroyed in reverse order: the core goes first, while the timers and events it
  // was given pointers to still exist, and the directory is removed last.
  QTemporaryDir home;
  QtTimers timers;
  EventBridge events;
  std::unique_ptr<CoreService> core;

  static std::unique_ptr<BenchCore>& instance() {
    static std::unique_ptr<BenchCore> c;
    return c;
  }
  // A failed start empties the holder again, so the caller gets null and a later call tries
  // afresh.
  static CoreService* get() {
    auto& c = instance();
    if (!c) {
      c = std::make_unique<BenchCore>();
      if (!c->start()) c.reset();
    }
    return c ? c->core.get() : nullptr;
  }
  bool start() {
    // Set before the library is loaded, so whatever reads these variables from then on finds the
    // temporary directory.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
    auto bound = bindCoreExports(platform::loadCoreLibrary());
    if (!bound) return false;
    CoreServiceDeps d;
    d.bindings = *bound;
    d.timers = &timers;
    d.events = &events;
    const std::string logs = home.path().toStdString() + "/logs";
    // Captures the path by value, because the callback is handed to the core and the local string
    // ends with start().
    d.logDirectory = [logs] { return Result<std::string>(logs); };
    core = std::make_unique<CoreService>(std::move(d));
    QDir(home.path()).mkpath("data");
    Future<Unit> started = core->init(home.path().toStdString() + "/data/vostrel.db");
    while (!started.ready()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return started.result().has_value();
  }
  // Runs before any member is destroyed; core is still null if binding the exports failed.
  ~BenchCore() {
    if (core) (void)core->close();
  }
};

void BM_NavTrackingTap(benchmark::State& state) {
  CoreService* core = BenchCore::get();
  if (!core) return state.SkipWithError("the core did not start");
  NavTracking::attach(core, nullptr);
  for (auto _ : state) NavTracking::tap(NavControls::tasksSearch);
  // Detaches the tracker, so it does not keep a pointer to a core that main's callback destroys.
  NavTracking::attach(nullptr, nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NavTrackingTap);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv, [] {
    vostrel::app::BenchCore::instance().reset();
  });
}
