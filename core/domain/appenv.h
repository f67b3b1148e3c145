// Process-wide values set once by start-up and read from any thread: the app
// time zone's offset and the name of the running program's platform.
#pragma once

#include <string>

namespace vostrel::domain {

// Minutes east of UTC; 0 (UTC) until start-up sets it.
void SetAppOffsetMinutes(int minutes);
[[nodiscard]] int AppOffsetMinutes();

// Empty in the desktop application, "cli" in the command-line tool.
void SetAppPlatform(std::string platform);
[[nodiscard]] std::string AppPlatform();
// The platform recorded in a change-log entry: "" gives "mac"; "cli", "ios",
// "mac" and "android" pass; any other name gives "".
[[nodiscard]] std::string ChangeLogPlatform();

}  // namespace vostrel::domain
