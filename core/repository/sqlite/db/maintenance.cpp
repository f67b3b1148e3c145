/*
 * Folds SQLite's write-ahead log back into its database file, rebuilds files with VACUUM, and
 * deletes rows in bulk or by age. Checkpoints run either on the caller's connection or on a
 * short-lived second one, and both routes meet in checkpointOn. The main and the local database
 * share vacuumOn, told apart by a scope word in the log. The two clearing functions go through one
 * transaction wrapper and hand back counts only after a commit, while the purge of soft-deleted
 * tasks goes task by task and keeps what it has done when a later one fails.
 */
#include "core/repository/sqlite/db/maintenance.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/gofmt.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/db/local.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/usage.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// A file that cannot be examined gives 0, the same as an empty one, so callers cannot tell the two
// apart.
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

int64_t SizesAdded(const std::string& path) {
  auto [file, wal] = dbFileSizes(path);
  return file + wal;
}

// Runs `fn` in one transaction and tells a failed BEGIN, a failed step of
// `fn` (returned as `fn` made it) and a failed COMMIT apart.
template <class Fn>
base::Status TransactionWithPhases(const base::Ctx& ctx, Db& db, std::string_view beginFmt, std::string_view commitFmt,
                                   Fn&& fn) {
  // The two flags record how far the transaction got. With `entered` false the body never ran, so
  // BEGIN failed; with `bodyOK` true and still an error, only the commit can have failed.
  // Otherwise the body's own error passes through unwrapped. An empty `beginFmt` leaves the BEGIN
  // error as it came.
  bool entered = false;
  bool bodyOK = false;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    entered = true;
    auto s = fn(tx);
    bodyOK = s.has_value();
    return s;
  });
  if (st) return st;
  if (!entered) return beginFmt.empty() ? st : base::Fail(base::Errorf(beginFmt, st.error()));
  if (bodyOK) return base::Fail(base::Errorf(commitFmt, st.error()));
  return st;
}

// ClearTaskData deletes in this order, with chat_history ahead of its parent chat_session. The
// chat tables are listed because the main database can still hold rows that were not moved to the
// local file. The names are pasted into SQL, so they must stay fixed identifiers.
constexpr std::array<std::string_view, 16> kTaskDataTables = {
    "restore_op_row", "restore_op",  "task_references", "task_tags",        "entity_tags",    "task_dependencies",
    "task_comments",  "task_drafts", "task_emojis",     "task_change_logs", "tag_tombstones", "tags",
    "task_tree",      "tasks",       "chat_history",    "chat_session"};

}  // namespace

std::pair<int64_t, int64_t> dbFileSizes(const std::string& path) {
  return {FileSize(path), FileSize(path + "-wal")};
}

