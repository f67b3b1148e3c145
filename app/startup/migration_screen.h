#pragma once

#include <QDateTime>
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/channel/plugins.h"
#include "app/core_bridge/core_service.h"

namespace vostrel::app {

// State of the database upgrade screen: the one-way upgrade with a backup copy first.
class MigrationModel final : public QObject {
  Q_OBJECT

 public:
  struct Deps {
    CoreService* core = nullptr;
    std::string dbPath;
    engine::SharePlugin* share = nullptr;
    std::function<std::string()> temporaryDirectory;
    std::function<QDateTime()> now;
    // Replaces the whole application after a successful upgrade.
    std::function<void()> runRootApp;
    // Leaves the application without touching the database.
    std::function<void()> exitApp;
    std::function<Result<Unit>(const std::string& source, const std::string& target)> backup;
  };

  explicit MigrationModel(Deps deps, QObject* parent = nullptr);

  bool migrating() const { return migrating_; }
  const std::optional<std::string>& error() const { return error_; }

  void onMigrate();
  void onExit();
  // Puts the model in a state without running the upgrade, for pictures of the screen.
  void showState(bool migrating, std::optional<std::string> error);

 signals:
  void changed();

 private:
  void failAttempt(const CoreError& error);
  void reopen();

  Deps deps_;
  bool migrating_ = false;
  std::optional<std::string> error_;
};

std::unique_ptr<QWidget> makeMigrationScreen(std::unique_ptr<MigrationModel> model);

}  // namespace vostrel::app
