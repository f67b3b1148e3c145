// Upgrade steps that repair stored data: unique display numbers per root
// (41), tree depths and the depth limit (48), page ids in the navigation log
// (49), the legacy points column (50) and second-based times (51).
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <set>

#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/migrate_vcommon.h"
#include "core/repository/sqlite/db/migrate_versions.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

using migration::Exec;
using migration::Print;
using migration::ReadMarker;
using migration::StepTx;
using migration::WriteDoneMarker;

// Each route is matched as a whole string, and "/" and "/cockpit" end on the same page id. No page
// id is itself a route in this table, so a rewritten row can't be picked up by a later pair and
// the order of the pairs doesn't matter.
const std::array<std::pair<std::string_view, std::string_view>, 8> navRouteAliases = {{
    {"/", "page-Ck2mP9xQvT4nR7sL"},
    {"/cockpit", "page-Ck2mP9xQvT4nR7sL"},
    {"/tasks", "page-Dp4nQ1yRwU5oS8tM"},
    {"/chat", "page-Eq5oR2zSxV6pT9uN"},
    {"/profile", "page-Fr6pS3aTyW7qU0vO"},
    {"/task-detail", "page-Gs7qT4bUzX8rV1wP"},
    {"/edit-task", "page-Ht8rU5cVaY9sW2xQ"},
    {"/settings", "page-Iu9sV6dWbZ0tX3yR"},
}};

// Built when the step runs: as a global it was built (and freed) by every start of every program.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& migrationV51Columns() {
  // The list is allocated on the first call and deliberately never deleted, so no destructor runs
  // for it at exit. The views point at string literals, which live as long as the program.
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& columns = *new std::vector<std::pair<std::string_view, std::vector<std::string_view>>>{
      {"tasks",
       {"planned_start", "planned_end", "start_date", "due_date", "created_at", "updated_at", "starred_at",
        "completed_at"}},
      {"balance_snapshots", {"created_at", "updated_at"}},
      {"users", {"created_at", "updated_at"}},
      {"rpc_call_log", {"created_at"}},
      {"ai_request_logs", {"started_at", "created_at", "updated_at"}},
      {"ai_call_log", {"created_at"}},
      {"settings", {"updated_at"}},
      {"task_comments", {"created_at", "updated_at"}},
      {"chat_history", {"created_at"}},
      {"content_fence_logs", {"created_at", "updated_at"}},
      {"teammates", {"last_used_at", "created_at", "updated_at"}},
      {"tags", {"last_used_at", "updated_at", "created_at"}},
      {"navigation_logs", {"created_at", "updated_at"}},
      {"task_change_logs", {"created_at"}},
      {"task_drafts", {"created_at", "updated_at"}},
      {"chat_session", {"created_at", "updated_at"}},
      {"ai_config", {"updated_at"}},
      {"task_tags", {"created_at"}},
      {"task_emojis", {"updated_at"}},
      {"task_dependencies", {"created_at", "updated_at"}},
      {"emoji_recent", {"last_used_at", "created_at", "updated_at"}},
      {"schema_migrations", {"applied_at"}},
  };
  return columns;
}

