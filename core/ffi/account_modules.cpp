/*
 * Exposes account, user, identity, key, command-line, device and build calls as named modules.
 * Each New…Module function registers handlers under string names; a handler takes a parameter
 * record, calls a service, a cliconfig function or a fetch callback, and fills a result record.
 * The records list their wire keys in fields(), so the C++ member names can differ from the names
 * callers see. Failures come back as a status, and most handlers log them through LogFailed on the
 * way out. The handler objects are held by shared pointer and keep no state of their own beyond
 * the services they call.
 */
#include "core/ffi/account_modules.h"

#include "core/cliconfig/file.h"
#include "core/domain/funcs.h"
#include "core/ffi/module_support.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {
// Named, not anonymous: the records share short names with other modules'.
namespace account_rpc {

// For methods that take no input; the empty field list still gives them a parameter record, so
// every handler has the same shape.
struct NoParams {
  static auto fields() { return Fields(); }
};
struct NoResult {
  static auto fields() { return Fields(); }
};
// Carries no failure information: when a call fails, the returned status says so, not a false
// value here.
struct OkResult {
  bool OK = true;
  static auto fields() { return Fields(F("ok", &OkResult::OK)); }
};

// ---- Auth

struct SessionView {
  // These are the members of a session that callers get to see. ViewOf fills them by position, and
  // all three are strings, so a changed order would compile and swap values silently.
  std::string AccountUUID, Email, Name;
  static auto fields() {
    return Fields(F("account_uuid", &SessionView::AccountUUID), F("email", &SessionView::Email),
                  F("name", &SessionView::Name));
  }
};
SessionView ViewOf(const domain::AccountSession& s) { return {s.AccountUUID, s.Email, s.Name}; }

struct EmailParams {
  std::string Email;
  static auto fields() { return Fields(F("email", &EmailParams::Email)); }
};
struct EmailCodeParams {
  std::string Email, Code;
  static auto fields() { return Fields(F("email", &EmailCodeParams::Email), F("code", &EmailCodeParams::Code)); }
};
struct NameParams {
  std::string Name;
  static auto fields() { return Fields(F("name", &NameParams::Name)); }
};
// Both values go to the account service as received; nothing in this layer interprets the intent.
struct WechatLoginParams {
  std::string Code, Intent;
  static auto fields() { return Fields(F("code", &WechatLoginParams::Code), F("intent", &WechatLoginParams::Intent)); }
};
struct AccountUUIDParams {
  std::string AccountUUID;
  static auto fields() { return Fields(F("account_uuid", &AccountUUIDParams::AccountUUID)); }
};
struct ResendResult {
  int64_t ResendAfterS = 0;
  static auto fields() { return Fields(F("resend_after_s", &ResendResult::ResendAfterS)); }
};
// An empty Session is a valid answer meaning that nobody is signed in, distinct from a failed
// status.
struct SessionResult {
  std::optional<SessionView> Session;
  static auto fields() { return Fields(F("session", &SessionResult::Session)); }
};
// Registered tells the two successful outcomes apart: false comes with an empty session, true with
// the session that was read back.
struct WechatLoginResult {
  std::optional<SessionView> Session;
  bool Registered = false;
  static auto fields() {
    return Fields(F("session", &WechatLoginResult::Session), F("registered", &WechatLoginResult::Registered));
  }
};

// Handlers share one pattern: call the service, return through LogFailed on error, and write the
// result record only after success. Login methods whose service call does not hand back the
// session fetch it through readBack, while UpdateName and BindEmail use the session they are
// given.
class AuthAPI {
 public:
  explicit AuthAPI(std::shared_ptr<service::AccountService> account) : account_(std::move(account)) {}

