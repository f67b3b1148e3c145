// Upgrade steps of versions 14 to 39: display numbers for unnumbered rows,
// chat sessions, the two task-tree rebuilds, the chat, user, draft and log
// tables, the day-date shift into the app zone, the estimated AI calls and
// points in hundredths.
#include <map>

#include "core/base/ids.h"
#include "core/domain/appenv.h"
#include "core/model/time.h"
#include "core/repository/sqlite/db/migrate_vcommon.h"
#include "core/repository/sqlite/db/migrate_versions.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

using migration::AddColumnIfMissing;
using migration::Exec;
using migration::MasterHasTable;
using migration::Print;
using migration::StepTx;

namespace {

// A table made once: returns at once when it exists (its index included).
base::Status CreateTableOnce(const base::Ctx& ctx, Db& db, std::string_view table, std::string_view create,
                             std::string_view index, std::string_view checkContext, std::string_view createContext,
                             std::string_view indexContext, std::string_view line) {
  // Asking first is what ties the log line to the run that really makes the table. The callers'
  // SQL says IF NOT EXISTS, so it would succeed either way and could not tell a new table from an
  // old one.
  auto exists = MasterHasTable(ctx, db, table);
  if (!exists) return base::Fail(base::Errorf("%s: %w", checkContext, exists.error()));
  if (*exists) return {};
  if (auto s = Exec(ctx, db, create, createContext); !s) return s;
  // An empty index text means that no extra index is wanted. V27 uses this for users, whose uuid
  // lookups are already served by the index SQLite builds for a UNIQUE column.
  if (!index.empty())
    if (auto s = Exec(ctx, db, index, indexContext); !s) return s;
  Print(ctx, line);
  return {};
}

// Adds one column and logs it. The result of AddColumnIfMissing has three cases: an error goes up
// as it is, since both contexts were handed in; true means this run added the column, so the line
// is printed; false means it was there before, and the step succeeds without a word. A repeated
// run therefore changes nothing.
base::Status AddColumnStep(const base::Ctx& ctx, Db& db, std::string_view table, std::string_view column,
                           std::string_view alter, std::string_view checkContext, std::string_view addContext,
                           std::string_view line) {
  auto added = AddColumnIfMissing(ctx, db, table, column, alter, checkContext, addContext);
  if (!added) return base::Fail(added.error());
  if (*added) Print(ctx, line);
  return {};
}

// The script first drops a leftover task_tree_new, so CREATE cannot fail on the name. Its CHECK
// accepts depths 0 and 16 and refuses -1 or 17. The column names have to match the list that
// RebuildTaskTree copies.
constexpr std::string_view kTaskTreeV18 = R"sql(DROP TABLE IF EXISTS task_tree_new;
CREATE TABLE task_tree_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_uuid TEXT NOT NULL UNIQUE,
  root_task_uuid TEXT NOT NULL,
  parent_task_uuid TEXT,
  depth INTEGER NOT NULL CHECK(depth BETWEEN 0 AND 16),
  sort_order INTEGER DEFAULT 0,
  display_id INTEGER
);)sql";

// Same seven columns as the V18 layout, so one INSERT in RebuildTaskTree serves both. Depth stays
// NOT NULL but has no range here, so a limit on nesting has to come from the code that writes the
// rows.
constexpr std::string_view kTaskTreeV20 = R"sql(DROP TABLE IF EXISTS task_tree_new;
CREATE TABLE task_tree_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_uuid TEXT NOT NULL UNIQUE,
  root_task_uuid TEXT NOT NULL,
  parent_task_uuid TEXT,
  depth INTEGER NOT NULL,
  sort_order INTEGER DEFAULT 0,
  display_id INTEGER
);)sql";

