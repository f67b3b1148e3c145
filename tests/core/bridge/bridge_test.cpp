/*
 * Tests the bridge that wraps each event in a JSON envelope and hands it to one registered C-style
 * receiver. SendEvent delivers only when a port is set and a receiver is registered, and it
 * reports bad payloads, a missing receiver, nested posts and a closed bridge as errors. Receivers
 * are plain functions without a context argument, so they leave their results in globals that the
 * tests read back. The threaded tests check that calls never overlap and that none runs on after
 * its receiver is replaced or the bridge is closed.
 */
#include "core/bridge/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vostrel::bridge {
namespace {

const base::Ctx kCtx;

// What a receiver got; every receiver frees its text as the interface does.
std::mutex gMu;
std::vector<std::string> gReceived;
// Number of Record calls running now; a call that finds it above zero on entry counts as an
// overlap.
std::atomic<int> gInside{0};
std::atomic<int> gOverlaps{0};

// Owns text and must free it. The counter is raised before gMu is taken, so two overlapping calls
// are noticed even though the lock would then run them one after the other.
void Record(char* text) {
  if (gInside.fetch_add(1) != 0) ++gOverlaps;
  {
    std::lock_guard lock(gMu);
    gReceived.emplace_back(text);
  }
  std::free(text);
  gInside.fetch_sub(1);
}

// Returns a copy taken under the lock, so callers can compare it without holding gMu.
std::vector<std::string> Received() {
  std::lock_guard lock(gMu);
  return gReceived;
}

class EventBridgeTest : public ::testing::Test {
 protected:
  // The globals outlive each test, so what an earlier one recorded is cleared here. gInside needs
  // no reset because Record undoes its own increment.
  void SetUp() override {
    std::lock_guard lock(gMu);
    gReceived.clear();
    gOverlaps = 0;
  }
  EventBridge bridge_;
};

// One row of the envelope table: what is sent and the exact text the receiver must get. An absent
// payload is distinct from an empty string, which is rejected as invalid JSON.
struct Posted {
  const char* name;
  const char* type;
  std::optional<std::string_view> payload;
  const char* envelope;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const Posted& p, std::ostream* os) {
  *os << p.name;
}

class EventBridgeEnvelope : public EventBridgeTest, public ::testing::WithParamInterface<Posted> {};

TEST_P(EventBridgeEnvelope, ReceiverGetsTypeThenPayload) {
  const Posted& p = GetParam();
  bridge_.SetUIPort(7);
  bridge_.SetEventCallback(Record);
  auto st = bridge_.SendEvent(kCtx, p.type, p.payload);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(Received(), std::vector<std::string>{p.envelope});
}

// Payload text is carried over, not parsed and rewritten as numbers: 1.50 keeps its zero.
// Whitespace outside strings goes, and HTML characters inside them are escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, EventBridgeEnvelope,
    ::testing::Values(
        Posted{"ObjectPayloadInsertedAsJson", "rpc_async_result", R"({"data": {"n": 1.50}, "request_id": "r1"})",
               R"({"type":"rpc_async_result","payload":{"data":{"n":1.50},"request_id":"r1"}})"},
        Posted{"AbsentPayloadIsNull", "upload_complete", std::nullopt, R"({"type":"upload_complete","payload":null})"},
        Posted{"ScalarPayload", "sync_round", " 3 ", R"({"type":"sync_round","payload":3})"},
        Posted{"HtmlCharactersEscapedLikeTheRestOfTheCore", "a<b", "[\"<&>\", \"\u2028\"]",
               R"({"type":"a\u003cb","payload":["\u003c\u0026\u003e","\u2028"]})"},
        Posted{"EscapesInsidePayloadStringsKept", "t", R"({"q": "say \"hi\" \\ ok"})",
               R"({"type":"t","payload":{"q":"say \"hi\" \\ ok"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventBridgeTest, PortZeroDropsEveryEventWithoutError) {
  bridge_.SetEventCallback(Record);
  EXPECT_TRUE(bridge_.SendEvent(kCtx, "sync_phase", "{}").has_value());
  // Succeeds although the payload is not JSON, so with port 0 the payload is not reported on.
  EXPECT_TRUE(bridge_.SendEvent(kCtx, "sync_phase", "not json").has_value());
  EXPECT_TRUE(Received().empty());
}

