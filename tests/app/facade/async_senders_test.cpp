// Senders that wait for an event: uploads to their "upload_complete", the assistant's
// asynchronous calls to their result, all on the manual clock.
#include <gtest/gtest.h>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app::async_sender_test {

using nlohmann::json;

// Runs the upload, assistant and account facades against a scripted fake core and checks the
// params they send, the results their futures end with and what reaches the log. A test scripts a
// reply for a method and calls a sender; the event that ends the wait is either emitted by the
// script or posted by hand with this builder. Time moves only on the manual clock, so a timeout
// test first waits until the expected timers are registered and then advances it.
json uploadEvent(json payload) {
  return json{{"type", "upload_complete"}, {"payload", std::move(payload)}};
}

class AsyncSenders : public testing::FacadeFixture {
 protected:
  // The base SetUp has to run first, because the facades are constructed from the core it starts.
  // The upload facade gets a 60-second bound in place of its 15-minute default.
  void SetUp() override {
    FacadeFixture::SetUp();
    uploads.emplace(*core, kWaitMs);
    assistant.emplace(*core);
    account.emplace(*core);
  }
  // The upload facade goes before the base teardown, so its destructor still finds the core as the
  // test left it.
  void TearDown() override {
    uploads.reset();
    FacadeFixture::TearDown();
  }
  // The string from dump() is a temporary that lives to the end of this statement, so the pointer
  // handed over is valid only during the call.
  void post(const json& event) { FakeCore_Emit(event.dump().c_str(), 1); }
  // The trace id of the last call of `method`.
  std::string traceOf(const std::string& method) {
    std::string id;
    // Each match overwrites the last, so the newest call wins and an empty id means there was
    // none. The default in value() lets entries without a method pass.
    for (const auto& e : testing::fakeCoreJournal()) {
      if (e.value("method", "") == method) id = e["trace_id"];
    }
    return id;
  }
  // Keeps the journal's order, so a comparison checks the sequence as well as the contents.
  // Breadcrumbs can land after the chat result, which is why tests wait for the expected count
  // before comparing.
  std::vector<std::string> breadcrumbs() {
    std::vector<std::string> out;
    for (const auto& e : testing::fakeCoreJournal()) {
      if (e.value("method", "") == "System.WriteBreadcrumb") out.push_back(e["params"]["op"]);
    }
    return out;
  }

  static constexpr std::int64_t kWaitMs = 60'000;
  // The facades are optionals because the fixture object is built before SetUp has a core to give
  // them.
  std::optional<UploadFacade> uploads;
  std::optional<AssistantFacade> assistant;
  std::optional<AccountFacade> account;
};

TEST_F(AsyncSenders, UploadsBeforeReadyFailAtOnceExceptLocalImages) {
  ASSERT_TRUE(core->close());
  // All three senders run while the list is built, and ready() is asked without waiting, so the
  // error has to be set by the time each sender returns.
  for (auto f : {uploads->uploadCosFile("/f"), uploads->uploadDebugPackage(), uploads->uploadDebugToEmail("c", {}, "a@b")}) {
    ASSERT_TRUE(f.ready());
    EXPECT_EQ(f.result().error().message, "Core not initialized");
  }
  // The refusal comes before a listener is registered or a call goes out.
  EXPECT_EQ(uploads->pendingUploads(), 0u);
  EXPECT_EQ(calls("COS.UploadFile"), 0);
  // The fake, like a stopped core, answers that the module is missing.
  auto images = await(uploads->uploadLocalImages(ctx, {"/a.png"}));
  ASSERT_FALSE(images);
  EXPECT_EQ(images.error().code, std::optional<std::string>("MODULE_NOT_FOUND"));
  EXPECT_EQ(uploads->pendingUploads(), 0u);
}

