// The sync loop over a runner of the test's own, with its pauses, clock and
// activity meter replaced; and the debounced push with hand-fired timers.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "core/sync/cloud_push.h"
#include "core/sync/sync_loop.h"

namespace vostrel::sync {
namespace {

using namespace std::chrono_literals;

// Tests the sync loop in three layers: the pure choice made after a round, whole loops on real
// threads, and the debounced push. LoopTest feeds the loop from ScriptRunner and replaces its
// meter, clock and pause, so a loop of forty rounds finishes without waiting. The emitters collect
// what the loop reports, and a test reads those lists once the loop has ended. SchedulerTest hands
// out ManualTimer objects, so a debounce window closes only when a test calls the timer's
// function. Scripts and flags are set before the loop or push starts, because its thread reads
// them.
TEST(SyncLoopDecision, Table) {
  const LoopOptions o;
  // Starts from a default record and lets the case edit it, so each row shows only the fields its
  // outcome depends on.
  auto rec = [](auto edit) {
    RoundRecord r;
    edit(r);
    return r;
  };
  struct Case {
    const char* name;
    RoundRecord r;
    bool failed;
    // Failed upload rounds before this one. With 3 the current failure is the fourth and is
    // retried; with 4 it is the fifth and ends the loop.
    int seedFailures;
    // The upload count seen after the previous round; -1 means there is none to compare with, so
    // the first upload round cannot stall.
    int64_t lastSeedDone;
    std::string outcome;
    bool stop;
    int64_t delayMs;
    // Whether the round adds to the count of failed uploads. The frozen round does not, although
    // it failed too, so a sleeping machine uses up no retries.
    bool seedFailure;
  };
  const std::vector<Case> cases = {
      {"a long frozen failure is a sleep", rec([](RoundRecord& r) { r.FrozenMS = 20000; }), true, 0, -1,
       "interrupted", false, 1000, false},
      {"a failed upload round is retried", rec([](RoundRecord& r) {
         r.SeedState = "uploading";
         r.SeedDone = 1;
         r.SeedTotal = 5;
       }),
       true, 3, -1, "failed", false, 3000, true},
      {"the fifth failed upload round stops", rec([](RoundRecord& r) {
         r.SeedState = "uploading";
         r.SeedDone = 1;
         r.SeedTotal = 5;
       }),
       true, 4, -1, "failed", true, 0, true},
      {"any other failure stops", RoundRecord{}, true, 0, -1, "failed", true, 0, false},
      {"a complete upload is quiet", rec([](RoundRecord& r) {
         r.SeedState = "uploading";
         r.SeedDone = 5;
         r.SeedTotal = 5;
       }),
       false, 0, -1, "quiet", true, 0, false},
      {"a growing upload continues", rec([](RoundRecord& r) {
         // 3 of 5 against 2 before is growth, so the loop goes on; the next case has the same
         // record with 3 before and stops.
         r.SeedState = "uploading";
         r.SeedDone = 3;
         r.SeedTotal = 5;
       }),
       false, 0, 2, "continue", false, 1000, false},
      {"an upload that did not grow stalls", rec([](RoundRecord& r) {
         r.SeedState = "uploading";
         r.SeedDone = 3;
         r.SeedTotal = 5;
       }),
       false, 0, 3, "stalled", true, 0, false},
      {"pushed with more pending continues", rec([](RoundRecord& r) {
         // Pending rows alone do not keep the loop going: the last case also has 2 pending but
         // pushed nothing, and is quiet. Progress in this round makes the difference.
         r.Pushed = 1;
         r.StillPending = 2;
       }),
       false, 0, -1, "continue", false, 1000, false},
      {"more on the server continues", rec([](RoundRecord& r) { r.MoreRemaining = true; }), false, 0, -1, "continue",
       false, 1000, false},
      {"pending but nothing pushed is quiet", rec([](RoundRecord& r) { r.StillPending = 2; }), false, 0, -1, "quiet",
       true, 0, false},
  };
  for (const auto& c : cases) {
    const Decision d = decideRound(o, c.r, c.failed, c.seedFailures, c.lastSeedDone);
    EXPECT_EQ(d.outcome, c.outcome) << c.name;
    EXPECT_EQ(d.stop, c.stop) << c.name;
    EXPECT_EQ(d.delay.count(), c.delayMs) << c.name;
    EXPECT_EQ(d.seedFailure, c.seedFailure) << c.name;
  }
}

// Answers each round from a script (the last entry repeats); a round can be
// told to block until the loop is stopped.
class ScriptRunner final : public SyncRunner {
 public:
  // Takes the lock twice and waits between the two, so a test can read `rounds` while a round is
  // blocked.
  base::Result<SyncResult> RunSync(const base::Ctx& ctx, const SyncOptions& opts) override {
    {
      std::lock_guard lock(mu);
      rounds.push_back(opts.Round);
      loopIDs.push_back(opts.LoopID);
    }
    // Ends early when the loop's context is stopped; the ten seconds only bound a test whose stop
    // does not arrive.
    if (blockUntilStopped) ctx.waitFor(10s);
    std::lock_guard lock(mu);
    // The last entry is copied but stays in the queue, so a script of one entry answers any number
    // of rounds. The script must not be empty, since back() on an empty deque is undefined.
    auto r = script.size() > 1 ? script.front() : script.back();
    if (script.size() > 1) script.pop_front();
    return r;
  }
  base::Result<cloud::RenumberFinishResponse> RenumberFinish(const base::Ctx&, const std::vector<std::string>&) override {
    return cloud::RenumberFinishResponse{};
  }
  std::mutex mu;
  std::deque<base::Result<SyncResult>> script{SyncResult{}};
  std::vector<int64_t> rounds;
  std::vector<std::string> loopIDs;
  bool blockUntilStopped = false;
};

class FixedMeter final : public ActiveMeter {
 public:
  // A constant zero makes ActiveMS predictable; the quiet-round test expects exactly 0.
  std::chrono::milliseconds Elapsed() override { return 0ms; }
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner = std::make_shared<ScriptRunner>();
    LoopEmitters em;
    em.Started = [this](const base::Ctx&, const std::string& id, int64_t, const std::string& trigger) {
      std::lock_guard lock(mu);
      started.push_back(id + "/" + trigger);
    };
    em.Round = [this](const base::Ctx&, const RoundRecord& r) {
      std::lock_guard lock(mu);
      records.push_back(r);
    };
    em.Done = [this](const base::Ctx&, const LoopDone& d) {
      std::lock_guard lock(mu);
      done.push_back(d);
    };
    auto spawn = [this](const base::Ctx& c, std::function<void(const base::Ctx&)> fn) {
      // The context is copied into the thread, which may outlive the call that passed it. The
      // thread is kept for TearDown to join.
      threads.emplace_back([c, fn = std::move(fn)] { fn(c); });
      return true;
    };
    // Progress is read from the fixture at each call, so a test can replace it after SetUp has
    // built the loop.
    loop = std::make_unique<SyncLoop>(runner, [this](const base::Ctx&) { return progress; }, LoopOptions{}, em, spawn);
    loop->SetMeter([](const base::Ctx&) { return MeterHandle{std::make_shared<FixedMeter>(), nullptr}; });
    loop->SetClock([this] { return clockMs.load(); });
    // Records the length of the pause and returns at once. The result tells the loop whether its
    // context is still live.
    loop->SetSleep([this](const base::Ctx& c, std::chrono::milliseconds d) {
      {
        std::lock_guard lock(mu);
        pauses.push_back(d.count());
      }
      // Runs after the lock is released, because the emitters take the same mutex. It passes false
      // since this code is running inside the loop that is to end.
      if (stopInPause) loop->Stop(false);
      return !c.done();
    });
  }
  // The stop comes before the joins, as a loop still running would keep join() waiting. Each
  // thread has to be joined before the vector goes away, because destroying a joinable std::thread
  // terminates the program.
  void TearDown() override {
    loop->Stop(true);
    for (auto& t : threads) t.join();
  }
  // Returns the envelope of the first round, but only after the whole loop has ended, so the
  // caller can read the collected lists without the lock.
  RoundEnvelope startAndWait(const std::string& trigger = "rpc") {
    auto first = loop->Start(base::Ctx::Background(), trigger);
    EXPECT_TRUE(first.has_value());
    RoundEnvelope env = first->get();
    while (loop->Running()) std::this_thread::yield();
    return env;
  }
  // One row pushed and three still pending: the "continue" case of the decision table, so a script
  // of this alone runs until something else ends the loop.
  static SyncResult pushedWithMorePending() {
    SyncResult r;
    r.Pushed = 1;
    r.StillPending = 3;
    return r;
  }

