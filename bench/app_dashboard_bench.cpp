// The dashboard: the cockpit's first paint from the statistics reply of a 10,000-task database
// (captured at ratio 2), and the next review card after a commit in a queue of 500.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

#include <fmt/format.h>

#include <cstdlib>

#include "app/core_bridge/core_service.h"
#include "app/screens/dashboard/card_swipe_screen.h"
#include "app/screens/dashboard/cockpit_screen.h"
#include "app/screens/stats/log_figures.h"
#include "app/screens/stats/nav_log_screen.h"
#include "app/screens/stats/time_series_chart.h"
#include "app/screens/stats/stats_widgets.h"
#include "app/state/settings_store.h"
#include "app/ui/theme.h"
#include "bench/support/qt_bench_main.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// Measures painting of the dashboard, the review cards, paged log lists and charts over generated
// data of a fixed shape. The cockpit finds its answers preset in a provider container, while the
// other benchmarks hand a fetcher or the points directly to the model or chart. The cockpit and
// the charts are rebuilt in each iteration; the review queue and the paged lists are set up once
// and carry their state from one iteration to the next. Where that state is used up or grows, the
// iteration count is fixed. Pictures have twice the widget's size at ratio 2.
class MemorySettings final : public SettingsBackend {
 public:
  Future<std::map<std::string, std::string>> fetchAll() override {
    return Future<std::map<std::string, std::string>>::done(values);
  }
  Future<std::optional<std::string>> fetchOne(const std::string& key) override {
    auto it = values.find(key);
    return Future<std::optional<std::string>>::done(it == values.end() ? std::nullopt
                                                                       : std::optional<std::string>(it->second));
  }
  Future<Unit> put(const std::string& key, const std::string& value) override {
    values[key] = value;
    return Future<Unit>::done(ok());
  }
  std::map<std::string, std::string> values;
};

// Tasks differ only in uuid, title and ids, all derived from i: i = 0 gives uuid t0 with id 1. The
// due date lies 259,200,000 ms, three days, after the start date. json::array keeps the tags a
// list even though it holds a single object.
nlohmann::json taskJson(int i) {
  return {{"uuid", fmt::format("t{}", i)}, {"title", fmt::format("整理第 {} 周的周报和会议纪要", i)},
          {"display_id", i + 1},          {"id", i + 1},
          {"due_date", 1765900800000},   {"start_date", 1765641600000},
          {"created_at", 1740787200000}, {"updated_at", 1740787200000},
          {"tags", nlohmann::json::array({{{"id", 1},
                                           {"uuid", "g1"},
                                           {"name", "工作"},
                                           {"color", "#1A73E8"},
                                           {"created_at", 1740787200000},
                                           {"updated_at", 1740787200000}}})}};
}

// What the core answers over 10,000 tasks: counts, five today rows, 300 tags and the day maps.
nlohmann::json recordedStats() {
  nlohmann::json s{{"today_todo", 184}, {"overdue_count", 1312}, {"span_today_count", 2240},
                   {"starting_today_count", 97}, {"ai_pk_percentile", 72}};
  s["today_tasks"] = nlohmann::json::array();
  for (int i = 0; i < 5; ++i) s["today_tasks"].push_back(taskJson(i));
  // Integer division gives a few heavy tags and a long tail: 10000, 5000, 3333 and so on down to
  // 33 for the last of the 300. Indexing the absent member creates the object.
  for (int i = 0; i < 300; ++i) s["tag_distribution"][fmt::format("标签{}", i)] = 10000 / (i + 1);
  for (int d = 0; d < 14; ++d) {
    // The remainders spread the bars without randomness, so each run draws the same picture: d = 4
    // gives 28 % 23 = 5 calls. The days are string keys, which makes these members objects and not
    // arrays.
    s["weekly_ai_calls"][std::to_string(d)] = d * 7 % 23;
    s["weekly_completion"][std::to_string(d)] = d * 13 % 41;
    s["weekly_creations"][std::to_string(d)] = d * 11 % 37;
  }
  // Dividing by 10.0 keeps one decimal: d = 4 gives 148 % 130 = 18, thus 1.8. Values stay below
  // 13.
  for (int d = 0; d < 21; ++d) s["future_workload"][std::to_string(d)] = (d * 37 % 130) / 10.0;
  return s;
}

// Puts a provider under the key whose load is answered at once with the value. Both lambdas hold
// their own copy, and the inner one copies it again into each future, so a repeated load gets the
// same answer and nothing refers to the argument. T is deduced from the argument, which is why
// callers spell out the std::optional: a bare "p" would make it a provider of const char*.
template <class T>
void preset(ProviderContainer& c, const char* key, T value) {
  c.get<AsyncProvider<T>>(key, [value] {
    return std::make_unique<AsyncProvider<T>>([value] { return Future<T>::done(value); });
  });
}

// What the cockpit needs but does not have to be rebuilt for each paint. Order matters: settings
// is constructed from backend, so backend must be declared first and is destroyed later.
struct CockpitWorld {
  testing::ManualTimers timers;
  CoreService core{CoreServiceDeps{}};
  MemorySettings backend;
  SettingsStore settings{backend, [] { return 1; }};
  nlohmann::json stats = recordedStats();
};