TEST_F(EventBridgeTest, WithoutReceiverTheTextIsFreedAndTheCodeReported) {
  bridge_.SetUIPort(1);
  auto st = bridge_.SendEvent(kCtx, "upload_progress", R"({"phase":"x"})");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "postCObjectString failed with code -1");
  bridge_.SetEventCallback(Record);
  // Null removes the receiver, which brings back the same failure as never having set one.
  bridge_.SetEventCallback(nullptr);
  EXPECT_FALSE(bridge_.SendEvent(kCtx, "upload_progress", "{}").has_value());
}

TEST_F(EventBridgeTest, PayloadThatIsNotJsonFailsAndPostsNothing) {
  bridge_.SetUIPort(1);
  bridge_.SetEventCallback(Record);
  auto empty = bridge_.SendEvent(kCtx, "sync_batch", "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(empty.error().message().starts_with("marshal event \"sync_batch\": payload is not valid JSON: "))
      << empty.error().message();
  // These three are a truncated object, two values in a row, and a string holding a byte that is
  // not UTF-8.
  EXPECT_FALSE(bridge_.SendEvent(kCtx, "sync_batch", "{\"a\":").has_value());
  EXPECT_FALSE(bridge_.SendEvent(kCtx, "sync_batch", "{} {}").has_value());
  EXPECT_FALSE(bridge_.SendEvent(kCtx, "sync_batch", "\"\xff\"").has_value());
  EXPECT_TRUE(Received().empty());
}

// Frees the text before throwing, since nothing after the throw would run.
void Throwing(char* text) {
  std::free(text);
  throw std::runtime_error("receiver failed");
}

TEST_F(EventBridgeTest, ReceiverThatThrowsDoesNotStopLaterEvents) {
  bridge_.SetUIPort(1);
  bridge_.SetEventCallback(Throwing);
  // The sender still sees success; the exception does not come out of SendEvent.
  EXPECT_TRUE(bridge_.SendEvent(kCtx, "a", "1").has_value());
  bridge_.SetEventCallback(Record);
  EXPECT_TRUE(bridge_.SendEvent(kCtx, "b", "2").has_value());
  EXPECT_EQ(Received(), std::vector<std::string>{R"({"type":"b","payload":2})"});
}

// Lets the receiver reach the bridge under test, as its only argument is the text.
EventBridge* gReentrant = nullptr;
std::string gReentrantError;

// Runs inside a delivery. The nested post must come back with an error instead of waiting for the
// outer one, and removing the receiver from here must not wait for this very call to end.
void PostsAndUnregisters(char* text) {
  std::free(text);
  auto st = gReentrant->SendEvent(kCtx, "nested", "{}");
  gReentrantError = st ? "" : st.error().message();
  gReentrant->SetEventCallback(nullptr);
}

TEST_F(EventBridgeTest, ReceiverMayUnregisterItselfButNotPostWithoutDeadlock) {
  bridge_.SetUIPort(1);
  gReentrant = &bridge_;
  bridge_.SetEventCallback(PostsAndUnregisters);
  EXPECT_TRUE(bridge_.SendEvent(kCtx, "outer", "{}").has_value());
  EXPECT_EQ(gReentrantError, "event \"nested\" posted from inside the event receiver");
  // The removal made during the outer delivery holds for the next post.
  EXPECT_FALSE(bridge_.SendEvent(kCtx, "after", "{}").has_value()) << "the receiver was removed";
}

TEST_F(EventBridgeTest, PostsFromManyThreadsAreDeliveredOneAtATime) {
  bridge_.SetUIPort(1);
  bridge_.SetEventCallback(Record);
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Each thread sends its own range of numbers, thread 2 for example 400 to 599, making 1600 posts
  // in all.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (!bridge_.SendEvent(kCtx, "sync_batch", std::to_string(t * kEach + i))) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Received().size(), static_cast<size_t>(kThreads * kEach));
  // Overlaps are counted rather than asserted inside the receiver, so they are checked here once
  // all threads have joined.
  EXPECT_EQ(gOverlaps.load(), 0);
}

// Receivers that linger a little inside the call, so a post that outlives
// its replacement or the bridge's Close is caught.
void Linger() {
  for (int i = 0; i < 20; ++i) std::this_thread::yield();
}

