/*
 * Stores and reads the edges between tasks in task_dependencies, where a removed edge stays as a
 * row with deleted_at_ms set. Adding and removing both take a stamp from edgeStamp and leave the
 * row pending under a new change id, so that the change can be synchronised. The list queries
 * leave out removed edges and deleted peer tasks, while the path search leaves out removed edges
 * only. AddDependency does not look for cycles itself: a caller that must prevent them has to ask
 * HasDependencyPath first.
 */
#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// The most task uuids put into one statement by ListUpDependencyDateRows; 1200 uuids are read as
// 500, 500 and 200.
constexpr size_t kDateRowsChunk = 500;

// The stored stamp of the pair's row, if any.
base::Result<std::optional<domain::HLC>> pairStamp(const base::Ctx& ctx, Db& db, std::string_view task,
                                                   std::string_view dependsOn) {
  // Removed edges are deliberately not filtered out: reviving one needs the stamp its tombstone
  // carries.
  auto rows = db.queryAll(ctx,
                          "SELECT hlc_ms, hlc_counter, hlc_node FROM task_dependencies "
                          "WHERE task_uuid = ? AND depends_on_uuid = ?",
                          {task, dependsOn});
  if (!rows) return base::Fail(rows.error());
  // An edge that was never stored gives an empty optional, which is a success and distinct from a
  // failed query.
  if (rows->empty()) return std::optional<domain::HLC>{};
  const OwnedRow& r = rows->front();
  return std::optional<domain::HLC>(domain::HLC{r.int64(0), static_cast<int32_t>(r.int64(1)), r.text(2)});
}

// A stamp later than the pair's stored one, so that a revived or removed edge
// never carries an older stamp than it had.
base::Result<domain::HLC> edgeStamp(const base::Ctx& ctx, TaskRepo& repo, std::string_view task,
                                    std::string_view dependsOn) {
  auto clock = repo.clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  auto stored = pairStamp(ctx, *repo.db(), task, dependsOn);
  if (!stored) return base::Fail(stored.error());
  // The stored stamp must be observed before Now is called. If the row holds 2000 ms and this
  // device's clock stands at 1500, the new stamp still comes out later than 2000. A stamp of 0 ms
  // means the row was never stamped, so there is nothing to observe.
  if (*stored && (*stored)->MS != 0) (*clock)->Observe(ctx, **stored);
  return (*clock)->Now(ctx);
}

}  // namespace

