// File work around database files: folders, private copies and consistent
// snapshots of an open database.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// Flushes a file, or the folder that holds a name, to disk.
[[nodiscard]] base::Status syncPath(const std::string& path);
[[nodiscard]] base::Status syncFolderOf(const std::string& path);

// Renames `from` to `to`, replacing it in one step.
[[nodiscard]] base::Status renameFile(const std::string& from, const std::string& to);
// The same, then the folder flushed, so that after a power cut the name holds the one file or
// the other.
[[nodiscard]] base::Status renameDurably(const std::string& from, const std::string& to);

// Tests: asked before each rename and each flush of these helpers and before each block that
// copyFile writes, with the operation ("rename", "sync", "write") and its path; an errno
// returned fails that step as the disk would. Null: no gate.
using FileStepGate = std::function<int(std::string_view op, const std::string& path)>;
void setFileStepGate(FileStepGate gate);

}  // namespace vostrel::sqlite
