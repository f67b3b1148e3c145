#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/support/future.h"
#include "app/support/timers.h"

// Puts the command-line tool that ships beside the application into ~/.local/bin and reports
// its state: which version is there, whether its folder is on PATH, whether another copy shadows it.
namespace vostrel::app {

struct CliInstallState {
  bool installDue = false;
  std::string statusText = "—";
  std::optional<std::string> installedVersion;
  bool operator==(const CliInstallState&) const = default;
};

// A probe that does not answer within this time is killed and counts as no version.
inline constexpr std::int64_t kCliProbeTimeoutMs = 5000;

// The `vostrelcli` beside the running executable.
std::string bundledCliPath();
// "<home>/.local/bin"; "" for an empty home.
std::string cliFolderOf(const std::string& home);

// Runs `path version` (no shell) and answers the first major.minor.patch it prints; nothing when
// the file is missing, cannot run, exits non-zero, prints no version or outlives the time-out.
Future<std::optional<std::string>> readCliVersion(const std::string& path, Timers& timers,
                                                  std::int64_t timeoutMs = kCliProbeTimeoutMs);
int compareVersions(const std::string& a, const std::string& b);
CliInstallState resolveCliInstallState(const std::string& bundledVersion, const std::optional<std::string>& installed);
bool isLocalBinOnPath(const std::string& folder, const std::string& path);
std::vector<std::string> probeExistingClis(const std::string& path);
std::optional<std::string> findForeignCliOnPath(const std::vector<std::string>& found, const std::string& installedPath,
                                                const std::string& path);

// Copies the bundled tool over an older or missing installed one. Never fails: problems are logged.
struct CliInstallDeps {
  std::string bundledPath;
  std::string installPath;
  std::string home;
  Timers* timers = nullptr;
  std::int64_t probeTimeoutMs = kCliProbeTimeoutMs;
};
Future<Unit> installCliIfNeeded(CliInstallDeps deps);

// The copy itself: a temporary file beside the target, mode 0755, renamed into place.
Result<Unit> installCliFile(const std::string& from, const std::string& to);

}  // namespace vostrel::app
