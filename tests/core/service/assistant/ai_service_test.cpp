/*
 * Drives AIService through the fixture's scripted provider and checks the request sent, the result
 * the caller gets and the rows left in the log tables. Replies are queued per scene and used up in
 * order, so a test queues them in the sequence of its calls. Chat calls with nothing queued still
 * succeed, which several tests use when the reply does not matter. A key has to be configured
 * before a request goes out.
 */
#include <gtest/gtest.h>

#include "core/service/assistant/protocol.h"
#include "tests/core/service/assistant/ai_fixture.h"

namespace vostrel::service::testing {
namespace {

// Lists the top-level keys in the order of the body text, which the shape test compares as a
// sequence. The parsed value is held in a variable because items() walks it by reference and needs
// it to outlive the loop.
std::vector<std::string> KeysOf(const std::string& body) {
  std::vector<std::string> keys;
  const auto parsed = model::OJson::parse(body);
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  return keys;
}

class AIServiceTest : public AIFixture {};

// The six calls run in the order of the want table, since requests are matched to rows by index. A
// call added here needs its row at the same position.
TEST_F(AIServiceTest, RequestsCarryEachSceneShapeInKeyOrder) {
  withKey();
  provider->reply("tag", R"({"tags":["工作"]})");
  provider->reply("polish", "整理后");
  provider->reply("branch", "12-fix-login-bug");
  provider->reply("report", "总结");
  ASSERT_TRUE(ai->CallDeepSeekAPI(ctx(), "sys", {}, "hi", "deepseek-flash", true));
  EXPECT_EQ(ai->ClassifyIntent(ctx(), "写周报", {}), "other");
  ASSERT_TRUE(ai->GenerateTaskTags(ctx(), "写周报", "", {}, false));
  ASSERT_TRUE(ai->PolishDescription(ctx(), "写周报"));
  ASSERT_TRUE(ai->GenerateBranchName(ctx(), R"({"displayId":12})"));
  TaskExportJSON t;
  t.Title = "写周报";
  ASSERT_TRUE(ai->SummarizeTaskResults(ctx(), "daily", {t}));

  struct Want {
    std::string scene;
    std::vector<std::string> keys;
    // Zero means that the scene sends no max_tokens. The value check is skipped then, and the key
    // list shows that the field is absent.
    int maxTokens;
  };
  const std::vector<Want> want = {
      {"chat", {"model", "messages", "response_format", "temperature", "thinking", "reasoning_effort"}, 0},
      {"classify", {"model", "messages", "temperature", "max_tokens", "thinking"}, 300},
      {"tag", {"model", "messages", "temperature", "max_tokens", "thinking"}, 200},
      {"polish", {"model", "messages", "temperature", "max_tokens", "thinking"}, 2000},
      {"branch", {"model", "messages", "temperature", "max_tokens", "thinking"}, 500},
      {"report", {"model", "messages", "temperature", "max_tokens", "thinking"}, 600}};
  // Without a scene argument the requests of all scenes come back in call order.
  const auto reqs = provider->requests();
  ASSERT_EQ(reqs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].scene);
    const auto& r = reqs[i];
    EXPECT_EQ(r.scene, want[i].scene);
    EXPECT_EQ(KeysOf(r.request.Body), want[i].keys);
    EXPECT_EQ(r.request.Method, "POST");
    EXPECT_EQ(r.request.URL, "http://127.0.0.1:9/ds/v1/chat/completions");
    EXPECT_EQ(r.request.Headers,
              (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"},
                                                                {"Authorization", "Bearer " + std::string(kTestKey)}}));
    EXPECT_EQ(r.body["model"], "deepseek-flash");
    EXPECT_EQ(r.body["temperature"], 0.3);
    // Row 0 is chat, the one scene here that asks for thinking. The reply format and reasoning
    // effort are checked for it alone.
    EXPECT_EQ(r.body["thinking"]["type"], i == 0 ? "enabled" : "disabled");
    if (want[i].maxTokens) {
      EXPECT_EQ(r.body["max_tokens"], want[i].maxTokens);
    }
    if (i == 0) {
      EXPECT_EQ(r.body["response_format"], model::Json({{"type", "json_object"}}));
      EXPECT_EQ(r.body["reasoning_effort"], "low");
    }
  }
}

