// The Sync module of a started core, signed in and aligned on the stateful
// fake cloud, with the events its instance sends captured.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/task_service.h"
#include "core/sync/sync_service.h"
#include "tests/core/ffi/support/signed_in_core.h"

namespace vostrel::ffi::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Each row shows one rule: a CR LF pair becomes a single space rather than two, a URL loses its
// query from the question mark up to the next space, and text of exactly 300 characters passes
// uncut.
TEST(SyncErrorText, Sanitizer) {
  EXPECT_EQ(sanitizeSyncErrorText("a\r\nb\rc\nd"), "a b c d");
  EXPECT_EQ(sanitizeSyncErrorText("GET https://h/x?token=abc&k=v failed"), "GET https://h/x failed");
  EXPECT_EQ(sanitizeSyncErrorText(std::string(300, 'x')), std::string(300, 'x'));
  // The limit counts characters, not bytes: 299 x's and two Chinese characters make 301, so the
  // first 300 stay whole and the ellipsis is added after them.
  EXPECT_EQ(sanitizeSyncErrorText(std::string(299, 'x') + "汉字"), std::string(299, 'x') + "汉…");
}

TEST(SyncEvents, PushResultOfAFailedRunHasFourEmptyLists) {
  // The message carries both a line break and a query, so the last check shows that the event's
  // error text goes through the same clean-up.
  const base::Error err("无法连接服务端\nhttps://h/?token=secret");
  const model::OJson p = cloudPushEventPayload(nullptr, &err);
  for (const char* k : {"accepted", "rejected", "attempted", "offline_assigned"}) {
    ASSERT_TRUE(p[k].is_array()) << k;
    EXPECT_TRUE(p[k].empty()) << k;
  }
  EXPECT_EQ(p["error"], "无法连接服务端 https://h/");
}

class SyncModule : public SignedInCore {
 protected:
  // Expects success and returns the result even when the run failed, so a test about a failing run
  // has to call api_->Run itself.
  SyncRunResult run(SyncRunArgs args, const base::Ctx& ctx) {
    SyncRunResult r;
    auto st = api_->Run(ctx, args, r);
    EXPECT_TRUE(st) << (st ? "" : st.error().message());
    return r;
  }
};

TEST_F(SyncModule, TheModuleTakesTheLastPlace) {
  EXPECT_STREQ(ModuleTable().back().name, "Sync");
  EXPECT_TRUE(device_->registry_.Get(ctx_, "Sync"));
}

TEST_F(SyncModule, AnAlignedAccountPassesTheOwnerCheck) {
  auto r = run({.PushOnly = true}, ctx_);
  EXPECT_FALSE(r.Skipped);
  ASSERT_TRUE(r.RejectedReasons.has_value());
  EXPECT_EQ(eventsOf("cloud_push_result").size(), 1u) << "one push-only run, one push result";
  run({.PullOnly = true}, ctx_);
  // eventsOf counts from the start of the test, so an unchanged total of 1 means that the pull
  // added nothing.
  EXPECT_EQ(eventsOf("cloud_push_result").size(), 1u) << "a pull-only run sends none";
  EXPECT_GE(fake_.count("Task.Pull"), 1u);
}

TEST_F(SyncModule, RunStartsALoopNamedByTheTraceID) {
  const base::Ctx traced = tclog::NewCtxWithId("trace-loop-01");
  auto r = run({}, traced);
  EXPECT_EQ(r.LoopID, "trace-loop-01");
  // The loop goes on after Run has returned, so its end is awaited as an event; a null result
  // means that it never came.
  json done = waitFor("sync_loop_done");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["loop_id"], "trace-loop-01");
  EXPECT_EQ(done["reason"], "quiet");
  EXPECT_FALSE(done.contains("error"));
  ASSERT_EQ(eventsOf("sync_loop_started").size(), 1u);
  EXPECT_EQ(eventsOf("sync_loop_started")[0]["trigger"], "rpc");
  auto rounds = eventsOf("sync_round");
  ASSERT_FALSE(rounds.empty());
  EXPECT_TRUE(rounds[0].contains("needs_seed"));
}