// A receiver whose state its owner deletes as soon as the receiver is
// replaced: a late post into it touches freed memory, which ASan reports.
struct ReceiverState {
  std::atomic<int> count{0};
};
std::atomic<ReceiverState*> gStateA{nullptr};
std::atomic<ReceiverState*> gStateB{nullptr};

// The state pointer is read before lingering and used after it. If the owner deleted the state in
// between, the increment would touch freed memory.
void ReceiverA(char* text) {
  std::free(text);
  ReceiverState* state = gStateA.load();
  Linger();
  state->count.fetch_add(1);
}
void ReceiverB(char* text) {
  std::free(text);
  ReceiverState* state = gStateB.load();
  Linger();
  state->count.fetch_add(1);
}

// Four threads post without pause while the receiver is swapped 600 times. Each swap is followed
// at once by deleting the old receiver's state, which is valid only if SetEventCallback returns
// after any running call to the old receiver has ended.
TEST_F(EventBridgeTest, ReplacingTheReceiverWhilePostingNeverCallsTheOldOne) {
  bridge_.SetUIPort(1);
  gStateA = new ReceiverState;
  bridge_.SetEventCallback(ReceiverA);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      while (!stop)
        if (bridge_.SendEvent(kCtx, "upload_progress", "{}")) ++sent;
    });
  for (int round = 0; round < 300; ++round) {
    while (sent < round * 4) std::this_thread::yield();
    // The new state must be stored before its receiver is registered, because a post may arrive as
    // soon as the callback is set.
    gStateB = new ReceiverState;
    bridge_.SetEventCallback(ReceiverB);
    delete gStateA.load();  // left dangling on purpose
    gStateA = new ReceiverState;
    bridge_.SetEventCallback(ReceiverA);
    delete gStateB.load();
  }
  // The senders are still running here; with no receiver their posts fail and are not counted, so
  // the last state can be deleted before they stop.
  bridge_.SetEventCallback(nullptr);
  delete gStateA.load();
  stop = true;
  for (auto& t : senders) t.join();
}

std::atomic<bool> gClosed{false};
std::atomic<int> gAfterClose{0};
// Looks at gClosed after lingering, so a call that began before Close but ran on past its return
// is counted too.
void CountAfterClose(char* text) {
  std::free(text);
  Linger();
  if (gClosed) ++gAfterClose;
}

TEST_F(EventBridgeTest, NothingIsDeliveredOnceCloseReturns) {
  gClosed = false;
  gAfterClose = 0;
  bridge_.SetUIPort(1);
  bridge_.SetEventCallback(CountAfterClose);
  std::atomic<int> sent{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      // The loop has no stop flag: a sender ends at its first failed post, and that failure must
      // be the closed error.
      for (;;) {
        auto st = bridge_.SendEvent(kCtx, "sync_round", "{}");
        if (!st) {
          EXPECT_TRUE(st.error().is(ErrBridgeClosed)) << st.error().message();
          return;
        }
        ++sent;
      }
    });
  while (sent < 100) std::this_thread::yield();
  // Called once 100 posts have gone through, so it meets senders in full flow. gClosed is set only
  // after it returns; setting it earlier would count deliveries that Close may still let finish.
  bridge_.Close();
  gClosed = true;
  for (auto& t : senders) t.join();
  EXPECT_TRUE(bridge_.Closed());
  EXPECT_EQ(gAfterClose.load(), 0);
}

// The free functions and DefaultSender act on the one shared bridge, not on the fixture's bridge_.
TEST_F(EventBridgeTest, ProcessBridgeAndDefaultSenderPostThroughTheSameReceiver) {
  SetEventCallback(Record);
  SetUIPort(42);
  EXPECT_EQ(Default().UIPort(), 42);
  EXPECT_TRUE(SendEvent(kCtx, "a", "1").has_value());
  Sender send = DefaultSender();
  EXPECT_TRUE(send(kCtx, "b", "2").has_value());
  // The shared bridge outlives this test, so its port and receiver are put back to nothing.
  SetUIPort(0);
  SetEventCallback(nullptr);
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(Received(), (std::vector<std::string>{R"({"type":"a","payload":1})", R"({"type":"b","payload":2})"}));
}

}  // namespace
}  // namespace vostrel::bridge
