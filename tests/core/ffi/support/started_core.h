// A core started over a fresh database in a temporary folder, driven by envelopes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/ids.h"
#include "core/ffi/core.h"
#include "core/ffi/rpc.h"
#include "core/ffi/task_group.h"

namespace vostrel::ffi::testing {

class StartedCore : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  StartedCore()
      : dir_(std::filesystem::temp_directory_path() / ("vostrel-taskmod-" + base::UuidV4Hex())),
        dispatcher_(registry_, tasks_, [this](const base::Ctx&, std::string_view type, std::string_view payload) {
          std::lock_guard lk(eventsMu_);
          events_.push_back({std::string(type), json::parse(payload, nullptr, false)});
          eventsCv_.notify_all();
          return base::Status{};
        }) {
    std::filesystem::create_directories(dir_);
    auto core = StartCore(ctx_, (dir_ / "vostrel.db").string(), registry_, dispatcher_);
    if (!core)
      ADD_FAILURE() << core.error().code << ": " << core.error().error.message();
    else
      core_ = *core;
    // The start's background work (daily clean-ups of the logs among it) would race
    // with what a test writes: every test begins from a settled core.
    if (core_) {
      EXPECT_TRUE(core_->tasks->Wait(std::chrono::seconds(20)));
    }
  }
  ~StartedCore() override {
    if (core_) (void)StopCore(ctx_, *core_, dispatcher_);
    tasks_.Drain(std::chrono::seconds(20));
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The whole reply envelope of a method of `module`.
  // `trace` names an asynchronous call's result event.
  json callIn(const std::string& module, const std::string& method, const json& params,
              const std::string& trace = "") {
    json env = {{"module", module}, {"method", method}, {"params", params}};
    if (!trace.empty()) env["_trace_id"] = trace;
    last_ = dispatcher_.RPCCall(ctx_, env.dump());
    return json::parse(last_);
  }
  json call(const std::string& method, const json& params) { return callIn("Task", method, params); }
  // The reply's data, failing the test when the call failed.
  json dataIn(const std::string& module, const std::string& method, const json& params) {
    json r = callIn(module, method, params);
    EXPECT_TRUE(r.contains("data") && !r.contains("error"))
        << module << "." << method << " " << params.dump() << " -> " << last_;
    return r.value("data", json());
  }
  json data(const std::string& method, const json& params) { return dataIn("Task", method, params); }
  json create(const std::string& title, const json& extra = json::object()) {
    json p = {{"title", title}};
    p.update(extra);
    return data("Create", p);
  }
  std::string createUUID(const std::string& title, const json& extra = json::object()) {
    return create(title, extra).value("uuid", "");
  }

  // Closes the core and starts it again over the same database (settings read at start apply).
  void restart() {
    ASSERT_TRUE(StopCore(ctx_, *core_, dispatcher_));
    registry_.Clear();
    auto core = StartCore(ctx_, (dir_ / "vostrel.db").string(), registry_, dispatcher_);
    ASSERT_TRUE(core) << core.error().error.message();
    core_ = *core;
    EXPECT_TRUE(core_->tasks->Wait(std::chrono::seconds(20)));
  }
  // The payloads of the events of `type` sent so far.
  std::vector<json> eventsOf(const std::string& type) {
    std::lock_guard lk(eventsMu_);
    std::vector<json> out;
    for (const auto& [t, p] : events_)
      if (t == type) out.push_back(p);
    return out;
  }
  // The result event of the asynchronous call traced `requestID` (null after `timeout`).
  json awaitAsync(const std::string& requestID, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lk(eventsMu_);
    json found;
    eventsCv_.wait_for(lk, timeout, [&] {
      for (const auto& [t, p] : events_)
        if (t == "rpc_async_result" && p.is_object() && p.value("request_id", "") == requestID) {
          found = p;
          return true;
        }
      return false;
    });
    EXPECT_FALSE(found.is_null()) << "no result event for " << requestID;
    return found;
  }

  std::mutex eventsMu_;
  std::condition_variable eventsCv_;
  std::vector<std::pair<std::string, json>> events_;
  base::Ctx ctx_;
  std::filesystem::path dir_;
  Registry registry_;
  TaskGroup tasks_;
  Dispatcher dispatcher_;
  std::shared_ptr<CoreInstance> core_;
  std::string last_;
};

}  // namespace vostrel::ffi::testing
