// Upgrade steps of versions 40 to 68 that add schema or refill counters:
// parent roll-ups, dependency edges from legacy prerequisites, teammate and
// log tables, tag counts, login bindings and the sync columns of tasks,
// dependencies, tags, change logs, comments and teammates.
#include "core/base/ids.h"
#include "core/repository/sqlite/db/migrate_vcommon.h"
#include "core/repository/sqlite/db/migrate_versions.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

using migration::AddColumnIfMissing;
using migration::Exec;
using migration::MasterHasTable;
using migration::Print;
using migration::ReadMarker;
using migration::WriteDoneMarker;

namespace {

// One column for AddColumns. The type text is everything that follows the name in ADD COLUMN,
// constraints and default included. A NOT NULL here needs a default other than NULL, or SQLite
// refuses to add the column. Both members are views, so they must point to text that outlives the
// call, as literals do.
struct Column {
  std::string_view name;
  std::string_view type;
};

// Adds each missing column in order ("ALTER TABLE <table> ADD COLUMN <name> <type>").
// `probeFormat` and `addFormat` take the column name and the cause; with an
// empty `addFormat` a failed statement reads "<prefix>: <statement>: cause".
base::Status AddColumns(const base::Ctx& ctx, Db& db, std::string_view table, std::initializer_list<Column> columns,
                        std::string_view probeFormat, std::string_view addFormat, std::string_view prefix = "") {
  // Each column is tested and added separately, so a repeated run skips the finished ones and
  // continues with the rest. The first failure ends the loop and leaves the columns added before
  // it in place.
  for (const Column& c : columns) {
    auto has = tableHasColumn(ctx, db, table, c.name);
    if (!has) return base::Fail(base::Errorf(probeFormat, c.name, has.error()));
    if (*has) continue;
    // SQLite binds values but not table names, column names or types, so the statement is put
    // together as text. The callers pass literals for all three.
    const std::string sql = base::Sprintf("ALTER TABLE %s ADD COLUMN %s %s", table, c.name, c.type);
    if (auto r = db.exec(ctx, sql); !r)
      return base::Fail(addFormat.empty() ? base::Errorf("%s: %s: %w", prefix, sql, r.error())
                                          : base::Errorf(addFormat, c.name, r.error()));
  }
  return {};
}

// Statements run in order; a failure reads "<prefix>: <statement>: cause".
base::Status RunAll(const base::Ctx& ctx, Db& db, std::string_view prefix,
                    std::initializer_list<std::string_view> sqls) {
  // Stops at the first failure, with the statements before it already carried out. The callers
  // give each UPDATE its own WHERE test, so the whole list can run again.
  for (std::string_view sql : sqls)
    if (auto r = db.exec(ctx, sql); !r) return base::Fail(base::Errorf("%s: %s: %w", prefix, sql, r.error()));
  return {};
}

// Pending upload for rows that never had a stamp (V61 on tags, V68 on teammates).
constexpr std::string_view kBackfillStampFormat =
    "UPDATE %s SET hlc_ms = COALESCE(NULLIF(updated_at, 0), NULLIF(created_at, 0), 1), hlc_counter = 0, "
    "hlc_node = '', sync_state = 1 WHERE hlc_ms = 0";

// Makes a log table with its index once and prints the line in that run only. The word in what
// names the table in all the error texts. The index statement is run without a test for empty
// text, so a caller has to supply one.
base::Status CreateLogTable(const base::Ctx& ctx, Db& db, std::string_view table, std::string_view create,
                            std::string_view index, std::string_view what, std::string_view line) {
  auto exists = MasterHasTable(ctx, db, table);
  if (!exists) return base::Fail(base::Errorf("check %s table: %w", what, exists.error()));
  if (*exists) return {};
  if (auto s = Exec(ctx, db, create, base::Sprintf("create %s table", what)); !s) return s;
  if (auto s = Exec(ctx, db, index, base::Sprintf("create %s index", what)); !s) return s;
  Print(ctx, line);
  return {};
}

}  // namespace

