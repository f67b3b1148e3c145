/*
 * Runs the account, app key, device and local owner services against a test database, with the
 * cloud replaced by in-process answers. AccountServiceTest signs in through FakeAccountCloud, and
 * the service keeps the session in the account_session setting; the other fixtures derive from it
 * and hand the same account service to the services that need a session. State is checked from
 * both sides, through the service results and through the raw settings and repositories. Each
 * derived SetUp runs its base first, because it uses the stores and the account service made
 * there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/cloud/errors.h"
#include "core/crypto/secretbox.h"
#include "core/repository/sqlite/db/sealed_settings.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/people/identity_repo.h"
#include "core/service/account_service.h"
#include "core/service/appsecret_service.h"
#include "core/service/device_service.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/people/user_repo.h"
#include "core/service/user_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service {
namespace {

using testing::Must;
using testing::MustOk;

// Drops the value and keeps the error, so calls with different result types can share one table of
// cases or go through MustOk.
template <class T>
base::Status Done(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return {};
}

// Any failed read gives the marker text, which keeps a removed setting apart from one that is
// stored but blank. Logout leaves the second kind, and a change of owner leaves the first for
// sync_last_seq.
std::string Setting(SettingStore& s, const base::Ctx& ctx, std::string_view key) {
  auto r = s.GetByKey(ctx, key);
  return r ? r->Value : "<absent>";
}

// Cloud calls answered in-process, recording what they were given.
struct FakeAccountCloud {
  std::string serverName;                 // name a login answers with
  std::optional<std::string> echoName;    // what a rename answers (default: the name sent)
  bool failRename = false;
  std::vector<std::string> renames;
  // Has three states: true, false, and unset for an answer that does not carry the flag.
  std::optional<bool> wechatRegistered;
  std::string wechatToken = "tok-wx";
  // Raised by every one of the calls below, so 0 proves that nothing reached the cloud.
  int calls = 0;

  // The callbacks hold a pointer to this object. It must outlive the service that gets them, and a
  // test can change the fields between calls to change the next answer.
  AccountCalls calls_() {
    AccountCalls c;
    c.requestLoginOtp = [this](const base::Ctx&, std::string_view) -> base::Result<int64_t> {
      ++calls;
      return 60;
    };
    c.requestBindOtp = [this](const base::Ctx&, std::string_view, std::string_view) -> base::Result<int64_t> {
      ++calls;
      return 30;
    };
    c.verifyOtp = [this](const base::Ctx&, std::string_view email,
                         std::string_view) -> base::Result<cloud::EmailOtpSession> {
      ++calls;
      return cloud::EmailOtpSession{"tok-" + std::string(email), "acct-" + std::string(email), serverName};
    };
    c.updateName = [this](const base::Ctx&, std::string_view, std::string_view name) -> base::Result<std::string> {
      ++calls;
      // Recorded before the failure switch is looked at, so a test can see which name a failed
      // push carried.
      renames.emplace_back(name);
      if (failRename) return base::Fail(cloud::ErrUnreachable());
      return echoName.value_or(std::string(name));
    };
    c.bindEmail = [this](const base::Ctx&, std::string_view, std::string_view email,
                         std::string_view) -> base::Result<std::string> {
      ++calls;
      return std::string(email);
    };
    c.exchangeWechat = [this](const base::Ctx&, std::string_view,
                              std::string_view) -> base::Result<cloud::WechatIdentity> {
      ++calls;
      cloud::WechatIdentity id;
      id.open_id = "open-1";
      id.registered = wechatRegistered;
      // An identity that is not registered carries its open id alone, with no token and no
      // account.
      if (!wechatRegistered.has_value() || *wechatRegistered) {
        id.token = wechatToken;
        id.account_uuid = "acct-wx";
        id.name = "微信名";
      }
      return id;
    };
    c.mockLogin = [this](const base::Ctx&, std::string_view id) -> base::Result<cloud::MockLoginSession> {
      ++calls;
      // The token is the same for any id, and the id asked for becomes the account, so tests
      // choose their account by the argument of MockLogin.
      return cloud::MockLoginSession{"tok-mock", std::string(id), "M", ""};
    };
    return c;
  }
};

class AccountServiceTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    account = std::make_shared<AccountService>(settings_, cloud.calls_());
  }
  // Declared before the service, so it is destroyed after it; the service's callbacks point here.
  FakeAccountCloud cloud;
  std::shared_ptr<AccountService> account;
};

// Runs four logins in a row, each relying on the name the one before left behind. With no name
// from the server the service picks one, pushes it and stores what the server answers.
TEST_F(AccountServiceTest, LoginRollsANameOncePerAccountAndKeepsItWhenThePushFails) {
  cloud.echoName = "服务端回显";
  MustOk(account->Login(ctx(), "a@x.cn", "111111"));
  auto s = Must(account->CurrentSession(ctx()));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->AccountUUID, "acct-a@x.cn");
  EXPECT_EQ(s->Email, "a@x.cn");
  // One login pushes one name. The chosen text is not fixed, so it is checked for being present
  // and not for its value.
  ASSERT_EQ(cloud.renames.size(), 1u);
  EXPECT_FALSE(cloud.renames[0].empty());
  EXPECT_EQ(s->Name, "服务端回显");  // the server's echo wins over the rolled name

  // Same account again: the stored name is kept and pushed again.
  cloud.echoName.reset();
  MustOk(account->Login(ctx(), "a@x.cn", "222222"));
  ASSERT_EQ(cloud.renames.size(), 2u);
  EXPECT_EQ(cloud.renames[1], "服务端回显");

  // Another account rolls a new name; a failed push still logs in with it.
  cloud.failRename = true;
  MustOk(account->Login(ctx(), "b@x.cn", "333333"));
  s = Must(account->CurrentSession(ctx()));
  EXPECT_EQ(s->AccountUUID, "acct-b@x.cn");
  // With the push refused there is no echo to store, so the session holds the very name that was
  // sent.
  EXPECT_EQ(s->Name, cloud.renames.back());
  EXPECT_FALSE(s->Name.empty());

  // A name from the server is stored as given and not pushed.
  cloud.serverName = "服务端名";
  const size_t before = cloud.renames.size();
  MustOk(account->Login(ctx(), "c@x.cn", "444444"));
  EXPECT_EQ(Must(account->CurrentSession(ctx()))->Name, "服务端名");
  // The count stays as it was: a name that came from the server is not sent back to it.
  EXPECT_EQ(cloud.renames.size(), before);
}

TEST_F(AccountServiceTest, InputChecksAndMissingSessionFailBeforeAnyCall) {
  struct Case {
    const char* name;
    std::function<base::Status()> run;
    std::string text;
  };
  // Nobody is signed in during these cases. The blank rename reports the bad name and not the
  // missing login, which fixes the order of the two checks: input first, then session. Blanks
  // alone count as empty.
  const std::vector<Case> cases = {
      {"empty email", [&] { return account->Login(ctx(), "", "1"); }, "email or code is empty"},
      {"empty code", [&] { return account->Login(ctx(), "a@x.cn", ""); }, "email or code is empty"},
      {"wechat", [&] { return Done(account->LoginWithWechat(ctx(), "", "login")); },
       "wechat code is empty"},
      {"mock blank", [&] { return account->MockLogin(ctx(), "   "); }, "account uuid is empty"},
      {"rename blank", [&] { return Done(account->UpdateName(ctx(), "  ")); }, "用户名不能为空"},
      {"rename logged out", [&] { return Done(account->UpdateName(ctx(), "新名")); }, "尚未登录"},
      {"bind logged out", [&] { return Done(account->BindEmail(ctx(), "a@x.cn", "1")); },
       "尚未登录"},
      {"bind code logged out", [&] { return Done(account->RequestBindCode(ctx(), "a@x.cn")); },
       "尚未登录"},
  };
  for (const auto& c : cases) {
    auto s = c.run();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message(), c.text) << c.name;
  }
  EXPECT_EQ(cloud.calls, 0);
}

// Separates an identity that is not registered, which is a normal false result, from a registered
// one without a token, which is an error.
TEST_F(AccountServiceTest, WechatLoginNeedsARegisteredIdentityWithASession) {
  MustOk(account->Login(ctx(), "a@x.cn", "1"));
  cloud.wechatRegistered = false;
  EXPECT_FALSE(Must(account->LoginWithWechat(ctx(), "code", "login")));
  // The refused login leaves the earlier session in place; it does not sign the user out.
  EXPECT_EQ(Must(account->CurrentSession(ctx()))->AccountUUID, "acct-a@x.cn");

  cloud.wechatRegistered.reset();  // absent counts as registered
  EXPECT_TRUE(Must(account->LoginWithWechat(ctx(), "code", "login")));
  EXPECT_EQ(Must(account->CurrentSession(ctx()))->AccountUUID, "acct-wx");

  cloud.wechatRegistered = true;
  // The flag now says registered but the token is blank, so the answer contradicts itself and must
  // not become a session.
  cloud.wechatToken = "";
  auto r = account->LoginWithWechat(ctx(), "code", "login");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "服务端返回的微信身份不完整: token / account_uuid 有空字段");
  EXPECT_TRUE(r.error().is(cloud::ErrIncompleteWechatIdentity));
}

TEST_F(AccountServiceTest, StoredValuesThatAreNoSessionReadAsLoggedOut) {
  // Covers a blank value, an object without fields, text that is not JSON, and a blank token. Each
  // reads as a successful result with no session, so a damaged setting cannot block the app from
  // signing in again.
  for (const char* stored : {"", "{}", "not json", R"({"token":"","account_uuid":"a"})"}) {
    setSetting("account_session", stored);
    auto s = account->CurrentSession(ctx());
    ASSERT_TRUE(s) << stored;
    EXPECT_FALSE(*s) << stored;
  }
  EXPECT_FALSE(logs_->with("stored session has empty token").empty());
  EXPECT_FALSE(logs_->with("stored session is not valid JSON").empty());

  // Blanks around the id are cut before it is used.
  MustOk(account->MockLogin(ctx(), " acct-9 "));
  EXPECT_EQ(Must(account->CurrentSession(ctx()))->AccountUUID, "acct-9");
  MustOk(account->Logout(ctx()));
  // Logging out twice is allowed; the second call finds no session and still succeeds.
  MustOk(account->Logout(ctx()));
  EXPECT_EQ(Setting(*settings_, ctx(), "account_session"), "");
  EXPECT_FALSE(Must(account->CurrentSession(ctx())));
}

TEST_F(AccountServiceTest, TheSessionIsSealedAtRestAndAPlainOneStillReads) {
  auto box = std::make_shared<crypto::SecretBox>((dir_.path() / "secrets.key").string());
  // Seals values over the same database that settings_ uses directly. Reading the setting through
  // settings_ therefore shows the stored form, and reading through the service shows the opened
  // one.
  auto sealed = AdaptSettings(std::make_shared<sqlite::SealedSettingStore>(std::make_shared<sqlite::SettingRepo>(db_), box));
  // Written through the plain store, so this session lies unsealed in the table, and the sealing
  // store still has to read it.
  setSetting("account_session", R"({"token":"plain-old","account_uuid":"acct-old","email":"","name":"旧"})");
  AccountService svc(sealed, cloud.calls_());
  EXPECT_EQ(Must(svc.CurrentSession(ctx()))->Token, "plain-old");

  MustOk(svc.MockLogin(ctx(), "acct-new"));
  // After a new login the stored text must neither contain the token nor lack the seal mark, while
  // the service on the next lines still gets the token back.
  const std::string raw = Setting(*settings_, ctx(), "account_session");
  EXPECT_EQ(raw.find("tok-mock"), std::string::npos) << raw;
  EXPECT_TRUE(crypto::SecretBox::IsSealed(raw));
  EXPECT_EQ(Must(svc.CurrentSession(ctx()))->Token, "tok-mock");
}

// Other services get their token through SessionBearer, and a missing session is reported as
// ErrNotLoggedIn and not as a blank token.
TEST_F(AccountServiceTest, BearerIsTheSessionTokenOrNotLoggedIn) {
  auto none = SessionBearer(ctx(), *account);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(ErrNotLoggedIn));
  EXPECT_EQ(none.error().message(), "未登录");
  MustOk(account->MockLogin(ctx(), "acct-1"));
  EXPECT_EQ(Must(SessionBearer(ctx(), *account)), "tok-mock");
}

// ---- APP keys ---------------------------------------------------------------------------

class AppSecretTest : public AccountServiceTest {
 protected:
  void SetUp() override {
    AccountServiceTest::SetUp();
    AppSecretCalls c;
    // The status is built from serverPrefix alone: a prefix that is set means the server holds a
    // key, so a test can pose as another device by changing it.
    c.fetchStatus = [this](const base::Ctx&, std::string_view) -> base::Result<cloud::AppSecretStatus> {
      if (unauthorized) return base::Fail(cloud::NewUnauthorizedError());
      return cloud::AppSecretStatus{"acct", !serverPrefix.empty(), serverPrefix, 1, 2};
    };
    // Create and reset share this answer. The serial makes each key distinct: the first has uuid
    // 1, prefix vsk_1_pfx and plain text vsk_1_pfx-secret-tail. The list is replaced, so at most
    // one key exists at a time.
    auto issue = [this](const base::Ctx&, std::string_view) -> base::Result<cloud::AppSecretIssued> {
      if (exists) return base::Fail(cloud::NewServerRefusedError("已存在有效的 APP key，请使用重置"));
      ++serial;
      serverPrefix = "vsk_" + std::to_string(serial) + "_pfx";
      keys = {{std::to_string(serial), serverPrefix, "", 1, 0}};
      return cloud::AppSecretIssued{serverPrefix + "-secret-tail", serverPrefix, 1};
    };
    c.issueCreate = issue;
    c.issueReset = issue;
    c.fetchList = [this](const base::Ctx&, std::string_view) -> base::Result<std::vector<cloud::AppSecretItem>> {
      // Stands in for a server that does not know the list call; the error wraps both the envelope
      // error and the unknown method.
      if (legacy) return base::Fail(base::Errorf("%w: %w", cloud::ErrBadEnvelope(), cloud::NewMethodNotFoundError("x")));
      return keys;
    };
    c.revokeOne = [this](const base::Ctx&, std::string_view, std::string_view uuid) -> base::Status {
      if (uuid == "boom") return base::Fail(cloud::ErrUnreachable());
      // An unknown uuid removes nothing and still succeeds; the uuid boom is the way to get a
      // failure.
      std::erase_if(keys, [&](const cloud::AppSecretItem& k) { return k.uuid == uuid; });
      return {};
    };
    keysSvc = std::make_shared<AppSecretService>(settings_, account, c);
    // Signs in at the end, so the tests start with a valid session and log out where they need
    // none.
    MustOk(account->MockLogin(ctx(), "acct"));
  }
  std::string serverPrefix;
  std::vector<cloud::AppSecretItem> keys;
  bool exists = false, legacy = false, unauthorized = false;
  int serial = 0;
  std::shared_ptr<AppSecretService> keysSvc;
};

// The cloud status and list carry a prefix and no plain text. The service adds the plain key from
// its own app_secret_local setting, and does so where the prefixes match.
TEST_F(AppSecretTest, ThePlainKeyShowsBesideItsOwnPrefixUntilRevokedOrReplaced) {
  auto created = Must(keysSvc->Create(ctx()));
  EXPECT_EQ(created.PlainKey, "vsk_1_pfx-secret-tail");
  EXPECT_EQ(Must(keysSvc->Status(ctx())).PlainKey, created.PlainKey);
  auto list = Must(keysSvc->List(ctx()));
  ASSERT_EQ(list.Items.size(), 1u);
  EXPECT_EQ(list.Items[0].PlainKey, created.PlainKey);

  auto reset = Must(keysSvc->Reset(ctx()));
  EXPECT_NE(reset.PlainKey, created.PlainKey);
  // The locally kept key belongs to the reset prefix, so with a different one on the server its
  // plain text must not be shown.
  serverPrefix = "vsk_other";  // a key this device never saw
  EXPECT_EQ(Must(keysSvc->Status(ctx())).PlainKey, "");
  serverPrefix = reset.KeyPrefix;

  // The reset was the second key issued, so its uuid is 2. Revoking it has to clear the local copy
  // as well as the server entry.
  list = Must(keysSvc->Revoke(ctx(), "2"));
  EXPECT_TRUE(list.Items.empty());
  EXPECT_EQ(Setting(*settings_, ctx(), "app_secret_local"), "");
  // The plain key must not appear in the log at any point of the steps above.
  EXPECT_TRUE(logs_->with("vsk_2_pfx-secret-tail").empty());
}

// Each switch is turned off again before the next step, so the error seen there has a single
// cause.
TEST_F(AppSecretTest, ErrorsMapToTheServicesOwn) {
  exists = true;
  auto r = keysSvc->Create(ctx());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrAppSecretExists));
  exists = false;

  auto revoke = keysSvc->Revoke(ctx(), "boom");
  ASSERT_FALSE(revoke);
  EXPECT_EQ(revoke.error().message(), "app secret: 吊销失败，请刷新后重试");

  unauthorized = true;
  auto st = keysSvc->Status(ctx());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "app secret: 未登录或凭据已失效");
  unauthorized = false;

  // The cloud would accept the call now, so this error comes from the missing session. It is the
  // same one a rejected token gives, and callers can treat both alike.
  MustOk(account->Logout(ctx()));
  auto out = keysSvc->List(ctx());
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is(ErrAppSecretUnauthorized));
}

// When the list call is unknown, the list is put together from the status: no items without a key,
// otherwise one item. The status has no uuid to offer, so the item has none, but the local plain
// key is still matched to it by prefix.
TEST_F(AppSecretTest, AServerWithoutKeyListsGivesTheLegacyListFromTheStatus) {
  legacy = true;
  auto empty = Must(keysSvc->List(ctx()));
  EXPECT_TRUE(empty.Legacy);
  EXPECT_TRUE(empty.Items.empty());
  auto created = Must(keysSvc->Create(ctx()));
  auto list = Must(keysSvc->List(ctx()));
  EXPECT_TRUE(list.Legacy);
  ASSERT_EQ(list.Items.size(), 1u);
  EXPECT_EQ(list.Items[0].UUID, "");
  EXPECT_EQ(list.Items[0].KeyPrefix, created.KeyPrefix);
  EXPECT_EQ(list.Items[0].PlainKey, created.PlainKey);
}

// ---- devices ----------------------------------------------------------------------------

class DeviceTest : public AccountServiceTest {
 protected:
  std::string file() const { return (dir_.path() / "device.json").string(); }
  // The stream is a temporary and closes at the end of the statement, so the text is in the file
  // before the service reads it.
  void write(const std::string& text) { std::ofstream(file()) << text; }
  // Built without a store and replaced in SetUp once the base has run.
  DeviceService devices{nullptr};
  void SetUp() override {
    AccountServiceTest::SetUp();
    devices = DeviceService(settings_);
  }
};

// The file in the support folder decides which id is kept. Without a file the id is derived from
// the raw hardware id, so the same raw id leads back to the same device.
TEST_F(DeviceTest, DerivesTheSameIdFromTheSameRawIdAndKeepsAFallbackId) {
  const std::string folder = dir_.path().string();
  auto a = Must(devices.Ensure(ctx(), folder, "hw-1"));
  EXPECT_TRUE(IsValidDeviceID(a.DeviceID));
  EXPECT_FALSE(a.Fallback);
  // Readable and writable by the owner alone.
  EXPECT_EQ(sqlite::testing::ModeOf(file()), 0600);
  std::filesystem::remove(file());
  EXPECT_EQ(Must(devices.Ensure(ctx(), folder, "hw-1")).DeviceID, a.DeviceID);
  EXPECT_EQ(Setting(*settings_, ctx(), "device_id"), a.DeviceID);

  std::filesystem::remove(file());
  // The device_id setting still holds the first id at this point, yet the new id differs, so the
  // setting is no source for restoring a lost file.
  auto fb = Must(devices.Ensure(ctx(), folder, ""));
  EXPECT_TRUE(fb.Fallback);
  EXPECT_NE(fb.DeviceID, a.DeviceID);
  // The raw id is available again, but the file marks a fallback id and that one stays. Switching
  // back would make one installation appear as two devices.
  auto kept = Must(devices.Ensure(ctx(), folder, "hw-1"));
  EXPECT_EQ(kept.DeviceID, fb.DeviceID);
  EXPECT_TRUE(kept.Fallback);
  EXPECT_FALSE(logs_->with("device: keeping fallback id").empty());
}

TEST_F(DeviceTest, ReplacesAFileWhoseIdIsNotUsable) {
  const std::string folder = dir_.path().string();
  const std::string derived = HashDeviceID("hw-2");
  std::string upper = derived;
  // One upper-case letter is enough to make the id unusable. The next bad value is one character
  // short, and the last two have no id at all.
  upper[0] = 'A';
  for (const std::string& bad : {R"({"device_id":")" + upper + R"("})", R"({"device_id":")" + derived.substr(1) + R"("})",
                                 std::string(R"({"fallback":false})"), std::string("not json")}) {
    write(bad);
    EXPECT_EQ(Must(devices.Ensure(ctx(), folder, "hw-2")).DeviceID, derived) << bad;
  }
  std::ifstream in(file());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Compares the whole file, so a change in field order or spacing shows up here.
  EXPECT_EQ(text, R"({"device_id":")" + derived + R"(","fallback":false})");

  auto empty = devices.Ensure(ctx(), "", "hw-2");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "device: support_dir 为空");
  // The support folder has to exist already; the service reports an error and does not create it.
  EXPECT_FALSE(devices.Ensure(ctx(), (dir_.path() / "missing").string(), "hw-2"));
}

TEST_F(DeviceTest, TheDeviceListNeedsASessionAndMapsARejectedToken) {
  int fetched = 0;
  bool reject = false;
  // The callback refers to the local counter and switch, so the test can turn on the refusal after
  // the service has been built.
  DeviceListService list(settings_, account,
                         [&](const base::Ctx&, std::string_view token, std::string_view id) -> base::Result<cloud::DeviceList> {
                           ++fetched;
                           if (reject) return base::Fail(cloud::NewUnauthorizedError());
                           EXPECT_EQ(token, "tok-mock");
                           return cloud::DeviceList{5, {{std::string(id).substr(0, 4), "mac", "1", "m", 1, true}}};
                         });
  auto out = list.List(ctx());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "device list: 未登录或凭据已失效");
  EXPECT_EQ(out.error().code(), "UNAUTHORIZED");
  // Without a session the call stops before the cloud is asked. The code UNAUTHORIZED is the same
  // as for a refused token below.
  EXPECT_EQ(fetched, 0);

  MustOk(account->MockLogin(ctx(), "acct"));
  setSetting("device_id", "abcdef");
  // The callback answers with the first four characters of the id it was given, so abcd proves
  // that the stored device id was passed on.
  EXPECT_EQ(Must(list.List(ctx())).devices.at(0).device_id_prefix, "abcd");
  reject = true;
  out = list.List(ctx());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code(), "UNAUTHORIZED");
}

// ---- the local owner ------------------------------------------------------------------

class OwnerTest : public AccountServiceTest {
 protected:
  void SetUp() override {
    AccountServiceTest::SetUp();
    users = std::make_shared<UserService>(userRepo_, settings_);
    bindingRepo = std::make_shared<sqlite::UserBindingRepo>(db_);
    bindings = std::make_shared<UserBindingService>(users, bindingRepo,
                                                    [this](const base::Ctx&, std::string_view code) -> base::Result<cloud::WechatIdentity> {
                                                      cloud::WechatIdentity id;
                                                      // The open id follows from the code: binding with
                                                      // "one" gives open-one, so the same code means the
                                                      // same identity again.
                                                      id.open_id = "open-" + std::string(code);
                                                      id.nickname = "昵称";
                                                      return id;
                                                    });
    box = std::make_shared<crypto::SecretBox>((dir_.path() / "secrets.key").string());
    identity = std::make_shared<IdentityService>(IdentityService::Deps{
        std::make_shared<sqlite::IdentityRepo>(db_), userRepo_, settings_, account,
        [this](const base::Ctx& c, const std::string& path, std::string_view text) {
          // Notes the target and then does the real copy, so a test can tell whether a path got as
          // far as the writer.
          written.emplace_back(path, std::string(text));
          // The box is looked up when the call is made, so it must be set by then; it seals the
          // copied session with the key of this folder.
          return sqlite::CopySessionRow(c, path, text, box);
        },
        dir_.path().string(), nullptr});
  }
  std::shared_ptr<UserService> users;
  std::shared_ptr<sqlite::UserBindingRepo> bindingRepo;
  std::shared_ptr<UserBindingService> bindings;
  std::shared_ptr<crypto::SecretBox> box;
  std::shared_ptr<IdentityService> identity;
  std::vector<std::pair<std::string, std::string>> written;
};

TEST_F(OwnerTest, TheCurrentUserIsCreatedAdoptedAndRenamedWithinLimits) {
  auto u = Must(users->EnsureCurrentUser(ctx()));
  EXPECT_EQ(u.AccountType, "local");
  EXPECT_EQ(u.UUID.size(), 21u);
  EXPECT_EQ(Setting(*settings_, ctx(), "current_user_uuid"), u.UUID);
  setSetting("current_user_uuid", "gone");
  // The broken pointer does not lead to a second user: the uuid is the one created first.
  EXPECT_EQ(Must(users->EnsureCurrentUser(ctx())).UUID, u.UUID);  // dangling pointer heals to the oldest

  // The limit is inclusive: 20 characters pass and 21 are refused. A name of blanks counts as
  // empty.
  EXPECT_EQ(Must(users->UpdateCurrentUserName(ctx(), std::string(20, 'a'))).Name, std::string(20, 'a'));
  EXPECT_EQ(users->UpdateCurrentUserName(ctx(), std::string(21, 'a')).error().message(),
            "user name too long: max 20 characters");
  EXPECT_EQ(users->UpdateCurrentUserName(ctx(), "   ").error().message(), "user name is empty");
}

TEST_F(OwnerTest, BindingReturnsTheBindingJustMadeAndRefusesAnotherUsersIdentity) {
  auto first = Must(bindings->BindWechat(ctx(), "one"));
  EXPECT_EQ(first.OpenID, "open-one");
  auto second = Must(bindings->BindWechat(ctx(), "two"));
  EXPECT_EQ(second.OpenID, "open-two");  // not the older binding
  // Asking for the user's binding gives the oldest one, so BindWechat has to return its own row
  // and cannot reuse this lookup.
  EXPECT_EQ(Must(bindings->GetWechatBinding(ctx()))->OpenID, "open-one");

  // Another local user takes over as current; the identity stays with its owner.
  domain::User other;
  other.UUID = "user-2";
  other.Name = "另一个";
  other.AccountType = "local";
  // The user must exist before the setting points to it, otherwise EnsureCurrentUser would go back
  // to the oldest user.
  MustOk(userRepo_->Create(ctx(), other));
  setSetting("current_user_uuid", "user-2");
  auto taken = bindings->BindWechat(ctx(), "one");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().is(repository::ErrBindingOwnedByOtherUser));
  // The refused attempt leaves user-2 without a binding, and the unbind on the next line succeeds
  // even with nothing to remove.
  EXPECT_FALSE(Must(bindings->GetWechatBinding(ctx())).has_value());
  MustOk(bindings->UnbindWechat(ctx()));
}

TEST_F(OwnerTest, RebindingAnIdentityAnswersItsStoredRow) {
  MustOk(Done(bindings->BindWechat(ctx(), "one")));
  auto second = Must(bindings->BindWechat(ctx(), "two"));
  // "two" again: the row is refreshed, not made anew, and is not the user's oldest.
  auto again = Must(bindings->BindWechat(ctx(), "two"));
  // Uuid, row id and binding time all stay the same, so references to the row survive a repeated
  // binding.
  EXPECT_EQ(again.UUID, second.UUID);
  EXPECT_EQ(again.ID, second.ID);
  EXPECT_EQ(again.BoundAt, second.BoundAt);
  auto stored = Must(bindingRepo->GetByProviderOpenID(ctx(), "wechat", "open-two"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->UUID, second.UUID);
  // An unknown identity is a successful lookup with no value, not an error.
  EXPECT_FALSE(Must(bindingRepo->GetByProviderOpenID(ctx(), "wechat", "open-none")));
}

// Alignment needs three things at once: a session, cloud mode, and an account uuid equal to the
// one signed in. If one is missing, the current user stays as it was.
TEST_F(OwnerTest, AlignmentFollowsOnlyTheSignedInAccountInCloudMode) {
  const std::string local = Must(users->EnsureCurrentUser(ctx())).UUID;
  MustOk(account->MockLogin(ctx(), "acct-1"));
  // Not cloud mode: nothing moves.
  MustOk(identity->AlignToAccount(ctx(), "acct-1", "名"));
  EXPECT_EQ(Setting(*settings_, ctx(), "current_user_uuid"), local);

  setSetting("sync_db_cloud_mode", "1");
  // Stored so the end of the test can see it go: a refused alignment must not be mistaken for one
  // that resets it.
  setSetting("sync_last_seq", "42");
  // acct-2 is not the signed-in account, so this is an error, whereas the call outside cloud mode
  // was a success without effect.
  auto other = identity->AlignToAccount(ctx(), "acct-2", "");
  ASSERT_FALSE(other);
  EXPECT_EQ(Setting(*settings_, ctx(), "current_user_uuid"), local);
  EXPECT_EQ(identity->AlignToAccount(ctx(), "", "").error().message(), "align to account: empty account uuid");

  MustOk(identity->AlignToAccount(ctx(), "acct-1", "名"));
  EXPECT_EQ(Setting(*settings_, ctx(), "current_user_uuid"), "acct-1");
  EXPECT_EQ(Must(userRepo_->GetByUUID(ctx(), "acct-1")).Name, "名");
  EXPECT_FALSE(userRepo_->GetByUUID(ctx(), local));  // the local user became the account
  // The value 42 is removed and not blanked once the current user has become the account.
  EXPECT_EQ(Setting(*settings_, ctx(), "sync_last_seq"), "<absent>");

  MustOk(account->Logout(ctx()));
  EXPECT_TRUE(identity->AlignToAccount(ctx(), "acct-1", "").error().is(ErrNotLoggedIn));
}

TEST_F(OwnerTest, EnsureOwnerCreatesWithThePlaceholderAndKeepsAnExistingName) {
  MustOk(EnsureOwner(ctx(), *userRepo_, *settings_, "cli-uid", ""));
  EXPECT_EQ(Must(userRepo_->GetByUUID(ctx(), "cli-uid")).Name, "内测同步账号（占位）");
  // The second call finds the user and ignores the new name, but still succeeds, so it can be
  // repeated at each start.
  MustOk(EnsureOwner(ctx(), *userRepo_, *settings_, "cli-uid", "别的名字"));
  EXPECT_EQ(Must(userRepo_->GetByUUID(ctx(), "cli-uid")).Name, "内测同步账号（占位）");
  EXPECT_EQ(Setting(*settings_, ctx(), "current_user_uuid"), "cli-uid");
  EXPECT_EQ(EnsureOwner(ctx(), *userRepo_, *settings_, "", "").error().message(), "ensure owner: uuid is empty");
}

// The target must be a plain file name built from the signed-in account, directly in the folder of
// the database. A refused path has to stop before the writer runs, which the empty list of written
// targets proves.
TEST_F(OwnerTest, HandOffGoesOnlyToTheAccountsOwnFileBesideTheDatabase) {
  const std::string folder = dir_.path().string();
  EXPECT_TRUE(identity->HandoffSession(ctx(), folder + "/vostrel-sync-acct-1.db").error().is(ErrNotLoggedIn));
  MustOk(account->MockLogin(ctx(), "acct-1"));
  std::filesystem::create_directory(dir_.path() / "elsewhere");
  // The link has the right name but points to a file that does not exist. A check that followed
  // links would take the path for free, so the link itself has to be noticed.
  std::filesystem::create_symlink(dir_.path() / "target.db", dir_.path() / "vostrel-sync-acct-1.db");
  // In order: no account in the name, another account, a slash that leads into a folder, the right
  // name in another folder, the link, and an id of 65 characters.
  const std::vector<std::string> refused = {
      folder + "/vostrel-sync.db", folder + "/vostrel-sync-acct-2.db", folder + "/vostrel-sync-a/b.db",
      folder + "/elsewhere/vostrel-sync-acct-1.db", folder + "/vostrel-sync-acct-1.db" /* a link */,
      folder + "/vostrel-sync-" + std::string(65, 'a') + ".db"};
  for (const auto& path : refused) {
    auto s = identity->HandoffSession(ctx(), path);
    ASSERT_FALSE(s) << path;
    EXPECT_TRUE(s.error().message().starts_with("handoff session: unexpected target file ")) << s.error().message();
  }
  EXPECT_TRUE(written.empty());
  // With the link gone, the very same path is accepted, so its refusal above was due to the link
  // and not to the name.
  std::filesystem::remove(dir_.path() / "vostrel-sync-acct-1.db");
  MustOk(identity->HandoffSession(ctx(), folder + "/vostrel-sync-acct-1.db"));
  ASSERT_EQ(written.size(), 1u);
  // Handing the session over ends it here: after the copy is written, the session is cleared from
  // this database.
  EXPECT_FALSE(Must(account->CurrentSession(ctx())));
}

}  // namespace
}  // namespace vostrel::service