namespace {

// A checkpoint ("TRUNCATE" or "PASSIVE") on the given connection; the busy flag.
base::Result<int64_t> checkpointOn(const base::Ctx& ctx, Db& db, const std::string& path, int waitMs,
                                   std::string_view mode) {
  if (waitMs == 0) {
    // Set through the C interface, which prepares no statement.
    auto lock = db.lock(ctx);
    // The lock covers just the timeout call and ends with this block, before queryRow uses the
    // same Db.
    if (!lock) return base::Fail(base::Errorf("set busy_timeout=0 for checkpoint: %w", lock.error()));
    if (const int rc = sqlite3_busy_timeout(db.handle(), 0); rc != SQLITE_OK)
      return base::Fail(base::Errorf("set busy_timeout=0 for checkpoint: %s", sqlite3_errstr(rc)));
  }

  auto row = db.queryRow(ctx, "PRAGMA wal_checkpoint(" + std::string(mode) + ")");
  if (!row) return base::Fail(base::Errorf("wal_checkpoint: %w", row.error()));
  // A blocked checkpoint is a successful query with busy 1, not an error, so callers must look at
  // the value. A passive one can leave frames behind with busy still 0; that shows only in the
  // log, as log_frames above checkpointed.
  const int64_t busy = row->int64(0);
  tclog::WithContext(ctx).Info("sqlite wal checkpoint", "db", path, "busy", busy, "log_frames", row->int64(1),
                               "checkpointed", row->int64(2));
  return busy;
}

// The same through a short-lived second connection.
base::Result<int64_t> checkpointThrough(const base::Ctx& ctx, const std::string& path, int waitMs,
                                        std::string_view mode) {
  auto opened = openDB(ctx, path, false);
  if (!opened) return base::Fail(base::Errorf("open for checkpoint: %w", opened.error()));
  std::shared_ptr<Db> db = std::move(*opened);
  // Declared after `db`, so it closes the connection while the pointer still holds it, on success
  // and on error alike. The result of closing is dropped, and the checkpoint's result stands.
  struct Closer {
    Db& db;
    ~Closer() { (void)db.close(); }
  } closer{*db};
  return checkpointOn(ctx, *db, path, waitMs, mode);
}

// The last connection to close leaves the log file in place, emptied, rather
// than removing it with its index: the next command would create both again
// and its first commit would sync the changed directory as well. A log is
// emptied only once it is all in the main file, as a removed one would be.
void keepLogFileAtClose(const base::Ctx& ctx, Db& db) {
  int keep = 1;
  if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep) != SQLITE_OK) return;
  (void)db.exec(ctx, "PRAGMA journal_size_limit = 0");
}

// The size of the log to fold in at exit (0: nothing to do) and the mode for it.
std::pair<int64_t, std::string_view> exitCheckpoint(const std::string& path, int64_t truncateFrom) {
  // An empty mode means there is no file behind the path; a size of 0 with a mode means a file
  // with nothing to fold in. With `truncateFrom` 4096, a log of 4096 bytes gets TRUNCATE and one
  // of 4095 gets PASSIVE.
  if (path.empty() || path.starts_with(":memory:")) return {0, ""};
  const int64_t wal = FileSize(path + "-wal");
  return {wal, wal >= truncateFrom ? "TRUNCATE" : "PASSIVE"};
}

}  // namespace

base::Result<int64_t> checkpointTruncate(const base::Ctx& ctx, const std::string& path, int waitMs) {
  if (path.empty() || path.starts_with(":memory:")) return 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return checkpointThrough(ctx, path, waitMs, "TRUNCATE");
}

base::Result<int64_t> checkpointAtExit(const base::Ctx& ctx, const std::string& path, int64_t truncateFrom) {
  const auto [wal, mode] = exitCheckpoint(path, truncateFrom);
  if (wal <= 0) return 0;
  return checkpointThrough(ctx, path, 0, mode);
}

base::Result<int64_t> checkpointAtExitOn(const base::Ctx& ctx, Db& db, const std::string& path,
                                         int64_t truncateFrom) {
  const auto [wal, mode] = exitCheckpoint(path, truncateFrom);
  // This comes before the size test so that the log file is also kept when it is already empty,
  // and it must happen before the caller closes the connection.
  if (!mode.empty()) keepLogFileAtClose(ctx, db);
  if (wal <= 0) return 0;
  return checkpointOn(ctx, db, path, 0, mode);
}

// Unlike checkpointOn, this leaves the connection's lock timeout alone, so it may wait for
// readers.
base::Result<int64_t> walCheckpointTruncateOn(const base::Ctx& ctx, Executor& db) {
  auto row = db.queryRow(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!row) return base::Fail(row.error());
  return row->int64(0);
}

