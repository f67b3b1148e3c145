// The dashboard over the started core: the cockpit loaded, as its skeleton and failed, the
// review's card stack, undo bar, summary and empty end, and the workload with its overload note;
// the statistics screens' tabs loaded and empty, a turned chart, the list footers, the clear
// dialog, and the balance entry's three states.
#include <QElapsedTimer>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <optional>

#include "app/screens/dashboard/card_swipe_screen.h"
#include "app/screens/dashboard/cockpit_charts.h"
#include "app/screens/dashboard/cockpit_screen.h"
#include "app/nav/nav_tracking.h"
#include "app/services/op_log.h"
#include "app/core_bridge/log_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/screens/dashboard/task_stat_sections.h"
#include "app/screens/stats/log_figures.h"
#include "app/screens/stats/log_screens.h"
#include "app/screens/stats/nav_log_figures.h"
#include "app/screens/stats/nav_log_screen.h"
#include "app/screens/stats/time_series_chart.h"
#include "app/screens/stats/stats_widgets.h"
#include "app/state/settings_store.h"
#include "app/support/time_format.h"
#include "app/ui/theme.h"
#include "app/widgets/balance_entry_button.h"
#include "app/support/json_dates.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// Builds the widgets for these pictures and tells when each asynchronous one has settled enough to
// be taken. dashboardShots ties a picture's name to a builder and, where data arrives later, to a
// ready function; the builder starts the loading and returns at once, and the ready function polls
// the widget through `when` while the event loop runs. Builder and ready function share nothing
// but the widget, so a variant travels as its object name or its "shotState" property. The
// recorded session, the sample day of calls and the settings store are made once per process and
// reused. Both recordings move the application clock, so they have to be finished before a screen
// reads the time.
constexpr QSize kPhone = kWindow;

// The backend and the store are function statics: the first call binds them to its stage and later
// calls return the same store whatever stage they pass. The lambda holds that first stage by
// reference, so it must live as long as the store is used.
SettingsStore& settingsOf(StartedStage& stage) {
  static CoreSettingsBackend backend(stage.core());
  static SettingsStore store(backend, [&stage] { return stage.core().settingsGeneration(); });
  return store;
}

// Ends once `done` holds, looked at every 20 ms.
Future<Unit> when(QWidget* w, std::function<bool()> done) {
  // The timer is a child of `w`, so deleting the widget ends the polling and the future then stays
  // unsettled. There is no time limit here: a condition that can't come true keeps the picture
  // waiting.
  Promise<Unit> p;
  auto* poll = new QTimer(w);
  // `done` first runs 20 ms after the start, not at once, and may run many times. Some callers
  // also act inside it, such as staging cards or opening a tab, so it must stand being repeated.
  // Stopping the timer before settling keeps the promise to one answer.
  QObject::connect(poll, &QTimer::timeout, w, [poll, p, done] {
    if (!done()) return;
    poll->stop();
    p.settle(ok());
  });
  poll->start(20);
  return p.future();
}

// In `skeleton` neither settings nor figures ever arrive; in `failed` only the figures fail, while
// the settings load from the core as usual.
enum class CockpitState { loaded, skeleton, failed };

// Pick mode on, for the pictures of its outlines; a scope of the pictures' own.
Observable<bool>& pickingOn() {
  // Static because the scopes installed on the widgets are handed this observable by reference,
  // and it has to outlast whichever picture uses it.
  static Observable<bool> on(true);
  return on;
}

// The states differ only in what is put into the provider container before the screen is built.
// `loaded` puts in nothing, so the screen's own fetches run against the stage's core.
std::unique_ptr<QWidget> cockpitOn(StartedStage& stage, CockpitState state, bool pick = false) {
  auto holder = std::make_unique<QWidget>();
  // The scope goes on the holder before the screen exists, so the screen is already inside it when
  // its widgets are created.
  if (pick) PickModeScope::install(holder.get(), pickingOn());
  auto* container = new ProviderContainer(holder.get());
  if (state == CockpitState::skeleton) {
    // The provider is registered under its key ahead of the screen, so that the screen finds this
    // one instead of making its own. Key and value type must both match what the screen asks for,
    // or the picture would show real data.
    container->get<AsyncProvider<std::map<std::string, bool>>>("cockpitSettings", [] {
      // The promise is dropped at once without being settled, so its future stays pending and the
      // provider stays in loading.
      return std::make_unique<AsyncProvider<std::map<std::string, bool>>>(
          [] { return Promise<std::map<std::string, bool>>().future(); });
    });
    // The figures on their way too: a picture of loading whatever the core's speed.
    container->get<AsyncProvider<nlohmann::json>>("cockpitStats", [] {
      return std::make_unique<AsyncProvider<nlohmann::json>>([] { return Promise<nlohmann::json>().future(); });
    });
  } else if (state == CockpitState::failed) {
    container->get<AsyncProvider<nlohmann::json>>("cockpitStats", [] {
      return std::make_unique<AsyncProvider<nlohmann::json>>([] {
        // A future already done with an error: the failure is there on the first fetch, without
        // waiting for the core.
        return Future<nlohmann::json>::done(std::unexpected(CoreError::plain("数据库被另一个进程锁定")));
      });
    });
  }
  CockpitScreenDeps d;
  d.model.container = container;
  d.model.core = &stage.core();
  d.model.settings = &settingsOf(stage);
  d.model.timers = &stage.timers();
  auto* screen = new CockpitScreen(std::move(d), holder.get());
  // cockpitReady gets only the holder and finds the screen by this name, so the two strings must
  // stay equal.
  screen->setObjectName("cockpit");
  auto* col = new QVBoxLayout(holder.get());
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(screen);
  holder->resize(kPhone);
  return holder;
}

