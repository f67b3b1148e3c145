// Navigation tracking on a real started core: the rows NavLog.Log stores, read back with
// NavLog.GetRecent, and the route observers over a real navigator.
#include <gtest/gtest.h>

#include <QDir>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "app/core_bridge/log_facade.h"
#include "app/models/task.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/sync/data_usage.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/started/started_core.h"

namespace vostrel::app::nav_test {

using nlohmann::json;

// Drives navigation tracking against a started core and checks what comes out at each end: rows
// read back through the log facade, and lines caught by the console and log writers. The fixture
// points the process-wide NavTracking at the core and at manual timers, so debounced work moves
// only when a test advances them. The core stores rows in the background, so a test first acts,
// then polls for a number of rows, and compares them without relying on their order. The tests at
// the end that use plain TEST need no core: they check the page and control registry and the
// observer that remembers the front route.
class NavTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NavTracking::attach(&core(), &timers);
    NavTracking::setConsole([this](const std::string& l) { console.push_back(l); });
    // Lower bound of the query window, taken before the test writes a row, so that rows stored by
    // earlier tests are left out.
    since = QDateTime::currentMSecsSinceEpoch();
    AppLogger::setConsoleWriter([this](const std::string& l) { logLines.push_back(l); });
  }
  void TearDown() override {
    // NavTracking and AppLogger outlive the fixture, so the pointer to its timers and the lambdas
    // that capture it must be dropped before it is destroyed.
    NavTracking::attach(nullptr, nullptr);
    NavTracking::setConsole(nullptr);
    AppLogger::setConsoleWriter(nullptr);
    // Rows of one test stay out of the next one's window.
    QTest::qWait(2);
  }

  static CoreService& core() { return testing::StartedCore::get(); }
  template <class T>
  static Result<T> wait(Future<T> f) {
    return testing::StartedCore::wait(std::move(f));
  }
  // This test's rows, oldest first, once at least `n` are there: the core stores them in the
  // background.
  std::vector<NavLogEntry> rows(size_t n) {
    std::vector<NavLogEntry> r;
    // The count is a minimum, and a timeout is not reported here: the rows of the last poll are
    // returned as they are, so the caller's comparison is what fails.
    testing::waitUntil([&] { return (r = rows()).size() >= n; }, 10000);
    return r;
  }
  std::vector<NavLogEntry> rows() {
    LogQuery q;
    q.limit = 200;
    q.since = since;
    // One day ahead in milliseconds, so a row stamped while the query is on its way still falls
    // inside the window.
    q.until = QDateTime::currentMSecsSinceEpoch() + 86400000;
    auto page = wait(LogFacade(core()).getRecentNavLogs(q));
    EXPECT_TRUE(page) << page.error().text();
    // EXPECT_TRUE does not stop the function, so a failed query has to leave here before the page
    // is dereferenced.
    if (!page) return {};
    std::vector<NavLogEntry> out = page->rows;
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      // The id breaks ties between rows of the same millisecond, which makes the result repeatable
      // but not necessarily the order of the calls.
      return std::pair(a.createdAt, a.id) < std::pair(b.createdAt, b.id);
    });
    return out;
  }
  bool logged(const std::string& part) const {
    return std::any_of(logLines.begin(), logLines.end(), [&](const auto& l) { return l.find(part) != l.npos; });
  }
  static std::vector<std::string> kinds(const std::vector<NavLogEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.eventType + " " + r.pageName);
    return out;
  }

  testing::ManualTimers timers;
  std::vector<std::string> console;
  std::vector<std::string> logLines;
  std::int64_t since = 0;
};

TEST_F(NavTrackingTest, TheSearchTapCarriesTheStoredParamsExactly) {
  NavTracking::tap(NavControls::tasksSearch);
  NavTracking::tapGlobal(NavPages::tasks);
  NavTracking::tapGlobal(NavPages::about);
  NavTracking::enter(NavPages::about);
  NavTracking::leave(NavPages::cockpit);
  // The core stores rows in the background, so rows of one millisecond come in any order.
  std::map<std::string, NavLogEntry> by;
  // The action belongs in the key because the search tap and the global tap on 任务 differ in
  // nothing else. Page rows have an empty action, so their keys end in a blank.
  for (const auto& row : rows(5)) by[row.eventType + " " + row.pageName + " " + row.action] = row;
  ASSERT_EQ(by.size(), 5u);
  const NavLogEntry& search = by["action 任务 btn-P6qR7sT8uV9wX0yZ"];
  // The route column holds the page's id; the path "/tasks" is found only in extra.
  EXPECT_EQ(search.route, "page-Dp4nQ1yRwU5oS8tM");
  EXPECT_EQ(search.extra, R"({"route":"/tasks","action_label":"搜索"})");
  EXPECT_EQ(by["action 任务 btn-d_S6UW8428UNbhOC"].extra, R"({"route":"/tasks","action_label":"新建任务"})");
  EXPECT_EQ(by["action 关于 btn-d_S6UW8428UNbhOC"].extra, R"({"action_label":"新建任务"})");
  // A page without a route and without a control: nothing extra at all.
  EXPECT_EQ(by["page_enter 关于 "].extra, "");
  EXPECT_EQ(by["page_leave 面板 "].extra, R"({"route":"/cockpit"})");
  EXPECT_EQ(by["page_leave 面板 "].route, "page-Ck2mP9xQvT4nR7sL");
}