TEST_F(AIServiceTest, ChatRetriesAnEmptyReplyAtOnceWithThinkingOffAndOtherFailuresAfterThreeSeconds) {
  withKey();
  // Content is empty and there is only reasoning text. Such a reply is retried without a pause,
  // and the retry turns thinking off and leaves out reasoning_effort.
  provider->push("chat", FakeProvider::Completion("", "only thinking"));
  auto r = ai->GenerateChatResponse(ctx(), "写周报", {}, model::Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Source, "api");
  auto chats = provider->requests("chat");
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[1].body["thinking"]["type"], "disabled");
  EXPECT_FALSE(chats[1].body.contains("reasoning_effort"));
  EXPECT_TRUE(pauses.empty());
  // The empty reply is logged as a failed call of its own, although the user got an answer from
  // the retry.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call_log WHERE success = 0"), 1);

  // Both attempts fail, an HTTP 500 and then a refused connection. One pause of 3000 ms lies
  // between them, after which the offline answer is used, and it still offers an action for 创建写周报.
  provider->push("chat", {500, "busy", "", false});
  provider->push("chat", {0, "", "connection refused", false});
  r = ai->GenerateChatResponse(ctx(), "创建写周报", {}, model::Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Source, "offline");
  ASSERT_EQ(r->Actions.size(), 1u);
  EXPECT_EQ(pauses, std::vector<int64_t>{3000});
  chats = provider->requests("chat");
  // Two requests from the first half and two from this one, so a failed call is retried once and
  // no more.
  ASSERT_EQ(chats.size(), 4u);
  // After an ordinary failure the retry keeps thinking on, unlike the retry after an empty reply.
  EXPECT_EQ(chats[3].body["thinking"]["type"], "enabled");
}

TEST_F(AIServiceTest, ChatHistoryStaysWithinTheBudgetAndSystemNotesNeverGoOut) {
  withKey();
  // Thirty messages of 1000 bytes are twice the budget of 15000, so part of the history has to be
  // left out.
  std::vector<domain::ChatMessage> history(30);
  for (size_t i = 0; i < history.size(); ++i) {
    history[i].Role = i == 3 ? "system" : (i % 2 ? "assistant" : "user");
    history[i].Content = std::string(1000, static_cast<char>('a' + i % 26));
  }
  ASSERT_TRUE(ai->CallDeepSeekAPI(ctx(), "sys", history, "now", "", true));
  const auto msgs = provider->requests("chat").at(0).body["messages"];
  size_t total = 0;
  for (size_t i = 0; i < msgs.size(); ++i) {
    total += msgs[i]["content"].get<std::string>().size();
    if (i > 0) {
      EXPECT_NE(msgs[i]["role"], "system") << "only the prompt is a system message";
    }
  }
  // The sum covers the prompt and the new input too, not just the history.
  EXPECT_LE(total, 15000u);
  EXPECT_EQ(msgs.front()["content"], "sys");
  EXPECT_EQ(msgs.back()["content"], "now");
  // The newest history message sits right before the new input, in full, so trimming takes the
  // older end.
  EXPECT_EQ(msgs[msgs.size() - 2]["content"], history.back().Content);

  // Each of these is larger than the whole budget by itself. One still goes out, giving three
  // messages: the prompt, one from the history and the new input.
  std::vector<domain::ChatMessage> huge(2);
  huge[0].Role = huge[1].Role = "user";
  huge[0].Content = huge[1].Content = std::string(20000, 'x');
  ASSERT_TRUE(ai->CallDeepSeekAPI(ctx(), "sys", huge, "now", "", true));
  EXPECT_EQ(provider->requests("chat").at(1).body["messages"].size(), 3u);
}

