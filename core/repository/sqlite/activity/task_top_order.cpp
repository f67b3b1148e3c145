/*
 * Maps a fixed set of sort names to ORDER BY text, so the caller's sort string never reaches the
 * SQL.
 */
#include "core/repository/sqlite/activity/task_top_order.h"

#include "core/base/gofmt.h"

namespace vostrel::sqlite {

base::Result<std::string> topOrderClause(const base::Ctx&, std::string_view sort, std::string_view tieBreak) {
  std::string_view order;
  if (sort == "count_asc") {
    order = "count ASC";
  } else if (sort == "count_desc") {
    order = "count DESC";
  } else if (sort == "duration_asc") {
    // IS NULL yields 0 or 1, so groups with a mean come first; SQLite would otherwise put NULL
    // first when ascending.
    order = "(avg_duration_ms IS NULL) ASC, avg_duration_ms ASC";
  } else if (sort == "duration_desc") {
    order = "(avg_duration_ms IS NULL) ASC, avg_duration_ms DESC";
  } else {
    return base::Fail(base::Errorf("topOrderClause: unsupported sort %q", sort));
  }
  return std::string(order) + ", " + std::string(tieBreak);
}

}  // namespace vostrel::sqlite