base::Status migrateV40(const base::Ctx& ctx, Db& db) {
  constexpr std::string_view kMarker = "migration_v40_parent_progress_backfill";
  // Recomputed values leave no trace in the schema that could show the work is done, unlike a new
  // column or table. A marker takes that role and is read before anything else.
  auto marker = ReadMarker(ctx, db, kMarker);
  if (!marker) return base::Fail(base::Errorf("migration v40: read marker: %w", marker.error()));
  if (*marker) return {};
  // The repository shares ownership of the Db through shared_from_this, so the Db has to be held
  // by a shared_ptr when this step runs.
  TaskRepo repo(db.shared_from_this());
  auto updated = repo.recomputeAllProgress(ctx, false);
  if (!updated) return base::Fail(base::Errorf("migration v40: recompute all progress: %w", updated.error()));
  // Written after the recompute has succeeded. A failure before this point leaves no marker, and
  // the next run does the whole recompute again.
  if (auto s = WriteDoneMarker(ctx, db, kMarker); !s)
    return base::Fail(base::Errorf("migration v40: write marker: %w", s.error()));
  tclog::WithContext(ctx).Info("DEBUG-progress-backfill", "phase", "migrateV40", "updated", *updated);
  Print(ctx, base::Sprintf("Applied migration v40 (backfill parent progress, updated=%d)", *updated));
  return {};
}

base::Status migrateV42(const base::Ctx& ctx, Db& db) {
  // These statements run on each call, before the marker is looked at, and IF NOT EXISTS makes
  // that harmless. The unique index on the pair has to exist before the backfill, as it is what
  // makes the INSERT OR IGNORE below skip an edge that is already there.
  for (std::string_view sql :
       {"CREATE TABLE IF NOT EXISTS task_dependencies (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL "
        "UNIQUE, "
        "task_uuid TEXT NOT NULL, depends_on_uuid TEXT NOT NULL, type TEXT NOT NULL DEFAULT 'FS', created_at INTEGER "
        "NOT NULL, updated_at INTEGER NOT NULL)",
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_task_dep_pair ON task_dependencies(task_uuid, depends_on_uuid)",
        "CREATE INDEX IF NOT EXISTS idx_task_dep_task ON task_dependencies(task_uuid)",
        "CREATE INDEX IF NOT EXISTS idx_task_dep_up ON task_dependencies(depends_on_uuid)"})
    if (auto s = Exec(ctx, db, sql, "migration v42: create task_dependencies"); !s) return s;

  constexpr std::string_view kMarker = "migration_v42_task_dependencies_backfill";
  auto marker = ReadMarker(ctx, db, kMarker);
  if (!marker) return base::Fail(base::Errorf("migration v42: read marker: %w", marker.error()));
  if (*marker) return {};

  std::vector<std::pair<std::string, std::string>> pairs;
  // Picks the prerequisites that can become an edge. NULL and empty values are left out, as are a
  // task that names itself and a prerequisite whose task no longer exists. If task A names B as
  // its prerequisite, the edge gets A as task_uuid and B as depends_on_uuid.
  auto rows = db.query(ctx,
                       "SELECT t.uuid, t.prerequisite_uuid FROM tasks t WHERE t.prerequisite_uuid IS NOT NULL AND "
                       "t.prerequisite_uuid != '' AND t.uuid != t.prerequisite_uuid AND EXISTS (SELECT 1 FROM tasks p "
                       "WHERE p.uuid = t.prerequisite_uuid)");
  if (!rows) return base::Fail(base::Errorf("migration v42: query legacy prerequisites: %w", rows.error()));
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("migration v42: iterate legacy prerequisites: %w", more.error()));
    if (!*more) break;
    std::string task, prereq;
    if (auto s = rows->row().scan(task, prereq); !s)
      return base::Fail(base::Errorf("migration v42: scan legacy prerequisite: %w", s.error()));
    pairs.emplace_back(std::move(task), std::move(prereq));
  }
  // The pairs are held in memory and the cursor is closed before the first insert, so reading and
  // writing do not overlap.
  rows->close();

  const int64_t now = domain::NowStorage(ctx);
  int64_t inserted = 0;
  for (const auto& [task, prereq] : pairs) {
    const std::string uuid = base::NanoId(21);
    if (uuid.empty()) return base::Fail(base::Errorf("migration v42: nanoid: %w", base::Error("no system entropy")));
    // An edge whose pair is already stored is ignored instead of failing. A run that broke off
    // halfway can thus start over without a marker and adds just the edges still absent.
    auto r = db.exec(ctx,
                     "INSERT OR IGNORE INTO task_dependencies (uuid, task_uuid, depends_on_uuid, type, created_at, "
                     "updated_at) VALUES (?, ?, ?, 'FS', ?, ?)",
                     {uuid, task, prereq, now, now});
    if (!r) return base::Fail(base::Errorf("migration v42: insert edge: %w", r.error()));
    // An ignored insert affects no rows, so the count covers new edges and not the pairs read.
    inserted += r->rowsAffected > 0 ? 1 : 0;
  }
  // Written even if no prerequisite was found, so the query is not repeated. Once it is set,
  // prerequisite_uuid values stored later are not turned into edges by this step.
  if (auto s = WriteDoneMarker(ctx, db, kMarker); !s)
    return base::Fail(base::Errorf("migration v42: write marker: %w", s.error()));
  tclog::WithContext(ctx).Info("DEBUG-dep-backfill", "phase", "migrateV42", "inserted", inserted);
  Print(ctx, base::Sprintf("Applied migration v42 (task_dependencies table, backfilled=%d)", inserted));
  return {};
}

