// The screens over the started core, one function per screen area.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "app/core_bridge/tag_facade.h"
#include "app/root/root_app.h"
#include "app/screens/sync/client_devices.h"
#include "app/screens/sync/sync_detail.h"
#include "app/sync/progress_store.h"
#include "app/widgets/status_island.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// The root app on `tab` over the stage's core and its registered screens, at the window's size.
std::unique_ptr<QWidget> rootOn(StartedStage& stage, int tab, QSize size = kWindow) {
  // The deps hold plain pointers into the stage, so the stage must outlive the window.
  RootAppDeps d;
  d.core = &stage.core();
  d.timers = &stage.timers();
  // startTab makes a new slot per call, so a window that consumes its initial tab does not take
  // another window's.
  d.pendingInitialTab = &stage.startTab(tab);
  d.screens = &stage.screens();
  auto app = buildRootApp(std::move(d));
  app->resize(size);
  return app;
}

}  // namespace

// Two rounds of a cheap reading stand for "the core answered what the window asked"; the look
// until nothing changes catches what those answers asked in turn. A window caught mid-load would
// show a spinner or an empty list by chance.
std::function<Future<Unit>(QWidget*)> untilQuiet(StartedStage* s) {
  // Waits in three steps: a reading, a second reading after posted events were delivered, then a
  // poll of the window's pixels. The stage is captured as a plain pointer and must outlive the
  // wait.
  return [s](QWidget* window) -> Future<Unit> {
    auto round = [s] {
      // The list itself is thrown away; what counts is that an answer came back.
      return TagFacade(s->core()).listTeammates(TraceContext::create()).map([](const auto&) -> Result<Unit> {
        return Unit{};
      });
    };
    // Guards against the window being deleted while a reading is under way; the last step then
    // finishes at once.
    QPointer<QWidget> w(window);
    return round()
        .andThen([round](const Unit&) {
          // Delivers what the first answers queued, so requests made in response are already on
          // their way when the second round starts.
          QCoreApplication::sendPostedEvents();
          return round();
        })
        .andThen([w](const Unit&) {
          Promise<Unit> quiet;
          if (!w) return Future<Unit>::done(ok());
          // A child of the window, so the polling ends with it.
          auto* poll = new QTimer(w);
          // Starts as a null image, so the first grab of a window with a size differs from it and
          // the count begins at 0.
          auto last = std::make_shared<QImage>();
          auto same = std::make_shared<int>(0);
          QElapsedTimer waited;
          waited.start();
          QObject::connect(poll, &QTimer::timeout, w, [w, poll, quiet, last, same, waited] {
            // A visible island with text is a passing message. While one shows, the count stays at
            // 0 even if the pixels stand still, so the message does not end up in the picture.
            bool islandsGone = true;
            for (StatusIsland* i : w->findChildren<StatusIsland*>()) {
              if (i->isVisibleTo(w) && !i->shownText().isEmpty()) islandsGone = false;
            }
            QImage now = w->grab().toImage();
            *same = islandsGone && now == *last ? *same + 1 : 0;
            *last = std::move(now);
            // Three repeats in a row are needed. The first grab gives 0 and the next three equal
            // ones give 1, 2 and 3, so a still window settles at the fourth tick, about 400 ms in.
            // After 15 seconds of real time it settles anyway, so an endless animation cannot hang
            // the run.
            if (*same < 3 && waited.elapsed() < 15000) return;
            // Stopped before settling, so a later tick cannot settle the promise again.
            poll->stop();
            quiet.settle(ok());
          });
          poll->start(100);
          return quiet.future();
        });
  };
}

