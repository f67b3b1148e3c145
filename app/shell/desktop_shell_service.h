#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/channel/channel.h"
#include "app/channel/plugins.h"
#include "app/shell/shell_tab.h"
#include "app/shell/update_service.h"
#include "app/support/future.h"
#include "app/support/timers.h"

namespace vostrel::app {

// Holds the process to one instance per database file, puts the tray icon and its menu in
// place, keeps the one window hidden or shown and owns the clean exit.
class DesktopShellService final : public engine::TrayListener, public engine::WindowListener {
 public:
  struct Deps {
    std::string dbPath;
    std::string logFolder;
    channel::Messenger* messenger = nullptr;
    engine::WindowManagerPlugin* window = nullptr;
    engine::TrayPlugin* tray = nullptr;         // optional: no tray, no menu
    engine::UrlLauncherPlugin* urls = nullptr;  // optional
    UpdateService* updates = nullptr;
    ShellTabRequest* tabRequest = nullptr;
    // What open editors still hold is saved or kept as drafts; the exit waits for it before
    // the core closes, at most kKeepEditsMs (the runner forces the end 5 s after asking).
    std::function<Future<Unit>()> keepOpenEdits;
    Timers* timers = nullptr;
    // Closes the core; an error is swallowed by the exit.
    std::function<Result<Unit>()> closeCore;
    // Ends the process with the given code.
    std::function<void(int)> exitProcess;
    std::function<std::optional<std::string>()> showWindowEnv;
    std::function<std::optional<std::string>()> showTabEnv;
    QString trayIconPath;
  };

  static constexpr std::int64_t kKeepEditsMs = 3000;

  explicit DesktopShellService(Deps deps);
  ~DesktopShellService() override;

  const std::string& dbPath() const { return deps_.dbPath; }
  const std::string& logFolder() const { return deps_.logFolder; }
  std::string lockPath() const { return deps_.dbPath + ".lock"; }

  // True when this process now holds the lock on the database's lock file, false when another
  // process holds it; any other failure is an error.
  Result<bool> acquireSingleInstanceLock();
  // Second instance only: "terminate" and the window's close button end the process.
  void prepareAlreadyRunningNotice();
  // First instance: channel handler, window, tray and menu. Completes once the window is set up.
  Future<Unit> start();

  static std::vector<engine::TrayMenuItem> buildTrayMenu();

  // Whether the desktop shows a tray icon. Without one the window stands in for it: it is shown
  // at start and its close button ends the application.
  bool trayAvailable() const;
  // The planner's own window: from now on a link shows it, its close button acts as the shell
  // window's does, and the exit takes it down too.
  void useAppWindow(engine::WindowManagerPlugin* window);

  void onTrayIconMouseDown() override;
  void onTrayMenuItemClick(const engine::TrayMenuItem& item) override;
  void onWindowClose() override;

  // False when an exit is already running; otherwise the process ends once the open edits are
  // kept.
  bool exitShellCleanly();
  bool runExit(const std::function<Future<Unit>()>& keepEdits, const std::function<Result<Unit>()>& closeCore,
               const std::function<Result<Unit>()>& destroyWindow, const std::function<void(int)>& exitProcess);
  // The planner's window once it exists (a link is followed there), else the settings window.
  void showWindow();
  // The settings window, whichever else is open: the tray's account, settings and about items.
  void showSettingsWindow();

 private:
  class ExitOnClose;
  class AppWindowClose;
  // A close request of the shell's window or the planner's.
  void closeRequested(engine::WindowManagerPlugin* window);
  void bringForward(engine::WindowManagerPlugin* window);
  void releaseLock();

  Deps deps_;
  int lockFd_ = -1;
  bool exitGuard_ = false;
  bool listening_ = false;
  bool started_ = false;
  std::unique_ptr<ExitOnClose> exitOnClose_;
  engine::WindowManagerPlugin* appWindow_ = nullptr;
  std::unique_ptr<AppWindowClose> appWindowClose_;
  std::unique_ptr<TimerHandle> keepBound_;
};

}  // namespace vostrel::app
