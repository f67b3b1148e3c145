/*
 * Derives a parent task's points, dates, status, progress and completion time from its direct
 * children and writes back what moved. One routine handles a single parent; the others choose
 * which parents to run it on: those above a set of tasks, one named parent, or all of them.
 * Because a parent's progress feeds its own parent, the multi-parent runs go from the deepest
 * level up. An optional clock decides whether the new values are also stamped as a field change.
 */
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/db/probes.h"
#include "core/repository/sqlite/task/rollup.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// The parent's values as stored before the roll-up, kept to tell which columns moved. The optional
// ones can be NULL in the row, and NULL differs from 0: points of NULL against a sum of 0 count as
// a change and are written.
struct ParentNow {
  int64_t status = 0;
  std::optional<int64_t> completedAt;
  std::optional<double> progress;
  std::optional<int64_t> points;
  std::optional<int64_t> start;
  std::optional<int64_t> due;
  // Depth in the tree, or 0 when the task has no tree row. A parent above depth 0 can be turned
  // abandoned by its children; one at depth 0 cannot.
  int64_t depth = 0;
  // True when a tree row exists with no parent and depth 0. A task without a tree row is therefore
  // not a root, although its depth also reads as 0.
  bool isRoot = false;
};

// Children that count: live, not abandoned. A child with children weighs its
// stored progress, a leaf none. Read from the roll-up rows kept beside the
// parent's other children, so a parent of hundreds of children reads a few
// pages rather than a tree row and a task row of its own for each.
constexpr std::string_view kChildAggregate =
    "SELECT COALESCE(SUM(c.points_centi), 0), MIN(c.start_date), MAX(c.due_date), COUNT(*), "
    "COALESCE(SUM(CASE WHEN c.status = 2 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN c.status = 1 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(MAX(COALESCE(c.points_centi, 0), 1)), 0), "
    "COALESCE(SUM((CASE WHEN c.status = 2 THEN 1.0 WHEN COALESCE(c.progress, 0.0) = 0.0 THEN 0.0 "
    "WHEN c.has_rows <> 0 THEN c.progress ELSE 0.0 END) * MAX(COALESCE(c.points_centi, 0), 1)), 0.0) "
    "FROM task_rollup_children c WHERE c.parent_task_uuid = ? AND c.status <> 3";
// Counts the children the aggregate leaves out. Asked when the aggregate finds none, it tells a
// parent whose children are all abandoned from a task with no children.
constexpr std::string_view kAbandonedChildren =
    "SELECT COUNT(*) FROM task_rollup_children WHERE parent_task_uuid = ? AND status = 3";

// The same from the tree and task rows, for the schema steps that roll
// parents up before the roll-up rows exist.
constexpr std::string_view kChildAggregateFromRows =
    "SELECT COALESCE(SUM(c.points_centi), 0), MIN(c.start_date), MAX(c.due_date), COUNT(*), "
    "COALESCE(SUM(CASE WHEN c.status = 2 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN c.status = 1 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(MAX(COALESCE(c.points_centi, 0), 1)), 0), "
    "COALESCE(SUM((CASE WHEN c.status = 2 THEN 1.0 WHEN COALESCE(c.progress, 0.0) = 0.0 THEN 0.0 "
    "WHEN EXISTS (SELECT 1 FROM task_tree g WHERE g.parent_task_uuid = c.uuid) THEN c.progress "
    "ELSE 0.0 END) * MAX(COALESCE(c.points_centi, 0), 1)), 0.0) "
    "FROM task_tree tt JOIN tasks c ON c.uuid = tt.task_uuid AND c.deleted_at IS NULL "
    "WHERE tt.parent_task_uuid = ? AND c.status <> 3";
// The matching count from the tree and task rows. Any change to which children count must be made
// in both pairs of statements, or the result would depend on whether the roll-up table exists.
constexpr std::string_view kAbandonedChildrenFromRows =
    "SELECT COUNT(*) FROM task_tree tt JOIN tasks c ON c.uuid = tt.task_uuid AND c.deleted_at IS NULL "
    "WHERE tt.parent_task_uuid = ? AND c.status = 3";

