/*
 * Drives the desktop shell against fake window, tray, link and update objects and checks what it
 * leaves on them. The fixture hands a DesktopShellService pointers to these fakes, and callbacks
 * that record core closes and process exits, so a quit can be followed step by step while the test
 * process lives on. The runner's calls are played by invoking the messenger's native side. Values
 * such as showTab or keepOpenEdits have to be set before startShell(), which builds the service
 * and waits for its start.
 */
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTemporaryDir>

#include <fstream>

#include "app/core_bridge/app_logger.h"
#include "app/shell/desktop_shell_service.h"
#include "app/shell/shell_views.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using testing::waitUntil;

// The whole trimmed, case-folded value has to match, so " YES " is on while "yess" is off.
TEST(ShellEnvTest, WindowSwitchAcceptsOneTrueYesInAnyCaseAndSpacing) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  for (const Case& c : {Case{" YES ", true}, Case{"1", true}, Case{"True", true}, Case{"0", false}, Case{"no", false},
                        Case{"", false}, Case{std::nullopt, false}, Case{"yess", false}}) {
    EXPECT_EQ(shellEnvFlagEnabled(c.value), c.enabled) << c.value.value_or("(unset)");
  }
}

// An unknown, empty or unset value gives nullopt rather than a default tab, so the caller can tell
// that no tab was asked for.
TEST(ShellEnvTest, TabSwitchNamesOneOfTheThreeTabs) {
  EXPECT_EQ(shellTabForShowTabEnv("About"), ShellTab::about);
  EXPECT_EQ(shellTabForShowTabEnv(" settings\t"), ShellTab::settings);
  EXPECT_EQ(shellTabForShowTabEnv("USER"), ShellTab::user);
  EXPECT_EQ(shellTabForShowTabEnv("profile"), std::nullopt);
  EXPECT_EQ(shellTabForShowTabEnv(""), std::nullopt);
  EXPECT_EQ(shellTabForShowTabEnv(std::nullopt), std::nullopt);
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLogger::setConsoleWriter([this](const std::string& line) { lines.push_back(line); });
    // Plays the runner's end of the update channel. The method name is recorded before the answer,
    // so a refused checkForUpdates is in nativeUpdateCalls too.
    engine.messenger().setHandler(channel::Side::native, channel::kUpdateChannel,
                                  [this](const channel::MethodCall& call, channel::ReplyCallback reply) {
                                    nativeUpdateCalls.push_back(call.method);
                                    if (call.method == "checkForUpdates") {
                                      reply(channel::Reply::error("updater_unavailable", "not ready"));
                                    } else {
                                      reply(channel::Reply::success());
                                    }
                                  });
  }
  // The writer is static and its lambda holds this, so it has to be taken out before the fixture
  // goes.
  void TearDown() override { AppLogger::setConsoleWriter(nullptr); }

  std::string dbPath(const char* name = "vostrel.db") { return dir.path().toStdString() + "/data/" + name; }

  // Builds a service without starting it or taking its lock, so several can exist side by side for
  // one path. keepOpenEdits is copied here; a later change does not reach a service already built.
  std::unique_ptr<DesktopShellService> makeShell(const std::string& path) {
    DesktopShellService::Deps d;
    d.dbPath = path;
    d.logFolder = dir.path().toStdString() + "/logs";
    d.messenger = &engine.messenger();
    d.window = engine.window;
    d.tray = engine.tray;
    d.urls = engine.urls;
    d.updates = &updates;
    d.tabRequest = &tabs;
    d.keepOpenEdits = keepOpenEdits;
    d.timers = &timers;
    // The step and the count are recorded before the throw or the result, so a failing close still
    // shows in both.
    d.closeCore = [this]() -> Result<Unit> {
      steps.push_back("close");
      ++coreCloses;
      if (closeThrows) throw std::runtime_error("close blew up");
      return closeResult;
    };
    // Records the code and returns, so the test runs on after an exit and a second exit shows as a
    // second entry.
    d.exitProcess = [this](int code) {
      steps.push_back("exit");
      exits.push_back(code);
    };
    d.showWindowEnv = [this] { return showWindow; };
    d.showTabEnv = [this] { return showTab; };
    d.trayIconPath = ":/assets/icons/tray_icon_template.png";
    return std::make_unique<DesktopShellService>(std::move(d));
  }

  void startShell() {
    shell = makeShell(dbPath());
    auto started = shell->start();
    ASSERT_TRUE(waitUntil([&] { return started.ready(); }));
  }

  // Sends a method to the shell channel and waits for its answer, which has to be a success with a
  // null value. The answer does not mean that the exit is over: it also arrives while the open
  // edits are still being kept.
  void terminate(const char* method = "terminate") {
    bool answered = false;
    engine.messenger().invoke(channel::Side::native, channel::kShellChannel, {method, nullptr},
                              [&](const channel::Reply& r) {
                                answered = true;
                                EXPECT_TRUE(r.ok());
                                EXPECT_TRUE(r.value().is_null());
                              });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
  }

  bool logged(const std::string& fragment) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& l) { return l.find(fragment) != std::string::npos; });
  }

  QTemporaryDir dir;
  testing::FakeEngine engine;
  UpdateService updates{engine.messenger()};
  ShellTabRequest tabs;
  std::unique_ptr<DesktopShellService> shell;
  std::vector<std::string> lines;
  std::vector<std::string> nativeUpdateCalls;
  std::vector<int> exits;
  std::vector<std::string> steps;
  testing::ManualTimers timers;
  std::function<Future<Unit>()> keepOpenEdits;
  int coreCloses = 0;
  bool closeThrows = false;
  Result<Unit> closeResult = ok();
  std::optional<std::string> showWindow;
  std::optional<std::string> showTab;
};