  // The value returned by the service is the wait before another code may be requested, and is
  // passed on unchanged.
  base::Status RequestLoginEmailOtp(const base::Ctx& ctx, EmailParams& p, ResendResult& r) {
    auto v = account_->RequestLoginCode(ctx, p.Email);
    if (!v) return LogFailed(ctx, "Auth.RequestLoginEmailOtp failed", v.error());
    r.ResendAfterS = *v;
    return {};
  }
  // Same shape as the login variant but a separate service call, so the two kinds of code must not
  // be routed through one method.
  base::Status RequestBindEmailOtp(const base::Ctx& ctx, EmailParams& p, ResendResult& r) {
    auto v = account_->RequestBindCode(ctx, p.Email);
    if (!v) return LogFailed(ctx, "Auth.RequestBindEmailOtp failed", v.error());
    r.ResendAfterS = *v;
    return {};
  }
  // Login reports only success or failure here, so the session in the answer comes from a second
  // call to the service.
  base::Status VerifyEmailOtp(const base::Ctx& ctx, EmailCodeParams& p, SessionResult& r) {
    if (auto s = account_->Login(ctx, p.Email, p.Code); !s) return LogFailed(ctx, "Auth.VerifyEmailOtp failed", s.error());
    return readBack(ctx, "Auth.VerifyEmailOtp", r.Session);
  }
  base::Status Status(const base::Ctx& ctx, NoParams&, SessionResult& r) {
    auto s = account_->CurrentSession(ctx);
    if (!s) return LogFailed(ctx, "Auth.Status failed", s.error());
    // Two layers are unwrapped: the outer one is success or error, the inner one is whether a
    // session exists. No session leaves r.Session empty and still succeeds.
    if (*s) r.Session = ViewOf(**s);
    return {};
  }
  base::Status UpdateName(const base::Ctx& ctx, NameParams& p, SessionResult& r) {
    auto s = account_->UpdateName(ctx, p.Name);
    if (!s) return LogFailed(ctx, "Auth.UpdateName failed", s.error());
    r.Session = ViewOf(*s);
    return {};
  }
  base::Status BindEmail(const base::Ctx& ctx, EmailCodeParams& p, SessionResult& r) {
    auto s = account_->BindEmail(ctx, p.Email, p.Code);
    if (!s) return LogFailed(ctx, "Auth.BindEmail failed", s.error());
    r.Session = ViewOf(*s);
    return {};
  }
  // There are three outcomes: an error, a success without an account, and a success whose session
  // is read back. The inner value must be tested separately, because "no account" is not an error.
  base::Status WechatLogin(const base::Ctx& ctx, WechatLoginParams& p, WechatLoginResult& r) {
    auto in = account_->LoginWithWechat(ctx, p.Code, p.Intent);
    if (!in) return LogFailed(ctx, "Auth.WechatLogin failed", in.error());
    if (!*in) return {};  // no account yet: {"session": null, "registered": false}
    // Set before the read-back; if that fails, the returned status is an error even though the
    // flag is already true.
    r.Registered = true;
    return readBack(ctx, "Auth.WechatLogin", r.Session);
  }
  base::Status MockLogin(const base::Ctx& ctx, AccountUUIDParams& p, SessionResult& r) {
    if (auto s = account_->MockLogin(ctx, p.AccountUUID); !s)
      return LogFailed(ctx, "Auth.MockLogin failed", s.error(), "accountUUID", LogSafe(p.AccountUUID));
    return readBack(ctx, "Auth.MockLogin", r.Session);
  }
  base::Status Logout(const base::Ctx& ctx, NoParams&, OkResult& r) {
    if (auto s = account_->Logout(ctx); !s) return LogFailed(ctx, "Auth.Logout failed", s.error());
    r.OK = true;
    return {};
  }

 private:
  // The session as stored after a login, read again.
  base::Status readBack(const base::Ctx& ctx, const std::string& method, std::optional<SessionView>& out) {
    // Shared by the login methods. The method name is passed in so that log lines show which login
    // the failed read belongs to.
    auto s = account_->CurrentSession(ctx);
    // The joined string is a temporary that lives until the end of this statement, so its c_str()
    // stays valid during the LogFailed call.
    if (!s) return LogFailed(ctx, (method + " read-back failed").c_str(), s.error());
    // Status treats an empty session as normal, but directly after a successful login it is an
    // error: answering with null would tell the caller that the login had not happened.
    if (!*s) {
      tclog::WithContext(ctx).Error(method + " session vanished right after login");
      return base::Fail("login session vanished right after it was written");
    }
    out = ViewOf(**s);
    return {};
  }