base::Status migrateV43(const base::Ctx& ctx, Db& db) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM pragma_table_info('teammates') WHERE name = 'phone'");
  if (!n) return base::Fail(base::Errorf("check phone column: %w", n.error()));
  if (*n > 0) return {};
  if (auto s = Exec(ctx, db, "ALTER TABLE teammates ADD COLUMN phone TEXT NOT NULL DEFAULT ''",
                    "add phone column to teammates");
      !s)
    return s;
  Print(ctx, "Applied migration v43 (add phone column to teammates)");
  return {};
}

base::Status migrateV44(const base::Ctx& ctx, Db& db) {
  // word, category and severity are stored with each entry next to rule_id and wordlist_version,
  // so a log row can be read without looking up the rule.
  return CreateLogTable(ctx, db, "content_fence_logs",
                        "CREATE TABLE IF NOT EXISTS content_fence_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid "
                        "TEXT NOT NULL UNIQUE, direction TEXT NOT NULL, scene TEXT NOT NULL, rule_id TEXT NOT NULL, "
                        "word TEXT NOT NULL, category TEXT NOT NULL, severity TEXT NOT NULL, wordlist_version TEXT NOT "
                        "NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER)",
                        "CREATE INDEX IF NOT EXISTS idx_content_fence_logs_created_at ON content_fence_logs(created_at "
                        "DESC)",
                        "content_fence_logs", "Applied migration v44 (create content_fence_logs table)");
}

base::Status migrateV45(const base::Ctx& ctx, Db& db) {
  // The index begins with created_at and also holds module and method, so a query that counts
  // calls by module and method within a time range can be answered from the index alone.
  return CreateLogTable(
      ctx, db, "rpc_call_log",
      "CREATE TABLE IF NOT EXISTS rpc_call_log (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT "
      "NULL UNIQUE, module TEXT NOT NULL, method TEXT NOT NULL, created_at INTEGER NOT NULL)",
      "CREATE INDEX IF NOT EXISTS idx_rpc_call_log_window ON rpc_call_log(created_at, module, method)", "rpc_call_log",
      "Applied migration v45 (create rpc_call_log table)");
}

