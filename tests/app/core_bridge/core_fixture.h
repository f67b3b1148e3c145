/*
 * Gives each test a fresh service wired to the fake core, with timers, events and log lines held
 * in members the test can drive or read. SetUp clears the fake core, hooks the console log and
 * builds the service, but does not start it; a test calls startCore or init itself.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/platform/platform_shim.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::testing {

// A CoreService over the fake core in this process, on a manual clock, with every log line kept.
class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeCore_Reset();
    app::AppLogger::setConsoleWriter([this](const std::string& line) {
      std::lock_guard lock(linesMu);
      lines.push_back(line);
    });
    makeCore();
  }

  // The log writer is detached first because it holds a raw pointer to the core. The gate is
  // opened before the core is destroyed, so that a call held there can finish.
  void TearDown() override {
    app::AppLogger::setCoreWriter(nullptr);
    app::AppLogger::setConsoleWriter(nullptr);
    FakeCore_OpenGate("slow");
    core.reset();
    FakeCore_Reset();
  }

  // Runs again on every makeCore. SetUp has already built one core from the default values, so a
  // test that changes a member read here must call makeCore afterwards.
  virtual app::CoreServiceDeps deps() {
    app::CoreServiceDeps d;
    d.bindings = *app::bindCoreExports(app::platform::loadCoreLibrary());
    d.timers = &timers;
    d.events = &events;
    d.activity = &activity;
    std::string logs = dir.path().toStdString() + "/logs";
    d.logDirectory = [logs] { return app::Result<std::string>(logs); };
    d.utcOffsetMinutes = [] { return 480; };
    return d;
  }

  void makeCore() {
    core.reset();
    core = std::make_unique<app::CoreService>(deps());
    app::CoreService* c = core.get();
    app::AppLogger::setCoreWriter([c](const app::LogRecord& r) { return c->logWrite(r); });
  }

  // A timeout is recorded as a test failure and also returned as an error, so the caller never
  // reads an unfinished future.
  template <class T>
  app::Result<T> await(app::Future<T> f, int timeoutMs = 10000) {
    if (!waitUntil([&] { return f.ready(); }, timeoutMs)) {
      ADD_FAILURE() << "future never completed";
      return std::unexpected(app::CoreError::plain("never completed"));
    }
    return f.result();
  }

  void startCore() {
    auto r = await(core->init(dbPath()));
    ASSERT_TRUE(r.has_value()) << r.error().text();
  }

  std::string dbPath() const { return dir.path().toStdString() + "/data/vostrel.db"; }

  bool logged(const std::string& fragment) {
    std::lock_guard lock(linesMu);
    for (const auto& l : lines) {
      if (l.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

  // RPC entries appear under their method, so filtering on "RPCCall" can yield
  // "System.SetSetting".
  std::vector<std::string> journalCalls(const std::string& call = "") {
    std::vector<std::string> out;
    for (const auto& e : fakeCoreJournal()) {
      if (call.empty() || e["call"] == call) out.push_back(e.contains("method") ? e["method"] : e["call"]);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the core goes before the timers, events and
  // activity it points to.
  QTemporaryDir dir;
  ManualTimers timers;
  app::EventBridge events;
  app::FfiActivity activity{timers};
  std::unique_ptr<app::CoreService> core;
  std::mutex linesMu;
  std::vector<std::string> lines;
};

}  // namespace vostrel::testing
