// Started cores signed in to one account of the stateful fake cloud and
// aligned to it, each over its own database with the events it sends
// captured: the test's own device and, when asked, more of them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/ids.h"
#include "core/cloud/rpc.h"
#include "core/ffi/core.h"
#include "core/ffi/rpc.h"
#include "core/ffi/sync_module.h"
#include "core/service/account_service.h"
#include "core/service/user_service.h"
#include "core/tclog/trace.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::ffi::testing {

// One device: a core over `dbPath` with its own registry, dispatcher and
// group of asynchronous calls.
class CoreDevice {
 public:
  using json = nlohmann::json;

  explicit CoreDevice(std::string dbPath)
      : dbPath_(std::move(dbPath)),
        dispatcher_(registry_, tasks_, [this](const base::Ctx&, std::string_view type, std::string_view payload) {
          std::lock_guard lock(mu_);
          events_.push_back({std::string(type), json::parse(payload)});
          cv_.notify_all();
          return base::Status{};
        }) {}
  ~CoreDevice() { close(base::Ctx::Background()); }
  CoreDevice(const CoreDevice&) = delete;
  CoreDevice& operator=(const CoreDevice&) = delete;

  // Starts the core and waits for its start's background work.
  ::testing::AssertionResult start(const base::Ctx& ctx) {
    auto core = StartCore(ctx, dbPath_, registry_, dispatcher_);
    if (!core) return ::testing::AssertionFailure() << core.error().error.message();
    core_ = *core;
    if (!core_->tasks->Wait(std::chrono::seconds(20))) return ::testing::AssertionFailure() << "start work still runs";
    return ::testing::AssertionSuccess();
  }
  // Starts the core, signs in as `account` by the developer login (open only
  // in alpha; the rounds then run as in prod) and aligns local data to it.
  ::testing::AssertionResult startSignedIn(const base::Ctx& ctx, const std::string& account) {
    if (auto s = start(ctx); !s) return s;
    if (!core_->settings->SetValue(ctx, "sync_db_cloud_mode", "1"))
      return ::testing::AssertionFailure() << "cloud mode not stored";
    cloud::SetFlavor(ctx, "alpha");
    auto login = core_->accountSvc->MockLogin(ctx, account);
    cloud::SetFlavor(ctx, "prod");
    if (!login) return ::testing::AssertionFailure() << login.error().message();
    auto aligned = core_->identitySvc->AlignToAccount(ctx, account, "tester");
    if (!aligned) return ::testing::AssertionFailure() << aligned.error().message();
    return ::testing::AssertionSuccess();
  }
  // What CoreClose does: asynchronous calls are cancelled and waited for, then the core stops.
  void close(const base::Ctx& ctx) {
    tasks_.Drain(std::chrono::seconds(20));
    if (core_) (void)StopCore(ctx, *core_, dispatcher_);
    core_.reset();
  }

  std::vector<json> eventsOf(const std::string& type) {
    std::lock_guard lock(mu_);
    std::vector<json> out;
    for (const auto& [t, p] : events_)
      if (t == type) out.push_back(p);
    return out;
  }
  // The first event of `type` that `match` accepts; null after a minute.
  json waitFor(const std::string& type, const std::function<bool(const json&)>& match = nullptr) {
    std::unique_lock lock(mu_);
    json found;
    cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& [t, p] : events_)
        if (t == type && (!match || match(p))) {
          found = p;
          return true;
        }
      return false;
    });
    return found;
  }

  // The reply envelope of a method call; `traceID` names an asynchronous call's result.
  json call(const base::Ctx& ctx, const std::string& module, const std::string& method, const json& params,
            const std::string& traceID = "") {
    json env = {{"module", module}, {"method", method}, {"params", params}};
    if (!traceID.empty()) env["_trace_id"] = traceID;
    return json::parse(dispatcher_.RPCCall(ctx, env.dump()));
  }
  // An asynchronous method's later result ({"data"} or {"error"}), null after a minute.
  json callAsync(const base::Ctx& ctx, const std::string& module, const std::string& method, const json& params) {
    const std::string id = "async-" + base::UuidV4Hex();
    const json ack = call(ctx, module, method, params, id);
    if (ack.value("data", json()).value("status", "") != "dispatched") return ack;
    return waitFor("rpc_async_result", [&](const json& p) { return p.value("request_id", "") == id; });
  }

  [[nodiscard]] const std::string& dbPath() const { return dbPath_; }

  std::string dbPath_;
  Registry registry_;
  TaskGroup tasks_;
  Dispatcher dispatcher_;
  std::shared_ptr<CoreInstance> core_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> events_;
};

// The test's device started and signed in on a fake cloud of its own.
class SignedInCore : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  SignedInCore() : dir_(std::filesystem::temp_directory_path() / ("vostrel-syncmod-" + base::UuidV4Hex())) {
    std::filesystem::create_directories(dir_);
  }

  void SetUp() override {
    ASSERT_TRUE(fake_.start());
    cloud::SetTestEndpoint(fake_.url());
    cloud::SetFlavor(ctx_, "prod");
    device_ = std::make_unique<CoreDevice>((dir_ / "vostrel.db").string());
    ASSERT_TRUE(device_->startSignedIn(ctx_, account_));
    core_ = device_->core_;
    api_ = core_->syncAPI;
    ASSERT_TRUE(api_);
  }
  void TearDown() override {
    api_.reset();
    core_.reset();
    others_.clear();
    device_.reset();
    cloud::SetTestEndpoint("");
    cloud::SetFlavor(ctx_, "");
    fake_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Closes the test's device as CoreClose does and starts it again over the same database.
  ::testing::AssertionResult restart() {
    api_.reset();
    core_.reset();
    device_->close(ctx_);
    device_ = std::make_unique<CoreDevice>((dir_ / "vostrel.db").string());
    if (auto s = device_->start(ctx_); !s) return s;
    core_ = device_->core_;
    api_ = core_->syncAPI;
    return ::testing::AssertionSuccess();
  }
  // Another device of the same account over a database of its own.
  CoreDevice& otherDevice(const std::string& name) {
    others_.push_back(std::make_unique<CoreDevice>((dir_ / (name + ".db")).string()));
    EXPECT_TRUE(others_.back()->startSignedIn(ctx_, account_));
    return *others_.back();
  }

  std::vector<json> eventsOf(const std::string& type) { return device_->eventsOf(type); }
  json waitFor(const std::string& type) { return device_->waitFor(type); }

  base::Ctx ctx_ = tclog::NewCtxWithId("sync-module-test");
  std::filesystem::path dir_;
  fakes::FakeCloud fake_;
  std::string account_ = "acct-module-1";
  std::unique_ptr<CoreDevice> device_;
  std::vector<std::unique_ptr<CoreDevice>> others_;
  std::shared_ptr<CoreInstance> core_;
  std::shared_ptr<SyncAPI> api_;
};

}  // namespace vostrel::ffi::testing
