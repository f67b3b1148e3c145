/*
 * Checks the desktop runner's parts one at a time, inside the test process and with real Qt
 * widgets: plugins and preferences, the share, the main window, termination, signals and the
 * update bridge. What would reach outside, such as the folder picker, the exit and the updater, is
 * replaced by callbacks or fakes that record their use. The channel fixtures play the interface:
 * they put a handler on its side of a messenger and collect what the runner sends. Those messages
 * arrive through the event loop, so a test waits for them or makes a further call whose answer
 * comes after them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include "app/ui/snackbar.h"
#include "runner/engine_host.h"
#include "runner/logging.h"
#include "runner/main_window.h"
#include "runner/plugins.h"
#include "runner/signal_pipe.h"
#include "runner/termination.h"
#include "runner/updater_bridge.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::runner {
namespace {

using testing::waitUntil;

// Keeps what the runner writes to its own log categories.
class RunnerLog {
 public:
  RunnerLog() {
    // Qt's handler is a plain function pointer, so the lambda cannot capture and reaches the
    // object through this static pointer. It is set before the handler is installed, because a
    // message may come at once. Only one RunnerLog may live at a time.
    instance_ = this;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
      // The category may be null, and a std::string must not be built from a null pointer.
      // Messages are kept here and not passed on to the previous handler.
      instance_->entries.push_back({type, ctx.category ? ctx.category : "", msg.toStdString()});
    });
  }
  ~RunnerLog() { qInstallMessageHandler(previous_); }
  struct Entry {
    QtMsgType type;
    std::string category;
    std::string message;
  };
  std::vector<Entry> entries;

 private:
  static inline RunnerLog* instance_ = nullptr;
  QtMessageHandler previous_;
};

TEST(RunnerPluginsTest, TwelvePluginsRegisterInTheirFixedOrder) {
  MainWindow window;
  engine::PluginRegistry registry;
  RegisterGeneratedPlugins(registry, window);
  EXPECT_EQ(registry.keys(),
            (std::vector<std::string>{"app_links", "connectivity", "credential_store", "file_picker", "package_info", "screen_info",
                                      "share", "preferences", "tray", "url_launcher", "web_view", "window_manager"}));
  EXPECT_NE(registry.get<engine::WindowManagerPlugin>(), nullptr);
}

// Several keys go to the store in one write, each read back as the type it was given, also by a
// store opened afresh on the same file.
TEST(RunnerPluginsTest, PreferencesWrittenTogetherReadBackEachAsItsType) {
  QTemporaryDir dir;
  struct Path {
    // QSettings keeps this path for the whole process, so the guard redirects it to the temporary
    // folder and its destructor sets it back for the tests that follow. Being declared after dir,
    // it ends before dir is deleted.
    explicit Path(const QString& to) { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, to); }
    ~Path() {
      QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
  } path(dir.path());
  // Round 0 writes and reads through one store; round 1 just reads, through a new window and
  // registry, so nothing kept in the first plugin can answer.
  for (int round = 0; round < 2; ++round) {
    MainWindow window;
    engine::PluginRegistry registry;
    RegisterGeneratedPlugins(registry, window);
    auto* prefs = registry.get<engine::PreferencesPlugin>();
    ASSERT_NE(prefs, nullptr);
    if (round == 0) {
      ASSERT_TRUE(prefs->setMany({{"app_previous_version", std::string("")},
                                  {"app_last_open_ms", std::int64_t{1797729507214}},
                                  {"dev_mode_enabled", true},
                                  {"app_version", std::string("0.1.0+1")}}));
    }
    EXPECT_EQ(prefs->getString("app_previous_version"), "") << round;
    // Needs 64 bits: the largest 32-bit int is 2147483647.
    EXPECT_EQ(prefs->getInt("app_last_open_ms"), 1797729507214) << round;
    EXPECT_EQ(prefs->getBool("dev_mode_enabled"), true) << round;
    EXPECT_EQ(prefs->getString("app_version"), "0.1.0+1") << round;
  }
  QFile file(dir.path() + "/calvessio/vostrel.ini");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("app_version=0.1.0+1"));
}

// The desktop's share copies into the picked folder and says where; a cancel says nothing, and a
// file of the same name there is left alone with a sentence the user can act on.
TEST(DesktopShareTest, SaysWhereTheFilesWentAndNeverOverwrites) {
  QWidget window;
  window.resize(420, 560);
  window.show();
  QTemporaryDir from;
  QTemporaryDir to;
  const QString file = from.filePath("vostrel_log.log");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("line\n");
  }
  // What the picker below answers; the lambda reads it by reference, so each case sets it anew. An
  // empty folder means the user cancelled.
  QString folder;
  DesktopShare share(&window, [&](QWidget*, const QString&) { return folder; });
  struct Case {
    QString folder;
    bool error;
    QString snack;
  };
  // The order matters: the second case puts the file into the folder, and the third finds it there
  // and must answer with an error.
  const Case cases[] = {{{}, false, {}},
                        {to.path(), false, QStringLiteral("已保存到 ") + QDir::toNativeSeparators(to.path())},
                        {to.path(), true, {}}};
  for (const Case& c : cases) {
    folder = c.folder;
    // The outer optional tells whether the callback ran, the inner one whether it carried an
    // error. A cancel gives an outer value with nothing inside, the same as success.
    std::optional<std::optional<QString>> answer;
    share.shareFiles({file}, QStringLiteral("Vostrel 日志"), [&](std::optional<QString> e) { answer = e; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->has_value(), c.error) << c.folder.toStdString();
    if (c.error) {
      EXPECT_TRUE((*answer)->contains(QStringLiteral("已有同名文件"))) << (*answer)->toStdString();
    }
    QLabel* shown = app::SnackBarHost::of(&window).current();
    if (!c.snack.isEmpty()) {
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->text(), c.snack);
    }
  }
  QFile kept(to.filePath("vostrel_log.log"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("line\n"));
}

// The settings window and the planner are two windows: the bar goes to the one where the share
// was asked (its button pressed), whether or not the settings window is open too.
TEST(DesktopShareTest, SaysWhereTheFilesWentInTheWindowTheButtonWasPressedIn) {
  QTemporaryDir from;
  const QString file = from.filePath("vostrel_log.log");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("line\n");
  }
  struct Case {
    const char* name;
    bool settingsOpen;
  };
  for (const Case& c : {Case{"settings window hidden", false}, Case{"settings window open too", true}}) {
    SCOPED_TRACE(c.name);
    QWidget settings;
    settings.resize(420, 560);
    if (c.settingsOpen) settings.show();
    QWidget planner;
    planner.resize(1100, 720);
    planner.show();
    auto* button = new QPushButton(QStringLiteral("导出日志"), &planner);
    button->show();
    // A new folder for each case, since a file of that name from the first would turn the second
    // into an error.
    QTemporaryDir to;
    QWidget* dialogParent = nullptr;
    DesktopShare share(&settings, [&](QWidget* parent, const QString&) {
      dialogParent = parent;
      return to.path();
    });
    std::optional<std::optional<QString>> answer;
    // shareFiles is given no window, so the share has to find out for itself where it was asked,
    // while the click is being handled.
    QObject::connect(button, &QPushButton::clicked, &planner, [&] {
      share.shareFiles({file}, QStringLiteral("Vostrel 日志"), [&](std::optional<QString> e) { answer = e; });
    });
    // Sends press and release events through the button; the answer is set before this returns, so
    // it is checked without waiting.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(dialogParent, &planner) << "the folder dialog opened over another window";
    QLabel* shown = app::SnackBarHost::of(&planner).current();
    ASSERT_NE(shown, nullptr) << "nothing said in the planner";
    EXPECT_EQ(shown->text(), QStringLiteral("已保存到 ") + QDir::toNativeSeparators(to.path()));
    EXPECT_EQ(app::SnackBarHost::of(&settings).current(), nullptr);
  }
}

TEST(MainWindowTest, TheFrameSurvivesTheViewAndAPreventedCloseOnlyReports) {
  MainWindow window;
  window.setGeometry(100, 120, 420, 560);
  QRect frame = window.geometry();
  window.setEngineView(std::make_unique<QWidget>());
  EXPECT_EQ(window.geometry(), frame);
  window.show();
  window.setPreventClose(true);
  // The spy records from its creation on, so it has to exist before close().
  QSignalSpy requests(&window, &MainWindow::closeRequested);
  EXPECT_FALSE(window.close());
  EXPECT_EQ(requests.size(), 1);
  EXPECT_TRUE(window.isVisible());
  window.setPreventClose(false);
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
}

// No empty frame flashes at start: the window appears with the interface's first view; a show
// the interface asks for before that view waits for it, and a hide on purpose keeps it hidden.
TEST(MainWindowTest, TheWindowNeverShowsWithoutTheInterfacesView) {
  struct Case {
    const char* name;
    std::optional<bool> askBeforeView;  // true: show, false: hide
    bool shownAfterView;
  };
  for (const Case& c : {Case{"first view", std::nullopt, true}, Case{"show asked early", true, true},
                        Case{"hidden on purpose", false, false}}) {
    SCOPED_TRACE(c.name);
    MainWindow window;
    EngineHost engine(window);
    // A view set on the window directly does not count as the interface's; only engine.setView()
    // below releases the show.
    window.setEngineView(std::make_unique<QWidget>());
    RegisterGeneratedPlugins(engine.plugins(), window);
    auto* manager = engine.plugins().get<engine::WindowManagerPlugin>();
    ASSERT_NE(manager, nullptr);
    if (c.askBeforeView) *c.askBeforeView ? manager->show() : manager->hide();
    EXPECT_FALSE(window.isVisible()) << "nothing to show yet";
    engine.setView(std::make_unique<QWidget>());
    EXPECT_EQ(window.isVisible(), c.shownAfterView);
    // A second view must not bring back a window that was hidden on purpose.
    engine.setView(std::make_unique<QWidget>());
    EXPECT_EQ(window.isVisible(), c.shownAfterView) << "a later view changes nothing";
    manager->hide();
  }
}

// Gives the controller a messenger, a clock moved by hand and an exit that only records its flag,
// so a test can step through the five seconds without waiting or ending the process.
class TerminationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler notes the call and never replies, like an interface that hangs, so the fallback
    // timer is left to run out.
    messenger.setHandler(
        channel::Side::interface, channel::kShellChannel,
        [this](const channel::MethodCall& call, channel::ReplyCallback) { received.push_back(call.method); });
  }
  TerminationController controller(bool engineAvailable) {
    return TerminationController({&messenger, [engineAvailable] { return engineAvailable; }, &timers,
                                  [this](bool forced) { terminations.push_back(forced); }});
  }
  channel::Messenger messenger;
  testing::ManualTimers timers;
  std::vector<std::string> received;
  // One entry for each exit: true when forced by the timeout, false when ended at once for want of
  // an interface.
  std::vector<bool> terminations;
  RunnerLog log;
};

TEST_F(TerminationTest, AskTheInterfaceFirstAndForceTheExitFiveSecondsLater) {
  auto c = controller(true);
  c.requestTermination();
  // The message is delivered by the event loop, so it needs waiting; that real time does not move
  // the manual clock.
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0], "terminate");
  // 4999 ms is one short of the limit, and the next 1 ms reaches 5000.
  timers.advance(4999);
  EXPECT_TRUE(terminations.empty());
  timers.advance(1);
  EXPECT_EQ(terminations, std::vector<bool>{true});
  ASSERT_FALSE(log.entries.empty());
  EXPECT_EQ(log.entries.back().message, "shell: terminate timed out after 5s, forcing exit (log flush skipped)");
  EXPECT_EQ(log.entries.back().category, "com.calvessio.vostrel.shell");
  EXPECT_EQ(log.entries.back().type, QtCriticalMsg);
}

TEST_F(TerminationTest, ASecondRequestSendsAgainAndSchedulesASecondFallback) {
  auto c = controller(true);
  c.requestTermination();
  timers.advance(1000);
  c.requestTermination();
  ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
  // The requests came at 0 and 1000, so their fallbacks are due at 5000 and 6000. This step
  // reaches 1000 + 4000 = 5000 and fires the first alone; the next 1000 fires the second. The
  // second request neither cancels nor moves the first timer.
  timers.advance(4000);
  EXPECT_EQ(terminations.size(), 1u);
  timers.advance(1000);
  EXPECT_EQ(terminations.size(), 2u);
}

TEST_F(TerminationTest, WithoutTheInterfaceTheApplicationEndsAtOnceAndSendsNothing) {
  auto c = controller(false);
  c.requestTermination();
  EXPECT_EQ(terminations, std::vector<bool>{false});
  EXPECT_EQ(c.scheduledFallbacks(), 0u);
  EXPECT_EQ(log.entries.back().message, "shell: engine unavailable, hard-terminating (log flush skipped)");
  // Gives a message that was sent after all the chance to arrive; without this the check below
  // would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(received.empty());
}

TEST(SignalPipeTest, SigtermArrivesOnTheEventLoop) {
  // Must exist before the raise: the default action of SIGTERM would end the test process.
  SignalPipe pipe({SIGTERM});
  std::vector<int> got;
  QObject::connect(&pipe, &SignalPipe::received, [&](int s) { got.push_back(s); });
  ::raise(SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<int>{SIGTERM});
}

// ---------------------------------------------------------------- the update bridge

class FakeUpdater final : public Updater {
 public:
  void checkForUpdates() override { ++checks; }
  int checks = 0;
};

// Leaves two steps to each test: registering the event sink, which lets queued events out, and
// launch(), which creates the controller. Their order is what the tests vary.
class UpdaterBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge.installChannel(messenger);
    messenger.setHandler(channel::Side::interface, channel::kUpdateChannel,
                         [this](const channel::MethodCall& call, channel::ReplyCallback) {
                           ASSERT_EQ(call.method, "updateEvent");
                           events.push_back(call.arguments["level"].get<std::string>() + " " +
                                            call.arguments["message"].get<std::string>());
                         });
  }
  void launch() {
    bridge.launch([this](UpdaterDelegate&) {
      auto u = std::make_unique<FakeUpdater>();
      // The bridge owns the updater; this pointer is kept for reading the counter and is null
      // until launch().
      updater = u.get();
      return u;
    });
  }
  channel::Reply call(const std::string& method) {
    std::optional<channel::Reply> reply;
    messenger.invoke(channel::Side::interface, channel::kUpdateChannel, {method, nullptr},
                     [&](const channel::Reply& r) { reply = r; });
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
    return reply.value_or(channel::Reply::notImplemented());
  }
  void flush() {
    // A call answered after the events were sent: the events are in by then.
    (void)call("registerUpdateEventSink");
  }

  channel::Messenger messenger;
  int activations = 0;
  UpdaterBridge bridge{[this] { ++activations; }};
  FakeUpdater* updater = nullptr;
  std::vector<std::string> events;
  RunnerLog log;
};

TEST_F(UpdaterBridgeTest, EventsBeforeTheSinkIsReadyArriveAfterItInOrderAndLaterOnesAtOnce) {
  bridge.didFindValidUpdate({"1.2", "120"});
  bridge.didDownloadUpdate({"1.2", "120"});
  EXPECT_EQ(bridge.pendingCount(), 2u);
  flush();
  EXPECT_EQ(events, (std::vector<std::string>{"info found update 1.2 (120)", "info downloaded update 1.2"}));
  bridge.willInstallUpdate({"1.2", "120"});
  flush();  // the second registration finds nothing queued
  EXPECT_EQ(events.back(), "info installing update 1.2");
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(UpdaterBridgeTest, AScheduledUpdateOutOfFocusComesToTheFrontThroughAUserCheck) {
  launch();
  flush();
  EXPECT_FALSE(bridge.shouldHandleShowingScheduledUpdate({"1.3", "130"}, false));
  EXPECT_TRUE(bridge.shouldHandleShowingScheduledUpdate({"1.3", "130"}, true));
  bridge.willHandleShowingUpdate(false, {"1.3", "130"}, false);
  // With true the bridge does nothing. If it acted here too, the check it starts would lead to
  // another, and checks would be 2.
  bridge.willHandleShowingUpdate(true, {"1.3", "130"}, true);  // the user-initiated check that follows
  flush();
  EXPECT_EQ(events, std::vector<std::string>{"info scheduled update 1.3 found; bringing alert to focus"});
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(updater->checks, 1);
}

TEST_F(UpdaterBridgeTest, FailuresBecomeErrorEventsAndAQuietCycleSaysNothing) {
  flush();
  UpdateError error{"SUErrorDomain", 1001, "The feed could not be read.", std::nullopt};
  bridge.didAbortWithError(error);
  bridge.didFinishUpdateCycle(error);
  bridge.didFinishUpdateCycle(std::nullopt);
  // Being up to date arrives as an error value but becomes an info event, and only its message is
  // used: neither the code nor "none" appears.
  bridge.didNotFindUpdate({"SUErrorDomain", 1001, "You're up to date!", "none"});
  flush();
  EXPECT_EQ(events, (std::vector<std::string>{
                        "error aborted SUErrorDomain code=1001 The feed could not be read. underlying=nil",
                        "error cycle failed SUErrorDomain code=1001 The feed could not be read. underlying=nil",
                        "info no update available: You're up to date!"}));
  bool criticalUpdateLine = false;
  for (const auto& e : log.entries) {
    if (e.category == "com.calvessio.vostrel.update" && e.type == QtCriticalMsg &&
        e.message.starts_with("update: aborted"))
      criticalUpdateLine = true;
  }
  EXPECT_TRUE(criticalUpdateLine);
}

TEST_F(UpdaterBridgeTest, ChecksNeedTheControllerAndOtherMethodsAreNotImplemented) {
  channel::Reply early = call("checkForUpdates");
  EXPECT_EQ(early.kind(), channel::Reply::Kind::error);
  EXPECT_EQ(early.code(), "updater_unavailable");
  EXPECT_FALSE(early.message().empty());

  launch();
  channel::Reply later = call("checkForUpdates");
  EXPECT_TRUE(later.ok());
  EXPECT_TRUE(later.value().is_null());
  EXPECT_EQ(updater->checks, 1);
  // Still 1, because the early call, being refused, did not activate the application.
  EXPECT_EQ(activations, 1);

  EXPECT_EQ(call("installNow").kind(), channel::Reply::Kind::notImplemented);
}

TEST(UpdaterBridgeLaunchTest, APlatformWithoutAnUpdaterLeavesTheControllerAbsent) {
  UpdaterBridge bridge([] {});
  // An empty factory and one that returns null come to the same: no controller, and no crash on
  // the way.
  bridge.launch({});
  bridge.launch([](UpdaterDelegate&) { return std::unique_ptr<Updater>(); });
  EXPECT_FALSE(bridge.hasController());
  EXPECT_TRUE(bridge.supportsGentleScheduledUpdateReminders());
}

}  // namespace
}  // namespace vostrel::runner
