/*
 * Answers layout questions with COUNT queries over SQLite's own catalogue, so that a missing table
 * gives 0 and not an error.
 */
#include "core/repository/sqlite/db/probes.h"

namespace vostrel::sqlite {

base::Result<bool> tableExists(const base::Ctx& ctx, Executor& db, std::string_view table) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM pragma_table_info(?)", {table});
  if (!n) return base::Fail(n.error());
  return *n > 0;
}

base::Result<bool> tableHasColumn(const base::Ctx& ctx, Executor& db, std::string_view table, std::string_view column) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?", {table, column});
  if (!n) return base::Fail(n.error());
  return *n > 0;
}

// Has no context parameter and runs under the background one, so a caller's cancellation does not
// reach this query.
bool hasEntityTagsTable(Executor& db) {
  auto n = db.scalar<int64_t>(base::Ctx::Background(),
                              "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'entity_tags'");
  return n && *n > 0;
}

}  // namespace vostrel::sqlite
