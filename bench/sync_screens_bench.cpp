// The sync client's screens: 10,000 "sync_batch" events of 20 rows into the progress store, a
// detail redraw with 20 rows and 20 log lines, the renumber sheet over 5,000 rows (opened, and a
// page scrolled), and the data usage page painted from a reply of 40 tables.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "app/screens/sync/data_usage.h"
#include "app/screens/sync/renumber_sheet.h"
#include "app/screens/sync/sync_detail.h"
#include "app/sync/progress_store.h"
#include "bench/support/qt_bench_main.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// Measures the sync progress store and the widgets of the sync screens with made-up payloads and
// fixed times. The progress store is a singleton, so a benchmark that uses it first resets it,
// then sets its clock, starts the loop and phase, and only then sends batches. The widget
// benchmarks show a screen, let Qt handle the pending events and then time a redraw, a grab or a
// repaint. No event loop runs inside the benchmark bodies, so they deliver events and deferred
// deletes by hand.
constexpr std::int64_t kStart = 1'765'000'000'000;

// Titles and numbers go on from batch to batch, so no two batches share a row: batch 3 holds the
// display ids 61 to 80.
nlohmann::json batchOf(int index) {
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 0; i < 20; ++i)
    rows.push_back({{"title", fmt::format("整理第 {} 周的周报", index * 20 + i)}, {"display_id", index * 20 + i + 1}});
  // The done and ok counts cover the rows before this batch: batch 3 reports 60. The loop id has
  // to match the one startLoop announces.
  return {{"loop_id", "bench"}, {"round", 1}, {"phase", "push"}, {"index", index}, {"batch_total", 10'000},
          {"done", index * 20}, {"ok", index * 20}, {"rows", rows}};
}

void startLoop(SyncProgressStore& store) {
  store.handleLoopEvent(SyncLoopStartedEvent::fromMap({{"loop_id", "bench"}, {"started_at_ms", kStart}, {"trigger", "manual"}}));
  // The totals agree with batchOf: 10,000 batches of 20 rows are 200,000.
  store.handlePhase({{"loop_id", "bench"}, {"round", 1}, {"phase", "push"}, {"total", 200'000}, {"batch_total", 10'000}});
}