namespace {

// The sync detail page over a store replayed from a loop's events, at a fixed clock.
constexpr std::int64_t kLoopStart = 1'765'000'000'000;

// One picture's input: the loop events in order, plus what the page reads besides the store.
// `nowAfterStartMs` is the page's own clock, counted from kLoopStart, and is independent of the
// times given to the events.
struct DetailState {
  std::vector<std::pair<std::string, nlohmann::json>> events;
  SeedStatus seed;
  int blocked = 0;
  bool paused = false;
  std::int64_t nowAfterStartMs = 42'000;
};

// Feeds the events through the store's own handlers, then builds the page over the result, so the
// page shows what the store made of them.
std::unique_ptr<QWidget> detailOn(const DetailState& st) {
  // The store is a single shared instance, so whatever the previous picture left in it has to go
  // first. Two detail pages cannot show different states at the same time.
  SyncProgressStore::resetForTest();
  auto& store = SyncProgressStore::instance();
  std::int64_t at = kLoopStart;
  // Captured by reference, so the store sees `at` move as the loop below steps it.
  store.clock = [&at] { return at; };
  for (const auto& [type, payload] : st.events) {
    // Events stand 1.5 seconds apart, starting 1.5 seconds after the loop began: the four events
    // of pushing() land at 1,500, 3,000, 4,500 and 6,000 ms.
    at += 1'500;
    if (type == "sync_loop_started") {
      store.handleLoopEvent(SyncLoopStartedEvent::fromMap(payload));
    } else if (type == "sync_round") {
      store.handleLoopEvent(SyncRoundEvent::fromMap(payload));
    } else if (type == "sync_loop_done") {
      store.handleLoopEvent(SyncLoopDoneEvent::fromMap(payload));
    } else if (type == "sync_phase") {
      store.handlePhase(payload);
    } else {
      // Whatever matches none of the names above is taken as a batch, so a mistyped event name
      // ends up here.
      store.handleBatch(payload);
    }
  }
  // The first clock refers to a local that dies on return. This one holds a copy of the last
  // event's time, so the store can still be asked for the time while the page lives.
  const std::int64_t last = at;
  store.clock = [last] { return last; };
  auto page = std::make_unique<QWidget>();
  // Children of the page, so the plain pointers in the deps stay valid as long as the screen does.
  auto* seed = new Observable<SeedStatus>(st.seed, page.get());
  auto* blocked = new Observable<int>(st.blocked, page.get());
  SyncDetailScreen::Deps d;
  d.seed = seed;
  d.blocked = blocked;
  const bool paused = st.paused;
  d.paused = [paused] { return paused; };
  d.syncEnabled = [] { return false; };
  const std::int64_t now = kLoopStart + st.nowAfterStartMs;
  d.nowMs = [now] { return now; };
  auto* screen = new SyncDetailScreen(std::move(d), page.get());
  // The page has no layout to stretch its child, so the screen and the page are sized separately.
  screen->resize(kWindow);
  page->resize(kWindow);
  return page;
}

// The base most detail pictures build on: 120 rows in 6 batches of 20, two of them reported.
// `done` adds up over the batches, while `ok` and `failed` count one batch: the second has done
// 40, ok 18 and failed 2. Its 5 rows and 15 truncated ones make up the 20.
std::vector<std::pair<std::string, nlohmann::json>> pushing() {
  nlohmann::json rows = nlohmann::json::array();
  const char* titles[] = {"整理季度报表", "联系供应商确认交期", "更新项目看板", "准备周会材料", "检查服务器告警"};
  for (int i = 0; i < 5; ++i) rows.push_back({{"uuid", "r" + std::to_string(i)}, {"title", titles[i]}, {"display_id", 31 + i}});
  return {
      {"sync_loop_started", {{"loop_id", "loop-a1"}, {"started_at_ms", kLoopStart}, {"trigger", "manual"}}},
      {"sync_phase", {{"loop_id", "loop-a1"}, {"round", 1}, {"phase", "push"}, {"total", 120}, {"batch_total", 6}, {"rows", rows}}},
      {"sync_batch", {{"loop_id", "loop-a1"}, {"round", 1}, {"phase", "push"}, {"index", 1}, {"batch_total", 6}, {"done", 20},
                      {"ok", 20}, {"failed", 0}, {"elapsed_ms", 900}, {"rows", rows}}},
      {"sync_batch", {{"loop_id", "loop-a1"}, {"round", 1}, {"phase", "push"}, {"index", 2}, {"batch_total", 6}, {"done", 40},
                      {"ok", 18}, {"failed", 2}, {"elapsed_ms", 1100}, {"rejected_reasons", {{"parent_not_found", 2}}},
                      {"rows", rows}, {"rows_truncated", 15}}},
  };
}

std::vector<Shot> syncDetailShots() {
  // The state is copied into the lambda and replayed when the picture is taken, right after the
  // store was reset for it.
  auto shot = [](const char* name, DetailState st) {
    return Shot{QString("sync_detail-") + name, [st] { return detailOn(st); }, {QStringLiteral("↑↓#0123456789:")}};
  };
  DetailState idle;
  DetailState push{pushing()};
  // Two seconds after the last event at 6,000 ms.
  push.nowAfterStartMs = 8'000;
  DetailState pull{pushing()};
  // The pull events name no round and no totals, so this picture covers a phase whose size is not
  // known.
  pull.events.push_back({"sync_phase", {{"loop_id", "loop-a1"}, {"phase", "pull"}}});
  pull.events.push_back({"sync_batch", {{"loop_id", "loop-a1"}, {"phase", "pull"}, {"index", 2}, {"done", 64}, {"ok", 64},
                                        {"rows", {{{"title", "另一台设备的任务"}, {"display_id", 7}}}}}});
  DetailState failed{pushing()};
  // 38 pushed is the sum of the two batches' accepted rows, 20 and 18.
  failed.events.push_back({"sync_loop_done", {{"loop_id", "loop-a1"}, {"reason", "failed"}, {"pushed", 38},
                                              {"error", "Task.Push: dial tcp https://sync.example.com/api/rpc: i/o timeout"}}});
  DetailState comments{pushing()};
  comments.events.push_back({"sync_round", {{"loop_id", "loop-a1"}, {"round", 1}, {"pushed", 120}, {"comments_pushed", 8},
                                            {"comment_still_pending", 3}, {"comment_rejected", 1},
                                            {"comment_rejected_reasons", {{"content_too_large", 1}}}, {"outcome", "ok"}}});
  comments.events.push_back({"sync_phase", {{"loop_id", "loop-a1"}, {"round", 2}, {"phase", "comments"}, {"total", 11}, {"batch_total", 1}}});
  // 8 of the phase's 11 are done, which leaves 3, the same number the round before reported as
  // still pending.
  comments.events.push_back({"sync_batch", {{"loop_id", "loop-a1"}, {"round", 2}, {"phase", "comments"}, {"index", 1}, {"done", 8},
                                            {"ok", 8}, {"failed", 0}}});
  DetailState blocked{pushing()};
  blocked.blocked = 3;
  blocked.nowAfterStartMs = 8'000;
  // 96 of 240 is 40 percent of the first upload.
  blocked.seed = SeedStatus{.uploading = true, .total = 240, .done = 96};
  comments.nowAfterStartMs = 14'000;
  DetailState heartbeat{pushing()};
  // The last event came at 6,000 ms, so the page stands 23 seconds into a silence.
  heartbeat.nowAfterStartMs = 6'000 + 23'000;
  // A full batch of twenty: six rows in the box, the rest scroll, the ones left out counted.
  DetailState full{pushing()};
  {
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < 20; ++i)
      rows.push_back({{"uuid", "f" + std::to_string(i)}, {"title", "批量导入的任务 " + std::to_string(i + 1)}, {"display_id", 101 + i}});
    full.events.push_back({"sync_batch", {{"loop_id", "loop-a1"}, {"round", 1}, {"phase", "push"}, {"index", 3},
                                          {"batch_total", 6}, {"done", 60}, {"ok", 20}, {"failed", 0}, {"rows", rows},
                                          {"rows_truncated", 5}}});
    // The fifth event lands at 7,500 ms, so the page is 1.5 seconds past it.
    full.nowAfterStartMs = 9'000;
  }
  DetailState paused{pushing()};
  paused.paused = true;
  paused.seed = SeedStatus{.stillPending = 12};
  return {shot("idle", idle),         shot("push", push),       shot("pull", pull),         shot("failed", failed),
          shot("comments", comments), shot("blocked", blocked), shot("heartbeat", heartbeat), shot("paused", paused),
          shot("rows_full", full)};
}

