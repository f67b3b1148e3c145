/*
 * Sets up what the benchmarks measure against: quiet logging, a temporary folder, a migrated
 * database and task rows. Setup steps that a benchmark cannot go on without print the reason and
 * abort, while the row fillers return a status for the caller to handle. InsertTask writes one
 * task at a time from C++ values, FillFlatTasks makes a whole flat tree inside SQLite, and LayTree
 * touches no database: it computes a shape and hands each task to a callback.
 */
#include "bench/support/bench_support.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/repository/sqlite/db/open.h"
#include "core/tclog/trace.h"

namespace vostrel::bench {

// Output and level are set on this context's own trace logger; the process-wide one is left to
// QuietStdLogger.
base::Ctx QuietCtx(std::string traceId, std::optional<int> level) {
  base::Ctx c = tclog::NewCtxWithId(std::move(traceId));
  tclog::TraceDataOf(c)->TraceLog->SetOutput(tclog::DiscardWriter());
  if (level) tclog::TraceDataOf(c)->TraceLog->SetLevel(*level);
  return c;
}

void QuietStdLogger(int level) {
  tclog::StdTraceLogger()->SetLevel(level);
}

// mkdtemp replaces the six X's in place, so it needs a writable string, and that same string then
// holds the name of the folder made.
std::filesystem::path MakeTempDir(std::string_view prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / fmt::format("{}-XXXXXX", prefix)).string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return tmpl;
}

// The error_code form reports a failed removal without throwing, as an exception leaving a
// destructor would end the process.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

double PeakRssMb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in KiB, so 204800 becomes 200.
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

sqlite::MigrateOptions QuietMigrate() {
  sqlite::MigrateOptions opts;
  opts.print = [](std::string_view) {};
  return opts;
}

std::shared_ptr<sqlite::Db> MigratedDb(const base::Ctx& ctx, const std::string& path, bool prepareTempDir) {
  auto db = sqlite::openDB(ctx, path, prepareTempDir);
  if (!db) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), db.error().message().c_str());
    std::abort();
  }
  if (auto s = sqlite::migrate(ctx, **db, QuietMigrate()); !s) {
    std::fprintf(stderr, "migrate %s: %s\n", path.c_str(), s.error().message().c_str());
    std::abort();
  }
  return *db;
}

// Writes the task row, then its tree row, as two statements; a caller that needs both or neither
// passes a transaction. Column names go into the SQL text as they are and must be real column
// names, while values are bound. With {{"status", 2}} the lists become "uuid, title, status" and
// "?, ?, ?".
base::Status InsertTask(const base::Ctx& ctx, sqlite::Executor& db, const TaskRow& row) {
  std::string names = "uuid, title", marks = "?, ?";
  sqlite::Binds binds{row.uuid, row.title};
  for (const auto& [name, value] : row.columns) {
    names += fmt::format(", {}", name);
    marks += ", ?";
    binds.add(value);
  }
  if (auto r = db.exec(ctx, fmt::format("INSERT INTO tasks ({}) VALUES ({})", names, marks), binds); !r)
    return base::Fail(r.error());
  sqlite::Binds tree{row.uuid, row.uuid, row.root, row.parent, row.depth, row.displayId};
  std::string sql =
      "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
      "VALUES (?, ?, ?, ?, ?, ?)";
  // The column is left out when there is no value, because binding null would bypass the schema's
  // default.
  if (row.sortOrder) {
    sql =
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id, sort_order) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)";
    tree.add(*row.sortOrder);
  }
  if (auto r = db.exec(ctx, sql, tree); !r) return base::Fail(r.error());
  return {};
}

base::Status FillFlatTasks(const base::Ctx& ctx, sqlite::Executor& db, int n) {
  // Counts from 1 to n inside SQLite, which spares a round trip per row. The first SELECT has no
  // condition, so t1 is made even for n below 1.
  const std::string series =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) + ") ";
  if (auto r = db.exec(ctx, "INSERT INTO tasks (uuid, title, status, points_centi, created_at, updated_at) " + series +
                                "SELECT 't' || i, 'task ' || i, 0, 10, 1718000000000 + i, 1718000000000 + i FROM n");
      !r)
    return base::Fail(r.error());
  if (auto r =
          db.exec(ctx, "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) " +
                           series +
                           "SELECT 't' || i, 't' || i, 't1', CASE WHEN i = 1 THEN NULL ELSE 't1' END, "
                           "CASE WHEN i = 1 THEN 0 ELSE 1 END, i FROM n");
      !r)
    return base::Fail(r.error());
  return {};
}

// For total 10, branching 2 and levels 4: root, then t1 and t2, then t3 to t6, and the leaves t7,
// t8 and t9 under t3, t4 and t5 at depth 3. `branching` must be at least 1. The strings passed to
// `add` are to be copied if they are needed after the call.
void LayTree(int64_t total, int branching, int levels,
             const std::function<void(const std::string& uuid, const std::string* parent, int depth)>& add) {
  int64_t count = 0;
  auto lay = [&](const std::string& uuid, const std::string* parent, int depth) {
    ++count;
    add(uuid, parent, depth);
  };
  lay("root", nullptr, 0);
  std::vector<std::vector<std::string>> layers = {{"root"}};
  for (int depth = 1; depth < levels - 1; ++depth) {
    std::vector<std::string> next;
    for (const std::string& parent : layers.back())
      for (int k = 0; k < branching && count < total; ++k) {
        next.push_back(fmt::format("t{}", count));
        lay(next.back(), &parent, depth);
      }
    layers.push_back(std::move(next));
  }
  const std::vector<std::string>& lastParents = layers.back();
  // Leaves go round the parents in turn. A layer is empty only once `total` has been reached, and
  // then this loop does not run, so the remainder is not taken by zero.
  for (size_t k = 0; count < total; ++k) {
    const std::string uuid = fmt::format("t{}", count);
    lay(uuid, &lastParents[k % lastParents.size()], levels - 1);
  }
}

}  // namespace vostrel::bench
