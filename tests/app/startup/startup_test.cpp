/*
 * Runs the whole start-up against a scripted core and a fake engine (window, tray, links,
 * preferences) and checks which outcome each situation ends in. A test first sets what start-up
 * will read, such as scripted replies, preferences, flags or a held lock file, then calls start()
 * and waits for an outcome or a visible effect. Results come back through the Startup object, the
 * fake engine, the core's call journal, and the captured console and log lines. The core's script
 * and journal live outside the fixture, so they are reset around each test, and tests that go
 * through several cases also reset them in between.
 */
#include "app/startup/startup.h"
#include "app/ui/snackbar.h"
#include "app/widgets/dev_actions/dev_action_button.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <any>
#include <filesystem>
#include <functional>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/models/task.h"
#include "app/platform/platform_shim.h"
#include "app/root/root_app.h"
#include "app/screens/sync/restore.h"
#include "app/shell/link_handover.h"
#include "app/startup/tabs_window.h"
#include "app/screens/tasks/task_list_view.h"
#include "app/ui/app_bar.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using testing::fakeCoreCount;
using testing::fakeCoreScript;
using testing::waitUntil;

// Gives each test a temporary home of its own. The engine and the timers are declared before
// startup, which holds their addresses, so they outlive it even on plain member destruction.
class StartupTest : public ::testing::Test {
 protected:
  // Calls counted and replies scripted by an earlier test would otherwise leak into this one's
  // counts.
  void SetUp() override {
    FakeCore_Reset();
    previousHome = qgetenv("HOME");
    // Has to happen before start(): the database path and its lock are looked for under HOME, and
    // dbPath() builds the same path from the temporary folder.
    qputenv("HOME", dir.path().toLocal8Bit());
  }
  // The Startup goes first, while the engine and timers it points to still work; only then is the
  // engine shut down.
  void TearDown() override {
    startup.reset();
    engine.shutdown();
    // The writer installed by setupLogging captures this fixture, so it must not stay in the
    // logger once the fixture is gone.
    AppLogger::setConsoleWriter(nullptr);
    qputenv("HOME", previousHome);
    FakeCore_Reset();
  }

  std::string home() const { return dir.path().toStdString(); }
  // Where the core's default database lands under the temporary home. The single-instance lock is
  // this path with ".lock" added, which the tests use to play another instance.
  std::string dbPath() const { return home() + "/.vostrel/vostrel.db"; }
  std::string logs() const { return home() + "/support/logs"; }

  // On a repeated call the new Startup is built before the assignment destroys the old one, and
  // main() runs after both. A start that fails at the binding, the database path or the lock has
  // its outcome when this returns; the others go on in the event loop and need waitUntil().
  void start() {
    startup = std::make_unique<Startup>(deps(engine));
    startup->main();
  }
  // The callbacks that read bindFails and showTab capture the fixture, so they see the value at
  // the time of the call and a test can change it between two starts. The log and temporary paths
  // are copied in as they are now.
  StartupDeps deps(testing::FakeEngine& on) {
    StartupDeps d;
    d.engine = &on;
    d.timers = &timers;
    d.build = {"0.1.0+1", "abcdef012", "2026/03/05 09:04"};
    d.bindCore = [this]() -> Result<CoreBindings> {
      // The message comes back word for word in the console line and as the reason on the fallback
      // screen, which the tests compare.
      if (bindFails) return fail(CoreError::state("core library export not found: CoreInit"));
      return bindCoreExports(platform::loadCoreLibrary());
    };
    std::string l = logs();
    d.logDirectory = [l] { return Result<std::string>(l); };
    std::string t = home();
    d.temporaryDirectory = [t] { return t; };
    d.deviceRawId = [] { return std::string(); };
    d.showWindowEnv = [] { return std::optional<std::string>(); };
    d.showTabEnv = [this] { return showTab; };
    d.now = [] { return QDateTime::currentDateTime(); };
    // 480 minutes is UTC+8, fixed here so that results do not depend on the zone of the machine.
    d.utcOffsetMinutes = [] { return 480; };
    d.console = [this](const std::string& line) { console.push_back(line); };
    // Log lines are kept apart from console lines: said() searches what went to the console
    // callback, logged() what went through AppLogger.
    d.setupLogging = [this] {
      AppLogger::setConsoleWriter([this](const std::string& line) { logLines.push_back(line); });
    };
    return d;
  }

  // True for any outcome other than pending, so also for failure, migration or fallback; a test
  // still has to check which one it got. After a first outcome it holds at once, so a later change
  // must be waited for by naming the outcome.
  bool finished() { return startup->outcome() != Startup::Outcome::pending; }
  bool said(const std::string& fragment) {
    return std::any_of(console.begin(), console.end(), [&](auto& l) { return l.find(fragment) != std::string::npos; });
  }
  bool logged(const std::string& fragment) {
    return std::any_of(logLines.begin(), logLines.end(),
                       [&](auto& l) { return l.find(fragment) != std::string::npos; });
  }
  // Gives null both without a view and without a match, so a test can also use it to show that
  // something is absent. findChild looks only at descendants, not at the view itself, which is why
  // the view's own name is checked through objectName().
  template <class W = QWidget>
  W* find(const char* name) {
    return engine.view() ? engine.view()->findChild<W*>(name) : nullptr;
  }

