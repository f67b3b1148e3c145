/*
 * Reads tasks by latest change: a filtered recent list, the same list split into undiscarded and
 * discarded tasks with totals, a keyword search, and a lookup by number. The filtered reads start
 * from one shared set of conditions and add a status condition, so lists and totals apply the same
 * filters. The keyword search and the number lookup build their own SQL and share just the archive
 * rule and the sort order with the rest. Errors are logged where they occur and passed on to the
 * caller.
 */
#include <nlohmann/json.hpp>
#include <string>

#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_repo_query.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

using namespace taskcols;

// The row id settles equal update times, so a limited page does not change between calls on the
// same data. SearchRecent uses this text at two levels of one statement, so it may name columns of
// t alone.
constexpr std::string_view kRecentOrder = " ORDER BY t.updated_at DESC, t.id DESC";

// The conditions every recent list and total starts from.
listFilteredQuery recentTasksBaseQuery(const base::Ctx& ctx, const std::vector<std::string>& excludeUUIDs,
                                       std::string_view assigneeUUID, std::string_view search,
                                       std::string_view tagUUID) {
  // Conditions are joined by AND and each carries its own bound value, so text and values stay in
  // step. An empty filter adds no condition at all.
  listFilteredQuery q;
  q.where.add("t.deleted_at IS NULL");
  q.where.add(NotArchived(ctx, "t"));
  // One bound JSON array, however long the list is.
  if (!excludeUUIDs.empty())
    q.where.add("t.uuid NOT IN (SELECT value FROM json_each(?))",
                nlohmann::json(excludeUUIDs).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // An empty assignee means tasks of everyone, not tasks without an assignee.
  if (!assigneeUUID.empty()) q.where.add("t.assignee_uuid = ?", assigneeUUID);
  if (!tagUUID.empty())
    q.where.add(
        "EXISTS (SELECT 1 FROM entity_tags et_r WHERE et_r.entity_type = 'task' AND et_r.deleted_at IS NULL "
        "AND et_r.entity_uuid = t.uuid AND et_r.tag_uuid = ?)",
        tagUUID);
  // The search text has to be stored before withSearch is called, because that call gets nothing
  // but the context and the query.
  q.search = std::string(search);
  withSearch(ctx, q);
  return q;
}

}  // namespace

