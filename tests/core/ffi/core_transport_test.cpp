// The started core's HTTP client: the assistant reaches its provider over it,
// and a test build refuses every address that is not loopback.
#include <gtest/gtest.h>

#include "core/service/assistant/ai_service.h"
#include "tests/core/ffi/support/started_core.h"
#include "tests/fakes/loopback.h"

namespace vostrel::ffi::testing {
namespace {

class CoreTransport : public StartedCore {
 protected:
  base::Result<std::string> ask() {
    return core_->aiSvc->ChatCompletion(ctx_, {{"user", "你好"}}, 64, false, false, "", "test");
  }
};

TEST_F(CoreTransport, TheAssistantReachesALoopbackProviderAndNothingElse) {
  fakes::LoopbackServer provider;
  int hits = 0;
  provider.http().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& r) {
    ++hits;
    r.set_content(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"来自回环"}}],)"
                  R"("usage":{"prompt_tokens":1,"completion_tokens":1}})",
                  "application/json");
  });
  ASSERT_TRUE(provider.start());
  dataIn("AI", "UpdateConfig", {{"provider", "deepseek"}, {"api_key", "sk-test-0123456789"}, {"model", ""}});

  // The built-in provider address is refused before anything is sent.
  auto refused = ask();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("not loopback"), std::string::npos) << refused.error().message();

  // The provider's base is a setting read at start.
  ASSERT_TRUE(core_->settings->SetValue(ctx_, "ai.deepseek_api_base", provider.url()));
  restart();
  auto answer = ask();
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, "来自回环");
  EXPECT_EQ(hits, 1);
}

}  // namespace
}  // namespace vostrel::ffi::testing
