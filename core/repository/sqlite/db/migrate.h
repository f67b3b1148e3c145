// The schema migration runner: brings a database file to the current schema
// version, records every version it applies in `schema_migrations`, reports
// progress as lines on standard output and copies the file aside first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// Receives one progress line (without its newline).
using Printer = std::function<void(std::string_view)>;
// Writes the line and a newline to standard output.
void PrintToStdout(std::string_view line);

// The printer a running migration hands its coded steps through the context;
// a step prints with PrintMigrationLine (standard output when none is set).
[[nodiscard]] base::Ctx WithMigrationPrinter(const base::Ctx& ctx, Printer print);
void PrintMigrationLine(const base::Ctx& ctx, std::string_view line);

// A coded upgrade step: it decides by itself (markers, probes) whether its
// work is still to do, so it may run any number of times.
struct CodedStep {
  int version = 0;
  std::function<base::Status(const base::Ctx&, Db&)> run;
};

// The coded steps in the order the runner calls them (18, 14, 17, 19 … 68).
[[nodiscard]] const std::vector<CodedStep>& codedMigrationSteps();

struct MigrateOptions {
  // 0: every version; above 0: the walk stops after this version.
  int limit = 0;
  Printer print = PrintToStdout;
  // The coded steps; null means codedMigrationSteps().
  const std::vector<CodedStep>* steps = nullptr;
  // A file without any object is brought to the current schema in one transaction (one commit
  // instead of one per version), starting at version 69: the versions before it are recorded, not
  // run, as 69 drops all they build. Off, every version runs and commits on its own as on an
  // older file.
  bool newFileInOneTransaction = true;
  // Off for a working copy whose original the caller has already copied aside.
  bool backup = true;
};

// Brings the database to the current schema. Its own statements ignore the
// request's cancellation, so a cancelled request never cuts a migration short.
[[nodiscard]] base::Status migrate(const base::Ctx& ctx, Db& db, int limit = 0);
[[nodiscard]] base::Status migrate(const base::Ctx& ctx, Db& db, const MigrateOptions& opts);

// Runs the steps in order; the first failure reads "migration V%d: %w".
[[nodiscard]] base::Status applySteps(const base::Ctx& ctx, Db& db, const std::vector<CodedStep>& steps);

// "SELECT COALESCE(MAX(version), 0) FROM schema_migrations".
[[nodiscard]] base::Result<int64_t> CurrentSchemaVersion(const base::Ctx& ctx, Executor& db);

// Records a version with the current wall-clock time.
[[nodiscard]] base::Status recordMigration(const base::Ctx& ctx, Executor& ex, int version);

// The pre-migration copy ("<db>.bak-v<version>-<YYYYMMDD-hhmmss>"). True when a copy was made.
// A copy that could not be written is reported in `failed` (its partial file removed): the
// runner then changes nothing while versions are still to apply.
bool backupBeforeMigrate(const base::Ctx& ctx, Db& db, std::optional<base::Error>* failed = nullptr);

// The refusal of a migration whose backup could not be written: a full disk says how much space
// the upgrade needs. Its code is kBackupFailedCode.
inline constexpr base::ErrorKind ErrMigrationBackup{"pre-migration backup failed"};
inline constexpr std::string_view kBackupFailedCode = "MIGRATE_BACKUP_FAILED";
[[nodiscard]] base::Error MigrationBackupError(const base::Error& cause, int64_t fileBytes);

// Removes leftovers of interrupted copies and all but the two newest backups.
// While `keepOriginals` holds, the oldest backup of every from-version stays
// too, so repeated failing migrations never prune the only copy of the
// untouched file.
void pruneMigrationBackups(const base::Ctx& ctx, const std::string& dbPath, bool keepOriginals);
// The stamp of a backup name: its last 15 characters (a shorter name is its own).
[[nodiscard]] std::string_view backupStamp(std::string_view name);

// ---- the schema steps of versions 11 and 69 to 72 -------------------------------

[[nodiscard]] base::Status migrateV11(const base::Ctx& ctx, Db& db, const Printer& print = PrintToStdout);

// Probes of the layouts that versions 69, 71 and 72 produce; false on any error.
[[nodiscard]] bool targetSchemaInPlace(const base::Ctx& ctx, Executor& db);
[[nodiscard]] bool v71SchemaInPlace(const base::Ctx& ctx, Executor& db);
[[nodiscard]] bool v72SchemaInPlace(const base::Ctx& ctx, Executor& db);

// Refuses version 69 on a database whose tasks, chat_history, settings,
// task_comments or tags hold rows.
[[nodiscard]] base::Status assertV69SafeToRun(const base::Ctx& ctx, Executor& db);
[[nodiscard]] base::Status applyV69Atomically(const base::Ctx& ctx, Db& db, std::string_view schemaText);
[[nodiscard]] base::Status applyV71Atomically(const base::Ctx& ctx, Db& db);
[[nodiscard]] base::Status applyV72Atomically(const base::Ctx& ctx, Db& db);

struct V72Edge {
  std::string taskUUID;
  std::string tagUUID;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::string fieldHLC;
};
[[nodiscard]] base::Result<int64_t> backfillV72(const base::Ctx& ctx, Tx& tx);
[[nodiscard]] base::Result<std::vector<V72Edge>> readV72Batch(const base::Ctx& ctx, Tx& tx, int64_t offset);
// The stamp of a task's tag set ("0.0." when it has none or it is unreadable).
[[nodiscard]] std::string v72StampOf(const base::Ctx& ctx, std::string_view taskUUID, std::string_view fieldHLC);

// ---- fix-ups of databases from before the uuid keys ------------------------------

[[nodiscard]] base::Status ensureSchemaV2(const base::Ctx& ctx, Db& db, const Printer& print);
[[nodiscard]] base::Status ensureTaskColumns(const base::Ctx& ctx, Db& db, const Printer& print);
[[nodiscard]] base::Status ensureMigrationV8Recorded(const base::Ctx& ctx, Db& db, const Printer& print);

}  // namespace vostrel::sqlite
