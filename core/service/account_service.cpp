/*
 * Signs a user in and out of the cloud account and keeps the resulting session as JSON in one
 * settings row. The three login routes get a token and account uuid through the replaceable cloud
 * calls, then meet in saveLoginSession, which settles the display name and stores the session.
 * Binding and renaming first read that row through CurrentSession, send its token to the cloud and
 * act on the answer. The session is not cached in the object, so each operation sees what the
 * store holds at that moment.
 */
#include "core/service/account_service.h"

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/cloud/calls.h"
#include "core/cloud/errors.h"
#include "core/domain/funcs.h"
#include "core/repository/errors.h"
#include "core/service/text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

// Fills all seven entries: calling an empty std::function throws std::bad_function_call, so a call
// added to the struct needs a binding here too.
AccountCalls AccountCalls::Cloud() {
  AccountCalls c;
  c.requestLoginOtp = cloud::RequestLoginEmailOtp;
  c.requestBindOtp = cloud::RequestBindEmailOtp;
  c.verifyOtp = cloud::VerifyEmailOtp;
  c.updateName = cloud::UpdateAccountName;
  c.bindEmail = cloud::BindEmail;
  c.exchangeWechat = cloud::ExchangeWechatCode;
  c.mockLogin = cloud::MockLogin;
  return c;
}

// Keeps two kinds of "no" apart: a store that can't be read is an error, while a missing or
// unusable row is a successful empty optional. Callers therefore test the result first and the
// optional inside it second.
base::Result<std::optional<domain::AccountSession>> AccountService::CurrentSession(const base::Ctx& ctx) {
  using Out = std::optional<domain::AccountSession>;
  auto row = settings_->GetByKey(ctx, domain::kSettingAccountSession);
  if (!row) {
    if (row.error().is(repository::ErrNotFound)) return Out{};
    return base::Fail(row.error());
  }
  if (row->Value.empty()) return Out{};
  auto s = model::FromJsonText<domain::AccountSession>(row->Value);
  if (!s) {
    tclog::WithContext(ctx).Warn("account: stored session is not valid JSON, treating as logged out");
    return Out{};
  }
  // A session without a token can't authorise any call, so it counts as logged out even when the
  // other fields are filled.
  if (s->Token.empty()) {
    tclog::WithContext(ctx).Warn("account: stored session has empty token, treating as logged out", "accountUUID",
                                 s->AccountUUID);
    return Out{};
  }
  return Out{std::move(*s)};
}

// Replaces the whole stored session, so callers pass a complete one, not just the changed field.
// An exception while serialising becomes an error status, and the old row stays as it was.
base::Status AccountService::writeSession(const base::Ctx& ctx, const domain::AccountSession& s) {
  std::string text;
  try {
    text = model::ToJsonText(s);
  } catch (const std::exception& e) {
    return base::Fail(base::Errorf("marshal account session: %w", base::Error(e.what())));
  }
  return settings_->SetValue(ctx, domain::kSettingAccountSession, text);
}

base::Result<int64_t> AccountService::RequestLoginCode(const base::Ctx& ctx, std::string_view email) {
  if (email.empty()) return base::Fail("email is empty");
  auto r = calls_.requestLoginOtp(ctx, email);
  if (!r) tclog::WithContext(ctx).Error("account: request login otp failed", "error", r.error().message());
  return r;
}

