// A core started over a fresh database in a temporary folder, driven by envelopes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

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
        dispatcher_(registry_, tasks_,
                    [](const base::Ctx&, std::string_view, std::string_view) { return base::Status{}; }) {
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
  json callIn(const std::string& module, const std::string& method, const json& params) {
    const json env = {{"module", module}, {"method", method}, {"params", params}};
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

  base::Ctx ctx_;
  std::filesystem::path dir_;
  Registry registry_;
  TaskGroup tasks_;
  Dispatcher dispatcher_;
  std::shared_ptr<CoreInstance> core_;
  std::string last_;
};

}  // namespace vostrel::ffi::testing
