/*
 * Finds, lists and repairs the top-level rows of the task tree, with the Inbox as the preferred
 * root. Root lookups start from the uuid recorded in the settings table and go through one shared
 * template, which falls back to the oldest live root; its callers differ in the columns they
 * select and how they scan them. Deletion and undeletion share one helper that writes the column
 * and its field stamp inside the caller's transaction. The repair methods take the Inbox uuid as
 * an argument instead of looking it up, so the caller has to settle which task is the Inbox first.
 */
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/gofmt.h"
#include "core/domain/funcs.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/task_query_store.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

using namespace taskcols;

constexpr std::string_view kInboxKey = "inbox_task_uuid";
// The stamped field is named deleted_at_ms, while the column that the UPDATE writes is deleted_at.
// It is an array because stampFieldsTx is given a list of fields.
constexpr std::string_view kRootDeletedAtFields[] = {"deleted_at_ms"};

// Built once on first use and deliberately never freed, so the reference stays valid even while
// other statics are being destroyed at exit.
const std::string& liveRootFrom() {
  static const std::string& sql = *new std::string(" WHERE " + std::string(liveRootWhere));
  return sql;
}

}  // namespace

// An absent settings row is a normal result and comes back as an empty string; other read errors
// are passed on. Callers therefore have to test for both failure and emptiness.
base::Result<std::string> TaskRepo::inboxIdentityUUID(const base::Ctx& ctx) {
  auto v = db_->scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = ?", {kInboxKey});
  if (!v) {
    if (v.error().is(ErrNoRows)) return std::string();
    return base::Fail(v.error());
  }
  return v;
}

