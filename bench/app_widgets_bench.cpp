// Shared widgets: one list share image of 120 rows measured in batches of 20 and captured at
// ratio 2, the teammate sheet over 5k teammates (shown, and one keystroke), and the tag sheet
// over 5k tags (shown, a redraw, and one keystroke).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLineEdit>

#include <fmt/format.h>

#include <cstdlib>

#include "app/services/sharing.h"
#include "app/widgets/share_image.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "app/widgets/teammate_picker.h"
#include "bench/support/qt_bench_main.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

template <class T>
T await(Future<T> f) {
  while (!f.ready()) QApplication::processEvents();
  return *f.result();
}

std::vector<Task> listTasks(int n) {
  std::vector<Task> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(Task::fromJson({{"uuid", fmt::format("b{}", i)}, {"title", fmt::format("整理第 {} 周的周报", i)},
                                  {"display_id", i + 1}, {"parent_title", "工作"}, {"id", i + 1},
                                  {"created_at", 1740787200000}, {"updated_at", 1740787200000}}));
  }
  return out;
}

// Measures rows 20 at a time off screen, takes what fits twice a 844 px screen, then captures.
void BM_ListShareImage120Rows(benchmark::State& state) {
  const std::vector<Task> tasks = listTasks(120);
  const ShareImageParts parts = ShareImageParts::plain();
  for (auto _ : state) {
    std::vector<int> heights;
    int rest = 0;
    for (std::size_t from = 0; from < tasks.size(); from += 20) {
      TasksShareImageSpec spec{QStringLiteral("近 7 天"), 20, {QStringLiteral("结束时间")}, true};
      spec.tasks.assign(tasks.begin() + from, tasks.begin() + std::min(tasks.size(), from + 20));
      std::vector<QString> keys;
      for (std::size_t i = 0; i < spec.tasks.size(); ++i) keys.push_back(QStringLiteral("row_%1").arg(i));
      spec.rowKeys = keys;
      auto h = ShareImageCapture::mountAt(tasksShareImageView(spec, parts), 2.0, 390);
      await(h->settle());
      int rows = 0;
      for (const QString& k : keys) {
        heights.push_back(*h->heightOf(k));
        rows += heights.back();
      }
      rest = *h->totalHeight() - rows;
    }
    const int taken = tasksThatFit(heights, rest, 844);
    TasksShareImageSpec final{QStringLiteral("近 7 天"), taken, {QStringLiteral("结束时间")}, true};
    final.tasks.assign(tasks.begin(), tasks.begin() + taken);
    auto h = ShareImageCapture::mountAt(tasksShareImageView(final, parts), 2.0, 390);
    await(h->settle());
    benchmark::DoNotOptimize(h->toPng()->size());
  }
}
BENCHMARK(BM_ListShareImage120Rows)->Unit(benchmark::kMillisecond);

// 5k teammates, every 50th used lately, behind the sheet's provider.
struct TeamWorld {
  std::vector<Teammate> all;
  testing::ManualTimers timers;
  AsyncProvider<std::vector<Teammate>> list{[this] { return Future<std::vector<Teammate>>::done(all); }};
  QWidget window;

  TeamWorld() {
    for (int i = 0; i < 5000; ++i) {
      nlohmann::json j{{"uuid", fmt::format("m{}", i)}, {"nickname", fmt::format("成员{}", i)},
                       {"task_count", i % 7}, {"workload_points", (i % 9) * 0.5}, {"id", i + 1},
                       {"created_at", 1740787200000}, {"updated_at", 1740787200000}};
      if (i % 50 == 0) j["last_used_at"] = 1741000000000 + i;
      all.push_back(Teammate::fromJson(j));
    }
    window.resize(390, 844);
    window.show();
  }
  // The sheet shown and painted.
  TeammatePickerSheet* open() {
    TeammatePickerOptions o;
    o.teammates = &list;
    o.timers = &timers;
    auto* sheet = new TeammatePickerSheet(o, &window);
    sheet->resize(390, 600);
    sheet->QWidget::show();
    QApplication::processEvents();
    return sheet;
  }
};

// From nothing to the sheet painted on screen.
void BM_TeammateSheet5k(benchmark::State& state) {
  TeamWorld w;
  for (auto _ : state) {
    delete w.open();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_TeammateSheet5k)->Unit(benchmark::kMillisecond);

// One letter typed into the search, alternately added and taken back: the filter and the repaint.
void BM_TeammateSheetKeystroke5k(benchmark::State& state) {
  TeamWorld w;
  auto* sheet = w.open();
  int i = 0;
  for (auto _ : state) {
    sheet->input()->setText(i++ % 2 ? QStringLiteral("成") : QStringLiteral("成员1"));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sheet->repaint();
    QApplication::processEvents();
  }
  delete sheet;
}
BENCHMARK(BM_TeammateSheetKeystroke5k)->Unit(benchmark::kMillisecond);

// 5k tags, none recent, behind the sheet's providers.
struct TagWorld {
  std::vector<Tag> tags;
  testing::ManualTimers timers;
  AsyncProvider<std::vector<Tag>> list{[this] { return Future<std::vector<Tag>>::done(tags); }};
  AsyncProvider<std::vector<Tag>> recent{[] { return Future<std::vector<Tag>>::done(std::vector<Tag>{}); }};
  QWidget window;

  TagWorld() {
    for (int i = 0; i < 5000; ++i) {
      tags.push_back(Tag::fromJson({{"id", i + 1}, {"uuid", fmt::format("t{}", i)},
                                    {"name", fmt::format("标签{}", i)}, {"color", "#388E3C"}, {"task_count", i % 13},
                                    {"updated_at", 1740787200000}, {"created_at", 1740787200000}}));
    }
    window.resize(390, 844);
    window.show();
  }
  // The tag tab shown and painted.
  TagEmojiPickerSheet* open() {
    TagEmojiPickerOptions o;
    o.initialTab = 1;
    o.allTags = &list;
    o.recentTags = &recent;
    o.timers = &timers;
    auto* sheet = new TagEmojiPickerSheet(o, &window);
    sheet->resize(390, 630);
    sheet->QWidget::show();
    QApplication::processEvents();
    return sheet;
  }
};

// From nothing to the tag tab painted on screen.
void BM_TagSheetShown5k(benchmark::State& state) {
  TagWorld w;
  for (auto _ : state) {
    delete w.open();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_TagSheetShown5k)->Unit(benchmark::kMillisecond);

void BM_TagSheetRedraw5k(benchmark::State& state) {
  TagWorld w;
  auto* sheet = w.open();
  int i = 0;
  for (auto _ : state) {
    // A tag chosen, then taken back: the chosen row and the chips of the lists in view change.
    sheet->toggleTag(w.tags[static_cast<std::size_t>(i++ / 2 % 5000)]);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  delete sheet;
}
BENCHMARK(BM_TagSheetRedraw5k)->Unit(benchmark::kMillisecond);

// A letter typed into the empty input and taken back: the lists give way to the create capsule
// and come back.
void BM_TagSheetKeystroke5k(benchmark::State& state) {
  TagWorld w;
  auto* sheet = w.open();
  int i = 0;
  for (auto _ : state) {
    sheet->input()->setText(i++ % 2 ? QString() : QStringLiteral("标"));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sheet->repaint();
    QApplication::processEvents();
  }
  delete sheet;
}
BENCHMARK(BM_TagSheetKeystroke5k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv);
}