base::Status migrateV46(const base::Ctx& ctx, Db& db) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM pragma_table_info('rpc_call_log') WHERE name = 'duration_ms'");
  if (!n) return base::Fail(base::Errorf("check duration_ms column: %w", n.error()));
  if (*n > 0) return {};
  // A table that does not exist also gives a column count of 0. Without this second test the ALTER
  // below would fail there; with it the step succeeds and does nothing.
  auto table = MasterHasTable(ctx, db, "rpc_call_log");
  if (!table) return base::Fail(base::Errorf("check rpc_call_log table: %w", table.error()));
  if (!*table) return {};
  // Without a default, calls logged before this column existed read NULL, which keeps them apart
  // from a call stored with 0 milliseconds.
  if (auto s =
          Exec(ctx, db, "ALTER TABLE rpc_call_log ADD COLUMN duration_ms INTEGER", "add duration_ms to rpc_call_log");
      !s)
    return s;
  Print(ctx, "Applied migration v46 (add duration_ms to rpc_call_log)");
  return {};
}

// Refills the task_count of the tags once, in the same order as V40: read the marker, recompute,
// then write the marker. An error on the way leaves the marker unset, so the recompute is tried
// again. The Db has to be owned by a shared_ptr here as well.
base::Status migrateV47(const base::Ctx& ctx, Db& db) {
  constexpr std::string_view kMarker = "migration_v47_tag_count_backfill";
  auto marker = ReadMarker(ctx, db, kMarker);
  if (!marker) return base::Fail(base::Errorf("migration v47: read marker: %w", marker.error()));
  if (*marker) return {};
  TagRepo repo(db.shared_from_this());
  auto updated = repo.RecomputeAllTagCounts(ctx);
  if (!updated) return base::Fail(base::Errorf("migration v47: recompute all tag counts: %w", updated.error()));
  if (auto s = WriteDoneMarker(ctx, db, kMarker); !s)
    return base::Fail(base::Errorf("migration v47: write marker: %w", s.error()));
  tclog::WithContext(ctx).Info("DEBUG-3838 tag-count-backfill", "phase", "migrateV47", "updated", *updated);
  Print(ctx, base::Sprintf("Applied migration v47 (backfill tag task_count, updated=%d)", *updated));
  return {};
}

base::Status migrateV52(const base::Ctx& ctx, Db& db) {
  // Like V43, the step tests for the column and ends silently when it is there. Older teammates
  // read an empty remark.
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM pragma_table_info('teammates') WHERE name = 'remark'");
  if (!n) return base::Fail(base::Errorf("check teammates.remark column: %w", n.error()));
  if (*n > 0) return {};
  if (auto s = Exec(ctx, db, "ALTER TABLE teammates ADD COLUMN remark TEXT NOT NULL DEFAULT ''",
                    "add remark column to teammates");
      !s)
    return s;
  Print(ctx, "Applied migration v52 (add remark column to teammates)");
  return {};
}

base::Status migrateV53(const base::Ctx& ctx, Db& db) {
  auto exists = MasterHasTable(ctx, db, "user_bindings");
  if (!exists) return base::Fail(base::Errorf("check user_bindings table: %w", exists.error()));
  if (*exists) return {};
  if (auto s = Exec(ctx, db,
                    "CREATE TABLE IF NOT EXISTS user_bindings (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT "
                    "NULL UNIQUE, user_uuid TEXT NOT NULL, provider TEXT NOT NULL, open_id TEXT NOT NULL DEFAULT '', "
                    "union_id TEXT NOT NULL DEFAULT '', nickname TEXT NOT NULL DEFAULT '', avatar_url TEXT NOT NULL "
                    "DEFAULT '', bound_at INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)",
                    "create user_bindings table");
      !s)
    return s;
  // One provider account can be bound once across all users. The index also covers empty values:
  // open_id defaults to '', so a second row of the same provider that leaves it out is refused.
  if (auto s = Exec(ctx, db,
                    "CREATE UNIQUE INDEX IF NOT EXISTS idx_user_bindings_provider_open ON user_bindings(provider, "
                    "open_id)",
                    "create user_bindings provider_open index");
      !s)
    return s;
  // The index above starts with provider and is no help in finding the bindings of one user, so
  // user_uuid gets its own, which is not unique because a user may have several.
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_user_bindings_user ON user_bindings(user_uuid)",
                    "create user_bindings user index");
      !s)
    return s;
  Print(ctx, "Applied migration v53 (create user_bindings table)");
  return {};
}

