// The model client over the real HTTP client against a provider on loopback.
#include <gtest/gtest.h>

#include "core/service/assistant/net_transport.h"
#include "tests/core/service/assistant/ai_fixture.h"
#include "tests/fakes/loopback.h"

namespace vostrel::service::testing {
namespace {

class LoopbackProvider : public AIFixture {
 protected:
  void SetUp() override {
    AIFixture::SetUp();
    srv.http().Post("/v1/chat/completions", [this](const httplib::Request& q, httplib::Response& r) {
      {
        std::lock_guard lk(mu);
        bodies.push_back(q.body);
        auth.push_back(q.get_header_value("Authorization"));
      }
      if (q.body.find("slow please") != std::string::npos) srv.pause(std::chrono::seconds(3));
      if (q.body.find("huge please") != std::string::npos) {
        r.set_content(std::string(5 << 20, 'x'), "application/json");
        return;
      }
      r.set_content(FakeProvider::Completion(R"({"message":"来自回环","actions":[],"done":true})").body,
                    "application/json");
    });
    ASSERT_TRUE(srv.start());
    deps.transport = std::make_shared<NetProviderTransport>();
    deps.endpoints.DeepSeekBase = srv.url("");
    rebuild();
    withKey();
  }
  void TearDown() override {
    srv.stop();
    AIFixture::TearDown();
  }
  fakes::LoopbackServer srv;
  std::mutex mu;
  std::vector<std::string> bodies, auth;
};

TEST_F(LoopbackProvider, ChatCallGoesOverHttpAndTimeoutsAndHugeRepliesFail) {
  auto r = ai->CallDeepSeekAPI(ctx(), "sys", {}, "hello", "", true);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Message, "来自回环");
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0], "Bearer " + std::string(kTestKey));
    EXPECT_TRUE(bodies[0].starts_with(R"({"model":"deepseek-flash","messages":[)"));
  }
  auto [late, cancel] = ctx().withTimeout(std::chrono::milliseconds(300));
  auto slow = ai->CallDeepSeekAPI(late, "sys", {}, "slow please", "", true);
  cancel();
  ASSERT_FALSE(slow);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs WHERE status = 'timeout'"), 1);
  auto huge = ai->CallDeepSeekAPI(ctx(), "sys", {}, "huge please", "", true);
  ASSERT_FALSE(huge);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs WHERE status = 'error'"), 1);
  EXPECT_FALSE(IsAllowedProviderURL("http://example.com/v1"));
  EXPECT_TRUE(IsAllowedProviderURL("https://api.deepseek.com/v1"));
}

}  // namespace
}  // namespace vostrel::service::testing
