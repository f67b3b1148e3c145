/*
 * Runs the WeChat login from the request to the core's answer, with a fake bridge in place of the
 * app. The service sends a fresh random state with a request and accepts only a response that
 * carries it back. The flow turns the outcome into a result for the screen and asks the core only
 * when it holds a valid code. The tests start a request, feed the bridge a response and then read
 * the finished future, because the state to echo exists only after sending.
 */
#include <gtest/gtest.h>

#include "app/core_bridge/account_facade.h"
#include "app/state/account_session.h"
#include "app/state/wechat_login.h"
#include "tests/app/facade/facade_fixture.h"
#include "tests/app/support/fake_engine.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

const json kWechatSession{{"account_uuid", "acct-1"}, {"email", ""}, {"name", "微信用户"}};

// The members are public because the table below reaches them through a WechatLoginTest reference,
// which a derived test class may not do with protected ones.
class WechatLoginTest : public testing::FacadeFixture {
 public:
  // The session refers to the facade, and the facade to the core, so TearDown releases them in the
  // opposite order before the base class ends.
  void SetUp() override {
    FacadeFixture::SetUp();
    facade = std::make_unique<AccountFacade>(*core);
    session = std::make_unique<AccountSessionNotifier>(*facade, sync, startTab);
    service = std::make_unique<WechatAuthService>(bridge, "wx-prod", "wx-alpha");
  }
  void TearDown() override {
    service.reset();
    session.reset();
    facade.reset();
    FacadeFixture::TearDown();
  }
  // Runs the flow; `answer` is what WeChat sends back for the request, if anything.
  WechatFlowResult run(std::function<void()> answer = {}, const std::string& intent = "login") {
    // The request must be sent before `answer` runs, as answers read the state from it, and the
    // answer must come before the await.
    auto f = runWechatLogin(nullptr, *service, *session, intent);
    if (answer) answer();
    auto r = await(f);
    // A login that fails is still a finished flow: the failure stands in the result and not in the
    // future.
    EXPECT_TRUE(r);
    return r ? *r : WechatFlowResult{};
  }
  // Echoes the state of the latest request, or a foreign one. sentStates must not be empty, even
  // for the foreign one's usual callers, who answer a request already sent.
  WechatResponse response(int err, std::optional<std::string> code, bool sameState = true) {
    return WechatResponse{true, err, std::move(code),
                          sameState ? std::optional(bridge.sentStates.back()) : std::optional<std::string>("other")};
  }

  testing::FakeWechatBridge bridge;
  SyncOffClient sync;
  std::optional<int> startTab;
  std::unique_ptr<AccountFacade> facade;
  std::unique_ptr<AccountSessionNotifier> session;
  std::unique_ptr<WechatAuthService> service;
};

TEST_F(WechatLoginTest, OutcomeTable) {
  struct Case {
    const char* name;
    // Three answers are possible: installed, not installed, or a check that itself failed. The
    // last two have different messages.
    Result<bool> installed;
    // A plain function pointer, so the lambdas capture nothing and get the fixture as an argument.
    std::optional<WechatResponse> (*respond)(WechatLoginTest&);
    std::optional<json> core;  // the Auth.WechatLogin reply, when the flow gets that far
    bool ok, silent, needsRegistration;
    std::optional<std::string> message;
  };
  // The cancelled case also has a wrong state and must still end silently, so cancelling is judged
  // before the state. With code 0 and the same wrong state, the user sees the failure message.
  const Case cases[] = {
      {"not installed", false, nullptr, std::nullopt, false, false, false, "未安装微信"},
      {"check failed", fail(CoreError::plain("bridge down")), nullptr, std::nullopt, false, false, false,
       "暂时无法检测微信，请稍后重试"},
      {"registered", true, [](WechatLoginTest& t) { return std::optional(t.response(0, "wxcode")); },
       json{{"registered", true}, {"session", kWechatSession}}, true, false, false, std::nullopt},
      {"no account yet", true, [](WechatLoginTest& t) { return std::optional(t.response(0, "wxcode")); },
       json{{"registered", false}}, false, false, true, std::nullopt},
      {"user cancelled, state mismatched too", true,
       [](WechatLoginTest& t) { return std::optional(t.response(-4, std::nullopt, false)); }, std::nullopt, false, true,
       false, std::nullopt},
      {"foreign state", true, [](WechatLoginTest& t) { return std::optional(t.response(0, "wxcode", false)); },
       std::nullopt, false, false, false, "微信授权失败，请重试"},
      {"other error", true, [](WechatLoginTest& t) { return std::optional(t.response(-1, std::nullopt)); }, std::nullopt,
       false, false, false, "微信授权失败，请重试"},
  };
  for (const Case& c : cases) {
    bridge.installedAnswer = c.installed;
    // Emptied for each case, so a non-empty list later proves that this case sent a request.
    bridge.sentStates.clear();
    if (c.core) reply("Auth.WechatLogin", *c.core);
    // The call count runs on through the whole test, so only the difference belongs to this case.
    const int logins = calls("Auth.WechatLogin");
    WechatFlowResult r = run([&] {
      if (c.respond && !bridge.sentStates.empty()) {
        if (auto resp = c.respond(*this)) bridge.respond(*resp);
      }
    });
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.silent, c.silent) << c.name;
    EXPECT_EQ(r.needsRegistration, c.needsRegistration) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    // A request goes out only when the check succeeded and said yes; *c.installed is read only
    // after the first half has ruled out a failed check.
    EXPECT_EQ(bridge.sentStates.empty(), !c.installed || !*c.installed) << c.name;
    // Cancelled, foreign or failed responses never reach the core.
    EXPECT_EQ(calls("Auth.WechatLogin") - logins, c.core ? 1 : 0) << c.name;
  }
}