base::Status migrateV54(const base::Ctx& ctx, Db& db) {
  // The default of field_hlc is an empty JSON object, so code that parses it gets a valid value
  // for old rows too. These columns have to be in place before the two updates below, which read
  // and fill them.
  if (auto s = AddColumns(ctx, db, "tasks",
                          {{"hlc_ms", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_counter", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_node", "TEXT NOT NULL DEFAULT ''"},
                           {"field_hlc", "TEXT NOT NULL DEFAULT '{}'"},
                           {"sync_state", "INTEGER NOT NULL DEFAULT 0"},
                           {"sync_change_id", "TEXT NOT NULL DEFAULT ''"}},
                          "migration v54: probe tasks.%s: %w", "", "migration v54");
      !s)
    return s;
  // Old tasks take their last update as the stamp: updated_at 500 gives hlc_ms 500. The tests on 0
  // and '' keep stamps and change ids that are already set. sync_state is not touched, so these
  // tasks stay at 0, unlike tags in V61, which are set to 1.
  if (auto s = RunAll(ctx, db, "migration v54",
                      {"UPDATE tasks SET hlc_ms = updated_at WHERE hlc_ms = 0",
                       "UPDATE tasks SET sync_change_id = uuid WHERE sync_change_id = ''"});
      !s)
    return s;
  Print(ctx, "Applied migration v54 (tasks: hlc_ms/hlc_counter/hlc_node/field_hlc/sync_state/sync_change_id)");
  return {};
}

base::Status migrateV55(const base::Ctx& ctx, Db& db) {
  // size_bytes, error, object_key and trace_id may be NULL, so an upload can be logged without
  // them. Source, duration and status are required.
  if (auto s = Exec(ctx, db,
                    "CREATE TABLE IF NOT EXISTS cos_upload_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT "
                    "NULL UNIQUE, created_at INTEGER NOT NULL, source TEXT NOT NULL, size_bytes INTEGER, duration_ms "
                    "INTEGER NOT NULL, status TEXT NOT NULL, error TEXT, object_key TEXT, trace_id TEXT)",
                    "migration v55: create cos_upload_logs");
      !s)
    return s;
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_cos_upload_logs_created_at ON cos_upload_logs(created_at)",
                    "migration v55: create index");
      !s)
    return s;
  Print(ctx, "Applied migration v55 (cos_upload_logs)");
  return {};
}

base::Status migrateV56(const base::Ctx& ctx, Db& db) {
  if (auto a = AddColumnIfMissing(ctx, db, "tasks", "is_archive",
                                  "ALTER TABLE tasks ADD COLUMN is_archive INTEGER NOT NULL DEFAULT 0",
                                  "migration v56: probe tasks.is_archive", "migration v56: add tasks.is_archive");
      !a)
    return base::Fail(a.error());
  // Seeds the setting with 0. OR IGNORE relies on the key being unique in settings: a value
  // already stored under this key then stays as it is when the step runs again. The table itself
  // has to exist by now.
  if (auto s = Exec(ctx, db, "INSERT OR IGNORE INTO settings (key, value, updated_at) VALUES (?, ?, ?)",
                    "migration v56: seed archive_include_in_list",
                    {"archive_include_in_list", "0", domain::NowStorage(ctx)});
      !s)
    return s;
  Print(ctx, "Applied migration v56 (tasks.is_archive)");
  return {};
}

