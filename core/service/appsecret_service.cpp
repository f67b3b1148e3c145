/*
 * Issues, lists and revokes the account's APP keys in the cloud, using the token of the stored
 * login session for each call. Issuing also saves the plain key in one settings row, and the
 * status and list paths read it back to show it beside the cloud key with the same prefix. The
 * cloud decides which keys exist; the local row only adds the plain text, so losing it never fails
 * a reading. Cloud errors are turned into the service's own kinds where callers need to tell them
 * apart.
 */
#include "core/service/appsecret_service.h"

#include "core/base/gofmt.h"
#include "core/cloud/calls.h"
#include "core/cloud/errors.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {
// Gives callers stable kinds for the two cases they can act on: signing in again and resetting
// instead of creating. Other errors pass through unchanged.
base::Error mapAppSecretErr(const base::Error& e) {
  if (e.is(cloud::ErrUnauthorized)) return ErrAppSecretUnauthorized();
  // The refusal is recognised by its exact message text; any other wording reaches the caller as
  // the original error.
  if (auto r = cloud::ErrorAs<cloud::ServerRefusedError>(e); r && r->Msg == "已存在有效的 APP key，请使用重置")
    return ErrAppSecretExists();
  return e;
}
}  // namespace

// The argument is ignored and the text is fixed, so no field of the view, the plain key included,
// can reach a log through this form.
std::string LogValue(const AppSecretView&) { return "service.AppSecretView{plainKey:{redacted}}"; }
std::string LogValue(const AppSecretListItem&) { return "service.AppSecretItem{plainKey:{redacted}}"; }

AppSecretCalls AppSecretCalls::Cloud() {
  AppSecretCalls c;
  c.fetchStatus = cloud::FetchAppSecretStatus;
  c.issueCreate = cloud::CreateAppSecret;
  c.issueReset = cloud::ResetAppSecret;
  c.fetchList = cloud::ListAppSecrets;
  c.revokeOne = cloud::RevokeAppSecret;
  return c;
}

// No session gives the same kind as a token the cloud rejects, so callers handle both alike; a
// store failure keeps its own error.
base::Result<std::string> AppSecretService::credential(const base::Ctx& ctx) {
  auto s = account_->CurrentSession(ctx);
  if (!s) return base::Fail(s.error());
  if (!*s) return base::Fail(ErrAppSecretUnauthorized());
  return (*s)->Token;
}

// Has no error result on purpose of its callers' needs: a row that is absent, unreadable or
// unparsable just means that no plain key can be shown.
std::optional<domain::AppSecretLocal> AppSecretService::readLocal(const base::Ctx& ctx) {
  auto row = settings_->GetByKey(ctx, domain::kSettingAppSecretLocal);
  if (!row) {
    if (!row.error().is(repository::ErrNotFound))
      tclog::WithContext(ctx).Warn("app secret: local cache read failed, treating as absent");
    return std::nullopt;
  }
  if (row->Value.empty()) return std::nullopt;
  auto [local, ok] = domain::ParseAppSecretLocal(ctx, row->Value);
  if (!ok) {
    tclog::WithContext(ctx).Warn("app secret: local cache is unusable, treating as absent");
    return std::nullopt;
  }
  return local;
}

base::Result<AppSecretView> AppSecretService::Status(const base::Ctx& ctx) {
  auto token = credential(ctx);
  if (!token) return base::Fail(token.error());
  auto log = tclog::WithContext(ctx);
  auto st = calls_.fetchStatus(ctx, *token);
  if (!st) {
    log.Error("app secret: fetch status failed", "error", st.error().message());
    return base::Fail(mapAppSecretErr(st.error()));
  }
  AppSecretView v{st->account_uuid, st->has_key, st->key_prefix, "", st->created_at_ms, st->last_used_at_ms};
  // The cached key may be an older one, for instance after a reset made elsewhere. If the cache
  // holds prefix "aa" and the cloud reports "bb", PlainKey stays empty instead of showing the
  // wrong key.
  if (st->has_key)
    if (auto local = readLocal(ctx); local && local->Prefix == st->key_prefix) v.PlainKey = local->Key;
  log.Info("app secret: status", "hasKey", v.HasKey, "hasPlaintext", !v.PlainKey.empty());
  return v;
}