// Every body of the devices page, over scripted answers of the device list.
std::vector<Shot> clientDeviceShots() {
  auto shot = [](const char* name, std::function<Future<ClientDeviceList>()> answer) {
    // The answer function is copied into both the shot and the screen, so the locals of this
    // function may be gone when the page asks.
    return Shot{QString("client_devices-") + name, [answer] {
                  auto page = std::make_unique<ClientDevicesScreen>(answer);
                  // As the profile tab opens it: an expired sign-in leads to the account page.
                  page->setSignIn([] {});
                  page->resize(kWindow);
                  return std::unique_ptr<QWidget>(std::move(page));
                }, {QStringLiteral("✓")}};
  };
  auto failing = [](const char* code) {
    // An owned copy, as the returned closure outlives this call. A new failed future is made on
    // each request, so asking again fails the same way.
    std::string c = code;
    return [c] { return Future<ClientDeviceList>::done(fail(CoreError::rpc("failed", c))); };
  };
  const std::int64_t now = 1'765'000'000'000;
  ClientDeviceList full;
  // Ages come out against this fixed server time rather than the machine's clock: 20 seconds, 3
  // hours, 26 hours and 400 days.
  full.serverNowMs = now;
  // Fields left out keep their defaults, so the third device has no id, version or model to show.
  // The 400-day offset is worked out in 64 bits because 34,560,000,000 ms does not fit in 32.
  full.devices = {
      {.deviceIdPrefix = "3f9a1c", .platform = "mac", .appVersion = "0.3.708", .deviceModel = "MacBook Pro",
       .lastSeenMs = now - 20'000, .isCurrent = true},
      {.deviceIdPrefix = "b27e04", .platform = "ios", .appVersion = "0.3.690", .lastSeenMs = now - 3 * 3'600'000},
      {.platform = "cli", .lastSeenMs = now - 26 * 3'600'000},
      {.deviceIdPrefix = "77c0de", .platform = "android", .appVersion = "0.3.512", .lastSeenMs = now - 400LL * 86'400'000},
  };
  return {
      shot("loading", [] { return Promise<ClientDeviceList>().future(); }),
      shot("unauthorized", failing("UNAUTHORIZED")),
      shot("unsupported", failing("METHOD_NOT_FOUND")),
      shot("failed", failing("INTERNAL")),
      shot("empty", [] { return Future<ClientDeviceList>::done(ClientDeviceList{}); }),
      shot("ready", [full] { return Future<ClientDeviceList>::done(full); }),
  };
}

}  // namespace

