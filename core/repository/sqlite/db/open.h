// Where the main database lives and how a database file is opened: one
// connection, foreign keys on, a busy time-out that is read back, WAL for a
// new file and, for the main database, a private temporary folder.
#pragma once

#include <memory>
#include <string>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

inline constexpr int kBusyTimeoutMs = 5000;

// ~/.vostrel/vostrel.db; empty when the home folder is unknown.
[[nodiscard]] std::string DefaultDBPath(const base::Ctx& ctx);

// The opening routine shared by the main and the device-local database and
// the maintenance paths. Fails only for the open itself, foreign keys and the
// busy time-out; WAL and the temporary folder are only logged when they fail.
[[nodiscard]] base::Result<std::shared_ptr<Db>> openDB(const base::Ctx& ctx, const std::string& path,
                                                       bool prepareTempDir);

// Opens the main database for work: an old layout is rebuilt first (a
// failure reads "schema rebuild: %w" and nothing is opened), then the file is
// opened and the task-tag edges are brought into line with their mirror (a
// failure there is only logged).
[[nodiscard]] base::Result<std::shared_ptr<Db>> Open(const base::Ctx& ctx, const std::string& path);

// Puts a database file (a copy about to be read) into WAL mode and closes it.
[[nodiscard]] base::Status SnapshotWAL(const base::Ctx& ctx, const std::string& path);

namespace detail {
// `holdsTables`: the file is known to hold tables, so its journal mode stays.
base::Status applyPragmas(const base::Ctx& ctx, Db& db, const std::string& path, bool holdsTables = false);
base::Status enableWALIfNew(const base::Ctx& ctx, Db& db, const std::string& path);
void prepareTempDir(const base::Ctx& ctx, Db& db, const std::string& path);
}  // namespace detail

}  // namespace vostrel::sqlite