// The tree table rebuilt under `layout` (V18: depth 0 to 16, V20: no check).
base::Status RebuildTaskTree(const base::Ctx& ctx, Db& db, int version, std::string_view layout,
                             std::string_view line) {
  // The guard is held until the function returns. It is declared before fkOn, and locals are
  // destroyed in reverse order, so foreign keys are switched on again while the lock is still
  // held.
  auto lock = db.lock(ctx);
  if (!lock) return base::Fail(lock.error());
  if (auto r = db.exec(ctx, "PRAGMA foreign_keys = OFF"); !r) return base::Fail(r.error());
  struct FkOn {
    const base::Ctx& ctx;
    Db& db;
    ~FkOn() { (void)db.exec(ctx, "PRAGMA foreign_keys = ON"); }
  } fkOn{ctx, db};

  const std::string commitContext = base::Sprintf("commit V%d", version);
  auto st = StepTx(ctx, db, "", commitContext, [&](Tx& tx) -> base::Status {
    // The layout holds two statements, DROP and CREATE, so it goes through execScript rather than
    // through Exec like the single statements below.
    if (auto s = tx.execScript(ctx, layout); !s) return base::Fail(base::Errorf("create task_tree_new: %w", s.error()));
    // The id is copied too, so each row keeps its number instead of getting a new one from
    // AUTOINCREMENT. Under the V18 layout a row with a depth outside 0 to 16 makes this insert
    // fail, and the old table has not been dropped at that point.
    if (auto s = Exec(ctx, tx,
                      "INSERT INTO task_tree_new (id, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, "
                      "display_id) SELECT id, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, "
                      "display_id FROM task_tree",
                      "migrate task_tree data");
        !s)
      return s;
    if (auto s = Exec(ctx, tx, "DROP TABLE task_tree", "drop old task_tree"); !s) return s;
    if (auto s = Exec(ctx, tx, "ALTER TABLE task_tree_new RENAME TO task_tree", "rename task_tree_new"); !s) return s;
    // Dropping the old table removed its indexes as well, so they are made again here. The order
    // matters: index names are shared across the database, so before the drop IF NOT EXISTS would
    // find the old ones and create nothing.
    for (std::string_view index :
         {"CREATE INDEX IF NOT EXISTS idx_task_tree_root_task_uuid ON task_tree(root_task_uuid)",
          "CREATE INDEX IF NOT EXISTS idx_task_tree_parent_task_uuid ON task_tree(parent_task_uuid)",
          "CREATE INDEX IF NOT EXISTS idx_task_tree_task_uuid ON task_tree(task_uuid)"})
      if (auto s = Exec(ctx, tx, index, "create index"); !s) return s;
    // The version is recorded in the same transaction as the rebuild, so the new table and its
    // record are committed together. ErrNoRows is the normal answer for a version not yet
    // recorded, while any other error ends the step. An existing record is kept and not written
    // twice.
    auto recorded = tx.queryRow(ctx, "SELECT 1 FROM schema_migrations WHERE version = ?", {version});
    if (!recorded && !recorded.error().is(ErrNoRows))
      return base::Fail(base::Errorf("check V%d record: %w", version, recorded.error()));
    if (!recorded)
      if (auto s = recordMigration(ctx, tx, version); !s)
        return base::Fail(base::Errorf("record V%d: %w", version, s.error()));
    return {};
  });
  if (!st) return st;
  Print(ctx, line);
  return {};
}

// Returns the CREATE statement as SQLite stores it. SQLite keeps the wording of the column list,
// so V18 and V20 can tell the layouts apart by searching for pieces of text. A layout constant
// that spelled its CHECK differently, say with a space before the bracket, would no longer be
// recognised.
base::Result<std::string> TaskTreeDefinition(const base::Ctx& ctx, Db& db) {
  auto sql = db.scalar<std::string>(ctx, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'task_tree'");
  if (!sql) return base::Fail(base::Errorf("check task_tree schema: %w", sql.error()));
  return sql;
}

// Per-day counts of rows at or after `start`, for the days 0 to 13.
base::Result<std::map<int64_t, int64_t>> CountsByDay(const base::Ctx& ctx, Db& db, std::string_view sql, int64_t start,
                                                     std::string_view table) {
  // start is bound twice because the SQL has two placeholders: the first is subtracted to number
  // the days, the second filters out older rows. A query passed in here must keep both, and must
  // return the day before the count.
  auto rows = db.query(ctx, sql, {start, start});
  if (!rows) return base::Fail(base::Errorf("backfill query %s: %w", table, rows.error()));
  std::map<int64_t, int64_t> out;
  while (true) {
    // The result has two layers: an empty one is a failed read, while a false value inside it is
    // the normal end of the rows.
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("backfill rows %s: %w", table, more.error()));
    if (!*more) break;
    int64_t day = 0, count = 0;
    if (auto s = rows->row().scan(day, count); !s)
      return base::Fail(base::Errorf("backfill scan %s: %w", table, s.error()));
    // The SQL has a lower bound only, so a row stamped after today gives day 14 or more and is
    // dropped here. Days without rows get no entry in the map, and callers have to read a missing
    // key as zero.
    if (day >= 0 && day <= 13) out[day] = count;
  }
  return out;
}

}  // namespace

