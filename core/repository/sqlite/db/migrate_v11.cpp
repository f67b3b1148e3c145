// Version 11: the integer keys of the early task tables replaced by uuids.
// A file without a tasks table first gets versions 1 to 10, so a new file
// goes through the same conversion.
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/model/time.h"
#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/schema.h"

namespace vostrel::sqlite {

namespace {

using TaskMap = std::map<int64_t, std::string>;

// Maps the old integer ids to the new uuids. It reads the converted tasks table, so it works only
// after migrateTasksV11 has swapped that table in; the old ids are still there because the
// conversion keeps them.
base::Result<TaskMap> LoadTaskMap(const base::Ctx& ctx, Tx& tx) {
  TaskMap m;
  auto st = tx.each(ctx, "SELECT id, uuid FROM tasks", {}, [&](const Row& row) -> base::Status {
    int64_t id = 0;
    std::string uuid;
    if (auto s = row.scan(id, uuid); !s) return s;
    m[id] = std::move(uuid);
    return {};
  });
  if (!st) return base::Fail(st.error());
  return m;
}

// The old id of a task's prerequisite. Early files keep it in a TEXT column,
// so digits stored as text name the task too; anything else names none.
std::optional<int64_t> PrerequisiteId(const Value& v) {
  if (IsNull(v)) return std::nullopt;
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) {
    // Only whole numbers name a task: 12.0 gives 12, 12.5 gives none. The bound lies just below
    // 2^63, the limit past which the cast would be undefined; NaN fails the first test and
    // infinity the second.
    if (std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) return static_cast<int64_t>(*d);
    return std::nullopt;
  }
  std::string text;
  if (const auto* s = std::get_if<std::string>(&v)) text = *s;
  if (const auto* b = std::get_if<Blob>(&v)) text.assign(b->begin(), b->end());
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(" \t\r\n");
  const std::string_view digits = std::string_view(text).substr(first, last - first + 1);
  int64_t out = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // The trimmed text must be a number to its last character: " 42 " gives 42, while "42a", "3,4"
  // and a value too large for 64 bits give none.
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return out;
}

// An id without a task yields an empty string, not NULL, so the NOT NULL uuid columns accept the
// row and an orphan does not count as a missing value.
std::string Mapped(const TaskMap& m, int64_t id) {
  auto it = m.find(id);
  return it == m.end() ? std::string() : it->second;
}

base::Status execV11(const base::Ctx& ctx, Tx& tx, std::string_view sql, const Binds& binds = {}) {
  auto r = tx.exec(ctx, sql, binds);
  if (!r) return base::Fail(r.error());
  return {};
}

// Relies on the naming rule that the replacement for tags is called _tags_new. The drop comes
// first to free the name, and it also removes the old table's indexes, which is why
// createV11Indexes runs at the end.
base::Status DropAndRename(const base::Ctx& ctx, Tx& tx, std::string_view table) {
  if (auto s = execV11(ctx, tx, "DROP TABLE " + std::string(table)); !s) return s;
  return execV11(ctx, tx, "ALTER TABLE _" + std::string(table) + "_new RENAME TO " + std::string(table));
}

// Loads the old rows into memory, gives each a uuid, writes them to the new table and links the
// prerequisites in a second pass before the swap. The other table steps depend on its result
// through LoadTaskMap.
base::Status migrateTasksV11(const base::Ctx& ctx, Tx& tx) {
  if (auto s = execV11(ctx, tx, R"sql(CREATE TABLE _tasks_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT '',
  description TEXT,
  prerequisite_uuid TEXT,
  project_id TEXT,
  planned_start INTEGER,
  planned_end INTEGER,
  start_date INTEGER,
  due_date INTEGER,
  priority INTEGER DEFAULT 0,
  actual_effort REAL DEFAULT 0,
  assignee TEXT,
  status INTEGER DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  star INTEGER DEFAULT 0,
  starred_at INTEGER,
  points REAL DEFAULT 0.1,
  deleted_at INTEGER
))sql");
      !s)
    return s;