// Readiness means different things for the variants: the skeleton is finished while still loading,
// the others once nothing loads any more. A failed fetch also counts as finished, since only
// `loading` is asked and not whether a value came.
Future<Unit> cockpitReady(QWidget* w) {
  auto* screen = w->findChild<CockpitScreen*>("cockpit");
  return when(w, [screen] {
    CockpitProviders& p = screen->model().providers();
    // Loading with no value is the skeleton's end state, as its settings never arrive. Without
    // this case the wait for that picture would not end.
    const bool skeleton = p.settings.peek().loading && !p.settings.peek().hasValue();
    // The status island is waited for as well, because a picture taken while it is running would
    // depend on the moment it was taken.
    const bool settled = screen->model().island().state() != StatusIslandState::running;
    return (skeleton || (!p.stats.peek().loading && !p.settings.peek().loading && settled)) &&
           !p.reviewTagCount.peek().loading;
  });
}

// `undo`, `summary` and `carousel` are reached by driving the model once its queue is there;
// `stack` and `empty` need nothing beyond the queue the fetcher gives.
enum class ReviewState { stack, undo, summary, empty, carousel };

std::unique_ptr<QWidget> reviewOn(StartedStage& stage, ReviewState state, bool pick = false) {
  CardSwipeConfig c;
  c.title = QStringLiteral("逾期挑选");
  c.emptyText = QStringLiteral("没有逾期任务");
  c.showOverdueDays = true;
  // The seed's overdue tasks (the default fetcher), or none.
  if (state == ReviewState::empty) {
    // Replaces the default fetcher with one that answers at once with no tasks. The queue then
    // exists but is empty, which is what reviewReady waits for, as opposed to a queue not yet
    // fetched.
    c.fetcher = [](CoreService&, const TraceContext&) { return Future<std::vector<Task>>::done(std::vector<Task>()); };
  }
  CardSwipeDeps d;
  d.core = &stage.core();
  d.timers = &stage.timers();
  // Messages from the screen are dropped, so no snack bar can appear over the picture.
  d.snack = [](const QString&, SnackKind) {};
  auto screen = std::make_unique<OverdueCardSwipeScreen>(std::move(c), std::move(d));
  if (pick) PickModeScope::install(screen.get(), pickingOn());
  // The state is kept as a number on the widget, because reviewReady receives a plain QWidget and
  // has to know which staging to do.
  screen->setProperty("shotState", static_cast<int>(state));
  screen->resize(kPhone);
  return screen;
}

// The cast relies on reviewOn returning the screen itself and not a holder around it; any other
// widget here would be undefined behaviour.
Future<Unit> reviewReady(QWidget* w) {
  auto* screen = static_cast<OverdueCardSwipeScreen*>(w);
  const auto state = static_cast<ReviewState>(w->property("shotState").toInt());
  auto staged = std::make_shared<bool>(false);
  return when(w, [screen, state, staged] {
    CardSwipeModel& m = screen->model();
    // No queue yet means the fetch is still running. Acting on the model earlier would find no
    // current card to act on.
    if (!m.queue()) return false;
    if (!*staged) {
      *staged = true;
      // The picture's state only: nothing is written.
      if (state == ReviewState::undo && m.current()) m.onDone(*m.current(), SwipeAction::deferTomorrow);
      // Switches the view mode once the queue is in, so the carousel opens with cards to show.
      if (state == ReviewState::carousel) m.toggleCarousel();
      if (state == ReviewState::summary) {
        // Mixed answers, so that the summary has several kinds to count. They repeat in fives:
        // with seven cards the sixth is `done` and the seventh `skip` again.
        const SwipeAction actions[] = {SwipeAction::done, SwipeAction::skip, SwipeAction::deferSaturday,
                                       SwipeAction::done, SwipeAction::discard};
        // The loop below runs until no card is current, so it depends on onDone moving on to the
        // next card at each call.
        int i = 0;
        while (m.current()) m.onDone(*m.current(), actions[i++ % 5]);
      }
    }
    // Staging and readiness fall in the same poll: the future settles right after the model was
    // driven, without another round of waiting.
    return true;
  });
}

// Fixed figures passed straight to the chart, with no core behind it, so this picture needs no
// ready function. The keys 5, 6, 12, 13 and 16 are left out, which puts gaps between the bars, and
// the peak is 12.5 at key 3. Only the start date follows the clock.
std::unique_ptr<QWidget> workloadOverload() {
  auto page = std::make_unique<QWidget>();
  page->setAutoFillBackground(true);
  auto* col = new QVBoxLayout(page.get());
  col->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceL);
  col->addWidget(new WorkloadHeader({QStringLiteral("计算方式：")}, nullptr, page.get()));
  WorkloadChart::Options o;
  o.absoluteScale = true;
  o.emptyText = QStringLiteral("该负责人在近三周内没有排期任务");
  std::map<int, double> load{{0, 2.5}, {1, 4}, {2, 6}, {3, 12.5}, {4, 3}, {7, 1.25}, {8, 8},
                             {9, 10},  {10, 11}, {11, 5}, {14, 2}, {15, 0.5}, {17, 7.75}};
  col->addWidget(new WorkloadChart(load, vostrel::app::appNow().date(), o, page.get()));
  col->addStretch();
  page->resize(480, 400);
  return page;
}