// Joins both directions of the task's edges: "up" rows are the tasks it depends on, "down" rows
// the tasks that depend on it. Descending text order puts "up" first, and within a direction peers
// go by display number. A peer without a task_tree row is kept and shows number 0, whereas a peer
// that is deleted or has no task row is dropped.
base::Result<std::vector<domain::DependencyItem>> TaskRepo::ListDependencies(const base::Ctx& ctx,
                                                                             std::string_view taskUUID) {
  auto log = tclog::WithContext(ctx);
  auto rows = db_->query(
      ctx,
      "SELECT 'up' AS direction, d.depends_on_uuid AS peer_uuid, COALESCE(tt.display_id, 0) AS peer_display_id, "
      "COALESCE(tt.did_offline, 0), t.title, d.type, COALESCE(t.status, 0) "
      "FROM task_dependencies d JOIN tasks t ON t.uuid = d.depends_on_uuid "
      "LEFT JOIN task_tree tt ON tt.task_uuid = d.depends_on_uuid "
      "WHERE d.task_uuid = ? AND t.deleted_at IS NULL AND d.deleted_at_ms IS NULL "
      "UNION ALL "
      "SELECT 'down' AS direction, d.task_uuid AS peer_uuid, COALESCE(tt.display_id, 0) AS peer_display_id, "
      "COALESCE(tt.did_offline, 0), t.title, d.type, COALESCE(t.status, 0) "
      "FROM task_dependencies d JOIN tasks t ON t.uuid = d.task_uuid "
      "LEFT JOIN task_tree tt ON tt.task_uuid = d.task_uuid "
      "WHERE d.depends_on_uuid = ? AND t.deleted_at IS NULL AND d.deleted_at_ms IS NULL "
      "ORDER BY direction DESC, peer_display_id ASC",
      {taskUUID, taskUUID});
  if (!rows) {
    log.Error("dependency_repo ListDependencies query failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  std::vector<domain::DependencyItem> out;
  while (true) {
    auto more = rows->next();
    // An error and the end of the rows are told apart here. A failure partway returns the error
    // and drops the items read so far, so a caller never takes a partial list for a full one.
    if (!more) {
      log.Error("dependency_repo ListDependencies iterate failed", "error", more.error());
      return base::Fail(more.error());
    }
    if (!*more) break;
    domain::DependencyItem it;
    // Columns are read by position, so the order here must match the SELECT list in both halves of
    // the union.
    if (auto s = rows->row().scan(it.Direction, it.TaskUUID, it.DisplayID, it.DidOffline, it.Title, it.Type, it.Status);
        !s) {
      log.Error("dependency_repo ListDependencies scan failed", "error", s.error());
      return base::Fail(s.error());
    }
    out.push_back(std::move(it));
  }
  return out;
}

// Covers the "up" direction only, with the due date of each task depended on. A task without a due
// date gives 0, which callers must not read as a real date. Sorting by uuid keeps the order the
// same from call to call.
base::Result<std::vector<repository::UpDependencyDateInfo>> TaskRepo::ListUpDependencyDateInfo(
    const base::Ctx& ctx, std::string_view taskUUID) {
  auto log = tclog::WithContext(ctx);
  auto rows = db_->query(ctx,
                         "SELECT d.depends_on_uuid, COALESCE(tt.display_id, 0), COALESCE(tt.did_offline, 0), t.title, "
                         "COALESCE(t.due_date, 0), COALESCE(t.status, 0) "
                         "FROM task_dependencies d JOIN tasks t ON t.uuid = d.depends_on_uuid "
                         "LEFT JOIN task_tree tt ON tt.task_uuid = d.depends_on_uuid "
                         "WHERE d.task_uuid = ? AND t.deleted_at IS NULL AND d.deleted_at_ms IS NULL "
                         "ORDER BY d.depends_on_uuid ASC",
                         {taskUUID});
  if (!rows) {
    log.Error("dependency_repo ListUpDependencyDateInfo query failed", "taskUUID", taskUUID, "error", rows.error());
    return base::Fail(rows.error());
  }
  std::vector<repository::UpDependencyDateInfo> out;
  while (true) {
    auto more = rows->next();
    if (!more) {
      log.Error("dependency_repo ListUpDependencyDateInfo iterate failed", "taskUUID", taskUUID, "error", more.error());
      return base::Fail(more.error());
    }
    if (!*more) break;
    repository::UpDependencyDateInfo it;
    if (auto s = rows->row().scan(it.TaskUUID, it.DisplayID, it.DidOffline, it.Title, it.DueDate, it.Status); !s) {
      log.Error("dependency_repo ListUpDependencyDateInfo scan failed", "taskUUID", taskUUID, "error", s.error());
      return base::Fail(s.error());
    }
    out.push_back(std::move(it));
  }
  return out;
}

// The batch form for many tasks, giving one row per live edge. TaskUUID is the dependent task,
// while the date and status belong to the task it depends on. A task with three such edges has
// three rows and one with none has no row, so callers group by TaskUUID and must not rely on row
// order. An empty list runs no query.
base::Result<std::vector<repository::UpDependencyDateRow>> TaskRepo::ListUpDependencyDateRows(
    const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
  std::vector<repository::UpDependencyDateRow> out;
  auto log = tclog::WithContext(ctx);
  // The listed tasks' edges lead; else the planner walks every live task.
  auto read = [&](std::string_view sql, const Binds& binds, size_t chunk) -> base::Status {
    // Rows are appended to the shared result as they are read, so successive chunks add up in one
    // vector.
    auto rows = db_->query(ctx, sql, binds);
    if (!rows) {
      log.Error("dependency_repo ListUpDependencyDateRows query failed", "chunk", chunk, "error", rows.error());
      return base::Fail(rows.error());
    }
    while (true) {
      auto more = rows->next();
      if (!more) {
        log.Error("dependency_repo ListUpDependencyDateRows iterate failed", "error", more.error());
        return base::Fail(more.error());
      }
      if (!*more) return {};
      repository::UpDependencyDateRow r;
      if (auto s = rows->row().scan(r.TaskUUID, r.DueDate, r.Status); !s) {
        log.Error("dependency_repo ListUpDependencyDateRows scan failed", "error", s.error());
        return base::Fail(s.error());
      }
      out.push_back(std::move(r));
    }
  };
  for (size_t from = 0; from < taskUUIDs.size(); from += kDateRowsChunk) {
    // The last chunk may be shorter, so its end is held to the size of the list.
    const size_t to = std::min(taskUUIDs.size(), from + kDateRowsChunk);
    std::vector<std::string> chunk(taskUUIDs.begin() + static_cast<std::ptrdiff_t>(from),
                                   taskUUIDs.begin() + static_cast<std::ptrdiff_t>(to));
    const std::optional<std::string> set = PlainJsonSet(chunk);
    // SQLite does not reorder tables around CROSS JOIN, which keeps the listed tasks outermost,
    // then their edges, then the peer tasks. The second form does the same with an IN list when no
    // JSON text could be made. Both must keep the same columns and filters, because one reader
    // scans either.
    auto s = set ? read("SELECT d.task_uuid, COALESCE(t.due_date, 0), COALESCE(t.status, 0) FROM json_each(?) j "
                        "CROSS JOIN task_dependencies d ON d.task_uuid = j.value CROSS JOIN tasks t ON t.uuid = "
                        "d.depends_on_uuid WHERE t.deleted_at IS NULL AND d.deleted_at_ms IS NULL",
                        {*set}, chunk.size())
                 : read("SELECT d.task_uuid, COALESCE(t.due_date, 0), COALESCE(t.status, 0) FROM task_dependencies d "
                        "CROSS JOIN tasks t ON t.uuid = d.depends_on_uuid WHERE d.task_uuid IN ? AND t.deleted_at IS "
                        "NULL AND d.deleted_at_ms IS NULL",
                        {In(chunk)}, chunk.size());
    if (!s) return base::Fail(s.error());
  }
  return out;
}

// Inserts the edge or revives its tombstone in a single statement. An edge that is already live is
// reported as an error and keeps its type and stamp.
base::Status TaskRepo::AddDependency(const base::Ctx& ctx, std::string_view taskUUID, std::string_view dependsOnUUID,
                                     std::string_view type) {
  auto log = tclog::WithContext(ctx);
  // Used only when a new row is inserted. A revived edge keeps its first uuid and creation time,
  // because the conflict branch does not set them.
  auto uuid = domain::NewNanoID();
  if (!uuid) {
    log.Error("dependency_repo AddDependency NewNanoID failed", "error", uuid.error());
    return base::Fail(uuid.error());
  }
  auto changeID = domain::NewNanoID();
  if (!changeID) {
    log.Error("dependency_repo AddDependency change id failed", "error", changeID.error());
    return base::Fail(changeID.error());
  }
  auto stamp = edgeStamp(ctx, *this, taskUUID, dependsOnUUID);
  if (!stamp) return base::Fail(stamp.error());
  const int64_t now = domain::NowStorage(ctx);
  // The column's default for a type left empty.
  const std::string_view edgeType = type.empty() ? std::string_view("FS") : type;
  // The final WHERE limits the conflict branch to tombstones. If A -> B was removed earlier, it
  // becomes live again with the new type, stamp and change id, and any block reason is cleared. If
  // A -> B is live, no row is touched.
  auto r = db_->exec(
      ctx,
      "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, type, created_at, updated_at, "
      "hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id, deleted_at_ms) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, NULL) "
      "ON CONFLICT (task_uuid, depends_on_uuid) DO UPDATE SET type = excluded.type, "
      "updated_at = excluded.updated_at, hlc_ms = excluded.hlc_ms, hlc_counter = excluded.hlc_counter, "
      "hlc_node = excluded.hlc_node, sync_state = excluded.sync_state, "
      "sync_change_id = excluded.sync_change_id, sync_block_reason = '', deleted_at_ms = NULL "
      "WHERE task_dependencies.deleted_at_ms IS NOT NULL",
      {*uuid, taskUUID, dependsOnUUID, edgeType, now, now, stamp->MS, stamp->Counter, stamp->Node, *changeID});
  if (!r) {
    log.Error("dependency_repo AddDependency upsert failed", "error", r.error());
    return base::Fail(r.error());
  }
  // Zero rows can only mean that the pair is already live, as an insert or a revival counts as
  // one.
  if (r->rowsAffected == 0)
    return base::Fail(base::Errorf("dependency already exists: %s -> %s", taskUUID, dependsOnUUID));
  return {};
}

// Turns the edge into a tombstone instead of deleting the row, so the removal can be sent and the
// stamp is still there for a later AddDependency. Removing an edge that is absent or already
// removed succeeds and changes nothing.
base::Status TaskRepo::RemoveDependency(const base::Ctx& ctx, std::string_view taskUUID,
                                        std::string_view dependsOnUUID) {
  auto log = tclog::WithContext(ctx);
  auto stamp = edgeStamp(ctx, *this, taskUUID, dependsOnUUID);
  if (!stamp) return base::Fail(stamp.error());
  auto changeID = domain::NewNanoID();
  if (!changeID) {
    log.Error("dependency_repo RemoveDependency change id failed", "error", changeID.error());
    return base::Fail(changeID.error());
  }
  const int64_t now = domain::NowStorage(ctx);
  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // The deletion time is the stamp's own milliseconds, while updated_at takes the storage clock,
    // so the two can differ.
    auto r = tx.exec(ctx,
                     "UPDATE task_dependencies SET deleted_at_ms = ?, updated_at = ?, hlc_ms = ?, hlc_counter = ?, "
                     "hlc_node = ?, sync_state = 1, sync_change_id = ?, sync_block_reason = '' "
                     "WHERE task_uuid = ? AND depends_on_uuid = ? AND deleted_at_ms IS NULL",
                     {stamp->MS, now, stamp->MS, stamp->Counter, stamp->Node, *changeID, taskUUID, dependsOnUUID});
    if (!r) {
      log.Error("dependency_repo RemoveDependency update failed", "error", r.error());
      return base::Fail(r.error());
    }
    // Nothing was removed, so the blocked edges below are left as they are.
    if (r->rowsAffected == 0) return {};
    // Taking an edge away may clear what held others back. There is no filter by task: every
    // blocked edge in the table becomes pending again, with its stamp and change id unchanged.
    // Sharing the transaction keeps this tied to the removal itself.
    auto u = tx.exec(ctx, "UPDATE task_dependencies SET sync_state = ?, sync_block_reason = '' WHERE sync_state = ?",
                     {model::kSyncStatePending, model::kSyncStateBlocked});
    if (!u) return base::Fail(u.error());
    return {};
  });
}