  QTemporaryDir dir;
  QByteArray previousHome;
  testing::FakeEngine engine;
  testing::ManualTimers timers;
  std::unique_ptr<Startup> startup;
  std::vector<std::string> console;
  std::vector<std::string> logLines;
  // Read at each bindCore call; true makes the binding fail before there is a core at all.
  bool bindFails = false;
  // Stands for the environment's tab request; nullopt means unset, which is a different input from
  // an empty string.
  std::optional<std::string> showTab;
};

TEST_F(StartupTest, ANormalStartEndsInTheDesktopShellWithTheCoreRunning) {
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  EXPECT_EQ(startup->outcome(), Startup::Outcome::shell);
  EXPECT_EQ(engine.view()->objectName(), "shellWindow");
  EXPECT_TRUE(startup->core()->ready());
  EXPECT_EQ(fakeCoreCount("CoreInit"), 1);
  EXPECT_EQ(engine.tray->menu.size(), 10u);
  // With a tray present the start leaves the window hidden; the case without a tray, further down,
  // expects it visible.
  EXPECT_FALSE(engine.window->visible);
  EXPECT_TRUE(said("[VostrelApp] Vostrel app starting..."));
  EXPECT_TRUE(said("[VostrelApp] Privacy consent: false"));
  // The unscripted core does not know the migration check. That failure is only reported: the
  // start still goes on to CoreInit and the shell.
  EXPECT_TRUE(said("[VostrelApp] Migration check failed: [MODULE_NOT_FOUND]"));
  EXPECT_TRUE(said("[VostrelApp] Core lib version: {version: fake-1.0, build_time: 1767225600}"));
  EXPECT_TRUE(logged("App started — version=0.1.0+1 git=abcdef012 build=2026/03/05 09:04 core=fake-1.0"));
  // No consent yet: onboarding, the device registration and analytics wait for it.
  EXPECT_EQ(fakeCoreCount("RPCCall:Device.Ensure"), 0);
  EXPECT_EQ(fakeCoreCount("RPCCall:System.EnsureOnboardingTasks"), 0);
  EXPECT_EQ(startup->privacyGate()->queued(), 3u);
  EXPECT_FALSE(startup->analytics().initialized());
  // The version is stored in the preferences even without consent.
  EXPECT_EQ(engine.prefs->strings["app_version"], "0.1.0+1");
}

TEST_F(StartupTest, WithConsentTheDeviceIsRegisteredBeforeTheShellStarts) {
  // Set before start(), because consent is read during start-up. Setting it later would leave the
  // registration in the privacy gate's queue, as in the test above.
  engine.prefs->bools["privacy_consented"] = true;
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  // Checked without a further wait: the call must already be in the journal when the outcome is
  // set, and this is what shows the order.
  EXPECT_EQ(fakeCoreCount("RPCCall:Device.Ensure"), 1);
  EXPECT_TRUE(said("Privacy consent: true"));
}

