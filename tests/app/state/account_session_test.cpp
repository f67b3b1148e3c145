/*
 * Runs the session notifier, the app key notifier and the device list against scripted core
 * answers and a scripted account switch. A login goes through the core and then sync's
 * enterAccount, a logout through Auth.Logout and then leaveAccount, so a test can fail either half
 * and look at which session is shown afterwards. After a failed switch the state has to follow
 * what Auth.Status says. A scripted answer stands until it is replaced, so it must be set before
 * the call that reads it.
 */
#include <gtest/gtest.h>

#include "app/core_bridge/account_facade.h"
#include "app/state/account_session.h"
#include "tests/app/facade/facade_fixture.h"
#include "tests/app/support/sync_client_stub.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

// Switches as told; counts the switches.
class ScriptedSync final : public testing::SyncClientStub {
 public:
  // Both answers can be replaced in the middle of a test. They are handed out in futures that are
  // already done, so nothing here waits for a real switch.
  Result<bool> enterAnswer = true;
  Result<Unit> leaveAnswer = ok();
  int enters = 0, leaves = 0;
  bool enabled() const override { return true; }
  // The arguments are dropped: a test can tell how often an account was entered, but not which
  // one.
  Future<bool> enterAccount(const std::string&, const std::string&) override {
    ++enters;
    return Future<bool>::done(enterAnswer);
  }
  Future<Unit> leaveAccount() override {
    ++leaves;
    return Future<Unit>::done(leaveAnswer);
  }
  Future<SyncRunSummary> runOnce(SyncRoundTrigger) override { return Future<SyncRunSummary>::done(SyncRunSummary{}); }
};

const json kSession{{"account_uuid", "acct-1"}, {"email", "me@example.com"}, {"name", "Me"}};

class AccountSessionTest : public testing::FacadeFixture {
 protected:
  void SetUp() override {
    FacadeFixture::SetUp();
    facade = std::make_unique<AccountFacade>(*core);
    session = std::make_unique<AccountSessionNotifier>(*facade, sync, startTab);
    // Has to be scripted before build() below, which reads it. Null is the signed-out answer, so
    // the tests start without a session.
    reply("Auth.Status", nullptr);
    reply("Auth.VerifyEmailOtp", kSession);
    reply("Auth.Logout", json::object());
    ASSERT_TRUE(await(session->build()));
  }
  void TearDown() override {
    // The reverse of SetUp: the session was built on the facade, and the facade on the core.
    session.reset();
    facade.reset();
    FacadeFixture::TearDown();
  }
  // Unwraps two layers: whether the state has a value, and whether that value holds a session.
  // Nullopt comes back if either is empty, so it does not tell signed out from not loaded.
  std::optional<std::string> uuid() {
    const auto& s = session->state();
    return s.value && *s.value ? std::optional((*s.value)->accountUuid) : std::nullopt;
  }

  // sync and startTab are declared before the session, which is given both and sets the tab on
  // login. Members are destroyed in reverse order, so these two outlive it.
  ScriptedSync sync;
  std::optional<int> startTab;
  std::unique_ptr<AccountFacade> facade;
  std::unique_ptr<AccountSessionNotifier> session;
};

TEST_F(AccountSessionTest, ALoginSwitchesDatabasesAndOpensTheProfileTabOnce) {
  ASSERT_TRUE(await(session->login("me@example.com", "123456")));
  EXPECT_EQ(sync.enters, 1);
  EXPECT_EQ(startTab, 3);
  EXPECT_EQ(uuid(), "acct-1");
}

TEST_F(AccountSessionTest, AFailedSwitchClearsTheTabAndShowsWhatTheCoreHolds) {
  sync.enterAnswer = fail(CoreError::plain("switch failed"));
  reply("Auth.Status", kSession);  // the core kept the session it stored
  auto r = await(session->login("me@example.com", "123456"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "switch failed");
  EXPECT_FALSE(startTab);
  EXPECT_EQ(uuid(), "acct-1");
  // One call is build() in SetUp, the other follows the failed switch: login reports the error,
  // yet the state shows the session the core still has.
  EXPECT_EQ(calls("Auth.Status"), 2);
}

TEST_F(AccountSessionTest, WechatOutcomes) {
  struct Case {
    const char* name;
    const char* intent;
    json reply;
    std::optional<bool> answer;  // none: fails
    const char* sentIntent;
  };
  // A reply without "registered" counts as registered, and the unknown intent "whatever" goes out
  // as "login". An answer of false is a successful call; registered=true without a session is an
  // error.
  const Case cases[] = {
      {"registered", "login", json{{"registered", true}, {"session", kSession}}, true, "login"},
      {"registered by default", "whatever", json{{"session", kSession}}, true, "login"},
      {"not registered", "register", json{{"registered", false}}, false, "register"},
      {"registered without a session", "login", json{{"registered", true}}, std::nullopt, "login"},
  };
  for (const Case& c : cases) {
    reply("Auth.WechatLogin", c.reply);
    auto r = await(session->wechatLogin("wx-code", c.intent));
    EXPECT_EQ(sent("Auth.WechatLogin")["intent"], c.sentIntent) << c.name;
    if (c.answer) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_EQ(*r, *c.answer) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, "Auth.WechatLogin 回了 registered=true 但 session 为空") << c.name;
    }
  }
}