TEST_F(NavTrackingTest, ABurstOfDebouncedTapsGivesOneRowAfterTheQuietPeriod) {
  NavTracking::tapDebounced();
  timers.advance(300);
  NavTracking::tapDebounced();
  timers.advance(300);
  NavTracking::tapDebounced();
  // Each tap restarts the wait. The last one comes at 600, so 799 more reaches 1399, and the
  // single step further down reaches 1400, where the 800 of quiet are over.
  timers.advance(799);
  NavTracking::enter(NavPages::lab);  // a marker: nothing of the burst was written before it
  EXPECT_EQ(kinds(rows(1)), std::vector<std::string>{"page_enter 实验室"});
  timers.advance(1);
  // A real wait, not a manual one: rows(2) returns as soon as two rows exist, so a wrongly written
  // third needs time to arrive first.
  QTest::qWait(200);
  auto r = kinds(rows(2));
  std::sort(r.begin(), r.end());
  EXPECT_EQ(r, (std::vector<std::string>{"action 任务", "page_enter 实验室"}));
}

TEST_F(NavTrackingTest, WithoutACoreTheFailureGoesToTheConsoleOnly) {
  NavTracking::attach(nullptr, nullptr);
  NavTracking::tap(NavControls::tasksSearch);
  NavTracking::tapDebounced();
  // Both lines are there without any timer being advanced, so with nothing attached the debounced
  // tap reports at once.
  EXPECT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].rfind("[NavLog FFI error] ", 0), 0u);
  NavTracking::attach(&core(), &timers);
  NavTracking::enter(NavPages::lab);
  // Exactly one row: the two taps that failed are not sent again once a core is attached.
  EXPECT_EQ(rows(1).size(), 1u);
}

struct Stack {
  QStackedWidget widget;
  // The factory ignores the route and returns a blank widget, so named pushes need no real
  // screens.
  Navigator nav{&widget, [](const Route&) { return new QWidget; }};
  AppNavigatorObserver tracking;
  EnhancedRouteObserver aware;
  Stack() {
    nav.addObserver(&tracking);
    nav.addObserver(&aware);
  }
};

Task taskNamed(const std::string& uuid) {
  return Task::fromJson(json{{"id", 1}, {"uuid", uuid}, {"title", "T " + uuid}, {"created_at", 1741327509000},
                             {"updated_at", 1741327509000}});
}

