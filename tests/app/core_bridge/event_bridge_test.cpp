/*
 * Tests how events from the core reach listeners, and how asynchronous RPC calls are completed by
 * such events. An event's text is decoded by dispatch and handed to the listeners registered for
 * its type. An asynchronous call first gets a "dispatched" reply, then waits for an
 * rpc_async_result event carrying its request id, or for the manual clock to reach its timeout.
 * The tests script the fake core's replies and events, or call dispatch directly where the timing
 * matters.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <stdexcept>

#include "tests/app/core_bridge/core_fixture.h"

namespace vostrel::app {
namespace {

using testing::CoreFixture;
using testing::fakeCoreScript;
using testing::waitUntil;

class EventBridgeTest : public CoreFixture {
 protected:
  struct Seen {
    std::string type;
    json payload;
    // Taken inside the listener, since the thread can only be observed while the callback runs.
    bool onInterfaceThread;
  };
  // The listener writes to seen without a lock, which relies on delivery happening on the
  // interface thread, where the test also reads it.
  EventBridge::ListenerId record(const std::string& type) {
    return events.on(type, [this](const std::string& t, const json& p) {
      seen.push_back({t, p, QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
  }
  std::vector<Seen> seen;
};

TEST_F(EventBridgeTest, EventsPostedFromManyCoreThreadsAreDeliveredOnTheInterfaceThread) {
  startCore();
  record("sync_round");
  FakeCore_Emit(R"({"type":"sync_round","payload":{"round":1}})", 8);
  // Delivery is queued to this thread, so the test has to let events run until all eight have
  // arrived.
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 8; }));
  for (const auto& s : seen) {
    EXPECT_TRUE(s.onInterfaceThread);
    EXPECT_EQ(s.payload, (json{{"round", 1}}));
  }
}

// One row of the dispatch table: the raw event text, how many deliveries it should cause, and what
// should be logged.
struct Malformed {
  const char* name;
  std::string text;
  int delivered;
  std::string logged;  // a fragment of the failure line, or "" for none
};

class DispatchTest : public CoreFixture, public ::testing::WithParamInterface<Malformed> {};

TEST_P(DispatchTest, DecodesOrReportsEachEvent) {
  const Malformed& c = GetParam();
  int delivered = 0;
  json payload;
  events.on("x", [&](const std::string&, const json& p) {
    ++delivered;
    payload = p;
  });
  events.dispatch(c.text);
  EXPECT_EQ(delivered, c.delivered);
  // Only the null payload row is delivered, and its listener receives an empty object instead of
  // null.
  if (c.delivered) {
    EXPECT_EQ(payload, json::object());
  }
  if (c.logged.empty()) {
    EXPECT_FALSE(logged("[Bridge] dispatch failed"));
  } else {
    EXPECT_TRUE(logged(c.logged)) << c.logged;
  }
}

// The failure line gives the full length but only the first 16 characters of the text. The
// longGarbage event has 30 characters, so it logs len=30 and a head that stops after "pay. An
// event with no type is dropped without a failure line, whereas a type that is not text is
// reported.
INSTANTIATE_TEST_SUITE_P(Events, DispatchTest,
                         ::testing::Values(Malformed{"noType", R"({"payload":{"a":1}})", 0, ""},
                                           Malformed{"nullPayload", R"({"type":"x","payload":null})", 1, ""},
                                           Malformed{"shortGarbage", "0123456789", 0,
                                                     "[Bridge] dispatch failed len=10 head=0123456789 error="},
                                           Malformed{
                                               "longGarbage", "{\"type\":\"x\",\"payload\":[1,2,3]}", 0,
                                               "[Bridge] dispatch failed len=30 head={\"type\":\"x\",\"pay error="},
                                           Malformed{"typeNotText", R"({"type":5})", 0, "dispatch failed len=10"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventBridgeTest, AThrowingListenerDoesNotKeepTheEventFromTheOthers) {
  int second = 0;
  events.on("upload_complete", [](const std::string&, const json&) { throw std::runtime_error("listener broke"); });
  events.on("upload_complete", [&](const std::string&, const json&) { ++second; });
  // Dispatched twice to show that the throwing listener neither stops the second one nor disturbs
  // later events, so the count reaches 2.
  events.dispatch(R"({"type":"upload_complete","payload":{}})");
  events.dispatch(R"({"type":"upload_complete","payload":{}})");
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(logged("error=listener broke"));
}

TEST_F(EventBridgeTest, ListenersAddedOrRemovedDuringDispatchCountFromTheNextEvent) {
  int late = 0;
  EventBridge::ListenerId first = 0;
  // The listener captures its id by reference because on() returns it only after the lambda
  // exists. In the first dispatch it removes itself and adds another, yet late stays 0 and the
  // recorder still runs. The second dispatch reaches the new listener and the recorder, giving
  // late 1 and seen 2.
  first = events.on("t", [&](const std::string&, const json&) {
    events.off("t", first);
    events.on("t", [&](const std::string&, const json&) { ++late; });
  });
  record("t");
  events.dispatch(R"({"type":"t"})");
  EXPECT_EQ(late, 0);
  EXPECT_EQ(seen.size(), 1u);
  events.dispatch(R"({"type":"t"})");
  EXPECT_EQ(late, 1);
  EXPECT_EQ(seen.size(), 2u);
}

// ---------------------------------------------------------------- asynchronous methods

class AsyncCallTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    startCore();
  }
  // "$trace" takes the place of the call's own request id, which the test cannot write into the
  // script beforehand. A result with a different id would be ignored.
  static json dispatched() { return {{"data", {{"request_id", "$trace"}, {"status", "dispatched"}}}}; }
  static json result(json payload) {
    payload["request_id"] = "$trace";
    return json::array({{{"type", "rpc_async_result"}, {"payload", payload}}});
  }
  // The decoder receives the contents of the inner "data" object, not the whole envelope.
  Future<std::string> polish(const TraceContext& ctx) {
    return core->rpcAPIAsync<std::string>(
        ctx, "AI", "PolishDescription", json{{"text", "x"}},
        [](const json& data) -> Result<std::string> { return data.at("text").get<std::string>(); });
  }
};

TEST_F(AsyncCallTest, TheResultEventCompletesTheCallWithTheInnerData) {
  // The result is JSON within JSON: the event's data field is a string, and that string holds its
  // own "data" envelope. Both layers must be unwrapped before the decoder sees "text".
  json inner = json{{"data", {{"text", "润色后"}}}}.dump();
  fakeCoreScript(
      {{"methods", {{"AI.PolishDescription", {{"reply", dispatched()}, {"events", result({{"data", inner}})}}}}}});
  auto r = await(polish(TraceContext::create()));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(*r, "润色后");
  EXPECT_TRUE(logged("[RPC-Async] AI.PolishDescription OK requestId="));
}

TEST_F(AsyncCallTest, AnErrorEventFailsTheCallWithItsTextOnly) {
  fakeCoreScript(
      {{"methods", {{"AI.PolishDescription", {{"reply", dispatched()}, {"events", result({{"error", "quota"}})}}}}}});
  auto r = await(polish(TraceContext::create()));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "quota");
  // The event carries only an error text, so the failure has no code.
  EXPECT_FALSE(r.error().code.has_value());
}

TEST_F(AsyncCallTest, ResultsForOtherRequestsAreIgnoredAndTheWaitTimesOut) {
  fakeCoreScript({{"methods", {{"AI.PolishDescription", {{"reply", dispatched()}}}}}});
  auto ctx = TraceContext::create();
  auto call = polish(ctx);
  ASSERT_TRUE(waitUntil([] { return testing::fakeCoreCount("RPCCall:AI.PolishDescription") == 1; }));
  // The call must be registered as waiting before the foreign event is sent; otherwise the test
  // would not show that a waiting call ignores it.
  ASSERT_TRUE(waitUntil([&] { return logged("waiting for result"); }));
  events.dispatch(R"({"type":"rpc_async_result","payload":{"request_id":"someone-else","data":"{}"}})");
  EXPECT_FALSE(call.ready());
  // Moves the manual clock by 30 seconds, the default limit for this call, so the timeout fires
  // without any real delay.
  timers.advance(30'000);
  ASSERT_TRUE(call.ready());
  EXPECT_EQ(call.result().error().text(), "Async RPC timed out: AI.PolishDescription");
  // A result after the time-out finds nobody waiting.
  events.dispatch(
      json{{"type", "rpc_async_result"}, {"payload", {{"request_id", ctx.requestId()}, {"data", "{}"}}}}.dump());
  EXPECT_TRUE(logged("[RPC-Async] AI.PolishDescription TIMEOUT after 30s requestId=" + ctx.requestId()));
}

TEST_F(AsyncCallTest, AFailedDispatchNamesTheMethodAndDropsTheCode) {
  fakeCoreScript({{"methods", {{"Sync.Run", {{"reply", {{"error", "not signed in"}, {"code", "UNAUTHORIZED"}}}}}}}});
  // The long timeout plays no part here, because the error reply to the dispatch ends the call at
  // once. The message carries the method and the core's text, but not UNAUTHORIZED.
  auto r = await(core->rpcAPIAsync<json>(
      TraceContext::create(), "Sync", "Run", json::object(), [](const json& d) -> Result<json> { return d; }, 600'000));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Async RPC dispatch failed: Sync.Run: not signed in");
}

TEST_F(AsyncCallTest, TheHeadPollIsQuietAndAFailureYieldsNothing) {
  json head = json{{"data", {{"changed", true}, {"task_seq", 9}, {"skipped", "yes"}}}}.dump();
  fakeCoreScript({{"methods", {{"Sync.Head", {{"reply", dispatched()}, {"events", result({{"data", head}})}}}}}});
  auto ok = await(core->syncHead(TraceContext::create()));
  // There are two layers to check: the outer one says whether the call succeeded, the inner one
  // whether there is a head to read.
  ASSERT_TRUE(ok.has_value() && ok->has_value());
  EXPECT_TRUE((*ok)->changed);
  // The script sends the text "yes", which is not a boolean, and it reads as false instead of
  // failing the decode.
  EXPECT_FALSE((*ok)->skipped);
  EXPECT_EQ((*ok)->taskSeq, 9);
  EXPECT_FALSE(logged("[RPC-Async] Sync.Head"));

  fakeCoreScript({{"methods", {{"Sync.Head", {{"reply", dispatched()}, {"events", result({{"error", "offline"}})}}}}}});
  auto failed = await(core->syncHead(TraceContext::create()));
  // A failed poll is still a successful result, only with an empty value inside, so callers must
  // test the inner layer too. The error itself appears only in the log.
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->has_value());
  EXPECT_TRUE(logged("[SyncPoll] Sync.Head RPC failed: offline"));
}

}  // namespace
}  // namespace vostrel::app
