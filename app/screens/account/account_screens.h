#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/models/account.h"
#include "app/nav/nav_registry.h"
#include "app/screens/account/user_info.h"
#include "app/state/state.h"
#include "app/support/future.h"
#include "app/support/timers.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// "账号详情", "绑定邮箱" and "Mock 登录": small screens around the signed-in cloud account.
namespace vostrel::app {

class AccountSessionNotifier;

struct AccountDetailDeps {
  AccountSessionNotifier* session = nullptr;
  // The rename dialog: the trimmed new name, or nothing when cancelled.
  std::function<Future<std::optional<std::string>>(const QString& current)> askName;
  std::function<void(AccountNotice kind, const QString& text, int durationMs)> notice;
  std::function<void()> openBindEmail;
  std::function<void(const NavControl& control)> recordTap;
};

// The account detail screen's actions; it keeps no state of its own but the session's.
class AccountDetailState final : public StateNode {
  Q_OBJECT
 public:
  explicit AccountDetailState(AccountDetailDeps deps, QObject* parent = nullptr);
  ~AccountDetailState() override { *alive_ = false; }
  std::optional<AccountSession> session() const;
  void setNotice(std::function<void(AccountNotice, const QString&, int)> notice) { deps_.notice = std::move(notice); }
  Future<Unit> editName();
  void bindEmail();

 private:
  AccountDetailDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AccountDetailScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit AccountDetailScreen(AccountDetailDeps deps, QWidget* parent = nullptr);
  AccountDetailState& state() { return *state_; }

 private:
  void rebuild();
  AccountDetailState* state_;
  QVBoxLayout* layout_ = nullptr;
};

struct BindEmailDeps {
  AccountSessionNotifier* session = nullptr;
  Timers* timers = nullptr;
  // Closes the screen with the result true after a bind.
  std::function<void()> close;
};

class BindEmailScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit BindEmailScreen(BindEmailDeps deps, QWidget* parent = nullptr);
  // The form's submit: binds, then closes while the screen is shown.
  Future<Unit> bind(const std::string& email, const std::string& code);

 private:
  BindEmailDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~BindEmailScreen() override { *alive_ = false; }
};

struct MockLoginDeps {
  AccountSessionNotifier* session = nullptr;
  std::function<Future<bool>()> offlineGate;
  std::function<void()> close;
};

class MockLoginState final : public StateNode {
  Q_OBJECT
 public:
  explicit MockLoginState(MockLoginDeps deps, QObject* parent = nullptr);
  ~MockLoginState() override { *alive_ = false; }
  void setText(const QString& text);
  const QString& text() const { return text_; }
  bool busy() const { return busy_; }
  bool canSubmit() const { return !busy_ && !text_.trimmed().isEmpty(); }
  const std::optional<QString>& error() const { return error_; }
  Future<Unit> submit();

 private:
  MockLoginDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QString text_;
  bool busy_ = false;
  std::optional<QString> error_;
};

class MockLoginScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit MockLoginScreen(MockLoginDeps deps, QWidget* parent = nullptr);
  MockLoginState& state() { return *state_; }

 private:
  void render();
  MockLoginState* state_;
  QLineEdit* field_;
  QPushButton* submit_;
  QLabel* error_;
};

// The page title row the account and about screens share.
QWidget* accountPageHeader(const QString& title, QWidget* parent);

}  // namespace vostrel::app