TEST_F(NavTrackingTest, RouteChangesWritePageRows) {
  Stack st;
  st.nav.push(trackedRoute(NavPages::about));
  (void)st.nav.pushNamed("/settings");
  st.nav.replace(trackedRoute(NavPages::lab));
  st.nav.pop();
  (void)st.nav.pushNamed("/edit-task");
  (void)st.nav.pushNamed("/tasks");
  // Takes out a page that lies under the top one, which must still write its leave row.
  st.nav.remove("/edit-task");
  auto got = kinds(rows(8));
  std::sort(got.begin(), got.end());
  // Being covered is not leaving: 关于 has an enter row but no leave row, although other pages were
  // pushed over it. The replace gives two rows, leave 设置 and enter 实验室.
  std::vector<std::string> want{"page_enter 关于", "page_enter 设置", "page_leave 设置",
                                                     "page_enter 实验室", "page_leave 实验室", "page_enter 编辑任务",
                                                     "page_enter 任务", "page_leave 编辑任务"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(NavTrackingTest, TheDiagramOverlayOnlyWarnsAndTellsNoSubscriber) {
  struct Aware : RouteAware {
    int covered = 0, uncovered = 0;
    void didPushNext() override { ++covered; }
    void didPopNext() override { ++uncovered; }
  } aware;
  Stack st;
  (void)st.nav.pushNamed("/tasks");
  st.aware.subscribe(&aware, "/tasks");
  (void)st.nav.pushNamed("/mermaid-viewer");
  st.nav.pop();
  // Any overlay leaves the page below as it is.
  (void)st.nav.pushOverlay(Route::build([] { return new QWidget; }, "/image-viewer"));
  EXPECT_TRUE(st.nav.popOverlay());
  EXPECT_EQ(aware.covered, 0);
  EXPECT_EQ(aware.uncovered, 0);
  EXPECT_TRUE(logged("[NavTracking] 未埋点路由 route=\"/mermaid-viewer\" type=Route —— 新增页面请用 TrackedRoute 推入"));
  EXPECT_TRUE(logged("[ROUTE-OBS] didPush: name=/mermaid-viewer (临时浮层，不通知下层页面)"));
  (void)st.nav.push(Route{"", {}, {}});
  EXPECT_TRUE(logged("[NavTracking] 未埋点路由 route=\"\" type=Route"));
  st.nav.pop();
  // The unnamed route does notify the subscriber, which shows that the subscription works and that
  // the zeros above come from the overlays.
  EXPECT_EQ(aware.covered, 1);
  EXPECT_EQ(aware.uncovered, 1);
  st.aware.unsubscribe(&aware);
  NavTracking::enter(NavPages::lab);
  QTest::qWait(200);
  auto got = kinds(rows(2));
  std::sort(got.begin(), got.end());
  // The diagram viewer, the image viewer and the unnamed route write no row; the 实验室 row is a
  // marker written after them.
  EXPECT_EQ(got, (std::vector<std::string>{"page_enter 任务", "page_enter 实验室"}));
}

TEST_F(NavTrackingTest, BuilderRoutesAreLoggedUnderTheirPageOrWarnedAsUnnamed) {
  Stack st;
  (void)st.nav.pushNamed("/");
  int built = 0;
  st.nav.push(trackedRoute(NavPages::about, [&] {
    ++built;
    return new QWidget;
  }));
  EXPECT_EQ(st.nav.top().name, "") << "the about page has no route";
  (void)st.nav.push(Route::build([&] {
    ++built;
    return new QWidget;
  }));
  (void)st.nav.push(Route::build([&] {
    ++built;
    return new QWidget;
  }, "/tasks"));
  st.nav.popUntilFirst();
  EXPECT_EQ(built, 3);
  EXPECT_TRUE(logged("[NavTracking] 未埋点路由 route=\"\" type=Route —— 新增页面请用 TrackedRoute 推入"));
  EXPECT_TRUE(logged("[ROUTE-OBS] didPush: name=unnamed args=null"));
  EXPECT_TRUE(logged("[ROUTE-OBS] didPop: name=unnamed"));
  auto got = kinds(rows(4));
  std::sort(got.begin(), got.end());
  // Neither "/" nor the unnamed builder route adds a row. The builder route named "/tasks" gets
  // its page from that name, without trackedRoute.
  EXPECT_EQ(got, (std::vector<std::string>{"page_enter 任务", "page_enter 关于", "page_leave 任务", "page_leave 关于"}));
}

// A page pushed under a route name of its own still carries its page, so its entry is logged
// (and the crawl counts it) instead of warned about as untracked.
TEST_F(NavTrackingTest, TheDataUsagePageIsLoggedUnderItsPageAndKeepsItsRouteName) {
  Stack st;
  (void)st.nav.pushNamed("/");
  // The call receives a widget instead of the navigator, yet the page must end up on top of this
  // same navigator.
  openDataUsage(st.nav.topWidget(), core());
  EXPECT_EQ(st.nav.top().name, "data_usage");
  EXPECT_FALSE(logged("未埋点路由 route=\"data_usage\""));
  EXPECT_EQ(kinds(rows(1)), std::vector<std::string>{"page_enter 数据使用量"});
}

TEST_F(NavTrackingTest, OpenTaskDetailPagesAreKnownByTask) {
  Stack st;
  (void)st.nav.pushNamed("/task-detail", taskNamed("u1"));
  (void)st.nav.pushNamed("/task-detail", taskNamed("u1"));
  (void)st.nav.pushNamed("/task-detail", std::string("not a task"));
  // Two pages of one task give one entry, and an argument that is not a Task gives none.
  EXPECT_EQ(st.aware.activeTaskDetailUuids(), std::set<std::string>{"u1"});
  EXPECT_TRUE(logged("[ROUTE-OBS] didPush: name=/task-detail args=Task(uuid=u1, title=T u1)"));
  EXPECT_TRUE(logged("[ROUTE-OBS] track task-detail: uuid=u1 activeCount=1"));
  st.nav.pop();
  EXPECT_EQ(st.aware.activeTaskDetailUuids().size(), 1u);
  // The set keeps no count per task, so popping the second u1 page empties it while the first is
  // still on the stack. The replace below then takes that first page, hence its count of 0.
  st.nav.pop();
  EXPECT_TRUE(st.aware.activeTaskDetailUuids().empty());
  st.nav.replace(Route{"/task-detail", taskNamed("u2"), {}});
  EXPECT_TRUE(logged("[ROUTE-OBS] untrack task-detail (replace): uuid=u1 activeCount=0"));
  EXPECT_TRUE(logged("[ROUTE-OBS] track task-detail (replace): uuid=u2 activeCount=1"));
  (void)st.nav.pushNamed("/tasks");
  st.nav.remove("/task-detail");
  EXPECT_TRUE(logged("[ROUTE-OBS] untrack task-detail (remove): uuid=u2 activeCount=0"));
  EXPECT_EQ(EnhancedRouteObserver::argumentSummary({}), "null");
  // A map argument is summed up by its keys; the values stay out of the log.
  EXPECT_EQ(EnhancedRouteObserver::argumentSummary(json{{"a", 1}, {"b", 2}}), "Map(keys=a,b)");
}

TEST(NavRegistryTest, LookUpsByIdAndRoute) {
  // Adding or removing a page or control means changing these totals and the sum below.
  EXPECT_EQ(std::size(NavPages::kAll), 38u);
  EXPECT_EQ(std::size(NavControls::kAll), 78u);
  std::set<std::string_view> ids;
  for (const NavPage* p : NavPages::kAll) {
    ids.insert(p->id);
    EXPECT_EQ(NavPages::byId(p->id), p);
  }
  for (const NavControl* c : NavControls::kAll) {
    ids.insert(c->id);
    EXPECT_EQ(NavControls::byId(c->id), c);
  }
  // Pages and controls share one set, so 116 entries prove that no id occurs twice, not even once
  // in each list.
  EXPECT_EQ(ids.size(), 38u + 78u);
  EXPECT_EQ(NavPages::byRoute("/task-detail"), &NavPages::taskDetail);
  EXPECT_EQ(NavPages::byRoute("/nowhere"), nullptr);
  // An empty route must match nothing, since pages such as about have no route and would otherwise
  // claim each unnamed push.
  EXPECT_EQ(NavPages::byRoute(""), nullptr);
  EXPECT_EQ(NavPages::byId("page-missing"), nullptr);
  EXPECT_EQ(NavControls::globalNewTask.page, nullptr);
  EXPECT_EQ(NavPages::tasks.toString(), "NavPage(page-Dp4nQ1yRwU5oS8tM, 任务)");
  EXPECT_EQ(NavControls::tasksSearch.toString(), "NavControl(btn-P6qR7sT8uV9wX0yZ, 搜索)");
}

TEST(BugFeedbackRouteTest, TheFrontRouteFollowsNamedRoutes) {
  auto& o = BugFeedbackRouteObserver::instance();
  std::vector<std::string> lines;
  o.setConsole([&](const std::string& l) { lines.push_back(l); });
  // The observer is a single shared instance, so the starting route is set here instead of relying
  // on what ran before.
  o.setCurrentRoute("/");
  QStackedWidget w;
  Navigator nav(&w, [](const Route&) { return new QWidget; });
  nav.addObserver(&o);
  (void)nav.pushNamed("/tasks");
  (void)nav.push(Route{"", {}, {}});
  // An unnamed route leaves the remembered one in place.
  EXPECT_EQ(o.currentRoute(), "/tasks");
  nav.pop();
  (void)nav.pushNamed("/settings");
  nav.pop();
  EXPECT_EQ(o.currentRoute(), "/tasks");
  // Neither side names the route that was left: that was "/" before this push and "/settings"
  // before the last pop.
  EXPECT_EQ(lines.front(), "[RouteObserver] didPush: /tasks -> /tasks");
  EXPECT_EQ(lines.back(), "[RouteObserver] didPop: /tasks -> /tasks");
  // The lambda refers to the local vector, so it must be replaced before the test returns.
  o.setConsole(debugConsole());
}

}  // namespace vostrel::app::nav_test