// Gives each unnumbered row below the root level the next free number within its tree. For a root
// whose highest display_id is 3, two unnumbered rows get 4 and 5 in sort_order; in a tree without
// numbers they get 1 and 2. Rows at depth 0 are left unnumbered. A second run finds no rows to
// number and returns early.
base::Status migrateV14(const base::Ctx& ctx, Db& db) {
  struct Pending {
    std::string task, root;
  };
  std::vector<Pending> rows;
  auto q = db.query(ctx,
                    "SELECT task_uuid, root_task_uuid FROM task_tree WHERE display_id IS NULL AND depth > 0 "
                    "ORDER BY root_task_uuid, sort_order");
  if (!q) return base::Fail(base::Errorf("migrateV14 query: %w", q.error()));
  while (true) {
    auto more = q->next();
    if (!more) return base::Fail(base::Errorf("migrateV14 rows: %w", more.error()));
    if (!*more) break;
    Pending p;
    if (auto s = q->row().scan(p.task, p.root); !s) return base::Fail(base::Errorf("migrateV14 scan: %w", s.error()));
    rows.push_back(std::move(p));
  }
  // The rows are collected first and the cursor is closed before the updates start, so the query
  // does not run over a table whose display_id values are changing under it.
  q->close();
  if (rows.empty()) return {};
  return StepTx(ctx, db, "", "", [&](Tx& tx) -> base::Status {
    std::map<std::string, int64_t> counters;
    for (const auto& p : rows) {
      // The highest number is read once per tree, when its first row comes up, and is then counted
      // on in memory. COALESCE turns the NULL that MAX gives for a tree without numbers into 0, so
      // numbering starts at 1.
      auto it = counters.find(p.root);
      if (it == counters.end()) {
        auto max = tx.scalar<int64_t>(
            ctx, "SELECT COALESCE(MAX(display_id), 0) FROM task_tree WHERE root_task_uuid = ?", {p.root});
        if (!max) return base::Fail(base::Errorf("migrateV14 max query: %w", max.error()));
        it = counters.emplace(p.root, *max).first;
      }
      // Incremented before use, because the counter holds the last number taken, not the next free
      // one.
      ++it->second;
      if (auto s = Exec(ctx, tx, "UPDATE task_tree SET display_id = ? WHERE task_uuid = ?", "migrateV14 update",
                        {it->second, p.task});
          !s)
        return s;
    }
    return {};
  });
}

