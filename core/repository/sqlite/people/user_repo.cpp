/*
 * Stores the local owner row and the outside logins bound to it, and turns the outcome of each
 * statement into a status the caller can act on. Reads go through the First template, writes
 * through Insert or hand-written SQL on the shared Db. UserRepo hands a missing row back as
 * ErrNotFound, while UserBindingRepo turns it into an empty optional. Where a write has to touch a
 * row, rowsAffected decides, since SQL that matches nothing still succeeds. Database failures are
 * logged here before they are returned; a missing row is not.
 */
#include "core/repository/sqlite/people/user_repo.h"

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

// Zero timestamps count as unset and are filled into the caller's object before the insert, so the
// caller can read the stored values afterwards. At now = 1000, a user with CreatedAt 400 and
// UpdatedAt 0 is saved with 400 and 1000.
base::Status UserRepo::Create(const base::Ctx& ctx, domain::User& user) {
  const int64_t now = domain::NowStorage(ctx);
  if (user.CreatedAt == 0) user.CreatedAt = now;
  if (user.UpdatedAt == 0) user.UpdatedAt = now;
  if (auto st = Insert(ctx, *db_, user); !st) {
    tclog::WithContext(ctx).Error("user_repo create failed", "error", st.error());
    return st;
  }
  return {};
}

base::Result<domain::User> UserRepo::GetByUUID(const base::Ctx& ctx, std::string_view uuid) {
  auto u = First<domain::User>(ctx, *db_, "uuid = ?", {uuid});
  // Absence is an ordinary answer, so only other errors reach the log; the caller receives both
  // kinds.
  if (!u && !u.error().is(repository::ErrNotFound))
    tclog::WithContext(ctx).Error("user_repo get by uuid failed", "uuid", uuid, "error", u.error());
  return u;
}

// No condition is passed, so the choice of row is left to First. An empty table gives ErrNotFound.
base::Result<domain::User> UserRepo::GetFirst(const base::Ctx& ctx) {
  auto u = First<domain::User>(ctx, *db_);
  if (!u && !u.error().is(repository::ErrNotFound))
    tclog::WithContext(ctx).Error("user_repo get first failed", "error", u.error());
  return u;
}

base::Status UserRepo::UpdateName(const base::Ctx& ctx, std::string_view uuid, std::string_view name) {
  auto r =
      db_->exec(ctx, "UPDATE users SET name = ?, updated_at = ? WHERE uuid = ?", {name, domain::NowStorage(ctx), uuid});
  if (!r) {
    tclog::WithContext(ctx).Error("user_repo update name failed", "uuid", uuid, "error", r.error());
    return base::Fail(r.error());
  }
  // This check is what reports an unknown uuid. SQLite counts matched rows, not changed values, so
  // saving the same name again still passes.
  if (r->rowsAffected == 0) return base::Fail(repository::ErrNotFound());
  return {};
}

// The pair (provider, open_id) decides between insert and refresh, and a refresh keeps the stored
// uuid, bound_at and created_at. If a login belongs to user A, a call for A updates one row; a
// call for B updates none and ends in ErrBindingOwnedByOtherUser. A clash on any other unique key
// is not absorbed and comes back as a database error.
base::Status UserBindingRepo::Upsert(const base::Ctx& ctx, const domain::UserBinding& b) {
  const int64_t now = domain::NowStorage(ctx);
  // The defaults go into locals because b is const; unlike Create, the caller does not see them.
  const int64_t created = b.CreatedAt != 0 ? b.CreatedAt : now;
  const int64_t updated = b.UpdatedAt != 0 ? b.UpdatedAt : now;
  // The refresh applies only when the login is the same user's; a login bound
  // to someone else changes nothing and is refused below.
  auto r = db_->exec(
      ctx,
      "INSERT INTO user_bindings (uuid, user_uuid, provider, open_id, union_id, nickname, avatar_url, "
      "bound_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(provider, open_id) DO UPDATE SET union_id = excluded.union_id, "
      "nickname = excluded.nickname, avatar_url = excluded.avatar_url, updated_at = excluded.updated_at "
      "WHERE user_bindings.user_uuid = excluded.user_uuid",
      {b.UUID, b.UserUUID, b.Provider, b.OpenID, b.UnionID, b.Nickname, b.AvatarURL, b.BoundAt, created, updated});
  auto log = tclog::WithContext(ctx);
  if (!r) {
    log.Error("user_binding_repo upsert failed", "provider", b.Provider, "error", r.error());
    return base::Fail(r.error());
  }
  if (r->rowsAffected == 0) {
    auto err = base::Errorf("bind %s login: %w", b.Provider, repository::ErrBindingOwnedByOtherUser());
    log.Error("user_binding_repo upsert failed", "provider", b.Provider, "error", err);
    // The move has to follow the log call, which still reads err.
    return base::Fail(std::move(err));
  }
  return {};
}

// A result holding an empty optional means no such binding; a failed result means the read itself
// went wrong. Callers must test both levels before using the value.
base::Result<std::optional<domain::UserBinding>> UserBindingRepo::GetByUserAndProvider(const base::Ctx& ctx,
                                                                                       std::string_view userUUID,
                                                                                       std::string_view provider) {
  auto b = First<domain::UserBinding>(ctx, *db_, "user_uuid = ? AND provider = ?", {userUUID, provider});
  if (b) return std::optional<domain::UserBinding>(std::move(*b));
  if (b.error().is(repository::ErrNotFound)) return std::optional<domain::UserBinding>{};
  tclog::WithContext(ctx).Error("user_binding_repo get failed", "userUUID", userUUID, "provider", provider, "error",
                                b.error());
  return base::Fail(b.error());
}

base::Result<std::optional<domain::UserBinding>> UserBindingRepo::GetByProviderOpenID(const base::Ctx& ctx,
                                                                                      std::string_view provider,
                                                                                      std::string_view openID) {
  auto b = First<domain::UserBinding>(ctx, *db_, "provider = ? AND open_id = ?", {provider, openID});
  if (b) return std::optional<domain::UserBinding>(std::move(*b));
  if (b.error().is(repository::ErrNotFound)) return std::optional<domain::UserBinding>{};
  tclog::WithContext(ctx).Error("user_binding_repo get failed", "provider", provider, "error", b.error());
  return base::Fail(b.error());
}

// Matching no row is also success, so an unbind can be repeated. Deleting the row frees its
// (provider, open_id) pair, after which Upsert can bind that login to another user.
base::Status UserBindingRepo::DeleteByUserAndProvider(const base::Ctx& ctx, std::string_view userUUID,
                                                      std::string_view provider) {
  auto r = db_->exec(ctx, "DELETE FROM user_bindings WHERE user_uuid = ? AND provider = ?", {userUUID, provider});
  if (!r) {
    tclog::WithContext(ctx).Error("user_binding_repo delete failed", "userUUID", userUUID, "provider", provider,
                                  "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

}  // namespace vostrel::sqlite