// The lock belongs to the database path: the same file gives false, another file in the same
// folder gives true.
TEST_F(ShellTest, OneInstancePerDatabaseFile) {
  auto first = makeShell(dbPath());
  auto second = makeShell(dbPath());
  auto other = makeShell(dbPath("vostrel-sync.db"));
  EXPECT_EQ(first->acquireSingleInstanceLock(), Result<bool>(true));
  EXPECT_EQ(second->acquireSingleInstanceLock(), Result<bool>(false));
  EXPECT_EQ(other->acquireSingleInstanceLock(), Result<bool>(true));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dbPath() + ".lock")));
  // Destroying the holder gives up the lock. second is still alive, but its refused attempt holds
  // nothing, so third succeeds.
  first.reset();  // the process ended
  auto third = makeShell(dbPath());
  EXPECT_EQ(third->acquireSingleInstanceLock(), Result<bool>(true));
}

TEST_F(ShellTest, ALockFolderThatCannotBeMadeIsAnErrorNotAnotherInstance) {
  // A plain file named data keeps the folder from being created. The temporary stream closes with
  // the statement, so the file is there in time.
  std::ofstream(dir.path().toStdString() + "/data") << "a file where the folder should be";
  auto locked = makeShell(dbPath())->acquireSingleInstanceLock();
  // Three outcomes have to stay apart: true for the lock taken, false for another holder, an error
  // when it could not be tried.
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().kind, CoreError::Kind::io);
}

TEST_F(ShellTest, TrayMenuHasItsTenItemsInOrder) {
  auto menu = DesktopShellService::buildTrayMenu();
  std::vector<std::string> keys;
  std::vector<QString> labels;
  for (const auto& item : menu) {
    keys.push_back(item.key);
    labels.push_back(item.label);
    // Separators carry an empty key and label, and no other item is disabled.
    bool separator = item.type == engine::TrayMenuItem::Type::separator;
    EXPECT_EQ(item.disabled, separator);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"user", "settings", "", "open_data", "open_logs", "", "check_update",
                                            "about", "", "quit"}));
  EXPECT_EQ(labels, (std::vector<QString>{"账号…", "打开设置…", "", "打开数据目录", "打开日志目录", "", "检查更新…",
                                          "关于 Vostrel", "", "退出 Vostrel"}));
}

TEST_F(ShellTest, StartPutsTheTrayInPlaceAndKeepsTheWindowHiddenByDefault) {
  startShell();
  EXPECT_EQ(engine.window->options->size, QSize(420, 560));
  EXPECT_EQ(engine.window->options->title, "Vostrel");
  EXPECT_FALSE(engine.window->visible);
  // Closing is intercepted so that the shell decides what it means: hide the window with a tray,
  // leave the program without one.
  EXPECT_TRUE(engine.window->preventClose);
  EXPECT_EQ(engine.tray->iconPath, ":/assets/icons/tray_icon_template.png");
  EXPECT_TRUE(engine.tray->iconIsTemplate);
  EXPECT_EQ(engine.tray->toolTip, "Vostrel");
  EXPECT_EQ(engine.tray->menu.size(), 10u);
  ASSERT_TRUE(waitUntil([&] { return !nativeUpdateCalls.empty(); }));
  EXPECT_EQ(nativeUpdateCalls, std::vector<std::string>{"registerUpdateEventSink"});
  EXPECT_EQ(tabs.value(), ShellTab::user);
}

