/*
 * Runs the desktop process from its start to its end. An instance that gets the lock goes on to
 * start, which sets up the message handler, the window and the tray; one that finds the lock held
 * has prepareAlreadyRunningNotice instead. A terminate message, the tray's quit item and, without
 * a tray, a closed window lead start's instance to one exit path: wait for open edits, close the
 * core, destroy the windows, release the lock, end the process. The window and tray objects are
 * not owned and must outlive this service, whose destructor still calls them.
 */
#include "app/shell/desktop_shell_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core_bridge/app_logger.h"

namespace vostrel::app {

// Serves a process that found another instance running: a close ends it at once, with no edits or
// core to look after.
class DesktopShellService::ExitOnClose final : public engine::WindowListener {
 public:
  explicit ExitOnClose(std::function<void(int)> exitProcess) : exitProcess_(std::move(exitProcess)) {}
  void onWindowClose() override { exitProcess_(0); }

 private:
  std::function<void(int)> exitProcess_;
};

// onWindowClose does not say which window was closed. The service itself listens to the shell
// window, so the planner's window gets this listener, which passes its own window on.
class DesktopShellService::AppWindowClose final : public engine::WindowListener {
 public:
  AppWindowClose(DesktopShellService& shell, engine::WindowManagerPlugin* window) : shell_(shell), window_(window) {}
  void onWindowClose() override { shell_.closeRequested(window_); }

