/*
 * Follows a core call from CoreService through the worker threads to a scripted fake core and back
 * to a Future. The tests script replies by method name, hold a call inside the core with a named
 * gate, and read what arrived from the fake's counters and journal. Timeouts run on a manual clock
 * while the worker threads run in real time. A test therefore waits until a held call is counted
 * in the core before it moves the clock or opens the gate. The cases cover order within a lane,
 * independence between lanes, timeouts, decoding off the interface thread, and shutdown.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core_bridge/rpc_worker.h"
#include "tests/app/core_bridge/core_fixture.h"

namespace vostrel::app {
namespace {

using testing::CoreFixture;
using testing::fakeCoreCount;
using testing::fakeCoreJournal;
using testing::fakeCoreScript;
using testing::waitUntil;

class WorkerTest : public CoreFixture {};

// A service made without the core library (as the sync tests make one) may still be asked:
// the worker answers with an error instead of calling through a null function.
TEST(RpcWorkerAlone, ACallWithoutTheCoreLibraryIsAnsweredWithAnError) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<RpcWorker::Reply> got;
  {
    // The callback may run on the worker's thread, so it stores the reply under the mutex. The
    // worker is declared after the mutex, the condition variable and the result, and so is
    // destroyed before them.
    RpcWorker worker(nullptr, nullptr, [] { return std::int64_t{0}; }, [&](RpcWorker::Reply r) {
      std::lock_guard lock(mu);
      got = std::move(r);
      cv.notify_all();
    });
    worker.start();
    worker.send(RpcWorker::Request{7, "rpcCall", "{}", 1000});
    std::unique_lock lock(mu);
    // The predicate covers a reply that came before the wait began. The lock is declared after the
    // worker, so it is released before the worker's destructor runs.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.has_value(); }));
  }
  EXPECT_EQ(got->id, 7);
  EXPECT_FALSE(got->result.has_value());
  EXPECT_EQ(got->error, std::string(RpcWorker::kNoCoreError));
}

TEST_F(WorkerTest, EnvelopeCarriesTraceModuleMethodAndParamsInThatOrder) {
  auto ctx = TraceContext::from("abcdefghijkl");
  // The envelope is compared as text, so the order of the keys counts, and absent params must be
  // written as an empty object.
  EXPECT_EQ(CoreService::buildRPCEnvelope(ctx, "Task", "List", std::nullopt),
            R"({"_trace_id":"abcdefghijkl","module":"Task","method":"List","params":{}})");
  EXPECT_EQ(CoreService::buildRPCEnvelope(ctx, "Tag", "Search", json{{"query", "x"}}),
            R"({"_trace_id":"abcdefghijkl","module":"Tag","method":"Search","params":{"query":"x"}})");
}

TEST_F(WorkerTest, CallsRunOneAfterAnotherInIssueOrderOnOneWorkerThread) {
  std::vector<Future<json>> calls;
  for (const char* method : {"A", "B", "C", "D", "E"}) {
    // Earlier calls may still be queued when the next method is scripted, so the test relies on
    // the earlier entries staying in force.
    fakeCoreScript({{"methods", {{std::string("Seq.") + method, {{"reply", {{"data", method}}}}}}}});
    // Nothing is awaited inside the loop, which lets the five requests pile up behind each other.
    calls.push_back(core->rpcData(TraceContext::create(), "Seq", method, std::nullopt));
  }
  const char* expected[] = {"A", "B", "C", "D", "E"};
  for (size_t i = 0; i < calls.size(); ++i) {
    auto r = await(calls[i]);
    ASSERT_TRUE(r.has_value());
    // Each reply carries its own method's letter, so a reply handed to the wrong call would show
    // here.
    EXPECT_EQ(*r, expected[i]);
  }
  std::set<std::string> threads;
  std::vector<std::string> order;
  for (const auto& e : fakeCoreJournal()) {
    // The journal records other kinds of core calls too, and these must not count towards the
    // order or the threads.
    if (e["call"] != "RPCCall") continue;
    order.push_back(e["method"]);
    threads.insert(e["thread"]);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Seq.A", "Seq.B", "Seq.C", "Seq.D", "Seq.E"}));
  // Five equal thread ids collapse to one entry; the check stops the test before an empty set
  // could be dereferenced below.
  ASSERT_EQ(threads.size(), 1u);
  std::ostringstream self;
  self << std::this_thread::get_id();
  EXPECT_NE(*threads.begin(), self.str()) << "RPCCall ran on the interface thread";
  EXPECT_EQ(fakeCoreCount("outstanding"), 0) << "a reply was not handed back to FreeString";
}

// One scripted reply with its outcome. The name becomes the suffix of the generated test name, so
// it has to be unique and made of characters that are valid there.
struct ReplyCase {
  const char* name;
  // The whole reply object as the fake core returns it, with its data or error member, not just
  // the data.
  json reply;
  bool ok;
  std::string expected;  // the data as JSON text, or the error's text form
};

// Both parameterised tests below run for each reply, so the five cases give ten tests that pin the
// two decoding paths to the same outcomes.
class ReplyDecodingTest : public CoreFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyDecodingTest, DecodesTheCoresReply) {
  const ReplyCase& c = GetParam();
  fakeCoreScript({{"methods", {{"Case.Run", {{"reply", c.reply}}}}}});
  auto r = await(core->rpcData(TraceContext::create(), "Case", "Run", json::object()));
  // This has to stop the test on a mismatch, because the branches below read the value or the
  // error without asking again which one is there.
  ASSERT_EQ(r.has_value(), c.ok);
  if (c.ok) {
    EXPECT_EQ(r->dump(), c.expected);
  } else {
    EXPECT_EQ(r.error().text(), c.expected);
  }
}

// The same replies decoded on the pool thread: the same outcome, and the parser never runs on
// the interface thread.
TEST_P(ReplyDecodingTest, DecodesTheSameOffTheInterfaceThread) {
  const ReplyCase& c = GetParam();
  fakeCoreScript({{"methods", {{"Case.Run", {{"reply", c.reply}}}}}});
  const auto ui = std::this_thread::get_id();
  // Starts as the interface thread's id, so a parser that never ran would fail the check below
  // just like one that ran on the wrong thread.
  auto parsedOn = std::make_shared<std::thread::id>(ui);
  auto r = await(core->rpcAPIOffThread<json>(TraceContext::create(), "Case", "Run", json::object(),
                                             [parsedOn](const json& data) -> Result<json> {
                                               *parsedOn = std::this_thread::get_id();
                                               return data;
                                             }));
  ASSERT_EQ(r.has_value(), c.ok);
  if (c.ok) {
    EXPECT_EQ(r->dump(), c.expected);
    // Checked for successful replies alone, since an error reply brings no data that the parser
    // would have to see.
    EXPECT_NE(*parsedOn, ui) << "the reply was parsed on the interface thread";
  } else {
    EXPECT_EQ(r.error().text(), c.expected);
  }
}

// A null error counts as no error, and missing data then decodes to null. An error with a code
// puts the code in brackets before its message, one without a code is the bare message, and a
// reply that is not an object is quoted in the error.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyDecodingTest,
                         ::testing::Values(ReplyCase{"data", {{"data", {{"id", 7}}}}, true, R"({"id":7})"},
                                           ReplyCase{"nullErrorNoData", {{"error", nullptr}}, true, "null"},
                                           ReplyCase{"codedError",
                                                     {{"error", "登录已过期"}, {"code", "UNAUTHORIZED"}},
                                                     false,
                                                     "[UNAUTHORIZED] 登录已过期"},
                                           ReplyCase{"errorWithoutCode", {{"error", "boom"}}, false, "boom"},
                                           ReplyCase{"notAnObject", json::array({1, 2}), false,
                                                     "core reply is not a JSON object: [1,2]"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, ACallQueuedBehindASlowCallTimesOutAndIsNeverExecutedLater) {
  // The gate keeps this call inside the core, and so keeps its worker busy, until the test opens
  // it.
  fakeCoreScript({{"methods", {{"Slow.Call", {{"gate", "slow"}}}}}});
  auto slow = core->rpcData(TraceContext::create(), "Slow", "Call", std::nullopt);
  auto queued = core->rpcData(TraceContext::create(), "Task", "Create", json{{"title", "x"}});
  // Once the slow call is counted in the core, the create is known to be waiting behind it and not
  // yet started.
  ASSERT_TRUE(waitUntil([] { return fakeCoreCount("RPCCall:Slow.Call") == 1; }));

  // Both calls were queued at the same clock time, so one step of 30 s expires the running call
  // and the waiting one together.
  timers.advance(30'000);
  for (auto* f : {&slow, &queued}) {
    ASSERT_TRUE(f->ready());
    ASSERT_FALSE(f->result().has_value());
    EXPECT_EQ(f->result().error().text(), "FFI call timed out: rpcCall");
    EXPECT_EQ(f->result().error().kind, CoreError::Kind::timeout);
  }

  FakeCore_OpenGate("slow");
  fakeCoreScript({{"methods", {{"Probe.Call", {{"reply", {{"data", "probe"}}}}}}}});
  // The probe is queued behind the create. When the probe has been answered, a create that was
  // still going to run would already have been counted.
  auto after = await(core->rpcData(TraceContext::create(), "Probe", "Call", std::nullopt));
  EXPECT_TRUE(after.has_value());
  EXPECT_EQ(fakeCoreCount("RPCCall:Task.Create"), 0) << "the timed-out create ran anyway";
  EXPECT_EQ(fakeCoreCount("RPCCall:Probe.Call"), 1);
}

TEST_F(WorkerTest, AnOffThreadCallFailsWithItsParserOrItsTimeoutAndItsValueArrivesOnTheInterfaceThread) {
  fakeCoreScript({{"methods",
                   {{"Bad.Shape", {{"reply", {{"data", {{"id", "x"}}}}}}},
                    {"Slow.Call", {{"gate", "slow"}, {"reply", {{"data", 1}}}}}}}});
  // The id is a string, so get<int>() throws inside the parser; the exception has to come back as
  // a parse error and not escape the thread it runs on.
  auto bad = await(core->rpcAPIOffThread<int>(TraceContext::create(), "Bad", "Shape", json::object(),
                                              [](const json& d) -> Result<int> { return d.at("id").get<int>(); }));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, CoreError::Kind::parse);

  auto slow = core->rpcAPIOffThread<int>(TraceContext::create(), "Slow", "Call", json::object(),
                                         [](const json& d) -> Result<int> { return d.get<int>(); });
  ASSERT_TRUE(waitUntil([] { return fakeCoreCount("RPCCall:Slow.Call") == 1; }));
  timers.advance(30'000);
  auto timedOut = await(slow);
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().kind, CoreError::Kind::timeout);

  // The continuation runs where the caller waits, never on the pool.
  FakeCore_OpenGate("slow");
  fakeCoreScript({{"methods", {{"Fine.Call", {{"reply", {{"data", 5}}}}}}}});
  // A default thread id equals that of no running thread, so the last check also fails if the
  // continuation did not run at all.
  auto ranOn = std::make_shared<std::thread::id>();
  auto fine = core->rpcAPIOffThread<int>(TraceContext::create(), "Fine", "Call", json::object(),
                                         [](const json& d) -> Result<int> { return d.get<int>(); });
  fine.then([ranOn](const Result<int>&) { *ranOn = std::this_thread::get_id(); });
  ASSERT_TRUE(waitUntil([&] { return fine.ready(); }));
  EXPECT_EQ(fine.result().value_or(0), 5);
  EXPECT_EQ(*ranOn, std::this_thread::get_id());
}

// A page decoded on its own lane is in while a decode of every task still runs; each lane keeps
// the order its answers were asked in.
TEST_F(WorkerTest, APageDecodedOnItsLaneNeverWaitsForTheBulkDecode) {
  fakeCoreScript({{"methods",
                   {{"Bulk.Call", {{"reply", {{"data", 1}}}}},
                    {"Page.Call", {{"reply", {{"data", 2}}}}},
                    {"Later.Call", {{"reply", {{"data", 3}}}}}}}});
  // A shared future can be copied into the decoder, which keeps its own handle on the gate.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // Whatever the test does, the held decode is let go before the pool is joined.
  struct Release {
    std::promise<void>& p;
    bool done = false;
    // The flag makes a second release do nothing. Without it the destructor would set the promise
    // again after letGo() had been called, and that throws.
    void operator()() {
      if (!std::exchange(done, true)) p.set_value();
    }
    ~Release() { (*this)(); }
  } letGo{release};
  auto order = std::make_shared<std::vector<int>>();
  auto held = [gate](const json& d) -> Result<int> {
    gate.wait();
    return d.get<int>();
  };
  auto plain = [](const json& d) -> Result<int> { return d.get<int>(); };
  // This call and the next one name no lane and so share the default one, where the held decode
  // blocks the second answer.
  auto bulk = core->rpcAPIOffThread<int>(TraceContext::create(), "Bulk", "Call", json::object(), held);
  auto later = core->rpcAPIOffThread<int>(TraceContext::create(), "Later", "Call", json::object(), plain);
  auto page = core->rpcAPIOffThread<int>(TraceContext::create(), "Page", "Call", json::object(), plain,
                                         CoreService::Lane::quick);
  // The continuations record the decoded values, so 1 stands for the bulk call, 3 for the later
  // one and 2 for the page.
  for (auto* f : {&bulk, &later, &page}) {
    f->then([order](const Result<int>& r) { order->push_back(r.value_or(0)); });
  }
  ASSERT_TRUE(waitUntil([&] { return page.ready(); })) << "the page queued behind the bulk decode";
  EXPECT_FALSE(bulk.ready());
  EXPECT_FALSE(later.ready()) << "a bulk answer overtook the one asked before it";
  letGo();
  // Awaiting the later call is enough for both, because the bulk answer has to come before it in
  // their lane.
  EXPECT_EQ(await(later).value_or(0), 3);
  EXPECT_EQ(page.result().value_or(0), 2);
  // The page came first while the gate was shut; the other two followed in the order they were
  // asked.
  EXPECT_EQ(*order, (std::vector<int>{2, 1, 3}));
}

// A long load has a worker of its own: quick calls asked while it runs are answered at once and in
// their order, and the load is answered in its turn.
TEST_F(WorkerTest, QuickCallsAreAnsweredWhileALongLoadRuns) {
  fakeCoreScript({{"methods",
                   {{"Long.Load", {{"gate", "slow"}, {"reply", {{"data", 1}}}}},
                    {"Quick.A", {{"reply", {{"data", "a"}}}}},
                    {"Quick.B", {{"reply", {{"data", "b"}}}}}}}});
  auto load = core->rpcAPIOffThread<int>(TraceContext::create(), "Long", "Load", json::object(),
                                         [](const json& d) -> Result<int> { return d.get<int>(); },
                                         CoreService::Lane::bulk);
  // The load must already be inside the core, or the quick calls could be answered before it and
  // prove nothing.
  ASSERT_TRUE(waitUntil([] { return fakeCoreCount("RPCCall:Long.Load") == 1; }));
  auto a = core->rpcData(TraceContext::create(), "Quick", "A", std::nullopt);
  auto b = core->rpcData(TraceContext::create(), "Quick", "B", std::nullopt);
  // The second call is awaited first, so the first one must already be ready without any further
  // waiting.
  EXPECT_EQ(await(b).value_or(json()), "b") << "a quick call waited behind the long load";
  ASSERT_TRUE(a.ready());
  EXPECT_EQ(a.result().value_or(json()), "a");
  // The gate is still shut here, which shows that both quick answers came while the load was
  // running.
  EXPECT_FALSE(load.ready());
  FakeCore_OpenGate("slow");
  EXPECT_EQ(await(load).value_or(0), 1);
  std::vector<std::string> quickOrder;
  for (const auto& e : fakeCoreJournal()) {
    // The load runs on a worker of its own, so its place in the journal says nothing about the
    // order of the quick calls.
    if (e["call"] == "RPCCall" && e["method"].get<std::string>().starts_with("Quick.")) quickOrder.push_back(e["method"]);
  }
  EXPECT_EQ(quickOrder, (std::vector<std::string>{"Quick.A", "Quick.B"}));
}

// The service can go while a long load is still inside the core: it does not wait for it, and
// the load's late answer reaches nobody.
TEST_F(WorkerTest, TheServiceGoesWithoutWaitingForALoadStillInTheCore) {
  fakeCoreScript({{"methods", {{"Long.Load", {{"gate", "slow"}, {"reply", {{"data", 1}}}}}}}});
  auto load = core->rpcAPIOffThread<int>(TraceContext::create(), "Long", "Load", json::object(),
                                         [](const json& d) -> Result<int> { return d.get<int>(); },
                                         CoreService::Lane::bulk);
  ASSERT_TRUE(waitUntil([] { return fakeCoreCount("RPCCall:Long.Load") == 1; }));
  // Taken away before the service is destroyed, so that log lines written from here on do not go
  // through it.
  AppLogger::setCoreWriter(nullptr);
  core.reset();  // would wait for the gate forever if it joined the busy thread
  FakeCore_OpenGate("slow");
  // The thread left behind must still hand its reply back, even though the service that asked for
  // it is gone.
  ASSERT_TRUE(waitUntil([] { return fakeCoreCount("outstanding") == 0; })) << "the late reply was not freed";
  // The future stays pending: it gets neither the late value nor an error.
  EXPECT_FALSE(load.ready());
}

TEST_F(WorkerTest, ALateReplyOfATimedOutCallIsDroppedAndLaterCallsGetTheirOwn) {
  fakeCoreScript({{"methods",
                   {{"Slow.Call", {{"gate", "slow"}, {"reply", {{"data", "late"}}}}},
                    {"Fast.Call", {{"reply", {{"data", "mine"}}}}}}}});
  auto slow = core->rpcData(TraceContext::create(), "Slow", "Call", std::nullopt);
  ASSERT_TRUE(waitUntil([] { return fakeCoreCount("RPCCall:Slow.Call") == 1; }));
  // The call must expire before the gate opens, so that its reply arrives when nobody is waiting
  // for it any more.
  timers.advance(30'000);
  ASSERT_TRUE(slow.ready());
  FakeCore_OpenGate("slow");
  // This call runs behind the slow one, so its answer also shows that the late reply has been
  // dealt with.
  auto fast = await(core->rpcData(TraceContext::create(), "Fast", "Call", std::nullopt));
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(*fast, "mine");
  // The late reply must not replace the timeout error that was already delivered.
  EXPECT_FALSE(slow.result().has_value());
  EXPECT_EQ(fakeCoreCount("outstanding"), 0);
}

TEST_F(WorkerTest, TheThirtySecondsCountFromQueueing) {
  fakeCoreScript({{"methods", {{"Slow.Call", {{"gate", "slow"}}}}}});
  auto slow = core->rpcData(TraceContext::create(), "Slow", "Call", std::nullopt);
  ASSERT_TRUE(waitUntil([] { return fakeCoreCount("RPCCall:Slow.Call") == 1; }));
  // On the manual clock the slow call is queued at 0 s and the second at 20 s. At 30 s the first
  // has used up its time and the second has waited for 10 s; at 50 s the second has waited for 30
  // s and expires too. The gate stays shut all along, so a limit counted from the start of
  // execution would not have run out for it.
  timers.advance(20'000);
  auto second = core->rpcData(TraceContext::create(), "System", "Version", std::nullopt);
  timers.advance(10'000);
  EXPECT_TRUE(slow.ready());
  EXPECT_FALSE(second.ready());
  timers.advance(20'000);
  ASSERT_TRUE(second.ready());
  EXPECT_EQ(second.result().error().text(), "FFI call timed out: rpcCall");
}

TEST_F(WorkerTest, WorkerLogsEachRequestUnderOneTraceId) {
  fakeCoreScript({{"methods", {{"Probe.Call", {{"reply", {{"data", "probe"}}}}}}}});
  auto r = await(core->rpcData(TraceContext::create(), "Probe", "Call", std::nullopt));
  ASSERT_TRUE(r.has_value());
  // Requests are numbered from 1, so the probe has to be the first request this test sends.
  EXPECT_TRUE(logged("[FFIWorker] sending request #1 action=rpcCall"));
  EXPECT_TRUE(logged("[FFIWorker] request #1 success"));
  auto failed = await(core->rpcData(TraceContext::create(), "No", "Such", std::nullopt));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, "MODULE_NOT_FOUND");
}

TEST_F(WorkerTest, DiagnosticsAreSentOnlyWhileTheCoreRuns) {
  // Asked before the core is started, these two must be dropped. If they were kept and sent later,
  // the counts below would come to 2.
  core->disarmSentinel();
  core->writeBreadcrumb("send", "chat");
  startCore();
  core->disarmSentinel();
  core->writeBreadcrumb("send", "chat");
  // The breadcrumb is sent last, so once it is counted the sentinel call before it has been
  // counted as well.
  ASSERT_TRUE(waitUntil([] { return fakeCoreCount("RPCCall:System.WriteBreadcrumb") == 1; }));
  EXPECT_EQ(fakeCoreCount("RPCCall:System.DisarmSentinel"), 1);
  ASSERT_TRUE(core->close().has_value());
  core->disarmSentinel();
  // Sent to flush the queue: after its answer, a sentinel call wrongly sent after close() would
  // have been counted. Its own result does not matter and is not checked.
  auto flushed = await(core->rpcData(TraceContext::create(), "System", "Version", std::nullopt));
  EXPECT_EQ(fakeCoreCount("RPCCall:System.DisarmSentinel"), 1);
}

// A request written on the worker (a draft's long text, encoded there) keeps its place in the
// lane: the calls asked after it, while it is still being written, reach the core after it.
struct PreparedOrderCase {
  const char* name;
  // Each call's method; an "Upsert" is written on the worker, the first of them slowly.
  std::vector<std::string> methods;
};

class PreparedOrderTest : public CoreFixture, public ::testing::WithParamInterface<PreparedOrderCase> {};

TEST_P(PreparedOrderTest, AWriteStillBeingPreparedIsNotOvertaken) {
  json methods = json::object();
  // Both methods answer with null data, which counts as success, so the calls can all be checked
  // the same way at the end.
  for (const char* m : {"Draft.Upsert", "Draft.Delete"}) methods[m] = {{"reply", {{"data", nullptr}}}};
  fakeCoreScript({{"methods", methods}});
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  struct Release {
    std::promise<void>& p;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) p.set_value();
    }
    // When a failed assertion leaves the test early, this still opens the gate, so the thread that
    // is writing the request does not stay blocked.
    ~Release() { (*this)(); }
  } letGo{release};
  // Filled while requests are written off the interface thread, and read only after the calls have
  // all been awaited.
  auto writtenOn = std::make_shared<std::vector<std::thread::id>>();
  std::vector<Future<json>> calls;
  bool slow = true;
  for (size_t i = 0; i < GetParam().methods.size(); ++i) {
    const std::string& method = GetParam().methods[i];
    // The position in the case goes along as a parameter, which tells two calls of the same method
    // apart in the journal.
    const json params{{"n", i}};
    if (method != "Upsert") {
      calls.push_back(core->rpcData(TraceContext::create(), "Draft", method, params));
      continue;
    }
    // The first Upsert takes the flag as true and leaves it false, so it waits at the gate and a
    // later Upsert is written without a pause.
    calls.push_back(core->rpcAPIPrepared<json>(
        TraceContext::create(), "Draft", method,
        [gate, params, held = std::exchange(slow, false), writtenOn] {
          if (held) gate.wait();
          writtenOn->push_back(std::this_thread::get_id());
          return params;
        },
        [](const json& data) -> Result<json> { return data; }));
  }
  // The calls asked before the slow one go in; an overtaking call is given the time to.
  const auto first = std::find(GetParam().methods.begin(), GetParam().methods.end(), "Upsert");
  // The number of calls that may enter the core while the gate is shut: 0 when the case starts
  // with an Upsert, 1 for DeleteThenSave.
  const int before = int(first - GetParam().methods.begin());
  auto inCore = [] { return fakeCoreCount("RPCCall:Draft.Delete") + fakeCoreCount("RPCCall:Draft.Upsert"); };
  ASSERT_TRUE(waitUntil([&] { return inCore() == before; }));
  // Waits in real time, because the worker threads do not follow the manual clock.
  QTest::qWait(50);
  EXPECT_EQ(inCore(), before) << "a call went to the core while the one before it was still being written";
  letGo();
  for (auto& c : calls) EXPECT_TRUE(await(c).has_value());
  std::vector<std::string> order;
  std::vector<json> sent;
  for (const auto& e : fakeCoreJournal()) {
    if (e["call"] != "RPCCall") continue;
    order.push_back(e["method"]);
    sent.push_back(e["params"]);
  }
  std::vector<std::string> expected;
  std::vector<json> expectedParams;
  for (size_t i = 0; i < GetParam().methods.size(); ++i) {
    expected.push_back("Draft." + GetParam().methods[i]);
    expectedParams.push_back(json{{"n", i}});
  }
  EXPECT_EQ(order, expected);
  // The method names alone could not show two swapped Upserts; their numbered params do.
  EXPECT_EQ(sent, expectedParams);
  for (const auto& id : *writtenOn) EXPECT_NE(id, std::this_thread::get_id()) << "written on the interface thread";
}

// The third case has a delete on both sides of the save: the first must reach the core at once,
// the second must wait for the save.
INSTANTIATE_TEST_SUITE_P(Lane, PreparedOrderTest,
                         ::testing::Values(PreparedOrderCase{"SaveThenDelete", {"Upsert", "Delete"}},
                                           PreparedOrderCase{"SaveThenSave", {"Upsert", "Upsert"}},
                                           PreparedOrderCase{"DeleteThenSave", {"Delete", "Upsert", "Delete"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vostrel::app