TEST_F(ShellTest, EnvironmentSwitchesOpenTheWindowOnAGivenTab) {
  showWindow = " Yes ";
  showTab = "About";
  startShell();
  EXPECT_TRUE(engine.window->visible);
  EXPECT_EQ(tabs.value(), ShellTab::about);
}

// A tab of the main window, such as cockpit or tasks, keeps this window hidden even when the show
// switch is on. An unknown name leaves the decision to the switch.
TEST_F(ShellTest, AMainTabTakesThePlaceOfTheShownSettingsWindow) {
  struct Case {
    std::optional<std::string> showWindow, showTab;
    bool visible;
  };
  for (const Case& c : {Case{"1", "about", true}, Case{"1", " Cockpit ", false}, Case{std::nullopt, "tasks", false},
                        Case{"yes", "nonsense", true}}) {
    showWindow = c.showWindow;
    showTab = c.showTab;
    // Starts from the opposite state, so a start that leaves the window untouched fails: " Cockpit
    // " begins visible and has to end hidden.
    engine.window->visible = !c.visible;
    // Dropped first because startShell() builds the new service before assigning it, so two would
    // otherwise share the fakes.
    shell.reset();
    startShell();
    EXPECT_EQ(engine.window->visible, c.visible) << c.showWindow.value_or("-") << " " << c.showTab.value_or("-");
  }
}

TEST_F(ShellTest, TrayItemsShowTheWindowOnTheirTabAndOpenFolders) {
  startShell();
  engine.window->minimized = true;
  engine.tray->click("user");
  EXPECT_EQ(engine.window->restores, 1);
  EXPECT_TRUE(engine.window->visible);
  EXPECT_EQ(tabs.value(), ShellTab::user);

  // With the tray in place a close request hides the window, and the next tray click brings it
  // back.
  engine.window->pressClose();
  EXPECT_FALSE(engine.window->visible);
  engine.tray->click("settings");
  EXPECT_TRUE(engine.window->visible);
  EXPECT_EQ(tabs.value(), ShellTab::settings);
  engine.tray->click("about");
  EXPECT_EQ(tabs.value(), ShellTab::about);

  engine.tray->click("open_data");
  engine.tray->click("open_logs");
  ASSERT_EQ(engine.urls->launched.size(), 2u);
  EXPECT_EQ(engine.urls->launched[0], QUrl::fromLocalFile(dir.path() + "/data"));
  EXPECT_EQ(engine.urls->launched[1], QUrl::fromLocalFile(dir.path() + "/logs"));

  engine.tray->pressIcon();
  EXPECT_EQ(engine.tray->popUps, 1);
  EXPECT_TRUE(exits.empty());
}

TEST_F(ShellTest, CheckForUpdatesFromTheTrayLogsTheRunnersRefusal) {
  startShell();
  engine.tray->click("check_update");
  ASSERT_TRUE(waitUntil([&] { return logged("[Update] checkForUpdates FAILED error=updater_unavailable"); }));
}

// Three requests reach one exit, and the runner's call is still answered although the exit was
// begun by the tray.
TEST_F(ShellTest, TwoQuickQuitsCloseTheCoreOnce) {
  startShell();
  engine.tray->click("quit");
  engine.tray->click("quit");
  terminate();
  EXPECT_EQ(coreCloses, 1);
  EXPECT_EQ(engine.window->destroys, 1);
  EXPECT_EQ(exits, std::vector<int>{0});
}

// Every way out keeps what the open editors hold before the core closes: the tray's quit, the
// runner's terminate (a signal, the session ending), the settings window's button and, without a
// tray, the window's close button.
TEST_F(ShellTest, EveryWayOutKeepsTheOpenEditsBeforeTheCoreCloses) {
  struct Way {
    const char* name;
    std::function<void()> leave;
    bool tray = true;
  };
  const Way ways[] = {
      {"tray quit", [this] { engine.tray->click("quit"); }},
      {"terminate", [this] { terminate(); }},
      {"settings exit button", [this] { (void)shell->exitShellCleanly(); }},
      {"window close without a tray", [this] { engine.window->pressClose(); }, false},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    steps.clear();
    exits.clear();
    coreCloses = 0;
    engine.tray->trayShown = way.tray;
    // Settled by hand to stop the exit halfway. The lambda's copy shares its state, so resolving
    // here completes the future the shell waits on.
    Promise<Unit> kept;
    keepOpenEdits = [this, kept] {
      steps.push_back("keep");
      return kept.future();
    };
    startShell();
    way.leave();
    EXPECT_EQ(steps, std::vector<std::string>{"keep"}) << "the core stays open while the edits are written";
    // The rest of the exit runs inside this call, so the steps can be compared without a wait.
    kept.resolve(Unit{});
    EXPECT_EQ(steps, (std::vector<std::string>{"keep", "close", "exit"}));
    (void)shell->exitShellCleanly();
    EXPECT_EQ(coreCloses, 1) << "the exit runs once";
    shell.reset();
  }
}