// Gives every surplus holder of a display number a fresh one above the root's current maximum.
// Example: a root holding 1, 2, 2, 3, 3 starts from 3; the second 2 becomes 4 and the second 3
// becomes 5. The caller supplies the transaction, so nothing is committed here, and an error
// return leaves earlier updates in that transaction for the caller to deal with.
base::Result<DisplayIDRepair> repairDuplicateDisplayIDs(const base::Ctx& ctx, Tx& tx) {
  struct Group {
    std::string root;
    int64_t displayID = 0;
  };
  std::vector<Group> groups;
  {
    // Rows without a display number are left out, as they are in the index that migrateV41 builds
    // afterwards. The groups are copied into a vector first, so the updates below don't change the
    // table while it is still being read.
    auto rows = tx.query(ctx,
                         "SELECT root_task_uuid, display_id FROM task_tree WHERE display_id IS NOT NULL "
                         "GROUP BY root_task_uuid, display_id HAVING COUNT(*) > 1 ORDER BY root_task_uuid, display_id");
    if (!rows) return base::Fail(base::Errorf("query duplicate groups: %w", rows.error()));
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(base::Errorf("iterate duplicate groups: %w", more.error()));
      if (!*more) break;
      Group g;
      if (auto s = rows->row().scan(g.root, g.displayID); !s)
        return base::Fail(base::Errorf("scan duplicate group: %w", s.error()));
      groups.push_back(std::move(g));
    }
  }
  DisplayIDRepair out;
  if (groups.empty()) return out;
  auto log = tclog::WithContext(ctx);
  // Highest number handed out so far per root. It must outlive a single group: a root with two
  // duplicate groups keeps counting up from the first group's last number.
  std::map<std::string, int64_t> highest;
  std::set<std::string> repairedRoots;
  for (const auto& g : groups) {
    auto it = highest.find(g.root);
    if (it == highest.end()) {
      // Read from the table once per root, at its first group; later groups use the cached value,
      // which already covers the numbers given out since.
      auto max = tx.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(display_id), 0) FROM task_tree WHERE root_task_uuid = ?",
                                    {g.root});
      if (!max) return base::Fail(base::Errorf("max for root %s: %w", g.root, max.error()));
      it = highest.emplace(g.root, *max).first;
    }
    std::vector<std::string> tasks;
    {
      // Ordering by id makes the outcome repeatable: the row with the lowest id comes first and
      // keeps the number.
      auto rows =
          tx.query(ctx, "SELECT task_uuid FROM task_tree WHERE root_task_uuid = ? AND display_id = ? ORDER BY id",
                   {g.root, g.displayID});
      if (!rows) return base::Fail(base::Errorf("query group rows: %w", rows.error()));
      while (true) {
        auto more = rows->next();
        if (!more) return base::Fail(base::Errorf("iterate group rows: %w", more.error()));
        if (!*more) break;
        std::string task;
        if (auto s = rows->row().scan(task); !s) return base::Fail(base::Errorf("scan group row: %w", s.error()));
        tasks.push_back(std::move(task));
      }
    }
    // Starts at 1 because the first task keeps its number.
    for (size_t i = 1; i < tasks.size(); ++i) {
      // The increment goes through the iterator into the map, so the next task or group of this
      // root sees it. Being above the old maximum, the new number can't collide with one already
      // used under the root.
      const int64_t next = ++it->second;
      auto r = tx.exec(ctx, "UPDATE task_tree SET display_id = ? WHERE task_uuid = ?", {next, tasks[i]});
      if (!r) return base::Fail(base::Errorf("renumber %s: %w", tasks[i], r.error()));
      // The update overwrites the old number, so this log entry is where the change can still be
      // traced.
      log.Warn("migration v41: renumbered duplicate display_id", "root", g.root, "oldDisplayID", g.displayID,
               "newDisplayID", next, "taskUUID", tasks[i]);
      ++out.renumbered;
      repairedRoots.insert(g.root);
    }
  }
  // Counts distinct roots, so a root with several duplicate groups adds one here but one per
  // changed task to renumbered.
  out.roots = static_cast<int64_t>(repairedRoots.size());
  return out;
}

// Repairs first and builds the index second, in one transaction, because SQLite refuses to create
// a unique index while duplicates remain.
base::Status migrateV41(const base::Ctx& ctx, Db& db) {
  constexpr std::string_view kMarker = "migration_v41_display_id_unique_index";
  auto marker = ReadMarker(ctx, db, kMarker);
  if (!marker) return base::Fail(base::Errorf("migration v41: read marker: %w", marker.error()));
  if (*marker) return {};
  // Declared outside the lambda so that the counts are still there for the log and the printed
  // line after the commit.
  DisplayIDRepair repair;
  auto st = StepTx(ctx, db, "migration v41: begin tx", "migration v41: commit", [&](Tx& tx) -> base::Status {
    auto r = repairDuplicateDisplayIDs(ctx, tx);
    if (!r) return base::Fail(base::Errorf("migration v41: repair duplicates: %w", r.error()));
    repair = *r;
    return Exec(ctx, tx,
                "CREATE UNIQUE INDEX IF NOT EXISTS idx_task_tree_root_display ON task_tree(root_task_uuid, display_id) "
                "WHERE display_id IS NOT NULL",
                "migration v41: create unique index");
  });
  if (!st) return st;
  // Written after the transaction, so a failure here means the step runs again. That repeat does
  // no harm: it finds no duplicates and IF NOT EXISTS skips the index.
  if (auto s = WriteDoneMarker(ctx, db, kMarker); !s)
    return base::Fail(base::Errorf("migration v41: write marker: %w", s.error()));
  auto log = tclog::WithContext(ctx);
  if (repair.renumbered == 0)
    log.Info("migration v41: no duplicate display_id found");
  else
    log.Warn("migration v41: repaired duplicate display_id", "count", repair.renumbered, "roots", repair.roots);
  Print(ctx, base::Sprintf("Applied migration v41 (display_id unique index, repaired=%d)", repair.renumbered));
  return {};
}