// Per event; the payloads are decoded JSON already, as the bridge hands them over.
void BM_SyncBatchEvents(benchmark::State& state) {
  std::vector<nlohmann::json> events;
  for (int i = 0; i < 10'000; ++i) events.push_back(batchOf(i));
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration starts from an empty store; otherwise it would add its batches to those of
    // the iteration before.
    SyncProgressStore::resetForTest();
    auto& store = SyncProgressStore::instance();
    std::int64_t at = kStart;
    // Each reading moves the time on by 10 ms, so the times the store sees do not depend on the
    // speed of the machine.
    store.clock = [&at] { return at += 10; };
    startLoop(store);
    state.ResumeTiming();
    for (const auto& e : events) store.handleBatch(e);
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_SyncBatchEvents)->Unit(benchmark::kMillisecond);

void BM_DetailRedraw20Rows20Lines(benchmark::State& state) {
  SyncProgressStore::resetForTest();
  auto& store = SyncProgressStore::instance();
  std::int64_t at = kStart;
  store.clock = [&at] { return at += 1000; };
  startLoop(store);
  for (int i = 0; i < 20; ++i) store.handleBatch(batchOf(i));
  // The screen is given pointers to these two, so they are declared before it and destroyed after
  // it.
  Observable<SeedStatus> seed(SeedStatus{});
  Observable<int> blocked(0);
  SyncDetailScreen::Deps d;
  d.seed = &seed;
  d.blocked = &blocked;
  d.paused = [] { return false; };
  d.syncEnabled = [] { return true; };
  // Held at one minute after the start, so the screen's idea of now stays the same over all
  // redraws.
  d.nowMs = [] { return kStart + 60'000; };
  SyncDetailScreen screen(std::move(d));
  screen.resize(480, 720);
  screen.show();
  QApplication::processEvents();
  for (auto _ : state) {
    screen.redraw();
    // Qt holds deleteLater requests until control returns to an event loop, which does not happen
    // here. Without this line, anything a redraw discards that way would pile up over the
    // iterations.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_DetailRedraw20Rows20Lines)->Unit(benchmark::kMillisecond);

// A redraw after a new batch: the rows and the log both change, as during a real round.
void BM_DetailRedrawOnNewBatch(benchmark::State& state) {
  SyncProgressStore::resetForTest();
  auto& store = SyncProgressStore::instance();
  std::int64_t at = kStart;
  store.clock = [&at] { return at += 1000; };
  startLoop(store);
  for (int i = 0; i < 20; ++i) store.handleBatch(batchOf(i));
  Observable<SeedStatus> seed(SeedStatus{});
  Observable<int> blocked(0);
  SyncDetailScreen::Deps d;
  d.seed = &seed;
  d.blocked = &blocked;
  d.paused = [] { return false; };
  d.syncEnabled = [] { return true; };
  d.nowMs = [] { return kStart + 60'000; };
  SyncDetailScreen screen(std::move(d));
  screen.resize(480, 720);
  screen.show();
  QApplication::processEvents();
  // Batches 0 to 19 are already in the store; going on from 20 makes every iteration bring rows
  // not seen before.
  int next = 20;
  for (auto _ : state) {
    // The grab that follows paints the screen at once into a pixmap, so the painting falls inside
    // the clock without waiting for a paint event.
    store.handleBatch(batchOf(next++));
    (void)screen.grab();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_DetailRedrawOnNewBatch)->Unit(benchmark::kMillisecond);

// Mixes the kinds of row: every seventh is not_alive and every eleventh cannot use the backup and
// carries a blocker, with both at once at i = 0, 77, 154. The two numbers of a row lie 5,000
// apart, so they never agree.
std::vector<RenumberMismatch> rows5k() {
  std::vector<RenumberMismatch> out;
  for (int i = 0; i < 5000; ++i) {
    RenumberMismatch m;
    m.uuid = fmt::format("u{}", i);
    m.title = fmt::format("整理第 {} 周的周报", i);
    m.reason = i % 7 == 0 ? "not_alive" : "number_differs";
    m.want = i + 1;
    m.got = i + 5001;
    m.canUseBackup = i % 11 != 0;
    if (!m.canUseBackup) m.blocker = "编号已被占用";
    out.push_back(std::move(m));
  }
  return out;
}

// The future belongs to a promise that nothing here resolves. Neither sheet benchmark submits a
// choice, so the resolver just fills the constructor's argument.
RenumberSheetState::Resolver never() {
  return [](const std::vector<RenumberResolution>&, bool) { return Promise<RenumberResolveResult>().future(); };
}

// Built, laid out and painted once.
void BM_RenumberSheetOpen5k(benchmark::State& state) {
  const auto rows = rows5k();
  for (auto _ : state) {
    // On the heap, so that the delete can happen while timing is paused; a local sheet would be
    // destroyed inside the clock.
    auto* sheet = new RenumberSheet(rows, never(), {}, {});
    sheet->resize(480, 560);
    sheet->show();
    QApplication::processEvents();
    (void)sheet->grab();
    state.PauseTiming();
    delete sheet;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RenumberSheetOpen5k)->Unit(benchmark::kMillisecond);

void BM_RenumberSheetScrollPage5k(benchmark::State& state) {
  RenumberSheet sheet(rows5k(), never(), {}, {});
  sheet.resize(480, 560);
  sheet.show();
  QApplication::processEvents();
  QScrollBar* bar = sheet.list()->verticalScrollBar();
  int page = 0;
  for (auto _ : state) {
    // Goes down a page at a time and back to the top once the next page would pass the end. With a
    // page step of 500 and a maximum of 1,200 the positions are 500, 1000, 0, 500.
    const int next = (page + 1) * bar->pageStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    page = bar->value() == 0 ? 0 : page + 1;
    // Paints before it returns, whereas update() would only queue the painting and leave it
    // outside the measurement.
    sheet.list()->viewport()->repaint();
  }
}
BENCHMARK(BM_RenumberSheetScrollPage5k)->Unit(benchmark::kMillisecond);

DataUsage usage40() {
  DataUsage u;
  // Equal to the page size times the page count below, 4096 × 12,288.
  u.fileBytes = 50'331'648;
  u.dbstatOk = true;
  u.pageSize = 4096;
  u.pageCount = 12'288;
  for (int i = 0; i < 40; ++i)
    u.tables.push_back({fmt::format("table_{}", i), 1000 + i, 65'536LL * (i + 1), 4096LL * i});
  u.changeLogs = 20'000;
  u.softDeletedTasks = 12;
  return u;
}

// From the reply to a painted page.
void BM_DataUsagePaint40Tables(benchmark::State& state) {
  testing::ManualTimers timers;
  const DataUsage u = usage40();
  for (auto _ : state) {
    state.PauseTiming();
    Promise<DataUsage> reply;
    DataUsageOps ops;
    // The copy in the lambda shares its state with the local promise, so resolving the local one
    // later answers the page's request.
    ops.load = [reply] { return reply.future(); };
    ops.jobStatus = [](const std::string&) { return Future<PurgeJobProgress>::done(PurgeJobProgress{.ok = true}); };
    auto* page = new DataUsageScreen(std::move(ops), timers);
    page->resize(480, 1400);
    page->show();
    // Handles the first show while the reply is still open, so the clock covers just the step from
    // the reply to the painted page.
    QApplication::processEvents();
    state.ResumeTiming();
    reply.resolve(u);
    QApplication::processEvents();
    (void)page->grab();
    state.PauseTiming();
    delete page;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DataUsagePaint40Tables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

// Widgets need a QApplication before the first one is built, so the plain BENCHMARK_MAIN would not
// do.
int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv);
}