base::Status migrateV17(const base::Ctx& ctx, Db& db) {
  auto table = db.queryRow(ctx, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='chat_session'");
  if (!table && !table.error().is(ErrNoRows)) return base::Fail(base::Errorf("check v17 table: %w", table.error()));
  // A table with at least one session ends the step. One that exists but is empty does not count
  // as done: the column, the index and the default session are still seen to below, by statements
  // that tolerate a schema already in place.
  if (table) {
    auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM chat_session");
    if (!n && !n.error().is(ErrNoRows)) return base::Fail(base::Errorf("check v17 data: %w", n.error()));
    if (n && *n > 0) return {};
  }
  if (auto s = Exec(ctx, db,
                    "CREATE TABLE IF NOT EXISTS chat_session (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT "
                    "NULL UNIQUE, title TEXT DEFAULT '', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)",
                    "create chat_session table");
      !s)
    return s;
  // SQLite has no ADD COLUMN IF NOT EXISTS, so the columns are listed first. Field 1 of a
  // table_info row is the column name.
  auto columns = db.queryAll(ctx, "PRAGMA table_info(chat_history)");
  if (!columns) return base::Fail(base::Errorf("check chat_history columns: %w", columns.error()));
  bool hasSession = false;
  for (const auto& c : *columns)
    if (c.text(1) == "session_id") hasSession = true;
  // With foreign keys on, SQLite accepts an added REFERENCES column only if its default is NULL,
  // so none is given. Old messages therefore start with NULL, which the backfill at the end
  // selects on.
  if (!hasSession)
    if (auto s = Exec(ctx, db, "ALTER TABLE chat_history ADD COLUMN session_id INTEGER REFERENCES chat_session(id)",
                      "add session_id column");
        !s)
      return s;
  if (auto s = Exec(ctx, db,
                    "CREATE INDEX IF NOT EXISTS idx_chat_history_session ON chat_history(session_id, created_at DESC)",
                    "create v17 index");
      !s)
    return s;

  auto settings = tableExists(ctx, db, "settings");
  if (!settings) return base::Fail(base::Errorf("v17: check settings table: %w", settings.error()));
  // With the local_db_split_v1 key present the step ends after the schema part: table, column and
  // index are there, but no default session is inserted and messages keep a NULL session_id.
  // Without a settings table there can be no marker, so the step goes on.
  if (*settings) {
    auto split = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM settings WHERE key = ?", {"local_db_split_v1"});
    if (!split) return base::Fail(base::Errorf("v17: check split marker: %w", split.error()));
    if (*split > 0) return {};
  }
  // An empty string is how a failed id shows itself here. It is turned into an error before the
  // insert, so no session is stored under an empty uuid.
  const std::string uuid = base::NanoId(21);
  if (uuid.empty())
    return base::Fail(base::Errorf("generate nanoid for default session: %w", base::Error("no system entropy")));
  const int64_t now = domain::NowStorage(ctx);
  auto ins = db.exec(ctx, "INSERT INTO chat_session (uuid, title, created_at, updated_at) VALUES (?, ?, ?, ?)",
                     {uuid, "历史会话", now, now});
  if (!ins) return base::Fail(base::Errorf("create default session: %w", ins.error()));
  // Must follow the insert, whose lastInsertId is the id of the new session. Messages that already
  // belong to a session are not touched.
  if (auto s = Exec(ctx, db, "UPDATE chat_history SET session_id = ? WHERE session_id IS NULL", "backfill session_id",
                    {ins->lastInsertId});
      !s)
    return s;
  Print(ctx, "Migrate V17: created default session, backfilled messages");
  return {};
}

base::Status migrateV18(const base::Ctx& ctx, Db& db) {
  auto sql = TaskTreeDefinition(ctx, db);
  if (!sql) return base::Fail(sql.error());
  // Rebuilds only a table with a depth CHECK other than 0 to 16. For example, BETWEEN 0 AND 5 is
  // rebuilt, BETWEEN 0 AND 16 is already right, and a table without the CHECK has the freer V20
  // layout, which this step must not narrow again.
  if (sql->find("CHECK(depth BETWEEN") == std::string::npos || sql->find("depth BETWEEN 0 AND 16") != std::string::npos)
    return {};
  return RebuildTaskTree(ctx, db, 18, kTaskTreeV18, "Applied migration 18 (task_tree depth 16)");
}

base::Status migrateV20(const base::Ctx& ctx, Db& db) {
  auto sql = TaskTreeDefinition(ctx, db);
  if (!sql) return base::Fail(sql.error());
  // Any depth CHECK leads to a rebuild, whatever its range, including the one V18 puts in. After
  // the rebuild the text is gone from the definition, so a further run stops here.
  if (sql->find("CHECK(depth BETWEEN") == std::string::npos) return {};
  return RebuildTaskTree(ctx, db, 20, kTaskTreeV20, "Applied migration 20 (remove task_tree depth CHECK)");
}

base::Status migrateV19(const base::Ctx& ctx, Db& db) {
  auto columns = db.queryAll(ctx, "PRAGMA table_info(chat_history)");
  if (!columns) return base::Fail(base::Errorf("check chat_history columns: %w", columns.error()));
  bool compressed = false, summary = false;
  // Each column is looked for on its own, so a run that stopped after adding the first one adds
  // just the second when repeated. Both are NOT NULL, which SQLite allows for an added column only
  // with a default other than NULL; old messages read 0 and an empty summary.
  for (const auto& c : *columns) {
    if (c.text(1) == "compressed") compressed = true;
    if (c.text(1) == "compressed_summary") summary = true;
  }
  if (!compressed)
    if (auto s = Exec(ctx, db, "ALTER TABLE chat_history ADD COLUMN compressed INTEGER NOT NULL DEFAULT 0",
                      "add compressed column");
        !s)
      return s;
  if (!summary)
    if (auto s = Exec(ctx, db, "ALTER TABLE chat_history ADD COLUMN compressed_summary TEXT NOT NULL DEFAULT ''",
                      "add compressed_summary column");
        !s)
      return s;
  Print(ctx, "Applied migration 19 (chat compression)");
  return {};
}

base::Status migrateV21(const base::Ctx& ctx, Db& db) {
  return AddColumnStep(ctx, db, "chat_session", "share_card", "ALTER TABLE chat_session ADD COLUMN share_card TEXT",
                       "check share_card column", "add share_card column",
                       "Applied migration 21 (add share_card column to chat_session)");
}

base::Status migrateV22(const base::Ctx& ctx, Db& db) {
  // Old messages become 'api' through the default. The backfill of V36 counts assistant messages
  // whose source is 'api' or 'agent', so this step has to come before it and its default decides
  // that older replies are counted.
  auto added = AddColumnIfMissing(ctx, db, "chat_history", "source",
                                  "ALTER TABLE chat_history ADD COLUMN source TEXT NOT NULL DEFAULT 'api'",
                                  "check source column", "add source column");
  if (!added) return base::Fail(added.error());
  if (!*added) return {};
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_chat_history_source ON chat_history(source, created_at)",
                    "create source index");
      !s)
    return s;
  tclog::WithContext(ctx).Info("Applied migration v22", "column", "source", "table", "chat_history");
  return {};
}