base::Status migrateV58(const base::Ctx& ctx, Db& db) {
  // The V18 and V20 layouts of task_tree do not have this column, and their rebuild copies a fixed
  // list. This step therefore has to run after them, or a rebuild would drop did_offline with its
  // values.
  auto a = AddColumnIfMissing(ctx, db, "task_tree", "did_offline",
                              "ALTER TABLE task_tree ADD COLUMN did_offline INTEGER NOT NULL DEFAULT 0",
                              "migration v58: check did_offline", "migration v58: add did_offline");
  if (!a) return base::Fail(a.error());
  return {};
}

base::Status migrateV60(const base::Ctx& ctx, Db& db) {
  // Needs the table made by V42. deleted_at_ms is the one column here that may be NULL, and
  // existing edges read NULL there after the step.
  if (auto s = AddColumns(ctx, db, "task_dependencies",
                          {{"hlc_ms", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_counter", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_node", "TEXT NOT NULL DEFAULT ''"},
                           {"sync_state", "INTEGER NOT NULL DEFAULT 0"},
                           {"sync_change_id", "TEXT NOT NULL DEFAULT ''"},
                           {"sync_block_reason", "TEXT NOT NULL DEFAULT ''"},
                           {"deleted_at_ms", "INTEGER NULL"}},
                          "migration v60: probe task_dependencies.%s: %w", "", "migration v60");
      !s)
    return s;
  // The same two refills as for tasks in V54: the stamp comes from updated_at and the change id
  // from the edge's own uuid. Each update has its own test, so values set earlier are not
  // overwritten.
  if (auto s = RunAll(ctx, db, "migration v60",
                      {"UPDATE task_dependencies SET hlc_ms = updated_at WHERE hlc_ms = 0",
                       "UPDATE task_dependencies SET sync_change_id = uuid WHERE sync_change_id = ''"});
      !s)
    return s;
  // Comes after AddColumns because it covers sync_state, which that call may just have added.
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_task_dep_sync ON task_dependencies(sync_state)",
                    "migration v60: create sync index");
      !s)
    return s;
  Print(ctx,
        "Applied migration v60 (task_dependencies: "
        "hlc_ms/hlc_counter/hlc_node/sync_state/sync_change_id/sync_block_reason/deleted_at_ms)");
  return {};
}

base::Status migrateV61(const base::Ctx& ctx, Db& db) {
  if (auto s = AddColumns(ctx, db, "tags",
                          {{"hlc_ms", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_counter", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_node", "TEXT NOT NULL DEFAULT ''"},
                           {"sync_state", "INTEGER NOT NULL DEFAULT 0"},
                           {"sync_change_id", "TEXT NOT NULL DEFAULT ''"}},
                          "migration v61: inspect tags.%s: %w", "migration v61: add tags.%s: %w");
      !s)
    return s;
  // Holds deleted tags apart from the tags table, one row per uuid. A new row starts with
  // sync_state 1, while the column on tags starts with 0. hlc_ms has no default, so whoever
  // inserts a tombstone has to give its stamp.
  if (auto s = Exec(ctx, db,
                    "CREATE TABLE IF NOT EXISTS tag_tombstones (uuid TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT "
                    "NOT NULL DEFAULT '', deleted_at INTEGER NOT NULL, hlc_ms INTEGER NOT NULL, hlc_counter INTEGER "
                    "NOT NULL DEFAULT 0, hlc_node TEXT NOT NULL DEFAULT '', sync_state INTEGER NOT NULL DEFAULT 1, "
                    "sync_change_id TEXT NOT NULL DEFAULT '')",
                    "migration v61: create tag_tombstones");
      !s)
    return s;
  // The stamp is the first value other than 0 among updated_at and created_at, and 1 if both are 0
  // or NULL: 0 and 500 give 500, 0 and 0 give 1. It can thus never end up as 0, which would make a
  // later run pick the row again and set sync_state back to 1. sync_change_id is not filled here.
  if (auto s = Exec(ctx, db, base::Sprintf(kBackfillStampFormat, "tags"), "migration v61: backfill tags"); !s) return s;
  Print(ctx, "Applied migration v61 (tags: sync columns + tag_tombstones)");
  return {};
}

