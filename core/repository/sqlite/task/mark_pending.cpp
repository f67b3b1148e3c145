/*
 * Queues tasks, and then the live edges that touch them, for upload by giving each a new stamp and
 * change id. All stamps come from one rising counter that starts above everything stored, so tasks
 * and edges share a single order. The work runs on the caller's executor: on an error the rows
 * already stamped stay changed until the caller rolls back.
 */
#include "core/repository/sqlite/task/mark_pending.h"

#include <algorithm>
#include <set>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/task/task_stamps.h"

namespace vostrel::sqlite {

// Each inner MAX is NULL for an empty table, and SQLite's two-argument MAX is NULL if either
// argument is, so both sides need their own COALESCE.
base::Result<int64_t> maxStoredStampMs(const base::Ctx& ctx, Executor& tx) {
  return tx.scalar<int64_t>(ctx,
                            "SELECT MAX(COALESCE((SELECT MAX(hlc_ms) FROM tasks), 0), "
                            "COALESCE((SELECT MAX(hlc_ms) FROM task_dependencies), 0))");
}

base::Status markPending(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids, int64_t floorMs) {
  if (uuids.empty()) return {};
  auto top = maxStoredStampMs(ctx, tx);
  if (!top) return base::Fail(top.error());
  // The node tells these stamps from another device's: two devices marking
  // the same task from the same stored maximum would otherwise tie.
  auto node = ensureSyncNodeID(ctx, tx);
  if (!node) return base::Fail(node.error());
  // With a stored maximum of 1000 and a floor of 1500, two tasks get 1501 and 1502 and the first
  // edge gets 1503.
  int64_t next = std::max(*top, floorMs);
  for (const auto& uuid : uuids) {
    const domain::HLC stamp{++next, 0, *node};
    auto r = tx.exec(ctx,
                     "UPDATE tasks SET hlc_ms = ?, hlc_counter = 0, hlc_node = ?, field_hlc = ?, sync_state = 1, "
                     "sync_change_id = ? WHERE uuid = ?",
                     {stamp.MS, stamp.Node, BuildFieldHLC(ctx, stamp), base::NanoId(21), uuid});
    if (!r) return base::Fail(r.error());
    if (r->rowsAffected != 1)
      return base::Fail(base::Sprintf("markPending(%s)：更新了 %d 行，说明计划与在线库脱节", uuid, r->rowsAffected));
  }
  // An edge between two listed tasks is found by both queries; the set makes sure it is stamped
  // once.
  std::set<int64_t> edges;
  for (const char* sql : {"SELECT id FROM task_dependencies WHERE deleted_at_ms IS NULL AND task_uuid IN ?",
                          "SELECT id FROM task_dependencies WHERE deleted_at_ms IS NULL AND depends_on_uuid IN ?"}) {
    auto rows = tx.queryChunked(ctx, sql, In(uuids));
    if (!rows) return base::Fail(rows.error());
    for (const auto& row : *rows) edges.insert(row.int64(0));
  }
  const int64_t now = domain::NowStorage(ctx);
  for (const int64_t id : edges) {
    // Clearing the reason along with the state puts a blocked edge back in the queue too.
    auto r = tx.exec(ctx,
                     "UPDATE task_dependencies SET hlc_ms = ?, hlc_counter = 0, hlc_node = ?, sync_state = 1, "
                     "sync_change_id = ?, sync_block_reason = '', updated_at = ? WHERE id = ?",
                     {++next, *node, base::NanoId(21), now, id});
    if (!r) return base::Fail(r.error());
  }
  return {};
}

}  // namespace vostrel::sqlite
