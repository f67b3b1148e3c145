/*
 * Builds the sync engine from the session's repositories and installs it, behind the key guard, as
 * the run's sync port; it does nothing when a port exists, server sync is off or no task
 * repository is open.
 */
#include "cli/server_sync.h"

#include "cli/engine_sync.h"
#include "cli/sync.h"
#include "core/cloud/transport.h"
#include "core/sync/sync_service.h"

namespace vostrel::cli {

namespace {

cloud::SrvrpcTransport::BearerFn bearerSource(const App& app) {
  if (!app.config || app.config->Auth.Mode != cliconfig::kModeAppKey || app.config->Auth.Key.empty()) return nullptr;
  // The key is copied into the closure, so the transport does not depend on the App staying alive.
  return [key = app.config->Auth.Key](const base::Ctx&, std::string_view) -> base::Result<std::string> {
    return key;
  };
}

}  // namespace

void WireServerSync(App& app) {
  if (app.rt.sync || !app.rt.serverSync || !app.s.taskRepo) return;
  Session& s = app.s;
  auto transport = std::make_shared<cloud::SrvrpcTransport>(bearerSource(app), nullptr);
  auto engine = std::make_shared<sync::SyncService>(s.taskRepo, s.users, s.settings, transport);
  engine->SetTagRepository(s.tagRepo);
  engine->SetTeammateRepository(s.teammateRepo);
  engine->SetEntityTagRepository(s.entityTagRepo);
  if (app.rt.nowMs) engine->SetClock(app.rt.nowMs);
  s.engine = engine;
  app.rt.sync = GuardedSync(app, NewEngineSync(engine));
}

}  // namespace vostrel::cli
