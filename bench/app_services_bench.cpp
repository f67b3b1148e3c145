// Interface services: splitting and numbering a 1 MB description, and capturing a view of twice
// a phone screen's height at pixel ratio 2.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdlib>

#include "app/services/sharing.h"
#include "app/support/markdown_blocks.h"

namespace vostrel::app {
namespace {

QString bigDescription() {
  QString out;
  int i = 0;
  while (out.size() < 1'000'000) {
    out += QStringLiteral("# Part %1\n\nSome text with **bold** and a [link][r].\n\n## Sub %1\n\n- item\n- item\n\n"
                          "```\n# not a heading\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n")
               .arg(++i);
  }
  return out + "[r]: https://example.com\n";
}

void BM_SplitBlocks(benchmark::State& state) {
  const QString text = bigDescription();
  for (auto _ : state) benchmark::DoNotOptimize(splitTopLevelBlocks(text).size());
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_SplitBlocks)->Unit(benchmark::kMillisecond);

void BM_NumberHeadings(benchmark::State& state) {
  const QString text = bigDescription();
  for (auto _ : state) benchmark::DoNotOptimize(applyEdits(text, planHeadingNumbers(text)).size());
}
BENCHMARK(BM_NumberHeadings)->Unit(benchmark::kMillisecond);

void BM_CaptureTwoScreensAtRatio2(benchmark::State& state) {
  for (auto _ : state) {
    auto* view = new QWidget;
    auto* l = new QVBoxLayout(view);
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

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
