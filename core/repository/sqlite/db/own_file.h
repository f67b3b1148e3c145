// Whether a database file is one of Vostrel's data files before anything is written to it:
// another program's database (a browser's history, a small app's tasks) is refused as it is,
// while every file an older release left, and a new empty one, passes.
#pragma once

#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

inline constexpr base::ErrorKind ErrForeignDB{"database file is not a Vostrel data file"};
inline constexpr std::string_view kForeignCode = "DB_FOREIGN";

// "数据文件 <path> 不是 Vostrel 的数据文件……" with the code kForeignCode.
[[nodiscard]] base::Error ForeignError(const std::string& path);

// Reads the file's layout (its tables, the columns of a few, the user version) and refuses a
// file that holds tables but not Vostrel's:
// - a file without tables is a new one;
// - Vostrel never sets the user version of its data file;
// - every release keeps its versions in `schema_migrations (version, applied_at)`, and a file
//   at version 1 or later has `tasks` with its times, from 3 on `settings (key, value)`, from 4
//   on `task_tree`; at version 0 (the runner stopped before its first version) any other table
//   means `tasks` with its times;
// - a file from before the version table holds only the first releases' tables, `tasks` with
//   its times among them.
// A statement that fails for damage returns that error; any other failure leaves the judgement
// to the open, which says why.
[[nodiscard]] base::Status CheckOwnFile(const base::Ctx& ctx, Executor& db, const std::string& path);

}  // namespace vostrel::sqlite