TEST_F(AsyncSenders, AnEventDuringTheCallEndsTheUpload) {
  // The script emits the event while the call is still being answered, so the listener must be
  // registered before the call is sent; otherwise the event would be lost and the upload would run
  // to its bound. `$trace` is replaced by the call's own trace id, which the upload matches
  // against request_id.
  script("Debug.UploadDebugPackage",
         {{"reply", {{"data", {{"status", "started"}}}}},
          {"events", {uploadEvent({{"phase", "done"}, {"url", "https://x/y.zip"}, {"request_id", "$trace"}})}}});
  auto r = await(uploads->uploadDebugPackage(json{{"include_log", true}, {"history_zips", 2}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "https://x/y.zip");
  EXPECT_EQ(sent("Debug.UploadDebugPackage"), (json{{"include_log", true}, {"history_zips", 2}}));
  EXPECT_EQ(uploads->pendingUploads(), 0u);
  // Success must also cancel the timers. This is polled because the cancelling may trail the
  // result.
  EXPECT_TRUE(testing::waitUntil([&] { return timers.pending() == 0; }));
}

TEST_F(AsyncSenders, PhasesAndTheirTexts) {
  // These replies only say that the upload started, so each one stays open until an event is
  // posted.
  reply("COS.UploadFile", json{{"status", "started"}});
  reply("Debug.UploadLocalImages", json{{"status", "started"}});
  reply("Debug.UploadDebugToEmail", json{{"status", "started"}});

  auto cos = uploads->uploadCosFile("/tmp/share.zip");
  ASSERT_TRUE(testing::waitUntil([&] { return calls("COS.UploadFile") == 1; }));
  // The caller gave just a path; the key prefix is filled in by the facade.
  EXPECT_EQ(sent("COS.UploadFile"), (json{{"file_path", "/tmp/share.zip"}, {"key_prefix", "vostrel-debug-log/share"}}));
  // A finished COS upload without an object key counts as a failure, because the file could not be
  // fetched. The local images below end with the same phase and no url, yet succeed with an empty
  // string.
  post(uploadEvent({{"phase", "done"}, {"object_key", ""}}));
  EXPECT_EQ(await(cos).error().message, "上传完成但未取到对象键（落点），电脑端无法取件");

  auto images = uploads->uploadLocalImages(ctx, {"/a.png"});
  // Posted without waiting for the call, so this relies on the listener being in place when the
  // sender returns. The event names no request and goes to the one pending upload.
  post(uploadEvent({{"phase", "done"}}));
  EXPECT_EQ(await(images).value(), "");

  auto mail = uploads->uploadDebugToEmail("auth-123", json{{"include_db", false}}, "me@qq.com");
  // An error event without a text gets a fixed message; the later one with a text passes it
  // through unchanged.
  post(uploadEvent({{"phase", "error"}}));
  EXPECT_EQ(await(mail).error().message, "Upload failed");
  // The event may have ended the upload before the call was journaled, so the params are read only
  // after the call shows up.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("Debug.UploadDebugToEmail") == 1; }));
  EXPECT_EQ(sent("Debug.UploadDebugToEmail"),
            (json{{"include_db", false}, {"email", "me@qq.com"}, {"auth_code", "auth-123"}}));
  // The code must reach the core in the params but never the log.
  EXPECT_FALSE(logged("auth-123"));

  auto late = uploads->uploadCosFile("/f");
  post(uploadEvent({{"phase", "error"}, {"error", "网络错误"}}));
  EXPECT_EQ(await(late).error().message, "网络错误");
  // An event after the end reaches nobody and changes nothing.
  post(uploadEvent({{"phase", "done"}, {"object_key", "k"}}));
  EXPECT_EQ(uploads->pendingUploads(), 0u);
}

TEST_F(AsyncSenders, OverlappingUploadsEndByRequestIdAndUnnamedEventsGoToTheOldest) {
  reply("COS.UploadFile", json{{"status", "started"}});
  auto first = uploads->uploadCosFile("/one");
  // traceOf returns the newest call, so the first id must be read before the second upload starts.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("COS.UploadFile") == 1; }));
  std::string firstId = traceOf("COS.UploadFile");
  auto second = uploads->uploadCosFile("/two");
  ASSERT_TRUE(testing::waitUntil([&] { return calls("COS.UploadFile") == 2; }));
  std::string secondId = traceOf("COS.UploadFile");
  auto third = uploads->uploadCosFile("/three");
  // Each reply handled: only the three upload bounds are left on the clock.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("COS.UploadFile") == 3 && timers.pending() == 3; }));

  // Named by id, this ends the second upload although the first is older. The unnamed event that
  // follows goes to the oldest one still pending, which is the first.
  post(uploadEvent({{"phase", "done"}, {"object_key", "k2"}, {"request_id", secondId}}));
  EXPECT_EQ(await(second).value(), "k2");
  EXPECT_FALSE(first.ready());
  post(uploadEvent({{"phase", "done"}, {"object_key", "k1"}}));
  EXPECT_EQ(await(first).value(), "k1");
  EXPECT_FALSE(third.ready());
  // An event with an unknown id is dropped instead of falling to the oldest upload; had the third
  // taken it, its value would be "kx" and not "k3".
  post(uploadEvent({{"phase", "done"}, {"object_key", "kx"}, {"request_id", "someone-else"}}));
  post(uploadEvent({{"phase", "done"}, {"object_key", "k3"}}));
  EXPECT_EQ(await(third).value(), "k3");
  EXPECT_NE(firstId, secondId);
}

TEST_F(AsyncSenders, TheWaitIsBoundedAndAFailedCallRemovesTheListener) {
  reply("COS.UploadFile", json{{"status", "started"}});
  auto stuck = uploads->uploadCosFile("/f");
  // One pending timer means the reply was handled and just the upload bound is left. Advancing
  // earlier could fire the call's own timer instead.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("COS.UploadFile") == 1 && timers.pending() == 1; }));
  // At 59,999 ms the upload must still be open and the next millisecond ends it. The result is
  // checked without waiting, so the timer's callback has to run inside advance().
  timers.advance(kWaitMs - 1);
  EXPECT_FALSE(stuck.ready());
  timers.advance(1);
  ASSERT_TRUE(stuck.ready());
  EXPECT_EQ(stuck.result().error().kind, CoreError::Kind::timeout);
  EXPECT_EQ(uploads->pendingUploads(), 0u);

  replyError("COS.UploadFile", "no credential", "RPC_ERROR");
  // An error reply ends the upload at once and takes its listener away. A listener left behind
  // would be the oldest one and swallow the next unnamed event.
  auto refused = await(uploads->uploadCosFile("/f"));
  EXPECT_EQ(refused.error().text(), "[RPC_ERROR] no credential");
  EXPECT_EQ(uploads->pendingUploads(), 0u);
  EXPECT_EQ(UploadFacade::kDefaultUploadWaitMs, 15 * 60 * 1000);
}

TEST_F(AsyncSenders, ChatTimeoutAnswersTheOfflineFallbackWithItsBreadcrumbs) {
  reply("Chat.SendV2", json{{"request_id", "x"}, {"status", "dispatched"}});
  reply("System.WriteBreadcrumb", json::object());
  auto send = assistant->sendChatMessageV2(ctx, "hi", {Segment{.type = "text", .text = "hi"}}, 3);
  // The dispatch reply handled: the result wait is the one timer left.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("Chat.SendV2") == 1 && timers.pending() == 1; }));
  // The comparison is exact, so an intent that was not given is left out and not sent as null.
  EXPECT_EQ(sent("Chat.SendV2"), (json{{"request_id", ctx.requestId()},
                                       {"message", "hi"},
                                       {"segments", {{{"type", "text"}, {"text", "hi"}}}},
                                       {"session_id", 3}}));
  // A timeout becomes a successful reply that carries the offline text, so the caller sees a
  // value. A failure reported by the core, as in the next test, stays an error.
  timers.advance(AssistantFacade::kChatSendTimeoutMs);
  auto r = await(send);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->message, "网络不稳定，请稍后重试");
  ASSERT_TRUE(testing::waitUntil([&] { return breadcrumbs().size() == 2; }));
  EXPECT_EQ(breadcrumbs(), (std::vector<std::string>{"chat_send_start", "chat_send_timeout"}));
  EXPECT_TRUE(logged("[Chat] chatSendV2 timeout after 60s requestId=" + ctx.requestId() + ", using offline fallback"));
}

TEST_F(AsyncSenders, ChatResultAndFailureBreadcrumbs) {
  // The result sits two levels down: the payload's data is an envelope whose own data holds the
  // message.
  script("Chat.SendV2", {{"reply", {{"data", {{"status", "dispatched"}}}}},
                         {"events", {{{"type", "rpc_async_result"},
                                      {"payload", {{"request_id", "$trace"}, {"data", {{"data", {{"message", "好的"}}}}}}}}}}});
  reply("System.WriteBreadcrumb", json::object());
  EXPECT_EQ(await(assistant->sendChatMessageV2(ctx, "hi", {}, 1, std::string("create"))).value().message, "好的");
  EXPECT_EQ(sent("Chat.SendV2")["intent"], "create");
  // A failed call puts its error in the payload beside request_id, where the data would be.
  script("Chat.SendV2", {{"reply", {{"data", {{"status", "dispatched"}}}}},
                         {"events", {{{"type", "rpc_async_result"},
                                      {"payload", {{"request_id", "$trace"}, {"error", "model down"}}}}}}});
  // The request id comes from the context, so a second send needs a fresh one to be told apart
  // from the first.
  auto other = TraceContext::create();
  EXPECT_EQ(await(assistant->sendChatMessageV2(other, "hi", {}, 1)).error().message, "model down");
  // The journal still holds the first send's two breadcrumbs, hence four.
  ASSERT_TRUE(testing::waitUntil([&] { return breadcrumbs().size() == 4; }));
  EXPECT_EQ(breadcrumbs(), (std::vector<std::string>{"chat_send_start", "chat_response_received", "chat_send_start",
                                                     "chat_response_error"}));
}

TEST_F(AsyncSenders, PolishReadsAnObjectOrAText) {
  // The polished text may come as an object with a text field or as a bare string, and both must
  // read the same. The number 5 further down is neither and gives a parse error.
  for (const json& data : {json{{"text", "润色后"}}, json("润色后")}) {
    script("AI.PolishDescription",
           {{"reply", {{"data", {{"status", "dispatched"}}}}},
            {"events", {{{"type", "rpc_async_result"}, {"payload", {{"request_id", "$trace"}, {"data", {{"data", data}}}}}}}}});
    EXPECT_EQ(await(assistant->polishDescription(TraceContext::create(), "原文")).value(), "润色后") << data.dump();
  }
  script("AI.PolishDescription",
         {{"reply", {{"data", {{"status", "dispatched"}}}}},
          {"events", {{{"type", "rpc_async_result"}, {"payload", {{"request_id", "$trace"}, {"data", {{"data", 5}}}}}}}}});
  EXPECT_EQ(await(assistant->polishDescription(TraceContext::create(), "原文")).error().kind, CoreError::Kind::parse);
}

TEST_F(AsyncSenders, TheMaskedKeyIsNeverSentBack) {
  reply("AI.GetConfig", json{{"provider", "deepseek"}, {"api_key", "****abcd"}, {"model", "deepseek-flash"}});
  reply("AI.UpdateConfig", json::object());
  ASSERT_EQ(await(assistant->getAIConfig()).value().apiKey, "****abcd");
  // Passing the masked key back means the key is unchanged, so api_key is left out; sending it
  // would hand the mask to the core as the key. The provider is no argument here, the facade adds
  // it.
  ASSERT_TRUE(await(assistant->updateAIConfig("****abcd", "m2")));
  EXPECT_EQ(sent("AI.UpdateConfig"), (json{{"provider", "deepseek"}, {"model", "m2"}}));
  ASSERT_TRUE(await(assistant->updateAIConfig("sk-new", "m2")));
  EXPECT_EQ(sent("AI.UpdateConfig"), (json{{"provider", "deepseek"}, {"api_key", "sk-new"}, {"model", "m2"}}));
  EXPECT_FALSE(logged("sk-new"));
}

TEST_F(AsyncSenders, SessionAndAccountSenders) {
  reply("Session.List", json{{"sessions", json::array()}});
  EXPECT_FALSE(await(assistant->listSessions(ctx)).value().hasMore);
  // The params carry the default limit of 50, while the log line shows the caller's own value,
  // null.
  EXPECT_EQ(sent("Session.List"), (json{{"limit", 50}, {"before_updated_at", 0}, {"before_id", 0}}));
  EXPECT_TRUE(logged("[Session] listSessions called limit=null beforeUpdatedAt=0 beforeId=0"));
  reply("Session.Create", json{{"id", 1}, {"uuid", "s"}});
  ASSERT_TRUE(await(assistant->createSession(ctx, "", std::string("分享的文字"))));
  EXPECT_EQ(sent("Session.Create"), (json{{"title", ""}, {"shareCardText", "分享的文字"}}));
  reply("Chat.GetHistory", nullptr);
  // The unset arguments put no null keys in the params, and the limit falls back to 30. A null
  // reply reads as an empty history.
  EXPECT_TRUE(await(assistant->getChatHistory(ctx, std::nullopt, 7, std::nullopt)).value().empty());
  EXPECT_EQ(sent("Chat.GetHistory"), (json{{"session_id", 7}, {"limit", 30}}));

  reply("Auth.Status", nullptr);
  // A null status is a success without a value, not an error.
  EXPECT_FALSE(await(account->accountStatus(ctx)).value());
  reply("Auth.WechatLogin", json{{"session", nullptr}});
  auto w = await(account->wechatLogin(ctx, "code", "login")).value();
  // The reply has no registered field, and that reads as true.
  EXPECT_TRUE(w.registered);
  EXPECT_FALSE(w.session);
  reply("Auth.MockLogin", json{{"email", "a@b"}});
  auto mock = await(account->mockLogin(ctx, "acc"));
  // The reply is readable JSON but names no account, so the error is of kind state and not parse.
  EXPECT_EQ(mock.error().kind, CoreError::Kind::state);
  EXPECT_EQ(mock.error().message, "Auth.MockLogin 回来的会话缺 account_uuid");
  reply("Auth.RequestLoginEmailOtp", json{{"resend_after_s", 60.0}});
  EXPECT_FALSE(await(account->requestLoginCode(ctx, "a@b")));
  reply("User.Get", json{{"uuid", "u"}, {"name", "Ann"}});
  EXPECT_EQ(await(account->getCurrentUser(ctx)).value().avatarChar(), "A");
  EXPECT_EQ(sent("User.Get"), json::object());

  reply("AppSecret.Create", json{{"key_prefix", "vk_1"}, {"key", "vk_1_secret_value"}});
  EXPECT_TRUE(await(account->appSecretCreate(ctx)).value().hasPlainKey());
  // The numeric key_prefix makes the reading fail while the reply holds a plain key, so the error
  // message must not quote the reply.
  reply("AppSecret.Status", json{{"has_key", true}, {"plain_key", "vk_1_secret_value"}, {"key_prefix", 7}});
  auto bad = await(account->appSecretStatus(ctx));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.find("vk_1_secret_value"), std::string::npos);
  reply("CliAuth.Apply", json{{"path", "/home/u/.config/vostrel-cli.json5"}});
  EXPECT_EQ(await(account->cliAuthApply(ctx, "uid", "vk_1_secret_value", "prod")).value(),
            "/home/u/.config/vostrel-cli.json5");
  // Covers the whole test: the created key, the reply that failed to parse and the key passed to
  // cliAuthApply.
  EXPECT_FALSE(logged("vk_1_secret_value"));
}

}  // namespace vostrel::app::async_sender_test