  // The optional fields carry a NULL over as NULL; for most of the others the reader below puts in
  // a default.
  struct OldTask {
    int64_t id = 0;
    std::string title, description;
    std::optional<int64_t> prerequisite, plannedStart, plannedEnd, startDate, dueDate, starredAt, deletedAt;
    double actualEffort = 0, points = 0;
    std::optional<std::string> assignee;
    int64_t status = 0, priority = 0, star = 0, createdAt = 0, updatedAt = 0;
    std::string uuid;
  };
  std::vector<OldTask> tasks;
  auto st = tx.each(ctx,
                    "SELECT id, title, description, prerequisite, planned_start, planned_end, actual_effort, "
                    "assignee, status, priority, start_date, due_date, created_at, updated_at, star, starred_at, "
                    "points, deleted_at FROM tasks",
                    {}, [&](const Row& row) -> base::Status {
                      OldTask t;
                      // Columns the early layout let be NULL read as their empty value or default.
                      base::Status st;
                      // Reads one column unless an earlier one has failed, so the first error
                      // survives to the check after the last column. A NULL becomes the given
                      // default.
                      auto read = [&](int i, auto& out, auto def) {
                        if (!st) return;
                        if (row.isNull(i))
                          out = def;
                        else
                          st = row.readInto(i, out);
                      };
                      read(0, t.id, int64_t{0});
                      read(1, t.title, std::string());
                      read(2, t.description, std::string());
                      // Takes the raw value because the column may hold an integer, a real, text
                      // or a blob. A value that names no task is dropped here and does not fail
                      // the row.
                      t.prerequisite = PrerequisiteId(row.value(3));
                      if (st) st = row.readInto(4, t.plannedStart);
                      if (st) st = row.readInto(5, t.plannedEnd);
                      read(6, t.actualEffort, 0.0);
                      if (st) st = row.readInto(7, t.assignee);
                      read(8, t.status, int64_t{0});
                      read(9, t.priority, int64_t{0});
                      if (st) st = row.readInto(10, t.startDate);
                      if (st) st = row.readInto(11, t.dueDate);
                      if (st) st = row.readInto(12, t.createdAt);
                      if (st) st = row.readInto(13, t.updatedAt);
                      read(14, t.star, int64_t{0});
                      if (st) st = row.readInto(15, t.starredAt);
                      // A NULL becomes 0.1, the default that the new column declares as well.
                      read(16, t.points, 0.1);
                      if (st) st = row.readInto(17, t.deletedAt);
                      if (!st) return st;
                      // The new key is made here, once per row, and then used for both the insert
                      // and the links of other tasks. The UNIQUE constraint on uuid would stop the
                      // conversion on a clash.
                      t.uuid = base::NanoId(21);
                      tasks.push_back(std::move(t));
                      return {};
                    });
  if (!st) return st;

  std::map<int64_t, std::string> byOldId;
  // Filled completely before any link is resolved, so a prerequisite may name a task that comes
  // later in the list.
  for (const auto& t : tasks) byOldId[t.id] = t.uuid;
  for (const auto& t : tasks) {
    // The old id is written explicitly, since the following steps look tasks up by it.
    // prerequisite_uuid stays NULL until the next loop, and project_id has no source in the old
    // layout.
    if (auto s = execV11(ctx, tx,
                      "INSERT INTO _tasks_new (id, uuid, title, description, prerequisite_uuid, project_id, "
                      "planned_start, planned_end, start_date, due_date, priority, actual_effort, assignee, status, "
                      "created_at, updated_at, star, starred_at, points, deleted_at) "
                      "VALUES (?, ?, ?, ?, NULL, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {t.id, t.uuid, t.title, t.description, t.plannedStart, t.plannedEnd, t.startDate, t.dueDate,
                       t.priority, t.actualEffort, t.assignee, t.status, t.createdAt, t.updatedAt, t.star, t.starredAt,
                       t.points, t.deletedAt});
        !s)
      return s;
  }
  for (const auto& t : tasks) {
    if (!t.prerequisite) continue;
    auto it = byOldId.find(*t.prerequisite);
    // A prerequisite that names no existing task stays NULL. With tasks 3 and 5, a value of "3" on
    // task 5 becomes the uuid of task 3, while "99" leaves no link.
    if (it == byOldId.end()) continue;
    if (auto s = execV11(ctx, tx, "UPDATE _tasks_new SET prerequisite_uuid = ? WHERE id = ?", {it->second, t.id}); !s)
      return s;
  }
  return DropAndRename(ctx, tx, "tasks");
}