void BM_CockpitFirstPaint10kTasks(benchmark::State& state) {
  CockpitWorld w;
  for (auto _ : state) {
    // A new container for each paint keeps provider state from carrying over. It is declared
    // before the screen, which holds a pointer to it, and so is destroyed after it. Copying the
    // statistics into it falls within the timed part.
    ProviderContainer container;
    preset(container, "cockpitStats", w.stats);
    preset(container, "cockpitSettings", std::map<std::string, bool>{});
    preset(container, "reviewParent", std::optional<std::string>("p"));
    preset(container, "reviewTagQuery", std::optional<std::string>("TAG:工作"));
    preset(container, "reviewCount", std::optional<std::int64_t>(42));
    preset(container, "reviewTagCount", std::optional<std::int64_t>(7));
    CockpitScreenDeps d;
    d.model.container = &container;
    d.model.core = &w.core;
    d.model.settings = &w.settings;
    d.model.timers = &w.timers;
    CockpitScreen screen(std::move(d));
    screen.resize(480, 1600);
    QPixmap picture(screen.size() * 2);
    picture.setDevicePixelRatio(2);
    screen.render(&picture);
    benchmark::DoNotOptimize(picture.cacheKey());
  }
}
BENCHMARK(BM_CockpitFirstPaint10kTasks)->Unit(benchmark::kMillisecond);

