// The Sync module of a started core, signed in and aligned on the stateful
// fake cloud, with the events its instance sends captured.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/base/ids.h"
#include "core/cloud/rpc.h"
#include "core/ffi/core.h"
#include "core/ffi/sync_module.h"
#include "core/service/account_service.h"
#include "core/service/user_service.h"
#include "core/tclog/trace.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::ffi::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(SyncErrorText, Sanitizer) {
  EXPECT_EQ(sanitizeSyncErrorText("a\r\nb\rc\nd"), "a b c d");
  EXPECT_EQ(sanitizeSyncErrorText("GET https://h/x?token=abc&k=v failed"), "GET https://h/x failed");
  EXPECT_EQ(sanitizeSyncErrorText(std::string(300, 'x')), std::string(300, 'x'));
  EXPECT_EQ(sanitizeSyncErrorText(std::string(299, 'x') + "汉字"), std::string(299, 'x') + "汉…");
}

TEST(SyncEvents, PushResultOfAFailedRunHasFourEmptyLists) {
  const base::Error err("无法连接服务端\nhttps://h/?token=secret");
  const model::OJson p = cloudPushEventPayload(nullptr, &err);
  for (const char* k : {"accepted", "rejected", "attempted", "offline_assigned"}) {
    ASSERT_TRUE(p[k].is_array()) << k;
    EXPECT_TRUE(p[k].empty()) << k;
  }
  EXPECT_EQ(p["error"], "无法连接服务端 https://h/");
}

class SyncModule : public ::testing::Test {
 protected:
  SyncModule()
      : dir_(std::filesystem::temp_directory_path() / ("vostrel-syncmod-" + base::UuidV4Hex())),
        dispatcher_(registry_, tasks_, [this](const base::Ctx&, std::string_view type, std::string_view payload) {
          std::lock_guard lock(mu_);
          events_.push_back({std::string(type), json::parse(payload)});
          cv_.notify_all();
          return base::Status{};
        }) {}