  std::shared_ptr<service::AccountService> account_;
};

// ---- User

struct UserResult {
  // The domain type is used directly as a field, so a change to how domain::User is serialized
  // changes this answer as well.
  domain::User User;
  static auto fields() { return Fields(F("user", &UserResult::User)); }
};
struct RandomNameResult {
  std::string Name;
  static auto fields() { return Fields(F("name", &RandomNameResult::Name)); }
};
struct CodeParams {
  std::string Code;
  static auto fields() { return Fields(F("code", &CodeParams::Code)); }
};
// For calls that must produce a binding; MaybeBindingResult is its counterpart for lookups that
// may find none.
struct BindingResult {
  domain::UserBinding Binding;
  static auto fields() { return Fields(F("binding", &BindingResult::Binding)); }
};
struct MaybeBindingResult {
  std::optional<domain::UserBinding> Binding;
  static auto fields() { return Fields(F("binding", &MaybeBindingResult::Binding)); }
};

// Joins two services behind one module: the user record on one side, its bindings on the other.
// Errors are logged with the public method name, so the text in each LogFailed call should follow
// any renaming of a method.
class UserAPI {
 public:
  UserAPI(std::shared_ptr<service::UserService> users, std::shared_ptr<service::UserBindingService> bindings)
      : users_(std::move(users)), bindings_(std::move(bindings)) {}

  base::Status Get(const base::Ctx& ctx, NoParams&, UserResult& r) {
    auto u = users_->EnsureCurrentUser(ctx);
    if (!u) return LogFailed(ctx, "User.Get failed", u.error());
    // The local result is not used again, so its contents are moved out instead of copied.
    r.User = std::move(*u);
    return {};
  }
  base::Status UpdateName(const base::Ctx& ctx, NameParams& p, UserResult& r) {
    auto u = users_->UpdateCurrentUserName(ctx, p.Name);
    if (!u) return LogFailed(ctx, "User.UpdateName failed", u.error());
    r.User = std::move(*u);
    return {};
  }
  // Has no error path and calls neither service: the name is only handed back, and storing it
  // takes a separate UpdateName call.
  base::Status RandomName(const base::Ctx& ctx, NoParams&, RandomNameResult& r) {
    r.Name = domain::NewRandomName(ctx);
    return {};
  }
  base::Status BindWechat(const base::Ctx& ctx, CodeParams& p, BindingResult& r) {
    auto b = bindings_->BindWechat(ctx, p.Code);
    if (!b) return LogFailed(ctx, "User.BindWechat failed", b.error());
    r.Binding = std::move(*b);
    return {};
  }
  base::Status GetWechatBinding(const base::Ctx& ctx, NoParams&, MaybeBindingResult& r) {
    auto b = bindings_->GetWechatBinding(ctx);
    if (!b) return LogFailed(ctx, "User.GetWechatBinding failed", b.error());
    // Moves the optional as a whole. No binding therefore comes out as an empty field with a
    // successful status, not as an error.
    r.Binding = std::move(*b);
    return {};
  }
  // NoResult has no fields, so the status is the entire answer.
  base::Status UnbindWechat(const base::Ctx& ctx, NoParams&, NoResult&) {
    if (auto s = bindings_->UnbindWechat(ctx); !s) return LogFailed(ctx, "User.UnbindWechat failed", s.error());
    return {};
  }