// The recorded Inbox when it is a live root, else the oldest live root, as
// `scan` reads it from the rows of `select` over the live roots; none when
// there is no live root.
template <typename Scan>
auto TaskRepo::rootTaskWith(const base::Ctx& ctx, const std::string& select, Scan scan)
    -> base::Result<typename std::invoke_result_t<Scan, Rows&>::value_type> {
  auto log = tclog::WithContext(ctx);
  // The WHERE is appended directly, so `select` must end with its FROM clause, and must alias
  // tasks as t for the conditions added below.
  const std::string base = select + liveRootFrom();
  auto identity = inboxIdentityUUID(ctx);
  // A failed identity read is only a warning: it is turned into "none recorded" and the lookup
  // goes on. Failures of the task queries further down are returned instead.
  if (!identity) {
    log.Warn("task_repo get inbox identity failed, falling back to oldest root", "error", identity.error());
    identity = std::string();
  }
  if (!identity->empty()) {
    // The live-root condition still applies next to the uuid, so a recorded uuid that does not
    // meet it yields no row, not an error, and control falls through to the oldest root.
    auto rows = db_->query(ctx, base + " AND t.uuid = ? ORDER BY t.id ASC LIMIT 1", {*identity});
    if (!rows) {
      log.Error("task_repo get root task by identity failed", "uuid", *identity, "error", rows.error());
      return base::Fail(rows.error());
    }
    auto t = scan(*rows);
    if (!t) {
      log.Error("task_repo get root task by identity failed", "uuid", *identity, "error", t.error());
      return base::Fail(t.error());
    }
    // Two layers are tested here: the Result was checked above, and this looks at the optional
    // inside it. An empty optional means that the query ran but matched nothing.
    if (*t) return t;
    log.Warn("task_repo inbox identity is not a live root, falling back", "uuid", *identity);
  }
  // Lowest t.id stands for oldest. With no live root this also scans to an empty optional, which
  // the public callers turn into ErrNotFound.
  auto rows = db_->query(ctx, base + " ORDER BY t.id ASC LIMIT 1");
  if (!rows) {
    log.Error("task_repo get root task failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  auto t = scan(*rows);
  if (!t) {
    log.Error("task_repo get root task failed", "error", t.error());
    return base::Fail(t.error());
  }
  return t;
}

base::Result<domain::Task> TaskRepo::GetRootTask(const base::Ctx& ctx) {
  auto t = rootTaskWith(ctx, singleTaskSelect(), [&](Rows& rows) { return scanTaskTreeRow(ctx, rows); });
  if (!t) return base::Fail(t.error());
  if (!*t) return base::Fail(repository::ErrNotFound());
  // The first dereference opens the Result, the second the optional; both were checked above, and
  // the task is moved out, not copied.
  return std::move(**t);
}

// Reads no more than the uuid: the whole task's select costs a create, which
// needs only the uuid of the Inbox, more to prepare than to run.
base::Result<std::string> TaskRepo::GetRootTaskUUID(const base::Ctx& ctx) {
  auto uuid = rootTaskWith(ctx, "SELECT t.uuid" + std::string(kFromTaskAndTree),
                           [](Rows& rows) -> base::Result<std::optional<std::string>> {
                             auto more = rows.next();
                             if (!more) return base::Fail(more.error());
                             // No row has to become an empty optional, not an error, or
                             // rootTaskWith would stop here instead of trying the oldest root.
                             if (!*more) return std::optional<std::string>();
                             std::string out;
                             if (auto s = rows.row().readInto(0, out); !s) return base::Fail(s.error());
                             return std::optional<std::string>(std::move(out));
                           });
  if (!uuid) return base::Fail(uuid.error());
  if (!*uuid) return base::Fail(repository::ErrNotFound());
  return std::move(**uuid);
}

base::Result<bool> TaskRepo::IsLiveRoot(const base::Ctx& ctx, std::string_view uuid) {
  auto n = db_->scalar<int64_t>(ctx,
                                "SELECT COUNT(*) FROM tasks t JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE " +
                                    std::string(liveRootWhere) + " AND t.uuid = ?",
                                {uuid});
  if (!n) return base::Fail(n.error());
  // COUNT(*) gives one row even when nothing matches, so an unknown, deleted or nested uuid ends
  // as false and not as an error.
  return *n > 0;
}

// Returns the uuids in the order the query gives them, and an empty list when there are none. A
// failure part way through drops what was gathered, so a caller never sees a partial list.
base::Result<std::vector<std::string>> TaskRepo::FindOrphanRoots(const base::Ctx& ctx, std::string_view inboxUUID) {
  auto log = tclog::WithContext(ctx);
  auto rows = db_->query(ctx, std::string(otherLiveRootsSQL), {inboxUUID});
  if (!rows) {
    log.Error("task_repo find orphan roots failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  std::vector<std::string> out;
  while (true) {
    auto more = rows->next();
    if (!more) {
      log.Error("task_repo find orphan roots scan failed", "error", more.error());
      return base::Fail(more.error());
    }
    if (!*more) break;
    std::string uuid;
    if (auto s = rows->row().readInto(0, uuid); !s) {
      log.Error("task_repo find orphan roots scan failed", "error", s.error());
      return base::Fail(s.error());
    }
    out.push_back(std::move(uuid));
  }
  return out;
}

// Gives every undeleted task without a tree row a place directly under the Inbox, at depth 1 and
// without a display number, reusing the task's uuid as the row's own. With tasks Inbox, A and B
// where only A has a row, just B is inserted. A second run finds B's row and inserts nothing.
base::Status TaskRepo::BackfillMissingTaskTree(const base::Ctx& ctx, std::string_view inboxUUID) {
  auto log = tclog::WithContext(ctx);
  // Without an Inbox the new rows would name an empty parent and root.
  if (inboxUUID.empty()) {
    base::Error e("backfill task_tree: inbox uuid is empty");
    log.Error("task_repo backfill task_tree failed", "error", e);
    return base::Fail(e);
  }
  // The Inbox itself is left out: a row of its own under itself would be a cycle.
  auto r = db_->exec(ctx,
                     "INSERT OR IGNORE INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, "
                     "sort_order, display_id) SELECT t.uuid, t.uuid, ?, ?, 1, 0, NULL FROM tasks t "
                     "WHERE t.deleted_at IS NULL AND t.uuid <> ? AND NOT EXISTS "
                     "(SELECT 1 FROM task_tree tt WHERE tt.task_uuid = t.uuid)",
                     {inboxUUID, inboxUUID, inboxUUID});
  if (!r) {
    log.Error("task_repo backfill task_tree failed", "error", r.error());
    return base::Fail(r.error());
  }
  // Zero rows is the ordinary outcome when the tree is already complete. Rows skipped by OR IGNORE
  // are not in this figure.
  log.Info("task_repo backfill task_tree done", "rows", r->rowsAffected);
  return {};
}

// The Inbox uuid affects the order only, not which rows qualify: roots with ids 3, 5 and 9, where
// 5 is the Inbox, come back as 5, 3, 9. A uuid that matches no root leaves plain id order.
base::Result<std::vector<domain::Task>> TaskRepo::ListAllRootTasks(const base::Ctx& ctx, std::string_view inboxUUID) {
  auto log = tclog::WithContext(ctx);
  // "+" keeps the planner on the tree's parent index, from the roots: from
  // the live tasks' index it walks every live task to find the few roots.
  auto rows = db_->query(ctx,
                         taskListSelect() +
                             " WHERE tt.parent_task_uuid IS NULL AND tt.depth = 0 AND +t.deleted_at IS NULL AND " +
                             NotArchived(ctx, "t") + " ORDER BY CASE WHEN t.uuid = ? THEN 0 ELSE 1 END, t.id ASC",
                         {inboxUUID});
  if (!rows) {
    log.Error("task_repo list root tasks failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  auto roots = scanTaskTreeRows(ctx, *rows);
  if (!roots) {
    log.Error("task_repo list root tasks scan failed", "error", roots.error());
    return base::Fail(roots.error());
  }
  log.Info("ListAllRootTasks done", "inboxUUID", inboxUUID, "count", roots->size());
  // Titles are the user's own text: per-root lines only at debug level.
  if (log.Enabled(tclog::LevelDebug)) {
    for (size_t i = 0; i < roots->size(); ++i) {
      const domain::Task& t = (*roots)[i];
      log.Debug("ListAllRootTasks result", "i", i, "uuid", t.UUID, "title", t.Title, "displayID",
                t.DisplayID.value_or(0));
    }
  }
  return roots;
}

// Writes deleted_at and its stamp for each uuid, where nullopt stores NULL and so undeletes. It
// stops at the first failure and leaves earlier uuids written, so it relies on the caller's
// transaction to undo them.
base::Status TaskRepo::stampDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                                       std::optional<int64_t> deletedAtMs, const domain::HLC& stamp) {
  for (const std::string& uuid : uuids) {
    if (auto r = tx.exec(ctx, "UPDATE tasks SET deleted_at = ? WHERE uuid = ?", {deletedAtMs, uuid}); !r)
      return base::Fail(base::Errorf("stamp deletion %s: %w", uuid, r.error()));
    // The change ID is new for each uuid while the clock stamp is shared: three uuids give three
    // change IDs under one stamp.
    auto changeID = domain::NewNanoID();
    if (!changeID) return base::Fail(base::Errorf("stamp deletion %s: %w", uuid, changeID.error()));
    if (auto s = stampFieldsTx(ctx, tx, uuid, kRootDeletedAtFields, stamp, *changeID); !s)
      return base::Fail(base::Errorf("stamp deletion %s: %w", uuid, s.error()));
  }
  return {};
}

base::Status TaskRepo::StampDeletion(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                     std::optional<int64_t> deletedAtMs) {
  // An empty list succeeds without touching the clock or opening a transaction.
  if (uuids.empty()) return {};
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  // Read once before the transaction, so all the uuids of one call carry the same stamp.
  const domain::HLC stamp = (*clock)->Now(ctx);
  return db_->transaction(ctx,
                          [&](Tx& tx) -> base::Status { return stampDeletionTx(ctx, tx, uuids, deletedAtMs, stamp); });
}

// Covers deleted tasks with no parent and depth 0; deleted tasks nested below them stay deleted.
// Returns how many were restored.
base::Result<int64_t> TaskRepo::RestoreDeletedRootTasks(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto clock = clockOf(ctx);
  if (!clock) {
    log.Error("task_repo restore deleted root tasks failed", "error", clock.error());
    return base::Fail(clock.error());
  }
  std::vector<std::string> uuids;
  // Set inside the transaction body and read after it, merely to choose between the two error
  // messages.
  bool stampFailed = false;
  // The undelete and its stamps commit together: a failed stamp undoes the
  // undelete, so the count returned always matches what was changed.
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // The list lives outside the body, so it is emptied first; otherwise a repeated run of the
    // body would hold every uuid twice and inflate the count.
    uuids.clear();
    auto found = tx.each(ctx,
                         "SELECT t.uuid FROM tasks t JOIN task_tree tt ON t.uuid = tt.task_uuid "
                         "WHERE t.deleted_at IS NOT NULL AND tt.parent_task_uuid IS NULL AND tt.depth = 0 "
                         "ORDER BY t.id",
                         {}, [&](const Row& r) -> base::Status {
                           uuids.push_back(r.text(0));
                           return {};
                         });
    if (!found) return found;
    if (uuids.empty()) return {};
    // The undelete itself is the stamped write of deleted_at.
    if (auto s = stampDeletionTx(ctx, tx, uuids, std::nullopt, (*clock)->Now(ctx)); !s) {
      stampFailed = true;
      return s;
    }
    return {};
  });
  if (!st) {
    if (stampFailed) {
      log.Error("task_repo restore deleted root tasks stamp failed", "count", uuids.size(), "error", st.error());
    } else {
      log.Error("task_repo restore deleted root tasks failed", "error", st.error());
    }
    return base::Fail(st.error());
  }
  log.Info("RestoreDeletedRootTasks: restored root tasks", "count", uuids.size());
  return static_cast<int64_t>(uuids.size());
}

// Makes the given task a root again and pulls its whole subtree under it, in one transaction. The
// steps depend on their order: the Inbox row is fixed first, then roots that name another root,
// then the depths, and last the descendants' root and display number.
base::Status TaskRepo::ResetInboxAsRoot(const base::Ctx& ctx, std::string_view inboxUUID) {
  auto log = tclog::WithContext(ctx);
  log.Info("ResetInboxAsRoot: resetting inbox to root", "inboxUUID", inboxUUID);
  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto reset = tx.exec(ctx,
                         "UPDATE task_tree SET parent_task_uuid = NULL, depth = 0, root_task_uuid = ?, display_id = 0 "
                         "WHERE task_uuid = ?",
                         {inboxUUID, inboxUUID});
    if (!reset) {
      log.Error("ResetInboxAsRoot update failed", "inboxUUID", inboxUUID, "error", reset.error());
      return base::Fail(reset.error());
    }
    // An UPDATE that matches no row is not an SQL error, so the count has to be tested. The
    // sentinel is wrapped with %w, which lets callers recognise it.
    if (reset->rowsAffected == 0) {
      log.Warn("ResetInboxAsRoot: 靶子行不存在，拒绝（未改动任何数据）", "inboxUUID", inboxUUID);
      return base::Fail(base::Errorf("%w（identity=%s）", repository::ErrInboxIdentityRowMissing(), inboxUUID));
    }
    if (auto r = tx.exec(ctx,
                         "UPDATE task_tree SET root_task_uuid = task_uuid WHERE parent_task_uuid IS NULL AND depth = 0 "
                         "AND root_task_uuid <> task_uuid");
        !r) {
      log.Error("ResetInboxAsRoot fix self-root failed", "inboxUUID", inboxUUID, "error", r.error());
      return base::Fail(r.error());
    }
    // Has to run before the gathering query below, which sorts by depth and would otherwise number
    // tasks by stale levels.
    if (auto n = RecomputeDepthsTx(ctx, tx, inboxUUID); !n) {
      log.Error("ResetInboxAsRoot recompute depths failed", "inboxUUID", inboxUUID, "error", n.error());
      return base::Fail(base::Errorf("recompute depths: %w", n.error()));
    }
    // Collects the descendants still filed under another root; those already under the Inbox keep
    // their numbers, and the Inbox row was given its own uuid as root above. UNION drops only
    // equal pairs of uuid and level, so a parent cycle would keep producing new pairs: the level
    // limit is what ends the recursion.
    auto rows = tx.query(ctx,
                         "WITH RECURSIVE sub(uuid, lvl) AS (SELECT task_uuid, 0 FROM task_tree WHERE task_uuid = ? "
                         "UNION SELECT tt.task_uuid, s.lvl + 1 FROM task_tree tt JOIN sub s "
                         "ON tt.parent_task_uuid = s.uuid WHERE s.lvl < ?) "
                         "SELECT tt.task_uuid FROM task_tree tt WHERE tt.task_uuid IN (SELECT uuid FROM sub) "
                         "AND tt.root_task_uuid <> ? ORDER BY tt.depth, tt.sort_order, tt.task_uuid",
                         {inboxUUID, kTreeWalkLevels, inboxUUID});
    if (!rows) {
      log.Error("ResetInboxAsRoot gather subtree failed", "inboxUUID", inboxUUID, "error", rows.error());
      return base::Fail(rows.error());
    }
    std::vector<std::string> adopt;
    while (true) {
      auto more = rows->next();
      if (!more) {
        log.Error("ResetInboxAsRoot iterate subtree failed", "inboxUUID", inboxUUID, "error", more.error());
        return base::Fail(more.error());
      }
      if (!*more) break;
      std::string uuid;
      if (auto s = rows->row().readInto(0, uuid); !s) {
        log.Error("ResetInboxAsRoot scan subtree failed", "inboxUUID", inboxUUID, "error", s.error());
        return base::Fail(s.error());
      }
      adopt.push_back(std::move(uuid));
    }
    // The cursor is closed before the updates, since they change the same table it was reading;
    // the uuids are already held in `adopt`.
    rows->close();
    // With nothing to adopt, no display numbers are requested.
    if (!adopt.empty()) {
      const int64_t n = static_cast<int64_t>(adopt.size());
      auto range = alloc_->Allocate(ctx, tx, inboxUUID, n);
      if (!range) {
        log.Error("ResetInboxAsRoot allocate display range failed", "inboxUUID", inboxUUID, "n", n, "error",
                  range.error());
        return base::Fail(base::Errorf("allocate display range: %w", range.error()));
      }
      for (int64_t k = 0; k < n; ++k) {
        // Numbers follow the gathered order, shallow tasks first: with a range starting at 41 and
        // three tasks, they get 41, 42 and 43.
        const int64_t displayID = range->Start + k;
        if (auto r = tx.exec(ctx, "UPDATE task_tree SET root_task_uuid = ?, display_id = ? WHERE task_uuid = ?",
                             {inboxUUID, displayID, adopt[k]});
            !r) {
          log.Error("ResetInboxAsRoot adopt subtree failed", "taskUUID", adopt[k], "displayID", displayID, "error",
                    r.error());
          return base::Fail(r.error());
        }
      }
      log.Info("ResetInboxAsRoot: adopted subtree into inbox", "count", n, "start", range->Start, "end", range->End);
    }
    log.Info("ResetInboxAsRoot: done");
    return {};
  });
}

// The line runs on every list the tool makes (its console shows debug lines),
// so it carries no figure that needs a count of the database: the live totals
// inside and outside the scope are left out.
void TaskRepo::logListScopeGap(const base::Ctx& ctx, std::string_view tag, std::string_view scopeRoot,
                               int64_t resultCount) {
  tclog::WithContext(ctx).Debug("GP-DEBUG-4116 list scope", "tag", tag, "scopeRoot", scopeRoot, "resultCount",
                                resultCount);
}

// Purely diagnostic: it changes nothing and returns no error. A failed read shows up as NONE or 0,
// so a logged 0 can mean either no rows or a failed count.
void TaskRepo::LogInboxIdentityProbe(const base::Ctx& ctx, Db& db, std::string_view stage) {
  auto identity = db.scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = ?", {kInboxKey});
  auto roots = db.scalar<int64_t>(ctx, std::string(liveRootCountSQL));
  auto live = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL");
  tclog::WithContext(ctx).Info("CoreInit identity probe", "stage", stage, "identity",
                               identity ? *identity : std::string("NONE"), "liveRoots", roots.value_or(0), "liveTasks",
                               live.value_or(0));
}

}  // namespace vostrel::sqlite