  std::shared_ptr<ScriptRunner> runner;
  std::unique_ptr<SyncLoop> loop;
  // Guards the four lists below that the loop's callbacks fill: started, records, done and pauses.
  std::mutex mu;
  std::vector<std::string> started;
  std::vector<RoundRecord> records;
  std::vector<LoopDone> done;
  std::vector<int64_t> pauses;
  std::vector<std::thread> threads;
  std::atomic<int64_t> clockMs{1718000000000};
  base::Result<LocalProgress> progress = LocalProgress{};
  bool stopInPause = false;
};

TEST_F(LoopTest, AQuietFirstRoundEndsTheLoop) {
  auto env = startAndWait("foreground");
  EXPECT_FALSE(env.Err);
  EXPECT_FALSE(env.Canceled);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Outcome, "quiet");
  EXPECT_EQ(records[0].SeedDoneBefore, -1);
  EXPECT_EQ(records[0].ActiveMS, 0);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].Reason, "quiet");
  EXPECT_EQ(done[0].Rounds, 1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], env.LoopID + "/foreground");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(env.LoopID.rfind("loop-", 0), 0u) << "no trace id: a time-based id";
}

TEST_F(LoopTest, FortyRoundsAtMost) {
  runner->script = {pushedWithMorePending()};
  startAndWait();
  EXPECT_EQ(runner->rounds.size(), 40u);
  EXPECT_EQ(records.back().Outcome, "max_rounds");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].Reason, "max_rounds");
  EXPECT_EQ(done[0].Rounds, 40);
  // One row in each of 40 rounds. There are 39 pauses because none follows the last round.
  EXPECT_EQ(done[0].Pushed, 40);
  EXPECT_EQ(pauses.size(), 39u);
}