TEST_F(WechatLoginTest, AnExpiredLoginShowsItsOwnMessage) {
  // The error code decides the message here, so an expired login does not show the general failure
  // text.
  replyError("Auth.WechatLogin", "token expired", "UNAUTHORIZED");
  WechatFlowResult r = run([&] { bridge.respond(response(0, "wxcode")); });
  EXPECT_EQ(r.message, "登录已失效，请重新登录");
  EXPECT_FALSE(logged("wxcode")) << "the code never reaches a log";
}

TEST_F(WechatLoginTest, ASecondRequestEndsTheFirstAndLateOrStrayResponsesAreIgnored) {
  bridge.respond(WechatResponse{true, 0, "stray", "nobody"});  // nothing pending
  // Only one request can be pending. Starting the second ends the first as failed at once, so its
  // caller is not left waiting.
  auto first = service->authorizeFully();
  auto second = service->authorizeFully();
  ASSERT_TRUE(first.ready());
  EXPECT_EQ(first.result()->kind, WechatAuthorizeOutcomeKind::failed);
  ASSERT_EQ(bridge.sentStates.size(), 2u);
  EXPECT_NE(bridge.sentStates[0], bridge.sentStates[1]);
  bridge.respond(WechatResponse{true, 0, "wxcode", bridge.sentStates[1]});
  ASSERT_TRUE(second.ready());
  EXPECT_EQ(second.result()->kind, WechatAuthorizeOutcomeKind::ok);
  EXPECT_EQ(second.result()->toString(), "WechatAuthorizeOutcome(WechatAuthorizeOutcomeKind.ok, code=<redacted>)");
  // Two requests, but the app registers with the bridge just once.
  EXPECT_EQ(bridge.registers, 1);
}

TEST_F(WechatLoginTest, ABridgeThatRefusesTheRequestFailsItAndDisposeEndsAPendingOne) {
  // No response will ever come for a request that was not sent, so the future must fail
  // immediately.
  bridge.sendAnswer = false;
  auto refused = service->authorizeFully();
  ASSERT_TRUE(refused.ready());
  EXPECT_EQ(refused.result()->kind, WechatAuthorizeOutcomeKind::failed);
  bridge.sendAnswer = true;
  auto waiting = service->authorizeFully();
  EXPECT_FALSE(waiting.ready());
  // The pending future has to be finished here, since nobody could answer it afterwards.
  service->dispose();
  ASSERT_TRUE(waiting.ready());
  EXPECT_EQ(waiting.result()->kind, WechatAuthorizeOutcomeKind::failed);
}

TEST(WechatStateTest, TwentyFourCharactersOfTheAlphabetDrawnAnew) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string s = WechatAuthService::newState();
    EXPECT_EQ(s.size(), 24u);
    // The cast is needed because isalnum is undefined for negative char values.
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) << s;
    seen.insert(s);
  }
  // A repeated state would shrink the set, so 50 entries mean 50 different draws.
  EXPECT_EQ(seen.size(), 50u);
  // The code is hidden in the text form, while the state stays readable.
  EXPECT_EQ((WechatAuthResult{"secret", "s", false, WechatAuthFailure::none}.toString()),
            "WechatAuthResult(code=<redacted>, state=s, cancelled=false, failure=WechatAuthFailure.none)");
}

}  // namespace
}  // namespace vostrel::app
