// The local owner (`users`) and its links to outside logins
// (`user_bindings`) over SQLite; neither syncs and deletes are final.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/user.h"

namespace vostrel::sqlite {

// Holds no state besides the database handle, so every call reads or writes the table directly. A
// missing user is an error here, not an empty value.
class UserRepo final : public repository::UserRepository {
 public:
  explicit UserRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  // `user` is in and out: unset timestamps are written back to it, even if the insert then fails.
  base::Status Create(const base::Ctx& ctx, domain::User& user) override;
  base::Result<domain::User> GetByUUID(const base::Ctx& ctx, std::string_view uuid) override;
  base::Result<domain::User> GetFirst(const base::Ctx& ctx) override;
  base::Status UpdateName(const base::Ctx& ctx, std::string_view uuid, std::string_view name) override;

 private:
  // Shared ownership keeps the database open as long as the repository lives. The methods
  // dereference it unchecked, so it must not be null.
  std::shared_ptr<Db> db_;
};

// One outside login belongs to at most one user; Upsert refuses to move it, so it must be deleted
// before another user can bind it.
class UserBindingRepo final : public repository::UserBindingRepository {
 public:
  explicit UserBindingRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  base::Status Upsert(const base::Ctx& ctx, const domain::UserBinding& binding) override;
  base::Result<std::optional<domain::UserBinding>> GetByUserAndProvider(const base::Ctx& ctx, std::string_view userUUID,
                                                                        std::string_view provider) override;
  base::Result<std::optional<domain::UserBinding>> GetByProviderOpenID(const base::Ctx& ctx, std::string_view provider,
                                                                       std::string_view openID) override;
  base::Status DeleteByUserAndProvider(const base::Ctx& ctx, std::string_view userUUID,
                                       std::string_view provider) override;

 private:
  std::shared_ptr<Db> db_;
};

}  // namespace vostrel::sqlite
