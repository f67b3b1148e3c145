// File work around database files: folders, private copies and consistent
// snapshots of an open database.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// Creates the folder and its missing parents with `mode` (before the umask).
[[nodiscard]] base::Status MakeDirs(const std::filesystem::path& dir, mode_t mode);

// Copies a file byte for byte: the destination is created (or truncated)
// readable by its owner only, flushed to disk and closed.
[[nodiscard]] base::Status copyFile(const base::Ctx& ctx, const std::string& src, const std::string& dst);

// A consistent copy of an open database (the committed state, WAL included)
// written to `tmp` (owner-only) and renamed to `dst` once complete. `tmp` is
// removed on failure.
[[nodiscard]] base::Status snapshotDatabase(const base::Ctx& ctx, Db& db, const std::string& tmp,
                                            const std::string& dst);

}  // namespace vostrel::sqlite