// Visits and taps of a short session, written to the stage's log once, a second apart: each
// lands before the clock moves on, so the log's order by time is the order they were made.
void recordSession(StartedStage& stage) {
  // The exchange sets the flag before any work is done, so a second call returns at once. The
  // screen builders can therefore call this freely, and only the first call moves the clock.
  static bool done = false;
  if (std::exchange(done, true)) return;
  NavTracking::attach(&stage.core(), &stage.timers());
  std::size_t written = 0;
  // Makes one event, waits until the log can show it, then moves the clock by a second. `written`
  // is compared with the count of rows read back, so the wait is exact only over a log that held
  // no visits before this session.
  auto landed = [&stage, &written](auto&& record) {
    record();
    ++written;
    // The events are written without an answer: wait until this one can be read.
    QElapsedTimer waited;
    // Real elapsed time, not the application clock, which stands still during the wait. After 20
    // seconds the session goes on without the row, so a failing log delays the gallery but doesn't
    // stop it here.
    waited.start();
    LogQuery q;
    // The window ends a day ahead of the application clock, so an event stamped at this very
    // moment can't fall on or past its edge.
    q.until = appNow().toMSecsSinceEpoch() + 86'400'000;
    for (bool in = false; !in && waited.elapsed() < 20000;) {
      // Each try asks afresh, since an answer shows only what was written when it was read. A
      // failed read counts as not there yet and is tried again.
      auto page = LogFacade(stage.core()).getRecentNavLogs(q);
      while (!page.ready()) QApplication::processEvents(QEventLoop::AllEvents, 10);
      in = page.result() && page.result()->rows.size() >= written;
      if (!in) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    advanceClock(1000);
  };
  // Three rounds of four events and two more after them make 14 rows, and the clock ends 14
  // seconds later than it began. The session enters three different pages, the number navLogReady
  // looks for.
  for (int i = 0; i < 3; ++i) {
    landed([] { NavTracking::enter(NavPages::cockpit); });
    landed([] { NavTracking::tap(NavControls::cockpitCompleteTask); });
    landed([] { NavTracking::leave(NavPages::cockpit); });
    landed([] { NavTracking::enter(NavPages::tasks); });
  }
  landed([] { NavTracking::tap(NavControls::overdueReviewComplete); });
  landed([] { NavTracking::enter(NavPages::settings); });
  // Later pictures' visits go unlogged: written on the core's threads beside each picture's own
  // calls, they would draw ids in whichever order those threads run.
  NavTracking::setConsole([](const std::string&) {});
  // Detaching comes last: the events above need the core and timers given at the start.
  NavTracking::attach(nullptr, nullptr);
}

// `stats` and `detail` are built alike and part only in navLogReady, which opens the second tab;
// `empty` differs by its clock.
enum class NavState { stats, detail, empty };

std::unique_ptr<QWidget> navLogOn(StartedStage& stage, NavState state) {
  // Recording first makes sure the log is filled before the screen's first read, even when this is
  // the first picture built.
  recordSession(stage);
  NavLogScreenDeps d;
  d.core = &stage.core();
  d.timers = &stage.timers();
  d.notice = [](const QString&, bool) {};
  // An empty window: the log holds nothing from five years back.
  if (state == NavState::empty) d.now = [] { return vostrel::app::appNow().addYears(-5); };
  auto screen = std::make_unique<NavLogScreen>(std::move(d));
  screen->setProperty("shotState", static_cast<int>(state));
  screen->resize(kPhone);
  return screen;
}

std::unique_ptr<QWidget> navLogOnEmptyDetail(StartedStage& stage) {
  auto screen = navLogOn(stage, NavState::empty);
  // The tab is opened here and not in the ready function, whose branch for `empty` only waits. The
  // screen still carries `empty`, so navLogReady checks the detail list merely because it exists.
  static_cast<NavLogScreen*>(screen.get())->scaffold().showTab(1);
  return screen;
}

Future<Unit> navLogReady(QWidget* w) {
  auto* screen = static_cast<NavLogScreen*>(w);
  const auto state = static_cast<NavState>(w->property("shotState").toInt());
  return when(w, [screen, state] {
    // Only a value counts, not an error: if the figures fail to load, this stays false.
    const auto& v = screen->stats().value();
    if (!v) return false;
    if (state == NavState::empty) {
      // Serves both empty pictures: with the first tab alone there is no detail list and the check
      // passes; with the second tab open the list must have loaded.
      return (!screen->detail() || screen->detail()->loaded()) &&
             screen->frame().island().state() != StatusIslandState::running;
    }
    if (v->top.size() < 3) {
      // Fewer than three entries in `top` is taken as a read made too early, so the figures are
      // asked for again at each poll until they are complete.
      screen->stats().reload(false);
      return false;
    }
    if (state == NavState::stats) return screen->frame().island().state() != StatusIslandState::running;
    // Opened only after the figures are complete. The next line uses detail() without a check, so
    // showTab must have created the list by the time it returns; the null test keeps later polls
    // from opening the tab again.
    if (!screen->detail()) screen->scaffold().showTab(1);
    return screen->detail()->loaded() && screen->frame().island().state() != StatusIslandState::running;
  });
}

// Without `empty` the `now` member is left as it comes, so the screen follows its own default
// clock; rpcLogOn then puts a fixed day in its place.
LogScreenDeps logDeps(StartedStage& stage, bool empty = false) {
  LogScreenDeps d;
  d.core = &stage.core();
  d.timers = &stage.timers();
  d.notice = [](const QString&, bool) {};
  // An empty window: the logs hold nothing from five years back.
  if (empty) d.now = [] { return vostrel::app::appNow().addYears(-5); };
  return d;
}

// A statistics screen on its "统计" or "明细" tab, over the stage's logs or an empty window.
template <class Screen>
std::unique_ptr<QWidget> logScreenOn(StartedStage& stage, bool detail, bool empty) {
  // The session is recorded for empty windows too, so the log's content doesn't depend on which
  // picture is built first.
  recordSession(stage);
  auto screen = std::make_unique<Screen>(logDeps(stage, empty));
  if (detail) screen->scaffold().showTab(1);
  screen->resize(kPhone);
  return screen;
}

template <class Screen>
Future<Unit> logScreenReady(QWidget* w) {
  // `Screen` must be the type the builder was given, as nothing checks the cast. The shot list
  // therefore names the same type in both template arguments.
  auto* screen = static_cast<Screen*>(w);
  return when(w, [screen] {
    // An error ends the wait as well as a value does, unlike in navLogReady and rpcLogReady. The
    // loading test comes first, so an old value shown during a reload doesn't count.
    if (screen->stats().loading() || !(screen->stats().value() || screen->stats().error())) return false;
    // On the first tab there may be no detail list, and a missing list must not hold up the
    // picture.
    if (screen->detail() && !screen->detail()->loaded()) return false;
    return screen->frame().island().state() != StatusIslandState::running;
  });
}

enum class RpcState { stats, detail };

constexpr std::int64_t kDayMs = 86'400'000;

template <class T>
Result<T> answerOf(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  // Reached only when the future is ready. The wait runs the event loop in place, so timers and
  // other callbacks fire inside the caller, and it has no time limit.
  return f.result();
}

// The RPC log's pictures read a day of their own, the one before the gallery's, holding a fixed
// set of calls made there once. Every other call of the run (polls while a picture waits, whose
// number follows the run's speed) falls on the gallery's own day, outside their window.
QDateTime rpcSampleDay(StartedStage& stage) {
  // Kept for the whole process: the calls are made once, and later pictures get the same day back
  // without touching the clock.
  static std::optional<QDateTime> day;
  if (day) return *day;
  CoreService& core = stage.core();
  advanceClock(-kDayMs);
  // Taken before the first call. The calls then spread over the following seconds, and they must
  // still lie in the window that statsWindow gives for this moment.
  day = appNow();
  // A second between calls, and the clock still while one runs: the times and durations the
  // screen shows are the same every run.
  int calls = 0;
  auto call = [&](auto&& f) {
    (void)answerOf(f());
    // Moves on only after the answer has come, so a call starts and ends at the same clock time. A
    // call that fails is still counted, because the log is expected to hold it too.
    advanceClock(1000);
    ++calls;
  };
  // Uneven counts give the statistics something to rank: nine calls of one method against two for
  // each seeded project and three for the commented task.
  for (int i = 0; i < 9; ++i) call([&] { return TagFacade(core).listTeammates(TraceContext::create()); });
  for (const std::string& uuid : stage.seeded().projects) {
    for (int i = 0; i < 2; ++i) call([&] { return TaskFacade(core).getTask(TraceContext::create(), uuid); });
  }
  for (int i = 0; i < 3; ++i) {
    call([&] { return TaskFacade(core).getTask(TraceContext::create(), stage.seeded().commented); });
  }
  // Back to the gallery's own day before the log is polled, since listing the log is itself a call
  // and would otherwise land in the sample. The clock ends one second later per call than it stood
  // before.
  advanceClock(kDayMs);
  // The log is written in batches: wait until the day holds every call, and no more come.
  const auto [since, until] = statsWindow(StatsRange::today, *day);
  LogQuery q;
  // Must stay above the number of calls, which is 12 plus two per seeded project. A page cut short
  // of that number could never reach it, and the wait would run its full 20 seconds.
  q.limit = 500;
  q.since = since;
  q.until = until;
  QElapsedTimer waited;
  waited.start();
  std::size_t seen = 0;
  // Ends after two repeats of a full count. With 16 calls and reads of 10, 16, 16 and 16 rows,
  // `steady` goes 0, 0, 1, 2. After 20 seconds the day is returned even if rows are absent.
  for (int steady = 0; steady < 2 && waited.elapsed() < 20000;) {
    auto page = answerOf(LogFacade(core).listRpcLogs(TraceContext::create(), q));
    // A failed read counts as zero rows, which also sets `steady` back to zero.
    const std::size_t now = page ? page->rows.size() : 0;
    steady = now >= static_cast<std::size_t>(calls) && now == seen ? steady + 1 : 0;
    seen = now;
    // Reads are at least 600 ms apart, so that equal counts mean the writing has stopped and not
    // just that two reads came close together. The event loop keeps running meanwhile.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 600) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return *day;
}

std::unique_ptr<QWidget> rpcLogOn(StartedStage& stage, RpcState state) {
  recordSession(stage);
  LogScreenDeps d = logDeps(stage);
  const QDateTime day = rpcSampleDay(stage);
  // The screen's time is frozen at the sample day, held by value so that it stays valid after this
  // function returns. This is what keeps the calls of the other pictures out of its window.
  d.now = [day] { return day; };
  auto screen = std::make_unique<RpcLogScreen>(std::move(d));
  if (state == RpcState::detail) screen->scaffold().showTab(1);
  screen->resize(kPhone);
  return screen;
}

Future<Unit> rpcLogReady(QWidget* w) {
  auto* screen = static_cast<RpcLogScreen*>(w);
  return when(w, [screen] {
    // A value is required here: the sample day is known to have calls, so an error is not a state
    // this picture should show.
    if (screen->stats().loading() || !screen->stats().value()) return false;
    if (screen->detail() && !screen->detail()->loaded()) return false;
    return screen->frame().island().state() != StatusIslandState::running;
  });
}

std::unique_ptr<QWidget> latencyToday(StartedStage& stage) {
  recordSession(stage);
  auto screen = std::make_unique<RpcLatencyScreen>(logDeps(stage), "NavLog", "GetStats");
  // The range is set before the widget is shown and before latencyReady starts polling, so the
  // wait covers the load for today.
  screen->frame().setRange(StatsRange::today);
  screen->resize(kPhone);
  return screen;
}

Future<Unit> latencyReady(QWidget* w) {
  auto* screen = static_cast<RpcLatencyScreen*>(w);
  return when(w, [screen] {
    // The turned picture shares this check, since turning changes the layout and not what is
    // loaded.
    return !screen->stats().loading() && screen->stats().value() &&
           screen->frame().island().state() != StatusIslandState::running;
  });
}

std::unique_ptr<QWidget> latencyLandscape(StartedStage& stage) {
  recordSession(stage);
  auto screen = std::make_unique<RpcLatencyScreen>(logDeps(stage), "NavLog", "GetStats");
  screen->frame().setRange(StatsRange::today);
  // The widget keeps the upright phone size; the screen itself turns its content within that size.
  screen->setLandscape(true);
  screen->resize(kPhone);
  return screen;
}

// A paged list whose next page is on its way, or failed: the footer under the rows.
class FooterPage final : public QWidget {
 public:
  // The first page comes at once and the second never succeeds: it fails, or hangs on a promise
  // that nobody settles. That leaves the footer in one lasting state, so the picture needs no
  // ready function.
  FooterPage(Timers& timers, bool failing) : frame_(timers) {
    setObjectName("footer-page");
    model_ = std::make_unique<PagedListModel<NavLogEntry>>(
        frame_,
        [this, failing](const PageCursor& c, int, const StatsWindow&) -> Future<LogPage<NavLogEntry>> {
          // A cursor time of zero marks the start of the list. Later cursors come from the last
          // row shown, whose time is far from zero, so they fall through to the two cases below.
          if (c.createdAt == 0) return Future<LogPage<NavLogEntry>>::done(firstPage());
          if (failing) return Future<LogPage<NavLogEntry>>::done(std::unexpected(CoreError::plain("超时")));
          // Nothing settles `next_`, so the footer stays at loading for as long as the page lives.
          return next_.future();
        },
        [](const NavLogEntry& e) { return PageCursor{e.createdAt, e.id}; });
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, theme::kSpaceS, 0, 0);
    // The view works on the model owned by this page, and the row painter reads the model's items
    // directly, so `row` must be an index into the rows loaded so far.
    auto* list = new PagedListView(
        *model_,
        [this](QPainter& p, const QRect& r, int row) {
          const NavLogEntry& e = model_->items()[row];
          p.setFont(theme::monoFont(11));
          p.setPen(QColor::fromRgb(theme::kTextTertiary));
          p.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(formatFullDateTime(QDateTime::fromMSecsSinceEpoch(e.createdAt))));
          p.setFont(theme::font(13));
          p.setPen(QColor::fromRgb(theme::kTextPrimary));
          p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, navlog::entryPageLabel(e) + QStringLiteral(" · ") +
                                                               navlog::entryActionLabel(e));
        },
        [](int) { return QString(); }, nullptr, {}, this);
    col->addWidget(list);
    // Started after the view is connected to the model, so the view is there when the first page
    // arrives, which it does without delay.
    model_->start();
  }

 private:
  static LogPage<NavLogEntry> firstPage() {
    LogPage<NavLogEntry> page;
    const QDateTime at(QDate(2026, 12, 17), QTime(14, 30));
    const char* actions[] = {"page_enter", "btn-C3dE4fG5hI6jK7lM", "page_leave"};
    // Newest first, 97 seconds apart, with ids falling from 100 to 92. The last row lies 776
    // seconds back, at 14:17:04, and its time and id form the cursor for the next page.
    for (int i = 0; i < 9; ++i) {
      NavLogEntry e;
      e.id = 100 - i;
      e.uuid = "n-" + std::to_string(i);
      e.route = NavPages::cockpit.id;
      // The three kinds take turns. Only the middle one, a tap, has the event type "action" and
      // keeps its control id in `action`; for the page events both fields hold the same word.
      e.eventType = i % 3 == 1 ? "action" : actions[i % 3];
      e.action = actions[i % 3];
      e.createdAt = at.addSecs(-97 * i).toMSecsSinceEpoch();
      page.rows.push_back(e);
    }
    // Needed for the footer: with no further page announced, the list would have no reason to ask
    // for a second one.
    page.hasMore = true;
    return page;
  }

  // Declared before the model, which is built over it, so the model is destroyed first.
  StatsFrameState frame_;
  std::unique_ptr<PagedListModel<NavLogEntry>> model_;
  Promise<LogPage<NavLogEntry>> next_;
};