// Replaces the three task ids of each tree row by uuids and numbers the rows that have a parent.
// The old rows are held in memory, so the new table is filled after the read has ended.
base::Status migrateTaskTreeV11(const base::Ctx& ctx, Tx& tx) {
  struct OldNode {
    int64_t task = 0, root = 0;
    std::optional<int64_t> parent;
    int64_t depth = 0, sortOrder = 0;
  };
  std::vector<OldNode> nodes;
  auto st = tx.each(ctx, "SELECT task_id, root_task_id, parent_task_id, depth, sort_order FROM task_tree", {},
                    [&](const Row& row) -> base::Status {
                      OldNode n;
                      if (auto s = row.readInto(0, n.task); !s) return s;
                      if (auto s = row.readInto(1, n.root); !s) return s;
                      if (auto s = row.readInto(2, n.parent); !s) return s;
                      if (auto s = row.readInto(3, n.depth); !s) return s;
                      // An early tree row may hold NULL for its order: the column's default.
                      if (!row.isNull(4))
                        if (auto s = row.readInto(4, n.sortOrder); !s) return s;
                      nodes.push_back(n);
                      return {};
                    });
  if (!st) return st;
  auto tasks = LoadTaskMap(ctx, tx);
  if (!tasks) return base::Fail(tasks.error());
  if (auto s = execV11(ctx, tx, R"sql(CREATE TABLE _task_tree_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_uuid TEXT NOT NULL UNIQUE,
  root_task_uuid TEXT NOT NULL,
  parent_task_uuid TEXT,
  depth INTEGER NOT NULL CHECK(depth BETWEEN 0 AND 5),
  sort_order INTEGER DEFAULT 0,
  display_id INTEGER
))sql");
      !s)
    return s;
  // The last display number given out under each root, keyed by the root's uuid.
  std::map<std::string, int64_t> counters;
  for (const auto& n : nodes) {
    const std::string root = Mapped(*tasks, n.root);
    std::optional<std::string> parent;
    std::optional<int64_t> displayId;
    // A row without a parent is a root and keeps a NULL display_id. The others are numbered from 1
    // per root, at whatever depth, in the order they were read: two tasks below root A get 1 and
    // 2, and the first one below root B gets 1 again.
    if (n.parent) {
      parent = Mapped(*tasks, *n.parent);
      displayId = ++counters[root];
    }
    if (auto s = execV11(ctx, tx,
                      "INSERT INTO _task_tree_new (task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, "
                      "display_id) VALUES (?, ?, ?, ?, ?, ?)",
                      {Mapped(*tasks, n.task), root, parent, n.depth, n.sortOrder, displayId});
        !s)
      return s;
  }
  return DropAndRename(ctx, tx, "task_tree");
}

// The old id of a log entry is read as text and becomes its uuid, so entries keep their identity;
// local_id is a new number that SQLite assigns.
base::Status migrateChangeLogsV11(const base::Ctx& ctx, Tx& tx) {
  if (auto s = execV11(ctx, tx, R"sql(CREATE TABLE _task_change_logs_new (
  local_id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  task_uuid TEXT NOT NULL,
  changes TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT 'manual',
  created_at INTEGER NOT NULL
))sql");
      !s)
    return s;
  auto tasks = LoadTaskMap(ctx, tx);
  if (!tasks) return base::Fail(tasks.error());
  auto st = tx.each(ctx, "SELECT id, task_id, changes, source, created_at FROM task_change_logs", {},
                    [&](const Row& row) -> base::Status {
                      std::string id, changes, source;
                      int64_t task = 0, createdAt = 0;
                      if (auto s = row.scan(id, task, changes, source, createdAt); !s) return s;
                      // Written while the read is still running, which works because the rows go
                      // to a different table from the one being read.
                      return execV11(ctx, tx,
                                  "INSERT INTO _task_change_logs_new (uuid, task_uuid, changes, source, created_at) "
                                  "VALUES (?, ?, ?, ?, ?)",
                                  {id, Mapped(*tasks, task), changes, source, createdAt});
                    });
  if (!st) return st;
  return DropAndRename(ctx, tx, "task_change_logs");
}