base::Result<std::vector<domain::Task>> TaskRepo::ListRecentTasks(const base::Ctx& ctx, int64_t limit,
                                                                  const std::vector<std::string>& excludeUUIDs,
                                                                  std::string_view assigneeUUID,
                                                                  std::string_view search, std::string_view tagUUID) {
  auto log = tclog::WithContext(ctx);
  listFilteredQuery q = recentTasksBaseQuery(ctx, excludeUUIDs, assigneeUUID, search, tagUUID);
  // A null status reads as 0 and so stays in the list.
  q.where.add("COALESCE(t.status, 0) <> 3");
  SqlArgs args;
  // Building the statement also fills args, so the binds are read in a later step and not in the
  // same expression.
  const std::string sql =
      listStatement("", kFromTaskAndTree, q.where, SqlOrder{std::string(kRecentOrder), {}}, limit, 0, args);
  auto rows = db_->query(ctx, sql, args.binds());
  if (!rows) {
    log.Error("scan recent tasks: rows failed", "error", rows.error());
    log.Error("task_repo list recent tasks scan failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  // Scanning can fail even after the query itself succeeded, so this result needs its own check.
  auto tasks = scanListFilteredRows(ctx, *rows);
  if (!tasks) {
    log.Error("scan recent tasks: scan row failed", "error", tasks.error());
    log.Error("task_repo list recent tasks scan failed", "error", tasks.error());
    return base::Fail(tasks.error());
  }
  log.Debug("task_repo list recent tasks done", "limit", limit, "excludeCount", excludeUUIDs.size(), "assignee",
            assigneeUUID, "search", search, "tagUUID", tagUUID, "resultCount", tasks->size());
  return tasks;
}

// Runs two lists and then two counts, one pair for each side of the status split. The limit
// applies to each list separately: with a limit of 20, up to 20 undiscarded and 20 discarded tasks
// can come back, while the totals ignore the limit. One failed step fails the whole call.
base::Result<domain::RecentTaskGroups> TaskRepo::ListRecentTasksGrouped(const base::Ctx& ctx, int64_t limit,
                                                                        const std::vector<std::string>& excludeUUIDs,
                                                                        std::string_view assigneeUUID,
                                                                        std::string_view search,
                                                                        std::string_view tagUUID) {
  auto log = tclog::WithContext(ctx);
  auto list = [&](std::string_view statusCond, std::string_view failed) -> base::Result<std::vector<domain::Task>> {
    // A fresh query is built on each call, since the status condition added next would otherwise
    // pile up from one group to the other.
    listFilteredQuery q = recentTasksBaseQuery(ctx, excludeUUIDs, assigneeUUID, search, tagUUID);
    q.where.add(statusCond);
    SqlArgs args;
    const std::string sql =
        listStatement("", kFromTaskAndTree, q.where, SqlOrder{std::string(kRecentOrder), {}}, limit, 0, args);
    auto rows = db_->query(ctx, sql, args.binds());
    if (!rows) {
      log.Error("scan recent tasks: rows failed", "error", rows.error());
      log.Error(failed, "error", rows.error());
      return base::Fail(rows.error());
    }
    auto tasks = scanListFilteredRows(ctx, *rows);
    if (!tasks) {
      log.Error("scan recent tasks: scan row failed", "error", tasks.error());
      log.Error(failed, "error", tasks.error());
      return base::Fail(tasks.error());
    }
    return tasks;
  };
  auto total = [&](std::string_view statusCond, std::string_view failed) -> base::Result<int64_t> {
    listFilteredQuery q = recentTasksBaseQuery(ctx, excludeUUIDs, assigneeUUID, search, tagUUID);
    q.where.add(statusCond);
    // The count joins the tree as the list does, and DISTINCT keeps a task from counting once per
    // joined row. It binds the values of the conditions alone, as there is no limit here.
    auto n = db_->scalar<int64_t>(
        ctx, "SELECT COUNT(DISTINCT t.uuid)" + std::string(kFromTaskAndTree) + " WHERE " + q.where.text(),
        q.where.args().binds());
    if (!n) {
      log.Error(failed, "error", n.error());
      return base::Fail(n.error());
    }
    return n;
  };
  // Together the two conditions cover each task once: a null status meets the first, through the
  // 0, and fails the second.
  constexpr std::string_view kUndiscarded = "COALESCE(t.status, 0) <> 3";
  constexpr std::string_view kDiscard = "t.status = 3";
  domain::RecentTaskGroups out;
  auto undiscarded = list(kUndiscarded, "task_repo list recent grouped undiscarded failed");
  if (!undiscarded) return base::Fail(undiscarded.error());
  auto discard = list(kDiscard, "task_repo list recent grouped discard failed");
  if (!discard) return base::Fail(discard.error());
  auto undiscardedTotal = total(kUndiscarded, "task_repo count recent grouped undiscarded failed");
  if (!undiscardedTotal) return base::Fail(undiscardedTotal.error());
  auto discardTotal = total(kDiscard, "task_repo count recent grouped discard failed");
  if (!discardTotal) return base::Fail(discardTotal.error());
  // The result is filled after all four reads have succeeded, and the lists are moved to avoid
  // copying the tasks.
  out.Undiscarded = std::move(*undiscarded);
  out.UndiscardedTotal = *undiscardedTotal;
  out.Discard = std::move(*discard);
  out.DiscardTotal = *discardTotal;
  log.Debug("task_repo list recent grouped done", "limit", limit, "tagUUID", tagUUID, "search", search, "undiscarded",
            out.Undiscarded.size(), "undiscardedTotal", out.UndiscardedTotal, "discard", out.Discard.size(),
            "discardTotal", out.DiscardTotal);
  return out;
}

base::Result<std::vector<domain::Task>> TaskRepo::SearchRecent(const base::Ctx& ctx, std::string_view keyword,
                                                               int64_t limit) {
  // Zero or a negative limit means 5 here, not an unlimited search.
  if (limit <= 0) limit = 5;
  auto log = tclog::WithContext(ctx);
  // The keyword is a LIKE pattern on purpose: its "%" and "_" are wildcards.
  const std::string pattern = "%" + std::string(keyword) + "%";
  // The number is compared as text, so the keyword 12 finds 12, 112 and 120. A task without a
  // number compares as an empty string, which lets the title alone decide for an ordinary keyword.
  const std::string where = " WHERE t.deleted_at IS NULL AND " + NotArchived(ctx, "t") +
                            " AND (t.title LIKE ? OR COALESCE(CAST(tt.display_id AS TEXT), '') LIKE ?)";
  // The inner query picks the page first, so the columns of the full select are worked out for
  // those rows alone. The order appears twice because a join does not promise to keep the order of
  // its subquery.
  const std::string sql = taskListSelect() + " JOIN (SELECT t.id AS page_id" + std::string(kFromTaskAndTree) + where +
                          std::string(kRecentOrder) + " LIMIT ?) page ON page.page_id = t.id" +
                          std::string(kRecentOrder);
  // The pattern is bound once for the title and once for the number, then the limit, in the order
  // of the placeholders.
  auto rows = db_->query(ctx, sql, {pattern, pattern, limit});
  if (!rows) {
    log.Error("task_repo search recent query failed", "keyword", keyword, "error", rows.error());
    return base::Fail(rows.error());
  }
  auto tasks = scanTaskTreeRows(ctx, *rows);
  if (!tasks) {
    log.Error("task_repo search recent scan failed", "keyword", keyword, "error", tasks.error());
    return base::Fail(tasks.error());
  }
  return tasks;
}

// Returns a list because the query matches the number in every tree, and AssignOfflineDisplayIDs
// reserves its numbers per root. An unknown number gives an empty list and not an error.
base::Result<std::vector<domain::Task>> TaskRepo::GetByDisplayID(const base::Ctx& ctx, int64_t displayID) {
  auto log = tclog::WithContext(ctx);
  // "+" keeps the planner on the number index: the (deleted_at, updated_at)
  // one would serve the order by walking every live task.
  auto rows = db_->query(ctx,
                         taskListSelect() + " WHERE tt.display_id = ? AND +t.deleted_at IS NULL AND " +
                             NotArchived(ctx, "t") + std::string(kRecentOrder),
                         {displayID});
  if (!rows) {
    log.Error("task_repo get by display id query failed", "displayID", displayID, "error", rows.error());
    return base::Fail(rows.error());
  }
  auto tasks = scanTaskTreeRows(ctx, *rows);
  if (!tasks) {
    log.Error("task_repo get by display id scan failed", "displayID", displayID, "error", tasks.error());
    return base::Fail(tasks.error());
  }
  return tasks;
}

}  // namespace vostrel::sqlite
