// Where the command-line configuration lives and how it is rewritten: every
// rewrite goes through Write, which replaces the file atomically (a private
// temporary file in the same folder renamed over it), so a reader never sees
// half a file and the key never sits in a file others can read.
#pragma once

#include <string>

#include "core/base/error.h"
#include "core/cliconfig/config.h"

namespace vostrel::cliconfig {

// $HOME/.config/vostrel-cli.json5, or empty when the home folder is unknown.
[[nodiscard]] std::string DefaultPath();

// Writes `cfg` to its SourcePath, or to `path` when it has none (`path` then
// becomes its SourcePath). A symbolic link is followed to the file it names
// (the link stays); missing folders are made with mode 0700; the file ends up
// with mode 0600. On failure the old file is untouched and no temporary file
// is left behind.
[[nodiscard]] base::Status Write(Config& cfg, const std::string& path);

// Reads the file for a rewrite: a missing file is an empty configuration
// with that path. Does not validate.
[[nodiscard]] base::Result<Config> loadForUpdate(const std::string& path);

// The stored login as the desktop application shows it; never the key itself.
struct AuthStatus {
  std::string Path;
  std::string Mode;
  std::string UID;
  std::string Env;
  bool HasKey = false;
  std::string KeyPrefix;  // the key's first 12 bytes (all of a shorter key)
};

[[nodiscard]] base::Result<AuthStatus> StatusOf(const std::string& path);

// Stores an APP-key login (mode "appkey", the given uid; an empty key keeps
// the stored one, an empty env keeps the stored env), validates and writes.
// Returns the path written.
[[nodiscard]] base::Result<std::string> ApplyAuth(const std::string& path, const std::string& env,
                                                  const std::string& uid, const std::string& key);

// Empties mode, uid and key (db_path and env stay) and rewrites the file; a
// missing file is left missing. Returns the path.
[[nodiscard]] base::Result<std::string> ClearAuth(const std::string& path);

}  // namespace vostrel::cliconfig
