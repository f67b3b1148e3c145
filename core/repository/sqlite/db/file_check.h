// Checks of a main database file before anything is written to it: an empty file, a file that
// is not a database or lost its end, a file from a newer release, and damaged pages of the
// main tables. Each refusal is an error of its own kind with a code, so the tool and the
// desktop can say in one sentence what happened and what to do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// A file of zero bytes where a database should be (a failed copy or sync).
inline constexpr base::ErrorKind ErrEmptyDB{"database file is empty"};
inline constexpr std::string_view kEmptyCode = "DB_EMPTY";
// A file whose recorded schema version is above the highest this build knows.
inline constexpr base::ErrorKind ErrNewerDB{"database file is from a newer version"};
inline constexpr std::string_view kNewerCode = "DB_NEWER";

// "这个数据文件来自更新版本的 Vostrel（数据版本 N，本程序最高支持 M），请升级后再打开"
[[nodiscard]] base::Error NewerError(int64_t version, int64_t highest);

// Reads only the file's size and header: an empty file, a file that does not begin as an
// SQLite database, or one shorter than its header says (with no log beside it that could
// still hold the rest) is refused. A path that is not a regular file is left to the open.
[[nodiscard]] base::Status CheckFileHeader(const std::string& path);

// The tables every screen and command reads, checked page by page with SQLite's quick check
// (structure of each b-tree page, cells and indexes, not a full cross-check). A table the file
// does not hold is skipped. Damage marks the connection damaged and is returned.
[[nodiscard]] base::Status CheckMainTables(const base::Ctx& ctx, Db& db);
// The same on a read-only connection of its own, so it can run beside the work's connection.
[[nodiscard]] base::Status CheckMainTablesOf(const base::Ctx& ctx, const std::string& path);

// Files up to this size are checked before the first statement that writes (a few
// milliseconds); a larger file's check (about half a second at 100,000 tasks) runs beside
// the work instead, and what it finds stops the writes from then on.
inline constexpr int64_t kCheckAtOnceBytes = 8 << 20;
[[nodiscard]] bool CheckAtOnce(const std::string& path);

}  // namespace vostrel::sqlite