// Recognises the absent table by SQLite's message text, so the table name here must match the one
// in the statements above. Any other error is not matched and is reported as a failure.
bool rollupRowsMissing(const base::Error& e) {
  return e.message().find("no such table: task_rollup_children") != std::string::npos;
}

}  // namespace

// Passes straight on to the free function, which lets code without a repository object, such as
// rollUpAboveTx, run the same roll-up.
base::Result<bool> TaskRepo::syncParentStatsTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                                               domain::Clock* clock) {
  return syncParentStatsWithClockTx(ctx, tx, uuid, clock);
}

// Rolls one parent up from its children. Returns true when the row was written, false when the
// task has no children or nothing moved. A null clock writes values without stamps and leaves the
// stamp columns unread. Run it inside a transaction or savepoint, since a stamping error comes
// after the UPDATE has been executed.
base::Result<bool> syncParentStatsWithClockTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                                              domain::Clock* clock) {
  auto log = tclog::WithContext(ctx);
  auto fail = [&](std::string_view msg, const base::Error& e) {
    log.Error(tclog::Msg(msg), "parent", uuid, "error", e);
    return base::Fail(e);
  };

  ParentNow p;
  {
    // The left join keeps a task that has no tree row. A uuid with no task row at all is an error
    // here, not a quiet false.
    auto row = tx.queryRow(ctx,
                           "SELECT COALESCE(t.status, 0), t.completed_at, t.progress, t.points_centi, t.start_date, "
                           "t.due_date, COALESCE(tt.depth, 0), "
                           "CASE WHEN tt.task_uuid IS NOT NULL AND tt.parent_task_uuid IS NULL AND tt.depth = 0 "
                           "THEN 1 ELSE 0 END "
                           "FROM tasks t LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE t.uuid = ?",
                           {uuid});
    if (!row) return fail("task_repo sync parent stats query current failed", row.error());
    int64_t root = 0;
    // Fills the targets by position, so this list must keep the order of the SELECT above.
    if (auto s = row->scan(p.status, p.completedAt, p.progress, p.points, p.start, p.due, p.depth, root); !s)
      return fail("task_repo sync parent stats query current failed", s.error());
    p.isRoot = root != 0;
  }

  domain::HLC rowStamp;
  std::string fieldHLC;
  // Skipped without a clock, which is what lets a database whose tasks table has no stamp columns
  // be rolled up.
  if (clock) {
    auto row = tx.queryRow(ctx,
                           "SELECT COALESCE(hlc_ms, 0), COALESCE(hlc_counter, 0), COALESCE(hlc_node, ''), "
                           "COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?",
                           {uuid});
    if (!row) return fail("task_repo sync parent stats query stamp cols failed", row.error());
    rowStamp = {row->int64(0), static_cast<int32_t>(row->int64(1)), row->text(2)};
    fieldHLC = row->text(3);
  }

  // Here n is the number of children that are not abandoned, with done and doing the finished and
  // started ones among them. The sum called weight gives each child its points, or 1 when it has
  // none, so a child without points still counts.
  int64_t points = 0, n = 0, done = 0, doing = 0, weight = 0;
  std::optional<int64_t> start, due;
  double weighted = 0;
  {
    auto row = tx.queryRow(ctx, kChildAggregate, {uuid});
    // Falls back to the tree and task rows when the roll-up table does not exist yet; both
    // statements return the same eight columns.
    if (!row && rollupRowsMissing(row.error())) row = tx.queryRow(ctx, kChildAggregateFromRows, {uuid});
    if (!row) return fail("task_repo sync parent stats query children failed", row.error());
    if (auto s = row->scan(points, start, due, n, done, doing, weight, weighted); !s)
      return fail("task_repo sync parent stats query children failed", s.error());
  }
  // No counting child can mean two things: no children left, which ends the roll-up here, or
  // children that are all abandoned, which goes on with empty sums.
  if (n == 0) {
    auto abandoned = tx.scalar<int64_t>(ctx, kAbandonedChildren, {uuid});
    if (!abandoned && rollupRowsMissing(abandoned.error()))
      abandoned = tx.scalar<int64_t>(ctx, kAbandonedChildrenFromRows, {uuid});
    if (!abandoned) return fail("task_repo sync parent stats count discarded children failed", abandoned.error());
    if (*abandoned == 0) return false;  // a leaf now: keeps its last rolled-up values
  }

  // One time for both completed_at and updated_at, so they agree when a roll-up completes the
  // parent.
  const int64_t now = domain::NowStorage(ctx);
  int64_t status = p.status;
  std::optional<int64_t> completed = p.completedAt;
  // Abandoned children do not hold a parent back: with two done and one abandoned, n and done are
  // both 2 and the parent is done.
  if (n > 0 && done == n) {
    status = static_cast<int64_t>(domain::Status::Done);
    // The completion time is set on the change into done. A parent that was done already keeps its
    // time, so repeated roll-ups do not move it.
    if (p.status != status) completed = now;
  } else if (n > 0) {
    status = static_cast<int64_t>(doing > 0 ? domain::Status::InProgress : domain::Status::Todo);
    // A parent with open work has no completion time, so reopening one child clears it.
    completed.reset();
  } else if (p.depth > 0) {
    // Reached when all children are abandoned and the parent is below the top level. A parent at
    // depth 0 keeps its own status and completion time.
    status = static_cast<int64_t>(domain::Status::Abandoned);
    if (p.status != status) completed = now;
  }
  // A done child of 300 points_centi and a child that is itself a parent, with 100 at progress
  // 0.5, give 350 / 400 = 0.875. Without counting children the weight is 0, and the test avoids
  // dividing by it.
  const double progress = weight >= 1 ? weighted / static_cast<double>(weight) : 0.0;

  // Nothing moved, so nothing is written: no new updated_at and no stamp. This lets a full
  // recompute run again without touching parents that are already right.
  if (p.points == points && p.start == start && p.due == due && p.status == status && p.progress == progress &&
      p.completedAt == completed)
    return false;

  // Only the columns whose value moves: SQLite rewrites the entry of every
  // index over a column that is set, equal or not, and a parent's dates and
  // state seldom move when a child is added (a dozen index pages a create).
  std::string sql = "UPDATE tasks SET ";
  Binds binds;
  // Adds a column to the text and its value to the binds in one step, so the two cannot fall out
  // of order. Column names are spliced in, so pass fixed names from the code, never input.
  auto set = [&](std::string_view column, const auto& value) {
    sql.append(column).append(" = ?, ");
    binds.add(value);
  };
  if (p.points != points) set("points_centi", points);
  if (p.start != start) set("start_date", start);
  if (p.due != due) set("due_date", due);
  if (p.status != status) set("status", status);
  if (p.progress != progress) set("progress", progress);
  if (p.completedAt != completed) set("completed_at", completed);
  // Every column above leaves a trailing comma, and updated_at closes the list: a status change
  // alone gives "UPDATE tasks SET status = ?, updated_at = ? WHERE uuid = ?".
  sql.append("updated_at = ? WHERE uuid = ?");
  binds.add(now).add(uuid);
  if (auto r = tx.exec(ctx, sql, binds); !r) return fail("task_repo sync parent stats update failed", r.error());

  // The values of a root are written without a stamp, even with a clock.
  if (clock && !p.isRoot) {
    // Works from the stamps read before the UPDATE. An error from here on leaves that UPDATE to be
    // undone by the caller's transaction or savepoint.
    auto stamp = nextParentStatsStamp(ctx, *clock, rowStamp, fieldHLC);
    if (!stamp) return fail("task_repo sync parent stats next stamp failed", stamp.error());
    auto changeID = domain::NewNanoID();
    if (!changeID) return fail("task_repo sync parent stats mint change id failed", changeID.error());
    // Stamps the full set of parent-stats keys, not just the columns that moved.
    if (auto s = stampFieldsWithClockTx(ctx, tx, uuid, kParentStatsStampKeys, *stamp, *changeID, clock); !s)
      return fail("task_repo sync parent stats stamp failed", s.error());
  }
  return true;
}

