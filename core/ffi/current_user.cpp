/*
 * Looks the local user up through the stored setting and then the user table, and creates and
 * records one only when the table reports that it has none.
 */
#include "core/ffi/current_user.h"

#include "core/base/ids.h"
#include "core/repository/errors.h"

namespace vostrel::ffi {

base::Result<domain::User> LocalCurrentUser::EnsureCurrentUser(const base::Ctx& ctx) {
  if (settings_)
    if (auto s = settings_->GetByKey(ctx, "current_user_uuid"); s && !s->Value.empty())
      if (auto u = users_->GetByUUID(ctx, s->Value); u) return u;
  // Only ErrNotFound leads on to creation; another read error is returned, so a failing table does
  // not gain an extra user.
  if (auto u = users_->GetFirst(ctx); u)
    return u;
  else if (!u.error().is(repository::ErrNotFound))
    return base::Fail(u.error());
  domain::User u;
  u.UUID = base::UuidV4();
  u.Name = "用户" + base::NanoId(6);
  u.AccountType = "local";
  if (auto s = users_->Create(ctx, u); !s) return base::Fail(s.error());
  if (settings_)
    if (auto s = settings_->SetValue(ctx, "current_user_uuid", u.UUID); !s) return base::Fail(s.error());
  return u;
}

}  // namespace vostrel::ffi