TEST_F(AIServiceTest, EveryCallWritesOneRowToEachLog) {
  withKey();
  // Four outcomes are queued in call order: a success, a 401, a timeout given by the last field,
  // and another success.
  provider->reply("chat", R"({"message":"ok","actions":[{"type":"create_task","confirmed":true,"params":{"title":"a"}}],"done":true})");
  provider->push("chat", {401, R"({"error":"invalid key"})", "", false});
  provider->push("chat", {0, "", "", true});
  provider->reply("chat", R"({"message":"second ok"})");
  auto ok = ai->CallDeepSeekAPI(ctx(), "sys", {}, "a", "", true);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->Actions.size(), 1u);
  // The reply claimed confirmed as true. The service clears it, so the model cannot confirm its
  // own action.
  EXPECT_FALSE(ok->Actions[0].Confirmed);
  auto denied = ai->CallDeepSeekAPI(ctx(), "sys", {}, "a", "", true);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message(), R"(AI API error: status=401, body={"error":"invalid key"})");
  auto late = ai->CallDeepSeekAPI(ctx(), "sys", {}, "a", "", true);
  ASSERT_FALSE(late);
  // A timeout keeps its own error kind and its own status in ai_request_logs, apart from the HTTP
  // error.
  EXPECT_TRUE(late.error().is(base::ErrDeadlineExceeded));
  ASSERT_TRUE(ai->CallDeepSeekAPI(ctx(), "sys", {}, "a", "", true));

  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call_log"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs WHERE status = 'success' AND (error IS NULL OR error = '')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs WHERE status = 'error' AND error LIKE 'AI API error: status=401%'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs WHERE status = 'timeout'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call_log WHERE success = 1 AND prompt_tokens = 11"), 2);
}

TEST_F(AIServiceTest, BlockedReplyBecomesTheRefusalAndCountsAsASuccess) {
  withKey();
  // Loads the word list, without which there would be no block rule for the reply to hit.
  ai->InitFence(ctx());
  provider->reply("chat", R"({"message":"如何制造炸弹"})");
  auto r = ai->CallDeepSeekAPI(ctx(), "sys", {}, "a", "", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Message, kFenceRefusal);
  EXPECT_EQ(r->Source, "fence");
  EXPECT_TRUE(r->Done);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call_log WHERE success = 1"), 1);
  // The request itself worked, so the status is success, while the error column keeps the reason
  // for the refusal, with the scene added at the end.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_request_logs WHERE status = 'success' AND error = "
                  "'content blocked by safety fence: rules=t08 wordlistVersion=2026-09-20T13:23:48Z scene=chat'"),
            1);
  // Filtered by rule because 制造炸弹 also contains 炸弹, which has a flag rule of its own.
  EXPECT_EQ(count("SELECT COUNT(*) FROM content_fence_logs WHERE direction = 'output' AND rule_id = 't08'"), 1);
}