 private:
  std::shared_ptr<service::UserService> users_;
  std::shared_ptr<service::UserBindingService> bindings_;
};

// ---- Identity

struct AlignParams {
  // AlignToAccount passes these to the service in this order; both are strings, so the compiler
  // would not notice a swap.
  std::string AccountUUID, Name;
  static auto fields() { return Fields(F("account_uuid", &AlignParams::AccountUUID), F("name", &AlignParams::Name)); }
};
struct HandoffParams {
  std::string TargetPath;
  static auto fields() { return Fields(F("target_path", &HandoffParams::TargetPath)); }
};

// Unlike the other handler classes here, this one returns the service's status as it is, without
// LogFailed, and logs successful calls instead.
class IdentityAPI {
 public:
  explicit IdentityAPI(std::shared_ptr<service::IdentityService> identity) : identity_(std::move(identity)) {}

  base::Status AlignToAccount(const base::Ctx& ctx, AlignParams& p, OkResult& r) {
    if (auto s = identity_->AlignToAccount(ctx, p.AccountUUID, p.Name); !s) return s;
    // Reached only after success. The account id goes through LogSafe and the name is not logged
    // at all.
    tclog::WithContext(ctx).Info("identity: aligned to account", "account", LogSafe(p.AccountUUID));
    r.OK = true;
    return {};
  }
  base::Status HandoffSession(const base::Ctx& ctx, HandoffParams& p, OkResult& r) {
    if (auto s = identity_->HandoffSession(ctx, p.TargetPath); !s) return s;
    // The target path is deliberately absent from this line's arguments; add it only with the same
    // care that AlignToAccount takes with the account id.
    tclog::WithContext(ctx).Info("identity: session handed off");
    r.OK = true;
    return {};
  }

 private:
  std::shared_ptr<service::IdentityService> identity_;
};

// ---- AppSecret

struct KeyStatusResult {
  // PlainKey remains part of the wire format, but Status fills it with an empty string.
  bool HasKey = false;
  std::string KeyPrefix, PlainKey;
  int64_t CreatedAtMS = 0, LastUsedAtMS = 0;
  static auto fields() {
    return Fields(F("has_key", &KeyStatusResult::HasKey), F("key_prefix", &KeyStatusResult::KeyPrefix),
                  F("plain_key", &KeyStatusResult::PlainKey), F("created_at_ms", &KeyStatusResult::CreatedAtMS),
                  F("last_used_at_ms", &KeyStatusResult::LastUsedAtMS));
  }
};
// The answer to Create and Reset, and the one record here whose key field is filled with the full
// key.
struct KeyIssueResult {
  std::string Key, KeyPrefix;
  int64_t CreatedAtMS = 0;
  static auto fields() {
    return Fields(F("key", &KeyIssueResult::Key), F("key_prefix", &KeyIssueResult::KeyPrefix),
                  F("created_at_ms", &KeyIssueResult::CreatedAtMS));
  }
};
struct KeyItem {
  // ListOf fills this by position, so the members must keep this order. PlainKey stands last,
  // after the two times, and the order in fields() is independent of that.
  std::string UUID, KeyPrefix, Name;
  int64_t CreatedAtMS = 0, LastUsedAtMS = 0;
  std::string PlainKey;
  static auto fields() {
    return Fields(F("uuid", &KeyItem::UUID), F("key_prefix", &KeyItem::KeyPrefix), F("name", &KeyItem::Name),
                  F("created_at_ms", &KeyItem::CreatedAtMS), F("last_used_at_ms", &KeyItem::LastUsedAtMS),
                  F("plain_key", &KeyItem::PlainKey));
  }
};
struct KeyListResult {
  std::vector<KeyItem> Items;
  bool Legacy = false;
  static auto fields() { return Fields(F("items", &KeyListResult::Items), F("legacy", &KeyListResult::Legacy)); }
};
struct UUIDParams {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &UUIDParams::UUID)); }
};

// The plain key leaves the core only in the answer that issues it: the copy
// kept on this device is for the service, not for every later read.
KeyListResult ListOf(const service::AppSecretList& list) {
  KeyListResult out;
  // Copied from the service list unchanged; it describes the list as a whole, not a single item.
  out.Legacy = list.Legacy;
  // The closing "" fills PlainKey, so the key "plain_key" still appears in the record but holds
  // nothing. Passing the item's own key here would expose it on every List and Revoke.
  for (const auto& i : list.Items) out.Items.push_back({i.UUID, i.KeyPrefix, i.Name, i.CreatedAtMS, i.LastUsedAtMS, ""});
  return out;
}

