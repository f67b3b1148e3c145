// The AI, Chat and Session modules through the dispatcher of a started core.
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "core/ffi/assistant_modules.h"
#include "core/service/assistant/chat_engine.h"
#include "tests/core/ffi/support/started_core.h"
#include "tests/fakes/ai/fake_provider.h"

namespace vostrel::ffi::testing {
namespace {

// Calls go in as JSON under a module and method name, and the tests check both the reply and what
// the services and repositories behind core_ then hold. dataIn is used where a call should succeed
// and yields its payload; callIn yields the whole reply, so that its error text can be read.
// SendV2 is different: its direct reply only says "dispatched", and the answer is collected later
// with awaitAsync under the request id.
class AssistantModules : public StartedCore {};

TEST_F(AssistantModules, KeyIsSealedAndShownMaskedAndTheMaskKeepsIt) {
  const std::string key = "sk-live-0123456789abcdef";
  dataIn("AI", "UpdateConfig", {{"provider", "deepseek"}, {"api_key", key}, {"model", ""}});
  auto cfg = dataIn("AI", "GetConfig", json::object());
  // The mask is four asterisks plus the last four characters, so a key ending in "abcdef" shows as
  // "****cdef".
  EXPECT_EQ(cfg["api_key"], "****cdef");
  EXPECT_EQ(cfg["provider"], "deepseek");
  // Sends the masked text back, as a client saving what GetConfig gave it would. The update has to
  // take it as "unchanged" while still applying the new provider; stored literally, it would
  // replace the real key.
  dataIn("AI", "UpdateConfig", {{"provider", "kimi"}, {"api_key", "****cdef"}, {"model", R"({"chat":"flash"})"}});
  auto stored = core_->aiSvc->GetConfig(ctx_);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->APIKey, key);
  EXPECT_EQ(stored->Provider, "kimi");
  // Reads the row beneath the service, which hands out the opened key. The substring check also
  // catches plain text stored with something wrapped round it.
  auto raw = core_->settingRepo->GetByKey(ctx_, "ai.api_key");
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->Value, key);
  EXPECT_EQ(raw->Value.find(key), std::string::npos);
  // A key this short shows none of its own characters, and an empty key stays empty, so "no key"
  // can still be told from a hidden one.
  EXPECT_EQ(MaskAPIKey("short"), "****");
  EXPECT_EQ(MaskAPIKey(""), "");
}

TEST_F(AssistantModules, AnAbsentKeyKeepsTheStoredOneAndAnEmptyOneClearsIt) {
  const std::string key = "sk-live-keep-0123456789";
  dataIn("AI", "UpdateConfig", {{"provider", "deepseek"}, {"api_key", key}, {"model", ""}});
  // The first update omits api_key and the second sends null. Both must leave the key alone,
  // unlike the empty string sent further down.
  for (const json& p : {json{{"provider", "deepseek"}, {"model", R"({"chat":"pro"})"}},
                        json{{"provider", "deepseek"}, {"api_key", nullptr}, {"model", ""}}}) {
    dataIn("AI", "UpdateConfig", p);
    auto stored = core_->aiSvc->GetConfig(ctx_);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->APIKey, key) << p.dump();
    EXPECT_TRUE(core_->aiSvc->HasAPIKey()) << p.dump();
  }
  // The second update carried an empty model, yet the first one's value is still there: empty
  // means "no change" for the model but "clear" for the key.
  EXPECT_EQ(core_->aiSvc->GetConfig(ctx_)->Model, R"({"chat":"pro"})");
  dataIn("AI", "UpdateConfig", {{"provider", "deepseek"}, {"api_key", ""}, {"model", ""}});
  EXPECT_EQ(core_->aiSvc->GetConfig(ctx_)->APIKey, "");
  EXPECT_FALSE(core_->aiSvc->HasAPIKey());
}

TEST_F(AssistantModules, OfflineTurnProposesAndExecutionStoresConfirmedActions) {
  auto session = dataIn("Session", "Create", {{"title", ""}, {"share_card_text", "ignored"}});
  EXPECT_EQ(session["title"], "新会话");
  EXPECT_FALSE(session.contains("share_card") && !session["share_card"].is_null());
  const int64_t sid = session["id"];
  // No provider is configured in this test, so the proposal has to come from the message text
  // alone.
  auto resp = dataIn("Chat", "Send", {{"message", "创建明天交报告"}});
  ASSERT_EQ(resp["actions"].size(), 1u);
  EXPECT_EQ(resp["actions"][0]["type"], "create_task");

  // A proposal stored in the session, then confirmed with two actions of which one fails.
  std::vector<domain::Action> proposed = {{"create_task", "创建任务", {{"title", "交报告"}}, false, 0},
                                          {"update_task", "更新任务", {{"task_uuid", "missing"}, {"title", "x"}}, false, 0}};
  // Saved straight through the repository, because ExecuteActions needs a stored message to mark
  // under this message_id and session.
  domain::ChatMessage msg;
  msg.MessageID = "msg-1";
  msg.Role = "assistant";
  msg.Content = "请确认";
  msg.SessionID = sid;
  msg.Actions = proposed;
  ASSERT_TRUE(core_->chatRepo->SaveMessage(ctx_, msg, "agent"));
  json acts = json::array();
  for (const auto& a : proposed) {
    model::OJson o = a;
    acts.push_back(json::parse(o.dump()));
  }
  auto exec = dataIn("Chat", "ExecuteActions", {{"session_id", sid}, {"actions", acts}, {"message_id", "msg-1"}});
  ASSERT_EQ(exec["results"].size(), 2u);
  EXPECT_TRUE(exec["results"][0]["success"]);
  EXPECT_FALSE(exec["results"][1]["success"]);
  // Only what succeeded is counted: two actions were run, one task was created, so the receipt
  // says 1 and there is one card.
  EXPECT_EQ(exec["receipt_message"]["content"], "已创建 1 个任务");
  EXPECT_EQ(exec["task_cards"].size(), 1u);
  auto history = dataIn("Chat", "GetHistory", {{"session_id", sid}, {"limit", 0}});
  const auto& stored = history[0];
  ASSERT_EQ(stored["id"], "msg-1");
  ASSERT_EQ(stored["actions"].size(), 2u);
  EXPECT_TRUE(stored["actions"][0]["confirmed"]);
  // The failed update is marked confirmed too: the flag records that the action was handled, not
  // that it worked. Both share one execution time.
  EXPECT_TRUE(stored["actions"][1]["confirmed"]);
  EXPECT_EQ(stored["actions"][0]["executed_at"], stored["actions"][1]["executed_at"]);
}

