// The local owner of the data and its WeChat binding, and keeping that owner
// in step with the signed-in account: alignment, the hand-off of the session
// into a per-account database file, and EnsureOwner.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cloud/account_records.h"
#include "core/repository/identity_repository.h"
#include "core/repository/user.h"
#include "core/service/account_service.h"
#include "core/service/ports.h"

namespace vostrel::service {

inline constexpr std::string_view kSettingCurrentUserUUID = "current_user_uuid";
inline constexpr std::string_view kOwnerPlaceholderName = "内测同步账号（占位）";

// The current user: the pointer's user, else the oldest (adopted), else a new
// local user with a random name.
class UserService final : public CurrentUserService {
 public:
  UserService(std::shared_ptr<repository::UserRepository> users, std::shared_ptr<SettingStore> settings)
      : users_(std::move(users)), settings_(std::move(settings)) {}
  base::Result<domain::User> EnsureCurrentUser(const base::Ctx& ctx) override;
  // Trimmed, 1 to 20 characters.
  [[nodiscard]] base::Result<domain::User> UpdateCurrentUserName(const base::Ctx& ctx, std::string_view name);

 private:
  std::shared_ptr<repository::UserRepository> users_;
  std::shared_ptr<SettingStore> settings_;
};

class UserBindingService {
 public:
  using ExchangeFn = std::function<base::Result<cloud::WechatIdentity>(const base::Ctx&, std::string_view code)>;
  UserBindingService(std::shared_ptr<UserService> users, std::shared_ptr<repository::UserBindingRepository> bindings,
                     ExchangeFn exchange)
      : users_(std::move(users)), bindings_(std::move(bindings)), exchange_(std::move(exchange)) {}

  // The binding just made (or refreshed), not merely the user's oldest; an
  // identity another local user holds fails with ErrBindingOwnedByOtherUser.
  [[nodiscard]] base::Result<domain::UserBinding> BindWechat(const base::Ctx& ctx, std::string_view code);
  [[nodiscard]] base::Result<std::optional<domain::UserBinding>> GetWechatBinding(const base::Ctx& ctx);
  [[nodiscard]] base::Status UnbindWechat(const base::Ctx& ctx);

 private:
  std::shared_ptr<UserService> users_;
  std::shared_ptr<repository::UserBindingRepository> bindings_;
  ExchangeFn exchange_;
};

// A user row for `uuid` (created with `name`, or the placeholder), and the
// current-user pointer set to it. An existing user keeps its name.
[[nodiscard]] base::Status EnsureOwner(const base::Ctx& ctx, repository::UserRepository& users,
                                       SettingStore& settings, std::string_view uuid, std::string_view name);

class IdentityService {
 public:
  // (target database path, session text) -> stores the session there.
  using WriteSessionFn = std::function<base::Status(const base::Ctx&, const std::string&, std::string_view)>;
  struct Deps {
    std::shared_ptr<repository::IdentityRepository> identity;
    std::shared_ptr<repository::UserRepository> users;
    std::shared_ptr<SettingStore> settings;
    std::shared_ptr<AccountService> account;
    WriteSessionFn writeSession;
    // The folder of the open database: hand-off targets must lie in it.
    std::string databaseFolder;
    // Empties the settings cache after rows were changed beneath it.
    std::function<void()> clearSettingsCache;
  };
  explicit IdentityService(Deps d) : d_(std::move(d)) {}

  // Only in cloud mode; the account comes from the stored session, and a
  // differing `accountUUID` is refused.
  [[nodiscard]] base::Status AlignToAccount(const base::Ctx& ctx, std::string_view accountUUID,
                                            std::string_view name);
  [[nodiscard]] base::Result<std::string> CurrentAccountUUID(const base::Ctx& ctx);
  [[nodiscard]] base::Status HandoffSession(const base::Ctx& ctx, std::string_view targetPath);

 private:
  Deps d_;
};

}  // namespace vostrel::service