// A skip committed: the next card's stack built and painted.
void BM_NextReviewCardAfterCommit(benchmark::State& state) {
  testing::ManualTimers timers;
  CoreService core{CoreServiceDeps{}};
  std::vector<Task> queue;
  for (int i = 0; i < 500; ++i) queue.push_back(Task::fromJson(taskJson(i)));
  CardSwipeConfig c;
  c.title = QStringLiteral("逾期挑选");
  // The queue is captured by value, so the fetcher owns its tasks, and each fetch hands out a copy
  // of all 500.
  c.fetcher = [queue](CoreService&, const TraceContext&) { return Future<std::vector<Task>>::done(queue); };
  CardSwipeDeps d;
  d.core = &core;
  d.timers = &timers;
  d.snack = [](const QString&, SnackKind) {};
  OverdueCardSwipeScreen screen(std::move(c), std::move(d));
  screen.resize(480, 900);
  screen.show();
  // Handles the pending events before timing starts, so that showing the screen is not charged to
  // the first commit.
  QApplication::processEvents();
  QPixmap picture(screen.size() * 2);
  picture.setDevicePixelRatio(2);
  for (auto _ : state) {
    CardSwipeModel& m = screen.model();
    if (!m.current()) {
      state.SkipWithError("queue ran out");
      // SkipWithError does not leave the loop by itself, and the code below dereferences the
      // current card.
      break;
    }
    m.onDone(*m.current(), SwipeAction::skip);
    screen.render(&picture);
    state.PauseTiming();
    // Objects given to deleteLater are normally freed once control returns to the event loop,
    // which does not happen inside this loop. Sending the deferred deletes by hand keeps them from
    // piling up, and the pause keeps their cost out of the figure.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
// Each iteration uses up one card, so the fixed 400 stays within the queue of 500.
BENCHMARK(BM_NextReviewCardAfterCommit)->Unit(benchmark::kMillisecond)->Iterations(400);

// 5,000 rows shown, then the next 50 appended and the view repainted.
void BM_PagedListAppend50To5000(benchmark::State& state) {
  testing::ManualTimers timers;
  StatsFrameState frame(timers);
  std::vector<Promise<LogPage<NavLogEntry>>> pending;
  PagedListModel<NavLogEntry> model(
      frame,
      [&](const PageCursor&, int, const StatsWindow&) {
        // Each fetch leaves an open promise here, and the benchmark decides when the page arrives
        // by resolving the last one. A fetch must therefore have been made before pending.back()
        // is used: first by start, then by loadMore.
        pending.emplace_back();
        return pending.back().future();
      },
      [](const NavLogEntry& e) { return PageCursor{e.createdAt, e.id}; });
  auto page = [](std::int64_t from, int n) {
    LogPage<NavLogEntry> p;
    for (int i = 0; i < n; ++i) {
      NavLogEntry e;
      e.id = from - i;
      e.createdAt = 1765900800000 - (from - i) * 1000;
      e.route = "page-Ck2mP9xQvT4nR7sL";
      e.eventType = "action";
      e.action = "btn-C3dE4fG5hI6jK7lM";
      p.rows.push_back(e);
    }
    p.hasMore = true;
    return p;
  };
  PagedListView view(model, [&model](QPainter& p, const QRect& r, int row) {
    p.drawText(r, Qt::AlignVCenter, navlog::entryActionLabel(model.items()[row]));
  }, {}, nullptr, {});
  view.resize(480, 800);
  view.show();
  model.start();
  std::int64_t next = 1000000;
  // After 100 pages of 50 the model has been given 5,000 rows, and next has gone from 1,000,000 to
  // 995,000, so ids never overlap. The last loadMore leaves a request open for the first timed
  // iteration.
  for (int i = 0; i < 100; ++i) {
    pending.back().resolve(page(next, 50));
    next -= 50;
    model.loadMore();
  }
  QPixmap picture(view.size() * 2);
  picture.setDevicePixelRatio(2);
  for (auto _ : state) {
    pending.back().resolve(page(next, 50));
    next -= 50;
    view.render(&picture);
    state.PauseTiming();
    // Asking for the next page is only preparation for the following iteration, so it is not
    // timed.
    model.loadMore();
    state.ResumeTiming();
  }
}
// The list keeps growing by 50 rows, so the fixed count bounds it: the last iteration paints with
// 7,500 rows.
BENCHMARK(BM_PagedListAppend50To5000)->Unit(benchmark::kMillisecond)->Iterations(50);

// A page scrolled in a list of 5,000 rows and painted.
void BM_PagedListScrollPage(benchmark::State& state) {
  testing::ManualTimers timers;
  StatsFrameState frame(timers);
  LogPage<NavLogEntry> all;
  for (int i = 0; i < 5000; ++i) {
    NavLogEntry e;
    e.id = 5000 - i;
    e.createdAt = 1765900800000 - i * 1000;
    e.eventType = "page_enter";
    all.rows.push_back(e);
  }
  // Everything arrives in one page and no more is announced, so scrolling near the end has nothing
  // further to load.
  all.hasMore = false;
  PagedListModel<NavLogEntry> model(
      frame, [&](const PageCursor&, int, const StatsWindow&) { return Future<LogPage<NavLogEntry>>::done(all); },
      [](const NavLogEntry& e) { return PageCursor{e.createdAt, e.id}; });
  PagedListView view(model, [&model](QPainter& p, const QRect& r, int row) {
    p.drawText(r, Qt::AlignVCenter, navlog::entryActionLabel(model.items()[row]));
  }, {}, nullptr, {});
  view.resize(480, 800);
  view.show();
  model.start();
  QPixmap picture(view.size() * 2);
  picture.setDevicePixelRatio(2);
  int at = 0;
  for (auto _ : state) {
    // Moves one view height at a time, 800, 1600 and so on, and wraps 1600 pixels short of the
    // rows' total height. Without the wrap the scroll bar would stop at its maximum and the same
    // place would be painted again and again.
    at = (at + 800) % (5000 * PagedListView::kRowHeight - 1600);
    view.verticalScrollBar()->setValue(at);
    view.viewport()->render(&picture);
  }
}
BENCHMARK(BM_PagedListScrollPage)->Unit(benchmark::kMillisecond);

// The visit chart over 2,160 points (90 days of hours), laid out and painted at ratio 2.
void BM_VisitChart2160Points(benchmark::State& state) {
  std::vector<navlog::Point> points;
  // The LL suffix is needed: the last offset, 2159 * 3600000, is about 7.8 billion and would
  // overflow a 32-bit int. Counts run from 0 to 90; i = 3 gives 111 % 91 = 20.
  for (int i = 0; i < 2160; ++i) points.push_back({1765900800000 + i * 3600000LL, (i * 37) % 91});
  QPixmap picture(QSize(480, 160) * 2);
  picture.setDevicePixelRatio(2);
  for (auto _ : state) {
    NavVisitChart chart(points);
    chart.resize(480, 160);
    chart.render(&picture);
  }
}
BENCHMARK(BM_VisitChart2160Points)->Unit(benchmark::kMillisecond);

// The balance chart over 2,160 hourly readings of three months, with its gaps, laid out and
// painted at ratio 2.
void BM_TimeSeriesChart2160Points(benchmark::State& state) {
  // A fixed time instead of the current one keeps the window, and with it the chart, the same in
  // every run.
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 0));
  const auto [since, until] = statsWindow(StatsRange::months3, now);
  logfig::TrendData data{{}, "CNY"};
  for (int i = 0; i < 2160; ++i) {
    // Drops three readings at the start of each 500, 15 in all, leaving 2,145 points. The first
    // three only delay the start; between i = 499 and i = 503 there are four hours without a
    // reading.
    if (i % 500 < 3) continue;  // a few readings missing: gaps
    data.points.push_back({since + i * 3600000LL, 80.0 + (i * 37) % 23});
  }
  QPixmap picture(QSize(480, 240) * 2);
  picture.setDevicePixelRatio(2);
  for (auto _ : state) {
    // The spec is built inside the loop, so turning the readings into a chart description is timed
    // together with layout and painting.
    TimeSeriesChart chart(logfig::balanceChartSpec(data, StatsRange::months3, {since, until}, now));
    chart.resize(480, 240);
    chart.render(&picture);
  }
}
BENCHMARK(BM_TimeSeriesChart2160Points)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  // In the program's theme: its scroll bars, fonts and style sheet are what the screens paint with.
  return vostrel::bench::runWidgetBenchmarks(argc, argv, {}, [](QApplication& app) { vostrel::app::theme::apply(app); });
}