TEST_F(ShellTest, EditsThatAreNotKeptInTimeDoNotHoldTheExit) {
  // This future never settles, so only the timer lets the exit go on. With the limit at 3000 ms
  // the core is open at 2999 and closed at 3000.
  keepOpenEdits = [] { return Promise<Unit>().future(); };
  startShell();
  engine.tray->click("quit");
  timers.advance(DesktopShellService::kKeepEditsMs - 1);
  EXPECT_EQ(coreCloses, 0);
  timers.advance(1);
  EXPECT_EQ(coreCloses, 1);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(logged("[Shell] exit: the open edits were not kept within 3000 ms"));
}

// The exception from closeCore must not escape the exit: its text goes to the log, the window is
// still destroyed and the code stays 0.
TEST_F(ShellTest, AFailingCoreCloseStillEndsTheProcessCleanly) {
  closeThrows = true;
  startShell();
  terminate();
  EXPECT_EQ(engine.window->destroys, 1);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(logged("[Shell] exit: core close failed: close blew up"));
}

TEST_F(ShellTest, OtherShellMethodsAreAnsweredWithNothing) {
  startShell();
  terminate("ping");
  EXPECT_EQ(coreCloses, 0);
}

// The notice runs without start(): no tray icon is set, and closing the window ends the process
// instead of hiding it. The core is left alone on this path.
TEST_F(ShellTest, TheAlreadyRunningNoticeEndsOnlyThisProcess) {
  shell = makeShell(dbPath());
  shell->prepareAlreadyRunningNotice();
  EXPECT_TRUE(engine.window->preventClose);
  EXPECT_TRUE(engine.tray->iconPath.isEmpty());
  engine.window->pressClose();
  EXPECT_EQ(exits, std::vector<int>{0});
  terminate();
  EXPECT_EQ(exits, (std::vector<int>{0, 0}));
  EXPECT_EQ(coreCloses, 0);
  EXPECT_TRUE(engine.window->visible) << "the notice leaves the window as the runner opened it";
}

TEST_F(ShellTest, UpdateEventsAreLoggedAtTheirLevelAndTheSinkIsRegisteredOnce) {
  updates.registerEventHandler();
  updates.registerEventHandler();
  bool delivered = false;
  // delivered is cleared on each send, so an earlier answer cannot end the next wait.
  auto send = [&](nlohmann::json args) {
    delivered = false;
    engine.messenger().invoke(channel::Side::native, channel::kUpdateChannel, {"updateEvent", args},
                              [&](const channel::Reply&) { delivered = true; });
    ASSERT_TRUE(waitUntil([&] { return delivered; }));
  };
  send({{"level", "error"}, {"message", "aborted x"}});
  // An event without a level is logged as info.
  send({{"message", "found update 1.2"}});
  ASSERT_TRUE(waitUntil([&] { return nativeUpdateCalls.size() == 1; }));
  EXPECT_EQ(nativeUpdateCalls, std::vector<std::string>{"registerUpdateEventSink"});
  EXPECT_TRUE(logged("|error|"));
  EXPECT_TRUE(logged("|[Update] aborted x"));
  EXPECT_TRUE(logged("|info|"));
  EXPECT_TRUE(logged("|[Update] found update 1.2"));
}

TEST_F(ShellTest, TheShellWindowFollowsTheTabRequestBothWays) {
  // No shell stands behind this view. The tabs user, settings and about sit at 0, 1 and 2, which
  // both directions below rely on.
  auto view = makeShellWindowView({dbPath(), "/logs", QDateTime::currentDateTime(), &tabs, &updates});
  auto* tabWidget = view->findChild<QTabWidget*>("shellTabs");
  ASSERT_NE(tabWidget, nullptr);
  EXPECT_EQ(tabWidget->tabText(0), "用户");
  EXPECT_EQ(tabWidget->tabText(1), "设置");
  EXPECT_EQ(tabWidget->tabText(2), "关于");
  tabs.set(ShellTab::about);
  EXPECT_EQ(tabWidget->currentIndex(), 2);
  tabWidget->setCurrentIndex(1);
  EXPECT_EQ(tabs.value(), ShellTab::settings);
}

}  // namespace
}  // namespace vostrel::app