// Shared by Create and Reset, which differ only in the cloud call they pass in.
base::Result<AppSecretView> AppSecretService::issue(const base::Ctx& ctx,
                                                    const decltype(AppSecretCalls::issueCreate)& call) {
  auto token = credential(ctx);
  if (!token) return base::Fail(token.error());
  auto log = tclog::WithContext(ctx);
  auto issued = call(ctx, *token);
  if (!issued) {
    log.Error("app secret: issue failed", "error", issued.error().message());
    return base::Fail(mapAppSecretErr(issued.error()));
  }
  domain::AppSecretLocal local{issued->key, issued->key_prefix, issued->created_at_ms};
  auto text = local.MarshalForSetting(ctx);
  if (!text) return base::Fail(base::Errorf("marshal app secret cache: %w", text.error()));
  // Overwrites the previous copy, so the device remembers one key at a time.
  if (auto s = settings_->SetValue(ctx, domain::kSettingAppSecretLocal, *text); !s) {
    log.Error("app secret: persist cache failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  log.Info("app secret: issued");
  // Built from the issuing reply alone: the account uuid is left empty and the last use is 0.
  // Status supplies both.
  return AppSecretView{"", true, issued->key_prefix, issued->key, issued->created_at_ms, 0};
}

base::Result<AppSecretView> AppSecretService::Create(const base::Ctx& ctx) { return issue(ctx, calls_.issueCreate); }
base::Result<AppSecretView> AppSecretService::Reset(const base::Ctx& ctx) { return issue(ctx, calls_.issueReset); }

// Builds a list of at most one key from the status call, marked as legacy. The item's UUID and
// Name stay empty.
base::Result<AppSecretList> AppSecretService::listFromStatus(const base::Ctx& ctx, const std::string& token) {
  auto log = tclog::WithContext(ctx);
  auto st = calls_.fetchStatus(ctx, token);
  if (!st) {
    log.Error("app secret: status fallback failed", "error", st.error().message());
    return base::Fail(mapAppSecretErr(st.error()));
  }
  AppSecretList out{{}, true};
  if (st->has_key) {
    AppSecretListItem item{"", st->key_prefix, "", st->created_at_ms, st->last_used_at_ms, ""};
    if (auto local = readLocal(ctx); local && local->Prefix == st->key_prefix) item.PlainKey = local->Key;
    out.Items.push_back(std::move(item));
  }
  log.Info("app secret: list (legacy)", "hasKey", st->has_key);
  return out;
}

base::Result<AppSecretList> AppSecretService::List(const base::Ctx& ctx) {
  auto token = credential(ctx);
  if (!token) return base::Fail(token.error());
  auto log = tclog::WithContext(ctx);
  auto items = calls_.fetchList(ctx, *token);
  if (!items) {
    // Only a cloud that doesn't know the list method leads to the fallback; other failures are
    // reported, not hidden behind a shorter list.
    if (items.error().is(cloud::ErrMethodNotFound)) return listFromStatus(ctx, *token);
    log.Error("app secret: fetch list failed", "error", items.error().message());
    return base::Fail(mapAppSecretErr(items.error()));
  }
  // Read once for the whole loop; at most the items sharing its prefix get the plain key.
  auto local = readLocal(ctx);
  AppSecretList out;
  for (const auto& it : *items) {
    AppSecretListItem item{it.uuid, it.key_prefix, it.name, it.created_at_ms, it.last_used_at_ms, ""};
    if (local && local->Prefix == it.key_prefix) item.PlainKey = local->Key;
    out.Items.push_back(std::move(item));
  }
  log.Info("app secret: list", "count", static_cast<int64_t>(out.Items.size()), "legacy", false);
  return out;
}

base::Result<AppSecretList> AppSecretService::Revoke(const base::Ctx& ctx, std::string_view uuid) {
  auto token = credential(ctx);
  if (!token) return base::Fail(token.error());
  auto log = tclog::WithContext(ctx);
  // Doesn't go through mapAppSecretErr: apart from a rejected token, the caller gets one general
  // error and the cause goes to the log.
  if (auto r = calls_.revokeOne(ctx, *token, uuid); !r) {
    if (r.error().is(cloud::ErrUnauthorized)) return base::Fail(ErrAppSecretUnauthorized());
    log.Error("app secret: revoke failed", "error", r.error().message());
    return base::Fail(ErrAppSecretRevokeFailed());
  }
  // The cache holds a prefix but no uuid, so the fresh list is what tells whether the cached key
  // survived. If the list can't be read, the cache is left alone.
  auto list = List(ctx);
  if (!list) return list;
  if (auto local = readLocal(ctx)) {
    bool kept = false;
    for (const auto& it : list->Items)
      if (it.KeyPrefix == local->Prefix) kept = true;
    // With keys "aa" and "bb" and "bb" cached, revoking "aa" leaves "bb" in the list and the copy
    // stays; revoking "bb" leaves only "aa" and the copy is cleared.
    if (!kept) {
      // The key is already revoked at this point, so a failed clearing is a warning and the list
      // is still returned.
      if (auto s = settings_->SetValue(ctx, domain::kSettingAppSecretLocal, ""); !s)
        log.Warn("app secret: clear local cache failed", "error", s.error().message());
      else
        log.Info("app secret: local cache cleared after revoke");
    }
  }
  return list;
}

}  // namespace vostrel::service