// Follows the pattern of the change logs: the old id lives on as uuid. Comments marked deleted are
// copied with their mark, not left out.
base::Status migrateCommentsV11(const base::Ctx& ctx, Tx& tx) {
  if (auto s = execV11(ctx, tx, R"sql(CREATE TABLE _task_comments_new (
  local_id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  task_uuid TEXT NOT NULL,
  content TEXT NOT NULL,
  edit_count INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
))sql");
      !s)
    return s;
  auto tasks = LoadTaskMap(ctx, tx);
  if (!tasks) return base::Fail(tasks.error());
  auto st = tx.each(ctx, "SELECT id, task_id, content, edit_count, deleted, created_at, updated_at FROM task_comments",
                    {}, [&](const Row& row) -> base::Status {
                      std::string id, content;
                      int64_t task = 0, editCount = 0, deleted = 0, createdAt = 0, updatedAt = 0;
                      if (auto s = row.scan(id, task, content, editCount, deleted, createdAt, updatedAt); !s) return s;
                      return execV11(ctx, tx,
                                  "INSERT INTO _task_comments_new (uuid, task_uuid, content, edit_count, deleted, "
                                  "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                  {id, Mapped(*tasks, task), content, editCount, deleted, createdAt, updatedAt});
                    });
  if (!st) return st;
  return DropAndRename(ctx, tx, "task_comments");
}

// Converts tags and task_tags in one step, because the map from old tag ids to new uuids exists
// only in this function's memory.
base::Status migrateTagsV11(const base::Ctx& ctx, Tx& tx) {
  if (auto s = execV11(ctx, tx, R"sql(CREATE TABLE _tags_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL DEFAULT '#1976D2',
  task_count INTEGER NOT NULL DEFAULT 0,
  last_used_at INTEGER,
  sync_status TEXT NOT NULL DEFAULT 'synced',
  updated_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL
))sql");
      !s)
    return s;
  TaskMap tags;
  auto st =
      tx.each(ctx, "SELECT id, name, color, task_count, last_used_at, sync_status, updated_at, created_at FROM tags",
              {}, [&](const Row& row) -> base::Status {
                int64_t id = 0, taskCount = 0, updatedAt = 0, createdAt = 0;
                std::string name, color, syncStatus;
                std::optional<int64_t> lastUsedAt;
                if (auto s = row.scan(id, name, color, taskCount, lastUsedAt, syncStatus, updatedAt, createdAt); !s)
                  return s;
                const std::string uuid = base::NanoId(21);
                // Recorded for the links below, whose rows still name tags by their old integer
                // id.
                tags[id] = uuid;
                return execV11(ctx, tx,
                            "INSERT INTO _tags_new (id, uuid, name, color, task_count, last_used_at, sync_status, "
                            "updated_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            {id, uuid, name, color, taskCount, lastUsedAt, syncStatus, updatedAt, createdAt});
              });
  if (!st) return st;
  if (auto s = DropAndRename(ctx, tx, "tags"); !s) return s;

  // The link table has no id of its own; the pair of uuids is the key. Different known ids map to
  // different uuids, so links between existing tasks and tags stay distinct.
  if (auto s = execV11(ctx, tx, R"sql(CREATE TABLE _task_tags_new (
  task_uuid TEXT NOT NULL,
  tag_uuid TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (task_uuid, tag_uuid)
))sql");
      !s)
    return s;
  auto tasks = LoadTaskMap(ctx, tx);
  if (!tasks) return base::Fail(tasks.error());
  st = tx.each(ctx, "SELECT task_id, tag_id, created_at FROM task_tags", {}, [&](const Row& row) -> base::Status {
    int64_t task = 0, tag = 0, createdAt = 0;
    if (auto s = row.scan(task, tag, createdAt); !s) return s;
    return execV11(ctx, tx, "INSERT INTO _task_tags_new (task_uuid, tag_uuid, created_at) VALUES (?, ?, ?)",
                {Mapped(*tasks, task), Mapped(tags, tag), createdAt});
  });
  if (!st) return st;
  return DropAndRename(ctx, tx, "task_tags");
}