TEST_F(SyncModule, RunsWhileTheLoopRunsAreSkipped) {
  // One mutex and one condition variable serve both directions: the handler reports that the pull
  // has begun, and the test tells it to go on.
  std::mutex gate;
  std::condition_variable open;
  bool release = false, entered = false;
  fake_.onRequest("Task.Pull", [&](const fakes::RecordedCall&) {
    std::unique_lock lock(gate);
    entered = true;
    open.notify_all();
    // Waiting releases the mutex, which lets the test set the flag. The flag stays true, so later
    // pulls pass straight through, and the 30 s limit keeps a broken test from hanging.
    open.wait_for(lock, 30s, [&] { return release; });
  });
  // The first run needs its own thread, because its pull is held in the handler until this thread
  // releases it.
  std::thread starter([&] { run({}, ctx_); });
  {
    std::unique_lock lock(gate);
    // Without this wait the calls below could come before the loop has started, and would then not
    // be skipped.
    open.wait_for(lock, 30s, [&] { return entered; });
  }
  EXPECT_TRUE(run({.PushOnly = true}, ctx_).Skipped);
  EXPECT_TRUE(run({}, ctx_).Skipped);
  HeadResult h;
  SyncNoArgs none;
  ASSERT_TRUE(api_->Head(ctx_, none, h));
  EXPECT_TRUE(h.Skipped);
  {
    std::lock_guard lock(gate);
    // Has to come before the join, which would otherwise last until the handler's wait times out.
    release = true;
    open.notify_all();
  }
  starter.join();
  // The handler refers to locals of this test, so it is removed before they go out of scope.
  fake_.onRequest("Task.Pull", nullptr);
}

TEST_F(SyncModule, AFailedRoundReportsACleanError) {
  // One reply holds both things the clean-up must remove, a line break and a token in a query.
  fake_.script("Task.Pull", fakes::Reply::Code(1, "bad\nthing https://h/?token=secret more"));
  SyncRunResult r;
  SyncRunArgs args;
  auto st = api_->Run(ctx_, args, r);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().find('\n'), std::string::npos);
  EXPECT_EQ(st.error().message().find("secret"), std::string::npos);
  json done = waitFor("sync_loop_done");
  EXPECT_EQ(done["reason"], "failed");
  auto rounds = eventsOf("sync_round");
  // A single round shows that the loop ends on the failure instead of trying again.
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_FALSE(rounds[0].contains("needs_seed"));
  EXPECT_EQ(rounds[0]["pushed"], 0);
  EXPECT_EQ(rounds[0]["outcome"], "failed");
  EXPECT_EQ(rounds[0]["error"].get<std::string>().find("secret"), std::string::npos);
  // The failed run still sends its push result, with the error cleaned there as well.
  ASSERT_EQ(eventsOf("cloud_push_result").size(), 1u);
  EXPECT_EQ(eventsOf("cloud_push_result")[0]["error"].get<std::string>().find("secret"), std::string::npos);
}

TEST_F(SyncModule, HeadAfterAPullIsQuietAndAnOldServerIsUnsupported) {
  run({.PullOnly = true}, ctx_);
  HeadResult h;
  SyncNoArgs none;
  ASSERT_TRUE(api_->Head(ctx_, none, h));
  EXPECT_FALSE(h.Changed);
  auto caps = fake_.state().capabilities();
  caps.head = false;
  fake_.state().setCapabilities(caps);
  HeadResult old;
  ASSERT_TRUE(api_->Head(ctx_, none, old));
  // A server without the head capability is no error: the call succeeds and only sets this flag.
  EXPECT_TRUE(old.Unsupported);
}

