// The rebuild of old databases. A file left at a version from 1 to 68 holds
// data in a historical layout that version 69 may not replace in place: it is
// first brought to version 66..68 in place, then copied into a fresh file
// with the current schema beside it ("<db>.rebuild"), checked, and swapped
// in; the old file stays as "<db>.pre-rebuild.bak".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/crypto/secretbox.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/migrate.h"

namespace vostrel::sqlite {

[[nodiscard]] inline std::string RebuildTempPath(const std::string& path) {
  return path + ".rebuild";
}
[[nodiscard]] inline std::string PreRebuildBackupPath(const std::string& path) {
  return path + ".pre-rebuild.bak";
}
// The copy of the old file that is brought to the rebuild's starting version while the old
// file stays as it was.
[[nodiscard]] inline std::string RebuildSourcePath(const std::string& path) {
  return path + ".rebuild-old";
}

struct RebuildOptions {
  // Seals the assistant's key copied out of an old `ai_config` row; null uses
  // the key file of the user's configuration folder.
  std::shared_ptr<crypto::SecretBox> box;
  // Progress lines of the migrations the rebuild runs.
  Printer print = PrintToStdout;
};

// Rebuilds the database at `dsn` when it has an old layout; no error when
// nothing is to be done (version 0, 69 and above, in memory, no file).
[[nodiscard]] base::Status rebuildIfNeeded(const base::Ctx& ctx, const std::string& dsn,
                                           const RebuildOptions& opts = {});

// Whether a file at this schema version has an old layout that is rebuilt.
[[nodiscard]] bool LayoutNeedsRebuild(int64_t version);

// The schema version of a database file, read without changing it.
[[nodiscard]] base::Result<int64_t> ReadSchemaVersion(const base::Ctx& ctx, const std::string& dsn);
[[nodiscard]] base::Result<int64_t> readSchemaVersion(const base::Ctx& ctx, const std::string& path);

// Whether the attached old database ("old") has the table.
[[nodiscard]] base::Result<bool> legacyTableExists(const base::Ctx& ctx, Executor& db, std::string_view table);

// Switches foreign keys and reads the switch back (it is silently ignored
// inside a transaction).
[[nodiscard]] base::Status setForeignKeys(const base::Ctx& ctx, Executor& db, bool on);

struct SoftDeleteCounts {
  int64_t oldRows = 0;
  int64_t newRows = 0;
};
[[nodiscard]] base::Result<SoftDeleteCounts> softDeleteCounts(const base::Ctx& ctx, Executor& db,
                                                              std::string_view table);

// Brings the old file to version 66..68 in place; true when it turned out to
// hold the target schema already. A working copy makes no backup of its own and keeps no log.
[[nodiscard]] base::Result<bool> normalizeLegacyForRebuild(const base::Ctx& ctx, const std::string& path,
                                                           const Printer& print, bool workingCopy = false);

// The steps of the copy, on the fresh database with the old one attached as "old".
[[nodiscard]] base::Status copyLegacyData(const base::Ctx& ctx, Db& db, const RebuildOptions& opts);
[[nodiscard]] base::Status backfillRebuiltEntityTags(const base::Ctx& ctx, Db& db);
[[nodiscard]] base::Status copyLegacyAIConfig(const base::Ctx& ctx, Executor& db, int64_t now,
                                              const RebuildOptions& opts);
[[nodiscard]] base::Status validateRebuilt(const base::Ctx& ctx, Executor& db);

// Removes the copies the migration of the temporary file left beside it.
void removeTempBackups(const base::Ctx& ctx, const std::string& tempPath);

}  // namespace vostrel::sqlite