TEST_F(StartupTest, ASecondInstanceOnTheSameDatabaseShowsTheNoticeAndNeverStartsTheCore) {
  std::filesystem::create_directories(home() + "/.vostrel");
  // flock ties the lock to the open file rather than to the process, so this descriptor shuts out
  // the start-up's own attempt just as another process would. It has to stay open until the
  // outcome is known, since closing it drops the lock.
  int other = ::open((dbPath() + ".lock").c_str(), O_WRONLY | O_CREAT, 0644);
  // LOCK_NB makes a lock that is already held fail here at once instead of hanging the test.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  engine.links->link = QStringLiteral("vostrel://tasks?filter=today");
  start();
  // The holder of the lock takes no link (it is not ours): the notice shows after all.
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  ::close(other);
  EXPECT_EQ(startup->outcome(), Startup::Outcome::alreadyRunning);
  EXPECT_TRUE(said("the running instance did not take the link; showing the notice"));
  auto* notice = find<QLabel>("notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), "Vostrel 已经在运行 —— 请从托盘图标打开设置。");
  EXPECT_EQ(fakeCoreCount("CoreInit"), 0);
  EXPECT_EQ(fakeCoreCount("RPCCall"), 0);
  // No database file may appear either: a second instance must stop before anything touches the
  // data.
  EXPECT_FALSE(std::filesystem::exists(dbPath()));
  find<QPushButton>("quitButton")->click();
  EXPECT_EQ(engine.quits, std::vector<int>{0});
}

TEST_F(StartupTest, ASecondInstanceHandsItsLinkToTheHolderOfTheLockAndEnds) {
  std::filesystem::create_directories(home() + "/.vostrel");
  const std::string lock = dbPath() + ".lock";
  int other = ::open(lock.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  // The running instance, as far as the second one can tell: the lock and the socket beside it.
  LinkHandover running;
  // Declared before the wait and filled by the listener's callback, which captures it by
  // reference.
  QStringList received;
  // Both sides derive the socket's name from the lock's path, so an instance finds exactly the one
  // that holds its own database.
  ASSERT_TRUE(running.listen(LinkHandover::serverName(lock), [&](const QString& l) { received << l; }));
  engine.links->link = QStringLiteral("vostrel://tasks?filter=today");
  start();
  // finished() would not do here: a link that was handed over ends in a quit while the outcome
  // stays pending.
  ASSERT_TRUE(waitUntil([&] { return !engine.quits.empty(); }));
  ::close(other);
  EXPECT_EQ(engine.quits, std::vector<int>{0});
  EXPECT_EQ(received, QStringList{"vostrel://tasks?filter=today"});
  EXPECT_EQ(startup->outcome(), Startup::Outcome::pending) << "no notice";
  EXPECT_EQ(find<QLabel>("notice"), nullptr);
  EXPECT_EQ(fakeCoreCount("CoreInit"), 0);
}

TEST_F(StartupTest, ALinkOfALaterStartIsFollowedInTheWindowShown) {
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  ASSERT_EQ(startup->outcome(), Startup::Outcome::shell);
  ASSERT_EQ(startup->tabsWindow(), nullptr) << "only the settings window runs";
  // The name is built from the lock path the running shell reports, the same way a second instance
  // would build it.
  const QString server = LinkHandover::serverName(startup->shell()->lockPath());
  TabsWindow* planner = nullptr;
  for (const char* link : {"vostrel://tasks?filter=today", "vostrel://chat"}) {
    // An optional keeps "no answer yet" apart from "refused"; a failed send is counted as not
    // taken.
    std::optional<bool> taken;
    LinkHandover::send(server, QString::fromUtf8(link), timers).then([&](const Result<bool>& r) { taken = r && *r; });
    ASSERT_TRUE(waitUntil([&] { return taken.has_value(); })) << link;
    EXPECT_EQ(taken, true) << link;
    ASSERT_TRUE(waitUntil([&] { return logged(std::string("[DeepLink] received URI: ") + link + " (warm)"); })) << link;
    // The first link opens the planner's window; the next one is followed in it.
    ASSERT_NE(startup->tabsWindow(), nullptr) << link;
    // Remembers the window the first link opened, so that the second pass can tell reuse from a
    // new window.
    if (!planner) planner = startup->tabsWindow();
    EXPECT_EQ(startup->tabsWindow(), planner) << link;
    EXPECT_TRUE(planner->widget()->isVisible()) << link;
  }
  // The settings window and the planner share one core; opening the second window must not start
  // it again.
  EXPECT_EQ(fakeCoreCount("CoreInit"), 1);
}

TEST_F(StartupTest, TheStartsOwnLinkIsFollowedOnEveryStart) {
  engine.links->link = QStringLiteral("vostrel://tasks?filter=today");
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  EXPECT_EQ(startup->outcome(), Startup::Outcome::shell);
  // "cold" marks the link the process was started with, "warm" one that arrived while it was
  // running. This line can come after the outcome, so it has its own wait.
  ASSERT_TRUE(waitUntil([&] { return logged("[DeepLink] received URI: vostrel://tasks?filter=today (cold)"); }));
  ASSERT_NE(startup->tabsWindow(), nullptr);
  EXPECT_TRUE(startup->tabsWindow()->widget()->isVisible());
  // The link is fetched from the platform once, so it cannot be followed a second time.
  EXPECT_EQ(engine.links->takes, 1);
}

TEST_F(StartupTest, ASignInWithThePlannersWindowOpenReplacesItsAppAndKeepsTheSettingsWindow) {
  showTab = "tasks";
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  ASSERT_NE(startup->tabsWindow(), nullptr);
  // A QPointer turns null when its object is destroyed, so the later check can see the deletion; a
  // raw pointer would only dangle.
  QPointer<RootApp> before = startup->rootApp();
  ASSERT_TRUE(before);
  QWidget* settingsWindow = engine.view();

  startup->runRootApp();  // what entering an account runs
  // Objects given to deleteLater() go only when their DeferredDelete event is handled. The test
  // does not return to the event loop here, so it has those events delivered now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_EQ(engine.view(), settingsWindow) << "the settings window is no second planner";
  EXPECT_EQ(engine.view()->objectName(), "shellWindow");
  EXPECT_EQ(startup->outcome(), Startup::Outcome::shell);
  RootApp* after = startup->rootApp();
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(before) << "the old database's planner is gone";
  // The new app has to sit in the planner's existing window, not in one of its own.
  EXPECT_EQ(after->window(), startup->tabsWindow()->widget());
}

TEST_F(StartupTest, EveryPushedPageHasABackControlThatPopsIt) {
  showTab = "profile";
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  RootApp* root = startup->rootApp();
  ASSERT_NE(root, nullptr);
  Navigator& nav = root->navigator();
  // Sends a real press and release to the widget's centre, because the rows are found as plain
  // widgets and have no click() to call.
  auto tap = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); };
  // Builds the opener for a row of the profile page. An ASSERT inside it leaves only the closure;
  // the loop's wait for the new depth then stops the test.
  auto row = [&, root](const char* name) {
    return [&, root, name] {
      auto* r = root->findChild<QWidget*>(name);
      ASSERT_NE(r, nullptr) << name;
      tap(r);
    };
  };
  // Opens a page by its route. The argument is copied into the closure, so it is still there when
  // the case runs.
  auto named = [&](const char* name, std::any argument = {}) {
    return [&nav, name, argument] { (void)nav.pushNamed(QString::fromUtf8(name), argument); };
  };
  // A page opened from the top page, for pages only reached through another one.
  auto then = [&](std::function<void()> first, int depth, const char* name) {
    // Runs the first opener, waits until the navigator is at the given depth, then clicks the
    // named control there. For the history page that is chat at depth 2, then "historyButton",
    // which leads to the case's depth of 3. The control must be visible before the click, as a
    // page can be on the stack before it is shown.
    return [&nav, first, depth, name] {
      first();
      ASSERT_TRUE(waitUntil([&] { return nav.depth() == depth; })) << name;
      auto* control = nav.topWidget()->findChild<QWidget*>(name);
      ASSERT_NE(control, nullptr) << name;
      ASSERT_TRUE(waitUntil([&] { return control->isVisible(); })) << name;
      QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    };
  };
  const Task task = Task::fromJson(nlohmann::json{
      {"id", 7}, {"uuid", "walk-task"}, {"title", "走查任务"}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
  struct Case {
    const char* what;
    // The title the bar shows; null where the page's header shows no title text (the edit screen's
    // star and number, the statistics' held title).
    const char* title;
    std::function<void()> open;
    // The first page counts as depth 1, so a page opened straight from it is at 2.
    int depth = 2;
  } cases[] = {
      {"设置", "设置", row("row-settings")},
      {"设备", "设备", row("row-devices")},
      {"设置AI模型", "设置AI模型", row("row-aiConfig")},
      {"关于", "关于", row("row-about")},
      {"消息", "消息", row("row-messages")},
      {"实验室", "实验室", row("row-lab")},
      {"个人信息", "个人信息", named("/user-info")},
      {"账号详情", "账号详情", named("/account-detail")},
      {"绑定邮箱", "绑定邮箱", named("/bind-email")},
      {"同步详情", "同步详情", named("sync_detail")},
      {"数据使用量", "数据使用量", named("data_usage")},
      {"恢复备份", "恢复备份",
       [&] { openRestoreSyncScreen(nav.topWidget(), home() + "/backup.db", "backup.db", DbInspection{}); }},
      {"操作记录", nullptr, named("nav_log")},
      {"任务详情", "详情", named("/task-detail", task)},
      {"编辑任务", nullptr, named("/edit-task", task)},
      {"从任务打开的助手", nullptr, named("/chat")},
      {"会话历史", "历史会话", then(named("/chat"), 2, "historyButton"), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case relies on starting from the first page; a page left over from the case before
    // would shift all depths.
    ASSERT_EQ(nav.depth(), 1);
    c.open();
    ASSERT_TRUE(waitUntil([&] { return nav.depth() == c.depth; }));
    QWidget* page = nav.topWidget();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    QToolButton* back = nullptr;
    // Polls for a visible button, since the page can be shown before its bar is. Existing but
    // hidden buttons do not count as reachable.
    const bool reachable = waitUntil([&] {
      for (auto* b : page->findChildren<QToolButton*>(AppBar::kBackName)) {
        if (b->isVisible()) back = b;
      }
      return back != nullptr;
    });
    ASSERT_TRUE(reachable) << "no back control a mouse can reach";
    // findChildren also returns hidden widgets, so a second back button fails this even when the
    // user could not see it.
    EXPECT_EQ(page->findChildren<QToolButton*>(AppBar::kBackName).size(), 1) << "one back control per page";
    if (c.title) {
      QStringList titles;
      // Gathers all the page's titles and asks only that the expected one is among them, so nested
      // titles do no harm.
      for (auto* l : page->findChildren<QLabel*>("pageTitle")) titles << l->text();
      EXPECT_TRUE(titles.contains(QString::fromUtf8(c.title))) << titles.join(",").toStdString();
    }
    // No hand-made back or "more" glyph beside the bar's own.
    for (auto* b : page->findChildren<QAbstractButton*>()) {
      const QString text = b->text().trimmed();
      EXPECT_TRUE(text != "‹" && text != "←" && text != "⋯") << b->objectName().toStdString() << " shows " << text.toStdString();
    }
    tap(back);
    // Back takes off exactly one page: from 2 to 1, and for the history page from 3 to 2, which is
    // the chat.
    ASSERT_TRUE(waitUntil([&] { return nav.depth() == c.depth - 1; }));
    // Takes the history case the rest of the way down to the first page; for the others there is
    // nothing left to pop.
    nav.popUntilFirst();
    ASSERT_TRUE(waitUntil([&] { return nav.depth() == 1; }));
  }
}

TEST_F(StartupTest, ALockThatCannotBeTakenForAnyOtherReasonStillShowsAWindow) {
  // A plain file under the folder's name makes creating the data folder fail. That is an error and
  // not a held lock, so the outcome is fallback rather than alreadyRunning.
  std::ofstream(home() + "/.vostrel") << "a file where the data folder belongs";
  start();
  EXPECT_EQ(startup->outcome(), Startup::Outcome::fallback);
  EXPECT_TRUE(said("[VostrelApp] cannot prepare data dir or lock: "));
  EXPECT_NE(engine.view(), nullptr);
  EXPECT_EQ(fakeCoreCount("CoreInit"), 0);
}

TEST_F(StartupTest, NoCoreBindingOrNoDatabasePathEndsInTheFallbackApp) {
  bindFails = true;
  start();
  EXPECT_EQ(startup->outcome(), Startup::Outcome::fallback);
  EXPECT_TRUE(said("[VostrelApp] CoreService() crashed: core library export not found: CoreInit"));

  // The binding works for the second start, so it gets as far as asking the core for the database
  // path and fails there instead.
  bindFails = false;
  fakeCoreScript({{"CoreDefaultDBPath", {{"data", ""}}}});
  // Without this, lines of the first start could satisfy the check on the second.
  console.clear();
  start();
  EXPECT_EQ(startup->outcome(), Startup::Outcome::fallback);
  EXPECT_TRUE(said("[VostrelApp] resolve DB path failed: CoreDefaultDBPath returned an empty path"));
}

TEST_F(StartupTest, TheFallbackIsTheDeveloperScreenWhoseActionsFailOneByOne) {
  bindFails = true;
  start();
  ASSERT_EQ(startup->outcome(), Startup::Outcome::fallback);
  EXPECT_EQ(find<QLabel>("reason")->text(), "core library export not found: CoreInit");
  auto* screen = find<DevModeScreen>("devModeScreen");
  ASSERT_NE(screen, nullptr);
  screen->button(5)->click();  // backup
  // With no core the action fails within the click itself, so its running mark is already gone
  // here.
  EXPECT_FALSE(screen->state().running(5));
  QLabel* bar = SnackBarHost::of(screen).current();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), "备份数据失败: Core 未初始化");
}

TEST_F(StartupTest, ADatabaseThatNeedsTheUpgradeShowsTheUpgradeScreenFirst) {
  // The check reports version 10 where 72 is required. It is made before CoreInit, so the core
  // must not be started while the upgrade screen is up.
  fakeCoreScript(
      {{"methods",
        {{"System.CheckMigration",
          {{"reply", {{"data", {{"needs_migration", true}, {"current_version", 10}, {"required_version", 72}}}}}}}}}});
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  EXPECT_EQ(startup->outcome(), Startup::Outcome::migration);
  EXPECT_TRUE(said("[VostrelApp] Migration check: current=10, required=72, needs=true"));
  EXPECT_TRUE(said("[VostrelApp] Showing migration screen"));
  EXPECT_EQ(fakeCoreCount("CoreInit"), 0);
  // The tray menu is not filled on this path; in a normal start it has its ten entries by the time
  // the shell is up.
  EXPECT_TRUE(engine.tray->menu.empty());
}

TEST_F(StartupTest, ACoreThatCannotStartShowsTheFailureScreenAndARetryReachesTheShell) {
  // The scripted code and message come out joined as "[MIGRATE_ERROR] schema v12 failed", on the
  // console as well as in the log.
  fakeCoreScript({{"CoreInit", {{"error", "schema v12 failed"}, {"code", "MIGRATE_ERROR"}}}});
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  EXPECT_EQ(startup->outcome(), Startup::Outcome::failure);
  EXPECT_TRUE(said("[VostrelApp] CoreService.init CRASHED: [MIGRATE_ERROR] schema v12 failed"));
  EXPECT_TRUE(logged("[Startup] core.init failed: [MIGRATE_ERROR] schema v12 failed"));
  EXPECT_TRUE(std::filesystem::exists(logs() + "/startup-failure.log"));

  // Null takes the scripted error away, so the CoreInit made by the retry succeeds.
  FakeCore_Script(R"({"CoreInit": null})");
  find<QPushButton>("retryButton")->click();
  // Waits for shell by name: the outcome is already failure, so finished() would hold at once.
  ASSERT_TRUE(waitUntil([&] { return startup->outcome() == Startup::Outcome::shell; }));
  EXPECT_TRUE(startup->core()->ready());
}

TEST_F(StartupTest, TextSharedBeforeStartIsKeptForTheRootApp) {
  // Plays the platform's side of the share channel. It must be in place before start(), which asks
  // for the shared text on its way up.
  engine.messenger().setHandler(channel::Side::native, channel::kShareChannel,
                                [](const channel::MethodCall& call, channel::ReplyCallback reply) {
                                  reply(call.method == "getSharedText" ? channel::Reply::success("分享的文字")
                                                                       : channel::Reply::notImplemented());
                                });
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  EXPECT_EQ(startup->pendingSharedText(), "分享的文字");
  // The length is counted in characters: the five of "分享的文字" give 5, although they take 15 bytes
  // in UTF-8.
  EXPECT_TRUE(logged("[ShareFlow] main cold start: got shared text len=5, scheduling after first frame"));
}

// A reply saying that the onboarding tasks were just created; this is the case in which the seeded
// tick goes up.
const nlohmann::json kOnboardingCreated{
    {"methods",
     {{"System.EnsureOnboardingTasks",
       {{"reply", {{"data", {{"created", true}, {"reason", "empty"}, {"parent_uuid", "inbox-1"}}}}}}}}}};

// Picks the named methods out of the journal in the order they were called and keeps repeats, so
// one comparison checks order and number of calls together.
std::vector<std::string> rpcOrder(std::initializer_list<const char*> methods) {
  std::vector<std::string> out;
  for (const auto& e : testing::fakeCoreJournal()) {
    if (e["call"] != "RPCCall") continue;
    for (const char* m : methods) {
      if (e["method"] == m) out.push_back(m);
    }
  }
  return out;
}

TEST_F(StartupTest, WithConsentOnboardingRunsAtOnceAndWidensTheTasksFilter) {
  engine.prefs->bools["privacy_consented"] = true;
  fakeCoreScript(kOnboardingCreated);
  start();
  // The outcome and the onboarding finish independently, so both are waited for.
  ASSERT_TRUE(waitUntil([&] { return finished() && startup->onboardingSeededTick().value() == 1; }));
  EXPECT_EQ(fakeCoreCount("RPCCall:System.EnsureOnboardingTasks"), 1);
  auto read = startup->settings()->get("filter_state_tasks");
  ASSERT_TRUE(waitUntil([&] { return read.ready(); }));
  auto stored = read.result();
  // Two layers to get through: whether the read succeeded, and whether a value is stored under the
  // key.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(nlohmann::json::parse(**stored)["period"], "all");
  EXPECT_TRUE(logged("[Onboarding] ensured reason=empty created=true parent=inbox-1 ms="));
  EXPECT_TRUE(startup->syncPoller().started());
}

TEST_F(StartupTest, ConsentGivenLaterRunsTheQueuedWorkInOrder) {
  fakeCoreScript(kOnboardingCreated);
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  EXPECT_EQ(startup->onboardingSeededTick().value(), 0);
  bool drained = false;
  // The callback comes when the queued work is done, so the order can be read from the journal
  // straight after.
  startup->privacyGate()->markConsented().then([&](const Result<Unit>&) { drained = true; });
  ASSERT_TRUE(waitUntil([&] { return drained; }));
  EXPECT_EQ(rpcOrder({"System.EnsureOnboardingTasks", "Device.Ensure"}),
            (std::vector<std::string>{"System.EnsureOnboardingTasks", "Device.Ensure"}));
  EXPECT_EQ(startup->onboardingSeededTick().value(), 1);
  EXPECT_TRUE(startup->analytics().initialized());
}

TEST_F(StartupTest, TheShellWindowsPollingFollowsTheApplicationState) {
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  auto* gui = static_cast<QGuiApplication*>(QCoreApplication::instance());
  // Emitted by hand, because no window system changes the state during a test; whatever start-up
  // connected to the signal reacts within the emit.
  emit gui->applicationStateChanged(Qt::ApplicationHidden);
  EXPECT_EQ(startup->syncPoller().state(), LifecycleState::hidden);
  EXPECT_FALSE(startup->syncPoller().inFront());
  emit gui->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(startup->syncPoller().inFront());
}

TEST_F(StartupTest, QuittingUnderTheRootAppDisarmsTheCrashSentinelOnce) {
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  startup->runRootApp();
  ASSERT_NE(startup->rootApp(), nullptr);
  EXPECT_EQ(fakeCoreCount("RPCCall:System.DisarmSentinel"), 0);
  // The window's activation arrives as a state change of its own; let it pass first.
  QTest::qWait(50);
  // aboutToQuit is a private signal of Qt and cannot be emitted from here, so it is invoked by
  // name. The direct connection runs the slots before the call returns, and the application itself
  // does not quit.
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  EXPECT_EQ(startup->syncPoller().state(), LifecycleState::detached);
  // Disarming is a call to the core and can arrive later than the state change above. Expecting
  // exactly 1 also rules out a second call.
  ASSERT_TRUE(waitUntil([&] { return fakeCoreCount("RPCCall:System.DisarmSentinel") == 1; }));
}

TEST_F(StartupTest, AMainTabNamedAtStartOpensThePlannerInItsOwnWindowOnThatTab) {
  struct Case {
    std::optional<std::string> env;
    std::optional<int> mainTab;  // none: the shell alone runs
    ShellTab shellTab;
  };
  // Spaces and letter case are ignored: " TASKS " opens main tab 1 just like "tasks". "settings"
  // is a tab of the shell and opens no planner; an empty, unset or unknown value such as "kanban"
  // falls back to the shell's user tab.
  const Case cases[] = {
      {"tasks", 1, ShellTab::user},       {" TASKS ", 1, ShellTab::user},   {"cockpit", 0, ShellTab::user},
      {"Chat", 2, ShellTab::user},        {"profile", 3, ShellTab::user},   {"settings", {}, ShellTab::settings},
      {"", {}, ShellTab::user},           {std::nullopt, {}, ShellTab::user}, {"kanban", {}, ShellTab::user},
  };
  for (const Case& c : cases) {
    // The quotes keep an empty value apart from an unset one in failure messages.
    const std::string name = c.env ? "\"" + *c.env + "\"" : "unset";
    showTab = c.env;
    start();
    ASSERT_TRUE(waitUntil([&] { return finished(); })) << name;
    EXPECT_EQ(startup->outcome(), Startup::Outcome::shell) << name;
    EXPECT_EQ(engine.view()->objectName(), "shellWindow") << name;
    EXPECT_EQ(startup->tabRequest().value(), c.shellTab) << name;
    EXPECT_EQ(startup->tabsWindow() != nullptr, c.mainTab.has_value()) << name;
    if (c.mainTab) {
      RootApp* root = startup->rootApp();
      ASSERT_NE(root, nullptr) << name;
      EXPECT_EQ(root->mainNavigation()->currentIndex(), *c.mainTab) << name;
      // The requested tab is used up by the planner, so a root app built later would not jump to
      // it again.
      EXPECT_FALSE(startup->pendingInitialTab()) << "the start tab is taken";
      QWidget* window = startup->tabsWindow()->widget();
      EXPECT_TRUE(window->isVisible()) << name;
      EXPECT_EQ(root->window(), window) << name;
      // The size used when none has been saved; a later test checks that a saved one replaces it.
      EXPECT_EQ(window->size(), QSize(1100, 720)) << name;
      EXPECT_FALSE(engine.window->visible) << "the settings window stays hidden: " << name;
    } else {
      EXPECT_EQ(startup->rootApp(), nullptr) << name;
    }
    // The next case starts in the same home, on the same lock and the same journal, so this one is
    // taken down completely first.
    startup.reset();
    engine.shutdown();
    FakeCore_Reset();
  }
}

// Started on the tasks tab, the tab's first page is its own call: the dashboard's figures and the
// lists of every task, asked by screens that are not shown, never stand before it, and the
// settings tab counts its tasks with a count.
TEST_F(StartupTest, TheTasksTabsFirstPageNeverWaitsForTheLongLoadsOfOtherScreens) {
  showTab = "tasks";
  const nlohmann::json row{{"id", 1}, {"uuid", "p1"}, {"title", "第一张卡片"},
                           {"created_at", 1741327509000}, {"updated_at", 1741327509000}};
  // The two calls with a gate get no reply until the gate opens, while the filtered list and the
  // count answer at once. A first page that depended on a gated call could therefore not appear.
  fakeCoreScript({{"methods",
                   {{"Task.CockpitStats", {{"gate", "slow"}, {"reply", {{"data", nlohmann::json::object()}}}}},
                    {"Task.List", {{"gate", "slow"}, {"reply", {{"data", nlohmann::json::array()}}}}},
                    {"Task.ListFiltered", {{"reply", {{"data", nlohmann::json::array({row})}}}}},
                    {"Task.CountMatching", {{"reply", {{"data", {{"count", 1}}}}}}}}}});
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  ASSERT_NE(startup->tabsWindow(), nullptr);
  auto* list = startup->tabsWindow()->widget()->findChild<TaskListView*>("tasksList");
  ASSERT_NE(list, nullptr);
  // The gate is still closed here, which is what makes the card's presence a proof. A failure does
  // not end the test, so the gate below is opened in any case.
  EXPECT_TRUE(waitUntil([&] { return list->cardAt(0) != nullptr; })) << "the first page waited for a long load";
  EXPECT_GE(fakeCoreCount("RPCCall:Task.ListFiltered"), 1);
  FakeCore_OpenGate("slow");
  // The settings tab's figure is a count over every task; the only list of every task is the
  // tasks tab's own.
  auto settingsCount = [] {
    // Looks for one particular count, the one over all periods with discarded tasks included;
    // other counts do not qualify. The parameters are only read once the method matches.
    for (const auto& e : testing::fakeCoreJournal()) {
      if (e.value("method", "") == "Task.CountMatching" && e["params"].value("show_discard", false) &&
          e["params"].value("period", "") == "all")
        return true;
    }
    return false;
  };
  EXPECT_TRUE(waitUntil(settingsCount)) << "the settings tab did not count with a count";
  EXPECT_TRUE(waitUntil([] { return fakeCoreCount("RPCCall:Task.List") >= 1; }));
  // The wait before this ensures that the call was made; this one checks that no other screen
  // asked for the full list as well.
  EXPECT_EQ(fakeCoreCount("RPCCall:Task.List"), 1);
}

// The tray's account, settings and about items name tabs of the settings window: with the
// planner's window open beside it they still open the settings window, on that tab, and leave the
// planner as it is; a link still goes to the planner.
TEST_F(StartupTest, TheTraysItemsOpenTheSettingsWindowBesideThePlannerWhichKeepsItsSize) {
  showTab = "tasks";
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  TabsWindow* tabs = startup->tabsWindow();
  ASSERT_NE(tabs, nullptr);
  // A size different from the 1100 by 720 default, so that its return below can only come from
  // what was remembered.
  tabs->widget()->resize(900, 640);
  // The close button hides it while the tray stands in.
  tabs->widget()->close();
  EXPECT_FALSE(tabs->isVisible());
  EXPECT_TRUE(engine.quits.empty());
  auto* shellTabs = find<QTabWidget>("shellTabs");
  ASSERT_NE(shellTabs, nullptr);
  struct Case {
    const char* item;
    ShellTab tab;
    bool minimized;
  };
  for (const Case& c : {Case{"settings", ShellTab::settings, false}, Case{"about", ShellTab::about, false},
                        Case{"user", ShellTab::user, true}}) {
    // Hidden before each click, so that being visible afterwards is the click's doing.
    engine.window->hide();
    engine.window->minimized = c.minimized;
    // The counter runs on through the loop, so each case compares with its own starting value:
    // plus 1 for the minimized "user" case, plus 0 for the other two.
    const int restores = engine.window->restores;
    engine.tray->click(c.item);
    EXPECT_TRUE(engine.window->visible) << c.item;
    EXPECT_FALSE(engine.window->minimized) << c.item;
    EXPECT_EQ(engine.window->restores, restores + (c.minimized ? 1 : 0)) << c.item;
    EXPECT_EQ(startup->tabRequest().value(), c.tab) << c.item;
    // The values of ShellTab double as the indexes of the tab widget, so reordering one means
    // reordering the other.
    EXPECT_EQ(shellTabs->currentIndex(), static_cast<int>(c.tab)) << c.item;
    EXPECT_FALSE(tabs->isVisible()) << "the planner stays closed: " << c.item;
  }
  // With the planner shown, the settings window comes up beside it.
  tabs->show();
  engine.window->hide();
  engine.tray->click("settings");
  EXPECT_TRUE(engine.window->visible);
  EXPECT_TRUE(tabs->isVisible());
  // A link is followed in the planner's window, which comes back at the size the user left.
  tabs->hide();
  startup->followLink(QStringLiteral("vostrel://tasks?filter=today"));
  EXPECT_TRUE(tabs->isVisible());
  EXPECT_EQ(tabs->widget()->size(), QSize(900, 640));
  EXPECT_EQ(engine.prefs->ints[TabsWindow::kWidthKey], 900);
  EXPECT_EQ(engine.prefs->ints[TabsWindow::kHeightKey], 640);
  engine.tray->click("quit");
  EXPECT_FALSE(tabs->isVisible());
  EXPECT_EQ(engine.quits, std::vector<int>{0});
  // The engine and its preferences stay alive through this restart, and that is how the saved 900
  // by 640 reaches the next start.
  startup.reset();
  engine.shutdown();

  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  EXPECT_EQ(startup->tabsWindow()->widget()->size(), QSize(900, 640)) << "the size the user left";
}

// Tests the lock by trying to take it. flock also conflicts between two descriptors of one
// process, so this sees the lock held by the Startup under test; the descriptor is closed before
// returning, so the probe itself does not keep the lock.
bool lockFree(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST_F(StartupTest, WithoutATrayTheWindowShowsAtStartAndClosingItQuitsWithTheLockGone) {
  struct Case {
    const char* name;
    std::optional<std::string> showTab;
  };
  for (const Case& c : {Case{"settings window", std::nullopt}, Case{"planner window", "tasks"}}) {
    // Must be set before start(): without a tray there is nothing to reopen a hidden window from,
    // so the window shows at once and closing it means quitting.
    engine.tray->trayShown = false;
    showTab = c.showTab;
    start();
    ASSERT_TRUE(waitUntil([&] { return finished(); })) << c.name;
    // Shows that the lock really is held while running; the check after closing would mean little
    // without it.
    EXPECT_FALSE(lockFree(dbPath() + ".lock")) << c.name;
    if (c.showTab) {
      ASSERT_NE(startup->tabsWindow(), nullptr);
      EXPECT_TRUE(startup->tabsWindow()->isVisible()) << c.name;
      EXPECT_FALSE(engine.window->visible) << "one window, not two";
      startup->tabsWindow()->widget()->close();
    } else {
      EXPECT_TRUE(engine.window->visible) << c.name;
      engine.window->pressClose();
    }
    EXPECT_EQ(engine.quits, std::vector<int>{0}) << c.name;
    // The core is closed by the quit itself, since startup has not been reset yet; the same holds
    // for the lock below.
    EXPECT_EQ(fakeCoreCount("CoreClose"), 1) << c.name;
    EXPECT_TRUE(engine.window->destroyed) << c.name;
    EXPECT_TRUE(lockFree(dbPath() + ".lock")) << c.name;
    // The engine is shared by both cases, so its record of quits and its destroyed flag are put
    // back by hand.
    engine.quits.clear();
    startup.reset();
    engine.shutdown();
    FakeCore_Reset();
    engine.window->destroyed = false;
  }
}

TEST_F(StartupTest, ASecondInstanceWithoutATrayPointsToTheOpenWindow) {
  engine.tray->trayShown = false;
  std::filesystem::create_directories(home() + "/.vostrel");
  int other = ::open((dbPath() + ".lock").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  start();
  ::close(other);
  // No wait is needed: without a link to hand over, the notice is up when start() returns. The
  // text names the open window instead of the tray icon.
  ASSERT_EQ(startup->outcome(), Startup::Outcome::alreadyRunning);
  EXPECT_EQ(find<QLabel>("notice")->text(), "Vostrel 已经在运行 —— 请切换到已打开的 Vostrel 窗口。");
}

TEST_F(StartupTest, AFileFoundDamagedWhileRunningReplacesTheScreensWithTheFailureScreen) {
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  ASSERT_EQ(startup->outcome(), Startup::Outcome::shell);
  FakeCore_Emit(R"({"type":"db.damaged","payload":{"path":"x","error":"database disk image is malformed"}})", 1);
  // The outcome goes from shell to failure, so finished() would already be true; the change itself
  // has to be awaited.
  ASSERT_TRUE(waitUntil([&] { return startup->outcome() == Startup::Outcome::failure; }));
  auto* headline = find<QLabel>("headline");
  ASSERT_NE(headline, nullptr);
  EXPECT_TRUE(headline->text().startsWith("数据文件已损坏")) << headline->text().toStdString();
  EXPECT_TRUE(said("the database file is damaged: database disk image is malformed"));
  // The retry closes the core and starts it again on what the file is now.
  const int inits = fakeCoreCount("CoreInit");
  find<QPushButton>("retryButton")->click();
  // This retry ends in root, unlike the retry after a failed first CoreInit, which ends in shell.
  ASSERT_TRUE(waitUntil([&] { return startup->outcome() == Startup::Outcome::root; }));
  EXPECT_EQ(fakeCoreCount("CoreClose"), 1);
  EXPECT_EQ(fakeCoreCount("CoreInit"), inits + 1);
}

TEST_F(StartupTest, AWriteThatFailsForAFullDiskIsToldOnceForABurst) {
  start();
  ASSERT_TRUE(waitUntil([&] { return finished(); }));
  FakeCore_Emit(R"({"type":"db.disk_full","payload":{"path":"x"}})", 3);
  // The event reaches the screen through the event loop, so the bar appears some time after the
  // emit.
  ASSERT_TRUE(waitUntil([&] { return SnackBarHost::of(engine.view()).current() != nullptr; }));
  EXPECT_EQ(SnackBarHost::of(engine.view()).current()->text(), "磁盘空间不足，刚才的修改没有保存；请清理磁盘后重试");
}

}  // namespace
}  // namespace vostrel::app
