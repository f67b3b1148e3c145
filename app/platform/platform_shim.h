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

// Blocks of 4 MiB and more get mappings of their own for good. The C library otherwise serves
// blocks of up to 32 MiB from its heap once one such block was freed, and growing a heap block
// copies it whole: the document of a long description grows its text and its tables that way,
// tens of milliseconds of the interface thread a step. A grown mapping is moved, not copied.
// Called before the first window.
void keepLargeBlocksMapped();

}  // namespace vostrel::app::platform