// A statistics list whose first page failed: the error line where the rows would be.
std::unique_ptr<QWidget> statsErrorPage() {
  auto page = std::make_unique<QWidget>();
  page->setObjectName("stats-error-page");
  auto* col = new QVBoxLayout(page.get());
  col->setContentsMargins(0, 0, 0, 0);
  // The retry callback does nothing, as there is no list behind this view to load again.
  col->addWidget(statsEmptyView(QStringLiteral("数据正忙，请稍后重试"), [] {}, {}, page.get()));
  page->resize(kPhone.width(), 380);
  return page;
}

std::unique_ptr<QWidget> footerPage(StartedStage& stage, bool failing) {
  auto page = std::make_unique<FooterPage>(stage.timers(), failing);
  page->resize(kPhone.width(), 380);
  return page;
}

// The clear question over the screen that asks it.
std::unique_ptr<QWidget> clearDialogShot(StartedStage& stage) {
  // The question is opened over the screen straight away, while the figures may still be loading,
  // and its answer is dropped, so the picture itself clears no log.
  auto screen = rpcLogOn(stage, RpcState::stats);
  (void)confirmStatsClear(QStringLiteral("今天"), screen.get());
  return screen;
}

// The model settings screen's balance row: the label and the entry.
std::unique_ptr<QWidget> balanceEntryRow(StartedStage& stage, BalanceEntryButton::Look look) {
  auto row = std::make_unique<QWidget>();
  row->setObjectName("balance-entry-row");
  auto* lay = new QHBoxLayout(row.get());
  lay->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceM);
  auto* label = new QLabel(QStringLiteral("DeepSeek 余额"), row.get());
  lay->addWidget(label);
  lay->addStretch();
  BalanceEntryState state;
  // Only the amount carries a balance. The shot list names the text "¥86.40 ›" for this state, so
  // the two figures have to change together.
  if (look == BalanceEntryButton::Look::amount) {
    DeepSeekBalance b;
    b.totalBalance = "86.40";
    state.balance = b;
  }
  state.loading = look == BalanceEntryButton::Look::loading;
  if (look == BalanceEntryButton::Look::failed) state.error = QStringLiteral("超时");
  // The callbacks are left empty, so the button keeps the state it was given and starts no query.
  lay->addWidget(new BalanceEntryButton(std::move(state), {}, {}, &stage.timers(), row.get()));
  row->resize(320, 56);
  return row;
}