// `path` is used only for measuring, so it must name the file that `db` has open. A failed first
// checkpoint is logged and VACUUM still runs; `VacuumOK` depends on VACUUM and the closing
// checkpoint.
domain::VacuumResult vacuumOn(const base::Ctx& ctx, Db& db, const std::string& path, std::string_view scope) {
  auto log = tclog::WithContext(ctx);
  domain::VacuumResult out;
  int64_t busyBefore = 0;
  if (auto b = walCheckpointTruncateOn(ctx, db); !b)
    log.Error("vacuum: pre-checkpoint failed", "scope", scope, "error", b.error());
  else
    busyBefore = *b;

  // Measured after the first checkpoint, so that log space it freed is not credited to VACUUM.
  out.BeforeBytes = SizesAdded(path);
  if (auto r = db.exec(ctx, "VACUUM"); !r) {
    log.Warn("vacuum: VACUUM failed", "scope", scope, "error", r.error());
    out.AfterBytes = SizesAdded(path);
    out.VacuumOK = false;
    out.Busy = busyBefore;
    return out;
  }

  bool closingOK = true;
  int64_t busyAfter = 0;
  // In WAL mode VACUUM writes the rebuilt pages to the log, and the main file shrinks only when
  // they are checkpointed. Without this step the size after could exceed the size before.
  if (auto b = walCheckpointTruncateOn(ctx, db); !b) {
    log.Warn("vacuum: post-checkpoint failed", "scope", scope, "error", b.error());
    closingOK = false;
  } else {
    busyAfter = *b;
  }
  out.AfterBytes = SizesAdded(path);
  // The sum runs from 0 to 2, one for each blocked checkpoint. It can be above 0 while `VacuumOK`
  // is true.
  out.Busy = busyBefore + busyAfter;
  out.VacuumOK = closingOK;
  log.Info("vacuum: done", "scope", scope, "before", out.BeforeBytes, "after", out.AfterBytes, "busy", out.Busy);
  return out;
}

base::Result<ClearCounts> ClearLocalChatData(const base::Ctx& ctx, Db& local) {
  ClearCounts counts;
  auto st =
      TransactionWithPhases(ctx, local, "开启本地清库事务：%w", "提交本地清库事务：%w", [&](Tx& tx) -> base::Status {
        // History goes before the sessions it belongs to.
        for (std::string_view table : {std::string_view("chat_history"), std::string_view("chat_session")}) {
          auto r = tx.exec(ctx, "DELETE FROM " + std::string(table));
          if (!r) return base::Fail(base::Errorf("清空本地 %s：%w", table, r.error()));
          counts[std::string(table)] = r->rowsAffected;
        }
        return {};
      });
  if (!st) return base::Fail(st.error());
  return counts;
}

