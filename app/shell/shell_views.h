#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/shell/shell_tab.h"
#include "app/shell/update_service.h"

namespace vostrel::app {

// The notice a second instance shows: the application already runs; its button ends this process.
std::unique_ptr<QWidget> makeAlreadyRunningView(std::function<void()> quit);

// The desktop shell's window: the user, settings and about tabs, kept in step with the tab request.
struct ShellWindowDeps {
  std::string dbPath;
  std::string logFolder;
  QDateTime startTime;
  ShellTabRequest* tabRequest = nullptr;
  UpdateService* updates = nullptr;
};
std::unique_ptr<QWidget> makeShellWindowView(ShellWindowDeps deps);

}  // namespace vostrel::app
