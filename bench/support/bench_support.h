// What the benchmarks share: a request context whose log lines are rendered
// and discarded, temporary folders, a migrated database and the fillers of
// task rows with their tree rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/tclog/logger.h"

namespace vostrel::bench {

// Lines are rendered at `level` (none: the logger's own) and discarded, so
// the debug-only diagnostics stay out of the figures as they do for users.
[[nodiscard]] base::Ctx QuietCtx(std::string traceId, std::optional<int> level = tclog::LevelInfo);
// The process-wide logger, for benchmarks that run on a plain context.
void QuietStdLogger(int level);

// A new folder "<prefix>-XXXXXX" under the system's temporary folder; aborts
// when none can be made.
[[nodiscard]] std::filesystem::path MakeTempDir(std::string_view prefix);

// The same, removed with what it holds when the object goes (a static one: at exit).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) : path_(MakeTempDir(prefix)) {}
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The process's peak resident memory so far, in MB.
[[nodiscard]] double PeakRssMb();

// Migration that prints nothing.
[[nodiscard]] sqlite::MigrateOptions QuietMigrate();
// The database at `path` opened and brought to the current schema; aborts
// with the error when either fails.
[[nodiscard]] std::shared_ptr<sqlite::Db> MigratedDb(const base::Ctx& ctx, const std::string& path,
                                                     bool prepareTempDir = true);

// One task and its tree row. `columns` are further task columns with their
// values, e.g. {{"status", 2}, {"due_date", due}}; the schema's defaults fill
// the rest.
struct TaskRow {
  std::string uuid;
  std::string title;
  std::string root;                   // the tree's root; a root names itself
  std::optional<std::string> parent;  // none for a root
  int64_t depth = 0;
  int64_t displayId = 0;
  std::optional<int64_t> sortOrder;  // none: the schema's default
  std::vector<std::pair<std::string_view, sqlite::Value>> columns;
};
[[nodiscard]] base::Status InsertTask(const base::Ctx& ctx, sqlite::Executor& db, const TaskRow& row);

// `n` tasks "t1" … "t<n>" (title "task <i>", status 0, 0.1 points, created
// and updated at 1718000000000 + i): "t1" the root, every other one its child
// numbered i.
[[nodiscard]] base::Status FillFlatTasks(const base::Ctx& ctx, sqlite::Executor& db, int n);

// The shape of one tree of `total` tasks: "root" at depth 0, then full levels
// of `branching` children per task down to depth `levels - 2`, and the rest
// as leaves of depth `levels - 1` spread over the deepest full level. Tasks
// are named "t<k>" in the order they are laid out (the root is number 0).
void LayTree(int64_t total, int branching, int levels,
             const std::function<void(const std::string& uuid, const std::string* parent, int depth)>& add);

}  // namespace vostrel::bench
