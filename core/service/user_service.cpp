/*
 * Resolves which local user row owns the data, through a pointer kept in the settings, and moves
 * that ownership when an account signs in. The binding methods and the rename go through
 * EnsureCurrentUser first, so even a read such as GetWechatBinding may create a user or repair the
 * pointer. AlignToAccount checks mode and session, settles the former owner, and leaves row and
 * pointer to EnsureOwner. HandoffSession writes the stored session into the account's own database
 * file before it overwrites the local copy. Steps done before a failure are not undone here, so
 * the order of writes matters throughout.
 */
#include "core/service/user_service.h"

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "core/base/gofmt.h"
#include "core/domain/funcs.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/service/text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {
constexpr std::string_view kProviderWechat = "wechat";
// Compared with a rune count, not a byte count: twenty Chinese characters take 60 bytes in UTF-8
// and still fit.
constexpr size_t kMaxUserName = 20;
}  // namespace

base::Result<domain::User> UserService::EnsureCurrentUser(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto ptr = settings_->GetByKey(ctx, kSettingCurrentUserUUID);
  // Not found is ordinary and falls through to the search below. Any other error stops, because an
  // unreadable pointer taken for a missing one could hand the data to a different user.
  if (!ptr && !ptr.error().is(repository::ErrNotFound)) {
    log.Error("ensure current user: read setting failed", "error", ptr.error().message());
    return base::Fail(ptr.error());
  }
  if (ptr && !ptr->Value.empty()) {
    auto u = users_->GetByUUID(ctx, ptr->Value);
    if (u) return u;
    // Only a row known to be missing lets the search go on; after a failed lookup the pointer must
    // stay on its user.
    if (!u.error().is(repository::ErrNotFound)) {
      log.Error("ensure current user: get by uuid failed", "error", u.error().message());
      return base::Fail(u.error());
    }
    log.Info("ensure current user: dangling pointer, self-healing", "uuid", ptr->Value);
  }
  auto first = users_->GetFirst(ctx);
  if (first) {
    // Stored before the user is returned, so that later calls find the same one by pointer and
    // need no new choice.
    if (auto s = settings_->SetValue(ctx, kSettingCurrentUserUUID, first->UUID); !s) {
      log.Error("ensure current user: adopt set pointer failed", "error", s.error().message());
      return base::Fail(s.error());
    }
    log.Info("ensure current user: adopted existing user", "uuid", first->UUID);
    return first;
  }
  // A new user is made only when the repository reports none. Creating one after some other error
  // could leave a second owner beside the real one.
  if (!first.error().is(repository::ErrNotFound)) {
    log.Error("ensure current user: get first failed", "error", first.error().message());
    return base::Fail(first.error());
  }
  auto id = domain::NewNanoID();
  if (!id) {
    log.Error("ensure current user: new id failed", "error", id.error().message());
    return base::Fail(id.error());
  }
  domain::User u;
  u.UUID = *id;
  u.Name = domain::NewRandomName(ctx);
  u.AccountType = "local";
  u.CreatedAt = u.UpdatedAt = domain::NowStorage(ctx);
  // Row first, pointer second: if setting the pointer fails, the next call can find this row
  // through GetFirst and adopt it. The other way round, a failed create would leave the pointer
  // naming no row.
  if (auto s = users_->Create(ctx, u); !s) {
    log.Error("ensure current user: create failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  if (auto s = settings_->SetValue(ctx, kSettingCurrentUserUUID, u.UUID); !s) {
    log.Error("ensure current user: set pointer failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  log.Info("created local user", "uuid", u.UUID, "name", u.Name);
  return u;
}

base::Result<domain::User> UserService::UpdateCurrentUserName(const base::Ctx& ctx, std::string_view name) {
  const std::string trimmed(text::TrimSpace(name));
  if (trimmed.empty()) return base::Fail("user name is empty");
  // Counted after trimming, so 20 letters with a space at each end pass, while 21 letters are
  // refused before any user is looked up or created.
  if (text::RuneCount(trimmed) > kMaxUserName)
    return base::Fail(base::Sprintf("user name too long: max %d characters", static_cast<int64_t>(kMaxUserName)));
  auto u = EnsureCurrentUser(ctx);
  if (!u) return u;
  if (auto s = users_->UpdateName(ctx, u->UUID, trimmed); !s) {
    tclog::WithContext(ctx).Error("update user name failed", "uuid", u->UUID, "error", s.error().message());
    return base::Fail(s.error());
  }
  // Read again because `u` still carries the old name.
  return users_->GetByUUID(ctx, u->UUID);
}

// The owner is resolved before the code is exchanged, so a local failure returns without spending
// the code. The identity is then upserted for that owner and read back by its open id.
base::Result<domain::UserBinding> UserBindingService::BindWechat(const base::Ctx& ctx, std::string_view code) {
  if (code.empty()) return base::Fail("wechat code is empty");
  auto log = tclog::WithContext(ctx);
  auto user = users_->EnsureCurrentUser(ctx);
  if (!user) {
    log.Error("bind wechat: ensure current user failed", "error", user.error().message());
    return base::Fail(user.error());
  }
  auto id = exchange_(ctx, code);
  if (!id) {
    log.Error("bind wechat: exchange failed", "userUUID", user->UUID, "error", id.error().message());
    return base::Fail(id.error());
  }
  auto nano = domain::NewNanoID();
  if (!nano) {
    log.Error("bind wechat: new id failed", "error", nano.error().message());
    return base::Fail(nano.error());
  }
  const int64_t now = domain::NowStorage(ctx);
  domain::UserBinding b;
  b.UUID = *nano;
  b.CreatedAt = b.UpdatedAt = now;
  b.BoundAt = now;
  b.UserUUID = user->UUID;
  b.Provider = std::string(kProviderWechat);
  b.OpenID = id->open_id;
  b.UnionID = id->union_id;
  b.Nickname = id->nickname;
  b.AvatarURL = id->avatar_url;
  if (auto s = bindings_->Upsert(ctx, b); !s) {
    log.Error("bind wechat: upsert failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  // The row of this identity as stored: a refreshed binding keeps its own
  // uuid and bound time, and the user's oldest binding may be another one.
  auto back = bindings_->GetByProviderOpenID(ctx, kProviderWechat, b.OpenID);
  if (!back) {
    log.Error("bind wechat: read back failed", "error", back.error().message());
    return base::Fail(back.error());
  }
  // Three layers: `back` is the result, `*back` the optional, `**back` the binding. The empty
  // optional must be ruled out before UserUUID is read, and a row held by another user is not
  // reported as this one's.
  if (!*back || (*back)->UserUUID != user->UUID) {
    log.Error("bind wechat: binding vanished right after upsert");
    return base::Fail("binding vanished right after upsert");
  }
  const domain::UserBinding made = **back;
  log.Info("wechat bound", "userUUID", user->UUID, "bindStatus", id->bind_status);
  return made;
}

// Callers have two things to check: the result says whether the lookup worked, the optional inside
// it whether a binding was found.
base::Result<std::optional<domain::UserBinding>> UserBindingService::GetWechatBinding(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto user = users_->EnsureCurrentUser(ctx);
  if (!user) {
    log.Error("get wechat binding: ensure current user failed", "error", user.error().message());
    return base::Fail(user.error());
  }
  auto b = bindings_->GetByUserAndProvider(ctx, user->UUID, kProviderWechat);
  if (!b) log.Error("get wechat binding failed", "error", b.error().message());
  return b;
}

// The delete is keyed on user and provider, not on an open id, so no identity has to be known
// beforehand.
base::Status UserBindingService::UnbindWechat(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto user = users_->EnsureCurrentUser(ctx);
  if (!user) {
    log.Error("unbind wechat: ensure current user failed", "error", user.error().message());
    return base::Fail(user.error());
  }
  if (auto s = bindings_->DeleteByUserAndProvider(ctx, user->UUID, kProviderWechat); !s) {
    log.Error("unbind wechat failed", "error", s.error().message());
    return s;
  }
  log.Info("wechat unbound", "userUUID", user->UUID);
  return {};
}

// Creates the row before it sets the pointer, so a failed create leaves the pointer where it was.
// Calling it again with the same uuid finds the row and merely writes the same pointer once more.
base::Status EnsureOwner(const base::Ctx& ctx, repository::UserRepository& users, SettingStore& settings,
                         std::string_view uuid, std::string_view name) {
  auto log = tclog::WithContext(ctx);
  if (uuid.empty()) {
    log.Error("ensure owner: empty uuid");
    return base::Fail("ensure owner: uuid is empty");
  }
  auto u = users.GetByUUID(ctx, uuid);
  if (!u) {
    if (!u.error().is(repository::ErrNotFound)) {
      log.Error("ensure owner: get by uuid failed", "uuid", std::string(uuid), "error", u.error().message());
      return base::Fail(u.error());
    }
    domain::User nu;
    nu.UUID = std::string(uuid);
    nu.Name = name.empty() ? std::string(kOwnerPlaceholderName) : std::string(name);
    nu.AccountType = "local";
    nu.CreatedAt = nu.UpdatedAt = domain::NowStorage(ctx);
    if (auto s = users.Create(ctx, nu); !s) {
      log.Error("ensure owner: create user failed", "uuid", std::string(uuid), "error", s.error().message());
      return s;
    }
    log.Info("ensure owner: created user", "uuid", std::string(uuid));
  }
  if (auto s = settings.SetValue(ctx, kSettingCurrentUserUUID, uuid); !s) {
    log.Error("ensure owner: set pointer failed", "error", s.error().message());
    return s;
  }
  log.Info("ensure owner: pointer set", "uuid", std::string(uuid));
  return {};
}

base::Status IdentityService::AlignToAccount(const base::Ctx& ctx, std::string_view accountUUID,
                                             std::string_view name) {
  auto log = tclog::WithContext(ctx);
  if (accountUUID.empty()) return base::Fail("align to account: empty account uuid");
  auto mode = d_.settings->GetByKey(ctx, "sync_db_cloud_mode");
  if (!mode && !mode.error().is(repository::ErrNotFound)) return base::Fail(mode.error());
  // A missing setting counts as not being in cloud mode. The skip is reported as success, so the
  // status alone does not tell a caller whether anything was aligned.
  if (!mode || mode->Value != "1") {
    log.Info("align to account: skipped (not cloud mode)", "account", std::string(accountUUID));
    return {};
  }
  // The owner may only become the account that is signed in here.
  auto signedIn = CurrentAccountUUID(ctx);
  if (!signedIn) return base::Fail(signedIn.error());
  if (*signedIn != accountUUID)
    return base::Fail(base::Sprintf("align to account: account %q is not the signed-in account", accountUUID));

  std::string current;
  // Without a stored pointer `current` stays empty and the block below is skipped: there is no
  // former owner to move from.
  if (auto p = d_.settings->GetByKey(ctx, kSettingCurrentUserUUID); p) current = p->Value;
  else if (!p.error().is(repository::ErrNotFound)) return base::Fail(p.error());
  // With the pointer on A and account B, two cases arise. If B has no row yet, AlignOwner is asked
  // to turn A into B; if B already has one, A is left alone and just the sync cursor is cleared. A
  // pointer already on B needs neither.
  if (!current.empty() && current != accountUUID) {
    auto u = d_.users->GetByUUID(ctx, accountUUID);
    if (!u && u.error().is(repository::ErrNotFound)) {
      if (auto s = d_.identity->AlignOwner(ctx, current, accountUUID); !s) return s;
    } else if (!u) {
      return base::Fail(u.error());
    } else if (auto s = d_.identity->ClearSyncCursor(ctx); !s) {
      return s;
    }
  }
  // Needed in each of these cases, also after AlignOwner: it makes sure of the row and puts the
  // pointer on the account.
  if (auto s = EnsureOwner(ctx, *d_.users, *d_.settings, accountUUID, name); !s) return s;
  // EnsureOwner leaves an existing user's name alone, so a given name is written here; an empty
  // one keeps what is stored.
  if (!name.empty())
    if (auto s = d_.users->UpdateName(ctx, accountUUID, name); !s) return s;
  // Called after the last write, so that nothing cached during the steps above outlives them. The
  // callback may be unset, and calling an empty std::function would throw.
  if (d_.clearSettingsCache) d_.clearSettingsCache();
  log.Info("align to account ok", "from", current, "to", std::string(accountUUID));
  return {};
}

// No session and a session without an account uuid both become ErrNotLoggedIn, so a successful
// result is never empty. HandoffSession relies on that when it builds the expected file name.
base::Result<std::string> IdentityService::CurrentAccountUUID(const base::Ctx& ctx) {
  auto s = d_.account->CurrentSession(ctx);
  if (!s) return base::Fail(s.error());
  if (!*s || (*s)->AccountUUID.empty()) return base::Fail(ErrNotLoggedIn());
  return (*s)->AccountUUID;
}

base::Status IdentityService::HandoffSession(const base::Ctx& ctx, std::string_view targetPath) {
  namespace fs = std::filesystem;
  const fs::path target(targetPath);
  const std::string leaf = target.filename().string();
  // Every refusal of a target gives this same message, with the file name but not its folder.
  auto unexpected = [&] { return base::Fail(base::Sprintf("handoff session: unexpected target file %q", leaf)); };
  // Compiled once, on the first call. "vostrel-sync-ab_1.db" matches; an empty id, one of 65
  // characters or one with a dot in it does not.
  static const std::regex pattern("^vostrel-sync-[A-Za-z0-9_-]{1,64}\\.db$");
  if (!std::regex_match(leaf, pattern)) return unexpected();

  auto row = d_.settings->GetByKey(ctx, domain::kSettingAccountSession);
  if (!row && !row.error().is(repository::ErrNotFound)) return base::Fail(row.error());
  if (!row || row->Value.empty()) return base::Fail(ErrNotLoggedIn());
  // Only the signed-in account's own file, in the open database's folder,
  // and never through a link: the session must not land anywhere else.
  auto account = CurrentAccountUUID(ctx);
  if (!account) return base::Fail(account.error());
  if (leaf != "vostrel-sync-" + *account + ".db") return unexpected();
  std::error_code ec;
  // A bare file name has no parent and stands for the working directory. Making both folders
  // absolute and canonical lets two spellings of one place, through ".." or a linked folder,
  // compare equal.
  const fs::path folder = fs::weakly_canonical(fs::absolute(target.parent_path().empty() ? "." : target.parent_path()), ec);
  const fs::path dbFolder = fs::weakly_canonical(fs::absolute(d_.databaseFolder), ec);
  if (d_.databaseFolder.empty() || folder != dbFolder) return unexpected();
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is refused even when it leads to a regular
  // file. A target that does not exist yet passes.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return unexpected();

  // Uses the resolved folder that was compared above, not the caller's spelling. The local row is
  // overwritten only after this write succeeds, so a failure leaves the session where it was.
  if (auto s = d_.writeSession(ctx, (folder / leaf).string(), row->Value); !s) return s;
  return d_.settings->SetValue(ctx, domain::kSettingAccountSession, "");
}

}  // namespace vostrel::service