base::Status migrateV23(const base::Ctx& ctx, Db& db) {
  // The column has no default, so existing sessions read NULL.
  return AddColumnStep(ctx, db, "chat_session", "deleted_at", "ALTER TABLE chat_session ADD COLUMN deleted_at INTEGER",
                       "check deleted_at column", "add deleted_at column",
                       "Applied migration v23 (add deleted_at column to chat_session)");
}

base::Status migrateV24(const base::Ctx& ctx, Db& db) {
  return AddColumnStep(ctx, db, "chat_history", "actions",
                       "ALTER TABLE chat_history ADD COLUMN actions TEXT NOT NULL DEFAULT ''", "check actions column",
                       "add actions column", "Applied migration v24 (add actions column to chat_history)");
}

base::Status migrateV25(const base::Ctx& ctx, Db& db) {
  // Existing tasks start at 0. The values of parent tasks are worked out later, by migrateV40.
  return AddColumnStep(ctx, db, "tasks", "progress", "ALTER TABLE tasks ADD COLUMN progress REAL NOT NULL DEFAULT 0",
                       "check progress column", "add progress column",
                       "Applied migration v25 (add progress column to tasks)");
}

base::Status migrateV26(const base::Ctx& ctx, Db& db) {
  // Log rows written before this column existed read 'user' from then on.
  return AddColumnStep(ctx, db, "task_change_logs", "operator",
                       "ALTER TABLE task_change_logs ADD COLUMN operator TEXT NOT NULL DEFAULT 'user'",
                       "check operator column", "add operator column",
                       "Applied migration v26 (add operator column to task_change_logs)");
}

base::Status migrateV27(const base::Ctx& ctx, Db& db) {
  return CreateTableOnce(ctx, db, "users",
                         "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL "
                         "UNIQUE, name TEXT NOT NULL, account_type TEXT NOT NULL DEFAULT 'local', created_at INTEGER "
                         "NOT NULL, updated_at INTEGER NOT NULL)",
                         "", "check users table", "create users table", "",
                         "Applied migration v27 (create users table)");
}

base::Status migrateV28(const base::Ctx& ctx, Db& db) {
  // Both uuid and emoji are UNIQUE, so an emoji has one row at most. Using it again means updating
  // last_used_at, and a row with deleted_at set still occupies its emoji.
  return CreateTableOnce(ctx, db, "emoji_recent",
                         "CREATE TABLE IF NOT EXISTS emoji_recent (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT "
                         "NULL UNIQUE, emoji TEXT NOT NULL UNIQUE, last_used_at INTEGER NOT NULL, created_at INTEGER "
                         "NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER)",
                         "CREATE INDEX IF NOT EXISTS idx_emoji_recent_last_used ON emoji_recent(last_used_at DESC);",
                         "check emoji_recent table", "create emoji_recent table", "create emoji_recent index",
                         "Applied migration v28 (create emoji_recent table)");
}