// Unlike the login code, this one needs a session, because the cloud call is made with the
// account's token.
base::Result<int64_t> AccountService::RequestBindCode(const base::Ctx& ctx, std::string_view email) {
  if (email.empty()) return base::Fail("email is empty");
  auto log = tclog::WithContext(ctx);
  auto s = CurrentSession(ctx);
  if (!s) {
    log.Error("account: read session before request bind otp failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  if (!*s) return base::Fail(ErrAccountNoSession());
  auto r = calls_.requestBindOtp(ctx, (*s)->Token, email);
  if (!r)
    log.Error("account: request bind otp failed", "accountUUID", (*s)->AccountUUID, "error", r.error().message());
  return r;
}

base::Status AccountService::Login(const base::Ctx& ctx, std::string_view email, std::string_view code) {
  if (email.empty() || code.empty()) return base::Fail("email or code is empty");
  auto log = tclog::WithContext(ctx);
  auto r = calls_.verifyOtp(ctx, email, code);
  if (!r) {
    log.Error("account: verify otp failed", "error", r.error().message());
    return base::Fail(r.error());
  }
  // The address stored is the one the caller typed and the code was verified for; the token, uuid
  // and name come from the reply.
  if (auto s = saveLoginSession(ctx, r->token, r->account_uuid, std::string(email), r->name); !s) return s;
  log.Info("account: logged in", "accountUUID", r->account_uuid);
  return {};
}

// Three outcomes: true when a session was stored, false when the identity has yet to register, and
// an error for everything else.
base::Result<bool> AccountService::LoginWithWechat(const base::Ctx& ctx, std::string_view code,
                                                   std::string_view intent) {
  if (code.empty()) return base::Fail("wechat code is empty");
  auto log = tclog::WithContext(ctx);
  auto id = calls_.exchangeWechat(ctx, code, intent);
  if (!id) {
    log.Error("account: wechat exchange failed", "error", id.error().message());
    return base::Fail(id.error());
  }
  // Log lines carry the length of the open id, not the id itself.
  const auto openIDLen = static_cast<int64_t>(id->open_id.size());
  // Only an explicit false means unregistered; an absent flag goes on to the token check. This
  // test has to come first, or an unregistered identity without a token would be reported as an
  // incomplete session.
  if (id->registered.has_value() && !*id->registered) {
    log.Info("account: wechat identity has no account (register needed)", "openIDLen", openIDLen);
    return false;
  }
  if (id->token.empty() || id->account_uuid.empty()) {
    log.Error("account: wechat login returned incomplete session", "openIDLen", openIDLen, "tokenEmpty",
              id->token.empty(), "accountUUIDEmpty", id->account_uuid.empty());
    return base::Fail(base::Errorf("%w: token / account_uuid 有空字段", cloud::ErrIncompleteWechatIdentity()));
  }
  if (auto s = saveLoginSession(ctx, id->token, id->account_uuid, id->email, id->name); !s) return base::Fail(s.error());
  log.Info("account: logged in with wechat");
  return true;
}

base::Status AccountService::MockLogin(const base::Ctx& ctx, std::string_view accountUUID) {
  const std::string id(text::TrimSpace(accountUUID));
  if (id.empty()) return base::Fail("account uuid is empty");
  auto log = tclog::WithContext(ctx);
  auto r = calls_.mockLogin(ctx, id);
  if (!r) {
    log.Error("account: mock login failed", "accountUUID", id, "error", r.error().message());
    return base::Fail(r.error());
  }
  // Checked before saving: CurrentSession reads an empty token as logged out, so storing such a
  // reply would report a login that the next read denies.
  if (r->token.empty() || r->account_uuid.empty()) {
    log.Error("account: mock login returned incomplete session", "tokenEmpty", r->token.empty(), "accountUUIDEmpty",
              r->account_uuid.empty());
    return base::Fail(base::Errorf("%w: token / account_uuid 有空字段", cloud::ErrIncompleteMockLoginSession()));
  }
  if (auto s = saveLoginSession(ctx, r->token, r->account_uuid, r->email, r->name); !s) return s;
  log.Info("account: logged in by mock");
  return {};
}

// Stores the session of a finished login. When the server sent no name, one is picked here and
// pushed to the cloud. Only a failure of the first write fails the login; trouble with the name is
// logged and passed over.
base::Status AccountService::saveLoginSession(const base::Ctx& ctx, const std::string& token,
                                              const std::string& accountUUID, const std::string& email,
                                              const std::string& name) {
  auto log = tclog::WithContext(ctx);
  std::string chosen = name;
  if (name.empty()) {
    auto stored = CurrentSession(ctx);
    if (!stored) {
      // Without the stored session it is unknown whether this account already has a local name, so
      // none is rolled; the session is saved with an empty name and nothing is pushed.
      log.Warn("account: read local session before rolling name failed (skip roll)", "accountUUID", accountUUID,
               "error", stored.error().message());
    } else if (*stored && (*stored)->AccountUUID == accountUUID && !(*stored)->Name.empty()) {
      // Reuses the name from an earlier login of the same account, so one whose push failed is
      // sent again rather than replaced. If the row holds account A as "fox" and A logs in
      // nameless, "fox" stays; if B logs in, a new name is rolled.
      chosen = (*stored)->Name;
    } else {
      chosen = domain::NewRandomName(ctx);
    }
  }
  domain::AccountSession s{token, accountUUID, email, chosen};
  // Saved before the name is pushed, so a failed push still leaves the user logged in.
  if (auto w = writeSession(ctx, s); !w) {
    log.Error("account: persist session failed", "error", w.error().message());
    return w;
  }
  if (!name.empty() || chosen.empty()) return {};
  auto echoed = calls_.updateName(ctx, token, chosen);
  if (!echoed) {
    log.Warn("account: push rolled name failed (will retry on next login)", "error", echoed.error().message());
    return {};
  }
  if (*echoed == chosen) return {};
  // The cloud may store the name in another form than the one sent, and its version wins. The
  // session written above is already usable, so a failure of this second write is only a warning.
  s.Name = *echoed;
  if (auto w = writeSession(ctx, s); !w)
    log.Warn("account: persist server-echoed name failed", "error", w.error().message());
  return {};
}

// Works on the local store alone; no cloud call is made.
base::Status AccountService::Logout(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  if (auto s = settings_->SetValue(ctx, domain::kSettingAccountSession, ""); !s) {
    log.Error("account: logout failed", "error", s.error().message());
    return s;
  }
  log.Info("account: logged out");
  return {};
}

// The cloud is asked first and the row is written only after it agrees, so a refused name leaves
// the stored session unchanged.
base::Result<domain::AccountSession> AccountService::UpdateName(const base::Ctx& ctx, std::string_view name) {
  const std::string trimmed(text::TrimSpace(name));
  if (trimmed.empty()) return base::Fail("用户名不能为空");
  auto log = tclog::WithContext(ctx);
  auto s = CurrentSession(ctx);
  if (!s) {
    log.Error("account: read session before rename failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  if (!*s) return base::Fail(ErrAccountNoSession());
  // A copy of the stored session, so the token, uuid and e-mail are written back together with the
  // new name.
  domain::AccountSession session = **s;
  auto stored = calls_.updateName(ctx, session.Token, trimmed);
  if (!stored) {
    log.Error("account: update name failed", "accountUUID", session.AccountUUID, "error", stored.error().message());
    return base::Fail(stored.error());
  }
  // Takes the name the cloud returned, which may differ from the trimmed input; the caller gets
  // the same value back.
  session.Name = *stored;
  if (auto w = writeSession(ctx, session); !w) {
    log.Error("account: persist renamed session failed", "error", w.error().message());
    return base::Fail(w.error());
  }
  // Counts characters rather than bytes: "小明" logs as 2, though it takes 6 bytes in UTF-8.
  log.Info("account: name updated", "accountUUID", session.AccountUUID, "nameRunes",
           static_cast<int64_t>(text::RuneCount(session.Name)));
  return session;
}

// Follows the same order as UpdateName: session, cloud, then local row. A wrong code therefore
// fails before anything is stored.
base::Result<domain::AccountSession> AccountService::BindEmail(const base::Ctx& ctx, std::string_view email,
                                                               std::string_view code) {
  if (email.empty() || code.empty()) return base::Fail("email or code is empty");
  auto log = tclog::WithContext(ctx);
  auto s = CurrentSession(ctx);
  if (!s) {
    log.Error("account: read session before bind email failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  if (!*s) return base::Fail(ErrAccountNoSession());
  domain::AccountSession session = **s;
  auto bound = calls_.bindEmail(ctx, session.Token, email, code);
  if (!bound) {
    log.Error("account: bind email failed", "accountUUID", session.AccountUUID, "error", bound.error().message());
    return base::Fail(bound.error());
  }
  session.Email = *bound;
  if (auto w = writeSession(ctx, session); !w) {
    log.Error("account: persist email-bound session failed", "error", w.error().message());
    return base::Fail(w.error());
  }
  log.Info("account: email bound", "accountUUID", session.AccountUUID, "emailLen",
           static_cast<int64_t>(session.Email.size()));
  return session;
}

// Reports a missing session as ErrNotLoggedIn rather than ErrAccountNoSession, so callers that
// test for the kind must use the former. A store failure keeps its own error.
base::Result<std::string> SessionBearer(const base::Ctx& ctx, AccountService& account) {
  auto s = account.CurrentSession(ctx);
  if (!s) return base::Fail(s.error());
  if (!*s || (*s)->Token.empty()) return base::Fail(ErrNotLoggedIn());
  return (*s)->Token;
}

}  // namespace vostrel::service