// Create and Reset return the full key once, through KeyIssueResult. Status, List and Revoke
// describe keys by prefix, id, name and times.
class AppSecretAPI {
 public:
  explicit AppSecretAPI(std::shared_ptr<service::AppSecretService> keys) : keys_(std::move(keys)) {}

  base::Status Status(const base::Ctx& ctx, NoParams&, KeyStatusResult& r) {
    auto v = keys_->Status(ctx);
    if (!v) return LogFailed(ctx, "AppSecret.Status failed", v.error());
    // Assigning a braced list replaces the whole record, and the values must follow the
    // declaration order of KeyStatusResult. The "" in third place is PlainKey.
    r = {v->HasKey, v->KeyPrefix, "", v->CreatedAtMS, v->LastUsedAtMS};
    return {};
  }
  base::Status Create(const base::Ctx& ctx, NoParams&, KeyIssueResult& r) {
    auto v = keys_->Create(ctx);
    if (!v) return LogFailed(ctx, "AppSecret.Create failed", v.error());
    // The first two values are both strings: swapping them would put the full key into the field
    // meant for the prefix.
    r = {v->PlainKey, v->KeyPrefix, v->CreatedAtMS};
    return {};
  }
  base::Status Reset(const base::Ctx& ctx, NoParams&, KeyIssueResult& r) {
    auto v = keys_->Reset(ctx);
    if (!v) return LogFailed(ctx, "AppSecret.Reset failed", v.error());
    // Same record as Create, so a caller can treat a newly created key and a reset one alike.
    r = {v->PlainKey, v->KeyPrefix, v->CreatedAtMS};
    return {};
  }
  base::Status List(const base::Ctx& ctx, NoParams&, KeyListResult& r) {
    auto v = keys_->List(ctx);
    if (!v) return LogFailed(ctx, "AppSecret.List failed", v.error());
    r = ListOf(*v);
    return {};
  }
  // Answers with the list that the service returns from the revocation, so the caller can refresh
  // its view without a separate List call.
  base::Status Revoke(const base::Ctx& ctx, UUIDParams& p, KeyListResult& r) {
    auto v = keys_->Revoke(ctx, p.UUID);
    if (!v) return LogFailed(ctx, "AppSecret.Revoke failed", v.error());
    r = ListOf(*v);
    return {};
  }

 private:
  std::shared_ptr<service::AppSecretService> keys_;
};

// ---- CliAuth

struct CliStatusResult {
  // Shows a key only as a flag and a prefix; the full key has no field here. Path tells the caller
  // which file the status describes.
  std::string Path, Mode, UID, Env;
  bool HasKey = false;
  std::string KeyPrefix;
  static auto fields() {
    return Fields(F("path", &CliStatusResult::Path), F("mode", &CliStatusResult::Mode), F("uid", &CliStatusResult::UID),
                  F("env", &CliStatusResult::Env), F("has_key", &CliStatusResult::HasKey),
                  F("key_prefix", &CliStatusResult::KeyPrefix));
  }
};
struct CliApplyParams {
  // An incoming record that does carry the full key. Apply passes it on to cliconfig, and neither
  // the answer nor the log call includes it.
  std::string UID, Key, Env;
  static auto fields() {
    return Fields(F("uid", &CliApplyParams::UID), F("key", &CliApplyParams::Key), F("env", &CliApplyParams::Env));
  }
};
struct PathResult {
  std::string Path;
  static auto fields() { return Fields(F("path", &PathResult::Path)); }
};