// Only the task reference changes here; the pair of task and emoji is the key, so a task holds
// each emoji once.
base::Status migrateEmojisV11(const base::Ctx& ctx, Tx& tx) {
  if (auto s = execV11(ctx, tx, R"sql(CREATE TABLE _task_emojis_new (
  task_uuid TEXT NOT NULL,
  emoji TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (task_uuid, emoji)
))sql");
      !s)
    return s;
  auto tasks = LoadTaskMap(ctx, tx);
  if (!tasks) return base::Fail(tasks.error());
  auto st = tx.each(ctx, "SELECT task_id, emoji, sort_order, updated_at FROM task_emojis", {},
                    [&](const Row& row) -> base::Status {
                      int64_t task = 0, sortOrder = 0, updatedAt = 0;
                      std::string emoji;
                      if (auto s = row.scan(task, emoji, sortOrder, updatedAt); !s) return s;
                      return execV11(ctx, tx,
                                  "INSERT INTO _task_emojis_new (task_uuid, emoji, sort_order, updated_at) VALUES "
                                  "(?, ?, ?, ?)",
                                  {Mapped(*tasks, task), emoji, sortOrder, updatedAt});
                    });
  if (!st) return st;
  return DropAndRename(ctx, tx, "task_emojis");
}

// Has to follow the table steps: it names the final tables and their uuid columns, and indexes
// made on the old tables went away when those were dropped.
base::Status createV11Indexes(const base::Ctx& ctx, Tx& tx) {
  static constexpr std::string_view kIndexes[] = {
      "CREATE INDEX IF NOT EXISTS idx_tasks_uuid ON tasks(uuid)",
      "CREATE INDEX IF NOT EXISTS idx_tasks_deleted_at ON tasks(deleted_at)",
      "CREATE INDEX IF NOT EXISTS idx_task_tree_root_task_uuid ON task_tree(root_task_uuid)",
      "CREATE INDEX IF NOT EXISTS idx_task_tree_parent_task_uuid ON task_tree(parent_task_uuid)",
      "CREATE INDEX IF NOT EXISTS idx_task_tree_task_uuid ON task_tree(task_uuid)",
      "CREATE INDEX IF NOT EXISTS idx_task_change_logs_task_uuid ON task_change_logs(task_uuid)",
      "CREATE INDEX IF NOT EXISTS idx_task_change_logs_created_at ON task_change_logs(created_at DESC)",
      "CREATE INDEX IF NOT EXISTS idx_task_comments_task_uuid ON task_comments(task_uuid)",
      "CREATE INDEX IF NOT EXISTS idx_task_comments_created_at ON task_comments(created_at DESC)",
      "CREATE INDEX IF NOT EXISTS idx_tags_name ON tags(name)",
      "CREATE INDEX IF NOT EXISTS idx_tags_last_used_at ON tags(last_used_at DESC)",
      "CREATE INDEX IF NOT EXISTS idx_task_tags_tag_uuid ON task_tags(tag_uuid)",
  };
  for (std::string_view sql : kIndexes)
    if (auto s = execV11(ctx, tx, sql); !s) return s;
  return {};
}

