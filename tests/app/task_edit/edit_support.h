#pragma once

#include <map>
#include <set>

#include "app/state/sync_client.h"
#include "tests/app/support/sync_client_stub.h"

namespace vostrel::testing {

// A sync client whose next round the test scripts.
class ScriptedSync final : public SyncClientStub {
 public:
  bool enabled() const override { return on; }
  app::Future<bool> enterAccount(const std::string&, const std::string&) override {
    return app::Future<bool>::done(false);
  }
  app::Future<app::Unit> leaveAccount() override { return app::Future<app::Unit>::done(app::ok()); }
  app::Future<app::SyncRunSummary> runOnce(app::SyncRoundTrigger trigger) override {
    triggers.push_back(trigger);
    // The trigger is recorded first, so a held round is counted as well. While held is set, the
    // caller waits until the test resolves pending.
    if (held) return pending.future();
    return app::Future<app::SyncRunSummary>::done(next);
  }
  bool on = true;
  bool held = false;
  app::SyncRunSummary next;
  app::Promise<app::SyncRunSummary> pending;
  std::vector<app::SyncRoundTrigger> triggers;
};

// Numbers the test hands out, and the watch's writes it records.
class ScriptedNumbers final : public app::CloudNumberWatch {
 public:
  app::Observable<std::int64_t>& tick() override { return tick_; }
  app::Observable<std::int64_t>& revision() override { return revision_; }
  bool isWaiting(const std::string& uuid) const override { return waiting.contains(uuid); }
  std::optional<std::int64_t> receivedDisplayId(const std::string& uuid) const override {
    auto it = received.find(uuid);
    // No entry gives nullopt, which keeps "nothing received" apart from any number.
    if (it == received.end()) return std::nullopt;
    return it->second.first;
  }
  bool receivedDidOffline(const std::string& uuid) const override {
    auto it = received.find(uuid);
    return it != received.end() && it->second.second;
  }
  std::set<std::string> waiting;
  std::set<std::string> resolved;
  // The number, then whether it was received offline.
  std::map<std::string, std::pair<std::int64_t, bool>> received;
  std::map<std::string, std::pair<std::int64_t, bool>> remembered;

 private:
  app::Observable<std::int64_t> tick_{0};
  app::Observable<std::int64_t> revision_{0};
};

}  // namespace vostrel::testing
