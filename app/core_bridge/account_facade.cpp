/*
 * Translates typed account requests into named core calls. Each method picks a CoreService entry
 * point for its module, builds the JSON parameters and supplies a parser that turns the reply's
 * data into the result type of the returned Future. Parsers used by several methods live in the
 * unnamed namespace above them; one-off reply shapes are parsed in place. The facade keeps no
 * account state of its own, so a caller must take the new session or key state from each reply.
 */
#include "app/core_bridge/account_facade.h"

#include "app/core_bridge/reply_parsers.h"

namespace vostrel::app {
namespace {

Parser<AccountSession> sessionReply() {
  return objectReply<AccountSession>("AccountSession");
}

// Shared by the login and the bind code requests, which both answer with the number of seconds in
// "resend_after_s".
Parser<std::int64_t> resendAfter() {
  return [](const json& data) -> Result<std::int64_t> {
    return JsonReader(data, "resend").integer("resend_after_s");
  };
}

// The parser keeps only the pointer and runs later, so `what` must outlive the request; the
// callers here pass string literals.
Parser<std::string> pathReply(const char* what) {
  return [what](const json& data) -> Result<std::string> { return JsonReader(data, what).text("path"); };
}

// Goes through fromIssue and not the plain object parser used for Status, so Create and Reset
// replies are read by their own rules although all three yield an AppSecretView.
Parser<AppSecretView> issueReply() {
  return [](const json& data) -> Result<AppSecretView> {
    return AppSecretView::fromIssue(requireObject(data, "AppSecretView"));
  };
}

// Passes the data on without requireObject, which leaves the check of its shape to
// AppSecretState::fromJson.
Parser<AppSecretState> stateReply() {
  return [](const json& data) -> Result<AppSecretState> { return AppSecretState::fromJson(data); };
}

}  // namespace

Future<User> AccountFacade::getCurrentUser(const TraceContext& ctx) {
  return core_.userAPI<User>(ctx, "Get", std::nullopt, objectReply<User>("User"));
}

// Sends "UpdateName" to the user module and yields a User. accountUpdateName sends the same method
// name to the auth module and yields an AccountSession, so the two are not interchangeable.
Future<User> AccountFacade::updateUserName(const TraceContext& ctx, const std::string& name) {
  return core_.userAPI<User>(ctx, "UpdateName", json{{"name", name}}, objectReply<User>("User"));
}

Future<std::string> AccountFacade::generateRandomName(const TraceContext& ctx) {
  return core_.userAPI<std::string>(ctx, "RandomName", std::nullopt, [](const json& data) -> Result<std::string> {
    return JsonReader(data, "User.RandomName").requiredText("name");
  });
}

Future<Unit> AccountFacade::unbindWechat(const TraceContext& ctx) {
  return core_.userAPI<Unit>(ctx, "UnbindWechat", std::nullopt, ignoreReply());
}

Future<std::optional<AccountSession>> AccountFacade::accountStatus(const TraceContext& ctx) {
  return core_.authAPI<std::optional<AccountSession>>(
      ctx, "Status", json::object(), [](const json& data) -> Result<std::optional<AccountSession>> {
        // A null reply is a successful answer meaning no session, not a parse failure. Anything
        // else must be an object.
        if (data.is_null()) return std::nullopt;
        return AccountSession::fromJson(requireObject(data, "AccountSession"));
      });
}

// Starts the pair that verifyEmailOtp completes with the same email and the code. requestBindCode
// and bindEmail form the matching pair for binding, under different core methods.
Future<std::int64_t> AccountFacade::requestLoginCode(const TraceContext& ctx, const std::string& email) {
  return core_.authAPI<std::int64_t>(ctx, "RequestLoginEmailOtp", json{{"email", email}}, resendAfter());
}

Future<AccountSession> AccountFacade::verifyEmailOtp(const TraceContext& ctx, const std::string& email,
                                                     const std::string& code) {
  return core_.authAPI<AccountSession>(ctx, "VerifyEmailOtp", json{{"email", email}, {"code", code}}, sessionReply());
}

Future<WechatLoginResult> AccountFacade::wechatLogin(const TraceContext& ctx, const std::string& code,
                                                     const std::string& intent) {
  return core_.authAPI<WechatLoginResult>(
      ctx, "WechatLogin", json{{"code", code}, {"intent", intent}}, [](const json& data) -> Result<WechatLoginResult> {
        JsonReader r(data, "Auth.WechatLogin");
        WechatLoginResult out;
        // True is the fallback here and the default in WechatLoginResult, so only an explicit
        // false reports an unregistered login.
        out.registered = r.boolean("registered", true);
        // The session is filled only when the reply carries that object; otherwise it stays empty
        // and the call still succeeds.
        if (const json* s = r.objectOrNull("session")) out.session = AccountSession::fromJson(*s);
        return out;
      });
}

Future<AccountSession> AccountFacade::mockLogin(const TraceContext& ctx, const std::string& accountUuid) {
  return core_.authAPI<AccountSession>(ctx, "MockLogin", json{{"account_uuid", accountUuid}},
                                       [](const json& data) -> Result<AccountSession> {
                                         AccountSession s = AccountSession::fromJson(requireObject(data, "AccountSession"));
                                         // A session without an account UUID is turned into a
                                         // state error here, so callers of this login never
                                         // receive one. The other session calls have no such
                                         // check.
                                         if (s.accountUuid.empty()) {
                                           return fail(CoreError::state("Auth.MockLogin 回来的会话缺 account_uuid"));
                                         }
                                         return s;
                                       });
}

Future<AccountSession> AccountFacade::accountUpdateName(const TraceContext& ctx, const std::string& name) {
  return core_.authAPI<AccountSession>(ctx, "UpdateName", json{{"name", name}}, sessionReply());
}

Future<std::int64_t> AccountFacade::requestBindCode(const TraceContext& ctx, const std::string& email) {
  return core_.authAPI<std::int64_t>(ctx, "RequestBindEmailOtp", json{{"email", email}}, resendAfter());
}

Future<AccountSession> AccountFacade::bindEmail(const TraceContext& ctx, const std::string& email,
                                                const std::string& code) {
  return core_.authAPI<AccountSession>(ctx, "BindEmail", json{{"email", email}, {"code", code}}, sessionReply());
}

Future<Unit> AccountFacade::accountLogout(const TraceContext& ctx) {
  return core_.authAPI<Unit>(ctx, "Logout", json::object(), ignoreReply());
}

Future<Unit> AccountFacade::identityAlignToAccount(const TraceContext& ctx, const std::string& accountUuid,
                                                   const std::string& name) {
  // Uses the general rpcAPI, which takes the module name as an argument, because the call goes to
  // "Identity" and not to a module with its own entry point.
  return core_.rpcAPI<Unit>(ctx, "Identity", "AlignToAccount", json{{"account_uuid", accountUuid}, {"name", name}},
                            ignoreReply());
}

Future<Unit> AccountFacade::identityHandoffSession(const TraceContext& ctx, const std::string& targetPath) {
  return core_.rpcAPI<Unit>(ctx, "Identity", "HandoffSession", json{{"target_path", targetPath}}, ignoreReply());
}

Future<AppSecretView> AccountFacade::appSecretStatus(const TraceContext& ctx) {
  return core_.appSecretAPI<AppSecretView>(ctx, "Status", json::object(), objectReply<AppSecretView>("AppSecretView"));
}

Future<AppSecretView> AccountFacade::appSecretCreate(const TraceContext& ctx) {
  return core_.appSecretAPI<AppSecretView>(ctx, "Create", json::object(), issueReply());
}

Future<AppSecretView> AccountFacade::appSecretReset(const TraceContext& ctx) {
  return core_.appSecretAPI<AppSecretView>(ctx, "Reset", json::object(), issueReply());
}

Future<AppSecretState> AccountFacade::appSecretList(const TraceContext& ctx) {
  return core_.appSecretAPI<AppSecretState>(ctx, "List", json::object(), stateReply());
}

// Answers with the same state type as appSecretList, so the caller can replace its list from this
// reply without asking again.
Future<AppSecretState> AccountFacade::appSecretRevoke(const TraceContext& ctx, const std::string& uuid) {
  return core_.appSecretAPI<AppSecretState>(ctx, "Revoke", json{{"uuid", uuid}}, stateReply());
}

Future<CliAuthStatus> AccountFacade::cliAuthStatus(const TraceContext& ctx) {
  return core_.cliAuthAPI<CliAuthStatus>(ctx, "Status", json::object(), objectReply<CliAuthStatus>("CliAuthStatus"));
}

// Yields the "path" text of the reply, as cliAuthClear does; the two differ in the label handed to
// the reader.
Future<std::string> AccountFacade::cliAuthApply(const TraceContext& ctx, const std::string& uid, const std::string& key,
                                                const std::string& env) {
  return core_.cliAuthAPI<std::string>(ctx, "Apply", json{{"uid", uid}, {"key", key}, {"env", env}},
                                       pathReply("CliAuth.Apply"));
}

Future<std::string> AccountFacade::cliAuthClear(const TraceContext& ctx) {
  return core_.cliAuthAPI<std::string>(ctx, "Clear", json::object(), pathReply("CliAuth.Clear"));
}

}  // namespace vostrel::app
