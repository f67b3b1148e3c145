#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/account.h"
#include "app/nav/nav_registry.h"
#include "app/state/state.h"
#include "app/state/wechat_login.h"
#include "app/support/future.h"
#include "app/support/timers.h"

class QLineEdit;
class QVBoxLayout;

// "个人信息": the local user, sign-in by WeChat or e-mail code, and the command-line tool's APP keys.
namespace vostrel::app {

class AccountSessionNotifier;
class AppSecretNotifier;
class CurrentUserNotifier;
namespace platform {
class Clipboard;
}

inline constexpr int kNicknameMaxCodePoints = 20;

// The refusal of a trimmed nickname, or nothing when it may be saved. Counted in code points: a
// field that counts UTF-16 units would let joined emoji through.
std::optional<std::string> nicknameError(const std::string& trimmed);
// The field takes at most 20 characters as a reader counts them (grapheme clusters).
QString clampToGraphemes(const QString& text, int count);
// "03-05 09:04 创建 · 从未使用", in local time.
std::string appKeySubtitle(const AppSecretItem& item);

enum class AccountNotice { plain, error, success };

struct UserInfoDeps {
  CurrentUserNotifier* user = nullptr;
  AccountSessionNotifier* session = nullptr;
  AppSecretNotifier* keys = nullptr;
  // The WeChat flow (`runWechatLogin` over this screen's service) for "login" or "register".
  std::function<Future<WechatFlowResult>(const std::string& intent)> wechatLogin;
  // Ends a pending WeChat authorisation when the screen closes.
  std::function<void()> cancelWechat;
  std::function<Future<std::string>()> randomName;
  // The local-data gate before an e-mail login; unset lets it through.
  std::function<Future<bool>()> offlineGate;
  platform::Clipboard* clipboard = nullptr;
  std::function<bool()> syncEnabled;
  // Runs an action as a status operation; unset runs it plainly.
  std::function<Future<Unit>(std::optional<std::string> successText, bool reportFailure,
                             std::function<Future<Unit>()> action)>
      statusOp;
  std::function<Future<bool>()> confirmRegister;
  std::function<Future<bool>()> confirmLogout;
  std::function<Future<bool>()> confirmReset;
  std::function<Future<bool>(const std::string& keyPrefix)> confirmRevoke;
  std::function<void(AccountNotice kind, const QString& text, int durationMs)> notice;
  std::function<void()> openAccountDetail;
  // Records a tap of a control of the page; unset records nothing.
  std::function<void(const NavControl& control)> recordTap;
};

// The screen's state, driven headless by tests. Every continuation after a wait checks that the
// state still lives.
class UserInfoState final : public StateNode {
  Q_OBJECT
 public:
  enum class KeyArea { loading, failed, list, legacy, empty };
  enum class UserPhase { loading, failed, ready };

  explicit UserInfoState(UserInfoDeps deps, QObject* parent = nullptr);
  ~UserInfoState() override;

  UserPhase userPhase() const;
  // Invalidates the current user after a failed load.
  void retryUser();
  bool signedIn() const;
  // The user's uuid signed in; empty signed out.
  QString uid() const;
  bool syncOn() const { return deps_.syncEnabled && deps_.syncEnabled(); }
  const std::vector<AppSecretItem>& keys() const;
  std::optional<AccountSession> session() const;
  // The nickname box: the account's name signed in, else the field's text.
  QString shownName() const;
  QString nickname() const { return nickname_; }
  bool nicknameChanged() const { return changed_; }
  bool saving() const { return saving_; }
  bool keyBusy() const { return keyBusy_; }
  bool loggingOut() const { return loggingOut_; }
  bool wechatBusy() const { return wechatBusy_; }
  bool emailBusy() const { return emailBusy_; }
  bool emailFormShown() const { return emailFormShown_; }
  const std::optional<QString>& errorText() const { return error_; }
  // The two login buttons and the registration link.
  bool loginButtonsEnabled() const { return !wechatBusy_ && !emailBusy_; }
  bool emailFormEnabled() const { return !wechatBusy_; }
  KeyArea keyArea() const;
  // The failure tile's subtitle: the core error's code, else "点击重试".
  QString keyFailureSubtitle() const;

  // The first user shown fills the field; later redraws leave it alone.
  void setNotice(std::function<void(AccountNotice, const QString&, int)> notice) { deps_.notice = std::move(notice); }
  void userShown();
  void typeNickname(const QString& text);
  Future<Unit> save();
  Future<Unit> rollName();
  void copyUid();
  Future<Unit> loginWithWechat(const std::string& intent);
  void toggleEmailForm();
  void setEmailBusy(bool busy);
  Future<std::int64_t> sendLoginCode(const std::string& email);
  Future<Unit> submitEmailLogin(const std::string& email, const std::string& code);
  Future<Unit> logout();
  Future<Unit> generateKey();
  Future<Unit> resetKeys(const NavControl& control);
  Future<Unit> revokeKey(const std::string& uuid, const std::string& keyPrefix);
  void copyKey(const QString& text);
  void retryKeys();
  void openAccountDetail();

 private:
  Future<Unit> keyOp(const char* successText, std::function<Future<Unit>()> action);
  Future<Unit> runStatus(std::optional<std::string> successText, bool reportFailure, std::function<Future<Unit>()> action);
  Future<Unit> finishWechat(const WechatFlowResult& result, bool askedRegistration);
  void notice(AccountNotice kind, const QString& text, int ms = 4000);
  void tap(const NavControl& control);
  void watchSources();

  UserInfoDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QString nickname_;
  bool filledOnce_ = false;
  bool changed_ = false;
  bool saving_ = false;
  bool keyBusy_ = false;
  bool loggingOut_ = false;
  bool wechatBusy_ = false;
  bool emailBusy_ = false;
  bool emailFormShown_ = false;
  bool keysRequested_ = false;
  bool sessionFailureLogged_ = false;
  // Once per failed load of the key list; a reload may fail and log again.
  bool keysFailureLogged_ = false;
  void logKeysFailure();
  std::optional<QString> error_;
};

class UserInfoScreen final : public QWidget {
  Q_OBJECT
 public:
  UserInfoScreen(UserInfoDeps deps, Timers* timers, QWidget* parent = nullptr);
  UserInfoState& state() { return *state_; }

 private:
  void rebuild();
  QWidget* keyArea(QWidget* parent);

  UserInfoState* state_;
  Timers* timers_;
  QWidget* header_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QWidget* emailForm_ = nullptr;
  QLineEdit* nickname_ = nullptr;
};

}  // namespace vostrel::app
