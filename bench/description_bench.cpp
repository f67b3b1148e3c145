// The description editors: a 5,000-character description (20 pills, a table, three 30-node
// diagrams) rendered and laid out at 800 px, whole and in numbered blocks; one keystroke in a
// 20,000-character text with 200 pills; the "#" filter over 10,000 tasks; a repaint of the
// line-number gutter beside 5,000 lines; the preview of a block quote nested 60,000 levels deep
// (under 100 ms), whose levels past the nesting limit are shown as text.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>

#include <fmt/format.h>

#include <cstdlib>

#include "app/channel/plugins.h"
#include "app/editor/auto_number_controller.h"
#include "app/screens/description/fullscreen_description_screen.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/description/line_numbers.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/mention/mention_suggestions.h"
#include "app/widgets/mention/mention_text_field.h"
#include "bench/support/qt_bench_main.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

QString diagram(int nodes) {
  QString d = QStringLiteral("```mermaid\ngraph TD\n");
  for (int i = 1; i < nodes; ++i) d += QStringLiteral("N%1[步骤 %1] --> N%2[步骤 %2]\n").arg(i).arg(i + 1);
  return d + QStringLiteral("```\n\n");
}

// About 5,000 characters: paragraphs with 20 pills, a table and three diagrams of 30 nodes.
QString bigDescription() {
  QString t = QStringLiteral("# 项目说明\n\n");
  for (int i = 0; i < 20; ++i) {
    t += QStringLiteral("第 %1 段：请 [阿明](mention:m%1) 跟进 [#%1 接口设计](task:t%1)，").arg(i);
    t += QStringLiteral("把结论写进周报，遇到阻塞时在群里说明原因和预计的解决时间，同时更新看板上的状态。\n\n");
  }
  t += QStringLiteral("| 阶段 | 负责人 | 截止 |\n|---|---|---|\n");
  for (int i = 0; i < 12; ++i) t += QStringLiteral("| 阶段 %1 | 小白 | 3 月 %1 日 |\n").arg(i + 1);
  t += QStringLiteral("\n");
  for (int d = 0; d < 3; ++d) t += diagram(30);
  while (t.size() < 5000) t += QStringLiteral("补充说明：保持文档和代码一致。\n\n");
  return t;
}

class Prefs final : public engine::PreferencesPlugin {
 public:
  std::optional<std::string> getString(const std::string&) const override { return std::nullopt; }
  std::optional<bool> getBool(const std::string&) const override { return true; }
  std::optional<std::int64_t> getInt(const std::string&) const override { return std::nullopt; }
  bool setString(const std::string&, const std::string&) override { return true; }
  bool setBool(const std::string&, bool) override { return true; }
  bool setInt(const std::string&, std::int64_t) override { return true; }
  bool remove(const std::string&) override { return true; }
};

void BM_DescriptionRendered5kAt800(benchmark::State& state) {
  const QString text = bigDescription();
  for (auto _ : state) {
    DescriptionPreviewOptions o;
    o.renderMermaid = true;
    DescriptionPreviewBody body(text, o);
    body.resize(800, 600);
    body.show();
    benchmark::DoNotOptimize(body.contentHeight());
  }
  state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_DescriptionRendered5kAt800)->Unit(benchmark::kMillisecond);

void BM_DescriptionPreview60kNestedQuotes(benchmark::State& state) {
  const QString text = QString(60'000, u'>') + QStringLiteral(" 最里面的一句话");
  for (auto _ : state) {
    DescriptionPreviewBody body(text, DescriptionPreviewOptions{});
    body.resize(800, 600);
    body.show();
    benchmark::DoNotOptimize(body.contentHeight());
    if (!body.renderedDocument().toPlainText().contains(QStringLiteral("最里面的一句话")))
      return state.SkipWithError("the innermost text is missing");
  }
  state.counters["levels"] = 60'000;
}
BENCHMARK(BM_DescriptionPreview60kNestedQuotes)->Unit(benchmark::kMillisecond);

void BM_DescriptionNumberedBlocks5kAt800(benchmark::State& state) {
  const QString text = bigDescription();
  testing::ManualTimers timers;
  Prefs prefs;
  DescriptionContext c;
  c.timers = &timers;
  c.prefs = &prefs;
  FullscreenDescriptionExtras x;
  x.context = &c;
  for (auto _ : state) {
    FullscreenDescriptionScreen screen(text, NavPages::fullscreenDescription, true, x);
    screen.resize(800 + 2 * 16 + 32, 900);
    screen.show();
    QApplication::sendPostedEvents();
    benchmark::DoNotOptimize(screen.previewScroll()->widget()->sizeHint());
  }
}
BENCHMARK(BM_DescriptionNumberedBlocks5kAt800)->Unit(benchmark::kMillisecond);

void BM_KeystrokeIn20kWith200Pills(benchmark::State& state) {
  QString storage;
  for (int i = 0; storage.size() < 20000; ++i) {
    storage += i < 200 ? QStringLiteral("[同事%1](mention:m%1) ").arg(i) : QString();
    storage += QStringLiteral("记录一下今天的进展和明天的计划。\n");
  }
  AutoNumberController controller(storage);
  MentionTextFieldOptions o;
  o.maxLines = 1'000'000;
  MentionTextField field(controller, o);
  field.resize(800, 600);
  field.show();
  QApplication::processEvents();
  const int at = int(controller.text().size()) / 2;
  for (auto _ : state) {
    QTextCursor c(field.document());
    c.setPosition(at);
    c.insertText(QStringLiteral("字"));
    state.PauseTiming();
    c.setPosition(at);
    c.setPosition(at + 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    state.ResumeTiming();
  }
  state.counters["pills"] = double(controller.spans().size());
}
BENCHMARK(BM_KeystrokeIn20kWith200Pills)->Unit(benchmark::kMillisecond);

void BM_FilterTasks10k(benchmark::State& state) {
  std::vector<Task> tasks;
  for (int i = 0; i < 10000; ++i) {
    tasks.push_back(Task::fromJson({{"uuid", fmt::format("t{}", i)}, {"title", fmt::format("整理第 {} 周的周报", i)},
                                    {"display_id", i + 1}, {"id", i + 1}, {"created_at", 1740787200000},
                                    {"updated_at", 1740787200000 + i}}));
  }
  for (auto _ : state) benchmark::DoNotOptimize(filterTasks(QStringLiteral("周报"), tasks));
}
BENCHMARK(BM_FilterTasks10k)->Unit(benchmark::kMillisecond);

void BM_GutterRepaint5kLines(benchmark::State& state) {
  QString text;
  for (int i = 1; i <= 5000; ++i) text += QStringLiteral("第 %1 行的内容\n").arg(i);
  testing::ManualTimers timers;
  Prefs prefs;
  DescriptionContext c;
  c.timers = &timers;
  c.prefs = &prefs;
  FullscreenDescriptionExtras x;
  x.context = &c;
  FullscreenDescriptionScreen screen(text, NavPages::fullscreenDescription, false, x);
  screen.resize(800, 900);
  screen.show();
  QApplication::processEvents();
  // Somewhere in the middle, where a walk from the top would cost the most.
  screen.editorScroll()->verticalScrollBar()->setValue(screen.editorScroll()->verticalScrollBar()->maximum() / 2);
  QApplication::processEvents();
  LineNumberGutter* gutter = screen.gutter();
  QPixmap target(gutter->size());
  for (auto _ : state) gutter->render(&target);
  state.counters["shown"] = double(gutter->visibleMarks().size());
}
BENCHMARK(BM_GutterRepaint5kLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv);
}
