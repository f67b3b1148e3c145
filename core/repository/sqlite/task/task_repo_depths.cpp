/*
 * Recomputes the stored depth of task_tree rows from their distance to a root and writes only
 * those that differ. One method mends a single tree inside the caller's transaction; the other
 * lists the roots and runs the first for each of them in one transaction of its own. Rows that no
 * walk from a root reaches are counted and logged, not changed.
 */
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// How far below a root the depth walks go; rows further down are left alone.
constexpr int kMaxWalkLevel = 64;

}  // namespace

// The row passed in counts as level 0 whatever its parent, so it should be a true root: a task at
// depth 3 passed here would be set to 0. For a chain A, B, C stored as 0, 2, 2 only B is
// rewritten, to 1, and the result is 1. UNION alone would not end a loop in the tree, as each
// round gives the same row a new level; the level limit does. An unknown uuid gives 0.
base::Result<int64_t> TaskRepo::RecomputeDepthsTx(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID) {
  auto log = tclog::WithContext(ctx);
  // A row met at several levels (a damaged tree) takes the nearest one.
  auto rows = tx.queryAll(ctx,
                          "WITH RECURSIVE walk(task_uuid, lvl) AS ("
                          "SELECT task_uuid, 0 FROM task_tree WHERE task_uuid = ? "
                          "UNION SELECT tt.task_uuid, w.lvl + 1 FROM task_tree tt JOIN walk w "
                          "ON tt.parent_task_uuid = w.task_uuid WHERE w.lvl < ?) "
                          "SELECT w.task_uuid, tt.depth, MIN(w.lvl) FROM walk w "
                          "JOIN task_tree tt ON tt.task_uuid = w.task_uuid "
                          "GROUP BY w.task_uuid HAVING tt.depth <> MIN(w.lvl)",
                          {rootUUID, kMaxWalkLevel});
  if (!rows) {
    log.Error("task_repo recompute depths query failed", "root", rootUUID, "error", rows.error());
    return base::Fail(rows.error());
  }
  int64_t updated = 0;
  // The rows were all read before the first UPDATE, so the changes cannot disturb the walk.
  for (const OwnedRow& r : *rows) {
    const std::string task = r.text(0);
    const int64_t oldDepth = r.int64(1);
    const int64_t newDepth = r.int64(2);
    log.Info("task_repo recompute depths fixing row", "root", rootUUID, "taskUUID", task, "oldDepth", oldDepth,
             "newDepth", newDepth);
    if (auto u = tx.exec(ctx, "UPDATE task_tree SET depth = ? WHERE task_uuid = ?", {newDepth, task}); !u) {
      log.Error("task_repo recompute depths update failed", "root", rootUUID, "taskUUID", task, "error", u.error());
      return base::Fail(u.error());
    }
    ++updated;
  }
  if (updated > 0) log.Info("task_repo recompute depths done", "root", rootUUID, "updated", updated);
  return updated;
}

// Returns the number of rows changed over all trees. The first root that fails ends the run with
// its error.
base::Result<int64_t> TaskRepo::RecomputeAllDepths(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  int64_t updated = 0;
  size_t roots = 0;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto rootRows =
        tx.queryAll(ctx, "SELECT task_uuid FROM task_tree WHERE parent_task_uuid IS NULL OR parent_task_uuid = ''");
    if (!rootRows) {
      log.Error("task_repo recompute all depths list roots failed", "error", rootRows.error());
      return base::Fail(rootRows.error());
    }
    roots = rootRows->size();
    for (const OwnedRow& r : *rootRows) {
      const std::string root = r.text(0);
      auto n = RecomputeDepthsTx(ctx, tx, root);
      if (!n) {
        log.Error("task_repo recompute all depths recompute root failed", "root", root, "error", n.error());
        return base::Fail(n.error());
      }
      updated += *n;
    }
    // Walks from all roots at once and counts what is left: rows whose parent is missing, rows in
    // a loop no root leads to, and rows more than 64 levels down. A row at level 64 is still
    // reached, one at 65 is not.
    auto unreachable = tx.scalar<int64_t>(
        ctx,
        "WITH RECURSIVE walk(task_uuid, lvl) AS ("
        "SELECT task_uuid, 0 FROM task_tree WHERE parent_task_uuid IS NULL OR parent_task_uuid = '' "
        "UNION SELECT tt.task_uuid, w.lvl + 1 FROM task_tree tt JOIN walk w ON tt.parent_task_uuid = w.task_uuid "
        "WHERE w.lvl < ?) "
        "SELECT COUNT(*) FROM task_tree WHERE task_uuid NOT IN (SELECT task_uuid FROM walk)",
        {kMaxWalkLevel});
    if (!unreachable) {
      log.Error("task_repo recompute all depths count unreachable failed", "error", unreachable.error());
      return base::Fail(unreachable.error());
    }
    // Leftover rows are only a warning; the depths already corrected stand.
    if (*unreachable > 0)
      log.Warn("task_repo recompute all depths: 断链行未重算", "unreachable", *unreachable, "roots", roots);
    return {};
  });
  if (!st) {
    log.Error("task_repo recompute all depths transaction failed", "error", st.error());
    return base::Fail(st.error());
  }
  log.Info("task_repo recompute all depths done", "roots", roots, "updated", updated);
  return updated;
}

}  // namespace vostrel::sqlite
