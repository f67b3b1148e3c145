// Maintenance of the database files: truncating checkpoints of the
// write-ahead log, VACUUM with the sizes before and after, and the clearing
// of all task data or of the device-local chat. The purges of old change logs
// and of soft-deleted tasks live with the usage report (usage.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// Sizes of the file and of its "-wal" file; a file that cannot be examined counts 0.
[[nodiscard]] std::pair<int64_t, int64_t> dbFileSizes(const std::string& path);

// A truncating checkpoint of a database file through a short-lived second
// connection; returns SQLite's busy flag. Nothing to do (0, no error) for an
// empty or in-memory path or a file that cannot be examined. `waitMs` 0 makes
// the connection give up at once on a lock; any other value keeps the
// standard 5000 ms.
[[nodiscard]] base::Result<int64_t> checkpointTruncate(const base::Ctx& ctx, const std::string& path, int waitMs);

// The checkpoint a short-lived process leaves with: none without a "-wal"
// file, a passive one (through a second connection that gives up at once on
// a lock) while the file is under `truncateFrom` bytes, else checkpointTruncate
// with no wait. The busy flag.
[[nodiscard]] base::Result<int64_t> checkpointAtExit(const base::Ctx& ctx, const std::string& path,
                                                     int64_t truncateFrom);
// The same on the process's own connection to `path`, which it closes next:
// no second connection to open, and the last connection to close empties the
// folded-in log, keeping the file for the next command. The connection gives
// up at once on a lock from here on.
[[nodiscard]] base::Result<int64_t> checkpointAtExitOn(const base::Ctx& ctx, Db& db, const std::string& path,
                                                       int64_t truncateFrom);

// "PRAGMA wal_checkpoint(TRUNCATE)" on the given connection; the busy flag.
[[nodiscard]] base::Result<int64_t> walCheckpointTruncateOn(const base::Ctx& ctx, Executor& db);

// Checkpoint, VACUUM, checkpoint. Never fails: problems are logged and show
// in the result (`VacuumOK` false).
[[nodiscard]] domain::VacuumResult vacuumOn(const base::Ctx& ctx, Db& db, const std::string& path,
                                            std::string_view scope);

// Rows deleted per table.
using ClearCounts = std::map<std::string, int64_t>;

// Empties the chat history and sessions of the device-local database in one transaction.
[[nodiscard]] base::Result<ClearCounts> ClearLocalChatData(const base::Ctx& ctx, Db& local);

// Empties every task table of the main database and removes the sync and
// import settings (counted as "settings(reset)") in one transaction.
// Teammates, users, recent emojis, logs and other settings stay. The caller
// clears its settings cache afterwards.
[[nodiscard]] base::Result<ClearCounts> ClearTaskData(const base::Ctx& ctx, Db& main);

// The condition under which a soft-deleted task `t` may be removed for good.
// It takes two arguments: the cutoff (epoch ms) and the settings key of the
// Inbox. Shared by the purge, its recheck and the usage report so they agree.
// Besides deletion before the cutoff, synced state, not the Inbox and no
// change log waiting to be pushed, a task with a live child is kept: removing
// it would leave that child without its parent. The unary plus keeps the
// planner off the pushed_at_ms index, which would scan every pending log once
// per task, and on the task_uuid index.
inline constexpr std::string_view kPurgeableTaskCondition =
    "t.deleted_at IS NOT NULL"
    " AND CASE typeof(t.deleted_at)"
    " WHEN 'integer' THEN t.deleted_at"
    " ELSE CAST(strftime('%s', t.deleted_at) AS INTEGER) * 1000"
    " END < ?"
    " AND t.sync_state = 0"
    " AND t.uuid <> COALESCE((SELECT value FROM settings WHERE key = ?), '')"
    " AND NOT EXISTS (SELECT 1 FROM task_change_logs c"
    " WHERE c.task_uuid = t.uuid AND +c.pushed_at_ms = 0)"
    " AND NOT EXISTS (SELECT 1 FROM task_tree ch JOIN tasks ct ON ct.uuid = ch.task_uuid"
    " WHERE ch.parent_task_uuid = t.uuid AND ct.deleted_at IS NULL)";

inline constexpr std::string_view kInboxSettingKey = "inbox_task_uuid";

// At most this many tasks are purged per call.
inline constexpr int64_t kPurgeBatch = 5000;

}  // namespace vostrel::sqlite
