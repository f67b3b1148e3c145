// The description editors: a 5,000-character description (20 pills, a table, three 30-node
// diagrams) rendered and laid out at 800 px, whole and in numbered blocks; one keystroke in a
// 20,000-character text with 200 pills; the "#" filter over 10,000 tasks; a repaint of the
// line-number gutter beside 5,000 lines; the preview of a block quote nested 60,000 levels deep
// (under 100 ms), whose levels past the nesting limit are shown as text; a 10 MB description's
// preview in a scroll area, opened, written, painted, scrolled and closed, with the longest stretch the
// interface thread spent without coming back to its event loop; the same description in the full-screen
// editor and in its numbered preview; a keystroke and a caret move in the middle of it in the editor.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app/channel/plugins.h"
#include "app/editor/auto_number_controller.h"
#include "app/screens/description/fullscreen_description_screen.h"
#include "app/services/description_undo.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/description/line_numbers.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/mention/mention_suggestions.h"
#include "app/widgets/mention/mention_text_field.h"
#include "bench/support/qt_bench_main.h"
#include "bench/support/slice_watch.h"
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

// About 10 MB: sections of a heading, paragraphs with pills and a list, with one 2,000-line code
// block in the middle.
QString sampleDescription(int megabytes) {
  QString section = QStringLiteral("## 第 N 节\n\n");
  for (int i = 0; i < 4; ++i) {
    section += QStringLiteral("请 [阿明](mention:m%1) 跟进 [#%1 接口设计](task:t%1)，把结论写进周报，").arg(i);
    section += QStringLiteral("遇到阻塞时在群里说明原因和预计的解决时间，同时更新看板上的状态。\n\n");
  }
  section += QStringLiteral("- 设计评审\n- 接口联调\n- 上线检查\n\n");
  QString code = QStringLiteral("```\n");
  for (int i = 0; i < 2000; ++i) code += QStringLiteral("let value_%1 = compute(%1, \"text\");\n").arg(i);
  code += QStringLiteral("```\n\n");
  QString text;
  const qsizetype codeAt = std::min<qsizetype>(2 * 1024 * 1024, megabytes * 1024 * 1024 / 5);
  while (text.toUtf8().size() < megabytes * 1024 * 1024) {
    for (int i = 0; i < 256; ++i) text += section;
    if (text.size() > codeAt && !text.contains(QStringLiteral("```"))) text += code;
  }
  return text;
}

using bench::SliceWatch;

