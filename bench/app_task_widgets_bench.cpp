// The task list's views. Release thresholds: 50 cards bound, laid out and painted at width 800
// under 25 ms; the number look-up over 10,000 tasks under 2 ms a keystroke; a review card face
// with 5,000 characters, two diagrams and a table settled under 60 ms; a dragged review-card
// frame under 2 ms.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cstdlib>

#include "app/widgets/overdue_card_face.h"
#include "app/widgets/swipe_action_card.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_card.h"
#include "bench/support/qt_bench_main.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

Task benchTask(int i, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json j{{"id", i + 1},
                   {"uuid", fmt::format("t{}", i)},
                   {"title", fmt::format("整理第 {} 周的周报并发给团队", i)},
                   {"display_id", i + 1},
                   {"status", i % 3},
                   {"points", 2},
                   {"assignee_name", "王小明"},
                   {"start_date", 1740790800000},
                   {"due_date", 1741341600000},
                   {"created_at", 1740787200000},
                   {"updated_at", 1740787200000 + i},
                   {"tags", {{{"id", 1}, {"uuid", "g1"}, {"name", "工作"}, {"color", "#1976D2"}, {"created_at", 1}, {"updated_at", 1}},
                             {{"id", 2}, {"uuid", "g2"}, {"name", "复盘"}, {"color", "#388E3C"}, {"created_at", 1}, {"updated_at", 1}}}},
                   {"emojis", {"📊"}},
                   {"comment_count", 3},
                   {"ancestors", {{{"display_id", 8}, {"title", "年度计划"}}}}};
  j.update(extra);
  return Task::fromJson(j);
}

// Fifty recycled cards re-bound to other tasks, laid out at 800 and painted into one image.
void BM_FiftyCardsBoundLaidOutPainted(benchmark::State& state) {
  std::vector<Task> tasks;
  for (int i = 0; i < 100; ++i) tasks.push_back(benchTask(i));
  QWidget list;
  auto* column = new QVBoxLayout(&list);
  column->setContentsMargins(0, 0, 0, 0);
  std::vector<TaskCard*> cards;
  for (int i = 0; i < 50; ++i) {
    TaskCardInputs in;
    in.task = tasks[std::size_t(i)];
    in.index = i + 1;
    cards.push_back(new TaskCard(std::move(in), nullptr, &list));
    column->addWidget(cards.back());
  }
  list.resize(800, 100);
  QImage image(800, 8000, QImage::Format_ARGB32_Premultiplied);
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < 50; ++i) {
      TaskCardInputs in;
      in.task = tasks[std::size_t((i + round) % 100)];
      in.index = i + 1;
      cards[std::size_t(i)]->setInputs(std::move(in));
    }
    const int h = column->totalHeightForWidth(800);
    list.resize(800, h);
    column->activate();
    if (state.range(0) == 0) continue;
    QPainter p(&image);
    // The cards only: the list's own background is the screen's.
    list.render(&p, QPoint(), QRegion(0, 0, 800, std::min(h, 8000)), QWidget::DrawChildren);
  }
}
// Arg 1 is the whole step; arg 0 leaves the painting out, to tell the two apart.
BENCHMARK(BM_FiftyCardsBoundLaidOutPainted)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One keystroke of the number look-up: a prefix over ten thousand tasks, ten results.
void BM_NumberLookUp10k(benchmark::State& state) {
  std::vector<Task> tasks;
  for (int i = 0; i < 10000; ++i) tasks.push_back(benchTask(i));
  const QString prefixes[] = {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123"),
                              QStringLiteral("9"), QStringLiteral("4567")};
  std::size_t i = 0;
  for (auto _ : state) {
    auto found = findByDisplayIdPrefix(tasks, prefixes[i++ % 5], 10);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_NumberLookUp10k)->Unit(benchmark::kMicrosecond);

QString longDescription() {
  QString text = QStringLiteral("## 复盘\n\n");
  while (text.size() < 2000) text += QStringLiteral("本季度的目标完成情况需要逐项核对，重点关注延期的项目。");
  text += QStringLiteral("\n\n```mermaid\ngraph TD\n  A[收集] --> B[整理]\n  B --> C[说明]\n  C --> D[汇总]\n```\n\n");
  text += QStringLiteral("| 项目 | 进度 |\n|---|---|\n| 官网改版 | 80% |\n| 数据看板 | 45% |\n\n");
  while (text.size() < 3800) text += QStringLiteral("供应商的交付推迟了两周，测试环境的搭建也花了更多时间。");
  text += QStringLiteral("\n\n```mermaid\ngraph LR\n  X[开始] --> Y[评审] --> Z[上线]\n```\n\n");
  while (text.size() < 5000) text += QStringLiteral("上线日期顺延到了下个月，团队需要重新安排资源。");
  return text;
}

// A review face from nothing until its description's cut rests: built, shown, measured, cut,
// capped and cut again.
void BM_FaceSettled5kTwoDiagramsTable(benchmark::State& state) {
  QWidget window;
  window.resize(375, 520);
  window.show();
  const QString description = longDescription();
  for (auto _ : state) {
    OverdueCardFaceInputs in;
    in.task = benchTask(1, {{"description", description.toStdString()}});
    in.date = *in.task.dueDate();
    in.showOverdueDays = true;
    in.overdueDays = 4;
    auto* face = new OverdueCardFace(std::move(in), nullptr, markdownDescriptionPreview, &window);
    face->setGeometry(16, 16, 343, 480);
    face->show();
    for (int i = 0; i < 8; ++i) QApplication::processEvents();
    benchmark::DoNotOptimize(face->descriptionBlock()->cutHeight());
    delete face;
  }
}
BENCHMARK(BM_FaceSettled5kTwoDiagramsTable)->Unit(benchmark::kMillisecond);

// One move of a dragged review card: the offset moves and the window repaints what the card
// left and what it reaches, the moved grab with its hint over what lies beneath.
void BM_DraggedReviewCardFrame(benchmark::State& state) {
  testing::ManualTimers timers;
  SwipeActionCardController controller;
  QWidget window;
  window.resize(375, 520);
  OverdueCardFaceInputs in;
  in.task = benchTask(1, {{"description", "本季度的目标完成情况需要逐项核对。"}});
  in.date = *in.task.dueDate();
  auto* card = new SwipeActionCard(new OverdueCardFace(std::move(in), nullptr, markdownDescriptionPreview),
                                   controller, timers, {}, &window);
  card->setGeometry(16, 16, 343, 480);
  window.show();
  for (int i = 0; i < 8; ++i) QApplication::processEvents();
  card->panStart();
  // Arg 0 drags right, where the defer rail shows; arg 1 left, where the skip hint covers the card.
  const double side = state.range(0) == 0 ? 1 : -1;
  card->panUpdate({side, 0}, timers.nowMs());
  QImage image(375, 520, QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    // Back and forth between 1 and 61 px aside and 0 and 20 px down.
    const double d = (step++ % 40) < 20 ? 1 : -1;
    const QRect before = card->movedBounds();
    timers.advance(16);
    card->panUpdate({3 * d * side, d}, timers.nowMs());
    const QRegion dirty = QRegion(before) | card->movedBounds();
    QPainter p(&image);
    window.render(&p, dirty.boundingRect().topLeft(), dirty);
  }
}
BENCHMARK(BM_DraggedReviewCardFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv);
}