TEST_F(AssistantModules, ArgumentChecksAndPagedLists) {
  auto r = callIn("Chat", "UpdateMessageMetadata", {{"message_id", ""}});
  EXPECT_EQ(r["error"], "message_id is required");
  r = callIn("AI", "ListSceneTop", {{"sort", "Count_desc"}});
  EXPECT_EQ(r["error"], "unknown top sort \"Count_desc\"");
  EXPECT_TRUE(dataIn("AI", "ListSceneTop", {{"since", 1}, {"until", 2}}).contains("scenes") ||
              dataIn("AI", "ListSceneTop", {{"since", 1}, {"until", 2}}).is_array());
  // Exactly fills a page, since a limit of 0 gives 50 sessions. At 50 has_more must still be
  // false; the 51st turns it true without growing the page.
  for (int i = 0; i < 50; ++i) dataIn("Session", "Create", {{"title", fmt::format("s{}", i)}});
  auto page = dataIn("Session", "List", {{"limit", 0}});
  EXPECT_EQ(page["sessions"].size(), 50u);
  EXPECT_FALSE(page["has_more"]);
  dataIn("Session", "Create", {{"title", "one more"}, {"shareCardText", "来自分享"}});
  page = dataIn("Session", "List", {{"limit", 0}});
  EXPECT_EQ(page["sessions"].size(), 50u);
  EXPECT_TRUE(page["has_more"]);
  EXPECT_EQ(page["sessions"][0]["share_card"]["status"], "pending");
  // Without a key the "if due" call quietly reports that it did not fire, while the direct query
  // fails.
  EXPECT_EQ(dataIn("AI", "QueryBalanceIfDue", json::object())["fired"], false);
  r = callIn("AI", "QueryBalance", json::object());
  EXPECT_EQ(r["error"], "API key not configured");
}

// Two turns sent at once through the dispatcher: the second waits for the first,
// so the provider never sees two of their calls at a time and both answer.
TEST_F(AssistantModules, TwoSendV2AtOnceRunOneAfterTheOther) {
  service::testing::FakeProviderServer srv;
  ASSERT_TRUE(srv.start());
  ASSERT_TRUE(core_->settings->SetValue(ctx_, "ai.deepseek_api_base", srv.url("")));
  dataIn("AI", "UpdateConfig", {{"provider", "deepseek"}, {"api_key", "sk-test-0123456789"}, {"model", ""}});
  // The restart comes after the address and key are stored, so the new core comes up with both.
  restart();
  auto& provider = srv.provider();
  for (const char* text : {"第一轮", "第二轮"}) {
    auto a = service::testing::FakeProvider::Completion(
        json{{"message", text}, {"actions", json::array()}, {"done", true}}.dump());
    // Holds each call open for 300 ms, so that turns running side by side would overlap and push
    // maxInFlight to 2.
    a.delay = std::chrono::milliseconds(300);
    provider.push("chat", a);
  }
  const int64_t sid = dataIn("Session", "Create", {{"title", "并发"}})["id"];
  // Questions, so the plain-words rule proposes no task of its own.
  const std::vector<std::pair<std::string, std::string>> sends = {{"send-1", "查看明天的会议"},
                                                                  {"send-2", "查看后天的会议"}};
  for (const auto& [id, text] : sends) {
    auto r = callIn("Chat", "SendV2", {{"request_id", id}, {"message", text}, {"session_id", sid}}, id);
    ASSERT_EQ(r["data"]["status"], "dispatched") << last_;
  }
  // A set, because which send gets which scripted answer depends on the turn that runs first.
  std::set<std::string> answers;
  for (const auto& [id, text] : sends) {
    const json e = awaitAsync(id);
    ASSERT_FALSE(e.contains("error")) << e.dump();
    answers.insert(e["data"]["data"].value("message", ""));
  }
  EXPECT_EQ(answers, (std::set<std::string>{"第一轮", "第二轮"}));
  EXPECT_EQ(provider.requests("chat").size(), 2u);
  EXPECT_EQ(provider.maxInFlight(), 1);
  auto history = dataIn("Chat", "GetHistory", {{"session_id", sid}, {"limit", 0}});
  // Two turns, each leaving a question and an answer.
  EXPECT_EQ(history.size(), 4u) << history.dump();
  srv.stop();
}

}  // namespace
}  // namespace vostrel::ffi::testing
