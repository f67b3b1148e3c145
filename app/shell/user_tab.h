#pragma once

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/models/account.h"
#include "app/support/future.h"
#include "app/support/timers.h"

class QWidget;

namespace vostrel::app {

class CoreService;

// The core calls of the user tab; each gets a fresh trace context.
class UserTabApi {
 public:
  virtual ~UserTabApi() = default;
  virtual Future<std::optional<AccountSession>> currentSession() = 0;
  virtual Future<CliAuthStatus> cliAuthStatus() = 0;
  virtual Future<AppSecretView> appSecretStatus() = 0;
  virtual Future<AppSecretView> appSecretCreate() = 0;
  virtual Future<std::string> applyCliAuth(const std::string& env, const std::string& key, const std::string& uid) = 0;
  virtual Future<std::string> clearCliAuth() = 0;
  virtual Future<Unit> logout() = 0;
  virtual Future<std::int64_t> sendLoginCode(const std::string& email) = 0;
  virtual Future<AccountSession> login(const std::string& email, const std::string& code) = 0;
};

class CoreUserTabApi final : public UserTabApi {
 public:
  explicit CoreUserTabApi(CoreService& core) : core_(core) {}
  Future<std::optional<AccountSession>> currentSession() override;
  Future<CliAuthStatus> cliAuthStatus() override;
  Future<AppSecretView> appSecretStatus() override;
  Future<AppSecretView> appSecretCreate() override;
  Future<std::string> applyCliAuth(const std::string& env, const std::string& key, const std::string& uid) override;
  Future<std::string> clearCliAuth() override;
  Future<Unit> logout() override;
  Future<std::int64_t> sendLoginCode(const std::string& email) override;
  Future<AccountSession> login(const std::string& email, const std::string& code) override;

 private:
  CoreService& core_;
};

// The lines of the switch dialog: another account, another environment; empty when none applies.
QStringList switchReasons(const CliAuthStatus& status, const std::string& accountUuid);

// The state of the settings window's user tab: sign-in by e-mail code, the tool's APP key
// authorisation, sign-out. Every step notes the generation it began in; a refresh or a sign-out
// moves it on, and a step of an older generation changes nothing.
class UserTabModel final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kEnv = "prod";

  struct State {
    bool loading = true;
    bool authorizing = false;
    std::optional<std::string> loadError;
    // The load failed because the sign-in expired: signing in again is the way out.
    bool loadNeedsLogin = false;
    std::optional<std::string> actionError;
    std::optional<std::string> notice;
    std::optional<AccountSession> session;
    std::optional<AppSecretView> keys;
    std::optional<CliAuthStatus> cli;
  };

  struct Dialogs {
    // "终端身份将被切换" with the reasons; true for "切换".
    std::function<Future<bool>(const QStringList& reasons)> confirmSwitch;
    // "登出"; true for "登出".
    std::function<Future<bool>()> confirmLogout;
  };

  UserTabModel(UserTabApi& api, Dialogs dialogs, QObject* parent = nullptr);

  const State& state() const { return state_; }
  int generation() const { return generation_; }
  UserTabApi& api() { return api_; }
  void setDialogs(Dialogs dialogs) { dialogs_ = std::move(dialogs); }

  Future<Unit> refresh();
  Future<Unit> reauthorize();
  Future<Unit> logout();
  // After an expired sign-in: the sign-in form in place of the load error.
  void signInAgain();
  // The login's own failure goes back to the caller (the form shows it).
  Future<Unit> submitLogin(const std::string& email, const std::string& code);

 signals:
  void changed();

 private:
  Future<Unit> authorize(const AccountSession& session);
  bool stale(int generation) const { return generation != generation_; }
  void update() { emit changed(); }

  UserTabApi& api_;
  Dialogs dialogs_;
  State state_;
  int generation_ = 0;
};

// The tab's view; rebuilt on every change of the model, which it takes over.
QWidget* makeUserTab(UserTabModel* model, Timers* timers, QWidget* parent);
// The two questions of the tab, as window-modal dialogs.
Future<bool> askSwitchDialog(QWidget* parent, const QStringList& reasons);
Future<bool> askLogoutDialog(QWidget* parent);

}  // namespace vostrel::app
