// The model client over the real HTTP client against the fake provider on loopback.
#include <gtest/gtest.h>

#include "core/service/assistant/net_transport.h"
#include "tests/core/service/assistant/ai_fixture.h"

namespace vostrel::service::testing {
namespace {

// Fixture that swaps in the real transport and points the model endpoint at a server owned by the
// test, so a call passes through an actual socket.
class LoopbackProvider : public AIFixture {
 protected:
  void SetUp() override {
    AIFixture::SetUp();
    // The server has to be running before its address is read, and the transport and endpoint are
    // put into deps before rebuild(), so that the rebuilt service works with them.
    ASSERT_TRUE(srv.start());
    deps.transport = std::make_shared<NetProviderTransport>();
    deps.endpoints.DeepSeekBase = srv.url("");
    rebuild();
    withKey();
  }
  void TearDown() override {
    // Stopped before the base fixture is torn down, the reverse of the order in SetUp.
    srv.stop();
    AIFixture::TearDown();
  }
  FakeProviderServer srv;
};

TEST_F(LoopbackProvider, ChatCallGoesOverHttpAndTimeoutsAndHugeRepliesFail) {
  srv.provider().reply("chat", R"({"message":"来自回环","actions":[],"done":true})");
  auto r = ai->CallDeepSeekAPI(ctx(), "sys", {}, "hello", "", true);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Message, "来自回环");
  const auto sent = srv.provider().requests("chat");
  // Exactly one request also shows that a successful call is not repeated.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request.URL, srv.url("/v1/chat/completions"));
  EXPECT_TRUE(sent[0].request.Body.starts_with(R"({"model":"deepseek-flash","messages":[)"));
  const auto& headers = sent[0].request.Headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      std::pair<std::string, std::string>{"Authorization", "Bearer " + std::string(kTestKey)}),
            headers.end());

  // The scripted reply times out, so the 300 ms deadline on the context bounds the wait. The
  // failure must be logged under its own status, 'timeout', not as a general error.
  srv.provider().push("chat", {.timeout = true});
  auto [late, cancel] = ctx().withTimeout(std::chrono::milliseconds(300));
  auto slow = ai->CallDeepSeekAPI(late, "sys", {}, "slow please", "", true);
  cancel();
  ASSERT_FALSE(slow);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs WHERE status = 'timeout'"), 1);

  // 5 << 20 is 5 * 1,048,576 = 5,242,880 bytes. The status is 200, so it is the body that makes
  // the call fail, and the log row says 'error'.
  srv.provider().push("chat", {200, std::string(5 << 20, 'x')});
  auto huge = ai->CallDeepSeekAPI(ctx(), "sys", {}, "huge please", "", true);
  ASSERT_FALSE(huge);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs WHERE status = 'error'"), 1);
  EXPECT_FALSE(IsAllowedProviderURL("http://example.com/v1"));
  EXPECT_TRUE(IsAllowedProviderURL("https://api.deepseek.com/v1"));
}

}  // namespace
}  // namespace vostrel::service::testing
