// The desktop core's login with the cloud account: login codes, e-mail,
// WeChat and developer logins, the stored session (setting
// `account_session`, sealed at rest by the store it is given), renaming,
// binding an e-mail address and logout.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cloud/account_records.h"
#include "core/domain/secrets.h"
#include "core/service/ports.h"

namespace vostrel::service {

// Wherever a signed-in account is required (the sync transport, the owner check).
inline constexpr base::ErrorKind ErrNotLoggedIn{"未登录"};
// The account operations that need a session.
inline constexpr base::ErrorKind ErrAccountNoSession{"尚未登录"};

// The cloud calls the service makes; replaceable, bound to the cloud client by default.
struct AccountCalls {
  std::function<base::Result<int64_t>(const base::Ctx&, std::string_view email)> requestLoginOtp;
  std::function<base::Result<int64_t>(const base::Ctx&, std::string_view token, std::string_view email)>
      requestBindOtp;
  std::function<base::Result<cloud::EmailOtpSession>(const base::Ctx&, std::string_view email, std::string_view code)>
      verifyOtp;
  std::function<base::Result<std::string>(const base::Ctx&, std::string_view token, std::string_view name)> updateName;
  std::function<base::Result<std::string>(const base::Ctx&, std::string_view token, std::string_view email,
                                          std::string_view code)>
      bindEmail;
  std::function<base::Result<cloud::WechatIdentity>(const base::Ctx&, std::string_view code, std::string_view intent)>
      exchangeWechat;
  std::function<base::Result<cloud::MockLoginSession>(const base::Ctx&, std::string_view accountUUID)> mockLogin;

  [[nodiscard]] static AccountCalls Cloud();
};

class AccountService {
 public:
  AccountService(std::shared_ptr<SettingStore> settings, AccountCalls calls)
      : settings_(std::move(settings)), calls_(std::move(calls)) {}

  void SetRequestLoginOtp(decltype(AccountCalls::requestLoginOtp) fn) { calls_.requestLoginOtp = std::move(fn); }
  void SetExchangeWechat(decltype(AccountCalls::exchangeWechat) fn) { calls_.exchangeWechat = std::move(fn); }

  [[nodiscard]] base::Result<int64_t> RequestLoginCode(const base::Ctx& ctx, std::string_view email);
  [[nodiscard]] base::Result<int64_t> RequestBindCode(const base::Ctx& ctx, std::string_view email);
  [[nodiscard]] base::Status Login(const base::Ctx& ctx, std::string_view email, std::string_view code);
  // False when the WeChat identity has no account yet (the session is not touched).
  [[nodiscard]] base::Result<bool> LoginWithWechat(const base::Ctx& ctx, std::string_view code,
                                                   std::string_view intent);
  [[nodiscard]] base::Status MockLogin(const base::Ctx& ctx, std::string_view accountUUID);
  [[nodiscard]] base::Status Logout(const base::Ctx& ctx);
  // None when logged out (no row, empty, not JSON, empty token).
  [[nodiscard]] base::Result<std::optional<domain::AccountSession>> CurrentSession(const base::Ctx& ctx);
  [[nodiscard]] base::Result<domain::AccountSession> UpdateName(const base::Ctx& ctx, std::string_view name);
  [[nodiscard]] base::Result<domain::AccountSession> BindEmail(const base::Ctx& ctx, std::string_view email,
                                                               std::string_view code);

 private:
  base::Status saveLoginSession(const base::Ctx& ctx, const std::string& token, const std::string& accountUUID,
                                const std::string& email, const std::string& name);
  base::Status writeSession(const base::Ctx& ctx, const domain::AccountSession& s);

  std::shared_ptr<SettingStore> settings_;
  AccountCalls calls_;
};

// The session's token for the sync transport: ErrNotLoggedIn without one.
[[nodiscard]] base::Result<std::string> SessionBearer(const base::Ctx& ctx, AccountService& account);

}  // namespace vostrel::service
