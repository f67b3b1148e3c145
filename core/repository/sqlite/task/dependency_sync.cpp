// The edge side of the sync store: pending and blocked edges, the server's
// verdict per edge, and pulled edges applied by their stamps.
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Used when a caller passes a limit of 0 or less, so such a call returns at most 50 edges instead
// of none or the whole table.
constexpr int kDefaultEdgeLimit = 50;

// Gives every listed edge the same state and reason in one transaction, so an error part-way keeps
// none of the changes. An edge that matches no row is not an error. An empty list returns before a
// transaction is opened.
base::Status markEdges(const base::Ctx& ctx, Db& db, const std::vector<domain::SyncDependency>& edges, int64_t state,
                       std::string_view reason) {
  if (edges.empty()) return {};
  return db.transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& e : edges) {
      // The change id must still be the one the edge was listed with. If markPending has since
      // given the edge a new id, the old verdict matches no row and the edge stays pending with
      // its newer change.
      auto r = tx.exec(ctx,
                       "UPDATE task_dependencies SET sync_state = ?, sync_block_reason = ? "
                       "WHERE task_uuid = ? AND depends_on_uuid = ? AND sync_change_id = ?",
                       {state, reason, e.TaskUUID, e.DependsOnUUID, e.ChangeID});
      if (!r) return base::Fail(r.error());
    }
    return {};
  });
}

// The states used here are 0 for synced, 1 for pending and 2 for blocked. Removed edges are
// counted too, because the query does not look at deleted_at_ms.
base::Result<int64_t> countDependenciesByState(const base::Ctx& ctx, Db& db, int64_t state) {
  return db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM task_dependencies WHERE sync_state = ?", {state});
}

}  // namespace