// The machine's local date and time, as the backup name carries it.
std::string LocalStamp(const base::Ctx& ctx) {
  const model::Civil c = model::Time::FromSys(domain::WallNow(ctx), model::Zone::Local()).Reading();
  // The zero padding keeps the stamp at 15 characters, eight digits, a dash and six digits, so
  // names sort by time; five past seven in the morning ends in -070500.
  return base::Sprintf("%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

}  // namespace

// Brings a file without tasks up to version 10 first, then converts the tables in one transaction.
// A uuid column in tasks marks the work as done, so a repeated call returns before the backup and
// the conversion.
base::Status migrateV11(const base::Ctx& ctx, Db& db, const Printer& print) {
  auto probe = db.queryRow(ctx, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='tasks'");
  // ErrNoRows is the normal answer for a file without a tasks table; a different error ends the
  // run before anything is written.
  if (!probe && !probe.error().is(ErrNoRows)) return base::Fail(probe.error());
  // A file that holds no table but the version list was made by this run:
  // there is nothing of the user's to copy before the conversion.
  bool madeByThisRun = false;
  if (!probe) {
    // Must be counted before the loop below creates tables. SQLite adds sqlite_sequence by itself
    // for AUTOINCREMENT, so it is left out like the version list. One other table makes the count
    // 1, and the file is then copied even though it had no tasks.
    auto tables = db.scalar<int64_t>(
        ctx,
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN ('schema_migrations', "
        "'sqlite_sequence')");
    if (!tables) return base::Fail(base::Errorf("count tables: %w", tables.error()));
    madeByThisRun = *tables == 0;
    if (auto r = db.exec(ctx,
                         "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at "
                         "INTEGER NOT NULL)");
        !r)
      return base::Fail(base::Errorf("create schema_migrations: %w", r.error()));
    for (int v = 1; v <= 10; ++v) {
      // Each version commits together with its record, so a failure at version 6 rolls back that
      // version alone and leaves 1 to 5 in place and recorded.
      auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
        if (auto s = tx.execScript(ctx, migrationEntry(v)); !s)
          return base::Fail(base::Errorf("migration %d: %w", v, s.error()));
        if (auto s = recordMigration(ctx, tx, v); !s)
          return base::Fail(base::Errorf("record migration %d: %w", v, s.error()));
        return {};
      });
      if (!st) return st;
    }
    print("Applied base migrations V1-V10 for fresh database");
  }

  auto columns = db.queryAll(ctx, "PRAGMA table_info(tasks)");
  if (!columns) return base::Fail(columns.error());
  for (const auto& c : *columns)
    if (c.text(1) == "uuid") return {};

  auto file = db.queryRow(ctx, "PRAGMA database_list");
  if (!file) return base::Fail(base::Errorf("get db path: %w", file.error()));
  // The first row of database_list is the main database and field 2 its file name, which SQLite
  // leaves empty for a database in memory.
  const std::string path = file->text(2);
  if (!path.empty() && path != ":memory:" && !madeByThisRun) {
    const std::string stamp = LocalStamp(ctx);
    const std::string backup = path + ".v10-backup-" + stamp;
    // Taken before the conversion begins, so the copy holds the integer keys. If it fails, the
    // function returns with the tables unconverted.
    if (auto s = snapshotDatabase(ctx, db, path + ".v10-backup-tmp-" + stamp, backup); !s)
      return base::Fail(base::Errorf("backup database: %w", s.error()));
    print(base::Sprintf("Database backed up to %s", backup));
  }

  auto lock = db.lock(ctx);
  if (!lock) return base::Fail(lock.error());
  // Has no effect inside a transaction, so it precedes the one below. Without it, dropping the old
  // tasks table would count as deleting its rows and could cascade into tables that reference it.
  if (auto r = db.exec(ctx, "PRAGMA foreign_keys = OFF"); !r) return base::Fail(r.error());
  struct FkOn {
    const base::Ctx& ctx;
    Db& db;
    ~FkOn() { (void)db.exec(ctx, "PRAGMA foreign_keys = ON"); }
  } fkOn{ctx, db};

  bool began = false;
  // Set only once the last step has succeeded. If the transaction still reports an error after
  // that, it came from the commit, and the message below says so.
  bool worked = false;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    began = true;
    struct Op {
      const char* context;
      base::Status (*run)(const base::Ctx&, Tx&);
    };
    // The order matters: tasks comes first because the next five steps read its new uuids, and the
    // indexes come last because they need the renamed tables. The text goes in front of a step's
    // error, as in "migrate tags: ...".
    static constexpr Op kOps[] = {
        {"migrate tasks", migrateTasksV11},
        {"migrate task_tree", migrateTaskTreeV11},
        {"migrate change_logs", migrateChangeLogsV11},
        {"migrate comments", migrateCommentsV11},
        {"migrate tags", migrateTagsV11},
        {"migrate emojis", migrateEmojisV11},
        {"create indexes", createV11Indexes},
    };
    for (const Op& op : kOps)
      if (auto s = op.run(ctx, tx); !s) return base::Fail(base::Errorf("%s: %w", op.context, s.error()));
    // A record of version 11 that is already present is left as it is, with its original time.
    auto recorded = tx.queryRow(ctx, "SELECT 1 FROM schema_migrations WHERE version = 11");
    if (!recorded && !recorded.error().is(ErrNoRows))
      return base::Fail(base::Errorf("check v11 record: %w", recorded.error()));
    if (!recorded) {
      if (auto s = recordMigration(ctx, tx, 11); !s) return base::Fail(base::Errorf("record v11: %w", s.error()));
    }
    worked = true;
    return {};
  });
  if (!st) {
    if (began && worked) return base::Fail(base::Errorf("commit v11: %w", st.error()));
    // An error from one of the steps already names that step, so it is passed on unchanged.
    return st;
  }
  print("Applied migration 11 (UUID schema)");
  return {};
}

}  // namespace vostrel::sqlite