// The only handler class here without a service. It holds no state: each call asks cliconfig for
// the default path again and works on that file.
class CliAuthAPI {
 public:
  base::Status Status(const base::Ctx& ctx, NoParams&, CliStatusResult& r) {
    auto s = cliconfig::StatusOf(cliconfig::DefaultPath());
    if (!s) return LogFailed(ctx, "CliAuth.Status failed", s.error());
    // Positional again, with four strings in a row: path, mode, uid, env.
    r = {s->Path, s->Mode, s->UID, s->Env, s->HasKey, s->KeyPrefix};
    return {};
  }
  base::Status Apply(const base::Ctx& ctx, CliApplyParams& p, PathResult& r) {
    // ApplyAuth takes env before uid and key, which differs from the member order of
    // CliApplyParams. All are strings, so check the order when editing either side.
    auto path = cliconfig::ApplyAuth(cliconfig::DefaultPath(), p.Env, p.UID, p.Key);
    if (!path) return LogFailed(ctx, "CliAuth.Apply failed", path.error());
    r.Path = *path;
    return {};
  }
  base::Status Clear(const base::Ctx& ctx, NoParams&, PathResult& r) {
    auto path = cliconfig::ClearAuth(cliconfig::DefaultPath());
    if (!path) return LogFailed(ctx, "CliAuth.Clear failed", path.error());
    // Clear answers with a path just as Apply does, so the caller learns which file was touched.
    r.Path = *path;
    return {};
  }
};

// ---- Device, ClientDevice, AppServer

struct DeviceEnsureParams {
  std::string SupportDir, RawID;
  static auto fields() {
    return Fields(F("support_dir", &DeviceEnsureParams::SupportDir), F("raw_id", &DeviceEnsureParams::RawID));
  }
};
// Fallback goes along with the id, so a caller can tell how the service came by it instead of
// having to guess from the id's form.
struct DeviceEnsureResult {
  std::string DeviceID;
  bool Fallback = false;
  static auto fields() {
    return Fields(F("device_id", &DeviceEnsureResult::DeviceID), F("fallback", &DeviceEnsureResult::Fallback));
  }
};

// A thin wrapper around one service call; both inputs go through untouched, and the service alone
// decides the id.
class DeviceAPI {
 public:
  explicit DeviceAPI(std::shared_ptr<service::DeviceService> devices) : devices_(std::move(devices)) {}
  base::Status Ensure(const base::Ctx& ctx, DeviceEnsureParams& p, DeviceEnsureResult& r) {
    auto d = devices_->Ensure(ctx, p.SupportDir, p.RawID);
    if (!d) return LogFailed(ctx, "Device.Ensure failed", d.error());
    r = {d->DeviceID, d->Fallback};
    return {};
  }

 private:
  std::shared_ptr<service::DeviceService> devices_;
};

struct DeviceEntryRecord {
  // NewClientDeviceModule builds this by position from the fetched entries, so new members belong
  // at the matching place in both.
  std::string DeviceIDPrefix, Platform, AppVersion, DeviceModel;
  int64_t LastSeenMS = 0;
  bool IsCurrent = false;
  static auto fields() {
    return Fields(F("device_id_prefix", &DeviceEntryRecord::DeviceIDPrefix),
                  F("platform", &DeviceEntryRecord::Platform), F("app_version", &DeviceEntryRecord::AppVersion),
                  F("device_model", &DeviceEntryRecord::DeviceModel), F("last_seen_ms", &DeviceEntryRecord::LastSeenMS),
                  F("is_current", &DeviceEntryRecord::IsCurrent));
  }
};
struct DeviceListResult {
  // The server's clock travels with the list, so last_seen_ms can be judged against it: 90000
  // against a server time of 150000 means 60 seconds ago, whatever the local clock says.
  int64_t ServerNowMS = 0;
  std::vector<DeviceEntryRecord> Devices;
  static auto fields() {
    return Fields(F("server_now_ms", &DeviceListResult::ServerNowMS), F("devices", &DeviceListResult::Devices));
  }
};

