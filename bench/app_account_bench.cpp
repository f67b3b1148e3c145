// The profile tab's first paint, the settings screen once its seven loads have answered, and
// the message box with 200 messages painted, then all visible rows selected and painted again.
// Upper bounds: 30 ms, 50 ms and 30 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <fmt/format.h>

#include <map>

#include "app/screens/msg_box/msg_box_screen.h"
#include "app/screens/profile/profile_screen.h"
#include "app/screens/profile/settings_screen.h"
#include "app/state/cockpit_providers.h"
#include "app/state/settings_store.h"
#include "app/sync/poller.h"
#include "bench/support/qt_bench_main.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// Builds each screen afresh in every iteration, feeds it futures that are already answered and
// paints it into a pixmap, so no waiting for data enters the figure. The data and the objects a
// screen points to are made before the loop and outlive each screen. Settings are served from a
// map in memory. Since a screen is destroyed at the end of its iteration, its teardown is timed
// along with building and painting.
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

void paintAtRatio2(QWidget& w) {
  // The pixmap holds twice the widget's size in device pixels and is told so through its ratio: a
  // 480 by 900 screen fills 960 by 1800. Without the ratio the painting would cover only a quarter
  // of it.
  QPixmap picture(w.size() * 2);
  picture.setDevicePixelRatio(2);
  w.render(&picture);
  benchmark::DoNotOptimize(picture.cacheKey());
}

void BM_ProfileFirstPaint(benchmark::State& state) {
  Observable<bool> sync(true);
  for (auto _ : state) {
    ProfileScreenEnv env;
    env.state.loadUnread = [](const TraceContext&) { return Future<std::int64_t>::done(3); };
    env.state.syncEnabled = &sync;
    ProfileScreen screen(std::move(env));
    screen.resize(480, 900);
    paintAtRatio2(screen);
  }
}
BENCHMARK(BM_ProfileFirstPaint)->Unit(benchmark::kMillisecond);

void BM_SettingsAfterSevenLoads(benchmark::State& state) {
  MemorySettings backend;
  backend.values = {{"max_task_depth", "6"},          {"recent_tag_count", "32"},
                    {kReviewTagQueryKey, "TAG:工作"}, {"cockpit_show_trend", "false"},
                    {kCarouselKey, "60"},             {"sync_poll_interval_seconds", "20"}};
  SettingsStore settings(backend, [] { return 1; });
  auto& poll = SyncPollConfig::instance();
  poll.readFn = [&](const std::string& k) { return settings.get(k); };
  CardCarouselConfig carousel;
  Observable<bool> sync(true);
  testing::ManualTimers timers;
  for (auto _ : state) {
    SettingsScreenEnv env;
    env.timers = &timers;
    env.state.settings = &settings;
    env.state.carousel = &carousel;
    env.state.poll = &poll;
    env.state.syncEnabled = &sync;
    SettingsScreen screen(std::move(env), std::nullopt);
    // The backend's futures are already done, so both flags are expected right after construction,
    // with no event loop run. A screen still loading would be painted in a different state and its
    // time would mean little.
    if (!screen.state().carouselLoaded() || !screen.state().pollLoaded()) state.SkipWithError("loads did not answer");
    screen.resize(480, 1600);
    paintAtRatio2(screen);
  }
}
BENCHMARK(BM_SettingsAfterSevenLoads)->Unit(benchmark::kMillisecond);

void BM_MsgBox200PaintedAndSelected(benchmark::State& state) {
  std::vector<MsgBoxMessage> messages;
  for (int i = 0; i < 200; ++i) {
    MsgBoxMessage m;
    m.id = i + 1;
    m.title = fmt::format("第 {} 条通知：同步已恢复", i + 1);
    // Every third message, starting with the first, has no body (67 of 200), and every odd i is
    // marked read below, which leaves 100 unread, so both kinds of row appear side by side.
    m.body = i % 3 ? "云端同步在网络恢复后自动继续，离线期间的修改已经全部上传，可在同步详情里查看每一轮的记录。" : "";
    m.createdAt = 1765900800000 + i * 60000;
    if (i % 2) m.readAt = m.createdAt;
    messages.push_back(std::move(m));
  }
  testing::ManualTimers timers;
  for (auto _ : state) {
    MsgBoxScreenEnv env;
    env.state.ops.load = [&](const TraceContext&) { return Future<std::vector<MsgBoxMessage>>::done(messages); };
    env.state.timers = &timers;
    MsgBoxScreen screen(std::move(env));
    screen.resize(480, 900);
    screen.show();
    // Delivers what show and resize have posted, such as layout requests, without waiting for new
    // events, so that the first paint finds them handled.
    QApplication::sendPostedEvents();
    paintAtRatio2(screen);
    screen.reportVisibility();
    screen.state().enterSelectMode();
    screen.state().onCapsuleTap();
    paintAtRatio2(screen);
    // With nothing selected the second paint would not measure selected rows, so the run is
    // reported as an error.
    if (screen.state().selected().empty()) state.SkipWithError("nothing selected");
  }
}
BENCHMARK(BM_MsgBox200PaintedAndSelected)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) { return vostrel::bench::runWidgetBenchmarks(argc, argv); }
