// auth login / logout / status: which credentials this instance speaks to the
// server with. A sign-in writes the configuration file only after the server
// has vouched for the key, then makes the library the account's.
#include "cli/app.h"
#include "cli/bootstrap.h"
#include "cli/commands.h"
#include "cli/taskref.h"
#include "core/base/gofmt.h"
#include "core/cliconfig/file.h"
#include "core/cloud/calls.h"
#include "core/cloud/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

using cliconfig::kAppKeyPrefix;
using cliconfig::kKeyPrefixBytes;

// Appended only to failures returned before cliconfig::Write is reached. Errors from
// writeAuthConfigAndAlign leave it out, because by then the file may have changed.
constexpr std::string_view kUnchanged = "配置文件未改动";

// What a user may see of a key: its first bytes and an ellipsis, never the whole.
std::string shownKey(const std::string& key) {
  return key.substr(0, std::min(key.size(), kKeyPrefixBytes)) + "…";
}

// Turns a failure of any of the three email sign-in calls into a message with a next step. The two
// special cases match the server's text exactly, so a reworded refusal, like an error that is no
// ServerRefusedError, gets the generic last line: its own message plus kUnchanged.
base::Error emailLoginError(const base::Error& err) {
  if (auto refused = cloud::ErrorAs<cloud::ServerRefusedError>(err)) {
    if (refused->Msg == "该邮箱未注册")
      return base::Error(
          base::Sprintf("%s。请先用微信登录 App → 绑定邮箱 → 再回来登录。%s", refused->Msg, kUnchanged));
    if (refused->Msg == "已存在有效的 APP key，请使用重置")
      return base::Error(base::Sprintf(
          "这个账号已有未吊销的 APP key，而服务端只在没有未吊销 key 时才铸新的。两条路：到 App 的「个人信息 → APP "
          "key」里吊销那把（「重置」不行 —— 重置会立刻发一把新的，回来登录照样被拒），再回来用邮箱登录；或者改用 "
          "`auth login --key` 沿用现有那把。%s",
          kUnchanged));
  }
  return base::Error(base::Sprintf("%s。%s", err.message(), kUnchanged));
}

// Writes mode "appkey" with the account and key, then aligns the library's
// owner to it. The in-memory configuration changes only once the file has.
base::Status writeAuthConfigAndAlign(App& app, const std::string& accountUUID, const std::string& key) {
  // Starting from a copy keeps the settings outside Auth when the file is rewritten; without a
  // configuration the defaults are used.
  cliconfig::Config next = app.config.value_or(cliconfig::Config{});
  next.Auth.Mode = std::string(cliconfig::kModeAppKey);
  next.Auth.UID = accountUUID;
  next.Auth.Key = key;
  // A record the next run could not load would lock the tool out.
  if (auto st = next.Validate(); !st) return st;
  if (auto st = cliconfig::Write(next, cliconfig::DefaultPath()); !st) return st;
  app.config = std::move(next);
  // File and memory already hold the new credentials here, so a failure to align the owner is
  // returned without undoing the sign-in.
  return AlignOwner(app);
}

// What `auth status --json` prints, and the sign-out's document: the same
// four facts as the human lines, absent ones as null.
nlohmann::json authStatusJSON(const App& app) {
  // Turns an empty string into null, so a reader of the JSON need not tell "" from absent.
  auto orNull = [](const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); };
  // No configuration means mock mode, so mode is named here. A loaded file that leaves the mode
  // empty gives null instead.
  if (!app.config)
    return {{"mode", std::string(cliconfig::kModeMock)},
            {"uid", nullptr},
            {"key_prefix", nullptr},
            {"config_file", nullptr}};
  const cliconfig::Config& c = *app.config;
  return {{"mode", orNull(c.Auth.Mode)},
          {"uid", orNull(c.Auth.UID)},
          {"key_prefix", c.Auth.Key.empty() ? nlohmann::json(nullptr) : nlohmann::json(shownKey(c.Auth.Key))},
          {"config_file", orNull(c.SourcePath())}};
}

base::Status printLoginSuccess(App& app, const std::string& accountUUID, const std::string& key) {
  // The document is built from app.config, not from the arguments, so this must run after
  // writeAuthConfigAndAlign has replaced it.
  if (app.json()) return app.outputJSON(authStatusJSON(app));
  app.out() << base::Sprintf("✅ 已登录（账号 %s）\n", accountUUID);
  app.out() << base::Sprintf("   凭据：%s\n", shownKey(key));
  app.out() << "   注意：账号分区的数据处置（M1）尚未落地，现在同步看到的是空分区。\n";
  return {};
}