base::Status migrateV29(const base::Ctx& ctx, Db& db) {
  // The CHECK on event_type admits three values and refuses others on insert. A new kind of event
  // therefore needs a changed table as well as new calling code.
  return CreateTableOnce(ctx, db, "navigation_logs",
                         "CREATE TABLE IF NOT EXISTS navigation_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT "
                         "NOT NULL UNIQUE, event_type TEXT NOT NULL CHECK(event_type IN "
                         "('page_enter','page_leave','action')), route TEXT NOT NULL DEFAULT '', page_name TEXT NOT "
                         "NULL DEFAULT '', action TEXT NOT NULL DEFAULT '', extra TEXT NOT NULL DEFAULT '', created_at "
                         "INTEGER NOT NULL)",
                         "CREATE INDEX IF NOT EXISTS idx_navlog_created ON navigation_logs(created_at)",
                         "migration v29: check table existence", "migration v29: create navigation_logs",
                         "migration v29: create idx_navlog_created",
                         "Applied migration v29 (create navigation_logs table)");
}

base::Status migrateV30(const base::Ctx& ctx, Db& db) {
  // The unique index allows one draft per task_uuid. It does not look at deleted_at, so a draft
  // marked as deleted still holds the place and a new one for that task has to reuse the row.
  return CreateTableOnce(ctx, db, "task_drafts",
                         "CREATE TABLE IF NOT EXISTS task_drafts (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT "
                         "NULL UNIQUE, task_uuid TEXT NOT NULL, description TEXT NOT NULL DEFAULT '', created_at "
                         "INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER)",
                         "CREATE UNIQUE INDEX IF NOT EXISTS idx_task_drafts_task_uuid ON task_drafts(task_uuid)",
                         "migration v30: check table existence", "migration v30: create task_drafts",
                         "migration v30: create idx_task_drafts_task_uuid",
                         "Applied migration v30 (create task_drafts table)");
}

// Moves day dates stored as midnight UTC to midnight in the app zone. With an offset of 480
// minutes, s is 28800, and 1704067200 (1 January 2024, 00:00 UTC) becomes 1704038400, the start of
// the same day at UTC+8. A negative offset moves the value forward.
base::Status migrateV31(const base::Ctx& ctx, Db& db) {
  const int64_t s = static_cast<int64_t>(domain::AppOffsetMinutes()) * 60;
  if (s == 0) {
    Print(ctx, "Applied migration v31 (no date shift needed, timezone is UTC)");
    return {};
  }
  // The remainder test picks exact multiples of 86400 and also guards against a second shift:
  // 1704038400 leaves 57600, so a repeated run at that offset passes it by. If the due_date update
  // fails, start_date can thus be run again. NULL, zero and negative dates stay as they are, and
  // so do values from 100000000000 up, such as 1704067200000.
  auto start = db.exec(ctx,
                       "UPDATE tasks SET start_date = start_date - ? WHERE start_date IS NOT NULL AND start_date > 0 "
                       "AND (start_date % 86400) = 0 AND start_date < 100000000000",
                       {s});
  if (!start) return base::Fail(base::Errorf("migration v31: shift start_date: %w", start.error()));
  auto due = db.exec(ctx,
                     "UPDATE tasks SET due_date = due_date - ? WHERE due_date IS NOT NULL AND due_date > 0 AND "
                     "(due_date % 86400) = 0 AND due_date < 100000000000",
                     {s});
  if (!due) return base::Fail(base::Errorf("migration v31: shift due_date: %w", due.error()));
  Print(ctx, base::Sprintf("Applied migration v31 (shift %d start_date, %d due_date by %d seconds)",
                           start->rowsAffected, due->rowsAffected, s));
  return {};
}

base::Status migrateV32(const base::Ctx& ctx, Db& db) {
  return AddColumnStep(ctx, db, "ai_config", "model", "ALTER TABLE ai_config ADD COLUMN model TEXT NOT NULL DEFAULT ''",
                       "check model column", "add model column",
                       "Applied migration v32 (add model column to ai_config)");
}

base::Status migrateV33(const base::Ctx& ctx, Db& db) {
  return AddColumnStep(ctx, db, "navigation_logs", "updated_at",
                       "ALTER TABLE navigation_logs ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0",
                       "check updated_at column", "add updated_at column to navigation_logs",
                       "Applied migration v33 (add updated_at column to navigation_logs)");
}

