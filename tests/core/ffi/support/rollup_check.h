// The check that a database's parents hold the roll-up of their children,
// written apart from the code that rolls them up: points summed, the earliest
// start and latest due, the status from the children's, and the progress
// weighted by points (a done child counts 1, a child with children its own
// progress, any other 0), over the live children that are not abandoned.
#pragma once

#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::ffi::testing {

// One line per live parent whose stored figures differ from its children's:
// "title: stored points/start/due/status/progress | expected ...".
inline std::vector<std::string> RollUpMismatches(const base::Ctx& ctx, sqlite::Db& db) {
  static constexpr const char* kSql =
      "WITH agg AS (SELECT tt.parent_task_uuid AS p, COALESCE(SUM(c.points_centi), 0) AS points, "
      "MIN(c.start_date) AS s, MAX(c.due_date) AS d, COUNT(*) AS n, SUM(c.status = 2) AS done, "
      "SUM(c.status = 1) AS doing, SUM(MAX(COALESCE(c.points_centi, 0), 1)) AS w, "
      "SUM((CASE WHEN c.status = 2 THEN 1.0 WHEN EXISTS (SELECT 1 FROM task_tree g WHERE g.parent_task_uuid = c.uuid) "
      "THEN COALESCE(c.progress, 0.0) ELSE 0.0 END) * MAX(COALESCE(c.points_centi, 0), 1)) AS wd "
      "FROM task_tree tt JOIN tasks c ON c.uuid = tt.task_uuid AND c.deleted_at IS NULL AND c.status <> 3 "
      "WHERE tt.parent_task_uuid IS NOT NULL GROUP BY tt.parent_task_uuid), "
      "want AS (SELECT p, points, s, d, CASE WHEN done = n THEN 2 WHEN doing > 0 THEN 1 ELSE 0 END AS status, "
      "CASE WHEN w >= 1 THEN wd / w ELSE 0.0 END AS progress FROM agg) "
      "SELECT t.title || ': ' || quote(t.points_centi) || '/' || quote(t.start_date) || '/' || quote(t.due_date) || "
      "'/' || t.status || '/' || quote(t.progress) || ' | ' || w.points || '/' || quote(w.s) || '/' || quote(w.d) || "
      "'/' || w.status || '/' || quote(w.progress) "
      "FROM want w JOIN tasks t ON t.uuid = w.p AND t.deleted_at IS NULL "
      "WHERE t.points_centi IS NOT w.points OR t.start_date IS NOT w.s OR t.due_date IS NOT w.d "
      "OR t.status IS NOT w.status OR ABS(COALESCE(t.progress, 0.0) - w.progress) > 1e-9 ORDER BY t.title";
  std::vector<std::string> out;
  auto rows = db.queryAll(ctx, kSql);
  if (!rows) return {"query failed: " + rows.error().message()};
  for (const auto& r : *rows) out.push_back(r.text(0));
  return out;
}

}  // namespace vostrel::ffi::testing