struct BuildInfoRecord {
  // Twelve values are assigned by position in NewAppServerModule. Most are strings, so inserting a
  // member in the middle can shift the rest without a compile error.
  bool Injected = false;
  std::string GitCommit, GitBranch, BuildTime, AppVersion;
  int64_t AppVerNumber = 0;
  std::string GoVersion, GoOS, GoArch, BuildOS, BuildArch, Env;
  static auto fields() {
    return Fields(F("injected", &BuildInfoRecord::Injected), F("git_commit", &BuildInfoRecord::GitCommit),
                  F("git_branch", &BuildInfoRecord::GitBranch), F("build_time", &BuildInfoRecord::BuildTime),
                  F("app_version", &BuildInfoRecord::AppVersion), F("app_ver_number", &BuildInfoRecord::AppVerNumber),
                  F("go_version", &BuildInfoRecord::GoVersion), F("go_os", &BuildInfoRecord::GoOS),
                  F("go_arch", &BuildInfoRecord::GoArch), F("build_os", &BuildInfoRecord::BuildOS),
                  F("build_arch", &BuildInfoRecord::BuildArch), F("env", &BuildInfoRecord::Env));
  }
};
struct BuildInfoResult {
  // The record is nested under "info", not spread over the top level of the answer.
  BuildInfoRecord Info;
  static auto fields() { return Fields(F("info", &BuildInfoResult::Info)); }
};

}  // namespace account_rpc

// Every registration gets the same api pointer, so one AuthAPI serves all methods of the module.
// The strings are the names callers use and must stay stable even if a C++ method is renamed.
std::shared_ptr<Module> NewAuthModule(std::shared_ptr<service::AccountService> account) {
  auto api = std::make_shared<account_rpc::AuthAPI>(std::move(account));
  auto m = std::make_shared<Module>("Auth");
  m->Add("RequestLoginEmailOtp", api, &account_rpc::AuthAPI::RequestLoginEmailOtp);
  m->Add("RequestBindEmailOtp", api, &account_rpc::AuthAPI::RequestBindEmailOtp);
  m->Add("VerifyEmailOtp", api, &account_rpc::AuthAPI::VerifyEmailOtp);
  m->Add("Status", api, &account_rpc::AuthAPI::Status);
  m->Add("UpdateName", api, &account_rpc::AuthAPI::UpdateName);
  m->Add("BindEmail", api, &account_rpc::AuthAPI::BindEmail);
  m->Add("WechatLogin", api, &account_rpc::AuthAPI::WechatLogin);
  m->Add("MockLogin", api, &account_rpc::AuthAPI::MockLogin);
  m->Add("Logout", api, &account_rpc::AuthAPI::Logout);
  return m;
}

// Takes both services because bindings are published in the same module as the user record itself.
std::shared_ptr<Module> NewUserModule(std::shared_ptr<service::UserService> users,
                                      std::shared_ptr<service::UserBindingService> bindings) {
  auto api = std::make_shared<account_rpc::UserAPI>(std::move(users), std::move(bindings));
  auto m = std::make_shared<Module>("User");
  m->Add("Get", api, &account_rpc::UserAPI::Get);
  m->Add("UpdateName", api, &account_rpc::UserAPI::UpdateName);
  m->Add("RandomName", api, &account_rpc::UserAPI::RandomName);
  m->Add("BindWechat", api, &account_rpc::UserAPI::BindWechat);
  m->Add("GetWechatBinding", api, &account_rpc::UserAPI::GetWechatBinding);
  m->Add("UnbindWechat", api, &account_rpc::UserAPI::UnbindWechat);
  return m;
}

std::shared_ptr<Module> NewIdentityModule(std::shared_ptr<service::IdentityService> identity) {
  auto api = std::make_shared<account_rpc::IdentityAPI>(std::move(identity));
  auto m = std::make_shared<Module>("Identity");
  m->Add("AlignToAccount", api, &account_rpc::IdentityAPI::AlignToAccount);
  m->Add("HandoffSession", api, &account_rpc::IdentityAPI::HandoffSession);
  return m;
}