// Recomputes the stored depths, then raises the configured depth limit by one. The marker is
// checked first because the raise, unlike the recompute, would add up if repeated.
base::Status migrateV48(const base::Ctx& ctx, Db& db) {
  constexpr std::string_view kMarker = "migration_v48_depth_recompute";
  auto marker = ReadMarker(ctx, db, kMarker);
  if (!marker) return base::Fail(base::Errorf("migration v48: read marker: %w", marker.error()));
  if (*marker) return {};
  auto log = tclog::WithContext(ctx);
  // Taken only for the closing log line, as is the second reading after the recompute; COALESCE
  // turns an empty table into 0.
  auto before = db.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(depth), 0) FROM task_tree");
  if (!before) return base::Fail(base::Errorf("migration v48: read max depth before: %w", before.error()));
  // shared_from_this requires that db is already owned by a shared_ptr, so a Db on the stack can't
  // be passed to this step.
  TaskRepo repo(db.shared_from_this());
  // Runs before the transaction below. If a later part fails, the marker is still unset and the
  // next run recomputes the depths again.
  auto updated = repo.RecomputeAllDepths(ctx);
  if (!updated) {
    log.Error("migration v48: recompute all depths failed", "error", updated.error());
    return base::Fail(base::Errorf("migration v48: recompute all depths: %w", updated.error()));
  }
  auto after = db.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(depth), 0) FROM task_tree");
  if (!after) return base::Fail(base::Errorf("migration v48: read max depth after: %w", after.error()));
  int64_t bumped = 0;
  auto st = StepTx(ctx, db, "migration v48: begin tx", "migration v48: commit", [&](Tx& tx) -> base::Status {
    // A limit of 5 becomes 6 and 15 becomes 16, while 16 and above stay as they are. Text that
    // isn't a number casts to 0 and fails the >= 1 test, so it is left untouched, and a missing
    // setting is not created.
    auto r = tx.exec(ctx,
                     "UPDATE settings SET value = CAST(MIN(CAST(value AS INTEGER) + 1, 16) AS TEXT), updated_at = ? "
                     "WHERE key = 'max_task_depth' AND CAST(value AS INTEGER) >= 1 AND CAST(value AS INTEGER) < 16",
                     {domain::NowStorage(ctx)});
    if (!r) return base::Fail(base::Errorf("migration v48: bump max_task_depth: %w", r.error()));
    bumped = r->rowsAffected;
    // Uses tx rather than db so that the raised limit and the marker are committed together.
    // Apart, a failure between them would let the next run raise the limit a second time.
    if (auto s = WriteDoneMarker(ctx, tx, kMarker); !s)
      return base::Fail(base::Errorf("migration v48: write marker: %w", s.error()));
    return {};
  });
  if (!st) return st;
  log.Info("DEBUG-3863 depth-recompute", "phase", "migrateV48", "updated", *updated, "bumped", bumped, "maxDepthBefore",
           *before, "maxDepthAfter", *after);
  Print(ctx, base::Sprintf("Applied migration v48 (recompute task depth, updated=%d, bumped max_task_depth=%d)",
                           *updated, bumped));
  return {};
}

// The updates run one by one without a surrounding transaction. A run that stops halfway can be
// repeated, since rows already rewritten hold a page id and no longer match a route.
base::Status migrateV49(const base::Ctx& ctx, Db& db) {
  constexpr std::string_view kMarker = "migration_v49_navlog_route_alias";
  auto marker = ReadMarker(ctx, db, kMarker);
  if (!marker) return base::Fail(base::Errorf("migration v49: read marker: %w", marker.error()));
  if (*marker) return {};
  int64_t updated = 0;
  for (const auto& [route, page] : navRouteAliases) {
    auto r = db.exec(ctx, "UPDATE navigation_logs SET route = ? WHERE route = ?", {page, route});
    if (!r) return base::Fail(base::Errorf("migration v49: alias %s: %w", route, r.error()));
    updated += r->rowsAffected;
  }
  if (auto s = WriteDoneMarker(ctx, db, kMarker); !s)
    return base::Fail(base::Errorf("migration v49: write marker: %w", s.error()));
  tclog::WithContext(ctx).Info("DEBUG-3865 navlog-route-alias", "phase", "migrateV49", "pairs",
                               static_cast<int64_t>(navRouteAliases.size()), "updated", updated);
  Print(ctx, base::Sprintf("Applied migration v49 (navlog route alias, updated=%d)", updated));
  return {};
}