// A statistics screen over the logs the stage's own flows filled: chat turns, writing aids,
// balance readings and uploads.
template <class Screen>
std::unique_ptr<QWidget> seededLogScreenOn(StartedStage& stage, bool detail) {
  // A failed seeding is reported and the screen is built all the same; it then shows whatever the
  // logs hold.
  std::string error;
  if (!stage.seedUsageLogs(error)) std::fprintf(stderr, "ui_gallery: %s\n", error.c_str());
  return logScreenOn<Screen>(stage, detail, false);
}

// What the detail lists paint themselves: marks, scene and status labels.
QStringList paintedRows() {
  QStringList out{QStringLiteral("0123456789/.:%—…ⓘ msKBMCNY¥")};
  for (const char* scene : {"chat", "classify", "polish", "branch", "tag", "report"}) {
    // The labels come from the application's own functions, so a reworded label changes this list
    // with it. A new scene or status has to be added by hand.
    out << QString::fromStdString(aiSceneLabel(scene));
  }
  for (const char* status : {"success", "failed", "timeout"}) out << logfig::uploadStatusLabel(status);
  return out;
}

// A chart alone in a card-width page, with the note a lone reading gets.
std::unique_ptr<QWidget> chartPage(TimeSeriesSpec spec, const QString& note) {
  auto page = std::make_unique<QWidget>();
  page->setObjectName("chart-page");
  auto* col = new QVBoxLayout(page.get());
  col->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  if (!note.isEmpty()) {
    auto* n = new QLabel(note, page.get());
    n->setAlignment(Qt::AlignCenter);
    n->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(n, theme::TextRole::tertiary);
    col->addWidget(n);
  }
  // The stretch factor gives the chart the height left over by the note, or the whole page inside
  // the margins when there is no note.
  col->addWidget(new TimeSeriesChart(std::move(spec)), 1);
  page->resize(kPhone.width(), 300);
  return page;
}