std::shared_ptr<Module> NewAppSecretModule(std::shared_ptr<service::AppSecretService> keys) {
  // Ownership of the service reference moves into the handler object, which the registered methods
  // then share.
  auto api = std::make_shared<account_rpc::AppSecretAPI>(std::move(keys));
  auto m = std::make_shared<Module>("AppSecret");
  m->Add("Status", api, &account_rpc::AppSecretAPI::Status);
  m->Add("Create", api, &account_rpc::AppSecretAPI::Create);
  m->Add("Reset", api, &account_rpc::AppSecretAPI::Reset);
  m->Add("List", api, &account_rpc::AppSecretAPI::List);
  m->Add("Revoke", api, &account_rpc::AppSecretAPI::Revoke);
  return m;
}

std::shared_ptr<Module> NewCliAuthModule() {
  // Needs no argument, since CliAuthAPI works on a file found through cliconfig instead of a
  // service.
  auto api = std::make_shared<account_rpc::CliAuthAPI>();
  auto m = std::make_shared<Module>("CliAuth");
  m->Add("Status", api, &account_rpc::CliAuthAPI::Status);
  m->Add("Apply", api, &account_rpc::CliAuthAPI::Apply);
  m->Add("Clear", api, &account_rpc::CliAuthAPI::Clear);
  return m;
}

std::shared_ptr<Module> NewDeviceModule(std::shared_ptr<service::DeviceService> devices) {
  auto api = std::make_shared<account_rpc::DeviceAPI>(std::move(devices));
  auto m = std::make_shared<Module>("Device");
  m->Add("Ensure", api, &account_rpc::DeviceAPI::Ensure);
  return m;
}

// Uses a callback in place of a handler class. The record types are spelled out as template
// arguments because Add is given a lambda here and not a member function pointer.
std::shared_ptr<Module> NewClientDeviceModule(DeviceListFetch fetch) {
  auto m = std::make_shared<Module>("ClientDevice");
  m->Add<account_rpc::NoParams, account_rpc::DeviceListResult>(
      "List", [fetch = std::move(fetch)](const base::Ctx& ctx, account_rpc::NoParams&, account_rpc::DeviceListResult& r) -> base::Status {
        auto list = fetch(ctx);
        if (!list) return LogFailed(ctx, "ClientDevice.List failed", list.error());
        // Reached only when the fetch succeeded. Entries are copied one by one into the wire
        // record, in the order received; an empty device list gives a successful answer with no
        // devices.
        r.ServerNowMS = list->server_now_ms;
        for (const auto& d : list->devices)
          r.Devices.push_back({d.device_id_prefix, d.platform, d.app_version, d.device_model, d.last_seen_ms,
                               d.is_current});
        // Logs the number of devices only, not their id prefixes or models.
        tclog::WithContext(ctx).Info("ClientDevice.List ok", "count", static_cast<int64_t>(r.Devices.size()));
        return {};
      });
  return m;
}

// Built like the ClientDevice module: one fetch callback, captured by the single handler.
std::shared_ptr<Module> NewAppServerModule(BuildInfoFetch fetch) {
  auto m = std::make_shared<Module>("AppServer");
  m->Add<account_rpc::NoParams, account_rpc::BuildInfoResult>(
      "BuildInfo", [fetch = std::move(fetch)](const base::Ctx& ctx, account_rpc::NoParams&, account_rpc::BuildInfoResult& r) -> base::Status {
        auto i = fetch(ctx);
        if (!i) return LogFailed(ctx, "AppServer.BuildInfo failed", i.error());
        // The order must match the declaration in BuildInfoRecord, not the one in fields(); today
        // the two agree.
        r.Info = {i->injected,       i->git_commit, i->git_branch, i->build_time, i->app_version, i->app_ver_number,
                  i->go_version,     i->go_os,      i->go_arch,    i->build_os,   i->build_arch,  i->env};
        // The strings were copied into r.Info, not moved, so i still holds the commit and env
        // logged here.
        tclog::WithContext(ctx).Info("AppServer.BuildInfo ok", "commit", i->git_commit, "env", i->env);
        return {};
      });
  return m;
}

}  // namespace vostrel::ffi