// Rolls up every live ancestor of the given tasks, and the tasks themselves where they have
// children, and returns how many rows changed. Parents named in unstamped get their values without
// a stamp, as if there were no clock.
base::Result<int64_t> rollUpAboveTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& tasks,
                                    domain::Clock* clock, const std::set<std::string>& unstamped) {
  if (tasks.empty()) return int64_t{0};
  // The walk up is bounded like the other tree walks, so a damaged tree with
  // a cycle still ends; a parent met on several levels is rolled up once, at
  // its stored depth. It goes level by level and never walks a parent twice:
  // one parent lookup per task, where a recursive query over thousands of
  // tasks met each parent again on every level below it.
  std::set<std::string> starts;
  {
    // The whole list travels as one JSON value, so its length does not run into the limit on bound
    // variables. Duplicates fall away here, and bytes that are not valid UTF-8 are replaced
    // instead of making dump() throw.
    auto rows = tx.queryAll(ctx, "SELECT DISTINCT value FROM json_each(?)",
                            {nlohmann::json(tasks).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    if (!rows) return base::Fail(base::Errorf("list parents to roll up: %w", rows.error()));
    for (const OwnedRow& r : *rows) starts.insert(r.text(0));
  }
  // Serves as the result and as the record of parents already met.
  std::set<std::string> picked;
  std::vector<std::string> level(starts.begin(), starts.end());
  // For C under B under A, starting from C, the first round finds B, the second A, and the third
  // finds no parent and ends the walk.
  for (int64_t walked = 0; walked < TaskRepo::kTreeWalkLevels && !level.empty(); ++walked) {
    std::vector<std::string> next;
    for (const std::string& u : level) {
      auto row = tx.queryRow(ctx, "SELECT parent_task_uuid FROM task_tree WHERE task_uuid = ?", {u});
      if (!row) {
        // A task without a tree row has no parent to climb to, which is not an error.
        if (row.error().is(ErrNoRows)) continue;
        return base::Fail(base::Errorf("list parents to roll up: %w", row.error()));
      }
      if (row->isNull(0)) continue;
      std::string parent = row->text(0);
      // A failed insert means this parent was met before, so its ancestors are already covered and
      // the climb stops there.
      if (parent.empty() || !picked.insert(parent).second) continue;
      next.push_back(std::move(parent));
    }
    level = std::move(next);
  }
  // A task itself counts when it has children.
  for (const std::string& u : starts) {
    // Already found as the ancestor of another start, so the query for its children can be saved.
    if (picked.contains(u)) continue;
    auto has = tx.scalar<int64_t>(ctx, "SELECT EXISTS (SELECT 1 FROM task_tree WHERE parent_task_uuid = ?)", {u});
    if (!has) return base::Fail(base::Errorf("list parents to roll up: %w", has.error()));
    if (*has) picked.insert(u);
  }
  // Live ones only, deepest first.
  std::vector<std::pair<int64_t, std::string>> order;
  for (const std::string& u : picked) {
    auto row = tx.queryRow(ctx,
                           "SELECT COALESCE(tt.depth, 0) FROM tasks t LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid "
                           "WHERE t.uuid = ? AND t.deleted_at IS NULL",
                           {u});
    if (!row) {
      // The query asks for live tasks, so a deleted or missing parent ends up here and is left out
      // of the roll-up.
      if (row.error().is(ErrNoRows)) continue;
      return base::Fail(base::Errorf("list parents to roll up: %w", row.error()));
    }
    order.emplace_back(row->int64(0), u);
  }
  // Deepest first, because a parent's progress is read by the parent above it and must be final by
  // then. Ties go by uuid for a fixed order: (1, b), (2, x), (1, a) runs as x, a, b.
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  // Each parent in a savepoint of its own: one that cannot be rolled up (a
  // field_hlc that does not parse) keeps its row and the others go on, so the
  // writer that asked is never stopped by it.
  int64_t changed = 0;
  for (const auto& [depth, parent] : order) {
    bool did = false;
    auto st = tx.transaction(ctx, [&](Tx& sp) -> base::Status {
      // A null clock for parents in unstamped; the others use the caller's clock, which may itself
      // be null.
      auto c = syncParentStatsWithClockTx(ctx, sp, parent, unstamped.contains(parent) ? nullptr : clock);
      if (!c) return base::Fail(c.error());
      did = *c;
      return {};
    });
    if (!st) {
      // Cancellation is the one failure that ends the run. Treated like the rest, it would be
      // logged and skipped again for every remaining parent.
      if (st.error().is(base::ErrCanceled)) return base::Fail(st.error());
      tclog::WithContext(ctx).Error("task_repo roll up parent skipped", "parent", parent, "error", st.error());
      continue;
    }
    // Reached after the savepoint succeeded, so a parent whose write was undone is not counted
    // even if it had been changed.
    if (did) ++changed;
  }
  return changed;
}

// Runs the walk in a transaction of its own with the repository's clock. Parents that cannot be
// rolled up are skipped and logged, so success does not mean that each one was updated.
base::Status TaskRepo::RollUpAbove(const base::Ctx& ctx, const std::vector<std::string>& tasks) {
  if (tasks.empty()) return {};
  auto clock = clockOf(ctx);
  if (!clock) {
    tclog::WithContext(ctx).Error("task_repo roll up after apply: get clock failed", "error", clock.error());
    return base::Fail(clock.error());
  }
  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto n = rollUpAboveTx(ctx, tx, tasks, clock->get());
    if (!n) {
      tclog::WithContext(ctx).Error("task_repo roll up after apply failed", "tasks", tasks.size(), "error", n.error());
      return base::Fail(n.error());
    }
    return {};
  });
}

