#pragma once

#include <QDateTime>
#include <QObject>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/cli_installer.h"
#include "app/support/future.h"

namespace vostrel::app {

// What the settings tab reads: the data figures and the command-line tool's state.
struct SettingsTabDeps {
  std::string dbPath;
  std::string logFolder;
  QDateTime startTime;
  std::string coreVersion;    // "" when unknown
  std::string coreBuildTime;  // "" when unknown
  std::function<Future<std::int64_t>()> countTasks;
  std::function<std::string()> home;
  std::function<std::string()> pathEnv;
  std::string bundledCli;
  // Ends when the start's install of the tool has ended; the tool's readings wait for it.
  std::function<Future<Unit>()> cliInstalled;
  Timers* timers = nullptr;
  std::function<QDateTime()> now;
  std::function<void(const QString&)> copyText;
  std::function<void(const std::string& folder)> showFolder;
  std::function<void()> exitShell;
};

// The state behind the settings tab; every reading ends only while the model still exists.
class SettingsTabModel final : public QObject {
  Q_OBJECT
 public:
  struct State {
    std::optional<std::int64_t> taskCount;
    std::optional<std::int64_t> dbSize;
    std::optional<std::string> readError;
    std::string cliFolder;
    std::string cliPath;
    CliInstallState install;
    std::optional<std::string> foreignCli;
    bool folderOnPath = true;
  };

  explicit SettingsTabModel(SettingsTabDeps deps, QObject* parent = nullptr);
  const State& state() const { return state_; }
  const SettingsTabDeps& deps() const { return deps_; }

  Future<Unit> loadReadings();
  // The window came to the front again: the data figures are read anew.
  void readAgainOnShow();
  Future<Unit> loadCliReadings();
  // Ends once no reading runs (at once when none does).
  Future<Unit> idle();

 signals:
  void changed();

 private:
  // A reading started; the returned call ends it and wakes idle() waiters when it was the last.
  std::function<void()> track();

  SettingsTabDeps deps_;
  State state_;
  int running_ = 0;
  int readingsRunning_ = 0;
  std::vector<Promise<Unit>> idleWaiters_;
};

// "59 秒", "12 分钟", "1 小时 1 分钟": whole units from start to now.
std::string uptimeText(std::int64_t seconds);
// The bytes the database takes: its file and its write-ahead log; none (with the reason) when
// either cannot be read.
std::optional<std::int64_t> databaseBytes(const std::string& path, std::string* error = nullptr);
// "—", "1023 B", "1.0 KB", "1.0 MB" (megabytes from there on).
std::string dbSizeText(std::optional<std::int64_t> bytes);
inline constexpr const char* kPathFixCommand = "export PATH=\"$HOME/.local/bin:$PATH\"";

// The tab's view over its model; rebuilt on every change.
QWidget* makeSettingsTab(SettingsTabModel* model, QWidget* parent);

}  // namespace vostrel::app