void BM_DescriptionPreview10MB(benchmark::State& state) {
  const QString text = sampleDescription(10);
  double longest = 0, ready = 0, loop = 0, paint = 0, scrolled = 0, closed = 0;
  for (auto _ : state) {
    SliceWatch watch;
    const auto start = SliceWatch::Clock::now();
    QScrollArea area;
    DescriptionPreviewBody* body = nullptr;
    watch.measure([&] {
      DescriptionPreviewOptions o;
      o.renderMermaid = true;
      body = new DescriptionPreviewBody(text, o);
      area.setWidgetResizable(true);
      area.setWidget(body);
      area.resize(820, 600);
      area.show();
    });
    // The loop wakes at least every 10 ms while the preview is written elsewhere.
    QTimer tick;
    tick.start(10);
    while (body->height() < 100000) {
      watch.turn();
    }
    watch.measure([&] { QCoreApplication::sendPostedEvents(); });
    ready = std::chrono::duration<double, std::milli>(SliceWatch::Clock::now() - start).count();
    const double inLoop = watch.longestMs();
    paint = watch.measure([&] { area.viewport()->repaint(); });
    scrolled = watch.measure([&] {
      area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
      area.viewport()->repaint();
    });
    closed = watch.measure([&] {
      delete area.takeWidget();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    loop = inLoop;
    longest = watch.longestMs();
  }
  state.counters["longest_slice_ms"] = longest;
  state.counters["shown_after_ms"] = ready;
  state.counters["open_ms"] = loop;  // opening and every turn of the loop until it is shown
  state.counters["paint_ms"] = paint;
  state.counters["scroll_paint_ms"] = scrolled;
  state.counters["close_ms"] = closed;
  state.counters["bytes"] = double(text.toUtf8().size());
}
BENCHMARK(BM_DescriptionPreview10MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// A description of range(1) megabytes over the whole window: in the editor (range 0 = 0), or
// read-only in the preview with line numbers, one view per top-level block (range 0 = 1). The screen is opened and
// shown, the event loop runs for three seconds, then the middle is scrolled to and painted, and the screen closed.
void BM_Description10MBFullscreen(benchmark::State& state) {
  const QString text = sampleDescription(int(state.range(1)));
  const bool preview = state.range(0) == 1;
  testing::ManualTimers timers;
  Prefs prefs;
  DescriptionContext c;
  c.timers = &timers;
  c.prefs = &prefs;
  FullscreenDescriptionExtras x;
  x.context = &c;
  double longest = 0, open = 0, loop = 0, scrolled = 0, closed = 0, fits = 0, laidOut = 0, loaded = 0;
  for (auto _ : state) {
    loaded = 0;
    SliceWatch watch;
    std::unique_ptr<FullscreenDescriptionScreen> screen;
    open = watch.measure([&] {
      screen = std::make_unique<FullscreenDescriptionScreen>(text, NavPages::fullscreenDescription, preview, x);
      if (preview && !screen->showLineNumbers()) screen->toggleLineNumbers();
      screen->resize(864, 900);
      screen->show();
    });
    QTimer tick;
    tick.start(10);
    const auto start = SliceWatch::Clock::now();
    const auto until = start + std::chrono::seconds(3);
    while (SliceWatch::Clock::now() < until) {
      watch.turn();
      if (!preview && loaded == 0 && !screen->field()->loading())
        loaded = std::chrono::duration<double, std::milli>(SliceWatch::Clock::now() - start).count();
    }
    loop = watch.longestMs();
    QAbstractScrollArea* area = preview ? screen->previewScroll() : screen->editorScroll();
    if (const MentionTextField* field = screen->field()) {
      fits = field->heightFits();
      laidOut = 0;
      for (QTextBlock b = field->document()->begin(); b.isValid(); b = b.next()) laidOut += b.layout()->lineCount() > 0;
    }
    scrolled = watch.measure([&] {
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
      area->viewport()->repaint();
    });
    closed = watch.measure([&] {
      screen.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    longest = watch.longestMs();
  }
  state.counters["longest_slice_ms"] = longest;
  state.counters["open_ms"] = open;
  state.counters["loop_longest_ms"] = loop;  // opening and every turn of the loop for three seconds
  state.counters["scroll_paint_ms"] = scrolled;
  state.counters["close_ms"] = closed;
  state.counters["height_fits"] = fits;  // the editor's walks over its blocks until the loop ends
  state.counters["blocks_laid_out"] = laidOut;
  state.counters["text_in_after_ms"] = loaded;  // the editor's last piece of the text in, after the opening
}
BENCHMARK(BM_Description10MBFullscreen)
    ->Args({0, 1})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Typing in the middle of a description of range(0) megabytes in the full-screen editor: 20 keys and
// 20 caret moves, each with what it posts; the longest and the middle of them; then the undo step the
// pause after them takes.
void BM_KeystrokeInTheFullscreenEditor(benchmark::State& state) {
  const QString text = sampleDescription(int(state.range(0)));
  testing::ManualTimers timers;
  Prefs prefs;
  DescriptionContext c;
  c.timers = &timers;
  c.prefs = &prefs;
  FullscreenDescriptionExtras x;
  x.context = &c;
  std::vector<double> keys, moves;
  double commit = 0;
  for (auto _ : state) {
    FullscreenDescriptionScreen screen(text, NavPages::fullscreenDescription, false, x);
    screen.resize(864, 900);
    screen.show();
    MentionTextField* field = screen.field();
    for (int i = 0; i < 50 || field->loading(); ++i) QCoreApplication::processEvents();
    field->setFocus();
    QTextCursor at(field->document());
    at.setPosition(field->document()->characterCount() / 2);
    field->setTextCursor(at);
    QCoreApplication::processEvents();
    const qsizetype before = screen.controller().text().size();
    SliceWatch watch;
    for (int i = 0; i < 20; ++i) {
      keys.push_back(watch.measure([&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendPostedEvents();
      }));
      moves.push_back(watch.measure([&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendPostedEvents();
      }));
    }
    if (screen.controller().text().size() != before + 20) return state.SkipWithError("the keys were not typed");
    // The pause after typing: the history takes its step.
    commit = watch.measure([&] {
      timers.advance(DescriptionUndoController::kCommitDelayMs);
      QCoreApplication::sendPostedEvents();
    });
  }
  auto middle = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  };
  state.counters["key_longest_ms"] = *std::max_element(keys.begin(), keys.end());
  state.counters["key_median_ms"] = middle(keys);
  state.counters["move_longest_ms"] = *std::max_element(moves.begin(), moves.end());
  state.counters["move_median_ms"] = middle(moves);
  state.counters["undo_step_ms"] = commit;
}
BENCHMARK(BM_KeystrokeInTheFullscreenEditor)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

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