TEST_F(LoopTest, AFailingUploadIsRetriedFourTimes) {
  runner->script = {base::Result<SyncResult>(base::Fail("无法连接服务端"))};
  progress = LocalProgress{"uploading", 5, 1, 4, false};
  auto env = startAndWait();
  ASSERT_TRUE(env.Err) << "the first envelope carries the first round's error";
  // The first try and four retries. The failures before each round run 0, 1, 2, 3, 4, and the
  // fifth round meets the limit, so only four pauses of 3000 ms are taken.
  EXPECT_EQ(runner->rounds.size(), 5u);
  for (const auto& r : records) EXPECT_EQ(r.Outcome, "failed");
  EXPECT_EQ(pauses, (std::vector<int64_t>{3000, 3000, 3000, 3000}));
  EXPECT_FALSE(records[0].NeedsSeed.has_value());
  EXPECT_EQ(records[0].SeedState, "uploading") << "a failed round shows the local progress";
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].Reason, "failed");
  EXPECT_EQ(done[0].Error, "无法连接服务端");
}

TEST_F(LoopTest, AStopDuringThePauseEndsAtOnce) {
  runner->script = {pushedWithMorePending()};
  stopInPause = true;
  startAndWait();
  EXPECT_EQ(runner->rounds.size(), 1u);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].Reason, "canceled");
  EXPECT_EQ(done[0].Error, "");
}

TEST_F(LoopTest, AStopDuringTheFirstRound) {
  runner->blockUntilStopped = true;
  auto first = loop->Start(base::Ctx::Background(), "rpc");
  ASSERT_TRUE(first);
  EXPECT_FALSE(loop->Start(base::Ctx::Background(), "rpc")) << "one loop at a time";
  // Polls until the runner has noted a round, so that the stop lands inside the round and not
  // before it. The lock is dropped on each pass to let the runner in.
  while (true) {
    std::lock_guard lock(runner->mu);
    if (!runner->rounds.empty()) break;
  }
  EXPECT_TRUE(loop->StopWithTimeout(0ms));
  RoundEnvelope env = first->get();
  EXPECT_TRUE(env.Canceled);
  // Waits for the loop to end before the lists are read without their lock.
  loop->Stop(true);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Outcome, "canceled");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].Reason, "canceled");
  EXPECT_EQ(done[0].Rounds, 1);
  EXPECT_EQ(done[0].Pushed, 0);
  EXPECT_FALSE(loop->Stop(false)) << "no loop runs any more";
}

