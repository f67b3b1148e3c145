// The local owner of the database and its links to outside logins: the
// storage ports of the current-user, identity and binding services.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/user.h"

namespace vostrel::repository {

// An outside login that is already bound to another local user.
inline constexpr base::ErrorKind ErrBindingOwnedByOtherUser{"login binding belongs to another local user"};

class UserRepository {
 public:
  virtual ~UserRepository() = default;
  // Inserts the user as given (times of 0 become now) and fills in its id.
  [[nodiscard]] virtual base::Status Create(const base::Ctx& ctx, domain::User& user) = 0;
  // ErrNotFound when none.
  [[nodiscard]] virtual base::Result<domain::User> GetByUUID(const base::Ctx& ctx, std::string_view uuid) = 0;
  // The oldest user; ErrNotFound when there is none.
  [[nodiscard]] virtual base::Result<domain::User> GetFirst(const base::Ctx& ctx) = 0;
  // ErrNotFound when no user has the uuid.
  [[nodiscard]] virtual base::Status UpdateName(const base::Ctx& ctx, std::string_view uuid, std::string_view name) = 0;
};

class UserBindingRepository {
 public:
  virtual ~UserBindingRepository() = default;
  // Inserts the binding; for a (provider, open id) the same user holds
  // already, refreshes its union id, nickname, avatar and update time. One
  // bound to another user is refused with ErrBindingOwnedByOtherUser.
  [[nodiscard]] virtual base::Status Upsert(const base::Ctx& ctx, const domain::UserBinding& binding) = 0;
  // The user's oldest binding of that provider, or none.
  [[nodiscard]] virtual base::Result<std::optional<domain::UserBinding>> GetByUserAndProvider(
      const base::Ctx& ctx, std::string_view userUUID, std::string_view provider) = 0;
  // The one binding of that outside login, whoever holds it, or none.
  [[nodiscard]] virtual base::Result<std::optional<domain::UserBinding>> GetByProviderOpenID(
      const base::Ctx& ctx, std::string_view provider, std::string_view openID) = 0;
  // No row is no error.
  [[nodiscard]] virtual base::Status DeleteByUserAndProvider(const base::Ctx& ctx, std::string_view userUUID,
                                                             std::string_view provider) = 0;
};

}  // namespace vostrel::repository