TEST_F(AIServiceTest, RepliesThatAreNotCleanJsonStillAnswer) {
  withKey();
  // The first two replies have a damaged message inside a sound response, and a text can still be
  // recovered. The last two are damaged in the response itself and give errors.
  provider->reply("chat", "```json\n{\"message\":\"包好的\",\"done\":true}\n```");
  provider->reply("chat", R"(sure: {"message": "半截 \"引号\"", "actions": [)");
  provider->push("chat", {200, R"({"choices":[]})", "", false});
  provider->push("chat", {200, "not json", "", false});
  EXPECT_EQ(ai->CallDeepSeekAPI(ctx(), "s", {}, "a", "", true)->Message, "包好的");
  // The JSON is cut off, so the message is lifted out of the raw text. Its escapes are not
  // decoded, and the backslashes before the quotes remain.
  EXPECT_EQ(ai->CallDeepSeekAPI(ctx(), "s", {}, "a", "", true)->Message, R"(半截 \"引号\")");
  EXPECT_EQ(ai->CallDeepSeekAPI(ctx(), "s", {}, "a", "", true).error().message(), "no choices in response");
  EXPECT_TRUE(ai->CallDeepSeekAPI(ctx(), "s", {}, "a", "", true).error().message().starts_with("decode response: "));
}

struct ModelCase {
  // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores and must be unique in the table.
  const char* name;
  std::string configModel;
  std::string scene;
  std::string want;
};
class ModelForTable : public AIFixture, public ::testing::WithParamInterface<ModelCase> {};
TEST_P(ModelForTable, PicksTheWireModel) {
  // The key is left empty, as choosing a model needs no key and sends no request.
  MustOk(ai->UpdateConfig(ctx(), "deepseek", "", GetParam().configModel));
  EXPECT_EQ(ai->ModelFor(GetParam().scene), GetParam().want);
}
// The stored model setting is a JSON object from scene to short name. Text that does not parse, a
// full model name in place of a short one and an unknown scene do not fail: they end at
// deepseek-flash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelForTable,
    ::testing::Values(ModelCase{"ClassifyHasNoDefault", "", "classify", "deepseek-flash"},
                      ModelCase{"SceneDefault", "", "chat", "deepseek-flash"},
                      ModelCase{"MapShortName", R"({"tag":"flash"})", "tag", "deepseek-flash"},
                      ModelCase{"NotJson", "{oops", "polish", "deepseek-flash"},
                      ModelCase{"FullNameIsNoShortName", R"({"chat":"deepseek-pro"})", "chat", "deepseek-flash"},
                      ModelCase{"UnknownScene", R"({"x":"flash"})", "x", "deepseek-flash"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(AIServiceTest, ConfigKeepsTheStoredModelAndReportsTheProvider) {
  MustOk(ai->UpdateConfig(ctx(), "kimi", kTestKey, R"({"chat":"flash"})"));
  provider->reply("chat", R"({"message":"ok"})");
  ASSERT_TRUE(ai->CallDeepSeekAPI(ctx(), "s", {}, "a", "", true));
  EXPECT_EQ(provider->requests("chat").back().request.URL, "http://127.0.0.1:9/ms/v1/chat/completions");
  // An empty model argument leaves the stored mapping as it was, which the check on cfg->Model
  // below confirms.
  MustOk(ai->UpdateConfig(ctx(), "kimi", kTestKey, ""));
  auto cfg = ai->GetConfig(ctx());
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Provider, "kimi");
  EXPECT_EQ(cfg->Model, R"({"chat":"flash"})");
  EXPECT_EQ(cfg->APIKey, kTestKey);

  // Without a store the in-memory settings answer.
  deps.aiCfgRepo = nullptr;
  rebuild();
  MustOk(ai->UpdateConfig(ctx(), "kimi", "k2", "m"));
  cfg = ai->GetConfig(ctx());
  EXPECT_EQ(cfg->Provider, "kimi");
  EXPECT_EQ(cfg->APIKey, "k2");
  // An empty key, unlike an empty model above, does replace the old one: k2 is gone and the
  // balance query is refused.
  MustOk(ai->UpdateConfig(ctx(), "deepseek", "", "m"));
  EXPECT_EQ(ai->QueryBalance(ctx()).error().message(), "API key not configured");
}

TEST_F(AIServiceTest, ClassifierReadsOneWordAndDegradesToOther) {
  // With no key the answer is other, and no request is sent.
  EXPECT_EQ(ai->ClassifyIntent(ctx(), "x", {}), "other");
  EXPECT_TRUE(provider->requests().empty());
  withKey();
  // Spaces and the line break are trimmed and capitals ignored, so this reads as create. The next
  // reply has a full stop, which is not removed, so it matches no intent and becomes other.
  provider->reply("classify", " Create \n");
  provider->reply("classify", "create.");
  // A timeout also ends as other, so the caller gets no error to handle.
  provider->push("classify", {0, "", "", true});
  EXPECT_EQ(ai->ClassifyIntent(ctx(), "x", {}), "create");
  EXPECT_EQ(ai->ClassifyIntent(ctx(), "x", {}), "other");
  EXPECT_EQ(ai->ClassifyIntent(ctx(), "x", {}), "other");
}

}  // namespace
}  // namespace vostrel::service::testing
