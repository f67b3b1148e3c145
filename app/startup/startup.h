#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/channel/engine.h"
#include "app/core_bridge/core_service.h"
#include "app/nav/nav_tracking.h"
#include "app/services/privacy_gate.h"
#include "app/shell/desktop_shell_service.h"
#include "app/shell/link_handover.h"
#include "app/shell/shell_tab.h"
#include "app/shell/update_service.h"
#include "app/state/cockpit_providers.h"
#include "app/state/settings_store.h"
#include "app/state/sync_client.h"
#include "app/sync/controller.h"
#include "app/sync/poller.h"
#include "app/ui/navigator.h"
#include "app/screens/dev/dev_mode_screen.h"
#include "app/state/dev_mode.h"
#include "app/state/page_context.h"
#include "app/widgets/dev_overlays/shake_detector.h"

namespace vostrel::app {

struct ShellWindowDeps;
class DevModeNotifier;
class RootApp;
class TabsWindow;
class UserTabApi;

struct BuildInfo {
  std::string version;      // "0.3.708+2708"
  std::string gitRevision;  // 9 hexadecimal digits
  std::string buildTime;    // "2026-03-05T01:04:00Z", UTC
  std::string gitBranch = "unknown";
};

struct StartupDeps {
  engine::Engine* engine = nullptr;
  Timers* timers = nullptr;
  BuildInfo build;
  // Binds the core's exports in the process.
  std::function<Result<CoreBindings>()> bindCore;
  std::function<Result<std::string>()> logDirectory;
  std::function<std::string()> temporaryDirectory;
  std::function<std::string()> deviceRawId;
  std::function<std::optional<std::string>()> showWindowEnv;
  std::function<std::optional<std::string>()> showTabEnv;
  std::function<QDateTime()> now;
  std::function<int()> utcOffsetMinutes;  // optional: the machine's zone
  // Progress lines of start-up on the console.
  std::function<void(const std::string&)> console;
  // Prepares the loggers before the first line; the hooks catch errors nobody handled.
  std::function<void()> setupLogging;
  bool installErrorHooks = false;
  QString trayIconPath;
  // The home folder and PATH of the process, and the tool that ships beside the executable.
  std::function<std::string()> homeDirEnv;
  std::function<std::string()> pathEnv;
  std::function<std::string()> bundledCliPath;
  // Pages slide in and out; off in tests.
  bool pageTransitions = false;
  // Calls the step on each change of the machine's network while the context lives; false
  // where the platform cannot tell. Optional.
  std::function<bool(QObject* context, std::function<void()> changed)> watchNetwork;
};

// The interface's start-up: logging, preferences, the core binding, one instance per database,
// the upgrade check and the core start, ending in exactly one application.
class Startup final : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { pending, shell, migration, failure, alreadyRunning, fallback, root };
  static constexpr const char* kConsoleTag = "[VostrelApp] ";

  explicit Startup(StartupDeps deps);
  ~Startup() override;

  void main();
  // The second half of start-up, after the core started.
  Future<Unit> continueStartup();
  // Replaces whatever runs with a fresh root app (after an upgrade, and on a database switch).
  void runRootApp();
  // The planner's own window beside the shell, when `VOSTREL_SHOW_TAB` named a main tab.
  TabsWindow* tabsWindow() const { return tabsWindow_.get(); }
  SettingsStore* settings() const { return settings_.get(); }
  CardCarouselConfig& carousel() { return carousel_; }
  std::optional<int>& pendingInitialTab() { return pendingInitialTab_; }
  // Raised each time onboarding widened the tasks tab's root filter.
  Observable<std::int64_t>& onboardingSeededTick() { return onboardingSeededTick_; }
  HeadPoller& syncPoller() { return *poller_; }
  SyncController& syncClient() { return *sync_; }
  AnalyticsInitializer& analytics() { return analytics_; }
  RootApp* rootApp() const;
  // A "vostrel:" link handed over by a later start: followed in the window that is shown, the
  // planner's window opened for it when only the settings window runs; kept while starting.
  void followLink(const QString& link);
  LinkHandover* linkHandover() const { return links_.get(); }

