// A scaffold root handed over to the account's cloud root, and the
// first-upload seed that marks every live task and its ancestors pending.
#include "core/base/ids.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/task/rollup.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Live tasks with a tree row, and again and again the parents of members
// (deleted ones too); only members with a task row and a tree row count.
constexpr std::string_view kSeedSet =
    "WITH RECURSIVE seed(uuid) AS ("
    " SELECT tt.task_uuid FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid WHERE t.deleted_at IS NULL"
    " UNION"
    " SELECT tt.parent_task_uuid FROM task_tree tt JOIN seed s ON tt.task_uuid = s.uuid"
    " WHERE tt.parent_task_uuid IS NOT NULL AND tt.parent_task_uuid <> '')"
    " SELECT s.uuid, t.sync_state, tt.depth, tt.display_id FROM seed s"
    " JOIN tasks t ON t.uuid = s.uuid JOIN task_tree tt ON tt.task_uuid = s.uuid ";

}  // namespace

// The depth test leaves out the root's own row. Only task_tree is read, so descendants whose task
// is deleted count as well.
base::Result<bool> TaskRepo::HasDescendants(const base::Ctx& ctx, std::string_view rootUUID) {
  auto n = db_->scalar<int64_t>(
      ctx, "SELECT EXISTS (SELECT 1 FROM task_tree WHERE root_task_uuid = ? AND depth > 0)", {rootUUID});
  if (!n) return base::Fail(n.error());
  return *n != 0;
}

// The LEFT JOIN keeps pending tasks without a tree row; they belong to no root and so count as
// outside this one.
base::Result<bool> TaskRepo::HasPendingOutsideRoot(const base::Ctx& ctx, std::string_view rootUUID) {
  auto n = db_->scalar<int64_t>(ctx,
                                "SELECT EXISTS (SELECT 1 FROM tasks t LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid "
                                "WHERE t.sync_state = 1 AND (tt.task_uuid IS NULL OR tt.root_task_uuid <> ?))",
                                {rootUUID});
  if (!n) return base::Fail(n.error());
  return *n != 0;
}

// Moves everything below the root from to the root to, then deletes from, all in one transaction.
// Depths are not rewritten, so the result is right only if both roots sit at the same depth. An
// unknown from passes the guard with a count of 0 and ends in the warning about 0 dropped rows.
base::Status TaskRepo::DemoteScaffoldRoot(const base::Ctx& ctx, std::string_view from, std::string_view to,
                                          int64_t atMs) {
  auto log = tclog::WithContext(ctx);
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // The guard covers the root itself, deleted rows and skipped ones (-1), since anything but 1
    // counts. The moves below touch only task_tree and mark no task pending, so they rely on every
    // row still waiting to be sent.
    auto synced = tx.scalar<int64_t>(ctx,
                                     "SELECT COUNT(*) FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid "
                                     "WHERE tt.root_task_uuid = ? AND t.sync_state <> 1",
                                     {from});
    if (!synced) {
      log.Error("task_repo demote scaffold root guard failed", "fromRoot", from, "error", synced.error());
      return base::Fail(synced.error());
    }
    if (*synced > 0) {
      log.Warn("task_repo demote scaffold root refused: subtree has synced rows", "fromRoot", from, "toRoot", to,
               "syncedRows", *synced);
      return base::Fail(repository::ErrScaffoldHasSyncedRows());
    }
    auto step = [&](std::string_view line, std::string_view sql, const Binds& binds) -> base::Status {
      auto r = tx.exec(ctx, sql, binds);
      if (!r) {
        log.Error(line, "fromRoot", from, "toRoot", to, "error", r.error());
        return base::Fail(r.error());
      }
      return {};
    };
    // Direct children come first, because they alone need a new parent. With F over A over B and
    // the new root T, this step gives A the parent T and root T; the next one finds B, still under
    // root F, and changes only its root, so B keeps A as its parent. Display ids are cleared in
    // both steps.
    if (auto s = step("task_repo demote scaffold root direct children failed",
                      "UPDATE task_tree SET parent_task_uuid = ?, root_task_uuid = ?, display_id = NULL, "
                      "did_offline = 0 WHERE parent_task_uuid = ?",
                      {to, to, from});
        !s)
      return s;
    if (auto s = step("task_repo demote scaffold root descendants failed",
                      "UPDATE task_tree SET root_task_uuid = ?, display_id = NULL, did_offline = 0 "
                      "WHERE root_task_uuid = ? AND depth > 0",
                      {to, from});
        !s)
      return s;
    // A soft delete that also sets sync_state to 0, so the dropped root leaves the pending queries
    // and its deletion is not pushed from there.
    auto drop = tx.exec(ctx, "UPDATE tasks SET deleted_at = ?, sync_state = 0 WHERE uuid = ? AND sync_state = 1",
                        {atMs, from});
    if (!drop) {
      log.Error("task_repo demote scaffold root drop failed", "uuid", from, "error", drop.error());
      return base::Fail(drop.error());
    }
    // Finding no row to drop is only logged; the moves made above stay and the roll-up still runs.
    if (drop->rowsAffected == 0) log.Warn("task_repo demote scaffold root affected 0 rows on drop", "uuid", from);
    // The account's root now holds the scaffold's children too; a root's
    // roll-up is never stamped, so no clock.
    if (auto n = rollUpAboveTx(ctx, tx, {std::string(to)}, nullptr); !n) {
      log.Error("task_repo demote scaffold root roll up failed", "toRoot", to, "error", n.error());
      return base::Fail(n.error());
    }
    return {};
  });
  if (!st) return st;
  log.Info("task_repo demote scaffold root done", "fromRoot", from, "toRoot", to);
  return {};
}