base::Status migrateV62(const base::Ctx& ctx, Db& db) {
  auto a = AddColumnIfMissing(ctx, db, "task_change_logs", "platform",
                              "ALTER TABLE task_change_logs ADD COLUMN platform TEXT NOT NULL DEFAULT ''",
                              "migration v62: inspect task_change_logs.platform",
                              "migration v62: add task_change_logs.platform");
  if (!a) return base::Fail(a.error());
  // Prints only when the column was added in this run; old log rows read an empty platform.
  if (*a) Print(ctx, "Applied migration v62 (task_change_logs: platform column)");
  return {};
}

base::Status migrateV63(const base::Ctx& ctx, Db& db) {
  auto a = AddColumnIfMissing(ctx, db, "task_change_logs", "pushed_at_ms",
                              "ALTER TABLE task_change_logs ADD COLUMN pushed_at_ms INTEGER NOT NULL DEFAULT 0",
                              "migration v63: inspect task_change_logs.pushed_at_ms",
                              "migration v63: add task_change_logs.pushed_at_ms");
  if (!a) return base::Fail(a.error());
  // Runs even if the column was already there, so an index that an earlier run did not get to is
  // still made. Existing log rows read 0 in pushed_at_ms.
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_task_change_logs_pushed ON task_change_logs(pushed_at_ms)",
                    "migration v63: index task_change_logs.pushed_at_ms");
      !s)
    return s;
  Print(ctx, "Applied migration v63 (task_change_logs: pushed_at_ms column)");
  return {};
}

base::Status migrateV64(const base::Ctx& ctx, Db& db) {
  if (auto s = AddColumns(ctx, db, "task_comments",
                          {{"hlc_ms", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_counter", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_node", "TEXT NOT NULL DEFAULT ''"},
                           {"sync_state", "INTEGER NOT NULL DEFAULT 0"},
                           {"sync_change_id", "TEXT NOT NULL DEFAULT ''"}},
                          "migration v64: probe task_comments.%s: %w", "", "migration v64");
      !s)
    return s;
  // The order of the two updates matters, because both select on hlc_ms = 0 and the second one
  // ends that state. The other way round, the first would find hardly any rows to mark. A comment
  // with updated_at 500 and deleted 0 gets sync_state 1, its uuid as change id and hlc_ms 500; one
  // with deleted 1 gets the stamp alone and stays at sync_state 0.
  if (auto s =
          RunAll(ctx, db, "migration v64",
                 {"UPDATE task_comments SET sync_state = 1, sync_change_id = uuid WHERE hlc_ms = 0 AND deleted = 0",
                  "UPDATE task_comments SET hlc_ms = updated_at WHERE hlc_ms = 0"});
      !s)
    return s;
  if (auto s = Exec(ctx, db, "CREATE INDEX IF NOT EXISTS idx_task_comments_sync ON task_comments(sync_state)",
                    "migration v64: create idx_task_comments_sync");
      !s)
    return s;
  Print(ctx, "Applied migration v64 (task_comments: sync columns + backfill)");
  return {};
}

