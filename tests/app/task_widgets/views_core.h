/*
 * Runs one CoreService for the test program and records the JSON requests passing through its RPC
 * entry. The first `get` builds the instance: the constructor points the environment at a
 * temporary directory, loads the core library, puts `spyCall` in place of the real call and waits
 * for `init`. From then on `spyCall` appends to a list that `sent` filters and `clearSent`
 * empties, with one mutex guarding it across threads. A gtest environment closes the core after
 * the tests.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/platform/platform_shim.h"
#include "tests/app/support/test_support.h"

namespace vostrel::testing {

// The real core on a temporary HOME, started once for the program, with every request envelope
// kept so a test can read what a view sent.
class ViewsCore {
 public:
  static ViewsCore& get() {
    static ViewsCore* s = [] {
      auto* c = new ViewsCore();
      ::testing::AddGlobalTestEnvironment(new Closer(c));
      return c;
    }();
    return *s;
  }
  app::CoreService& core() { return *core_; }

  template <class T>
  static app::Result<T> wait(app::Future<T> f) {
    // A future not ready within the limit becomes an error result, so a stuck call fails its test
    // instead of hanging the run.
    if (!waitUntil([&] { return f.ready(); }, 30000)) return app::fail(app::CoreError::plain("never completed"));
    return f.result();
  }
  template <class T>
  static T value(app::Future<T> f) {
    auto r = wait(std::move(f));
    if (!r) throw std::runtime_error(r.error().text());
    return *r;
  }

  // The params of every request of `method` ("Task.Update") since the last clearSent.
  static std::vector<nlohmann::json> sent(const std::string& method) {
    std::lock_guard lock(mu());
    std::vector<nlohmann::json> out;
    for (const auto& e : envelopes()) {
      // An envelope with module "Task" and method "Update" matches "Task.Update"; a missing key
      // reads as empty. The params are copied, so they outlive `clearSent`.
      if (e.value("module", "") + "." + e.value("method", "") == method) out.push_back(e["params"]);
    }
    return out;
  }
  static void clearSent() {
    std::lock_guard lock(mu());
    envelopes().clear();
  }

 private:
  struct Closer : ::testing::Environment {
    explicit Closer(ViewsCore* c) : c(c) {}
    void TearDown() override {
      if (c->core_) (void)c->core_->close();
      c->core_.reset();
    }
    ViewsCore* c;
  };

  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<nlohmann::json>& envelopes() {
    static std::vector<nlohmann::json> v;
    return v;
  }
  static inline RPCCallFn realCall = nullptr;
  // Runs on the worker thread.
  static char* spyCall(char* envelope) {
    try {
      auto j = nlohmann::json::parse(envelope);
      std::lock_guard lock(mu());
      // The lock ends with this block, before the real call, so a slow request never blocks
      // `sent`. An envelope that fails to parse goes unrecorded but is still forwarded.
      envelopes().push_back(std::move(j));
    } catch (...) {
    }
    return realCall(envelope);
  }

  ViewsCore() {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
    app::CoreServiceDeps d;
    auto bound = app::bindCoreExports(app::platform::loadCoreLibrary());
    EXPECT_TRUE(bound) << bound.error().text();
    // Saved before the swap, and the swap comes before the bindings are copied into `d`; otherwise
    // the core would bypass the spy.
    realCall = bound->rpcCall;
    bound->rpcCall = &ViewsCore::spyCall;
    d.bindings = *bound;
    d.timers = &timers;
    d.events = &events;
    std::string logs = home.path().toStdString() + "/logs";
    d.logDirectory = [logs] { return app::Result<std::string>(logs); };
    core_ = std::make_unique<app::CoreService>(std::move(d));
    QDir(home.path()).mkpath("data");
    auto started = wait(core_->init(home.path().toStdString() + "/data/vostrel.db"));
    EXPECT_TRUE(started) << started.error().text();
  }

  QTemporaryDir home;
  app::QtTimers timers;
  app::EventBridge events;
  std::unique_ptr<app::CoreService> core_;
};

}  // namespace vostrel::testing
