/*
 * Stands in for the number watch and the sync client, and builds task records, so that widget
 * tests set each answer themselves. The watch answers from two public containers, and its
 * observers are told through the revision. The sync client returns finished futures, and switching
 * its flag notifies nobody, so a test sets it before the widget reads it.
 */
#pragma once

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/models/task.h"
#include "tests/app/support/sync_client_stub.h"

namespace vostrel::testing {

// A number watch the test fills: uuids waiting, numbers arriving.
class FakeNumberWatch final : public app::CloudNumberWatch {
 public:
  app::Observable<std::int64_t>& tick() override { return tick_; }
  app::Observable<std::int64_t>& revision() override { return revision_; }
  bool isWaiting(const std::string& uuid) const override { return waiting.contains(uuid); }
  std::optional<std::int64_t> receivedDisplayId(const std::string& uuid) const override {
    auto it = received.find(uuid);
    if (it == received.end()) return std::nullopt;
    return it->second.first;
  }
  bool receivedDidOffline(const std::string& uuid) const override {
    auto it = received.find(uuid);
    return it != received.end() && it->second.second;
  }
  // Both containers are updated before the revision is raised, so an observer that reads back at
  // once finds the uuid no longer waiting and its number present.
  void arrive(const std::string& uuid, std::int64_t number, bool offline) {
    waiting.erase(uuid);
    received[uuid] = {number, offline};
    revision_.set(revision_.value() + 1);
  }

  std::set<std::string> waiting;
  std::map<std::string, std::pair<std::int64_t, bool>> received;

 private:
  app::Observable<std::int64_t> tick_{0};
  app::Observable<std::int64_t> revision_{0};
};

// A sync client whose mode the test switches.
class FakeSync final : public SyncClientStub {
 public:
  bool enabled() const override { return on; }
  app::Future<bool> enterAccount(const std::string&, const std::string&) override {
    return app::Future<bool>::done(false);
  }
  app::Future<app::Unit> leaveAccount() override { return app::Future<app::Unit>::done(app::ok()); }
  app::Future<app::SyncRunSummary> runOnce(app::SyncRoundTrigger) override {
    return app::Future<app::SyncRunSummary>::done(app::SyncRunSummary::skippedRound());
  }
  bool on = true;
};

// A task record from JSON keys.
inline app::Task taskOf(nlohmann::json extra) {
  nlohmann::json j{{"id", 1}, {"uuid", "u-1"}, {"title", "任务"}, {"created_at", 1741327509000},
                   {"updated_at", 1741327509000}};
  // The test's keys are laid over the defaults, replacing those with the same name: {"id", 5}
  // gives id 5 and keeps uuid "u-1".
  j.update(extra);
  return app::Task::fromJson(j);
}

}  // namespace vostrel::testing
