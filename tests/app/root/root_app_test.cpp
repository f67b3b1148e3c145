/*
 * Drives the whole root app through its public ways in: taps, tab requests, named routes, links,
 * shared text and lifecycle signals. The fixture supplies the dependencies and records what the
 * app reports through its hooks, so tests compare lists of events and counters. Fields such as the
 * start tab, the links or the poller have to be set before open, which builds and shows the app.
 * Work the app puts off to a later turn of the event loop is reached with settle or waitUntil, and
 * time moves only when the manual timers are advanced.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "app/core_bridge/app_logger.h"
#include "app/platform/app_links.h"
#include "app/root/root_app.h"
#include "app/services/op_log.h"
#include "app/state/page_context.h"
#include "app/widgets/pick_target.h"
#include "app/ui/snackbar.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/pick_tap.h"
#include "tests/app/support/sync_client_stub.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using nlohmann::json;
using testing::waitUntil;

class RootAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The console writer is global to the process and captures this fixture, so TearDown has to
    // take it away again.
    AppLogger::setConsoleWriter([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override {
    // Must be done by hand. The app is the first member and would be destroyed last, after the
    // timers, screens and optionals it holds pointers to.
    app.reset();
    AppLogger::setConsoleWriter(nullptr);
  }

  // Can be called more than once in a test: a second call acts like a restart, with the hooks
  // still writing into the same lists.
  RootApp& open() {
    RootAppDeps d;
    d.timers = &timers;
    // Handed over as pointers, so the app can empty them when it takes the value and a second app
    // finds nothing left.
    d.pendingInitialTab = &initialTab;
    d.pendingSharedText = &sharedText;
    d.screens = &screens;
    d.hooks.enterPage = [this](const QString& p) { events.push_back("enter " + p.toStdString()); };
    d.hooks.leavePage = [this](const QString& p) { events.push_back("leave " + p.toStdString()); };
    d.hooks.invalidateCockpit = [this](ProviderContainer&) { ++cockpitReloads; };
    d.hooks.disarmSentinel = [this] { ++disarms; };
    d.onResumed = [this] { ++resumes; };
    d.poller = poller;
    d.sync = sync;
    d.links = startLinks;
    d.parseDeepLink = [this](const std::string& uri) {
      ++parses;
      parsed.push_back(uri);
      // A link the test has not listed gives a JSON null, which stands for a failed parse.
      return Future<json>::done(links.contains(uri) ? links[uri] : json(nullptr));
    };
    if (picking) {
      d.wrapTab = [](const MainTab& tab, QWidget* button, std::function<void()> opened) {
        return pickTabTarget(tab.controlId, tab.controlLabel, tab.pageId, button, std::move(opened));
      };
    }
    d.createShareSession = [this](const std::string& text) {
      sessionTexts.push_back(text);
      return Future<SharedSession>::done(SharedSession{"sess-1", 1});
    };
    // On a second call the new app is built before the old one is destroyed, because the
    // assignment runs after the build.
    app = buildRootApp(std::move(d));
    // The scope is installed before the app is shown, and only together with the wrapped tabs
    // above.
    if (picking) PickModeScope::install(app.get(), *picking);
    app->resize(390, 700);
    app->show();
    return *app;
  }
  int tab() { return app->mainNavigation()->currentIndex(); }
  QWidget* topScreen() { return app->navigator().topWidget(); }
  // Runs a few turns of the event loop for work that was posted to it. It does not move the manual
  // timers.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  std::unique_ptr<RootApp> app;
  // The scope the composition root puts over the app, with the tabs in pick targets; none: neither.
  Observable<bool>* picking = nullptr;
  testing::ManualTimers timers;
  ScreenRegistry screens;
  std::optional<int> initialTab;
  std::optional<std::string> sharedText;
  std::vector<std::string> events;
  std::vector<std::string> lines;
  std::vector<std::string> sessionTexts;
  std::map<std::string, json> links;
  int parses = 0;
  int cockpitReloads = 0;
  int disarms = 0;
  int resumes = 0;
  SyncPoller* poller = nullptr;
  SyncClient* sync = nullptr;
  engine::AppLinksPlugin* startLinks = nullptr;
  std::vector<std::string> parsed;
};

// Follows what it is told and answers rounds with a scripted summary.
class RecordingSync final : public testing::SyncClientStub {
 public:
  bool on = true;
  // A round always completes here. One that went wrong is scripted as a summary carrying an error
  // text, not as a failed future.
  Result<SyncRunSummary> summary = SyncRunSummary{};
  std::vector<SyncRoundTrigger> rounds;
  bool enabled() const override { return on; }
  Future<bool> enterAccount(const std::string&, const std::string&) override { return Future<bool>::done(true); }
  Future<Unit> leaveAccount() override { return Future<Unit>::done(ok()); }
  Future<SyncRunSummary> runOnce(SyncRoundTrigger trigger) override {
    rounds.push_back(trigger);
    return Future<SyncRunSummary>::done(summary);
  }
};

// Keeps the states in the order they were heard and never polls, so tests see just what the app
// passes on.
class RecordingPoller final : public SyncPoller {
 public:
  int starts = 0;
  std::vector<LifecycleState> states;
  void start() override { ++starts; }
  void onLifecycleState(LifecycleState state) override { states.push_back(state); }
};

TEST_F(RootAppTest, TheStartTabIsTakenOnceAndClamped) {
  struct Case {
    std::optional<int> pending;
    int shown;
  };
  // There are four tabs, 0 to 3. 7 is held down to 3, -2 is lifted to 0, and no request opens tab
  // 0.
  for (const Case& c : {Case{3, 3}, Case{7, 3}, Case{-2, 0}, Case{std::nullopt, 0}}) {
    initialTab = c.pending;
    open();
    EXPECT_EQ(tab(), c.shown) << c.pending.value_or(-99);
    EXPECT_FALSE(initialTab);
    // Opened again without setting a tab, to show that the first app used up the request.
    open();
    EXPECT_EQ(tab(), 0) << "the next root app opens on the dashboard";
  }
}

TEST_F(RootAppTest, TabsReportPageChangesOnceAndTheDashboardReloadsOnEveryTap) {
  open();
  // Opening counts as entering the first tab's page, though nothing was tapped.
  EXPECT_EQ(events, std::vector<std::string>{"enter page-Ck2mP9xQvT4nR7sL"});
  EXPECT_EQ(currentPageContext(app->container(), nullptr).state().route, "/cockpit");
  events.clear();
  auto tap = [&](int i) { app->findChild<QToolButton*>(kMainTabs[i].controlId)->click(); };
  tap(2);
  tap(1);
  tap(1);
  // Each change gives the leave before the enter. The second tap on tab 1 finds it already in
  // front and reports nothing.
  EXPECT_EQ(events, (std::vector<std::string>{"leave page-Ck2mP9xQvT4nR7sL", "enter page-Eq5oR2zSxV6pT9uN",
                                              "leave page-Eq5oR2zSxV6pT9uN", "enter page-Dp4nQ1yRwU5oS8tM"}));
  EXPECT_EQ(cockpitReloads, 0);
  tap(0);
  tap(0);
  // Both taps count, the second one on a dashboard already in front. Opening the app and tapping
  // other tabs had left the counter at 0.
  EXPECT_EQ(cockpitReloads, 2);
  EXPECT_EQ(app->findChild<QStackedWidget*>("mainTabs")->currentIndex(), 0);
}

TEST_F(RootAppTest, ATabRequestSelectsTheTasksTabAndMovesThePageContext) {
  open();
  // Starts from tab 2, so that the move to tab 1 and its leave and enter events can be seen.
  app->mainNavigation()->onTabTapped(2);
  events.clear();
  tabSwitchRequest(app->container()).set(TabFilterRequest{});
  EXPECT_EQ(tab(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"leave page-Eq5oR2zSxV6pT9uN", "enter page-Dp4nQ1yRwU5oS8tM"}));
  EXPECT_EQ(currentPageContext(app->container(), nullptr).state().route, "/tasks");
  // Emptying the request notifies as well, but it is no request and must not move the tab.
  tabSwitchRequest(app->container()).set(std::nullopt);
  EXPECT_EQ(tab(), 1);
}

TEST_F(RootAppTest, InPickModeATabCopiesItsIdAndOpensToo) {
  // Lives only as long as this test body, which ends before TearDown. That is why the app is
  // destroyed by hand at the end.
  Observable<bool> on(false);
  picking = &on;
  open();
  // The clipboard is shared by the whole process, so it is emptied before each check.
  QGuiApplication::clipboard()->clear();
  auto* chat = app->findChild<QToolButton*>("ctl-sISuWWJ2aKQR4Na8");
  ASSERT_TRUE(chat && testing::pickTargetOf(chat));
  // Switched on after the app was built: the wrapped tabs follow the value and need no rebuild.
  on.set(true);
  ASSERT_TRUE(testing::pickTap(chat));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ctl-sISuWWJ2aKQR4Na8");
  EXPECT_EQ(tab(), 2) << "the picked tab opens";
  // Off: the tab bar works as ever and copies nothing.
  on.set(false);
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(testing::pickTap(app->findChild<QToolButton*>("ctl-47T4RsBmmy7oYF9I")));
  EXPECT_EQ(tab(), 1);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
  app.reset();
  picking = nullptr;
}

TEST_F(RootAppTest, TheBarHidesWhileTheTasksScreenIsFullScreen) {
  open();
  auto* bar = app->findChild<QWidget*>("mainTabBar");
  EXPECT_TRUE(bar->isVisible());
  app->mainNavigation()->setTasksFullScreen(true);
  EXPECT_FALSE(bar->isVisible());
  app->mainNavigation()->setTasksFullScreen(false);
  EXPECT_TRUE(bar->isVisible());
}

TEST_F(RootAppTest, ASnackBarFromATabStandsAboveTheTabBarAndLowerWhenTheBarHides) {
  // The snack bars' timers are global, so they are set before any bar is shown and taken back at
  // the end, before the fixture's timers go.
  SnackBarHost::setTimers(&timers);
  open();
  QWidget* window = app->window();
  auto* bar = app->findChild<QWidget*>("mainTabBar");
  // Measured in window coordinates, and while the bar is visible, because the snack bar's place is
  // compared with it again after the bar has gone.
  const int barTop = bar->mapTo(window, QPoint(0, 0)).y();
  SnackBarHost& host = SnackBarHost::of(topScreen());
  host.show({"已复制", std::nullopt, std::nullopt, 1000, 0});
  ASSERT_NE(host.bar(), nullptr);
  EXPECT_LT(host.bar()->geometry().bottom(), barTop) << "never over the tab bar";
  // Lets the first message run out its 1000 ms, so that the second is placed anew for the hidden
  // tab bar.
  timers.advance(1000);
  app->mainNavigation()->setTasksFullScreen(true);
  host.show({"已复制", std::nullopt, std::nullopt, 1000, 0});
  EXPECT_GT(host.bar()->geometry().bottom(), barTop) << "down to the window's bottom while the bar is away";
  timers.advance(1000);
  app->mainNavigation()->setTasksFullScreen(false);
  SnackBarHost::setTimers(nullptr);
}

TEST_F(RootAppTest, RoutesOfTheTableAndUnknownNames) {
  // Three kinds of name are told apart: one with a screen opens it, a known one without a screen
  // gets a placeholder, and an unknown one falls back to the main navigation.
  screens.add("/edit-task", [](const Route&) {
    auto* l = new QLabel("edit");
    l->setObjectName("editTask");
    return l;
  });
  open();
  app->navigator().pushNamed("/edit-task");
  EXPECT_EQ(topScreen()->objectName(), "editTask");
  app->navigator().pushNamed("/chat");
  EXPECT_EQ(topScreen()->objectName(), "placeholder-/chat");
  app->navigator().pushNamed("/nowhere");
  EXPECT_EQ(topScreen()->objectName(), "mainNavigation");
}

TEST_F(RootAppTest, EveryRegisteredScreenIsARouteButATabNameStaysItsTab) {
  int tasksTabs = 0;
  screens.add("/settings-ai", [](const Route&) {
    auto* l = new QLabel("ai settings");
    l->setObjectName("aiSettings");
    return l;
  });
  screens.add("/tasks", [&](const Route&) {
    ++tasksTabs;
    return new QLabel("tasks");
  });
  open();
  // The app opens on the dashboard, so the tasks tab is made in a later turn and has to be waited
  // for.
  ASSERT_TRUE(waitUntil([&] { return tasksTabs == 1; }));
  app->navigator().pushNamed("/settings-ai");
  EXPECT_EQ(topScreen()->objectName(), "aiSettings");
  // The name has a registered screen, but it belongs to a tab. It opens a main navigation and not
  // the bare screen.
  app->navigator().pushNamed("/tasks");
  EXPECT_EQ(topScreen()->objectName(), "mainNavigation");
  ASSERT_TRUE(waitUntil([&] { return tasksTabs == 2; })) << "the main navigation again, with its own tasks tab";
  app->navigator().pushNamed("/");
  EXPECT_EQ(topScreen()->objectName(), "mainNavigation");
}

TEST_F(RootAppTest, TheTabInFrontIsMadeAtOnceEachOtherInATurnOfItsOwnOrWhenAskedFor) {
  std::vector<std::string> made;
  for (const MainTab& t : kMainTabs) {
    screens.add(t.route, [&made](const Route& r) {
      made.push_back(r.name.toStdString());
      auto* w = new QWidget;
      w->setObjectName("tab" + r.name);
      return w;
    });
  }
  initialTab = 1;
  open();
  auto* stack = app->findChild<QStackedWidget*>("mainTabs");
  // Checked before this test runs any turn of the event loop: only the tab in front exists.
  EXPECT_EQ(made, std::vector<std::string>{"/tasks"});
  EXPECT_EQ(stack->currentWidget()->objectName(), "tab/tasks");
  ASSERT_TRUE(waitUntil([&] { return made.size() >= 2; }));
  // The tabs left over are made in tab order, one a turn, so the dashboard comes first.
  EXPECT_EQ(made, (std::vector<std::string>{"/tasks", "/cockpit"})) << "one more a turn";
  // Tapping a tab that has not been made builds it within the tap. The later turns must then skip
  // it, or it would be made twice.
  app->mainNavigation()->onTabTapped(3);
  EXPECT_EQ(made, (std::vector<std::string>{"/tasks", "/cockpit", "/profile"})) << "asked for before its turn";
  EXPECT_EQ(stack->currentWidget()->objectName(), "tab/profile");
  ASSERT_TRUE(waitUntil([&] { return made.size() == 4; }));
  settle();
  EXPECT_EQ(made, (std::vector<std::string>{"/tasks", "/cockpit", "/profile", "/chat"})) << "each made once";
  ASSERT_EQ(stack->count(), 4);
  // The place in the stack follows the tab order, not the order of making: "/tasks" was made first
  // but stands at index 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stack->widget(i)->objectName(), QString("tab") + kMainTabs[i].route) << i;
  // Making the last tab in the background must not take the front from the one the user chose.
  EXPECT_EQ(stack->currentIndex(), 3);
}

TEST_F(RootAppTest, EachTabRouteCarriesItsContextAndTheTasksTabCanHideTheBar) {
  std::map<std::string, MainTabContext> contexts;
  for (const MainTab& t : kMainTabs) {
    screens.add(t.route, [&](const Route& r) {
      // The pointer form of any_cast gives null for another type and does not throw, so a missing
      // context shows as a failed check with the route's name.
      const auto* context = std::any_cast<MainTabContext>(&r.argument);
      EXPECT_NE(context, nullptr) << r.name.toStdString();
      if (context) contexts[r.name.toStdString()] = *context;
      return new QWidget;
    });
  }
  open();
  // Three of the four tabs are made in later turns, so their contexts arrive only after open has
  // returned.
  ASSERT_TRUE(waitUntil([&] { return contexts.size() == 4u; }));
  for (const auto& [route, context] : contexts) {
    EXPECT_EQ(context.container, &app->container()) << route;
    // The callback is empty for the other three tabs, so a screen there must test it before
    // calling.
    EXPECT_EQ(static_cast<bool>(context.setFullScreen), route == "/tasks") << route;
  }
  auto* bar = app->findChild<QWidget*>("mainTabBar");
  contexts["/tasks"].setFullScreen(true);
  EXPECT_FALSE(bar->isVisible());
  contexts["/tasks"].setFullScreen(false);
  EXPECT_TRUE(bar->isVisible());
}

TEST_F(RootAppTest, EscGoesBackAPageAndNothingAtTheTabs) {
  open();
  app->navigator().pushNamed("/chat");
  QTest::keyClick(app.get(), Qt::Key_Escape);
  EXPECT_EQ(app->navigator().depth(), 1);
  // With one page left there is nothing to go back to, so the key must not pop the main navigation
  // itself.
  QTest::keyClick(app.get(), Qt::Key_Escape);
  EXPECT_EQ(app->navigator().depth(), 1);
  EXPECT_EQ(topScreen()->objectName(), "mainNavigation");
}

TEST_F(RootAppTest, ALinkDeliveredTwiceWithinTwoSecondsOpensOnce) {
  links["vostrel://chat"] = json{{"Route", "/chat"}, {"Params", {{"filter", "x"}}}};
  open();
  // The same link comes once as the start's link and once as a later one, with no time in between.
  // Depth 2 and not 3 shows that the second was dropped.
  app->handleDeepLink("vostrel://chat", true);
  app->handleDeepLink("vostrel://chat", false);
  settle();
  EXPECT_EQ(app->navigator().depth(), 2);
  // The route gets the filter as a plain string, not as the whole set of parameters.
  EXPECT_EQ(std::any_cast<std::string>(app->navigator().top().argument), "x");
  app->navigator().pop();
  // The manual timers also serve as the clock for the repeat check, so the window passes without
  // any real waiting.
  timers.advance(RootApp::kDeepLinkRepeatMs);
  app->handleDeepLink("vostrel://chat", false);
  settle();
  EXPECT_EQ(app->navigator().depth(), 2) << "after two seconds the link opens again";
}

// A link the program was started with (the desktop entry passes it as the argument).
TEST_F(RootAppTest, TheStartsLinkReachesTheFirstRootAppOnceAfterItsFirstFrame) {
  links["vostrel://tasks?filter=overdue"] = json{{"Route", "/tasks"}, {"Params", {{"filter", "overdue"}}}};
  // The first argument is the program's own path; the link is the one after it.
  platform::ArgumentAppLinks argv({"/usr/bin/Vostrel", "vostrel://tasks?filter=overdue"});
  startLinks = &argv;
  open();
  EXPECT_TRUE(parsed.empty()) << "not before the first frame";
  settle();
  EXPECT_EQ(parsed, std::vector<std::string>{"vostrel://tasks?filter=overdue"});
  EXPECT_EQ(tab(), 1);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.find("[DeepLink] received URI: vostrel://tasks?filter=overdue (cold)") != std::string::npos;
  }));
  // A restart into another database builds a new root app; the start's link is spent.
  open();
  settle();
  // The list spans both apps, so a size still at 1 means the second app was given no link.
  EXPECT_EQ(parsed.size(), 1u);
  EXPECT_EQ(tab(), 0);
}

TEST_F(RootAppTest, ATasksLinkPopsOpenPagesAndSelectsTheTasksTab) {
  links["vostrel://tasks?filter=today"] = json{{"Route", "/tasks"}, {"Params", {{"filter", "today"}, {"parent", "P"}}}};
  open();
  // Two pages lie over the tabs, which makes depth 3. The link has to remove both, or the tasks
  // tab would be chosen unseen.
  app->navigator().pushNamed("/edit-task");
  app->navigator().pushNamed("/chat");
  app->handleDeepLink("vostrel://tasks?filter=today", false);
  settle();
  EXPECT_EQ(app->navigator().depth(), 1);
  EXPECT_EQ(tab(), 1);
  // The link's parameters reach the tasks tab through the same request node that other screens
  // use, with "parent" becoming parentUUID.
  const auto& request = tabSwitchRequest(app->container()).value();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->filter, "today");
  EXPECT_EQ(request->parentUUID, "P");
}

TEST_F(RootAppTest, LinksWithoutARouteAreDropped) {
  links["vostrel://odd"] = json{{"Params", json::object()}};
  open();
  // Not listed in links, so it parses to null, while the next one parses but has no route. Each
  // leaves a log line of its own and opens nothing.
  app->handleDeepLink("vostrel://bad", false);
  app->handleDeepLink("vostrel://odd", false);
  settle();
  EXPECT_EQ(app->navigator().depth(), 1);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.find("[DeepLink] parse failed, ignoring") != std::string::npos;
  }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.find("[DeepLink] no route in result, ignoring") != std::string::npos;
  }));
}

TEST_F(RootAppTest, SharedTextIsCutBlankTextIgnoredAndTheAssistantOpens) {
  // One character over the limit of 10000, so exactly one has to go.
  sharedText = std::string(10001, 'a');
  open();
  settle();
  EXPECT_FALSE(sharedText) << "taken after the first frame";
  ASSERT_EQ(sessionTexts.size(), 1u);
  EXPECT_EQ(sessionTexts[0].size(), 10000u);
  EXPECT_EQ(app->navigator().top().name, "/chat");
  // The assistant is opened with the id of the session just made from the text, which means the
  // session must exist before the route is pushed.
  EXPECT_EQ(std::any_cast<json>(app->navigator().top().argument), (json{{"sessionUuid", "sess-1"}}));
  // Whitespace alone makes no session, so the count stays at 1.
  app->handleSharedText("   \n ");
  EXPECT_EQ(sessionTexts.size(), 1u);
  // A cut never splits a character made of two UTF-16 units.
  app->handleSharedText(std::string(9999, 'b') + "😀");
  // The emoji brings the text to 10001 units, and a cut at 10000 would fall between its two
  // halves. The whole character goes, which leaves 9999.
  EXPECT_EQ(sessionTexts.back(), std::string(9999, 'b'));
}

TEST_F(RootAppTest, TheLifecycleDrivesPollingAndAForegroundRoundOnlyWhileSyncIsOn) {
  RecordingPoller recorder;
  RecordingSync rounds;
  poller = &recorder;
  sync = &rounds;
  open();
  // The poller is started once, when the app opens, and not again for each resume.
  EXPECT_EQ(recorder.starts, 1);
  auto* gui = static_cast<QGuiApplication*>(QCoreApplication::instance());
  struct Case {
    Qt::ApplicationState state;
    LifecycleState heard;
    bool resumed;
  };
  const Case cases[] = {
      {Qt::ApplicationInactive, LifecycleState::inactive, false},
      {Qt::ApplicationHidden, LifecycleState::hidden, false},
      {Qt::ApplicationSuspended, LifecycleState::paused, false},
      {Qt::ApplicationActive, LifecycleState::resumed, true},
  };
  for (const Case& c : cases) {
    // The counters run on over the whole test, so each case compares the difference and not the
    // total.
    const int before = resumes;
    const std::size_t roundsBefore = rounds.rounds.size();
    // The signal is emitted by hand, which reaches the app's handler without a real change of
    // window state.
    emit gui->applicationStateChanged(c.state);
    ASSERT_FALSE(recorder.states.empty());
    EXPECT_EQ(recorder.states.back(), c.heard);
    EXPECT_EQ(resumes - before, c.resumed ? 1 : 0);
    EXPECT_EQ(rounds.rounds.size() - roundsBefore, c.resumed ? 1u : 0u);
  }
  EXPECT_EQ(rounds.rounds.back(), SyncRoundTrigger::foreground);

  // The round completes, but its summary carries an error. The app must look into the summary and
  // log the text, since the future itself does not fail.
  rounds.summary = SyncRunSummary{"push rejected"};
  emit gui->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.find("[SyncResume] 回前台拉取失败: push rejected") != std::string::npos;
  }));

  // Whether sync is on is asked at each resume, so switching it off takes effect without a new
  // app.
  rounds.on = false;
  const std::size_t roundsBefore = rounds.rounds.size();
  emit gui->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(rounds.rounds.size(), roundsBefore) << "no round while sync is off";
  // One resume from the table, one with the rejected round and one with sync off.
  EXPECT_EQ(resumes, 3) << "the balance check still runs";
}

TEST_F(RootAppTest, DetachingDisarmsTheSentinelAndTellsThePoller) {
  RecordingPoller recorder;
  poller = &recorder;
  open();
  EXPECT_EQ(disarms, 0);
  app->detach();
  EXPECT_EQ(disarms, 1);
  // The poller hears only the final state, with no pause or resume before it.
  EXPECT_EQ(recorder.states, std::vector<LifecycleState>{LifecycleState::detached});
  EXPECT_EQ(resumes, 0);
}

}  // namespace
}  // namespace vostrel::app
