// The device-local database beside the main one: the assistant's chat and
// the activity logs, which never travel with the main file. It is checked at
// start, set aside when stale or damaged, made from the definitions the main
// database holds, and filled by a checked move of the rows still in the main
// database.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// The local file's schema version once its tables exist.
inline constexpr int kLocalSchemaVersion = 2;

// A local file written by a newer release (its version is above ours).
inline constexpr base::ErrorKind ErrLocalSchemaNewer{"local schema is newer"};

// `vostrel.db` -> `vostrel_local.db`; "file:" URIs keep their prefix and query.
[[nodiscard]] std::string LocalDBPath(const base::Ctx& ctx, const std::string& mainPath);

struct NormalizedPath {
  std::string path;
  bool inMemory = false;
};
// A "file:" URI reduced to its cleaned file path; other paths unchanged.
[[nodiscard]] NormalizedPath normalizeLocalPath(const base::Ctx& ctx, const std::string& path);

// Moves a local file of an older layout aside (".stale-<ms>"); returns the new
// path, or empty when nothing was moved.
[[nodiscard]] base::Result<std::string> ResetStaleLocalDB(const base::Ctx& ctx, const std::string& localPath);
// Moves a damaged local file and its side files aside (".corrupt-<ms>").
[[nodiscard]] base::Result<std::string> SelfHealLocal(const base::Ctx& ctx, const std::string& localPath);

[[nodiscard]] base::Result<std::shared_ptr<Db>> OpenLocal(const base::Ctx& ctx, const std::string& localPath);
// Creates the local tables (and missing columns, indexes) from the main
// database's definitions and sets the local version. A file of a newer
// version is refused (ErrLocalSchemaNewer) before anything in it changes.
[[nodiscard]] base::Status EnsureLocalSchema(const base::Ctx& ctx, Db& local, Db& main);

struct TableMoveStat {
  std::string Table;
  int64_t Rows = 0;      // rows read from the main database by the copy pass
  int64_t Inserted = 0;  // rows the local inserts added, both passes
  int64_t Deleted = 0;   // rows deleted from the main database
  std::chrono::milliseconds Duration{0};
  std::string Err;  // empty when the table moved cleanly
};

// The parent table of a local table (`chat_history` -> `chat_session`), or "".
[[nodiscard]] std::string_view localTableParent(std::string_view table);

struct MoveResult {
  std::vector<TableMoveStat> stats;  // in table order
  bool deletedAny = false;
  // Set only when the request was cancelled between tables.
  std::optional<base::Error> err;
};
// Copies the rows of the local tables out of the main database and deletes
// them there once the local file is seen to hold them. Problems stay in the
// statistics.
[[nodiscard]] MoveResult MoveLocalTables(const base::Ctx& ctx, Db& main, Db& local);

// The handle through which diagnostics read the local file.
struct LocalStore {
  std::shared_ptr<Db> db;
  std::string path;
  // Sizes of the file and its "-wal" file, 0 for a missing one.
  [[nodiscard]] std::pair<int64_t, int64_t> FileBytes(const base::Ctx& ctx) const;
  // Per-table usage; `fromDBStat` false when only row counts could be read.
  struct TableList {
    std::vector<domain::TableUsage> tables;
    bool fromDBStat = false;
  };
  [[nodiscard]] base::Result<TableList> Tables(const base::Ctx& ctx) const;
  [[nodiscard]] domain::VacuumResult Vacuum(const base::Ctx& ctx) const;
};
[[nodiscard]] LocalStore NewLocalStore(const base::Ctx& ctx, std::shared_ptr<Db> local, std::string path);

// The start-up sequence: path, stale check, open and ensure (with one
// self-heal and retry), then the move. Without a usable local file `db` is
// null and the chat and log repositories work on the main database.
struct LocalDatabase {
  std::shared_ptr<Db> db;
  std::string path;
  std::vector<TableMoveStat> moved;
  // Rows left the main database: the caller sets `pending_vacuum` to "1".
  bool deletedFromMain = false;
};
[[nodiscard]] LocalDatabase OpenLocalDatabase(const base::Ctx& ctx, const std::string& mainPath, Db& main);

}  // namespace vostrel::sqlite
