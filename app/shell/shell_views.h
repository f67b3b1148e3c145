#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/shell/about_tab.h"
#include "app/shell/settings_tab.h"
#include "app/shell/shell_tab.h"
#include "app/shell/update_service.h"

namespace vostrel::app {

// The notice a second instance shows: the application already runs (reached from the tray icon,
// or from its open window where the desktop has no tray); its button ends this process.
std::unique_ptr<QWidget> makeAlreadyRunningView(std::function<void()> quit, bool trayAvailable = true);

// The desktop shell's window: the user, settings and about tabs, kept in step with the tab request.
struct ShellWindowDeps {
  std::string dbPath;
  std::string logFolder;
  QDateTime startTime;
  ShellTabRequest* tabRequest = nullptr;
  UpdateService* updates = nullptr;
  // The settings tab's readings; the paths and start time above are copied in.
  SettingsTabDeps settings;
  AboutBuild about;
  engine::UrlLauncherPlugin* urls = nullptr;
  // Makes the user tab; an empty page without it.
  std::function<QWidget*(QWidget* parent)> userTab;
};
// Only the tab in front is made at once; the others are made when first shown.
std::unique_ptr<QWidget> makeShellWindowView(ShellWindowDeps deps);
// Makes every tab of a shell window not made yet, for those who read a tab without showing it.
void buildEveryShellTab(QWidget* shellWindow);

}  // namespace vostrel::app