// ---- the debounced push ---------------------------------------------------------------

class ManualTimer final : public CloudTimer {
 public:
  explicit ManualTimer(std::function<void()> fn) : fn(std::move(fn)) {}
  // Only notes the stop. The function stays callable, which lets a test fire a timer that was
  // stopped too late.
  bool Stop() override {
    stopped = true;
    return true;
  }
  std::function<void()> fn;
  bool stopped = false;
};

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adds one entry to both lists, so windows[i] is the delay that timers[i] was armed with.
    auto after = [this](std::chrono::milliseconds d, std::function<void()> fn) {
      windows.push_back(d.count());
      auto t = std::make_shared<ManualTimer>(std::move(fn));
      timers.push_back(t);
      return t;
    };
    auto spawn = [this](const base::Ctx& c, std::function<void(const base::Ctx&)> fn) {
      threads.emplace_back([c, fn = std::move(fn)] { fn(c); });
      return true;
    };
    sched = std::make_shared<CloudPushScheduler>(
        [this](const base::Ctx&) -> base::Status {
          // Counts the run before it blocks on `hold`, so waitRuns returns once a push has begun,
          // not once it has finished. The wait gives up the mutex, which lets release() get in.
          std::unique_lock lock(mu);
          ++runs;
          cv.notify_all();
          cv.wait(lock, [&] { return !hold; });
          return {};
        },
        500ms, after, spawn);
  }
  void TearDown() override {
    // A push still held would keep its thread from ending, and the join below would hang.
    release();
    sched->Stop(base::Ctx::Background());
    for (auto& t : threads) t.join();
  }
  void release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  void waitRuns(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return runs >= n; });
  }

  std::shared_ptr<CloudPushScheduler> sched;
  std::vector<std::shared_ptr<ManualTimer>> timers;
  std::vector<int64_t> windows;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::condition_variable cv;
  int runs = 0;
  bool hold = false;
};

TEST_F(SchedulerTest, ABurstBecomesOnePush) {
  for (int i = 0; i < 3; ++i) sched->Request(base::Ctx::Background());
  ASSERT_EQ(timers.size(), 3u);
  EXPECT_TRUE(timers[0]->stopped);
  EXPECT_TRUE(timers[1]->stopped);
  EXPECT_EQ(windows, (std::vector<int64_t>{500, 500, 500}));
  timers[0]->fn();  // a superseded timer that fired anyway
  timers[2]->fn();
  sched->Stop(base::Ctx::Background());
  EXPECT_EQ(runs, 1);
}

TEST_F(SchedulerTest, RequestsDuringAPushBecomeOneMore) {
  hold = true;
  sched->Request(base::Ctx::Background());
  // Firing the timer returns although the push is held, since the push runs on a thread from
  // `spawn`.
  timers.back()->fn();
  waitRuns(1);
  for (int i = 0; i < 5; ++i) sched->Request(base::Ctx::Background());
  EXPECT_EQ(timers.size(), 1u) << "no timer while a push runs";
  release();
  // The second push has to begin before Stop, which could otherwise cancel the request that is
  // waiting for it.
  waitRuns(2);
  sched->Stop(base::Ctx::Background());
  EXPECT_EQ(runs, 2);
}

TEST_F(SchedulerTest, StopEndsEverything) {
  sched->Request(base::Ctx::Background());
  auto armed = timers.back();
  sched->Stop(base::Ctx::Background());
  EXPECT_TRUE(armed->stopped);
  // Fires the timer after the stop; together with the late request below it must start no push and
  // arm no timer, so the count of timers stays at 1.
  armed->fn();
  sched->Request(base::Ctx::Background());
  EXPECT_EQ(timers.size(), 1u);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace vostrel::sync