base::Status migrateV34(const base::Ctx& ctx, Db& db) {
  // total_balance is TEXT, so SQLite keeps a decimal string digit for digit instead of turning it
  // into a floating-point number.
  return CreateTableOnce(
      ctx, db, "balance_snapshots",
      "CREATE TABLE IF NOT EXISTS balance_snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE, "
      "provider TEXT NOT NULL, currency TEXT NOT NULL DEFAULT 'CNY', total_balance TEXT NOT NULL, created_at INTEGER "
      "NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER)",
      "CREATE INDEX IF NOT EXISTS idx_balance_snapshots_created_at ON balance_snapshots(created_at DESC);",
      "check balance_snapshots table", "create balance_snapshots table", "create balance_snapshots index",
      "Applied migration v34 (create balance_snapshots table)");
}

base::Status migrateV35(const base::Ctx& ctx, Db& db) {
  return CreateTableOnce(
      ctx, db, "ai_request_logs",
      "CREATE TABLE IF NOT EXISTS ai_request_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE, "
      "scene TEXT NOT NULL, model TEXT NOT NULL, status TEXT NOT NULL, duration_ms INTEGER NOT NULL, started_at "
      "INTEGER "
      "NOT NULL, error TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER)",
      "CREATE INDEX IF NOT EXISTS idx_ai_request_logs_created_at ON ai_request_logs(created_at DESC);",
      "check ai_request_logs table", "create ai_request_logs table", "create ai_request_logs index",
      "Applied migration v35 (create ai_request_logs table)");
}

// Tops up ai_call_log so that each of the last 14 days has at least as many rows as chat_history
// has assistant replies. It inserts the difference only: 5 replies against 3 logged calls give 2
// new rows, and a day with more calls than replies gets none. Rows are never removed. The new rows
// count as logged next time, so V36 and V37 can both run it.
base::Status backfillAICallLog(const base::Ctx& ctx, Db& db) {
  // The window starts at midnight 13 days before today in the app zone, so day 0 is the oldest and
  // day 13 is today. The 86400000 in both queries has to equal model::kDayMs, or counted and
  // inserted rows would fall into different days.
  const int64_t start = domain::TodayMidnightInAppTZ(ctx).UnixMilli() - 13 * model::kDayMs;
  auto expected = CountsByDay(ctx, db,
                              "SELECT (created_at - ?) / 86400000 AS day, COUNT(*) AS cnt FROM chat_history WHERE role "
                              "= 'assistant' AND source IN ('api','agent') AND created_at >= ? GROUP BY day",
                              start, "chat_history");
  if (!expected) return base::Fail(expected.error());
  auto logged = CountsByDay(ctx, db,
                            "SELECT (created_at - ?) / 86400000 AS day, COUNT(*) AS cnt FROM ai_call_log WHERE "
                            "created_at >= ? GROUP BY day",
                            start, "ai_call_log");
  if (!logged) return base::Fail(logged.error());
  return StepTx(ctx, db, "backfill begin", "backfill commit", [&](Tx& tx) -> base::Status {
    for (int64_t day = 0; day <= 13; ++day) {
      const int64_t want = expected->contains(day) ? expected->at(day) : 0;
      // Starts from the number already logged, whether real or estimated, and adds rows until the
      // day reaches the wanted count. A day missing from either map counts as zero.
      for (int64_t have = logged->contains(day) ? logged->at(day) : 0; have < want; ++have) {
        const std::string uuid = base::NanoId(21);
        if (uuid.empty()) return base::Fail(base::Errorf("backfill nanoid: %w", base::Error("no system entropy")));
        // estimated = 1 sets these rows apart; model is empty and both token counts are 0, as
        // nothing in chat_history is read for them. The stamp is the first moment of the day,
        // which the next count puts back into the same day.
        if (auto s = Exec(ctx, tx,
                          "INSERT INTO ai_call_log (uuid, model, scene, success, prompt_tokens, completion_tokens, "
                          "estimated, created_at) VALUES (?, '', 'chat', 1, 0, 0, 1, ?)",
                          "backfill insert", {uuid, start + day * model::kDayMs});
            !s)
          return s;
      }
    }
    return {};
  });
}