// A local edit through the Task module reaches the server after the debounce
// as one push-only run, with its push result and without a pull.
TEST_F(SyncModule, AnEditThroughTheTaskModuleIsPushedAfterTheDebounce) {
  // A full run first: the Inbox goes up, and no root bootstrap holds back a push-only run.
  ASSERT_TRUE(core_->taskSvc->GetOrCreateInbox(ctx_));
  auto first = core_->syncSvc->Sync(ctx_, {});
  ASSERT_TRUE(first.ok()) << first.Err->message();
  // A push asked for before this point (the Inbox's) fires within its 500 ms window and would
  // carry the new task early: let it pass first.
  std::this_thread::sleep_for(800ms);
  // Starts the count afresh, so the pull check at the end covers only what follows the edit.
  fake_.clearCalls();
  const json reply = device_->call(ctx_, "Task", "Create", {{"title", "pushed by itself"}});
  const std::string uuid = reply["data"].value("uuid", "");
  ASSERT_FALSE(uuid.empty()) << reply.dump();
  // Taken after Create has returned, so the push may already be scheduled and the measured wait
  // comes out a little short of 500 ms; hence the bound of 400 ms below.
  const auto made = std::chrono::steady_clock::now();

  std::optional<json> onServer;
  while (!onServer && std::chrono::steady_clock::now() - made < 30s) {
    std::this_thread::sleep_for(20ms);
    onServer = fake_.state().task(account_, uuid);
  }
  ASSERT_TRUE(onServer) << "never pushed";
  EXPECT_EQ((*onServer)["title"], "pushed by itself");
  EXPECT_GE(std::chrono::steady_clock::now() - made, 400ms) << "not before the debounce";
  // The push result that carries the task (an earlier one may report the Inbox alone).
  auto carries = [&] {
    // The task's uuid may stand in any list of the payload, so the whole text is searched; results
    // with an error do not count.
    for (const auto& r : eventsOf("cloud_push_result"))
      if (r.dump().find(uuid) != std::string::npos && !r.contains("error")) return true;
    return false;
  };
  while (!carries() && std::chrono::steady_clock::now() - made < 30s) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(carries()) << json(eventsOf("cloud_push_result")).dump();
  EXPECT_EQ(fake_.count("Task.Pull"), 0u);
  // The fallback of -9 keeps a failed read from passing as the expected 0.
  EXPECT_EQ(core_->taskRepo->GetTaskSyncState(ctx_, uuid).value_or(-9), 0);
}

TEST_F(SyncModule, BackfillWaitsAnHourBetweenServerCalls) {
  ASSERT_TRUE(core_->displayIDBackfill);
  ASSERT_TRUE(core_->displayIDBackfill(ctx_));
  ASSERT_TRUE(core_->displayIDBackfill(ctx_));
  // The first call reaches the server and leaves a stamp; the second finds it fresh and makes no
  // call.
  EXPECT_EQ(fake_.count("Task.RenumberFinish"), 1u);
  // Each call stamps the time again, so the bad value is written anew before each one: one earlier
  // call plus these two makes 3.
  for (const char* stored : {"soon", "0"}) {
    ASSERT_TRUE(core_->settings->SetValue(ctx_, "display_id_backfill_at_ms", stored));
    ASSERT_TRUE(core_->displayIDBackfill(ctx_));
  }
  EXPECT_EQ(fake_.count("Task.RenumberFinish"), 3u) << "a stamp that is no time is due";
  api_->importBusy().store(true);
  ASSERT_TRUE(core_->settings->SetValue(ctx_, "display_id_backfill_at_ms", ""));
  auto busy = core_->displayIDBackfill(ctx_);
  ASSERT_TRUE(busy);
  // A held guard makes the backfill succeed with 0 and without a server call, so the count stays
  // at 3.
  EXPECT_EQ(*busy, 0);
  EXPECT_EQ(fake_.count("Task.RenumberFinish"), 3u);
  api_->importBusy().store(false);
}

}  // namespace
}  // namespace vostrel::ffi::testing