base::Result<ClearCounts> ClearTaskData(const base::Ctx& ctx, Db& main) {
  ClearCounts counts;
  auto st = TransactionWithPhases(ctx, main, "", "提交清库事务：%w", [&](Tx& tx) -> base::Status {
    for (std::string_view table : kTaskDataTables) {
      auto r = tx.exec(ctx, "DELETE FROM " + std::string(table));
      if (!r) {
        tclog::WithContext(ctx).Error("ClearTaskData: delete failed", "table", table, "error", r.error());
        return base::Fail(base::Errorf("清空 %s：%w", table, r.error()));
      }
      counts[std::string(table)] = r->rowsAffected;
    }
    auto keys = domain::ClearResetSettingKeys();
    // Sorting gives the binds a fixed order whatever the container's. Three keys make "IN (?, ?,
    // ?)"; with no keys SQLite accepts the empty list and matches nothing.
    std::vector<std::string> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    std::string sql = "DELETE FROM settings WHERE key IN (";
    for (size_t i = 0; i < sorted.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
    Binds binds;
    for (const auto& k : sorted) binds.add(k);
    auto r = tx.exec(ctx, sql, binds);
    if (!r) return base::Fail(base::Errorf("重置同步设置：%w", r.error()));
    // Counts the settings rows that existed, which can be fewer than the keys. The parentheses
    // keep this entry distinct from a table name.
    counts["settings(reset)"] = r->rowsAffected;
    return {};
  });
  if (!st) return base::Fail(st.error());
  return counts;
}

// ---- the usage repository's writes ---------------------------------------------------

TaskUsageRepo::TaskUsageRepo(std::shared_ptr<Db> db, std::shared_ptr<repository::TaskPurgeStore> tasks)
    : db_(std::move(db)), tasks_(std::move(tasks)) {}

base::Result<domain::VacuumResult> TaskUsageRepo::Vacuum(const base::Ctx& ctx, const std::string& dbPath) {
  return vacuumOn(ctx, *db_, dbPath, "main");
}

base::Result<int64_t> TaskUsageRepo::PurgeChangeLogsBefore(const base::Ctx& ctx, int64_t cutoffMs) {
  // Logs still waiting to be pushed have pushed_at_ms 0 and stay, as does a row created exactly at
  // the cutoff.
  auto r =
      db_->exec(ctx, "DELETE FROM task_change_logs WHERE entity_type = 'task' AND created_at < ? AND pushed_at_ms <> 0",
                {cutoffMs});
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("purge: change logs deleted", "count", r->rowsAffected, "cutoff_ms", cutoffMs);
  return r->rowsAffected;
}

base::Status TaskUsageRepo::PurgeSoftDeletedBefore(const base::Ctx& ctx, int64_t cutoffMs, PurgeCounts& out) {
  out = {};
  auto log = tclog::WithContext(ctx);
  const std::string cond(kPurgeableTaskCondition);
  // The uuids are gathered first, so no purge runs while this query is still being read. A call
  // takes at most kPurgeBatch: 12000 purgeable tasks need three calls.
  std::vector<std::string> candidates;
  auto st = db_->each(ctx, "SELECT t.uuid FROM tasks t WHERE " + cond + " LIMIT " + std::to_string(kPurgeBatch),
                      {cutoffMs, kInboxSettingKey}, [&](const Row& r) -> base::Status {
                        auto uuid = r.get<std::string>(0);
                        if (!uuid) return base::Fail(uuid.error());
                        candidates.push_back(std::move(*uuid));
                        return {};
                      });
  if (!st) return st;

  // A task can change after it was listed, for example by being restored or gaining a live child,
  // so the same condition is tested again just before each purge. The uuid is the third bind,
  // after the condition's own two.
  const std::string recheck = "SELECT COUNT(*) FROM tasks t WHERE " + cond + " AND t.uuid = ?";
  int64_t rows = 0;
  base::Status result;
  for (const std::string& uuid : candidates) {
    auto still = db_->scalar<int64_t>(ctx, recheck, {cutoffMs, kInboxSettingKey, uuid});
    if (!still) {
      log.Error("purge: recheck failed", "uuid", uuid, "done", out.tasks, "error", still.error());
      result = base::Fail(still.error());
      break;
    }
    if (*still == 0) {
      log.Info("purge: candidate no longer purgeable, skipped", "uuid", uuid);
      continue;
    }
    auto removed = tasks_->PurgeLocalTask(ctx, uuid);
    if (!removed) {
      log.Error("purge: PurgeLocalTask failed", "uuid", uuid, "done", out.tasks, "error", removed.error());
      result = base::Fail(removed.error());
      break;
    }
    if (*removed > 0) {
      ++out.tasks;
      rows += *removed;
    }
  }
  // Each count from PurgeLocalTask is taken to include the task's own row. Purges returning 4, 1
  // and 0 rows give 2 tasks, 5 rows and 3 related rows. This also runs after a failure, so `out`
  // reports the tasks already purged.
  out.relatedRows = rows - out.tasks;
  if (result)
    log.Info("purge: soft deleted purged", "tasks", out.tasks, "rows", rows, "cutoff_ms", cutoffMs, "candidates",
             static_cast<int64_t>(candidates.size()));
  return result;
}

// ---- the device-local store ----------------------------------------------------------

domain::VacuumResult LocalStore::Vacuum(const base::Ctx& ctx) const {
  // `db` must not be null here, though LocalDatabase can carry a null one when no local file is
  // usable.
  return vacuumOn(ctx, *db, path, "local");
}

}  // namespace vostrel::sqlite