// Follows edges from a task to what it depends on. With A -> B and B -> C, the path from A to C
// exists but the one from C to A does not. The start is part of the chain, so a task always
// reaches itself. Before adding task -> dependsOn, the question to ask is whether dependsOn
// already reaches task.
base::Result<bool> TaskRepo::HasDependencyPath(const base::Ctx& ctx, std::string_view from, std::string_view to) {
  // UNION keeps each task once, so the walk ends on a cycle and never runs
  // longer than the number of tasks; no depth bound is needed to stay exact.
  // The walk goes on through deleted tasks: their edges come back with them
  // (a restore, an undo, a peer's sync), and must not close a cycle then.
  auto rows = db_->queryAll(ctx,
                            "WITH RECURSIVE chain(u) AS (SELECT ? UNION "
                            "SELECT d.depends_on_uuid FROM task_dependencies d JOIN chain c ON d.task_uuid = c.u "
                            "WHERE d.deleted_at_ms IS NULL) "
                            "SELECT 1 FROM chain WHERE u = ? LIMIT 1",
                            {from, to});
  // A failed query is returned as an error and not as false, which a caller would take to mean
  // that the new edge closes no cycle.
  if (!rows) {
    tclog::WithContext(ctx).Error("dependency_repo HasDependencyPath failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  return !rows->empty();
}

}  // namespace vostrel::sqlite