std::unique_ptr<QWidget> balanceChart(bool onePoint) {
  // A fixed moment in place of the clock, so the axis and the points are the same in every run.
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 5));
  const auto [since, until] = statsWindow(StatsRange::days7, now);
  logfig::TrendData d{{}, "CNY"};
  if (onePoint) {
    // One reading, three days and nine hours into the window. A single point makes no line, so the
    // caller below adds the note.
    d.points = {{since + 3 * 86400000LL + 9 * 3600000LL, 86.4}};
  } else {
    const double values[] = {98.2, 97.5, 96.9, 95.1, 94.8};
    // Five readings four hours apart, at 0 to 16 hours into the window. The next follows at 96
    // hours, which leaves the 80-hour gap the picture is about, and the last at 101.
    for (int i = 0; i < 5; ++i) d.points.push_back({since + i * 4 * 3600000LL, values[i]});
    d.points.push_back({since + 4 * 86400000LL, 88.0});
    d.points.push_back({since + 4 * 86400000LL + 5 * 3600000LL, 84.5});
  }
  return chartPage(logfig::balanceChartSpec(d, StatsRange::days7, {since, until}, now),
                   onePoint ? QStringLiteral("数据点不足，无法显示趋势") : QString());
}

std::unique_ptr<QWidget> uploadChartToday() {
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 30));
  const auto [since, until] = statsWindow(StatsRange::today, now);
  CosUploadStats stats;
  stats.since = since;
  // One hour in milliseconds, so the first number of a pair in `daily` counts hours from `since`
  // despite the field's name: {9, 3} is three uploads in the tenth hour. Hours without uploads are
  // left out, and uploadPaddedPoints turns this into the chart's points.
  stats.bucketMs = 3600000;
  stats.daily = {{2, 1}, {9, 3}, {10, 2}, {13, 5}};
  const auto up = logfig::uploadPaddedPoints(stats, StatsRange::today, now);
  return chartPage(logfig::uploadChartSpec(up, StatsRange::today, {since, until}, now), {});
}

