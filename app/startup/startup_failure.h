#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/channel/plugins.h"
#include "app/support/future.h"

namespace vostrel::app {

// State of the start-up failure screen: what is known about the installation, the retry of the
// core start and the three exports of backup, database files and logs.
class StartupFailureModel final : public QObject {
  Q_OBJECT

 public:
  struct Deps {
    std::string dbPath;
    engine::PreferencesPlugin* prefs = nullptr;
    std::string errorText;
    // The failed start's reply code ("DB_DAMAGED", "DB_NEWER", "DB_EMPTY", "DB_FOREIGN", "MIGRATE_ERROR", ...).
    std::string errorCode;
    // The retry of the core start and the rest of start-up.
    std::function<Future<Unit>()> retry;
    engine::SharePlugin* share = nullptr;
    std::function<Result<std::string>()> logDirectory;
    std::function<std::string()> temporaryDirectory;
    std::function<QDateTime()> now;
    std::function<void(const std::string&)> console;
  };

  // Why the start failed: the screen's headline and its buttons follow it.
  enum class Cause { upgrade, damaged, newer, empty, diskFull, unopened, foreign };

  explicit StartupFailureModel(Deps deps, QObject* parent = nullptr);

  Cause cause() const { return cause_; }
  // The sentence under the title: what happened and what to do.
  QString headline() const;

  bool retrying() const { return retrying_; }
  bool exporting() const { return exporting_; }
  bool busy() const { return retrying_ || exporting_; }
  const std::optional<std::string>& retryError() const { return retryError_; }
  const std::string& errorText() const { return deps_.errorText; }

  // "版本：0.3.708+2708（上次 0.3.700+2700）"
  QString versionText() const;
  QString dbSummary() const;
  QString backupText() const;

  void retry();
  // An empty data file only: moves it aside under a dated name, then starts again on a new one.
  void startAnew();
  void shareBackup();
  void shareCurrentDB();
  void shareLog();

 signals:
  void changed();
  void toast(const QString& text);

 private:
  void runExport(const std::string& label, std::function<Future<Unit>()> action);
  Future<Unit> share(const QStringList& files, const QString& text);
  void recordRetryFailure(const CoreError& error);

  Deps deps_;
  Cause cause_ = Cause::upgrade;
  bool retrying_ = false;
  bool exporting_ = false;
  std::optional<std::string> retryError_;
};

// The screen over the model; it only shows the state and forwards the buttons.
std::unique_ptr<QWidget> makeStartupFailureScreen(std::unique_ptr<StartupFailureModel> model);

}  // namespace vostrel::app
