/*
 * Brings the desktop program from process start to its windows. main() builds the services in
 * order of dependency, from preferences and consent through the core and sync client to the
 * single-instance lock, and then asks whether the database needs an upgrade. An upgrade leads
 * through the migration screen to the root app; otherwise init and continueStartup() put up the
 * settings window and, when a tab or link asks for it, a planner window beside it. `outcome_` and
 * `tabsWindow_` together tell which window holds the planner, and rootApp() is built on them. The
 * services refer to one another by raw pointers into Startup's members, so the order of creation
 * and teardown matters.
 */
#include "app/startup/startup.h"

#include "app/startup/app_screens.h"

#include "app/core_bridge/task_facade.h"
#include "app/state/data_providers.h"
#include "app/state/dev_mode.h"
#include "app/state/exit_saves.h"
#include "app/screens/dashboard/dashboard_routes.h"
#include "app/screens/profile/profile_routes.h"
#include "app/screens/profile/profile_style.h"
#include "app/screens/profile/settings_screen.h"
#include "app/screens/dashboard/task_stat_sections.h"
#include "app/screens/stats/stats_routes.h"
#include "app/screens/dev/dev_mode_screen.h"
#include "app/screens/description/description_screens.h"
#include "app/screens/description/fullscreen_description.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/description/description_context.h"
#include "app/screens/ai/ai_sheets.h"
#include "app/screens/ai/chat_screen.h"
#include "app/screens/sync/sync_detail.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/services/op_log.h"
#include "app/screens/task_edit/register.h"
#include "app/sync/cloud_number_watch.h"
#include "app/sync/sync_migration.h"
#include "app/sync/sync_mode.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

#include <fmt/format.h>

#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/root/root_app.h"
#include "app/screens/account/account_routes.h"
#include "app/screens/sync/data_usage.h"
#include "app/screens/sync/restore.h"
#include "app/state/dev_mode.h"
#include "app/services/client_version_stamp.h"
#include "app/services/device_identity.h"
#include "app/services/onboarding_boot.h"
#include "app/services/pending_msg_box.h"
#include "app/shell/cli_installer.h"
#include "app/shell/shell_views.h"
#include "app/shell/task_count.h"
#include "app/shell/user_tab.h"
#include "app/support/database_backup.h"
#include "app/startup/migration_screen.h"
#include "app/startup/startup_failure.h"
#include "app/startup/startup_recovery.h"
#include "app/startup/tabs_window.h"
#include "app/ui/plain_label.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/balance_entry_button.h"
#include "app/widgets/consent_dialog.h"
#include "app/platform/clipboard.h"
#include "app/services/op_log.h"
#include "app/widgets/dev_overlays/dev_marks.h"
#include "app/widgets/dev_overlays/dev_overlays.h"
#include "app/widgets/dev_actions/upload_progress_dialog.h"

#include <QHBoxLayout>
#include <QStackedWidget>

#include "app/ui/theme.h"