TEST_F(AccountSessionTest, LogoutFailuresKeepTheSessionTheCoreHolds) {
  ASSERT_TRUE(await(session->login("me@example.com", "123456")));
  // Auth.Logout fails first, so the switch must not even be tried: leaves stays 0 and the session
  // remains.
  replyError("Auth.Logout", "offline", "NETWORK");
  EXPECT_FALSE(await(session->logout()));
  EXPECT_EQ(uuid(), "acct-1");
  EXPECT_EQ(sync.leaves, 0);

  reply("Auth.Logout", json::object());
  // Now the core signs out and only the switch fails. The call still reports an error, but the
  // session is gone from the state.
  sync.leaveAnswer = fail(CoreError::plain("leave failed"));
  reply("Auth.Status", nullptr);  // the core dropped the session before the switch failed
  EXPECT_FALSE(await(session->logout()));
  EXPECT_EQ(uuid(), std::nullopt);

  sync.leaveAnswer = ok();
  ASSERT_TRUE(await(session->login("me@example.com", "123456")));
  ASSERT_TRUE(await(session->logout()));
  EXPECT_EQ(uuid(), std::nullopt);
}

TEST_F(AccountSessionTest, AppKeysRevokeAtOnceAndFailuresKeepTheList) {
  AppSecretNotifier keys(*facade);
  const json two{{"items", json::array({{{"uuid", "k1"}, {"key_prefix", "vk_1"}}, {{"uuid", "k2"}, {"key_prefix", "vk_2"}}})},
                 {"legacy", false}};
  reply("AppSecret.List", two);
  ASSERT_TRUE(await(keys.build()));
  ASSERT_EQ(keys.state().value->items.size(), 2u);

  reply("AppSecret.Revoke", json{{"items", json::array({{{"uuid", "k2"}, {"key_prefix", "vk_2"}}})}});
  // Taken after the first load, so the checks below count only the list calls that revoke and
  // generate add.
  const int lists = calls("AppSecret.List");
  ASSERT_TRUE(await(keys.revoke("k1")));
  EXPECT_EQ(keys.state().value->items.size(), 1u);
  EXPECT_EQ(calls("AppSecret.List"), lists) << "the revoke answer is the list";

  // k1 is already gone; the refused revoke of k2 must leave that one entry in place.
  replyError("AppSecret.Revoke", "吊销失败，请刷新后重试");
  EXPECT_FALSE(await(keys.revoke("k2")));
  EXPECT_EQ(keys.state().value->items.size(), 1u);

  // Unlike the answer to a revoke, this one carries no items, so the list has to be fetched again.
  reply("AppSecret.Create", json{{"key_prefix", "vk_3"}, {"key", "vk_3_plain"}});
  ASSERT_TRUE(await(keys.generate()));
  EXPECT_EQ(calls("AppSecret.List"), lists + 1) << "a new key reloads the list";
}

TEST_F(AccountSessionTest, TheDeviceListReadsEntriesAndTreatsANonMapAsEmpty) {
  ClientDeviceService devices(*core);
  struct Case {
    const char* name;
    json data;
    std::size_t count;
    std::int64_t serverNow;
  };
  const json two{{"server_now_ms", 1767225600000},
                 {"devices", json::array({{{"device_id_prefix", "ab12"}, {"platform", "linux"}, {"is_current", true}},
                                          "not a map",
                                          {{"device_id_prefix", "cd34"}, {"last_seen_ms", 1767225000000}}})}};
  // An answer of the wrong shape is not a failure: it gives no devices and a server time of 0.
  // Only the core's own error, tested last, fails the call.
  const Case cases[] = {
      {"two entries, one skipped", two, 2, 1767225600000},
      {"a list instead of a map", json::array({1, 2}), 0, 0},
      {"null", nullptr, 0, 0},
      {"an empty map", json::object(), 0, 0},
  };
  for (const Case& c : cases) {
    reply("ClientDevice.List", c.data);
    auto r = await(devices.list());
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(r->devices.size(), c.count) << c.name;
    EXPECT_EQ(r->serverNowMs, c.serverNow) << c.name;
  }
  reply("ClientDevice.List", two);
  auto r = await(devices.list());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->devices[0].isCurrent);
  // Index 1 is the third element of the reply, since the skipped string leaves no gap.
  EXPECT_EQ(r->devices[1].lastSeenMs, 1767225000000);

  replyError("ClientDevice.List", "未登录", "UNAUTHORIZED");
  EXPECT_FALSE(await(devices.list()));
}

}  // namespace
}  // namespace vostrel::app
