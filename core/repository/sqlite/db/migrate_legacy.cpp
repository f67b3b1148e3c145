// Fix-ups of databases written before the uuid keys, run while the target
// schema is not in place.
#include <cctype>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/probes.h"

namespace vostrel::sqlite {

namespace {

// The layout that ensureSchemaV2 gives a tasks table with text ids. It has no star, starred_at or
// completed_at; those are in the list that ensureTaskColumns adds while version 11 is not
// recorded.
constexpr std::string_view kTasksV1 = R"sql(CREATE TABLE tasks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL DEFAULT '',
  description TEXT,
  prerequisite TEXT,
  planned_start INTEGER,
  planned_end INTEGER,
  actual_effort REAL DEFAULT 0,
  assignee TEXT,
  status INTEGER DEFAULT 0,
  priority INTEGER DEFAULT 0,
  start_date INTEGER,
  due_date INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
))sql";

// UNIQUE on task_id allows one tree row per task, and the CHECK refuses a depth outside 0 to 5, so
// a row of depth 6 cannot be copied in.
constexpr std::string_view kTaskTreeV4 = R"sql(CREATE TABLE task_tree (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL UNIQUE REFERENCES tasks(id) ON DELETE CASCADE,
  root_task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  parent_task_id INTEGER REFERENCES tasks(id) ON DELETE CASCADE,
  depth INTEGER NOT NULL CHECK(depth BETWEEN 0 AND 5),
  sort_order INTEGER DEFAULT 0
))sql";

struct ColumnInfo {
  std::string name;
  std::string type;
  bool pk = false;
};

// Unlike migration::MasterHasTable, a failed look-up reads as "no table".
bool legacyHasTable(const base::Ctx& ctx, Executor& db, std::string_view table) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name = ?", {table});
  return n && *n > 0;
}

// Fields 1, 2 and 5 of a table_info row are name, declared type and place in the primary key,
// where 0 means not a key column. A table that does not exist yields an empty list, not an error.
// The name is pasted into the statement, so pass fixed names only.
base::Result<std::vector<ColumnInfo>> TableInfo(const base::Ctx& ctx, Executor& db, std::string_view table) {
  auto rows = db.queryAll(ctx, "PRAGMA table_info(" + std::string(table) + ")");
  if (!rows) return base::Fail(rows.error());
  std::vector<ColumnInfo> out;
  for (const auto& r : *rows) out.push_back(ColumnInfo{r.text(1), r.text(2), r.int64(5) != 0});
  return out;
}

// Compares the whole declared type without regard to case: "text" matches, "VARCHAR" does not. The
// cast to unsigned char is needed because toupper is undefined for negative values.
bool IsText(const std::string& type) {
  std::string up;
  for (char c : type) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return up == "TEXT";
}

// The result points into cols, so it is valid only while that vector lives unchanged. Names must
// match in case too.
const ColumnInfo* Find(const std::vector<ColumnInfo>& cols, std::string_view name) {
  for (const auto& c : cols)
    if (c.name == name) return &c;
  return nullptr;
}

base::Status execLegacy(const base::Ctx& ctx, Executor& ex, std::string_view sql) {
  auto r = ex.exec(ctx, sql);
  if (!r) return base::Fail(r.error());
  return {};
}

}  // namespace

