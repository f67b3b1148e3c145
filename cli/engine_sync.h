// The tool's cloud sync port over the sync engine: a round is one run of the
// engine, and a root bootstrap still to come asks for a full round.
#pragma once

#include <memory>

#include "cli/runtime.h"
#include "core/sync/sync_service.h"

namespace vostrel::cli {

[[nodiscard]] std::shared_ptr<CloudSync> NewEngineSync(std::shared_ptr<sync::SyncService> engine);

}  // namespace vostrel::cli