// Returns edges with the titles and display numbers of both ends, the least recently updated
// first. With includeAll the state filter goes, so synced and blocked edges are listed as well. An
// end without a task or tree row does not drop the edge: it comes back with an empty title and
// number 0.
base::Result<std::vector<domain::SyncDependency>> TaskRepo::ListPendingSyncDependencies(const base::Ctx& ctx,
                                                                                        bool includeAll,
                                                                                        int limit) {
  // A stored edge deletion time wins over the derived one. For a live edge whose first task was
  // deleted at 500 and whose second is live, the inner MAX(500, 0) gives 500. With both tasks live
  // the CASE yields NULL, so the edge is listed as live.
  std::string sql =
      "SELECT d.task_uuid, d.depends_on_uuid, d.type, d.hlc_ms, d.hlc_counter, d.hlc_node, d.sync_state, "
      "d.sync_change_id, d.sync_block_reason, "
      // An edge whose end was deleted stays in the table as it was, but it
      // leaves as removed: it ended when its task did.
      "COALESCE(d.deleted_at_ms, CASE WHEN t1.deleted_at IS NOT NULL OR t2.deleted_at IS NOT NULL THEN "
      "MAX(COALESCE(t1.deleted_at, 0), COALESCE(t2.deleted_at, 0)) END), d.updated_at, "
      "COALESCE(t1.title, ''), COALESCE(tt1.display_id, 0), COALESCE(t2.title, ''), COALESCE(tt2.display_id, 0) "
      "FROM task_dependencies d "
      "LEFT JOIN tasks t1 ON t1.uuid = d.task_uuid LEFT JOIN task_tree tt1 ON tt1.task_uuid = d.task_uuid "
      "LEFT JOIN tasks t2 ON t2.uuid = d.depends_on_uuid LEFT JOIN task_tree tt2 ON tt2.task_uuid = d.depends_on_uuid ";
  if (!includeAll) sql += "WHERE d.sync_state = 1 ";
  // Edges stamped in one markPending call share their updated_at, so the two uuids break the tie
  // and keep the order stable between calls.
  sql += "ORDER BY d.updated_at ASC, d.task_uuid ASC, d.depends_on_uuid ASC LIMIT ?";
  auto rows = db_->queryAll(ctx, sql, {static_cast<int64_t>(limit <= 0 ? kDefaultEdgeLimit : limit)});
  if (!rows) {
    tclog::WithContext(ctx).Error("dependency_repo list pending failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  std::vector<domain::SyncDependency> out;
  out.reserve(rows->size());
  // The numbers are positions in the SELECT list above, so a column added or moved there must be
  // moved here too. Column 9 is the derived deletion time and stays unset for a live edge.
  for (const auto& r : *rows) {
    domain::SyncDependency e;
    e.TaskUUID = r.text(0);
    e.DependsOnUUID = r.text(1);
    e.Type = r.text(2);
    e.HLC = domain::HLC{r.int64(3), static_cast<int32_t>(r.int64(4)), r.text(5)};
    e.State = r.int64(6);
    e.ChangeID = r.text(7);
    e.BlockReason = r.text(8);
    e.DeletedAtMS = r.optInt64(9);
    e.UpdatedAt = r.int64(10);
    e.TaskTitle = r.text(11);
    e.TaskDisplayID = r.int64(12);
    e.DependsOnTitle = r.text(13);
    e.DependsOnDisplayID = r.int64(14);
    out.push_back(std::move(e));
  }
  return out;
}

base::Result<int64_t> TaskRepo::CountPendingSyncDependencies(const base::Ctx& ctx) {
  return countDependenciesByState(ctx, *db_, 1);
}

base::Result<int64_t> TaskRepo::CountBlockedSyncDependencies(const base::Ctx& ctx) {
  return countDependenciesByState(ctx, *db_, 2);
}

// Clears any earlier block reason along with the pending state. The edges need the change id they
// were listed with, since markEdges matches on it.
base::Status TaskRepo::MarkDependenciesSynced(const base::Ctx& ctx, const std::vector<domain::SyncDependency>& edges) {
  return markEdges(ctx, *db_, edges, 0, "");
}

// A blocked edge leaves the default pending list, which selects state 1 only. It stays out until
// it is unblocked, stamped again by markPending or overwritten by a pulled edge.
base::Status TaskRepo::MarkDependenciesBlocked(const base::Ctx& ctx, const std::vector<domain::SyncDependency>& edges,
                                               std::string_view reason) {
  return markEdges(ctx, *db_, edges, 2, reason);
}

// Only the state and reason change. Stamp, change id and updated_at stay, so the edge goes out as
// the same change and keeps its place in the pending order.
base::Status TaskRepo::UnblockAllDependencies(const base::Ctx& ctx) {
  auto r = db_->exec(ctx, "UPDATE task_dependencies SET sync_state = 1, sync_block_reason = '' WHERE sync_state = 2");
  if (!r) return base::Fail(r.error());
  return {};
}

// Gives the state and block reason of one edge, or ErrNotFound when there is no row for the pair.
// A removed edge still has its row, so it is found.
base::Result<std::pair<int64_t, std::string>> TaskRepo::GetDependencySyncState(const base::Ctx& ctx,
                                                                               std::string_view taskUUID,
                                                                               std::string_view dependsOnUUID) {
  auto rows = db_->queryAll(ctx,
                            "SELECT sync_state, sync_block_reason FROM task_dependencies "
                            "WHERE task_uuid = ? AND depends_on_uuid = ?",
                            {taskUUID, dependsOnUUID});
  if (!rows) return base::Fail(rows.error());
  if (rows->empty()) return base::Fail(repository::ErrNotFound());
  return std::pair<int64_t, std::string>(rows->front().int64(0), rows->front().text(1));
}

// Applies a pulled edge unless the stored stamp compares higher, and returns whether a row was
// written. The read and the write share a transaction, so the comparison holds for the row that is
// changed.
base::Result<bool> TaskRepo::ApplyRemoteDependency(const base::Ctx& ctx, const domain::RemoteDependency& edge) {
  const std::string type = edge.Type.empty() ? "FS" : edge.Type;
  bool applied = false;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto local = tx.queryAll(ctx,
                             "SELECT uuid, hlc_ms, hlc_counter, hlc_node FROM task_dependencies "
                             "WHERE task_uuid = ? AND depends_on_uuid = ?",
                             {edge.TaskUUID, edge.DependsOnUUID});
    if (!local) return base::Fail(local.error());
    const int64_t now = domain::NowStorage(ctx);
    if (local->empty()) {
      if (edge.DeletedAtMS) return {};  // no tombstone for an edge never seen here
      // The new id serves as both the row's uuid and its change id. The row goes in with state 0,
      // so a pulled edge is not queued for upload again.
      const std::string id = base::NanoId(21);
      auto r = tx.exec(ctx,
                       "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, type, created_at, updated_at, "
                       "hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id, sync_block_reason, deleted_at_ms) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, '', NULL)",
                       {id, edge.TaskUUID, edge.DependsOnUUID, type, now, now, edge.HLC.MS, edge.HLC.Counter,
                        edge.HLC.Node, id});
      if (!r) return base::Fail(r.error());
      applied = true;
      return {};
    }
    const OwnedRow& l = local->front();
    const domain::HLC stored{l.int64(1), static_cast<int32_t>(l.int64(2)), l.text(3)};
    // Only a strictly higher local stamp keeps the local edge. On equal stamps the pulled edge is
    // written, so pulling the same edge twice returns true both times.
    if (stored.Compare(ctx, edge.HLC) > 0) return {};
    // A pending or blocked local edge that loses here becomes synced and leaves the upload queue.
    // An unset DeletedAtMS writes NULL, which brings back an edge that was removed locally.
    auto r = tx.exec(ctx,
                     "UPDATE task_dependencies SET type = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, "
                     "deleted_at_ms = ?, sync_state = 0, sync_block_reason = '', updated_at = ? "
                     "WHERE task_uuid = ? AND depends_on_uuid = ?",
                     {type, edge.HLC.MS, edge.HLC.Counter, edge.HLC.Node, edge.DeletedAtMS, now, edge.TaskUUID,
                      edge.DependsOnUUID});
    if (!r) return base::Fail(r.error());
    tclog::WithContext(ctx).Info("dependency_repo applied remote edge", "task_uuid", edge.TaskUUID,
                                 "depends_on_uuid", edge.DependsOnUUID, "deleted", edge.DeletedAtMS.has_value());
    applied = true;
    return {};
  });
  // The flag is set inside the transaction, so it counts only once that has succeeded; a failed
  // commit must return the error and not true.
  if (!st) return base::Fail(st.error());
  return applied;
}

}  // namespace vostrel::sqlite