std::unique_ptr<QWidget> teammateCards(StartedStage& stage) {
  TagFacade tags(stage.core());
  // Writes a real teammate to the stage's core, and nothing removes it afterwards, so pictures
  // built later see it too.
  auto mate = tags.createTeammate(TraceContext::create(), "李雷");
  auto holder = std::make_unique<QWidget>();
  holder->setObjectName("teammate-cards");
  auto* col = new QVBoxLayout(holder.get());
  col->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  QWidget* h = holder.get();
  CoreService* core = &stage.core();
  Timers* timers = &stage.timers();
  // The cards need the new teammate's id, so they are added only when the answer comes, after this
  // function has returned its still empty holder. The raw pointers require holder, core and timers
  // to be alive then. If creation fails no card is added and sectionsReady stays false.
  mate.then([h, col, core, timers](const Result<Teammate>& t) {
    if (!t) return;
    col->addWidget(new TeammateTaskStatsSection(*core, *timers, t->uuid(), "李雷", {}, {}, h));
    TaskCountParams p;
    // Counts tasks by the same teammate id under a tag-like title, so the second card needs no tag
    // of its own.
    p.mentionUUID = t->uuid();
    col->addWidget(new TaskStatCardSection(*core, *timers, QStringLiteral("🏷 #每周例会"), p, "[TAG-STAT]", {}, h));
    col->addStretch();
  });
  holder->resize(kPhone.width(), 320);
  return holder;
}

Future<Unit> sectionsReady(QWidget* w) {
  return when(w, [w] {
    const auto sections = w->findChildren<CountSectionBase*>();
    // The count is checked first because none_of is true for an empty list: before the teammate
    // exists there are no sections, and the picture would be taken blank.
    return sections.size() == 2 &&
           std::none_of(sections.begin(), sections.end(), [](CountSectionBase* s) { return s->loading(); });
  });
}

}  // namespace

