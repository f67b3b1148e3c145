#pragma once

#include <cstdint>
#include <string>

#include "app/channel/plugins.h"
#include "app/support/core_error.h"

namespace vostrel::app {

// Device-local stamps of the build that ran: "app_version", "app_previous_version",
// "app_last_upgrade_ms" and "app_last_open_ms".
Result<Unit> recordClientVersion(engine::PreferencesPlugin& prefs, const std::string& version, std::int64_t nowMs);

}  // namespace vostrel::app