 private:
  DesktopShellService& shell_;
  engine::WindowManagerPlugin* window_;
};

DesktopShellService::DesktopShellService(Deps deps) : deps_(std::move(deps)) {}

DesktopShellService::~DesktopShellService() {
  if (listening_) {
    if (deps_.tray) deps_.tray->removeListener(this);
    deps_.window->removeListener(this);
  }
  if (exitOnClose_) deps_.window->removeListener(exitOnClose_.get());
  if (appWindow_) appWindow_->removeListener(appWindowClose_.get());
  releaseLock();
}

// Closing the descriptor gives up the lock; the file stays on disk. Both the exit and the
// destructor come here, and the -1 makes a second call do nothing.
void DesktopShellService::releaseLock() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

bool DesktopShellService::trayAvailable() const {
  return deps_.tray && deps_.tray->available();
}

void DesktopShellService::useAppWindow(engine::WindowManagerPlugin* window) {
  // The old window must let go of its listener before the new listener replaces and destroys it.
  if (appWindow_) appWindow_->removeListener(appWindowClose_.get());
  appWindow_ = window;
  appWindowClose_ = std::make_unique<AppWindowClose>(*this, window);
  window->setPreventClose(true);
  window->addListener(appWindowClose_.get());
}

Result<bool> DesktopShellService::acquireSingleInstanceLock() {
  std::string path = lockPath();
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return fail(CoreError::io("cannot create " + parent.string() + ": " + ec.message()));
  // Close-on-exec keeps programs started from here from inheriting the descriptor and holding the
  // lock after this process has ended.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(CoreError::io("cannot open " + path + ": " + std::strerror(errno)));
  // flock treats two opens of one file as rivals even within a process, so an earlier descriptor
  // must be closed before the new one asks for the lock.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  int err = errno;
  if (err == EWOULDBLOCK) return false;
  return fail(CoreError::io("cannot lock " + path + ": " + std::strerror(err)));
}

void DesktopShellService::prepareAlreadyRunningNotice() {
  auto exitProcess = deps_.exitProcess;
  deps_.messenger->setHandler(channel::Side::interface, channel::kShellChannel,
                              [exitProcess](const channel::MethodCall& call, channel::ReplyCallback reply) {
                                reply(channel::Reply::success());
                                // This process never started the core: nothing to close.
                                if (call.method == "terminate") exitProcess(0);
                              });
  deps_.window->ensureInitialized();
  deps_.window->setPreventClose(true);
  exitOnClose_ = std::make_unique<ExitOnClose>(exitProcess);
  deps_.window->addListener(exitOnClose_.get());
}

Future<Unit> DesktopShellService::start() {
  // A retry of start-up after the shell came up must not install everything twice.
  if (started_) return Future<Unit>::done(ok());
  // Set before the window is ready, so a second call made during the wait also returns at once.
  started_ = true;
  deps_.messenger->setHandler(channel::Side::interface, channel::kShellChannel,
                              [this](const channel::MethodCall& call, channel::ReplyCallback reply) {
                                // Replies before exiting, because the exit can end the process
                                // before this handler returns.
                                reply(channel::Reply::success());
                                if (call.method == "terminate") exitShellCleanly();
                              });
  deps_.window->ensureInitialized();
  Promise<Unit> done;
  engine::WindowOptions options{QSize(420, 560), true, "Vostrel"};
  deps_.window->waitUntilReadyToShow(options, [this, done] {
    if (auto tab = shellTabForShowTabEnv(deps_.showTabEnv ? deps_.showTabEnv() : std::nullopt)) {
      deps_.tabRequest->set(*tab);
    }
    const std::optional<std::string> showTab = deps_.showTabEnv ? deps_.showTabEnv() : std::nullopt;
    // Without a tray the window is all the user has, unless the planner's window takes its place;
    // a named main tab also takes the place of the shown settings window.
    const bool mainTab = mainTabForShowTabEnv(showTab).has_value();
    const bool standsInForTray = !trayAvailable() && !mainTab;
    const bool asked = !mainTab && shellEnvFlagEnabled(deps_.showWindowEnv ? deps_.showWindowEnv() : std::nullopt);
    // With a tray and neither variable set the window starts hidden; without a tray it starts
    // shown. A named main tab hides it in both cases, even when the window variable asks for it.
    if (standsInForTray || asked) {
      deps_.window->show();
    } else {
      deps_.window->hide();
    }
    deps_.window->setPreventClose(true);
    if (deps_.tray) deps_.tray->addListener(this);
    deps_.window->addListener(this);
    listening_ = true;
    deps_.updates->registerEventHandler();
    if (deps_.tray) {
      deps_.tray->setIcon(deps_.trayIconPath, true);
      deps_.tray->setToolTip("Vostrel");
      deps_.tray->setContextMenu(buildTrayMenu());
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// Clicks are matched by key in onTrayMenuItemClick, so a new item needs a branch there. Separators
// have an empty key and match none.
std::vector<engine::TrayMenuItem> DesktopShellService::buildTrayMenu() {
  using engine::TrayMenuItem;
  auto item = [](int id, const char* key, const char* label) {
    return TrayMenuItem{id, key, TrayMenuItem::Type::normal, QString::fromUtf8(label), false};
  };
  auto separator = [](int id) { return TrayMenuItem{id, "", TrayMenuItem::Type::separator, QString(), true}; };
  return {
      item(1, "user", "账号…"),
      item(2, "settings", "打开设置…"),
      separator(3),
      item(4, "open_data", "打开数据目录"),
      item(5, "open_logs", "打开日志目录"),
      separator(6),
      item(7, "check_update", "检查更新…"),
      item(8, "about", "关于 Vostrel"),
      separator(9),
      item(10, "quit", "退出 Vostrel"),
  };
}

void DesktopShellService::onTrayIconMouseDown() {
  if (deps_.tray) deps_.tray->popUpContextMenu();
}

void DesktopShellService::showWindow() {
  bringForward(appWindow_ ? appWindow_ : deps_.window);
}

void DesktopShellService::showSettingsWindow() {
  bringForward(deps_.window);
}

void DesktopShellService::bringForward(engine::WindowManagerPlugin* window) {
  if (window->isMinimized()) window->restore();
  window->show();
  window->focus();
}

void DesktopShellService::onTrayMenuItemClick(const engine::TrayMenuItem& item) {
  const std::string& key = item.key;
  auto openFolder = [this](const std::string& folder) {
    if (deps_.urls) deps_.urls->launch(QUrl::fromLocalFile(QString::fromStdString(folder)));
  };
  if (key == "user" || key == "settings" || key == "about") {
    deps_.tabRequest->set(key == "user" ? ShellTab::user : key == "settings" ? ShellTab::settings : ShellTab::about);
    // These name the settings window's tabs: the planner's window, if open, stays as it is.
    showSettingsWindow();
  } else if (key == "open_data") {
    // Opens the folder that holds the database: for "/data/app/main.db" that is "/data/app".
    openFolder(QFileInfo(QString::fromStdString(deps_.dbPath)).absolutePath().toStdString());
  } else if (key == "open_logs") {
    openFolder(deps_.logFolder);
  } else if (key == "check_update") {
    (void)deps_.updates->checkForUpdates();
  } else if (key == "quit") {
    exitShellCleanly();
  }
}

void DesktopShellService::onWindowClose() {
  closeRequested(deps_.window);
}

// With a tray the window is only hidden, and the application runs on behind the icon.
void DesktopShellService::closeRequested(engine::WindowManagerPlugin* window) {
  if (!trayAvailable()) {
    (void)exitShellCleanly();
    return;
  }
  window->hide();
}

// The steps capture this and may run after the call has returned, so the service must stay alive
// until the process ends.
bool DesktopShellService::exitShellCleanly() {
  return runExit(
      deps_.keepOpenEdits, deps_.closeCore,
      [this]() -> Result<Unit> {
        if (appWindow_) appWindow_->destroy();
        deps_.window->destroy();
        return ok();
      },
      [this](int code) {
        // The core is closed: another instance may take the database at once.
        releaseLock();
        deps_.exitProcess(code);
      });
}

bool DesktopShellService::runExit(const std::function<Future<Unit>()>& keepEdits,
                                  const std::function<Result<Unit>()>& closeCore,
                                  const std::function<Result<Unit>()>& destroyWindow,
                                  const std::function<void(int)>& exitProcess) {
  // Not set back anywhere: one object runs at most one exit, and a second request, such as another
  // click on quit, changes nothing.
  if (exitGuard_) return false;
  exitGuard_ = true;
  // Neither a failing close nor a failing window stops the exit.
  auto swallow = [](const std::function<Result<Unit>()>& step, const char* what) {
    try {
      if (step) {
        if (auto r = step(); !r)
          freshLogger().warn(std::string("[Shell] exit: ") + what + " failed: " + r.error().text());
      }
    } catch (const std::exception& e) {
      freshLogger().warn(std::string("[Shell] exit: ") + what + " failed: " + e.what());
    }
  };
  // Whichever comes first, the kept edits or the bound, ends the process; the other finds it done.
  auto ended = std::make_shared<bool>(false);
  // Captures copies, since the arguments are references that may be gone when the kept edits or
  // the timer call this later. The core closes before the windows go, and the process ends last.
  auto finish = [ended, swallow, closeCore, destroyWindow, exitProcess] {
    if (*ended) return;
    *ended = true;
    swallow(closeCore, "core close");
    swallow(destroyWindow, "window destroy");
    exitProcess(0);
  };
  Future<Unit> kept = Future<Unit>::done(Unit{});
  // If keepEdits throws, kept is still the finished future from above and the exit goes straight
  // on.
  try {
    if (keepEdits) kept = keepEdits();
  } catch (const std::exception& e) {
    freshLogger().warn(std::string("[Shell] exit: keeping the open edits failed: ") + e.what());
  }
  if (kept.ready()) {
    finish();
    return true;
  }
  if (deps_.timers) {
    // The handle is kept in a member so that it outlives this call. The check of ended keeps a
    // late timer from logging a warning after the exit has already run.
    keepBound_ = deps_.timers->start(kKeepEditsMs, [finish, ended] {
      if (*ended) return;
      freshLogger().warn("[Shell] exit: the open edits were not kept within " + std::to_string(kKeepEditsMs) + " ms");
      finish();
    });
  }
  // The result is not looked at: edits that could not be kept end the process just as kept ones
  // do. Without timers the exit waits for this with no bound.
  kept.then([finish](const Result<Unit>&) { finish(); });
  return true;
}

}  // namespace vostrel::app