  void SetUp() override {
    ASSERT_TRUE(fake_.start());
    cloud::SetTestEndpoint(fake_.url());
    cloud::SetFlavor(ctx_, "prod");
    std::filesystem::create_directories(dir_);
    auto core = StartCore(ctx_, (dir_ / "vostrel.db").string(), registry_, dispatcher_);
    ASSERT_TRUE(core) << core.error().error.message();
    core_ = *core;
    ASSERT_TRUE(core_->tasks->Wait(20s));
    account_ = "acct-module-1";
    ASSERT_TRUE(core_->settings->SetValue(ctx_, "sync_db_cloud_mode", "1"));
    // The developer login is open only in alpha; the rounds then run as in prod.
    cloud::SetFlavor(ctx_, "alpha");
    auto login = core_->accountSvc->MockLogin(ctx_, account_);
    cloud::SetFlavor(ctx_, "prod");
    ASSERT_TRUE(login) << login.error().message();
    auto aligned = core_->identitySvc->AlignToAccount(ctx_, account_, "tester");
    ASSERT_TRUE(aligned) << aligned.error().message();
    api_ = core_->syncAPI;
    ASSERT_TRUE(api_);
  }
  void TearDown() override {
    if (core_) (void)StopCore(ctx_, *core_, dispatcher_);
    tasks_.Drain(20s);
    cloud::SetTestEndpoint("");
    cloud::SetFlavor(ctx_, "");
    fake_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::vector<json> eventsOf(const std::string& type) {
    std::lock_guard lock(mu_);
    std::vector<json> out;
    for (const auto& [t, p] : events_)
      if (t == type) out.push_back(p);
    return out;
  }
  json waitFor(const std::string& type) {
    std::unique_lock lock(mu_);
    json found;
    cv_.wait_for(lock, 60s, [&] {
      for (const auto& [t, p] : events_)
        if (t == type) {
          found = p;
          return true;
        }
      return false;
    });
    return found;
  }
  SyncRunResult run(SyncRunArgs args, const base::Ctx& ctx) {
    SyncRunResult r;
    auto st = api_->Run(ctx, args, r);
    EXPECT_TRUE(st) << (st ? "" : st.error().message());
    return r;
  }

  base::Ctx ctx_ = tclog::NewCtxWithId("sync-module-test");
  std::filesystem::path dir_;
  Registry registry_;
  TaskGroup tasks_;
  Dispatcher dispatcher_;
  fakes::FakeCloud fake_;
  std::shared_ptr<CoreInstance> core_;
  std::shared_ptr<SyncAPI> api_;
  std::string account_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> events_;
};

TEST_F(SyncModule, TheModuleTakesTheLastPlace) {
  EXPECT_STREQ(ModuleTable().back().name, "Sync");
  EXPECT_TRUE(registry_.Get(ctx_, "Sync"));
}

TEST_F(SyncModule, AnAlignedAccountPassesTheOwnerCheck) {
  auto r = run({.PushOnly = true}, ctx_);
  EXPECT_FALSE(r.Skipped);
  ASSERT_TRUE(r.RejectedReasons.has_value());
  EXPECT_EQ(eventsOf("cloud_push_result").size(), 1u) << "one push-only run, one push result";
  run({.PullOnly = true}, ctx_);
  EXPECT_EQ(eventsOf("cloud_push_result").size(), 1u) << "a pull-only run sends none";
  EXPECT_GE(fake_.count("Task.Pull"), 1u);
}

TEST_F(SyncModule, RunStartsALoopNamedByTheTraceID) {
  const base::Ctx traced = tclog::NewCtxWithId("trace-loop-01");
  auto r = run({}, traced);
  EXPECT_EQ(r.LoopID, "trace-loop-01");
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
  std::mutex gate;
  std::condition_variable open;
  bool release = false, entered = false;
  fake_.onRequest("Task.Pull", [&](const fakes::RecordedCall&) {
    std::unique_lock lock(gate);
    entered = true;
    open.notify_all();
    open.wait_for(lock, 30s, [&] { return release; });
  });
  std::thread starter([&] { run({}, ctx_); });
  {
    std::unique_lock lock(gate);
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
    release = true;
    open.notify_all();
  }
  starter.join();
  fake_.onRequest("Task.Pull", nullptr);
}

TEST_F(SyncModule, AFailedRoundReportsACleanError) {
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
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_FALSE(rounds[0].contains("needs_seed"));
  EXPECT_EQ(rounds[0]["pushed"], 0);
  EXPECT_EQ(rounds[0]["outcome"], "failed");
  EXPECT_EQ(rounds[0]["error"].get<std::string>().find("secret"), std::string::npos);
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
  EXPECT_TRUE(old.Unsupported);
}

TEST_F(SyncModule, BackfillWaitsAnHourBetweenServerCalls) {
  ASSERT_TRUE(core_->displayIDBackfill);
  ASSERT_TRUE(core_->displayIDBackfill(ctx_));
  ASSERT_TRUE(core_->displayIDBackfill(ctx_));
  EXPECT_EQ(fake_.count("Task.RenumberFinish"), 1u);
  for (const char* stored : {"soon", "0"}) {
    ASSERT_TRUE(core_->settings->SetValue(ctx_, "display_id_backfill_at_ms", stored));
    ASSERT_TRUE(core_->displayIDBackfill(ctx_));
  }
  EXPECT_EQ(fake_.count("Task.RenumberFinish"), 3u) << "a stamp that is no time is due";
  api_->importBusy().store(true);
  ASSERT_TRUE(core_->settings->SetValue(ctx_, "display_id_backfill_at_ms", ""));
  auto busy = core_->displayIDBackfill(ctx_);
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, 0);
  EXPECT_EQ(fake_.count("Task.RenumberFinish"), 3u);
  api_->importBusy().store(false);
}

}  // namespace
}  // namespace vostrel::ffi::testing