// The stage is not needed for these pictures; the parameter gives the function the type that
// startedShots lists.
std::vector<Shot> syncScreenShots(StartedStage&) {
  std::vector<Shot> shots = syncDetailShots();
  for (Shot& s : clientDeviceShots()) shots.push_back(std::move(s));
  for (Shot& s : restoreShots()) shots.push_back(std::move(s));
  for (Shot& s : dataUsageShots()) shots.push_back(std::move(s));
  return shots;
}

std::vector<Shot> mainTabShots(StartedStage& stage) {
  StartedStage* s = &stage;
  const char* const tabs[] = {"cockpit", "tasks", "chat", "profile"};
  std::vector<Shot> shots;
  // The index is both the tab the root app opens on and the place of its name in the array, so the
  // two orders must agree.
  for (int tab = 0; tab < 4; ++tab) {
    const QString name = QStringLiteral("main-tab-%1").arg(tabs[tab]);
    shots.push_back({name, [s, tab] { return rootOn(*s, tab); }, {}, untilQuiet(s)});
    shots.push_back({name + "-large", [s, tab] { return rootOn(*s, tab, kLargeWindow); }, {}, untilQuiet(s)});
  }
  return shots;
}

// The pictures come out in the order of the areas listed. The loop deduces one pointer type for
// the whole list, so an area function must take a StartedStage& and return a vector of shots.
std::vector<Shot> startedShots(StartedStage& stage) {
  std::vector<Shot> shots;
  for (auto* area : {&mainTabShots, &syncScreenShots, &taskDetailShots, &taskViewShots, &dashboardShots,
                     &descriptionScreenShots, &tasksScreenShots, &chatScreenShots,
                     &editScreenShots, &profileScreenShots, &accountScreenShots}) {
    for (Shot& shot : area(stage)) shots.push_back(std::move(shot));
  }
  return shots;
}

}  // namespace vostrel::gallery