std::vector<Shot> dashboardShots(StartedStage& stage) {
  // Filled before any picture, so every picture sees the same logs whichever ones are rendered.
  std::string error;
  if (!stage.seedUsageLogs(error)) std::fprintf(stderr, "ui_gallery: %s\n", error.c_str());
  recordSession(stage);
  // The builders run after this function has returned, so they capture a pointer to the stage and
  // not a reference to the parameter; the stage must outlive the returned list.
  StartedStage* s = &stage;
  // Characters the charts paint themselves, given as a picture's third field beside its name and
  // builder.
  const QStringList chartDigits{QStringLiteral("0123456789/.%—…ⓘ")};
  // The fourth field is the ready function; entries without one are complete as soon as they are
  // built. A builder and its ready function must agree on the widget's type, since the ready
  // functions cast without checking.
  return {
      {"cockpit-loaded", [s] { return cockpitOn(*s, CockpitState::loaded); }, chartDigits, cockpitReady},
      {"cockpit-skeleton", [s] { return cockpitOn(*s, CockpitState::skeleton); }, chartDigits, cockpitReady},
      {"cockpit-failed", [s] { return cockpitOn(*s, CockpitState::failed); }, chartDigits, cockpitReady},
      {"cockpit-pick", [s] { return cockpitOn(*s, CockpitState::loaded, true); }, chartDigits, cockpitReady},
      {"review-stack", [s] { return reviewOn(*s, ReviewState::stack); }, {}, reviewReady},
      {"review-pick", [s] { return reviewOn(*s, ReviewState::undo, true); }, {}, reviewReady},
      {"review-undo", [s] { return reviewOn(*s, ReviewState::undo); }, {}, reviewReady},
      {"review-carousel", [s] { return reviewOn(*s, ReviewState::carousel); }, {}, reviewReady},
      {"review-summary", [s] { return reviewOn(*s, ReviewState::summary); }, {}, reviewReady},
      {"review-empty", [s] { return reviewOn(*s, ReviewState::empty); }, {}, reviewReady},
      {"workload-owner-overload", [] { return workloadOverload(); }, chartDigits},
      {"nav_log-stats-loaded", [s] { return navLogOn(*s, NavState::stats); }, chartDigits, navLogReady},
      {"nav_log-detail-loaded", [s] { return navLogOn(*s, NavState::detail); }, chartDigits, navLogReady},
      {"nav_log-stats-empty", [s] { return navLogOn(*s, NavState::empty); }, chartDigits, navLogReady},
      {"rpc_log-stats-loaded", [s] { return rpcLogOn(*s, RpcState::stats); }, chartDigits, rpcLogReady},
      {"rpc_log-detail-loaded", [s] { return rpcLogOn(*s, RpcState::detail); }, chartDigits, rpcLogReady},
      {"rpc_latency-today", [s] { return latencyToday(*s); }, chartDigits, latencyReady},
      {"ai_rt-stats-empty", [s] { return logScreenOn<AiRtScreen>(*s, false, true); }, chartDigits,
       logScreenReady<AiRtScreen>},
      {"ai_rt-stats-loaded", [s] { return seededLogScreenOn<AiRtScreen>(*s, false); }, paintedRows(),
       logScreenReady<AiRtScreen>},
      {"ai_rt-detail-loaded", [s] { return seededLogScreenOn<AiRtScreen>(*s, true); }, paintedRows(),
       logScreenReady<AiRtScreen>},
      {"balance-stats-loaded", [s] { return seededLogScreenOn<BalanceHistoryScreen>(*s, false); }, paintedRows(),
       logScreenReady<BalanceHistoryScreen>},
      {"balance-detail-loaded", [s] { return seededLogScreenOn<BalanceHistoryScreen>(*s, true); }, paintedRows(),
       logScreenReady<BalanceHistoryScreen>},
      {"upload-stats-loaded", [s] { return seededLogScreenOn<UploadStatsScreen>(*s, false); }, paintedRows(),
       logScreenReady<UploadStatsScreen>},
      {"upload-detail-loaded", [s] { return seededLogScreenOn<UploadStatsScreen>(*s, true); }, paintedRows(),
       logScreenReady<UploadStatsScreen>},
      {"balance-chart-gap", [] { return balanceChart(false); }, QStringList{QStringLiteral("0123456789¥-.")}},
      {"balance-chart-one", [] { return balanceChart(true); }, QStringList{QStringLiteral("0123456789¥-.")}},
      {"upload-chart-today", [] { return uploadChartToday(); }, QStringList{QStringLiteral("0123456789:")}},
      {"teammate-stat-cards", [s] { return teammateCards(*s); }, {}, sectionsReady},
      {"nav_log-detail-empty", [s] { return navLogOnEmptyDetail(*s); }, chartDigits, navLogReady},
      {"rpc_log-stats-empty", [s] { return logScreenOn<RpcLogScreen>(*s, false, true); }, chartDigits,
       logScreenReady<RpcLogScreen>},
      {"rpc_log-detail-empty", [s] { return logScreenOn<RpcLogScreen>(*s, true, true); }, chartDigits,
       logScreenReady<RpcLogScreen>},
      {"rpc_latency-landscape", [s] { return latencyLandscape(*s); }, chartDigits, latencyReady},
      {"rpc_log-clear-dialog", [s] { return clearDialogShot(*s); }, chartDigits, logScreenReady<RpcLogScreen>},
      {"ai_rt-detail-empty", [s] { return logScreenOn<AiRtScreen>(*s, true, true); }, chartDigits,
       logScreenReady<AiRtScreen>},
      {"balance-stats-empty", [s] { return logScreenOn<BalanceHistoryScreen>(*s, false, true); }, chartDigits,
       logScreenReady<BalanceHistoryScreen>},
      {"balance-detail-empty", [s] { return logScreenOn<BalanceHistoryScreen>(*s, true, true); }, chartDigits,
       logScreenReady<BalanceHistoryScreen>},
      {"upload-stats-empty", [s] { return logScreenOn<UploadStatsScreen>(*s, false, true); }, chartDigits,
       logScreenReady<UploadStatsScreen>},
      {"upload-detail-empty", [s] { return logScreenOn<UploadStatsScreen>(*s, true, true); }, chartDigits,
       logScreenReady<UploadStatsScreen>},
      {"stats-list-footer-loading", [s] { return footerPage(*s, false); }, chartDigits},
      {"stats-list-footer-error", [s] { return footerPage(*s, true); }, chartDigits},
      {"stats-list-error", [] { return statsErrorPage(); }},
      {"balance_entry-amount", [s] { return balanceEntryRow(*s, BalanceEntryButton::Look::amount); },
       QStringList{QStringLiteral("¥86.40 ›")}},
      {"balance_entry-loading", [s] { return balanceEntryRow(*s, BalanceEntryButton::Look::loading); }},
      {"balance_entry-failed", [s] { return balanceEntryRow(*s, BalanceEntryButton::Look::failed); },
       QStringList{QStringLiteral("查询失败 ›")}},
  };
}

}  // namespace vostrel::gallery
