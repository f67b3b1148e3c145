#pragma once

#include <QDateTime>

#include <optional>
#include <string>
#include <vector>

namespace vostrel::app {

// The newest pre-upgrade backup beside the database ("<file>.bak-v<version>-<yyyymmdd-hhmmss>"),
// ordered by the last 15 characters of the name.
std::optional<std::string> latestMigrationBackup(const std::string& dbPath);
// The database file and its "-wal" and "-shm" companions that exist, in that order.
std::vector<std::string> currentDbFiles(const std::string& dbPath);

// One entry of "startup-failure.log": time stamp, error, stack trace and an empty line.
std::string startupFailureEntry(const QDateTime& local, const std::string& error, const std::string& stack);
// Appends an entry to "startup-failure.log" in the log folder and gives the file; nothing when
// the folder or the file cannot be written.
std::optional<std::string> writeStartupFailureLog(const std::string& logFolder, const std::string& error,
                                                  const std::string& stack, const QDateTime& local);

}  // namespace vostrel::app