base::Status loginByKey(App& app, const std::string& key) {
  // The status request serves two ends: it proves that the server accepts the key, and its answer
  // names the account the key belongs to, which the user never types.
  auto status = cloud::FetchAppSecretStatus(app.ctx, key);
  if (!status)
    return base::Fail(base::Sprintf(
        "用这把 key 认证失败（%s）。%s。\n  请确认它来自 App 的「个人信息 → APP key」，且未被重置或吊销",
        status.error().message(), kUnchanged));
  // Without the account there is no uid to store and no owner to align, so an accepted key alone
  // is not enough.
  if (status->account_uuid.empty())
    return base::Fail(
        base::Sprintf("服务端没回 account_uuid —— CLI 无法确定以谁的身份说话，%s", kUnchanged));
  if (auto st = writeAuthConfigAndAlign(app, status->account_uuid, key); !st) return st;
  return printLoginSuccess(app, status->account_uuid, key);
}

// With a code given, no mail is requested and the code goes straight to verification. This lets
// one run request the mail and a later run pass --code. An empty code asks for a mail and then
// reads one line.
base::Status loginByEmail(App& app, const std::string& email, std::string code) {
  if (code.empty()) {
    if (auto sent = cloud::RequestLoginEmailOtp(app.ctx, email); !sent) return base::Fail(emailLoginError(sent.error()));
    app.notes() << base::Sprintf(
        "已请求向 %s 发送 6 位验证码（5 分钟内有效；若 60 秒内已发过，服务端不会重发，请用最近一封）\n", email);
    app.notes() << "验证码：";
    // The prompt ends without a newline, so it could stay buffered while readLine waits.
    app.notes().flush();
    auto line = app.readLine();
    if (!line) return base::Fail(base::Sprintf("读取验证码失败：%s。%s", "EOF", kUnchanged));
    code = *line;
  }
  // Reached with an empty code only when the line read was blank; an empty --code has already led
  // to the prompt.
  if (code.empty()) return base::Fail(base::Sprintf("验证码为空。%s", kUnchanged));

  // Declared outside the block so that just these two values outlive the session, which is
  // destroyed before the configuration is written.
  std::string accountUUID, key;
  {
    auto session = cloud::VerifyEmailOtp(app.ctx, email, code);
    if (!session) {
      // Tested before emailLoginError, which would give this case only its generic line.
      if (session.error().is(cloud::ErrIncompleteEmailOtpSession))
        return base::Fail(base::Sprintf(
            "服务端没回完整会话（缺 token 或 account_uuid）—— CLI 无法确定以谁的身份说话。%s", kUnchanged));
      return base::Fail(emailLoginError(session.error()));
    }
    accountUUID = session->account_uuid;
    // The session token lives only for this one call.
    auto issued = cloud::CreateAppSecret(app.ctx, session->token);
    // Overwritten before the result is looked at, so the failure return below passes through it
    // too.
    session->token.assign(session->token.size(), '\0');
    if (!issued) return base::Fail(emailLoginError(issued.error()));
    key = issued->key;
  }
  if (key.empty()) return base::Fail(base::Sprintf("服务端没回 APP key —— %s", kUnchanged));
  // The server has issued the key by now, and this process holds its only plaintext. The failure
  // may come from validation, the write or the owner alignment; only after the last is the key in
  // the file, hence the conditional wording. %w keeps the cause inspectable.
  if (auto st = writeAuthConfigAndAlign(app, accountUUID, key); !st)
    return base::Fail(base::Errorf(
        "%w。\n⚠️ 如果 `vostrelcli auth status` 看不到这把 key，说明它没能落盘 —— 服务端那边仍留着一把未吊销、明文已随"
        "进程丢失的 key。请到 App 的「个人信息 → APP key」里吊销它，或重置后用 `auth login --key` 登录",
        st.error()));
  return printLoginSuccess(app, accountUUID, key);
}

