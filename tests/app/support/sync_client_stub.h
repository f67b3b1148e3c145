#pragma once

#include "app/state/sync_client.h"

namespace vostrel::testing {

// The members a test's sync client seldom cares about: no loop to stop, no automatic round,
// counters the test raises itself, no cloud numbers.
class SyncClientStub : public app::SyncClient {
 public:
  app::Future<app::Unit> stopLoop(bool) override { return app::Future<app::Unit>::done(app::ok()); }
  bool consumeAutoSyncSlot() override { return false; }
  app::Observable<std::int64_t>& revision() override { return dataRevision; }
  app::Observable<std::int64_t>& tagsRevision() override { return tags; }
  app::CloudNumberWatch& cloudNumbers() override { return numbers; }

  app::Observable<std::int64_t> dataRevision{0}, tags{0};
  app::NoCloudNumberWatch numbers;
};

}  // namespace vostrel::testing