base::Status migrateV65(const base::Ctx& ctx, Db& db) {
  // Rows of restore_op_row belong to a restore_op through an equal op_uuid; no foreign key is
  // declared, so the database does not enforce the link. An operation starts in state 'applying'
  // with its other times at 0. The index on op_uuid, table_name and row_key is not unique, so one
  // operation may log the same row more than once.
  static constexpr std::string_view kStatements[] = {
      "CREATE TABLE IF NOT EXISTS restore_op (\n"
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  op_uuid TEXT NOT NULL UNIQUE,\n"
      "  origin TEXT NOT NULL DEFAULT 'restore',\n  started_ms INTEGER NOT NULL,\n"
      "  finished_ms INTEGER NOT NULL DEFAULT 0,\n  state TEXT NOT NULL DEFAULT 'applying',\n"
      "  snapshot_path TEXT NOT NULL DEFAULT '',\n  pre_pull_seq INTEGER NOT NULL DEFAULT 0,\n"
      "  pushed_ms INTEGER NOT NULL DEFAULT 0,\n  rolled_back_ms INTEGER NOT NULL DEFAULT 0\n)",
      "CREATE TABLE IF NOT EXISTS restore_op_row (\n"
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  op_uuid TEXT NOT NULL,\n  table_name TEXT NOT NULL,\n"
      "  row_key TEXT NOT NULL,\n  action TEXT NOT NULL,\n  before_json TEXT NOT NULL DEFAULT '',\n"
      "  after_json TEXT NOT NULL DEFAULT '',\n  rolled_back_ms INTEGER NOT NULL DEFAULT 0\n)",
      "CREATE INDEX IF NOT EXISTS idx_restore_op_row_key ON restore_op_row(op_uuid, table_name, row_key)",
  };
  // The CREATE TABLE texts span several lines, so an error quotes just the first one. The index
  // statement has no line break: find then returns npos, and substr gives the whole text.
  for (std::string_view sql : kStatements)
    if (auto r = db.exec(ctx, sql); !r)
      return base::Fail(base::Errorf("migration v65: %s: %w", sql.substr(0, sql.find('\n')), r.error()));
  Print(ctx, "Applied migration v65 (restore_op / restore_op_row)");
  return {};
}

base::Status migrateV66(const base::Ctx& ctx, Db& db) {
  // Existing tasks get 0. The line below is printed even if the column was already there, unlike
  // in V62.
  auto a = AddColumnIfMissing(ctx, db, "tasks", "date_lock",
                              "ALTER TABLE tasks ADD COLUMN date_lock INTEGER NOT NULL DEFAULT 0",
                              "migration v66: inspect tasks.date_lock", "migration v66: add tasks.date_lock");
  if (!a) return base::Fail(a.error());
  Print(ctx, "Applied migration v66 (tasks: date_lock column)");
  return {};
}

base::Status migrateV68(const base::Ctx& ctx, Db& db) {
  // Needs the teammates table from V38. The first five columns match those V61 adds to tags;
  // deleted_at_ms comes on top and is NULL for existing teammates.
  if (auto s = AddColumns(ctx, db, "teammates",
                          {{"hlc_ms", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_counter", "INTEGER NOT NULL DEFAULT 0"},
                           {"hlc_node", "TEXT NOT NULL DEFAULT ''"},
                           {"sync_state", "INTEGER NOT NULL DEFAULT 0"},
                           {"sync_change_id", "TEXT NOT NULL DEFAULT ''"},
                           {"deleted_at_ms", "INTEGER"}},
                          "migration v68: inspect teammates.%s: %w", "migration v68: add teammates.%s: %w");
      !s)
    return s;
  // Has to follow AddColumns, since it selects on hlc_ms = 0, the default that the new column
  // gives to old rows. Teammates are thereby stamped and set to sync_state 1 once; a later run
  // finds their stamp and leaves them alone.
  if (auto s = Exec(ctx, db, base::Sprintf(kBackfillStampFormat, "teammates"), "migration v68: backfill teammates"); !s)
    return s;
  Print(ctx, "Applied migration v68 (teammates: sync columns)");
  return {};
}

}  // namespace vostrel::sqlite