// Values are trimmed first, so a flag holding only spaces counts as not given. Conflicting flags
// are rejected before any request or prompt.
base::Status runAuthLogin(App& app) {
  const std::string email = TrimSpace(app.inv.str("email"));
  std::string key = TrimSpace(app.inv.str("key"));
  const std::string code = TrimSpace(app.inv.str("code"));
  if (!email.empty() && !key.empty())
    return base::Fail("--email 与 --key 只能给一个：前者走邮箱验证码登录，后者走 APP key 登录");
  if (!email.empty()) return loginByEmail(app, email, code);
  if (!key.empty()) {
    if (!code.empty()) return base::Fail("--code 只与 --email 一起用；--key 这条路径不需要验证码");
    // "-": the key comes from standard input, out of the process list and the shell history.
    if (key == "-") {
      auto line = app.readSecretLine("APP key：");
      if (!line) return base::Fail(base::Sprintf("读取 APP key 失败：%s。%s", "EOF", kUnchanged));
      key = *line;
      // The earlier emptiness test saw "-", so the line read needs its own.
      if (key.empty()) return base::Fail(base::Sprintf("APP key 为空。%s", kUnchanged));
    }
    return loginByKey(app, key);
  }
  if (!code.empty()) return base::Fail("--code 只与 --email 一起用：请连 --email <地址> 一起给");
  return base::Fail(base::Sprintf(
      "请给一条登录路径：\n  auth login --email <地址>      收 6 位验证码登录\n  auth login --key %s…  用 App "
      "里生成的 APP key 登录",
      kAppKeyPrefix));
}

// Works on the local configuration alone: no request is sent, so the key is not revoked on the
// server, and AlignOwner is not called. Without a configuration it succeeds and creates no file.
base::Status runAuthLogout(App& app) {
  if (!app.config) {
    if (app.json()) return app.outputJSON(authStatusJSON(app));
    app.out() << "本实例没有配置文件，已经是内测身份。\n";
    return {};
  }
  // Edited as a copy, so a failed write leaves the configuration in memory as it was.
  cliconfig::Config next = *app.config;
  next.Auth.Mode = std::string(cliconfig::kModeMock);
  next.Auth.UID.clear();
  next.Auth.Key.clear();
  if (auto st = cliconfig::Write(next, cliconfig::DefaultPath()); !st) return st;
  app.config = std::move(next);
  tclog::WithContext(app.ctx).Info("auth: logged out");
  if (app.json()) return app.outputJSON(authStatusJSON(app));
  app.out() << "✅ 已清除 APP key，回到内测身份。\n";
  return {};
}

// Reports what the loaded configuration says without asking the server, so a key revoked there is
// still shown.
base::Status runAuthStatus(App& app) {
  if (app.json()) return app.outputJSON(authStatusJSON(app));
  if (!app.config) {
    app.out() << "认证方式：内测身份（无配置文件）\n";
    return {};
  }
  const cliconfig::Config& c = *app.config;
  app.out() << base::Sprintf("认证方式：%s\n", c.Auth.Mode.empty() ? std::string("(未声明)") : c.Auth.Mode);
  app.out() << base::Sprintf("身份 uid：%s\n", c.Auth.UID.empty() ? std::string("-") : c.Auth.UID);
  app.out() << base::Sprintf("APP key ：%s\n", c.Auth.Key.empty() ? std::string("(无)") : shownKey(c.Auth.Key));
  app.out() << base::Sprintf("配置文件：%s\n", c.SourcePath().empty() ? std::string("-") : c.SourcePath());
  return {};
}

}  // namespace

void AddAuthCommands(Command& root, App& app) {
  auto auth = MakeCommand(
      "auth", "管理本实例的认证方式（App key）",
      base::Sprintf("auth 管理本实例以什么凭据与服务端说话。\n"
                    "  auth login --email <地址>  收 6 位验证码登录（CLI 自己铸 APP key）\n"
                    "  auth login --key <k>       用 App「个人信息 → APP key」生成的密钥登录\n"
                    "  auth logout                回到内测身份\n"
                    "  auth status                打印当前认证方式（**只显示密钥前 %d 位**）",
                    static_cast<int64_t>(kKeyPrefixBytes)));

  auto login = MakeCommand("login", "登录：--email 走邮箱验证码，--key 走 APP key（探通才写配置）");
  // The names must match those runAuthLogin reads through app.inv.str.
  login->flags = {
      {"key", FlagType::String, "",
       "App 里生成的 APP key（" + std::string(kAppKeyPrefix) + "开头）；给 - 则从 stdin 读（不回显）"},
      {"email", FlagType::String, "", "账号已绑定的邮箱（用验证码登录）"},
      {"code", FlagType::String, "", "6 位验证码；不给则从 stdin 读"},
  };
  // Bound before the move, since login no longer owns the command afterwards; the other two
  // subcommands follow the same order.
  BindAction(*login, app, runAuthLogin);
  auth->add(std::move(login));

  auto logout = MakeCommand("logout", "清掉 APP key，回到内测身份");
  BindAction(*logout, app, runAuthLogout);
  auth->add(std::move(logout));

  auto status = MakeCommand("status", "打印当前认证方式");
  BindAction(*status, app, runAuthStatus);
  auth->add(std::move(status));

  root.add(std::move(auth));
}

}  // namespace vostrel::cli
