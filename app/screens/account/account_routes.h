#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/screens/about/about_screen.h"
#include "app/state/settings_store.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/consent_dialog.h"

class QDialog;

namespace vostrel::engine {
class PluginRegistry;
}

// The account and about screens' routes and the openers the profile tab calls.
namespace vostrel::app {

class AccountFacade;
class AccountSessionNotifier;
class AppSecretNotifier;
class CoreService;
class CurrentUserNotifier;
class DevModeNotifier;
class FfiActivity;
class ScreenRegistry;
class SyncClient;
class WechatAuthService;
class WechatBridge;

struct AccountScreensEnv {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  SyncClient* sync = nullptr;
  // Where a login asks the next main navigation to open.
  std::optional<int>* pendingInitialTab = nullptr;
  engine::PluginRegistry* plugins = nullptr;
  FfiActivity* activity = nullptr;
  SettingsStore::Reader settings;
  // The build's rows; read when the about screen opens, after the core's version is known.
  std::function<AboutBuild()> build;
  // The developer-mode switch the about icon flips; one for the whole application.
  DevModeNotifier* devMode = nullptr;
  // The shared page title that creates a task when held; none keeps plain titles.
  std::function<QWidget*(QLabel* title, const NavPage& page, QWidget* parent)> pageTitle;
};

// The account states the screens share: one session, one current user and one key list.
class AccountHub {
 public:
  explicit AccountHub(AccountScreensEnv env);
  ~AccountHub();
  AccountSessionNotifier& session() { return *session_; }
  CurrentUserNotifier& user() { return *user_; }
  AppSecretNotifier& keys() { return *keys_; }
  const AccountScreensEnv& env() const { return env_; }

 private:
  AccountScreensEnv env_;
  std::unique_ptr<AccountFacade> facade_;
  std::unique_ptr<AccountSessionNotifier> session_;
  std::unique_ptr<CurrentUserNotifier> user_;
  std::unique_ptr<AppSecretNotifier> keys_;
};

// Makes the hub the openers use and registers the routes "/user-info", "/account-detail",
// "/bind-email", "/mock-login", "/about", "/version-info", "/privacy" and "/terms".
void registerAccountScreens(ScreenRegistry& screens, AccountScreensEnv env);
// The hub registered last; null before.
AccountHub* accountHub();
// Drops the hub (tests, and the end of the run).
void resetAccountScreens();

// Openers: each pushes its screen on the navigator of `from` as a tracked route; nothing happens
// without a navigator or before registration.
void openUserInfo(QWidget* from);
void openAccountDetail(QWidget* from);
void openMockLogin(QWidget* from);
void openAbout(QWidget* from);
void openVersionInfo(QWidget* from);
void openPolicyPage(QWidget* from, PolicyPage page);
// The policy page in a modal dialog over `over` (the consent dialog, which a route would lie under).
void showPolicyDialog(QWidget* over, PolicyPage page);
// That dialog around a policy screen already made (the gallery and tests make it directly).
QDialog* policyDialog(QWidget* over, PolicyPage page, QWidget* screen);

// The screens as the routes build them; the gallery and tests make them directly.
QWidget* makeUserInfoScreen(AccountHub& hub, QWidget* parent = nullptr);
QWidget* makeAccountDetailScreen(AccountHub& hub, QWidget* parent = nullptr);
QWidget* makeBindEmailScreen(AccountHub& hub, QWidget* parent = nullptr);
QWidget* makeMockLoginScreen(AccountHub& hub, QWidget* parent = nullptr);
QWidget* makeAboutScreen(AccountHub& hub, QWidget* parent = nullptr);

}  // namespace vostrel::app