// Lists the seed set with parents before children. The UNION in kSeedSet drops duplicates, so an
// ancestor shared by many tasks appears once. Tasks already pending are included;
// MarkPendingByUUIDs passes over them. The order matters there, since each stamp depends on the
// position in the list.
base::Result<std::vector<std::string>> TaskRepo::SeedCandidateUUIDs(const base::Ctx& ctx) {
  std::string sql(kSeedSet);
  // The largest 64-bit value stands in for a missing display id, which puts those tasks after the
  // numbered ones of the same depth, where SQLite would otherwise sort NULL first. The uuid
  // settles what is left.
  sql.append("ORDER BY tt.depth ASC, COALESCE(tt.display_id, 9223372036854775807) ASC, s.uuid");
  auto rows = db_->queryAll(ctx, sql);
  if (!rows) {
    tclog::WithContext(ctx).Error("task_repo seed candidates failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(r.text(0));
  return out;
}

// Returns how many tasks were changed, which can be fewer than were passed in: unknown uuids and
// tasks already pending match nothing.
base::Result<int64_t> TaskRepo::MarkPendingByUUIDs(const base::Ctx& ctx, const std::vector<std::string>& uuids) {
  if (uuids.empty()) return 0;
  // Fetched before the transaction, so that a missing clock fails the call before anything is
  // written.
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  int64_t base = 0;
  int64_t changed = 0;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // Taken over all tasks, deleted ones too, so that every new stamp is higher than any stored
    // one. An empty table gives 0.
    auto b = tx.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(hlc_ms), 0) FROM tasks");
    if (!b) return base::Fail(b.error());
    base = *b;
    for (size_t i = 0; i < uuids.size(); ++i) {
      // Stamps rise along the list. With a highest hlc_ms of 1000 and three uuids they are 1001,
      // 1002 and 1003; if the second task is already pending, it keeps its old stamp, 1002 goes
      // unused and the result is 2.
      const domain::HLC stamp{base + static_cast<int64_t>(i) + 1, 0, ""};
      auto r = tx.exec(ctx,
                       "UPDATE tasks SET hlc_ms = ?, hlc_counter = 0, hlc_node = '', field_hlc = ?, sync_state = 1, "
                       "sync_change_id = ? WHERE uuid = ? AND sync_state <> 1",
                       {stamp.MS, BuildFieldHLC(ctx, stamp), base::NanoId(21), uuids[i]});
      if (!r) {
        tclog::WithContext(ctx).Error("task_repo mark pending failed", "uuid", uuids[i], "error", r.error());
        return base::Fail(r.error());
      }
      changed += r->rowsAffected;
    }
    return {};
  });
  // The clock is told only once the transaction has succeeded. What it gets is the last stamp of
  // the list, 1000 + 3 = 1003 in the case above, whether or not that task was changed.
  if (!st) return base::Fail(st.error());
  // The seed's stamps lie ahead of the wall clock; an edit made next must be newer.
  (*clock)->Observe(ctx, domain::HLC{base + static_cast<int64_t>(uuids.size()), 0, ""});
  return changed;
}

// Counts over the same set SeedCandidateUUIDs lists, first all members, then the pending ones; the
// seed is complete when the two are equal. SUM over no rows is NULL, so COALESCE makes an empty
// set 0 and 0.
base::Result<TaskRepo::SeedCounts> TaskRepo::SeedProgress(const base::Ctx& ctx) {
  auto row = db_->queryRow(ctx, "SELECT COUNT(*), COALESCE(SUM(CASE WHEN sync_state = 1 THEN 1 ELSE 0 END), 0) FROM (" +
                                    std::string(kSeedSet) + ")");
  if (!row) {
    tclog::WithContext(ctx).Error("task_repo seed progress failed", "error", row.error());
    return base::Fail(row.error());
  }
  return SeedCounts{row->int64(0), row->int64(1)};
}

}  // namespace vostrel::sqlite
