// Preparing a run before a command's action: the configuration file, the
// database path and environment, the log file, opening (or offering to
// create) the database, the structure probe, the WAL switch, the wiring of
// repositories and services and the identity guard.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.h"
#include "core/base/error.h"
#include "core/cliconfig/config.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::cli {

// The JSON5 file the load errors show as an example.
[[nodiscard]] std::string ExampleConfigFile();

// Loads `explicitPath`, else `defaultPath`; no configuration when neither is
// given or the default file does not exist.
[[nodiscard]] base::Result<std::optional<cliconfig::Config>> LoadConfig(const std::string& explicitPath,
                                                                        const std::string& defaultPath);

// --db, then VOSTREL_DB, then the configuration's db_path, then ~/.vostrel/vostrel.db.
[[nodiscard]] std::string ResolveDBPath(App& app, const std::string& flagValue);

[[nodiscard]] base::Status Bootstrap(App& app, bool askToCreate);
[[nodiscard]] base::Status CreateDatabase(App& app, const std::string& path);
[[nodiscard]] base::Status EnsureSyncSchema(App& app, sqlite::Db& db, const std::string& path);
// "table.column" or "table" of every required structure that is missing.
[[nodiscard]] base::Result<std::vector<std::string>> MissingSchema(App& app, sqlite::Db& db, const std::string& path);
// The column names of a table's stored definition as sqlite_master keeps it
// ("CREATE TABLE name (column definitions, table constraints)", columns added
// later included); none when the text is not of that form.
[[nodiscard]] std::optional<std::vector<std::string>> ColumnsOfTableDefinition(std::string_view sql);
[[nodiscard]] base::Status EnsureWALMode(App& app, sqlite::Db& db, const std::string& path);
[[nodiscard]] base::Status BackupBeforeWAL(App& app, sqlite::Db& db, const std::string& path);
// Wires the repositories and services over an open database.
void WireSession(App& app, std::shared_ptr<sqlite::Db> db);

// The library owner: current_user_uuid, and whether its users row is missing.
struct LibraryOwner {
  std::string uuid;
  bool dangling = false;
};
[[nodiscard]] base::Result<LibraryOwner> CurrentLibraryOwner(App& app);
[[nodiscard]] base::Status CheckIdentity(App& app);
// Makes the push owner the library's owner (its users row and current_user_uuid).
[[nodiscard]] base::Status AlignOwner(App& app);

// The initVostrel command.
[[nodiscard]] base::Status RunInitVostrel(App& app);

}  // namespace vostrel::cli