namespace vostrel::app {
namespace {

// The handler in place before ours, null until installErrorHooks() has run; qtErrorHook() passes
// messages on to it.
QtMessageHandler gPreviousQtHandler = nullptr;

// The developer tools' restore action opens the sync screens' restore flow; the tools sit below
// the screens, so start-up hands it to them.
void openRestoreScreen(QWidget* from, const std::string& path, const std::string& name, const DbInspection& inspection) {
  openRestoreSyncScreen(from, path, name, inspection);
}

// Qt's own complaints of the critical kind are the toolkit's errors; the runner's categories
// stay out of the shared log.
void qtErrorHook(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Qt may hand over a null category; the fallback keeps the comparison and the formatting below
  // from reading it.
  const char* category = context.category ? context.category : "default";
  if ((type == QtCriticalMsg || type == QtFatalMsg) && !QByteArray(category).startsWith("com.calvessio.vostrel")) {
    freshLogger().error(fmt::format("[QtError] {} stack=null context={} library=Qt", message.toStdString(), category));
  }
  // Forwarded whatever the type, so the hook adds to the former handling instead of replacing it.
  // The log line comes first because Qt aborts after a fatal message has been handled.
  if (gPreviousQtHandler) gPreviousQtHandler(type, context, message);
}

// Without a core client or a database path the developer screen is the whole interface: its
// actions fail one by one with their own messages.
// The navigator goes before the pages it tracks.
class FallbackView final : public QWidget {
 public:
  // QWidget deletes the child pages in its own destructor, which runs after this body.
  ~FallbackView() override { navigator.reset(); }
  std::unique_ptr<Navigator> navigator;
};

// Shows the reason and a quit button above the developer screen. The caller's `env` is moved into
// the page builder and copied into the screen, so nothing here depends on Startup staying alive
// except what the env itself points to.
std::unique_ptr<QWidget> makeFallbackView(const std::string& reason, std::function<void()> quit, DevActionEnv env) {
  auto view = std::make_unique<FallbackView>();
  view->setObjectName("fallbackView");
  auto* column = new QVBoxLayout(view.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
  auto* text = plainLabel(QString::fromStdString(reason), view.get());
  text->setObjectName("reason");
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  theme::setTextRole(text, theme::TextRole::danger);
  top->addWidget(text, 1);
  auto* button = new QPushButton(QStringLiteral("退出"), view.get());
  button->setObjectName("quitButton");
  top->addWidget(button);
  column->addLayout(top);
  auto* stack = new QStackedWidget(view.get());
  column->addWidget(stack, 1);
  // The route factory answers null because this view knows no named routes: its single page is
  // pushed below with a builder of its own.
  view->navigator = std::make_unique<Navigator>(stack, [](const Route&) -> QWidget* { return nullptr; });
  (void)view->navigator->push(trackedRoute(NavPages::developerMode, [env = std::move(env)] {
    return static_cast<QWidget*>(new DevModeScreen(env));
  }));
  QObject::connect(button, &QPushButton::clicked, view.get(), [quit = std::move(quit)] { quit(); });
  return view;
}

}  // namespace

Startup::Startup(StartupDeps deps) : deps_(std::move(deps)) {}

// The log writer and the page tracking are cut off first, since both reach the core by raw pointer
// and can be called from anywhere. The shell, the planner's window, the sync client and the
// account states follow, and the core goes after them. A new user of the core has to be released
// above `core_.reset()`.
Startup::~Startup() {
  AppLogger::setCoreWriter(nullptr);
  NavTracking::attach(nullptr, nullptr);
  shell_.reset();
  // The planner's screens go while the core they read is still there.
  tabsWindow_.reset();
  // Null when main() stopped before installSyncClient(). The tags revision is a process-wide
  // pointer into the controller, so it is cleared before the client shuts down.
  if (sync_) {
    syncTagsRevision = nullptr;
    shutdownSyncClient();
  }
  // The account states read the core.
  resetAccountScreens();
  core_.reset();
}

void Startup::console(const std::string& line) {
  if (deps_.console) deps_.console(kConsoleTag + line);
}

// The one place that gives the engine a new view. `outcome_` is set before the signal, so a
// listener that asks rootApp() already gets the answer for the new view. Views of the planner's
// own window do not pass through here.
void Startup::runApp(std::unique_ptr<QWidget> view, Outcome outcome) {
  deps_.engine->setView(std::move(view));
  outcome_ = outcome;
  emit outcomeChanged(outcome);
}

void Startup::centreWindow() {
  // The screens shown before the shell starts get the shell's frame: 420 × 560, centred.
  if (auto* window = deps_.engine->plugins().get<engine::WindowManagerPlugin>()) {
    window->waitUntilReadyToShow({QSize(420, 560), true, QStringLiteral("Vostrel")}, [] {});
  }
}

// Serves main() when a needed piece is missing. The env gets plugins and preferences but no core,
// even if a core client already exists, and `prefs_` is null when the preferences plugin itself
// was the missing piece.
void Startup::runFallback(const std::string& reason) {
  engine::Engine* engine = deps_.engine;
  DevActionEnv env;
  env.prefs = prefs_;
  env.files = engine->plugins().get<engine::FilePickerPlugin>();
  env.share = engine->plugins().get<engine::SharePlugin>();
  env.credentials = engine->plugins().get<engine::CredentialStorePlugin>();
  env.openRestore = openRestoreScreen;
  runApp(makeFallbackView(reason, [engine] { engine->quit(0); }, std::move(env)), Outcome::fallback);
}

// The static flag matters: a second installation would store qtErrorHook() as its own predecessor,
// and the next Qt message would call it without end. The hook for uncaught errors is simply set
// again.
void Startup::installErrorHooks() {
  static bool installed = false;
  if (!installed) gPreviousQtHandler = qInstallMessageHandler(qtErrorHook);
  installed = true;
  setUncaughtErrorHook(
      [](std::string_view what) { freshLogger().error(fmt::format("[UncaughtError] {} stack=null", what)); });
}

// The steps lean on members set by earlier ones: the sync client on `events_`, `settings_` and
// `rootAppBuilder_`, the shell on `dbPath_`, `logFolder_` and `updates_`. A missing piece ends in
// runFallback() and a return, so code further down may rely on everything above it.
void Startup::main() {
  if (deps_.setupLogging) deps_.setupLogging();
  console("Vostrel app starting...");
  if (deps_.installErrorHooks) installErrorHooks();

  prefs_ = deps_.engine->plugins().get<engine::PreferencesPlugin>();
  if (!prefs_) {
    runFallback("preferences store unavailable");
    return;
  }
  // The start does not depend on this stamp; a failure is only noted.
  if (auto r = recordClientVersion(*prefs_, deps_.build.version, deps_.now().toMSecsSinceEpoch()); !r) {
    console("recordClientVersion failed: " + r.error().text());
  }

  bool consented = ConsentService(*prefs_).isConsented();
  // Kept as read at launch: continueStartup() chooses by it between running the identity step at
  // once and queuing it on the gate, and the stored consent may have changed by then.
  consentedAtStart_ = consented;
  gate_ = std::make_unique<PrivacyGate>(consented);
  console(std::string("Privacy consent: ") + (consented ? "true" : "false"));

  // Set before installSyncClient() hands it to the sync controller and showMigration() to the
  // migration model. Assigned later, they would have received an empty function.
  rootAppBuilder_ = [this] { runRootApp(); };

  auto bindings = deps_.bindCore();
  if (!bindings) {
    console("CoreService() crashed: " + bindings.error().text() + "\n");
    runFallback(bindings.error().text());
    return;
  }
  // The bridge and the database listeners exist before the core does, so an event raised during
  // the first opening already finds them.
  events_ = std::make_unique<EventBridge>();
  listenForDatabaseStates();
  activity_ = std::make_unique<FfiActivity>(*deps_.timers);
  CoreServiceDeps coreDeps;
  coreDeps.bindings = *bindings;
  coreDeps.timers = deps_.timers;
  coreDeps.events = events_.get();
  coreDeps.activity = activity_.get();
  coreDeps.logDirectory = deps_.logDirectory;
  coreDeps.utcOffsetMinutes = deps_.utcOffsetMinutes;
  // `core_` is read when the function is called; at this point the member is still null.
  coreDeps.flushPendingMsgBox = [this] { return PendingMsgBox::flush(*prefs_, *core_); };
  // The mode as it stands at each opening: a switch reopens the core under the new one.
  coreDeps.cloudMode = [] { return SyncMode::instance().isEnabled(); };
  // The display-number watch hears every push result from the first opening on.
  coreDeps.onReady = [events = events_.get()] { CloudNumbers::instance().install(*events); };
  core_ = std::make_unique<CoreService>(std::move(coreDeps));
  settingsBackend_ = std::make_unique<CoreSettingsBackend>(*core_);
  // The store reads through the backend and asks the core for its generation, so both are of use
  // only while `core_` lives.
  CoreService* generations = core_.get();
  settings_ = std::make_unique<SettingsStore>(*settingsBackend_, [generations] { return generations->settingsGeneration(); });
  // Relies on the core, the settings store, the events and the root builder made above, and
  // creates the poller that watchNetwork() and continueStartup() use.
  installSyncClient();
  core_->setClientVersion(deps_.build.version);
  CoreService* core = core_.get();
  // The writer holds the core by raw pointer, which is why the destructor clears it before
  // anything else.
  AppLogger::setCoreWriter([core](const LogRecord& record) { return core->logWrite(record); });

  auto path = core_->defaultDBPath();
  if (!path) {
    console("resolve DB path failed: " + path.error().text());
    runFallback(path.error().text());
    return;
  }
  // An answer without an error can still be empty, and an empty path must not reach the shell, the
  // lock or init.
  if (path->empty()) {
    console("cannot resolve DB path");
    runFallback("cannot resolve DB path");
    return;
  }
  dbPath_ = *path;

  auto logFolder = deps_.logDirectory();
  if (!logFolder) {
    console("cannot prepare data dir or lock: " + logFolder.error().text());
    runFallback(logFolder.error().text());
    return;
  }
  logFolder_ = *logFolder;
  updates_ = std::make_unique<UpdateService>(deps_.engine->messenger());
  auto& plugins = deps_.engine->plugins();
  auto* window = plugins.get<engine::WindowManagerPlugin>();
  if (!window) {
    runFallback("window manager unavailable");
    return;
  }
  engine::Engine* engine = deps_.engine;
  DesktopShellService::Deps shellDeps;
  shellDeps.dbPath = dbPath_;
  shellDeps.logFolder = logFolder_;
  shellDeps.messenger = &deps_.engine->messenger();
  shellDeps.window = window;
  // Tray and link launcher are passed on as they come, possibly null; only a missing window
  // manager stops the start.
  shellDeps.tray = plugins.get<engine::TrayPlugin>();
  shellDeps.urls = plugins.get<engine::UrlLauncherPlugin>();
  shellDeps.updates = updates_.get();
  shellDeps.tabRequest = &tabRequest_;
  shellDeps.keepOpenEdits = [] { return ExitSaves::instance().keepAll(); };
  shellDeps.timers = deps_.timers;
  // Another raw pointer to the core: the destructor resets `shell_` before `core_` to keep it
  // valid.
  shellDeps.closeCore = [core] { return core->close(); };
  shellDeps.exitProcess = [engine](int code) { engine->quit(code); };
  shellDeps.showWindowEnv = deps_.showWindowEnv;
  shellDeps.showTabEnv = deps_.showTabEnv;
  shellDeps.trayIconPath = deps_.trayIconPath;
  shell_ = std::make_unique<DesktopShellService>(std::move(shellDeps));

  // The result has two layers. An error means the lock could not be prepared; a value of false
  // means another instance holds it. The lock is taken ahead of checkMigration() and init, so a
  // second instance leaves before it gets to either.
  auto locked = shell_->acquireSingleInstanceLock();
  if (!locked) {
    // Whatever went wrong with the lock, the user gets a window that says so.
    console("cannot prepare data dir or lock: " + locked.error().text());
    runFallback(locked.error().text());
    return;
  }
  // Derived from the lock's path, so a later start that meets the same lock also finds the
  // listener of the instance holding it.
  const QString linkServer = LinkHandover::serverName(shell_->lockPath());
  // This process is the second one. Started with a link, it offers the link to the first and quits
  // if that one takes it; started without, it shows the notice.
  if (!*locked) {
    auto* appLinks = plugins.get<engine::AppLinksPlugin>();
    std::optional<QString> link = appLinks ? appLinks->takeInitialLink() : std::nullopt;
    if (!link) {
      console("another instance holds " + shell_->lockPath() + "; showing the notice");
      showAlreadyRunning();
      return;
    }
    console("another instance holds " + shell_->lockPath() + "; handing it the link");
    QPointer<Startup> self(this);
    // An error and a plain false both mean the link was not taken, and the notice then tells the
    // user. The answer arrives after main() has returned, hence the weak pointer.
    LinkHandover::send(linkServer, *link, *deps_.timers).then([self, engine](const Result<bool>& taken) {
      if (!self) return;
      if (taken && *taken) {
        self->console("the running instance took the link; exiting");
        engine->quit(0);
        return;
      }
      self->console("the running instance did not take the link; showing the notice");
      self->showAlreadyRunning();
    });
    return;
  }
  links_ = std::make_unique<LinkHandover>();
  QString why;
  // Without a listener only the links of later starts are lost, so the start goes on and the
  // reason goes to the console.
  if (!links_->listen(linkServer, [this](const QString& link) { followLink(link); }, &why)) {
    console("links of later starts cannot reach this instance: " + why.toStdString());
  }
  checkMigrationThenInit();
}

// Needs `shell_` for the tray state, so it can be called only once the shell service has been
// made.
void Startup::showAlreadyRunning() {
  engine::Engine* engine = deps_.engine;
  shell_->prepareAlreadyRunningNotice();
  runApp(makeAlreadyRunningView([engine] { engine->quit(0); }, shell_->trayAvailable()), Outcome::alreadyRunning);
}

// Takes a link from a later start. With a root app the window comes up and the link is followed at
// once; with only the settings window the planner is opened for it; during start-up it waits until
// a root app exists. One link is kept: a second arriving meanwhile replaces the first. The false
// stands for a link that did not start this process.
void Startup::followLink(const QString& link) {
  if (RootApp* root = rootApp()) {
    shell_->showWindow();
    root->handleDeepLink(link.toStdString(), false);
    return;
  }
  pendingLink_ = link;
  pendingLinkCold_ = false;
  // Only the settings window runs: the planner's window opens to follow the link.
  if (outcome_ == Outcome::shell) runTabsWindow();
}

// Without a root app the link stays for a later call, and without a link nothing happens, so
// callers need not check either. Both members are emptied before the link is handled: it is
// followed once, and its cold flag does not stick to the next one.
void Startup::deliverPendingLink() {
  RootApp* root = rootApp();
  if (!root || !pendingLink_) return;
  const std::string link = std::exchange(pendingLink_, std::nullopt)->toStdString();
  root->handleDeepLink(link, std::exchange(pendingLinkCold_, false));
}

// Only an explicit true leads to the upgrade screen. An error, an answer that is no object, or a
// `needs_migration` that is missing, null or of another type counts as no: an answer with
// `needs_migration` set to 1 is logged and goes on to initCore(), where init reports its own
// failure.
void Startup::checkMigrationThenInit() {
  core_->checkMigration(dbPath_).then([this](const Result<json>& answer) {
    bool needs = false;
    if (!answer) {
      console("Migration check failed: " + answer.error().text());
    } else if (!answer->is_object()) {
      console("Migration check failed: answer is not a map");
    } else {
      auto n = answer->find("needs_migration");
      if (n != answer->end() && !n->is_null() && !n->is_boolean()) {
        console("Migration check failed: needs_migration is not a boolean");
      } else {
        needs = n != answer->end() && n->is_boolean() && n->get<bool>();
        // For the log line only. Strings go in without quotes, other values through dump(), and a
        // missing key reads null: a `current_version` of 10 and a `required_version` of "11" print
        // as current=10, required=11.
        auto text = [&](const char* key) {
          auto it = answer->find(key);
          return it == answer->end() ? std::string("null") : it->is_string() ? it->get<std::string>() : it->dump();
        };
        console(fmt::format("Migration check: current={}, required={}, needs={}", text("current_version"),
                            text("required_version"), needs));
      }
    }
    if (needs) {
      showMigration();
    } else {
      initCore();
    }
  });
}

// This branch does not pass through initCore() or continueStartup(). The model opens the core
// itself and then calls the root builder, so the outcome goes from migration to root and the
// planner takes the engine's own view.
void Startup::showMigration() {
  console("Showing migration screen");
  engine::Engine* engine = deps_.engine;
  MigrationModel::Deps m;
  m.core = core_.get();
  m.dbPath = dbPath_;
  m.share = deps_.engine->plugins().get<engine::SharePlugin>();
  m.temporaryDirectory = deps_.temporaryDirectory;
  m.now = deps_.now;
  m.runRootApp = rootAppBuilder_;
  m.exitApp = [engine] { engine->quit(0); };
  m.backup = backupDatabase;
  centreWindow();
  runApp(makeMigrationScreen(std::make_unique<MigrationModel>(std::move(m))), Outcome::migration);
}

// init answers later; the two timers are queued as soon as it has been called. A failure leads to
// the failure screen, whose retry repeats the init and then continues from the same point.
void Startup::initCore() {
  core_->init(dbPath_).then([this](const Result<Unit>& started) {
    if (!started) {
      showFailure(started.error());
      return;
    }
    (void)continueStartup();
  });
  // The network backend and the fonts take milliseconds each: they load while the core starts on its
  // thread, each in a turn of its own.
  QTimer::singleShot(0, this, [this] { watchNetwork(); });
  QTimer::singleShot(0, this, [] { theme::warmFonts(); });
}

// Called by initCore() and again by runRootApp(), because the upgrade path skips initCore(). The
// flag keeps a second watcher from being installed, which would report each change to the poller
// twice.
void Startup::watchNetwork() {
  if (watchingNetwork_ || !deps_.watchNetwork || !poller_) return;
  watchingNetwork_ = true;
  HeadPoller* poller = poller_;
  (void)deps_.watchNetwork(this, [poller] { poller->onNetworkChanged(); });
}

// Registered before the core exists, so the handlers read `core_`, `outcome_` and the windows when
// they run, not now.
void Startup::listenForDatabaseStates() {
  // A damaged file found while running: the planner's lists would read as empty, so the failure
  // screen takes their place and nothing more is written.
  events_->on("db.damaged", [this](const std::string&, const nlohmann::json& payload) {
    // Further reports while the failure screen stands would replace it with a fresh one under the
    // user's hands.
    if (outcome_ == Outcome::failure || !core_) return;
    const std::string why = payload.is_object() && payload.contains("error") && payload["error"].is_string()
                                ? payload["error"].get<std::string>()
                                : std::string("database disk image is malformed");
    console("the database file is damaged: " + why);
    showFailure(CoreError::rpc(why, "DB_DAMAGED"), true);
  });
  events_->on("db.disk_full", [this](const std::string&, const nlohmann::json&) {
    const std::int64_t now = deps_.timers ? deps_.timers->nowMs() : 0;
    // A full disk can fail many writes in a row, so notices keep ten seconds apart. After one at
    // 50000 ms, a report at 58000 is dropped and one at 60000 is shown. A negative value means
    // none was shown yet.
    if (diskFullShownMs_ >= 0 && now - diskFullShownMs_ < 10000) return;
    diskFullShownMs_ = now;
    // The planner's window is preferred while it has a view; otherwise the notice goes over the
    // engine's view, and with neither it is left out.
    QWidget* on = tabsWindow_ && tabsWindow_->view() ? tabsWindow_->view() : deps_.engine->view();
    if (on) showErrorSnackBar(on, QStringLiteral("磁盘空间不足，刚才的修改没有保存；请清理磁盘后重试"));
  });
}

// Records the failure and puts up the failure screen. `whileRunning` tells damage found later from
// a failed first init: it decides which window the screen takes and how much the retry has to
// repeat.
void Startup::showFailure(const CoreError& error, bool whileRunning) {
  console("CoreService.init CRASHED: " + error.text() + "\n");
  freshLogger().error(std::string(CoreService::kStartupPrefix) + "core.init failed: " + error.text() + "\n");
  // Best effort: the screen has to appear even when neither the log folder nor the file can be
  // written.
  if (auto dir = deps_.logDirectory(); !dir) {
    console("write startup-failure.log failed: " + dir.error().text());
  } else if (!writeStartupFailureLog(*dir, error.text(), "", deps_.now())) {
    console("write startup-failure.log failed: cannot write " + *dir + "/startup-failure.log");
  }
  StartupFailureModel::Deps f;
  f.dbPath = dbPath_;
  f.prefs = prefs_;
  f.errorText = error.text();
  f.errorCode = error.code.value_or("");
  // `dbPath_` is opened again at each retry, so a file replaced in the meantime is the one that
  // counts. The future settles when the whole attempt is over, not when init has been called.
  f.retry = [this, whileRunning]() -> Future<Unit> {
    Promise<Unit> done;
    // Shell, poller and consent steps already run in this case. Only the core and the root app are
    // renewed; continueStartup() would start the others a second time.
    if (whileRunning) {
      // The core still runs on the damaged file: it closes, and starts again on what is there now.
      (void)core_->close();
      core_->init(dbPath_).then([this, done](const Result<Unit>& started) {
        if (!started) {
          done.reject(started.error());
          return;
        }
        runRootApp();
        done.resolve(Unit{});
      });
      return done.future();
    }
    // Here init had failed before anything after it ran, so a success continues the normal
    // start-up, and the retry takes over that result.
    core_->init(dbPath_).then([this, done](const Result<Unit>& started) {
      if (!started) {
        done.reject(started.error());
        return;
      }
      continueStartup().then([done](const Result<Unit>& r) { done.settle(r); });
    });
    return done.future();
  };
  f.share = deps_.engine->plugins().get<engine::SharePlugin>();
  f.logDirectory = deps_.logDirectory;
  f.temporaryDirectory = deps_.temporaryDirectory;
  f.now = deps_.now;
  f.console = [this](const std::string& line) { console(line); };
  auto screen = makeStartupFailureScreen(std::make_unique<StartupFailureModel>(std::move(f)));
  if (whileRunning && tabsWindow_) {
    // The planner's window is the one in front: the screen goes there.
    tabsWindow_->setView(std::move(screen));
    // runApp() would replace the engine's view, which is the settings window, so the outcome is
    // recorded by hand. As it is no longer root, runRootApp() puts the next root app back into
    // this same window.
    outcome_ = Outcome::failure;
    emit outcomeChanged(outcome_);
    return;
  }
  centreWindow();
  runApp(std::move(screen), Outcome::failure);
  // Damage can turn up while the window is hidden, and the failure screen would then go unseen.
  if (whileRunning && shell_) shell_->showWindow();
}

// Asks the platform side for text shared at launch and keeps it in `pendingSharedText_`, which the
// root app reads through the address given in makeRootApp(). An error, a value that is no string
// and an empty string all count as nothing shared, and the future resolves for each, so such a
// reply does not hold up the start.
Future<Unit> Startup::readSharedText() {
  Promise<Unit> done;
  BoundLogger log = freshLogger();
  log.info("[ShareFlow] main cold start: checking for shared text...");
  channel::MethodChannel share(deps_.engine->messenger(), channel::Side::interface,
                               std::string(channel::kShareChannel));
  share.invokeMethod("getSharedText", nullptr, [this, done, log](const channel::Reply& reply) {
    if (reply.ok() && reply.value().is_string() && !reply.value().get<std::string>().empty()) {
      pendingSharedText_ = reply.value().get<std::string>();
      // The length is counted by QString in UTF-16 units, not in UTF-8 bytes: two common Chinese
      // characters give 2, not 6.
      log.info(fmt::format("[ShareFlow] main cold start: got shared text len={}, scheduling after first frame",
                           QString::fromStdString(*pendingSharedText_).size()));
    } else {
      log.info("[ShareFlow] main cold start: no shared text");
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// The core's version and build time are copied here, so this has to run after loadCoreLibInfo()
// has answered; a later load would not show. If the info is not loaded, the settings get empty
// strings and the about tab gets nullopt.
ShellWindowDeps Startup::shellWindowDeps(const QDateTime& startTime) {
  ShellWindowDeps view{dbPath_, logFolder_, startTime, &tabRequest_, updates_.get(), {}, {}, nullptr, nullptr};
  CoreService* core = core_.get();
  view.settings.coreVersion = core->coreLibInfoLoaded() ? core->coreLibInfo().version : std::string();
  view.settings.coreBuildTime = core->coreLibInfoLoaded() ? core->coreLibInfo().buildTime : std::string();
  view.settings.countTasks = [core] { return countListedTasks(*core, TraceContext::create()); };
  view.settings.home = deps_.homeDirEnv;
  view.settings.pathEnv = deps_.pathEnv;
  view.settings.bundledCli = deps_.bundledCliPath ? deps_.bundledCliPath() : std::string();
  view.settings.cliInstalled = [ended = cliInstallEnded_] { return ended.future(); };
  view.settings.timers = deps_.timers;
  view.settings.now = deps_.now;
  view.settings.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
  engine::UrlLauncherPlugin* urls = deps_.engine->plugins().get<engine::UrlLauncherPlugin>();
  // The launcher plugin may be missing; the click then does nothing.
  view.settings.showFolder = [urls](const std::string& folder) {
    if (urls) urls->launch(QUrl::fromLocalFile(QString::fromStdString(folder)));
  };
  DesktopShellService* shell = shell_.get();
  view.settings.exitShell = [shell] { (void)shell->exitShellCleanly(); };
  view.about = AboutBuild{deps_.build.version,
                          deps_.build.gitRevision,
                          deps_.build.gitBranch,
                          deps_.build.buildTime,
                          core->coreLibInfoLoaded() ? std::optional(core->coreLibInfo().version) : std::nullopt,
                          core->coreLibInfoLoaded() ? std::optional(core->coreLibInfo().buildTime) : std::nullopt};
  view.urls = urls;
  // Made once and reused. The tab builder below keeps the raw pointer and can be called long after
  // this function has returned.
  if (!userTabApi_) userTabApi_ = std::make_unique<CoreUserTabApi>(*core);
  UserTabApi* api = userTabApi_.get();
  Timers* timers = deps_.timers;
  view.userTab = [api, timers](QWidget* parent) {
    auto* model = new UserTabModel(*api, {});
    QWidget* tab = makeUserTab(model, timers, parent);
    QPointer<QWidget> anchor(tab);
    // The questions open over the window that shows the tab.
    UserTabModel::Dialogs dialogs;
    // Once the tab is gone nobody can answer, so the question counts as declined and no account is
    // switched without a yes. Logout follows the same rule.
    dialogs.confirmSwitch = [anchor](const QStringList& reasons) {
      return anchor ? askSwitchDialog(anchor->window(), reasons) : Future<bool>::done(false);
    };
    dialogs.confirmLogout = [anchor] { return anchor ? askLogoutDialog(anchor->window()) : Future<bool>::done(false); };
    model->setDialogs(std::move(dialogs));
    (void)model->refresh();
    return tab;
  };
  return view;
}

namespace {

// Runs `next` at the turn of the event loop after `window` was first drawn.
class AfterFirstPaint final : public QObject {
 public:
  // Two triggers race, the first expose and a timer of two seconds, and the first one wins. The
  // object belongs to the window: if the window is destroyed before either, `next` is dropped with
  // it.
  AfterFirstPaint(QWindow* window, std::function<void()> next) : QObject(window), next_(std::move(next)) {
    window->installEventFilter(this);
    // A window the display never exposes (minimised at once) still gets its tool.
    QTimer::singleShot(kLatestMs, this, [this] { fire(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The backing store is drawn while the expose event is handled: a call queued now runs after it.
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) fire();
    // The filter only watches. Swallowing the expose event would keep the window from being drawn.
    return false;
  }

 private:
  static constexpr int kLatestMs = 2000;
  // Emptying `next_` makes the second trigger do nothing. The call is queued on the application
  // object because this one deletes itself right after and would take a timer bound to it along.
  void fire() {
    if (!next_) return;
    QTimer::singleShot(0, QCoreApplication::instance(), std::exchange(next_, nullptr));
    deleteLater();
  }
  std::function<void()> next_;
};

}  // namespace

// What waits until the user has a window: the long loads of the screens (held since the shell
// started, so the shown screen's own calls go first) and the tool's copy (tens of megabytes on a
// first start).
void Startup::afterFirstPaint() {
  // The work runs in a later turn of the event loop, when Startup may already be gone, so the
  // lambda gets a weak pointer and its own copy of the install data.
  QPointer<Startup> self(this);
  Promise<Unit> ended = cliInstalled_;
  std::optional<CliInstallDeps> install;
  // Source and target are both needed. A home of /home/u gives the target
  // /home/u/.local/bin/vostrelcli; without either provider the install is skipped.
  if (deps_.homeDirEnv && deps_.bundledCliPath) {
    const std::string home = deps_.homeDirEnv();
    install = CliInstallDeps{deps_.bundledCliPath(), home + "/.local/bin/vostrelcli", home, deps_.timers,
                             kCliProbeTimeoutMs};
  }
  auto run = [self, install, ended] {
    if (!self) return;
    // Comes before the check for the tool, so it happens with or without an install.
    // continueStartup() put this hold on, and screens wait for its release.
    self->core_->releaseLongLoads();
    if (!install) return ended.resolve(Unit{});
    installCliIfNeeded(*install).then([ended](const Result<Unit>&) { ended.resolve(Unit{}); });
  };
  // The planner's window is preferred, then the engine's, and with neither visible there is
  // nothing to wait for. Only a native window not yet exposed gets the paint watcher; in the other
  // cases the work is queued for the next turn.
  QWidget* shown = tabsWindow_ && tabsWindow_->widget()->isVisible() ? tabsWindow_->widget()
                   : deps_.engine->view() && deps_.engine->view()->window()->isVisible() ? deps_.engine->view()->window()
                                                                                          : nullptr;
  QWindow* handle = shown ? shown->windowHandle() : nullptr;
  if (handle && !handle->isExposed()) {
    new AfterFirstPaint(handle, std::move(run));
  } else {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(run));
  }
}

// Wires a new root app to the services. It runs once for each root, either for the engine's view
// or with the planner's window as parent, so the process-wide parts it sets, such as page tracking
// and the description screens, are set again for the newest app.
std::unique_ptr<RootApp> Startup::makeRootApp(QWidget* parent) {
  CoreService* core = core_.get();
  RootAppDeps d;
  d.core = core;
  d.timers = deps_.timers;
  d.pageTransitions = deps_.pageTransitions;
  // The pending tab and text go in by address, so a value stored after this call is still seen; in
  // return the root app must not outlive Startup.
  d.pendingInitialTab = &pendingInitialTab_;
  d.pendingSharedText = &pendingSharedText_;
  d.screens = &screens_;
  d.hooks.disarmSentinel = [core] { core->disarmSentinel(); };
  NavTracking::attach(core, deps_.timers);
  d.observers = {&navObserver_, &BugFeedbackRouteObserver::instance(), &enhancedRouteObserver()};
  d.hooks.enterPage = [](const QString& id) {
    if (const NavPage* page = NavPages::byId(id.toStdString())) NavTracking::enter(*page);
  };
  d.hooks.leavePage = [](const QString& id) {
    if (const NavPage* page = NavPages::byId(id.toStdString())) NavTracking::leave(*page);
  };
  d.hooks.setCurrentRoute = [](const QString& route) { BugFeedbackRouteObserver::instance().setCurrentRoute(route); };
  d.onResumed = [core] {
    const BoundLogger log = freshLogger();
    // The query decides itself whether it is due, so it can be asked at each resume. Failures end
    // in the log.
    AssistantFacade(*core).queryBalanceIfDue(TraceContext::create()).then([log](const Result<Unit>& r) {
      if (!r) log.error("[BalanceAuto] resume trigger failed: " + r.error().text());
    });
  };
  d.links = deps_.engine->plugins().get<engine::AppLinksPlugin>();
  d.parseDeepLink = [core](const std::string& uri) { return UploadFacade(*core).parseDeepLink(uri); };
  d.createShareSession = [core](const std::string& text) {
    return AssistantFacade(*core).createSession(TraceContext::create(), "", text).map([](const ChatSession& s) {
      return Result<SharedSession>(SharedSession{s.uuid, s.id});
    });
  };
  d.poller = poller_;
  d.sync = sync_;
  // The stored consent, not the one read at start: a root built after the user agreed asks no more.
  if (prefs_ && ConsentService(*prefs_).isConsented()) {
    d.initializeAnalytics = [this] { (void)analytics_.initialize(); };
  } else {
    // Agreeing does two things: the consent is stored in the preferences, and the gate is marked.
    // The steps queued by continueStartup() with onConsent() wait for the gate, so leaving out the
    // second would hold them back although the answer was saved.
    d.askConsent = [this](QWidget* window) {
      ConsentDialogActions actions;
      // The policy page opens in a dialog over the consent dialog; a route would lie under it.
      actions.openPolicy = [window](PolicyPage page) {
        QWidget* modal = QApplication::activeModalWidget();
        showPolicyDialog(modal ? modal : window, page);
      };
      engine::PreferencesPlugin* prefs = prefs_;
      PrivacyGate* gate = gate_.get();
      actions.setConsented = [prefs] { return ConsentService(*prefs).setConsented(); };
      actions.markConsented = [gate] { return gate->markConsented(); };
      PrivacyConsentDialog::show(window, std::move(actions)).then([this](const Result<bool>& agreed) {
        console(agreed && *agreed ? "[Consent] User agreed — analytics initialized"
                                  : "[Consent] User declined — will re-prompt on next launch");
      });
    };
  }
  // Without a settings store the hook stays unset. The store and the core are captured raw and
  // have to outlive the root app.
  if (SettingsStore* store = settings_.get()) {
    d.hooks.invalidateCockpit = [core, store](ProviderContainer& c) { invalidateCockpitData(c, *core, *store); };
  }
  d.wrap = [this](QWidget* window, Navigator& navigator) { installDevOverlays(window, navigator); };
  d.wrapTab = [](const MainTab& tab, QWidget* button, std::function<void()> onPicked) {
    return pickTabTarget(tab.controlId, tab.controlLabel, tab.pageId, button, std::move(onPicked));
  };
  std::unique_ptr<RootApp> app = buildRootApp(std::move(d), parent);
  // Every page below reads pick mode through the app, also when it is framed in another window.
  PickModeScope::install(app.get());
  // The editors' suggestions read this app's lists.
  registerDescriptionScreens(screens_, *core, *deps_.timers, &app->container(), prefs_);
  QPointer<RootApp> root(app.get());
  // The app is the connection's context object, so a root that was replaced and deleted earlier is
  // no longer called; only a living one is detached at quit.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, app.get(), [root] {
    if (root) root->detach();
  });
  return app;
}

// The sync client, in the order the mode needs: the mode from the preferences, the loop hooks,
// the stop when sync turns off, the head poller, then the account key and the root builder.
void Startup::installSyncClient() {
  auto& mode = SyncMode::instance();
  mode.loadFromPrefs(prefs_);
  sync_ = &SyncController::make(*core_, prefs_, *deps_.timers);
  sync_->installLoopHooks(*events_);
  sync_->installStopOnDisable();
  poller_ = &HeadPoller::make(*deps_.timers);
  CoreService* core = core_.get();
  SyncController* sync = sync_;
  // The poller gets its work as functions, which hold the core and the controller by raw pointer.
  // They are set before attach(), so it is never attached without them.
  poller_->headFn = [core] { return core->syncHead(TraceContext::create()); };
  poller_->runOnceFn = [sync] { return sync->runOnce(SyncRoundTrigger::poll); };
  poller_->pendingRoundFn = [sync](bool afterFailures) { return sync->pushWaitingChanges(afterFailures); };
  SettingsStore* store = settings_.get();
  auto& period = SyncPollConfig::instance();
  // The accessors go in before `seconds()` is asked below, so that the period can come from the
  // stored setting.
  period.readFn = [store](const std::string& key) { return store->get(key); };
  period.writeFn = [store](const std::string& key, const std::string& value) { return store->set(key, value); };
  poller_->attach(mode.enabled(), period.seconds(), &sync_->databaseSwitchedHook);
  mode.loadAccountKeyFromPrefs(prefs_);
  // The controller gets the same builder as the migration screen: a root app asked for by either
  // ends in runRootApp().
  sync_->rootAppBuilder = rootAppBuilder_;
  SyncMigration::core = core;
  // Creates `devMode_`, whose raw pointer goes into the screens' env just below. Moved after that,
  // the screens would get null.
  installDevTools();
  AppScreensEnv screens;
  screens.core = core;
  screens.timers = deps_.timers;
  screens.prefs = prefs_;
  screens.plugins = deps_.engine ? &deps_.engine->plugins() : nullptr;
  screens.settings = store;
  screens.sync = sync_;
  screens.activity = activity_.get();
  screens.carousel = &carousel_;
  screens.onboardingTick = &onboardingSeededTick_;
  screens.pendingInitialTab = &pendingInitialTab_;
  screens.devMode = devMode_.get();
  // Looked up at each use: no root app exists yet, and a later one can replace the first.
  screens.providers = [this]() -> ProviderContainer* {
    RootApp* root = rootApp();
    return root ? &root->container() : nullptr;
  };
  // Put together on demand, because the core's version info is loaded only after the database has
  // been opened, well after this function.
  screens.build = [this] {
    const CoreLibInfo& info = core_->coreLibInfo();
    return AboutBuild{deps_.build.version, deps_.build.gitRevision, deps_.build.gitBranch, deps_.build.buildTime,
                      info.version, info.buildTime};
  };
  screens.devModeScreen = [this]() -> QWidget* { return new DevModeScreen(devActionEnv(), openAbout); };
  pickerViews_ = registerAppScreens(screens_, screens);
  // The full qualification picks the free function; the bare name is the callable being set. The
  // lambda above reads it when a developer screen opens, so setting it here is early enough.
  openAbout = [](QWidget* from) { ::vostrel::app::openAbout(from); };
  {
    const StatsOpeners stats = statsOpeners(*core, *deps_.timers);
    devOpeners_.aiResponseTime = stats.aiResponseTime;
    devOpeners_.rpcLog = stats.rpcLog;
    devOpeners_.cosUploadStats = stats.uploadStats;
    devOpeners_.mockLogin = [](QWidget* from) { openMockLogin(from); };
    devOpeners_.archiveSettings = [store](QWidget* from) {
      return showArchiveSettingsDialog(from, *store).map([](const int&) { return Result<Unit>(Unit{}); });
    };
  }
  syncTagsRevision = &sync_->tagsRevision();
  TaskFacade::syncModeProbe = [] { return SyncMode::instance().isEnabled(); };
  TaskFacade::cloudNumberWatch = [](const std::string& uuid) {
    if (CloudNumbers::exists()) CloudNumbers::instance().schedule(uuid);
  };
}

// Ends the upgrade, the retry after damage and the rebuilds asked for by the sync controller. Each
// new root app gets any waiting link at the end, since followLink() may have stored one while
// there was no root.
void Startup::runRootApp() {
  watchNetwork();
  // A planner window can exist while the outcome is shell or failure. Under root the engine's view
  // is itself the planner and is replaced in place.
  if (tabsWindow_ && outcome_ != Outcome::root) {
    // The planner has its own window beside the shell: the new root app goes there, and the
    // settings window stays the settings window instead of becoming a second planner.
    console("the planner's window takes the new root app");
    tabsWindow_->setView(makeRootApp(tabsWindow_->widget()));
    shell_->showWindow();
  } else {
    runApp(makeRootApp(), Outcome::root);
  }
  deliverPendingLink();
}

// Both halves in one turn, for a link that needs the planner. At start continueStartup() calls
// them in separate turns instead, with the settings window shown in between.
void Startup::runTabsWindow() {
  makeTabsWindow();
  showTabsWindow();
}

// Builds the window without showing it. The pending tab changes only the log line here; the root
// app picks it up through the address it was given.
void Startup::makeTabsWindow() {
  if (pendingInitialTab_) {
    console(fmt::format("VOSTREL_SHOW_TAB opens the main tabs on tab {}", *pendingInitialTab_));
  } else {
    console("a link opens the main tabs");
  }
  // The window comes first because its widget is the parent of the root app.
  tabsWindow_ = std::make_unique<TabsWindow>(prefs_);
  tabsWindow_->setView(makeRootApp(tabsWindow_->widget()));
}

void Startup::showTabsWindow() {
  // The shell learns of the planner's window before it is asked to show one, and the link follows
  // once both are done.
  shell_->useAppWindow(tabsWindow_.get());
  shell_->showWindow();
  deliverPendingLink();
}

// The outcome tells where to look: under root it is the engine's view, otherwise only the
// planner's window can hold one. The cast gives null while that window shows the failure screen,
// so callers have to check.
RootApp* Startup::rootApp() const {
  if (outcome_ == Outcome::root) return qobject_cast<RootApp*>(deps_.engine->view());
  return tabsWindow_ ? qobject_cast<RootApp*>(tabsWindow_->view()) : nullptr;
}

// Everything after a successful init, one step at a time: version info, identity, launch event,
// shared text, shell, windows. A step that fails does not stop the next, and the future resolves
// only when the windows have been put up.
Future<Unit> Startup::continueStartup() {
  Promise<Unit> done;
  core_->loadCoreLibInfo().then([this, done](const Result<Unit>& loaded) {
    if (!loaded) console("Core lib version failed: " + loaded.error().text());
    const CoreLibInfo& info = core_->coreLibInfo();
    // Doubled braces print as single ones: version 1.2 built at noon gives {version: 1.2,
    // build_time: noon}.
    console(fmt::format("Core lib version: {{version: {}, build_time: {}}}", info.version, info.buildTime));
    // Nothing is pending for an offline import on the desktop.
    freshLogger().info(fmt::format("App started — version={} git={} build={} core={} core_build={}",
                                   deps_.build.version, deps_.build.gitRevision, deps_.build.buildTime, info.version,
                                   info.buildTime));
    CoreService* core = core_.get();
    OnboardingBoot boot{*settings_, onboardingSeededTick_};
    gate_->onConsent([boot, core] { return runOnboardingBoot(boot, *core); });
    poller_->start();
    (void)carousel_.load(*settings_);

    auto afterIdentity = [this, done] {
      // The launch event; dropped while analytics is not initialised.
      analytics_.logEvent({{"is_cold_start", "true"}}).then([this, done](const Result<Unit>&) {
      readSharedText().then([this, done](const Result<Unit>&) {
        QDateTime startTime = deps_.now();
        {
          core_->holdLongLoads();
          shell_->start().then([this, done, startTime](const Result<Unit>&) {
            // In three turns of the event loop, so that none holds the interface long: the settings
            // window's view, the planner's window when one opens at start, then both go up.
            auto window =
                std::make_shared<std::unique_ptr<QWidget>>(makeShellWindowView(shellWindowDeps(startTime)));
            // The view travels in a shared_ptr around its unique_ptr, so that copyable lambdas can
            // carry it through the turns. It is moved out once, in the last one; if that turn does
            // not come, the last lambda to go deletes it.
            QTimer::singleShot(0, this, [this, done, window] {
              bool planner = false;
              // A main tab named at start: the planner runs too, in its own window.
              if (auto tab = mainTabForShowTabEnv(deps_.showTabEnv ? deps_.showTabEnv() : std::nullopt)) {
                pendingInitialTab_ = *tab;
                planner = true;
              } else if (auto* appLinks = deps_.engine->plugins().get<engine::AppLinksPlugin>()) {
                // The start's link is followed on every start: the planner's window opens for it.
                if (auto link = appLinks->takeInitialLink()) {
                  // Marked as the link that started the program. deliverPendingLink() passes the
                  // mark on and clears it.
                  pendingLink_ = *link;
                  pendingLinkCold_ = true;
                  planner = true;
                }
              }
              if (planner) makeTabsWindow();
              QTimer::singleShot(0, this, [this, done, window, planner] {
                // Head polling runs only while the window's application is in front.
                SyncPoller* poller = poller_;
                // The settings window's view is the context, so the connection ends with it.
                // `window->get()` has to be read before the next step, which moves the view out
                // and leaves null behind.
                QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window->get(),
                                 [poller](Qt::ApplicationState s) { poller->onLifecycleState(lifecycleOf(s)); });
                runApp(std::move(*window), Outcome::shell);
                if (planner) showTabsWindow();
                // A link handed over while starting.
                if (pendingLink_ && !tabsWindow_) runTabsWindow();
                afterFirstPaint();
                done.resolve(Unit{});
              });
            });
          });
        }
      });
      });
    };
    std::string dbPath = dbPath_;
    auto rawId = deps_.deviceRawId ? deps_.deviceRawId() : std::string();
    // With consent at launch the identity step finishes before the launch event. Without it,
    // identity and analytics are queued on the gate in that order, and the start goes on without
    // waiting for them.
    if (consentedAtStart_) {
      ensureDeviceIdentity(*core, dbPath, rawId).then([afterIdentity](const Result<Unit>&) { afterIdentity(); });
    } else {
      gate_->onConsent([core, dbPath, rawId] { return ensureDeviceIdentity(*core, dbPath, rawId); });
      AnalyticsInitializer* analytics = &analytics_;
      gate_->onConsent([analytics] { return analytics->initialize(); });
      afterIdentity();
    }
  });
  return done.future();
}

// Made anew for each developer screen, so it carries the openers and services as they stand then.
// Parts that do not exist leave their action unset, and fillDefaults() comes last so that it finds
// the values set here.
DevActionEnv Startup::devActionEnv() {
  DevActionEnv env;
  env.core = core_.get();
  env.timers = deps_.timers;
  if (SettingsStore* store = settings_.get()) {
    env.readSetting = store->reader();
    env.writeSetting = store->writer();
  }
  env.prefs = prefs_;
  env.files = deps_.engine->plugins().get<engine::FilePickerPlugin>();
  env.share = deps_.engine->plugins().get<engine::SharePlugin>();
  env.credentials = deps_.engine->plugins().get<engine::CredentialStorePlugin>();
  env.now = deps_.now;
  if (SyncController* sync = sync_) env.stopSyncLoop = [sync] { return sync->stopLoop(true); };
  env.openers = devOpeners_;
  env.openRestore = openRestoreScreen;
  if (CoreService* core = core_.get()) env.openDataUsage = [core](QWidget* from) { openDataUsage(from, *core); };
  env.fillDefaults();
  return env;
}

// Called by installSyncClient() before the screens are registered. The notifiers made here stay in
// Startup, because installDevOverlays() hands them to the overlays by raw pointer.
void Startup::installDevTools() {
  CoreService* core = core_.get();
  devMode_ = std::make_unique<DevModeNotifier>(prefs_, deps_.now, [] { PickMode::reset(); });
  ShakeFeedbackNotifier::Deps f;
  f.timers = deps_.timers;
  f.now = deps_.now;
  const std::string version = deps_.build.version;
  f.appVersion = [version]() -> std::optional<std::string> { return version; };
  f.gitRevision = deps_.build.gitRevision;
  f.platform = "linux";
  f.create = ShakeFeedbackNotifier::coreCreate(*core);
  shakeFeedback_ = std::make_unique<ShakeFeedbackNotifier>(std::move(f));
  pageContext_ = std::make_unique<CurrentPageContextNotifier>(CurrentPageContextNotifier::coreOf(*core));
  motion_ = std::make_unique<DesktopMotionSource>();
  // The env is made at each opening, so openers the merge fills later are seen.
  devEntries_.devMode = [this](QWidget* from) { pushDevModeScreen(from, devActionEnv(), openAbout); };
  devEntries_.lab = [this, core](QWidget* from) {
    pushLabScreen(from, LabDeps::of(*core, deps_.engine->plugins().get<engine::SharePlugin>(), deps_.timers));
  };
}

// Reached through `d.wrap`, so each new root app gets overlays of its own over shared notifiers.
// Without `devMode_` there is nothing to attach.
void Startup::installDevOverlays(QWidget* window, Navigator& navigator) {
  if (!devMode_) return;
  // Static because the wrapper keeps the address after this function has returned.
  static platform::SystemClipboard clipboard;
  ShakeFeedbackWrapperDeps o;
  o.timers = deps_.timers;
  o.devMode = devMode_.get();
  o.feedback = shakeFeedback_.get();
  Navigator* nav = &navigator;
  // The navigator is no QPointer here, so its window stands in for it: once the window is gone the
  // overlays get null instead of a stale address. This holds only while a navigator lives as long
  // as its window.
  QPointer<QWidget> alive(window);
  o.navigator = [nav, alive]() -> Navigator* { return alive ? nav : nullptr; };
  o.makeDevModeScreen = [this]() -> QWidget* { return new DevModeScreen(devActionEnv(), openAbout); };
  o.pageContext = pageContext_.get();
  o.clipboard = &clipboard;
  o.gate = gate_.get();
  o.motion = motion_.get();
  o.haptics = &haptics_;
  new ShakeFeedbackWrapper(window, std::move(o));
}

}  // namespace vostrel::app