base::Status migrateV36(const base::Ctx& ctx, Db& db) {
  if (auto s = Exec(ctx, db,
                    "CREATE TABLE IF NOT EXISTS ai_call_log (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL "
                    "UNIQUE, model TEXT NOT NULL, scene TEXT NOT NULL, success INTEGER NOT NULL, prompt_tokens INTEGER "
                    "NOT NULL DEFAULT 0, completion_tokens INTEGER NOT NULL DEFAULT 0, estimated INTEGER NOT NULL "
                    "DEFAULT 0, created_at INTEGER NOT NULL)",
                    "create ai_call_log table");
      !s)
    return s;
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_ai_call_log_created_at ON ai_call_log(created_at DESC)",
                    "create ai_call_log index");
      !s)
    return s;
  // Needs the table from above, since the backfill counts and inserts there. In a new table each
  // reply in the window yields one estimated row.
  if (auto s = backfillAICallLog(ctx, db); !s) return base::Fail(base::Errorf("backfill ai_call_log: %w", s.error()));
  Print(ctx, "Applied migration v36 (create ai_call_log table + backfill)");
  return {};
}

// Runs the V36 backfill again. Days that already have enough rows gain nothing, so it only fills
// gaps that remain within the 14 days ending today.
base::Status migrateV37(const base::Ctx& ctx, Db& db) {
  if (auto s = backfillAICallLog(ctx, db); !s) return base::Fail(base::Errorf("migration v37: %w", s.error()));
  Print(ctx, "Applied migration v37 (repair ai_call_log backfill counts)");
  return {};
}

base::Status migrateV38(const base::Ctx& ctx, Db& db) {
  // account_id is UNIQUE but may be NULL, and SQLite lets any number of NULLs stand in a UNIQUE
  // column. Teammates without an account must therefore store NULL; two empty strings would clash.
  if (auto s = Exec(ctx, db,
                    "CREATE TABLE IF NOT EXISTS teammates (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL "
                    "UNIQUE, nickname TEXT NOT NULL, email TEXT NOT NULL DEFAULT '', account_id TEXT UNIQUE, "
                    "last_used_at INTEGER, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)",
                    "migration v38: create teammates table");
      !s)
    return s;
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_teammates_last_used_at ON teammates(last_used_at DESC);",
                    "migration v38: create teammates table");
      !s)
    return s;
  // Only an error stops the step. A column that is already there gives false, which is a success,
  // so a run that broke off halfway carries on with what is left.
  if (auto a = AddColumnIfMissing(ctx, db, "tasks", "creator_uuid", "ALTER TABLE tasks ADD COLUMN creator_uuid TEXT",
                                  "migration v38: check creator_uuid", "migration v38: add creator_uuid");
      !a)
    return base::Fail(a.error());
  if (auto a = AddColumnIfMissing(ctx, db, "tasks", "assignee_uuid", "ALTER TABLE tasks ADD COLUMN assignee_uuid TEXT",
                                  "migration v38: check assignee_uuid", "migration v38: add assignee_uuid");
      !a)
    return base::Fail(a.error());
  // Has to follow the column it covers, as SQLite refuses an index on a column that does not
  // exist.
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_tasks_assignee_uuid ON tasks(assignee_uuid)",
                    "migration v38: index assignee_uuid");
      !s)
    return s;
  Print(ctx, "Applied migration v38 (create teammates table + tasks creator/assignee columns)");
  return {};
}

base::Status migrateV39(const base::Ctx& ctx, Db& db) {
  auto has = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM pragma_table_info('tasks') WHERE name = 'points_centi'");
  if (!has) return base::Fail(base::Errorf("migration v39: check points_centi: %w", has.error()));
  // The column doubles as the sign that the refill is done, so both happen in one transaction. If
  // the column were committed alone, the next run would skip this block and leave each task at the
  // default of 10.
  if (*has == 0) {
    auto st = StepTx(ctx, db, "migration v39: begin", "migration v39: commit", [&](Tx& tx) -> base::Status {
      if (auto s = Exec(ctx, tx, "ALTER TABLE tasks ADD COLUMN points_centi INTEGER NOT NULL DEFAULT 10",
                        "migration v39: add points_centi");
          !s)
        return s;
      // COALESCE gives a task without points 0.1, which becomes 10 like the column default, while
      // 0 stays 0. ROUND is needed because CAST cuts off: 0.29 * 100 comes out just below 29 in
      // floating point and would be stored as 28.
      return Exec(ctx, tx, "UPDATE tasks SET points_centi = CAST(ROUND(COALESCE(points, 0.1) * 100) AS INTEGER)",
                  "migration v39: backfill points_centi");
    });
    if (!st) return st;
  }
  Print(ctx, "Applied migration v39 (points_centi column)");
  return {};
}

}  // namespace vostrel::sqlite
