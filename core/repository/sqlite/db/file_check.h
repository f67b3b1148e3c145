// Checks of a main database file before anything is written to it: an empty file, a file that
// is not a database or lost its end, a file from a newer release, and damaged pages of any
// table. Each refusal is an error of its own kind with a code, so the tool and the
// desktop can say in one sentence what happened and what to do.
#pragma once

#include <cstdint>
#include <optional>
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
// still hold the rest) is refused, and so is one marked damaged (below). A path that is not a
// regular file is left to the open.
[[nodiscard]] base::Status CheckFileHeader(const std::string& path);

// Every table and index of the file, page by page, with SQLite's quick check: the structure of
// each b-tree page, its cells and indexes, the free list and that no page is used twice or
// never (not a cross-check of indexes against rows). The first fault found marks the
// connection damaged and is returned.
[[nodiscard]] base::Status CheckTables(const base::Ctx& ctx, Db& db);
// The same on a read-only connection of its own, so it can run beside the work's connection.
[[nodiscard]] base::Status CheckTablesOf(const base::Ctx& ctx, const std::string& path);

// What the file system says of a database file and of its log (device, inode, size, change
// times): any write to either, by any program, a copy over it or a log put beside it changes it.
// None for a path that is not a plain file (in memory, a URI).
struct FileState {
  std::string text;
  bool operator==(const FileState&) const = default;
};
[[nodiscard]] std::optional<FileState> StateOf(const std::string& path);

// The clean mark: the state of the file when a check last found it whole, kept in its `tmp`
// folder. While the file is in that state the check need not run again, so a file is checked
// once per change that no checked writer of ours made, not before every command.
[[nodiscard]] bool MarkedClean(const std::string& path);
void MarkClean(const std::string& path, const FileState& state);
// The damage mark, in the same place: the file as it was when damage was found in it. While it
// holds, CheckFileHeader refuses the file at once, whatever its size, so a large file the
// desktop found damaged is refused by the tool too.
void MarkDamaged(const std::string& path);
[[nodiscard]] bool MarkedDamaged(const std::string& path);

struct CheckOutcome {
  bool ran = false;  // false: the mark held
  // The connection's PRAGMA data_version when the file was found whole: while it stays, no
  // other connection has written since.
  std::optional<int64_t> dataVersion;
};
// CheckTables, unless the mark says the file has not changed since a check found it whole; a
// clean check marks the state the file was in when it began.
[[nodiscard]] base::Result<CheckOutcome> CheckUnlessMarked(const base::Ctx& ctx, Db& db, const std::string& path);

// Files up to this size are checked at once, before the first statement (a few
// milliseconds); a larger file's check (about half a second at 100,000 tasks) runs beside the
// desktop's first screen instead, and what it finds stops the writes from then on. Either
// only when the clean mark does not hold.
inline constexpr int64_t kCheckAtOnceBytes = 8 << 20;
[[nodiscard]] bool CheckAtOnce(const std::string& path);

}  // namespace vostrel::sqlite