// Rolls up this one parent and not those above it. An error is returned to the caller here, unlike
// in RollUpAbove, where the parent would be skipped.
base::Status TaskRepo::SyncParentStats(const base::Ctx& ctx, std::string_view uuid) {
  auto clock = clockOf(ctx);
  if (!clock) {
    tclog::WithContext(ctx).Error("sync parent stats: get clock failed", "error", clock.error());
    return base::Fail(clock.error());
  }
  auto st = runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto r = syncParentStatsTx(ctx, tx, uuid, clock->get());
    if (!r) return base::Fail(r.error());
    return {};
  });
  if (!st) tclog::WithContext(ctx).Error("sync parent stats failed", "error", st.error());
  return st;
}

// The strict form: one parent that cannot be rolled up fails the whole run.
base::Result<int64_t> TaskRepo::RecomputeAllProgress(const base::Ctx& ctx) {
  return recomputeAllProgress(ctx, false);
}

// The tolerant form: parents whose field stamps cannot be read are left out beforehand and the
// others are recomputed.
base::Result<int64_t> TaskRepo::RecomputeAllProgressSkipBadStamps(const base::Ctx& ctx) {
  return recomputeAllProgress(ctx, true);
}

// Recomputes all parents in one transaction and returns how many rows changed, not how many were
// looked at.
base::Result<int64_t> TaskRepo::recomputeAllProgress(const base::Ctx& ctx, bool skipBadStamps) {
  const auto started = std::chrono::steady_clock::now();
  auto log = tclog::WithContext(ctx);
  std::vector<std::string> parents;
  {
    // Picks live parents that have at least one live child. Sorting by the children's depth,
    // deepest first, gives the bottom-up order the roll-up needs: a parent whose children sit at
    // depth 3 runs before one whose children sit at depth 2.
    auto rows = db_->queryAll(ctx,
                              "SELECT tt.parent_task_uuid FROM task_tree tt "
                              "JOIN tasks c ON c.uuid = tt.task_uuid AND c.deleted_at IS NULL "
                              "JOIN tasks p ON p.uuid = tt.parent_task_uuid AND p.deleted_at IS NULL "
                              "WHERE tt.parent_task_uuid IS NOT NULL AND tt.parent_task_uuid <> '' "
                              "GROUP BY tt.parent_task_uuid ORDER BY MIN(tt.depth) DESC");
    if (!rows) {
      log.Error("task_repo recompute all progress query parents failed", "error", rows.error());
      return base::Fail(rows.error());
    }
    for (const OwnedRow& r : *rows) parents.push_back(r.text(0));
  }
  // Taken before any parent is dropped for a bad stamp, so the logged number covers the skipped
  // ones too.
  const auto scanned = static_cast<int64_t>(parents.size());

  std::shared_ptr<domain::Clock> clock;
  // Without the stamp column the clock stays null, and the roll-up then writes plain values and
  // does not read stamps.
  auto hasStamps = tableHasColumn(ctx, *db_, "tasks", "hlc_ms");
  if (!hasStamps) {
    log.Error("task_repo recompute all progress: probe sync columns failed", "error", hasStamps.error());
    return base::Fail(hasStamps.error());
  }
  if (*hasStamps) {
    auto c = clockOf(ctx);
    if (!c) {
      log.Error("task_repo recompute all progress: get clock failed", "error", c.error());
      return base::Fail(c.error());
    }
    clock = *c;
  }

  // This check has to come before the transaction: the loop there has no savepoint per parent, so
  // a single unreadable stamp would end the whole run.
  if (skipBadStamps && !parents.empty()) {
    auto rows = db_->queryChunked(ctx, "SELECT uuid, COALESCE(field_hlc, '') FROM tasks WHERE uuid IN ?", In(parents));
    if (!rows) {
      log.Error("task_repo recompute all progress: scan field_hlc failed", "error", rows.error());
      return base::Fail(rows.error());
    }
    std::set<std::string> bad;
    for (const OwnedRow& r : *rows) {
      const std::string text = r.text(1);
      // An empty field_hlc means no field has been stamped yet, so the parent stays in.
      if (text.empty()) continue;
      // The maximum itself is not used; the call serves to find out whether the text can be read.
      if (auto m = maxFieldStamp(ctx, text); !m) {
        log.Error("DEBUG-4423 parent-stats-resync: bad field_hlc, skipped recompute", "parent", r.text(0), "error",
                  m.error());
        bad.insert(r.text(0));
      }
    }
    // Removes the bad ones in place and keeps the others in order, so the run is still deepest
    // first.
    if (!bad.empty()) std::erase_if(parents, [&](const std::string& p) { return bad.contains(p); });
  }

  int64_t updated = 0;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const std::string& parent : parents) {
      // The first failure leaves the loop and fails the transaction, so the recompute is all or
      // nothing.
      auto changed = syncParentStatsTx(ctx, tx, parent, clock.get());
      if (!changed) {
        log.Error("recompute all progress: sync parent stats failed", "error", changed.error());
        return base::Fail(changed.error());
      }
      if (*changed) ++updated;
    }
    return {};
  });
  if (!st) {
    log.Error("task_repo recompute all progress failed", "scanned", scanned, "error", st.error());
    return base::Fail(st.error());
  }
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // The time comes from a steady clock and is not affected by a change of the system time during
  // the run.
  log.Info("DEBUG-progress-backfill", "scanned", scanned, "updated", updated, "elapsedMs", elapsedMs);
  return updated;
}

}  // namespace vostrel::sqlite