// Decides from the declared column types alone whether tasks, task_tree or both need rebuilding,
// then does it in one transaction. Tables of the version 11 layout pass untouched: their id is an
// integer key and the tree columns carry other names.
base::Status ensureSchemaV2(const base::Ctx& ctx, Db& db, const Printer& print) {
  bool rebuildTasks = false, rebuildTree = false;
  // Kept beyond the probe because the copy inside the transaction chooses its columns by the old
  // layout.
  std::vector<ColumnInfo> oldTasks;
  if (legacyHasTable(ctx, db, "tasks")) {
    if (auto cols = TableInfo(ctx, db, "tasks")) {
      oldTasks = *cols;
      const ColumnInfo* id = Find(oldTasks, "id");
      rebuildTasks = id && IsText(id->type);
    }
  }
  if (legacyHasTable(ctx, db, "task_tree")) {
    if (auto cols = TableInfo(ctx, db, "task_tree")) {
      const ColumnInfo* id = Find(*cols, "id");
      // A tree without an id, or with an id outside the primary key, is rebuilt whatever its other
      // columns look like.
      rebuildTree = !id || !id->pk;
      for (std::string_view c : {"task_id", "root_task_id", "parent_task_id"})
        if (const ColumnInfo* col = Find(*cols, c); col && IsText(col->type)) rebuildTree = true;
    }
  }
  if (!rebuildTasks && !rebuildTree) return {};

  print("Rebuilding schema to match TRD v2...");
  auto lock = db.lock(ctx);
  if (!lock) return base::Fail(lock.error());
  if (auto s = execLegacy(ctx, db, "PRAGMA foreign_keys = OFF"); !s) return s;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    if (rebuildTasks) {
      // A leftover table of this name would make the rename fail.
      if (auto s = execLegacy(ctx, tx, "DROP TABLE IF EXISTS _tasks_old"); !s) return s;
      if (auto s = execLegacy(ctx, tx, "ALTER TABLE tasks RENAME TO _tasks_old"); !s) return s;
      if (auto s = execLegacy(ctx, tx, kTasksV1); !s) return s;
      if (Find(oldTasks, "description")) {
        // Both planned columns must exist to be copied; with only one of them, both become NULL.
        const bool planned = Find(oldTasks, "planned_start") && Find(oldTasks, "planned_end");
        const std::string plannedCols = planned ? "planned_start, planned_end" : "NULL, NULL";
        (void)execLegacy(ctx, tx,
                   "INSERT INTO tasks (title, description, prerequisite, actual_effort, assignee, created_at, "
                   "updated_at, planned_start, planned_end, status, priority, start_date, due_date, deleted_at) "
                   "SELECT COALESCE(description, '') as title, description, prerequisite, actual_effort, assignee, "
                   "created_at, updated_at, " +
                       plannedCols + ", COALESCE(status, 0), 0, NULL, NULL, NULL FROM _tasks_old");
      }
      if (auto s = execLegacy(ctx, tx, "DROP TABLE _tasks_old"); !s) return s;
    }
    if (rebuildTree) {
      if (auto s = execLegacy(ctx, tx, "DROP TABLE IF EXISTS _task_tree_old"); !s) return s;
      (void)execLegacy(ctx, tx, "ALTER TABLE task_tree RENAME TO _task_tree_old");
      if (auto s = execLegacy(ctx, tx, kTaskTreeV4); !s) return s;
      (void)execLegacy(ctx, tx,
                 "INSERT INTO task_tree (task_id, root_task_id, parent_task_id, depth, sort_order) "
                 "SELECT task_id, root_task_id, parent_task_id, depth, sort_order FROM _task_tree_old");
      if (auto s = execLegacy(ctx, tx, "DROP TABLE IF EXISTS _task_tree_old"); !s) return s;
    }
    // IF NOT EXISTS matters when just one table was rebuilt, as the other may still have its
    // indexes.
    for (std::string_view sql : {
             "CREATE INDEX IF NOT EXISTS idx_tasks_deleted_at ON tasks(deleted_at)",
             "CREATE INDEX IF NOT EXISTS idx_task_tree_root_task_id ON task_tree(root_task_id)",
             "CREATE INDEX IF NOT EXISTS idx_task_tree_parent_task_id ON task_tree(parent_task_id)",
             "CREATE INDEX IF NOT EXISTS idx_task_tree_task_id ON task_tree(task_id)",
         })
      if (auto s = execLegacy(ctx, tx, sql); !s) return s;
    for (std::string_view index :
         {"idx_tasks_status", "idx_tasks_end", "idx_tasks_prereq", "idx_tasks_assignee", "idx_tasks_created",
          "idx_task_tree_root", "idx_task_tree_parent", "idx_task_tree_depth"})
      (void)execLegacy(ctx, tx, "DROP INDEX IF EXISTS " + std::string(index));
    return {};
  });
  (void)execLegacy(ctx, db, "PRAGMA foreign_keys = ON");
  // The transaction's result is returned only after enforcement is switched on again, so a failed
  // rebuild does not leave it off.
  return st;
}

// Stops once version 11 is recorded, because that layout replaces prerequisite with
// prerequisite_uuid and this list would add the old column back. Needs schema_migrations to exist:
// a failing look-up is returned as an error, and only ErrNoRows counts as not recorded.
base::Status ensureTaskColumns(const base::Ctx& ctx, Db& db, const Printer& print) {
  auto recorded = db.queryRow(ctx, "SELECT 1 FROM schema_migrations WHERE version = 11");
  if (recorded) return {};
  if (!recorded.error().is(ErrNoRows)) return base::Fail(recorded.error());
  if (!legacyHasTable(ctx, db, "tasks")) return {};
  auto cols = TableInfo(ctx, db, "tasks");
  if (!cols) return base::Fail(cols.error());
  // The SELECT of migrateTasksV11 names all of these but completed_at and fails on a table that
  // lacks one. SQLite accepts NOT NULL on an added column only with a default that is not NULL,
  // hence the default of title.
  static constexpr std::pair<std::string_view, std::string_view> kColumns[] = {
      {"prerequisite", "TEXT"},
      {"planned_start", "INTEGER"},
      {"planned_end", "INTEGER"},
      {"start_date", "INTEGER"},
      {"due_date", "INTEGER"},
      {"starred_at", "INTEGER"},
      {"deleted_at", "INTEGER"},
      {"completed_at", "INTEGER"},
      {"actual_effort", "REAL DEFAULT 0"},
      {"assignee", "TEXT"},
      {"title", "TEXT NOT NULL DEFAULT ''"},
      {"priority", "INTEGER DEFAULT 0"},
      {"star", "INTEGER DEFAULT 0"},
  };
  for (const auto& [name, type] : kColumns) {
    if (Find(*cols, name)) continue;
    // This function opens no transaction of its own; after a failure partway, a new run finds the
    // columns already added and skips them.
    if (auto r = db.exec(ctx, base::Sprintf("ALTER TABLE tasks ADD COLUMN %s %s", name, type)); !r)
      return base::Fail(base::Errorf("add column %s: %w", name, r.error()));
    print(base::Sprintf("Added missing column: %s", name));
  }
  return {};
}

// Takes the points column as proof that version 8 has been applied and adds only the missing
// record; tasks itself is not changed.
base::Status ensureMigrationV8Recorded(const base::Ctx& ctx, Db& db, const Printer& print) {
  auto hasPoints = tableHasColumn(ctx, db, "tasks", "points");
  if (!hasPoints) return base::Fail(hasPoints.error());
  if (!*hasPoints) return {};
  auto recorded = db.queryRow(ctx, "SELECT 1 FROM schema_migrations WHERE version = 8");
  if (recorded) return {};
  if (!recorded.error().is(ErrNoRows)) return base::Fail(recorded.error());
  if (auto r = db.exec(ctx,
                       "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at "
                       "INTEGER NOT NULL)");
      !r)
    return base::Fail(r.error());
  if (auto s = recordMigration(ctx, db, 8); !s) return s;
  print("Recorded migration 8 (points column already exists)");
  return {};
}

}  // namespace vostrel::sqlite
