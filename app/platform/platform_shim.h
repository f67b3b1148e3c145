#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/support/core_error.h"

// The one place where the interface reads its environment, finds its folders and reaches the
// core's exports in the running process.
namespace vostrel::app::platform {

// Finds a symbol of the running process (the core library is linked into the executable).
std::function<void*(const char*)> loadCoreLibrary();

// The application-support folder: $XDG_DATA_HOME (else $HOME/.local/share) with
// "com.calvessio.vostrel" appended.
Result<std::string> applicationSupportDirectory();
// The application-support folder with "/logs" appended.
Result<std::string> logDirectory();
std::string temporaryDirectory();
// The user's documents folder.
std::string documentsDirectory();

// HOME when set and not empty, else USERPROFILE, else "".
std::string homeDirEnv();
std::string pathEnv();
std::optional<std::string> showWindowEnv();
std::optional<std::string> showTabEnv();
// A raw device identifier of the platform; none on this platform.
std::string deviceRawID();

}  // namespace vostrel::app::platform
