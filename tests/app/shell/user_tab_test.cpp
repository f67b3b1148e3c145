/*
 * Exercises the account tab's model and view together through a fake UserTabApi. open() builds
 * both and loads them; clicks on buttons found by object name drive the model, and the tests
 * compare the labels shown, the model's state and the order of API calls. The fake's fields are
 * both its input and its memory, so a successful call changes what later ones answer. They have to
 * be set before open(), or before the click that reads them again.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/shell/user_tab.h"
#include "app/support/user_facing_message.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

// The account as the fake core holds it; calls answer at once unless `hold` names them.
class FakeUserApi final : public UserTabApi {
 public:
  std::optional<AccountSession> session = AccountSession{"acct-1", "me@example.com", "Me"};
  // Holds whether a key exists, its prefix, and the plain key, which is empty when the core does
  // not have it. By default there is no key.
  AppSecretView keys;
  CliAuthStatus cli{"/home/me/.config/vostrelcli/config.toml", "", "", "", "", false};
  std::optional<CoreError> applyError, statusError, clearError, logoutError;
  std::vector<std::string> calls;
  std::string appliedKey, appliedEnv, appliedUid;
  // A call named here waits until release().
  std::string hold;
  std::vector<std::function<void()>> held;

  void release() {
    // The list is taken out before it is run, so a call held during a release waits for the next
    // one and does not change the list being walked.
    auto h = std::exchange(held, {});
    for (auto& f : h) f();
  }

  // Records the call, then answers at once or parks it under hold. A parked answer is made at
  // release time, so it reads and changes the fake's fields as they are then, not as they were at
  // the call.
  template <class T>
  Future<T> answer(const std::string& name, std::function<Result<T>()> make) {
    calls.push_back(name);
    if (hold != name) return Future<T>::done(make());
    Promise<T> p;
    held.push_back([p, make] { p.settle(make()); });
    return p.future();
  }

  Future<std::optional<AccountSession>> currentSession() override {
    return answer<std::optional<AccountSession>>("Auth.Status", [this] { return session; });
  }
  Future<CliAuthStatus> cliAuthStatus() override {
    return answer<CliAuthStatus>("CliAuth.Status", [this]() -> Result<CliAuthStatus> {
      if (statusError) return fail(*statusError);
      return cli;
    });
  }
  Future<AppSecretView> appSecretStatus() override {
    return answer<AppSecretView>("AppSecret.Status", [this] { return keys; });
  }
  Future<AppSecretView> appSecretCreate() override {
    return answer<AppSecretView>("AppSecret.Create", [this] {
      keys = AppSecretView{true, "vk_new", "vk_new_secret"};
      return keys;
    });
  }
  Future<std::string> applyCliAuth(const std::string& env, const std::string& key, const std::string& uid) override {
    // The arguments are references, so they are copied for an answer that may run after the caller
    // has returned.
    return answer<std::string>("CliAuth.Apply", [=, this]() -> Result<std::string> {
      if (applyError) return fail(*applyError);
      appliedEnv = env, appliedKey = key, appliedUid = uid;
      // An empty key means that the file keeps the key it has: with vk_abc in cli, vk_abc stays.
      // Otherwise the prefix comes from keys.
      cli = CliAuthStatus{cli.path, "appkey", uid, env, key.empty() ? cli.keyPrefix : keys.keyPrefix, true};
      return cli.path;
    });
  }
  Future<std::string> clearCliAuth() override {
    return answer<std::string>("CliAuth.Clear", [this]() -> Result<std::string> {
      if (clearError) return fail(*clearError);
      cli = CliAuthStatus{cli.path, "", "", "", "", false};
      return cli.path;
    });
  }
  Future<Unit> logout() override {
    return answer<Unit>("Auth.Logout", [this]() -> Result<Unit> {
      if (logoutError) return fail(*logoutError);
      session.reset();
      return ok();
    });
  }
  Future<std::int64_t> sendLoginCode(const std::string&) override {
    return answer<std::int64_t>("Auth.RequestLoginEmailOtp", [] { return std::int64_t{60}; });
  }
  Future<AccountSession> login(const std::string& email, const std::string&) override {
    return answer<AccountSession>("Auth.VerifyEmailOtp", [this, email] {
      session = AccountSession{"acct-1", email, "Me"};
      return *session;
    });
  }
};

class UserTabTest : public ::testing::Test {
 protected:
  // Call it after preparing api, because the load starts here. A second call puts a new model and
  // view in place of the earlier ones.
  void open() {
    UserTabModel::Dialogs d;
    d.confirmSwitch = [this](const QStringList& reasons) {
      asked = reasons;
      return Future<bool>::done(switchAnswer);
    };
    d.confirmLogout = [this] { return Future<bool>::done(logoutAnswer); };
    model = new UserTabModel(api, d);
    view.reset(makeUserTab(model, &timers, nullptr));
    (void)model->refresh();
  }
  // Pages are replaced with deleteLater: flush before looking.
  static void flush() {
    // processEvents() does not by itself run the deferred deletes here, so they are sent
    // explicitly; without that, findChild could return a widget of the replaced page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  void click(const char* name) {
    flush();
    auto* b = view->findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
  // A missing label gives a null QString, which Qt compares equal to an empty one, so a comparison
  // with QString() also holds when the label is absent.
  QString text(const char* name) {
    flush();
    auto* l = view->findChild<QLabel*>(name);
    return l ? l->text() : QString();
  }
  bool shows(const char* name) {
    flush();
    return view->findChild<QWidget*>(name) != nullptr;
  }
  int count(const std::string& call) { return static_cast<int>(std::count(api.calls.begin(), api.calls.end(), call)); }

  FakeUserApi api;
  testing::ManualTimers timers;
  UserTabModel* model = nullptr;
  std::unique_ptr<QWidget> view;
  QStringList asked;
  bool switchAnswer = true;
  bool logoutAnswer = true;
};

// The plan depends on who holds the plain key: no key exists yet, the core has it, the config file
// has this account's key, or nobody has it. In the last case nothing is written and the user is
// sent to reset the key.
TEST_F(UserTabTest, TheFourPlansOfTheAuthorisation) {
  struct Case {
    const char* name;
    AppSecretView keys;
    CliAuthStatus cli;
    std::vector<std::string> calls;
    // Null when no write is expected; an empty string is a write that leaves the file's key in
    // place.
    const char* appliedKey;
    const char* state;
  };
  const std::string path = "/cfg";
  const Case cases[] = {
      {"no key yet: one is made and written",
       {false, "", ""},
       {path, "", "", "", "", false},
       {"AppSecret.Status", "CliAuth.Status", "AppSecret.Create", "CliAuth.Apply", "CliAuth.Status"},
       "vk_new_secret",
       "已授权：本机 CLI 配置里已有这个账号的 key"},
      {"the core holds the plain key",
       {true, "vk_abc", "vk_abc_plain"},
       {path, "", "", "", "", false},
       {"AppSecret.Status", "CliAuth.Status", "CliAuth.Apply", "CliAuth.Status"},
       "vk_abc_plain",
       "已授权：本机 CLI 配置里已有这个账号的 key"},
      {"the tool holds this account's key",
       {true, "vk_abc", ""},
       {path, "appkey", "acct-1", "prod", "vk_abc", true},
       {"AppSecret.Status", "CliAuth.Status", "CliAuth.Apply", "CliAuth.Status"},
       "",
       "已授权：本机 CLI 配置里已有这个账号的 key"},
      {"nobody holds the plain key",
       {true, "vk_abc", ""},
       {path, "", "", "", "", false},
       {"AppSecret.Status", "CliAuth.Status"},
       nullptr,
       "该账号已有 APP key，但本机没有完整密钥。\n请到手机 App 的「个人信息 → APP key」重置后再回来点「重新授权」。"},
  };
  for (const Case& c : cases) {
    api = FakeUserApi();
    api.keys = c.keys;
    api.cli = c.cli;
    open();
    // The calls made by the first load are dropped, so the list starts with the click.
    api.calls.clear();
    click("reauthorize");
    EXPECT_EQ(api.calls, c.calls) << c.name;
    if (c.appliedKey) {
      EXPECT_EQ(api.appliedKey, c.appliedKey) << c.name;
      EXPECT_EQ(api.appliedEnv, "prod") << c.name;
      EXPECT_EQ(api.appliedUid, "acct-1") << c.name;
    }
    EXPECT_EQ(text("authzState"), QString::fromStdString(c.state)) << c.name;
    EXPECT_FALSE(model->state().authorizing) << c.name;
    EXPECT_FALSE(shows("actionError")) << c.name;
  }
}

// Account and environment are compared separately with acct-1 and prod, and each difference adds
// its own line, account first. A refusal ends before the write and leaves a notice.
TEST_F(UserTabTest, TheSwitchDialogListsAccountAndEnvironmentChanges) {
  struct Case {
    const char* name;
    CliAuthStatus cli;
    bool answer;
    QStringList reasons;
    bool applied;
  };
  const Case cases[] = {
      {"another account, declined",
       {"/cfg", "appkey", "acct-9", "prod", "vk_x", true},
       false,
       {"终端当前身份是账号 acct-9，即将切换为 acct-1。"},
       false},
      {"same account, other environment, accepted",
       {"/cfg", "appkey", "acct-1", "staging", "vk_x", true},
       true,
       {"服务端环境将从 staging 切换为 prod。"},
       true},
      {"both",
       {"/cfg", "appkey", "acct-9", "dev", "vk_x", true},
       true,
       {"终端当前身份是账号 acct-9，即将切换为 acct-1。", "服务端环境将从 dev 切换为 prod。"},
       true},
  };
  for (const Case& c : cases) {
    api = FakeUserApi();
    api.keys = {true, "vk_abc", "vk_abc_plain"};
    api.cli = c.cli;
    switchAnswer = c.answer;
    asked.clear();
    open();
    click("reauthorize");
    EXPECT_EQ(asked, c.reasons) << c.name;
    EXPECT_EQ(count("CliAuth.Apply"), c.applied ? 1 : 0) << c.name;
    EXPECT_EQ(text("notice"), c.applied ? QString() : QStringLiteral("已登录，但没有写入 CLI 配置（终端身份保持不变）"))
        << c.name;
  }
}

TEST_F(UserTabTest, ANewKeyIsMadeBeforeTheSwitchQuestionAndStaysWhenDeclined) {
  api.keys = {false, "", ""};
  api.cli = {"/cfg", "appkey", "acct-9", "prod", "vk_x", true};
  switchAnswer = false;
  open();
  // The key is made first and the question comes after, so declining leaves vk_new in place and
  // the config file unwritten.
  click("reauthorize");
  EXPECT_EQ(count("AppSecret.Create"), 1);
  EXPECT_EQ(count("CliAuth.Apply"), 0);
  ASSERT_TRUE(model->state().keys);
  EXPECT_EQ(model->state().keys->keyPrefix, "vk_new");
  EXPECT_EQ(text("authzState"), "未授权：终端当前身份是另一个账号");
}

TEST_F(UserTabTest, AFailedWriteOrReadBackIsShownAndTheKeyStays) {
  api.applyError = CoreError::rpc("permission denied", "IO_ERROR");
  open();
  click("reauthorize");
  EXPECT_EQ(text("actionError"),
            "没能写进 CLI 配置文件：操作失败，请稍后重试\n服务端已有一把 key，点「重新授权」重试不会重复生成。");
  EXPECT_EQ(count("AppSecret.Create"), 1);
  // The key made by the failed attempt is still held in plain, so the retry only has to write it.
  // The calls are cleared to count the retry alone.
  api.applyError.reset();
  api.calls.clear();
  click("reauthorize");
  EXPECT_EQ(count("AppSecret.Create"), 0) << "the key made before is reused";
  EXPECT_FALSE(shows("actionError"));
}

TEST_F(UserTabTest, SignInFromTheFormAuthorisesTheTool) {
  api.session.reset();
  open();
  EXPECT_TRUE(shows("loginNote"));
  EXPECT_EQ(text("loginNote"), "登录只用于授权命令行工具；桌面端的数据仍是本地库。");
  // No click on reauthorize follows: submitLogin() itself goes on to make the key and write the
  // file.
  ASSERT_TRUE(testing::waitUntil([&] { return model->submitLogin("me@example.com", "123456").ready(); }));
  EXPECT_EQ(text("accountEmail"), "me@example.com");
  EXPECT_EQ(count("CliAuth.Apply"), 1);
  EXPECT_EQ(text("authzState"), "已授权：本机 CLI 配置里已有这个账号的 key");
}

TEST_F(UserTabTest, ASignOutDropsTheAuthorisationStillRunning) {
  api.keys = {false, "", ""};
  open();
  // Stops the run between asking for a key and writing it.
  api.hold = "AppSecret.Create";
  click("reauthorize");
  ASSERT_EQ(api.held.size(), 1u);
  EXPECT_TRUE(model->state().authorizing);
  api.hold.clear();
  click("logout");
  EXPECT_FALSE(model->state().session);
  EXPECT_TRUE(shows("loginNote"));
  // The answer is made now and fills the fake's keys, but the model has to ignore it, since it
  // belongs to the session that was signed out.
  api.release();  // the key arrives after the sign-out
  EXPECT_EQ(count("CliAuth.Apply"), 0);
  EXPECT_FALSE(model->state().keys) << "a late answer does not come back";
  EXPECT_FALSE(model->state().authorizing);
}

// Signing out clears the config file first and ends the session second. When the second step fails
// the file is already cleared, so the tab has to show the path without authorisation, not the
// state loaded before.
TEST_F(UserTabTest, AFailedSignOutAfterTheToolWasClearedShowsItUnauthorised) {
  api.cli = {"/cfg", "appkey", "acct-1", "prod", "vk_abc", true};
  api.keys = {true, "vk_abc", ""};
  api.logoutError = CoreError::rpc("expired", "UNAUTHORIZED");
  open();
  click("logout");
  EXPECT_EQ(text("actionError"), "登录已失效，请重新登录");
  ASSERT_TRUE(model->state().cli);
  EXPECT_EQ(model->state().cli->path, "/cfg");
  EXPECT_FALSE(model->state().cli->authorized());
  EXPECT_FALSE(model->state().loading);
}

TEST_F(UserTabTest, DecliningTheSignOutChangesNothing) {
  logoutAnswer = false;
  open();
  click("logout");
  EXPECT_EQ(count("CliAuth.Clear"), 0);
  EXPECT_TRUE(model->state().session);
}

TEST_F(UserTabTest, ALoadErrorOffersARetryAndEmptyPathAndEnvShowNoRows) {
  api.statusError = CoreError::rpc("boom", "INTERNAL");
  open();
  EXPECT_EQ(text("loadError"), "读取失败：操作失败，请稍后重试");
  api.statusError.reset();
  api.cli = {"", "", "", "", "", false};
  click("retry");
  EXPECT_EQ(text("authzState"), "未授权：终端当前不使用这个账号");
  EXPECT_FALSE(shows("cliConfigPath"));
  EXPECT_FALSE(shows("cliEnv"));
}

TEST_F(UserTabTest, AnExpiredSignInOffersSigningInAgainBesideTheRetry) {
  struct Case {
    CoreError error;
    bool signInAgain;
  };
  const Case cases[] = {
      {CoreError::rpc("expired", "UNAUTHORIZED"), true},
      {CoreError::rpc("boom", "INTERNAL"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.text());
    api.statusError = c.error;
    open();
    EXPECT_TRUE(shows("retry"));
    EXPECT_EQ(shows("signInAgain"), c.signInAgain);
    if (!c.signInAgain) continue;
    EXPECT_EQ(text("loadError"), "读取失败：登录已失效，请重新登录");
    click("signInAgain");
    EXPECT_FALSE(shows("loadError"));
    EXPECT_TRUE(shows("loginNote")) << "the sign-in form in its place";
    EXPECT_FALSE(model->state().session);
  }
  api.statusError.reset();
}

// UNAUTHORIZED means an expired login when it is the RPC code, not when it is the text of a plain
// error. A known server text is picked out of its wrapping, so "rpc:" and "(400)" are dropped; the
// errors with no such text get the general message.
TEST(UserFacingMessageTest, ExpiredLoginKnownServerTextsAndTheRest) {
  struct Case {
    CoreError error;
    const char* text;
  };
  for (const Case& c : {Case{CoreError::rpc("x", "UNAUTHORIZED"), "登录已失效，请重新登录"},
                        Case{CoreError::plain("UNAUTHORIZED"), "操作失败，请稍后重试"},
                        Case{CoreError::rpc("rpc: 验证码错误或已失效 (400)", "BAD_REQUEST"), "验证码错误或已失效"},
                        Case{CoreError::rpc("邮箱格式不正确；邮箱不在允许名单内"), "邮箱不在允许名单内"},
                        Case{CoreError::timeout("timed out"), "操作失败，请稍后重试"}}) {
    EXPECT_EQ(userFacingMessage(c.error), c.text) << c.error.text();
  }
}

}  // namespace
}  // namespace vostrel::app