  Outcome outcome() const { return outcome_; }
  CoreService* core() const { return core_.get(); }
  DesktopShellService* shell() const { return shell_.get(); }
  PrivacyGate* privacyGate() const { return gate_.get(); }
  ShellTabRequest& tabRequest() { return tabRequest_; }
  const std::string& dbPath() const { return dbPath_; }
  const std::optional<std::string>& pendingSharedText() const { return pendingSharedText_; }
  // Developer mode: the flag, the screens the developer tools open (the merge fills the other
  // screens' openers), and the openers of the developer screen and the lab for the profile tab.
  DevModeNotifier* devMode() const { return devMode_.get(); }
  DevScreenOpeners& devOpeners() { return devOpeners_; }
  std::function<void(QWidget* from)> openAbout;
  const DevEntryOpeners& devEntries() const { return devEntries_; }

 signals:
  void outcomeChanged(vostrel::app::Startup::Outcome outcome);

 private:
  void console(const std::string& line);
  void runApp(std::unique_ptr<QWidget> view, Outcome outcome);
  void runFallback(const std::string& reason);
  // `parent`: the widget that will hold it, so the tree is not restyled again when it moves there.
  std::unique_ptr<RootApp> makeRootApp(QWidget* parent = nullptr);
  void runTabsWindow();
  // The planner's window with its app, not shown yet; then shown, with the link that opened it.
  void makeTabsWindow();
  void showTabsWindow();
  // The head poller hears of network changes from the first call on; later calls do nothing.
  void watchNetwork();
  void showAlreadyRunning();
  void deliverPendingLink();
  void centreWindow();
  void installErrorHooks();
  void checkMigrationThenInit();
  void initCore();
  void installSyncClient();
  // `whileRunning`: the core found the file damaged after the start; the retry reopens it.
  void showFailure(const CoreError& error, bool whileRunning = false);
  void listenForDatabaseStates();
  void showMigration();
  DevActionEnv devActionEnv();
  void installDevTools();
  void installDevOverlays(QWidget* window, Navigator& navigator);
  Future<Unit> readSharedText();
  ShellWindowDeps shellWindowDeps(const QDateTime& startTime);
  void afterFirstPaint();

  StartupDeps deps_;
  Outcome outcome_ = Outcome::pending;
  engine::PreferencesPlugin* prefs_ = nullptr;
  std::unique_ptr<PrivacyGate> gate_;
  // Stateless; shared by every root app of this process.
  AppNavigatorObserver navObserver_;
  std::unique_ptr<EventBridge> events_;
  std::unique_ptr<FfiActivity> activity_;
  // Every task picker's search bar and rows, for as long as the screens are registered.
  std::shared_ptr<void> pickerViews_;
  std::unique_ptr<CoreService> core_;
  std::unique_ptr<UpdateService> updates_;
  std::unique_ptr<DesktopShellService> shell_;
  std::unique_ptr<TabsWindow> tabsWindow_;
  // The start's install of the command-line tool, which runs once the first window is drawn.
  Promise<Unit> cliInstalled_;
  SharedFuture<Unit> cliInstallEnded_{cliInstalled_.future()};
  std::unique_ptr<LinkHandover> links_;
  std::optional<QString> pendingLink_;
  // The pending link started this process (the log says "cold").
  bool pendingLinkCold_ = false;
  ShellTabRequest tabRequest_;
  std::string dbPath_;
  std::string logFolder_;
  std::optional<std::string> pendingSharedText_;
  std::function<void()> rootAppBuilder_;
  std::unique_ptr<UserTabApi> userTabApi_;
  std::unique_ptr<SettingsBackend> settingsBackend_;
  std::unique_ptr<SettingsStore> settings_;
  CardCarouselConfig carousel_;
  std::optional<int> pendingInitialTab_;
  Observable<std::int64_t> onboardingSeededTick_{0};
  bool consentedAtStart_ = false;
  // When the last "disk full" message was shown, so a burst of failed writes shows one.
  std::int64_t diskFullShownMs_ = -1;
  // Process-wide, made once the core service exists; they outlive every root app.
  SyncController* sync_ = nullptr;
  HeadPoller* poller_ = nullptr;
  bool watchingNetwork_ = false;
  AnalyticsInitializer analytics_;
  ScreenRegistry screens_;
  std::unique_ptr<DevModeNotifier> devMode_;
  std::unique_ptr<ShakeFeedbackNotifier> shakeFeedback_;
  std::unique_ptr<CurrentPageContextNotifier> pageContext_;
  std::unique_ptr<MotionSource> motion_;
  Haptics haptics_;
  DevScreenOpeners devOpeners_;
  DevEntryOpeners devEntries_;
};

}  // namespace vostrel::app
