#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/sync/cloud_number_watch.h"
#include "app/sync/controller.h"
#include "app/sync/loop_events.h"
#include "app/sync/poller.h"
#include "app/sync/progress_store.h"
#include "app/sync/sync_migration.h"
#include "app/sync/sync_mode.h"
#include "app/sync/sync_status.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::testing {

// The sync client's process-wide objects on a manual clock, made fresh for each test, over a
// core service that never reaches a core: every core-facing step is replaced by the test.
class SyncClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAll();
    stopCalls.clear();
    timers_ = std::make_unique<ManualTimers>();
    events_ = std::make_unique<app::EventBridge>();
    app::CoreServiceDeps d;
    d.timers = timers_.get();
    d.events = events_.get();
    core = std::make_unique<app::CoreService>(std::move(d));
    controller = &app::SyncController::make(*core, &prefs, *timers_);
    loops = &app::SyncLoopEvents::instance();
    status = &app::SyncStatus::instance();
    controller->installLoopHooks(*events_);
    controller->progressFn = [] { return app::Future<app::SyncLocalProgress>::done(app::SyncLocalProgress{}); };
    controller->stopLoopFn = [this](bool wait) {
      stopCalls.push_back(wait);
      return app::Future<bool>::done(true);
    };
  }
  void TearDown() override {
    resetAll();
    core.reset();
    events_.reset();
    timers_.reset();
  }
  static void resetAll() {
    app::SyncController::resetForTest();
    app::SyncProgressStore::resetForTest();
    app::SyncLoopEvents::resetForTest();
    app::CloudNumbers::resetForTest();
    app::SyncStatus::resetForTest();
    app::SyncMode::resetForTest();
    app::HeadPoller::resetForTest();
    app::SyncPollConfig::resetForTest();
    app::SyncMigration::resetForTest();
  }

  // One event as the core sends it, through the bridge.
  void send(const std::string& type, const nlohmann::json& payload) {
    events_->dispatch(nlohmann::json{{"type", type}, {"payload", payload}}.dump());
  }
  app::StatusIslandState island() const { return status->controller().state(); }

  ManualTimers& timers() { return *timers_; }
  app::EventBridge& events() { return *events_; }

  // Made fresh with each set-up, so nothing of an earlier case can fire into a later one.
  std::unique_ptr<ManualTimers> timers_;
  std::unique_ptr<app::EventBridge> events_;
  FakePreferences prefs;
  std::unique_ptr<app::CoreService> core;
  app::SyncController* controller = nullptr;
  app::SyncLoopEvents* loops = nullptr;
  app::SyncStatus* status = nullptr;
  std::vector<bool> stopCalls;
};

}  // namespace vostrel::testing
