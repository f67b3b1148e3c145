#pragma once

#include <string>

#include "app/core_bridge/core_service.h"

namespace vostrel::app {

// The folder part of a database path: the text before its last "/"; the whole path when it
// has no "/" or only a leading one.
std::string databaseFolder(const std::string& dbPath);

// Registers this device with the core and hands it the device model. Never fails.
Future<Unit> ensureDeviceIdentity(CoreService& core, const std::string& dbPath, const std::string& rawId);

}  // namespace vostrel::app
