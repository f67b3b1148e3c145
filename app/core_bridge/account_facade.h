/*
 * Declares the typed, asynchronous face of the core's account modules for the rest of the
 * interface. Each call takes a trace context first and returns a Future at once, and all of them
 * go through the one CoreService given at construction.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/core_bridge/core_service.h"
#include "app/models/account.h"

namespace vostrel::app {

// The two fields are read independently, so check `session` before using it even when `registered`
// is true.
struct WechatLoginResult {
  bool registered = true;
  std::optional<AccountSession> session;
};

// The account-side modules: the local user, the cloud account, APP keys and the tool's login.
class AccountFacade {
 public:
  // Keeps a reference and takes no ownership, so the service must outlive the facade.
  explicit AccountFacade(CoreService& core) : core_(core) {}

  Future<User> getCurrentUser(const TraceContext& ctx);
  Future<User> updateUserName(const TraceContext& ctx, const std::string& name);
  Future<std::string> generateRandomName(const TraceContext& ctx);
  Future<Unit> unbindWechat(const TraceContext& ctx);

  // None while signed out.
  Future<std::optional<AccountSession>> accountStatus(const TraceContext& ctx);
  // Yields the seconds to wait before another code may be requested, not the code itself.
  Future<std::int64_t> requestLoginCode(const TraceContext& ctx, const std::string& email);
  Future<AccountSession> verifyEmailOtp(const TraceContext& ctx, const std::string& email, const std::string& code);
  Future<WechatLoginResult> wechatLogin(const TraceContext& ctx, const std::string& code, const std::string& intent);
  // The core refuses it outside the alpha flavour.
  Future<AccountSession> mockLogin(const TraceContext& ctx, const std::string& accountUuid);
  Future<AccountSession> accountUpdateName(const TraceContext& ctx, const std::string& name);
  Future<std::int64_t> requestBindCode(const TraceContext& ctx, const std::string& email);
  Future<AccountSession> bindEmail(const TraceContext& ctx, const std::string& email, const std::string& code);
  Future<Unit> accountLogout(const TraceContext& ctx);
  Future<Unit> identityAlignToAccount(const TraceContext& ctx, const std::string& accountUuid, const std::string& name);
  Future<Unit> identityHandoffSession(const TraceContext& ctx, const std::string& targetPath);

  Future<AppSecretView> appSecretStatus(const TraceContext& ctx);
  // Create and reset yield the view parsed from an issue reply, while appSecretStatus reads a
  // plain view.
  Future<AppSecretView> appSecretCreate(const TraceContext& ctx);
  Future<AppSecretView> appSecretReset(const TraceContext& ctx);
  // List and revoke yield the whole state, not a single key's view.
  Future<AppSecretState> appSecretList(const TraceContext& ctx);
  Future<AppSecretState> appSecretRevoke(const TraceContext& ctx, const std::string& uuid);

  // Reports the tool's login; apply and clear change it and yield a path.
  Future<CliAuthStatus> cliAuthStatus(const TraceContext& ctx);
  // The key goes only into the params.
  Future<std::string> cliAuthApply(const TraceContext& ctx, const std::string& uid, const std::string& key,
                                   const std::string& env);
  Future<std::string> cliAuthClear(const TraceContext& ctx);

 private:
  CoreService& core_;
};

}  // namespace vostrel::app