// Reads no marker: the columns themselves show what is left to do. Without points there is nothing
// to drop, which also makes a repeat after success return at once.
base::Status migrateV50(const base::Ctx& ctx, Db& db) {
  auto points = tableHasColumn(ctx, db, "tasks", "points");
  if (!points) return base::Fail(base::Errorf("migration v50: check points: %w", points.error()));
  if (!*points) return {};
  auto centi = tableHasColumn(ctx, db, "tasks", "points_centi");
  if (!centi) return base::Fail(base::Errorf("migration v50: check points_centi: %w", centi.error()));
  // The old column is dropped only when points_centi exists beside it; otherwise points may be the
  // only place the values are held.
  if (*centi) {
    auto st = StepTx(ctx, db, "migration v50: begin", "migration v50: commit", [&](Tx& tx) -> base::Status {
      return Exec(ctx, tx, "ALTER TABLE tasks DROP COLUMN points", "migration v50: drop points");
    });
    if (!st) return st;
    Print(ctx, "Applied migration v50 (dropped legacy points column)");
    return {};
  }
  // Records the skip and still returns success. This setting is not consulted above, so a later
  // run checks the columns again and drops points once points_centi is there. Until then each run
  // writes the same key, hence an upsert.
  if (auto s = migration::UpsertSetting(ctx, db, "migration_v50_points_drop", "skipped: points_centi missing",
                                        domain::NowStorage(ctx));
      !s)
    return base::Fail(base::Errorf("migration v50: write skip marker: %w", s.error()));
  Print(ctx, "migration v50 skipped: points_centi missing, kept legacy points column");
  return {};
}

// Multiplies second-based times by 1000, after taking a backup of a database that lives in a file.
// The marker is written at the end but not read here, so repeated runs rely on the value range in
// the UPDATE to pass over converted times.
base::Status migrateV51(const base::Ctx& ctx, Db& db) {
  auto file = db.queryRow(ctx, "PRAGMA database_list");
  if (!file) return base::Fail(base::Errorf("migration v51: 获取 DB 路径: %w", file.error()));
  const std::string path = file->text(2);
  if (!path.empty() && path != ":memory:") {
    const std::string backup = path + ".v51-backup";
    struct stat st {};
    // An existing backup is kept. On a repeat after a partial run, a new copy would replace the
    // untouched data with half-converted data. lstat also counts a symbolic link under that name
    // as existing, even when its target is missing.
    if (::lstat(backup.c_str(), &st) != 0 && errno == ENOENT) {
      // A consistent copy (WAL included), readable by the owner only.
      if (auto s = snapshotDatabase(ctx, db, backup + "-tmp", backup); !s)
        return base::Fail(base::Errorf("migration v51: 备份 DB: %w", s.error()));
    }
  }
  for (const auto& [table, columns] : migrationV51Columns()) {
    auto exists = tableExists(ctx, db, table);
    if (!exists) return base::Fail(base::Errorf("migration v51: 检查表 %s: %w", table, exists.error()));
    // Tables and columns absent from this database are passed over, so the list may name more than
    // a given schema has.
    if (!*exists) continue;
    for (std::string_view column : columns) {
      auto has = tableHasColumn(ctx, db, table, column);
      if (!has) return base::Fail(base::Errorf("migration v51: 检查列 %s.%s: %w", table, column, has.error()));
      if (!*has) continue;
      // Example: 1700000000 becomes 1700000000000, which is past the upper bound and is skipped
      // next time; the same holds for second values from 100000000 up. NULL, zero and negative
      // values fail the first test and stay unchanged. Table and column names can't be bound as
      // SQL parameters, so they are formatted in from the constant list.
      auto r = db.exec(ctx, base::Sprintf("UPDATE %s SET %s = %s * 1000 WHERE %s > 0 AND %s < %d", table, column,
                                          column, column, column, int64_t{100000000000}));
      if (!r) return base::Fail(base::Errorf("migration v51: 迁移 %s.%s: %w", table, column, r.error()));
    }
  }
  auto settings = tableExists(ctx, db, "settings");
  if (!settings) return base::Fail(base::Errorf("migration v51: 检查 settings: %w", settings.error()));
  // The marker lives in settings, so without that table there is nowhere to put it. The times are
  // converted by now, and the step still counts as successful.
  if (!*settings) {
    Print(ctx, "migration v51: settings 表不存在，跳过 marker（数据迁移已完成）");
    return {};
  }
  // The conflict clause lets a repeated run refresh the row instead of failing on the existing
  // key.
  auto r = db.exec(ctx,
                   "INSERT INTO settings (key, value, updated_at) VALUES (?, 'ms', ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = 'ms', updated_at = excluded.updated_at",
                   {"migration_v51_time_unit", domain::NowStorage(ctx)});
  if (!r) return base::Fail(base::Errorf("migration v51: 写 marker: %w", r.error()));
  return {};
}

}  // namespace vostrel::sqlite
