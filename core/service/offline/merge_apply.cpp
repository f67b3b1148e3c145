/*
 * Writes a finished MergePlan into the live database inside one transaction and reports the keys
 * of the rows that really landed. ApplyMergePlanWithHooks sets the order: read the old parents,
 * take old display numbers away, insert, revive, overwrite, soft-delete, remove child rows, put
 * numbers back, roll up parents, then check and mark for upload. Later steps read what earlier
 * ones wrote, so the order is part of the contract. Three things are carried between steps: the
 * held numbers, the parents read before the writes, and the uuids of newly inserted child rows. An
 * error from a step leaves the transaction callback at once, and the caller then gets the error
 * and no key list.
 */
#include "core/service/offline/merge_apply.h"

#include <algorithm>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/offline/offline_source.h"
#include "core/repository/sqlite/task/mark_pending.h"
#include "core/repository/sqlite/task/rollup.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/service/offline/merge_text.h"
#include "core/service/offline/restore_journal.h"
#include "core/repository/sqlite/offline/deletion_stamp.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

using domain::Row;
using model::DbValue;

// Uuids bound to one query in countLiveUnderDeletedParent; 1200 candidates take three queries of
// 500, 500 and 200.
constexpr size_t kParentCheckChunk = 500;

// Names the tables whose new rows carry an upload mark of their own; they are the same three that
// markChildSyncPending handles, so a table added here needs a branch there. An empty result tells
// insertRows to collect no uuids for the table.
std::string_view syncChildKeyColumn(std::string_view table) {
  if (table == "tags" || table == "task_comments" || table == "task_change_logs") return "uuid";
  return {};
}

// Runs before the transaction opens. The insert loop walks applyInsertOrder and looks each table
// up in the plan, so a planned table missing from that list would be passed over without an error.
// A table with an empty row list is let through, since it has nothing to lose.
base::Status validateInsertTables(const base::Ctx& ctx, const MergePlan& plan) {
  const auto& order = applyInsertOrder();
  for (const auto& [table, write] : plan.Inserts) {
    if (write.Rows.empty() || std::find(order.begin(), order.end(), table) != order.end()) continue;
    auto err = base::Errorf("MergePlan 含未知插入表 %q：apply 的插入顺序表没有它，会静默丢行", table);
    tclog::WithContext(ctx).Error("offline apply rejected plan", "error", err);
    return base::Fail(err);
  }
  return {};
}

// What one table's inserts really added. The two lists are independent: a row may appear in one,
// both or neither, depending on which keys its table has and whether the values are filled.
struct Inserted {
  // Uuids for markChildSyncPending; stays empty for tables without an entry in syncChildKeyColumn.
  std::vector<std::string> syncChildren;
  // Keys in the form of restoreRowKey, handed to the after hook and to the caller through
  // InsertedRows.
  std::vector<std::string> rowKeys;
};

// Inserts the rows one at a time with a shared statement, because the affected-row count of a
// single row is what tells a new row from one that was already there. The returned lists hold new
// rows only. The first SQL error ends the table and fails the apply.
base::Result<Inserted> insertRows(const base::Ctx& ctx, sqlite::Tx& tx, const TableWrite& w, bool& warned) {
  std::string cols;
  std::string marks;
  for (const auto& q : sqlite::quoteIdents(w.Columns)) {
    cols += (cols.empty() ? "" : ", ") + q;
    marks += marks.empty() ? "?" : ", ?";
  }
  const std::string sql = "INSERT OR IGNORE INTO " + w.Table + " (" + cols + ") VALUES (" + marks + ")";
  const auto* keys = restoreTableKeys(w.Table);
  // The flag belongs to the whole apply, so the warning is logged once, naming the first table
  // without registered keys, and later such tables stay quiet.
  if (!keys && !warned) {
    tclog::WithContext(ctx).Warn("restore: 未登记表的插入行不记账，撤销时不会被退回去", "table", w.Table);
    warned = true;
  }
  const std::string_view childKey = syncChildKeyColumn(w.Table);
  Inserted out;
  for (const Row& row : w.Rows) {
    sqlite::Binds binds;
    for (const auto& c : w.Columns) {
      auto it = row.find(c);
      // A planned row may lack a column of the list. An empty value is bound in its place, so the
      // values stay lined up with the question marks.
      binds.add(it == row.end() ? DbValue{} : it->second);
    }
    auto r = tx.exec(ctx, sql, binds);
    if (!r) return base::Fail(base::Errorf("%s 插入失败（%s）：%w", w.Table, printRow(row), r.error()));
    // OR IGNORE turns a uniqueness conflict into zero affected rows instead of an error. Such a
    // row must not be recorded: its key would claim a row that was in the database before the
    // merge.
    if (r->rowsAffected != 1) continue;
    if (!childKey.empty()) {
      if (auto it = row.find(childKey); it != row.end())
        if (auto t = textOf(it->second); t && !t->empty()) out.syncChildren.push_back(*t);
    }
    if (keys) {
      std::vector<std::string> values;
      for (const auto& k : *keys) {
        auto it = row.find(k);
        auto t = it == row.end() ? std::nullopt : textOf(it->second);
        if (!t || t->empty()) break;
        values.push_back(*t);
      }
      // A missing or empty key part stops the loop above early. With a three-column key whose
      // second value is empty, one value is collected, 1 differs from 3, and the row gets no key
      // rather than a partial one.
      if (values.size() == keys->size()) out.rowKeys.push_back(restoreRowKey(w.Table, values));
    }
  }
  return out;
}

// Overwrites one task and insists on exactly one affected row, so a task that vanished after
// planning fails the apply instead of being skipped. SQLite counts a matched row even when the new
// values equal the old ones, so an overwrite without effect still passes. No planned values means
// no statement.
base::Status updateTaskRow(const base::Ctx& ctx, sqlite::Tx& tx, const TaskUpdate& u) {
  if (u.Values.empty()) return {};
  std::string set;
  sqlite::Binds binds;
  for (const auto& [col, v] : u.Values) {
    set += (set.empty() ? "" : ", ") + sqlite::quoteIdent(col) + " = ?";
    binds.add(v);
  }
  // Bound last, because the WHERE placeholder follows those of the SET list.
  binds.add(u.UUID);
  auto r = tx.exec(ctx, "UPDATE tasks SET " + set + " WHERE uuid = ?", binds);
  if (!r) return base::Fail(base::Errorf("tasks %s 覆盖失败：%w", u.UUID, r.error()));
  if (r->rowsAffected != 1)
    return base::Fail(base::Errorf("tasks %s 覆盖影响 %d 行（期望 1）", u.UUID, r->rowsAffected));
  return {};
}

// The same one-row rule as updateTaskRow, for a table and key chosen by the plan. An empty key is
// refused before any SQL is built, since the WHERE clause comes from it alone. A NULL key value
// matches no row under "=", so it ends in the count error.
base::Status applyRowUpdate(const base::Ctx& ctx, sqlite::Tx& tx, const std::string& table, const RowUpdate& u) {
  if (u.Values.empty()) return {};
  if (u.Key.empty()) return base::Fail(base::Errorf("%s 覆盖缺少定位键", table));
  std::string set;
  std::string where;
  sqlite::Binds binds;
  for (const auto& [col, v] : u.Values) {
    set += (set.empty() ? "" : ", ") + sqlite::quoteIdent(col) + " = ?";
    binds.add(v);
  }
  // Clause and binding are built in the same walk of the map, after the SET values, which keeps
  // placeholders and values in one order.
  for (const auto& [col, v] : u.Key) {
    where += (where.empty() ? "" : " AND ") + sqlite::quoteIdent(col) + " = ?";
    binds.add(v);
  }
  auto r = tx.exec(ctx, "UPDATE " + sqlite::quoteIdent(table) + " SET " + set + " WHERE " + where, binds);
  if (!r) return base::Fail(base::Errorf("%s 覆盖失败：%w", table, r.error()));
  if (r->rowsAffected != 1)
    return base::Fail(base::Errorf("%s 覆盖影响 %d 行（期望 1）：%s", table, r->rowsAffected, printRow(u.Key)));
  return {};
}

// Gives newly inserted tags, comments and change logs their upload marks. It works from the uuids
// insertRows collected, so rows that were already in the database keep their state.
base::Status markChildSyncPending(const base::Ctx& ctx, sqlite::Tx& tx,
                                  const std::map<std::string, std::vector<std::string>>& children) {
  for (const char* table : {"tags", "task_comments"}) {
    auto it = children.find(table);
    if (it == children.end()) continue;
    const bool comments = std::string_view(table) == "task_comments";
    // A zero stamp is replaced by the row's own updated_at, and any other stamp is kept: hlc_ms 0
    // with updated_at 1700 becomes 1700, while hlc_ms 1500 stays 1500. Comments already deleted in
    // the source are filtered out by the extra condition.
    const std::string sql = std::string("UPDATE ") + sqlite::quoteIdent(table) +
                            " SET sync_state = 1, sync_change_id = ?, "
                            "hlc_ms = CASE WHEN hlc_ms = 0 THEN updated_at ELSE hlc_ms END WHERE uuid = ?" +
                            (comments ? " AND deleted_at IS NULL" : "");
    for (const auto& uuid : it->second) {
      // A fresh change id per row, so two rows marked in the same apply never share one.
      auto changeID = domain::NewNanoID();
      if (!changeID) return base::Fail(changeID.error());
      auto r = tx.exec(ctx, sql, {*changeID, uuid});
      if (!r) return base::Fail(base::Errorf("%s %s 标脏失败：%w", table, uuid, r.error()));
      // Zero affected rows is normal for a comment, because the statement passes over deleted
      // ones. For a tag there is no such filter, so zero means the row just inserted is gone.
      if (!comments && r->rowsAffected != 1)
        return base::Fail(
            base::Errorf("%s %s 标脏影响 %d 行（期望 1）：插入后这一行不见了", table, uuid, r->rowsAffected));
    }
  }
  // Change logs are marked through pushed_at_ms rather than sync_state. Setting it to 0 drops a
  // push time copied from the source file.
  if (auto it = children.find("task_change_logs"); it != children.end()) {
    for (const auto& uuid : it->second) {
      auto r = tx.exec(ctx, "UPDATE task_change_logs SET pushed_at_ms = 0 WHERE uuid = ?", {uuid});
      if (!r) return base::Fail(base::Errorf("task_change_logs %s 标脏失败：%w", uuid, r.error()));
      if (r->rowsAffected != 1)
        return base::Fail(base::Errorf("task_change_logs %s 标脏影响 %d 行（期望 1）：插入后这一行不见了", uuid,
                                       r->rowsAffected));
    }
  }
  return {};
}

// Restore steps inside the apply; an import plans none of their sets, so
// each does nothing there.
// A number a root has given out stays given while its row is kept: the rows
// numbered before the rewrite, to be given their number back when the plan
// leaves them without one.
struct HeldNumber {
  // The root goes with the number: applyRestoreDisplayIDs gives the number back only while the
  // task still sits under this root.
  std::string task, root;
  int64_t number = 0;
  // Saved because the clearing step also resets did_offline to 0; a stored NULL is read as 0.
  int64_t didOffline = 0;
};

// Reads the numbers first, then empties them for every root the plan renumbers. With the old
// numbers gone, two tasks may swap 3 and 5 without both holding the same number for a moment. It
// must run before the inserts, while the tree still shows the state from before the merge.
base::Status clearRestoreDisplayIDs(const base::Ctx& ctx, sqlite::Tx& tx, const MergePlan& plan,
                                    std::vector<HeldNumber>& held) {
  held.clear();
  if (plan.DisplayRoots.empty()) return {};
  auto rows = tx.queryChunked(ctx,
                              "SELECT task_uuid, root_task_uuid, display_id, did_offline FROM task_tree "
                              "WHERE root_task_uuid IN ? AND depth > 0 AND display_id > 0",
                              sqlite::In(plan.DisplayRoots));
  if (!rows) return base::Fail(rows.error());
  for (const auto& r : *rows) held.push_back({r.text(0), r.text(1), r.int64(2), r.isNull(3) ? 0 : r.int64(3)});
  // A root keeps its 0: it carries no number to rewrite.
  auto r = tx.execChunked(ctx,
                          "UPDATE task_tree SET display_id = NULL, did_offline = 0 WHERE depth > 0 AND "
                          "root_task_uuid IN ?",
                          sqlite::In(plan.DisplayRoots));
  if (!r) return base::Fail(r.error());
  return {};
}

// SetDeletionTx with no time clears the deletion; the soft-delete step below calls it with a time.
// restoreSelfCheck later reads both sets back.
base::Status applyRestoreRevives(const base::Ctx& ctx, sqlite::Tx& tx, const MergePlan& plan) {
  if (plan.Revives.empty()) return {};
  if (auto s = sqlite::SetDeletionTx(ctx, tx, plan.Revives, std::nullopt); !s) {
    tclog::WithContext(ctx).Error("restore apply revive failed", "rows", plan.Revives.size(), "error", s.error());
    return s;
  }
  return {};
}

// One clock reading serves the whole set, so tasks deleted by the same restore share one deletion
// time.
base::Status applyRestoreSoftDeletes(const base::Ctx& ctx, sqlite::Tx& tx, const MergePlan& plan) {
  if (plan.SoftDeletes.empty()) return {};
  if (auto s = sqlite::SetDeletionTx(ctx, tx, plan.SoftDeletes, domain::NowStorage(ctx)); !s) {
    tclog::WithContext(ctx).Error("restore apply soft delete failed", "rows", plan.SoftDeletes.size(), "error",
                                  s.error());
    return s;
  }
  return {};
}

// The list of tables whose rows may really be removed. Comments, dependencies and tags are not on
// it: their deletions go through the stamping calls in applyRestoreChildDeletes.
bool hardDeletable(std::string_view table) {
  return table == "entity_tags" || table == "task_tags" || table == "task_emojis" || table == "task_drafts";
}

// Keeps the uuids whose task exists and is not deleted, then marks those. It has to run after the
// soft deletes, so that a host deleted by this same restore is no longer counted as alive.
base::Status markPendingIfAlive(const base::Ctx& ctx, sqlite::Tx& tx, const std::vector<std::string>& uuids) {
  std::vector<std::string> alive;
  for (const auto& uuid : uuids) {
    auto n = tx.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE uuid = ? AND deleted_at IS NULL", {uuid});
    if (!n) return base::Fail(base::Errorf("恢复：查宿主任务 %s 是否存活: %w", uuid, n.error()));
    if (*n > 0) alive.push_back(uuid);
  }
  return sqlite::markPending(ctx, tx, alive);
}

// Removes the child rows a restore drops, in three ways: real deletes for the plan's RowDeletes,
// deletion stamps for comments, dependencies and tags, and a recount for tags that lost links.
// Change logs come last, and only when the plan asks for it.
base::Status applyRestoreChildDeletes(const base::Ctx& ctx, sqlite::Tx& tx, const MergePlan& plan) {
  for (const auto& [table, deletes] : plan.RowDeletes) {
    if (!hardDeletable(table)) return base::Fail(base::Errorf("applyRestoreChildDeletes: 表 %q 不在可硬删名单里", table));
    const auto* keys = restoreTableKeys(table);
    if (!keys) return base::Fail(base::Errorf("applyRestoreChildDeletes: 表 %q 未在 restoreTableKeys 登记", table));
    std::string where;
    for (const auto& k : *keys) where += (where.empty() ? "" : " AND ") + sqlite::quoteIdent(k) + " = ?";
    const std::string sql = "DELETE FROM " + sqlite::quoteIdent(table) + " WHERE " + where;
    for (const RowUpdate& d : deletes) {
      sqlite::Binds binds;
      for (const auto& k : *keys) {
        auto it = d.Key.find(k);
        // Comparing with NULL matches nothing, so a missing or NULL key part would make the delete
        // a silent no-op; it is reported instead.
        if (it == d.Key.end() || model::IsNull(it->second))
          return base::Fail(
              base::Errorf("applyRestoreChildDeletes: %s 的删除键 %v 缺列 %q", table, printRow(d.Key), k));
        binds.add(it->second);
      }
      // The affected count is not checked here, unlike in the updates: a row that is already gone
      // is the wanted result.
      if (auto r = tx.exec(ctx, sql, binds); !r)
        return base::Fail(base::Errorf("删除 %s %v: %w", table, printRow(d.Key), r.error()));
    }
  }
  if (auto s = markPendingIfAlive(ctx, tx, tagAssociationHosts(plan)); !s) return s;
  if (auto s = sqlite::StampCommentDeletionTx(ctx, tx, plan.CommentDeletes); !s) return s;
  std::vector<sqlite::DepRef> deps;
  for (const DepDelete& d : plan.DepDeletes) deps.push_back({d.UUID, d.TaskUUID, d.DependsOnUUID});
  if (auto s = sqlite::StampDependencyDeletionTx(ctx, tx, deps, domain::NowStorage(ctx)); !s) return s;
  if (!plan.TagDeletes.empty())
    if (auto s = sqlite::StampTagDeletionTx(ctx, tx, plan.TagDeletes, domain::NowStorage(ctx)); !s) return s;
  // Tags named by the deleted links. They are recounted after the deletes above, so the count sees
  // the links that remain.
  std::set<std::string> tags;
  if (auto it = plan.RowDeletes.find("task_tags"); it != plan.RowDeletes.end())
    for (const RowUpdate& d : it->second)
      if (auto k = d.Key.find("tag_uuid"); k != d.Key.end())
        if (auto t = textOf(k->second); t && !t->empty()) tags.insert(*t);
  if (auto s = recomputeTagCountsTx(ctx, tx, tags); !s) return s;
  if (plan.ClearChangeLogs) {
    if (auto r = tx.exec(ctx, "DELETE FROM task_change_logs WHERE entity_type = 'task'"); !r)
      return base::Fail(base::Errorf("清空任务实体的 task_change_logs: %w", r.error()));
    tclog::WithContext(ctx).Info("restore cleared task change logs");
  }
  return {};
}

// Writes the planned numbers first and gives held ones back second. The order lets a planned
// number win over a held one.
base::Status applyRestoreDisplayIDs(const base::Ctx& ctx, sqlite::Tx& tx, const MergePlan& plan,
                                    const std::vector<HeldNumber>& held) {
  // An id without a value writes NULL, which also leaves the row open to the second pass.
  for (const auto& [uuid, id] : plan.DisplayIDs) {
    if (auto r = tx.exec(ctx, "UPDATE task_tree SET display_id = ?, did_offline = 0 WHERE task_uuid = ?", {id, uuid});
        !r)
      return base::Fail(base::Errorf("恢复写回编号 %s -> %v: %w", uuid,
                                     id ? std::to_string(*id) : std::string("<nil>"), r.error()));
  }
  // A kept row that the plan left without a number (a task deleted in the
  // backup or made after it) takes its number back unless the backup gave it
  // to another task: change logs name it, and a new task must not take it.
  int64_t kept = 0;
  // Say task A held number 4 under root R. If the plan gave A a number, the NULL test skips it; if
  // the plan gave 4 to task B, NOT EXISTS skips it; if A moved to another root, the root test
  // skips it. Otherwise A gets 4 back.
  for (const HeldNumber& h : held) {
    auto r = tx.exec(ctx,
                     "UPDATE task_tree SET display_id = ?, did_offline = ? WHERE task_uuid = ? AND root_task_uuid = ? "
                     "AND display_id IS NULL AND NOT EXISTS (SELECT 1 FROM task_tree o WHERE o.root_task_uuid = ? "
                     "AND o.display_id = ?)",
                     {h.number, h.didOffline, h.task, h.root, h.root, h.number});
    if (!r) return base::Fail(base::Errorf("恢复保留编号 %s -> %d: %w", h.task, h.number, r.error()));
    kept += r->rowsAffected;
  }
  if (kept > 0) tclog::WithContext(ctx).Info("restore kept given display ids", "rows", kept);
  return {};
}

// The tasks whose roll-up inputs a plan may change: inserted tasks and tree
// rows, overwritten tasks and tree rows, revived and soft-deleted tasks.
std::vector<std::string> rollUpCandidates(const MergePlan& plan) {
  // A set, because one task is often named by its task row, its tree row and an update together.
  std::set<std::string> out;
  // Collects one text column from a table's planned inserts. It reads the plan, not the insert
  // result, so rows that OR IGNORE passed over are included as well.
  auto column = [&](std::string_view table, const std::string& col) {
    auto it = plan.Inserts.find(std::string(table));
    if (it == plan.Inserts.end()) return;
    for (const Row& r : it->second.Rows)
      if (auto v = r.find(col); v != r.end())
        if (auto t = textOf(v->second); t && !t->empty()) out.insert(*t);
  };
  column("tasks", "uuid");
  column("task_tree", "task_uuid");
  for (const TaskUpdate& u : plan.Updates) out.insert(u.UUID);
  if (auto it = plan.RowUpdates.find("task_tree"); it != plan.RowUpdates.end())
    for (const RowUpdate& u : it->second)
      if (auto k = u.Key.find("task_uuid"); k != u.Key.end())
        if (auto t = textOf(k->second); t && !t->empty()) out.insert(*t);
  out.insert(plan.Revives.begin(), plan.Revives.end());
  out.insert(plan.SoftDeletes.begin(), plan.SoftDeletes.end());
  return {out.begin(), out.end()};
}

// The parents the candidates have before the apply writes: a task moved
// away leaves one behind.
base::Result<std::vector<std::string>> currentParents(const base::Ctx& ctx, sqlite::Tx& tx,
                                                      const std::vector<std::string>& uuids) {
  // For a task moving from P to Q this yields P, which the tree no longer shows once the updates
  // have run. Uuids not yet in the live tree add nothing.
  std::vector<std::string> out;
  if (uuids.empty()) return out;
  auto rows = tx.queryChunked(ctx,
                              "SELECT DISTINCT parent_task_uuid FROM task_tree WHERE parent_task_uuid IS NOT NULL "
                              "AND task_uuid IN ?",
                              sqlite::In(uuids));
  if (!rows) return base::Fail(base::Errorf("读合并前的父任务: %w", rows.error()));
  for (const auto& r : *rows) out.push_back(r.text(0));
  return out;
}

}  // namespace

// The list goes on as it came, repeats included: the apply appends the old parents without
// removing duplicates. An empty list returns before the clock is read.
base::Status rollUpMergedTasksTx(const base::Ctx& ctx, sqlite::Executor& tx, std::vector<std::string> tasks,
                                 const std::set<std::string>& pushedLater) {
  if (tasks.empty()) return {};
  auto clock = sqlite::syncClockTx(ctx, tx);
  if (!clock) return base::Fail(clock.error());
  auto n = sqlite::rollUpAboveTx(ctx, tx, tasks, clock->get(), pushedLater);
  if (!n) return base::Fail(base::Errorf("合并后重算父任务汇总: %w", n.error()));
  tclog::WithContext(ctx).Info("offline apply rolled up parents", "tasks", tasks.size(), "changed", *n);
  return {};
}

// Tasks and their tree rows come first, and tags come before the links that name them, so a row is
// written after the rows it points to. A new table must be added here before a plan may insert
// into it.
const std::vector<std::string>& applyInsertOrder() {
  // Allocated once and never freed, so the returned reference stays valid while other static
  // objects are destroyed at exit.
  static const std::vector<std::string>& kOrder = *new std::vector<std::string>{
      "tasks",        "task_tree",         "tags",        "entity_tags", "task_tags",
      "task_comments", "task_change_logs", "task_emojis", "task_dependencies", "task_drafts",
      "teammates",    "users",             "user_bindings", "emoji_recent", "settings"};
  return kOrder;
}

// The steps depend on each other: soft deletes precede child deletes, which look for live hosts,
// and numbers are written once the rows exist. Hooks run inside the same transaction, so whatever
// they write commits or rolls back with the merge.
base::Result<InsertedRows> ApplyMergePlanWithHooks(const base::Ctx& ctx, sqlite::Db& db, const MergePlan& plan,
                                                   const TxHook& before, const AfterHook& after,
                                                   const TxHook& selfCheck, const StepProbe& probe) {
  const auto log = tclog::WithContext(ctx);
  if (auto s = validateInsertTables(ctx, plan); !s) return base::Fail(s.error());
  InsertedRows inserted;
  auto st = db.transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    // The map lives outside the callback, so it is emptied whenever the callback starts.
    inserted.clear();
    std::map<std::string, std::vector<std::string>> children;
    if (before) {
      if (auto s = before(ctx, tx); !s) return s;
    }
    auto step = [&](std::string_view name) -> base::Status { return probe ? probe(name) : base::Status{}; };
    std::vector<std::string> rollUp = rollUpCandidates(plan);
    // Must stay ahead of the plan's first write, because the tree updates overwrite
    // parent_task_uuid.
    auto left = currentParents(ctx, tx, rollUp);
    if (!left) return base::Fail(left.error());
    if (auto s = step("apply:clear_display_ids"); !s) return s;
    std::vector<HeldNumber> held;
    if (auto s = clearRestoreDisplayIDs(ctx, tx, plan, held); !s) return s;
    if (auto s = step("apply:inserts"); !s) return s;
    bool warned = false;
    // Walks the fixed order, not the plan's own map: sorted by name, entity_tags would come before
    // tags and tasks.
    for (const auto& table : applyInsertOrder()) {
      auto it = plan.Inserts.find(table);
      if (it == plan.Inserts.end() || it->second.Rows.empty()) continue;
      auto r = insertRows(ctx, tx, it->second, warned);
      if (!r) {
        log.Error("offline apply insert failed", "table", table, "error", r.error());
        return base::Fail(r.error());
      }
      if (!r->syncChildren.empty()) children[table] = std::move(r->syncChildren);
      if (!r->rowKeys.empty()) inserted[table] = std::move(r->rowKeys);
    }
    if (auto s = step("apply:revives"); !s) return s;
    if (auto s = applyRestoreRevives(ctx, tx, plan); !s) return s;
    if (auto s = step("apply:updates"); !s) return s;
    for (const TaskUpdate& u : plan.Updates) {
      if (auto s = updateTaskRow(ctx, tx, u); !s) {
        log.Error("offline apply update failed", "uuid", u.UUID, "error", s.error());
        return s;
      }
    }
    for (const auto& [table, updates] : plan.RowUpdates) {
      for (const RowUpdate& u : updates) {
        if (auto s = applyRowUpdate(ctx, tx, table, u); !s) {
          log.Error("offline apply row update failed", "table", table, "key", printRow(u.Key), "error", s.error());
          return s;
        }
      }
    }
    if (auto s = step("apply:soft_deletes"); !s) return s;
    if (auto s = applyRestoreSoftDeletes(ctx, tx, plan); !s) return s;
    if (auto s = step("apply:child_deletes"); !s) return s;
    if (auto s = applyRestoreChildDeletes(ctx, tx, plan); !s) return s;
    // New links change task_count too. The recount is absolute, so a tag already handled by the
    // child deletes just gets its number computed again.
    if (auto it = plan.Inserts.find("task_tags"); it != plan.Inserts.end()) {
      std::set<std::string> tags;
      for (const Row& r : it->second.Rows)
        if (auto t = r.find("tag_uuid"); t != r.end())
          if (auto text = textOf(t->second); text && !text->empty()) tags.insert(*text);
      if (auto s = recomputeTagCountsTx(ctx, tx, tags); !s) return s;
    }
    if (auto s = step("apply:display_ids"); !s) return s;
    if (auto s = applyRestoreDisplayIDs(ctx, tx, plan, held); !s) return s;
    rollUp.insert(rollUp.end(), left->begin(), left->end());
    // A task the round pushes gets its pending stamp above every stored one
    // when its segment comes (the Inbox's now, the others' after the Inbox's
    // push): a roll-up stamp would send a task of the second segment with
    // the first, before its parents are on the server.
    std::set<std::string> pushedLater(plan.InboxUUIDs.begin(), plan.InboxUUIDs.end());
    pushedLater.insert(plan.OtherUUIDs.begin(), plan.OtherUUIDs.end());
    if (auto s = rollUpMergedTasksTx(ctx, tx, std::move(rollUp), pushedLater); !s) {
      log.Error("offline apply roll up failed", "error", s.error());
      return s;
    }
    // Placed after the roll-up, so the check sees the merged rows as they will be committed, apart
    // from upload marks and what the after hook adds.
    if (selfCheck) {
      if (auto s = selfCheck(ctx, tx); !s) {
        log.Error("offline apply self-check failed; rolling back", "error", s.error());
        return s;
      }
    }
    if (auto s = markChildSyncPending(ctx, tx, children); !s) {
      log.Error("offline apply mark child sync pending failed", "error", s.error());
      return s;
    }
    if (after) {
      if (auto s = after(ctx, tx, inserted); !s) {
        log.Error("offline apply after-hook failed; rolling back", "error", s.error());
        return s;
      }
    }
    if (auto s = step("apply:mark_pending"); !s) return s;
    // Marks the Inbox list alone; the uuids in plan.OtherUUIDs are not marked by this function.
    return sqlite::markPending(ctx, tx, plan.InboxUUIDs);
  });
  // The keys name rows that were rolled back, so the map is emptied before the error is returned.
  if (!st) {
    inserted.clear();
    return base::Fail(st.error());
  }
  log.Info("offline apply ok", "new", plan.Counts.New, "localWin", plan.Counts.ConflictLocal, "cloudKeep",
           plan.Counts.ConflictCloud, "tombstones", plan.Counts.Tombstones, "remint", plan.Remap.size());
  return inserted;
}

base::Result<std::pair<int64_t, std::string>> countLiveUnderDeletedParent(const base::Ctx& ctx, sqlite::Executor& tx,
                                                                        const std::vector<std::string>& uuids) {
  // Repeats are removed first; otherwise a uuid landing in two chunks would be counted twice.
  const std::vector<std::string> all = dedupSorted(uuids);
  int64_t total = 0;
  std::string sample;
  static constexpr std::string_view kJoin =
      " FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid JOIN tasks p ON p.uuid = tt.parent_task_uuid "
      "WHERE tt.task_uuid IN ? AND t.deleted_at IS NULL AND p.deleted_at IS NOT NULL";
  for (size_t i = 0; i < all.size(); i += kParentCheckChunk) {
    const std::vector<std::string> chunk(
        all.begin() + static_cast<std::ptrdiff_t>(i),
        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), i + kParentCheckChunk)));
    auto n = tx.scalar<int64_t>(ctx, std::string("SELECT COUNT(*)") + std::string(kJoin), {sqlite::In(chunk)});
    if (!n) return base::Fail(base::Errorf("恢复自检 depth-parent: %w", n.error()));
    // One sample is enough for the message, so the first chunk with a hit supplies it. If the
    // sample query fails the error is dropped, since the count alone decides.
    if (*n > 0 && sample.empty()) {
      auto r = tx.queryRow(ctx, std::string("SELECT tt.task_uuid, tt.parent_task_uuid") + std::string(kJoin) +
                                    " LIMIT 1",
                           {sqlite::In(chunk)});
      if (r) sample = r->text(0) + " ← " + r->text(1);
    }
    total += *n;
  }
  return std::pair<int64_t, std::string>(total, sample.empty() ? std::string() : "；样本：" + sample);
}

base::Status restoreSelfCheck(const base::Ctx& ctx, sqlite::Executor& tx, const MergePlan& plan) {
  // Three answers: no value for a missing row, true for a deleted one, false for a live one.
  // Keeping the missing row apart lets the two loops below report it in their own words.
  auto deletedAt = [&](const std::string& uuid) -> base::Result<std::optional<bool>> {
    auto r = tx.queryRow(ctx, "SELECT deleted_at IS NOT NULL FROM tasks WHERE uuid = ?", {uuid});
    if (!r) {
      if (r.error().is(sqlite::ErrNoRows)) return std::optional<bool>();
      return base::Fail(base::Errorf("恢复自检读 %s: %w", uuid, r.error()));
    }
    return std::optional<bool>(r->int64(0) != 0);
  };
  for (const auto& uuid : plan.SoftDeletes) {
    auto d = deletedAt(uuid);
    if (!d) return base::Fail(d.error());
    if (!*d) return base::Fail(base::Errorf("恢复自检：软删集里的 %s 在计划与库之间对不上（行不存在）", uuid));
    if (!**d) return base::Fail(base::Errorf("恢复自检：%s 应该已被软删，但 deleted_at 仍是 NULL", uuid));
  }
  for (const auto& uuid : plan.Revives) {
    auto d = deletedAt(uuid);
    if (!d) return base::Fail(d.error());
    if (!*d) return base::Fail(base::Errorf("恢复自检：复活集里的 %s 行不存在", uuid));
    if (**d) return base::Fail(base::Errorf("恢复自检：%s 应该已复活，但 deleted_at 仍非 NULL", uuid));
  }
  // The tasks whose own state or parent this restore may have changed; repeats are removed by
  // countLiveUnderDeletedParent.
  std::vector<std::string> candidates = plan.SoftDeletes;
  candidates.insert(candidates.end(), plan.Revives.begin(), plan.Revives.end());
  for (const TaskUpdate& u : plan.Updates) candidates.push_back(u.UUID);
  if (auto it = plan.RowUpdates.find("task_tree"); it != plan.RowUpdates.end())
    for (const RowUpdate& u : it->second)
      if (auto k = u.Key.find("task_uuid"); k != u.Key.end())
        if (auto* t = std::get_if<std::string>(&k->second)) candidates.push_back(*t);
  auto n = countLiveUnderDeletedParent(ctx, tx, candidates);
  if (!n) return base::Fail(n.error());
  if (n->first >= 1) return base::Fail(base::Errorf("恢复自检：%d 条活任务的父节点被删了%s", n->first, n->second));
  return {};
}

// An empty list returns without opening a transaction.
base::Status MarkPendingUUIDs(const base::Ctx& ctx, sqlite::Db& db, const std::vector<std::string>& uuids) {
  if (uuids.empty()) return {};
  return db.transaction(ctx, [&](sqlite::Tx& tx) -> base::Status { return sqlite::markPending(ctx, tx, uuids); });
}

// Counts from scratch instead of adding or subtracting, so running it twice gives the same result.
// A tag linked to three tasks, one of them deleted, gets 2. A uuid without a tags row updates
// nothing and is not an error.
base::Status recomputeTagCountsTx(const base::Ctx& ctx, sqlite::Executor& tx, const std::set<std::string>& tagUUIDs) {
  for (const auto& tag : tagUUIDs) {
    auto r = tx.exec(ctx,
                     "UPDATE tags SET task_count = (SELECT COUNT(DISTINCT tt.task_uuid) FROM task_tags tt "
                     "JOIN tasks t ON t.uuid = tt.task_uuid WHERE tt.tag_uuid = ? AND t.deleted_at IS NULL) "
                     "WHERE uuid = ?",
                     {tag, tag});
    if (!r) return base::Fail(base::Errorf("标签计数 %s: %w", tag, r.error()));
  }
  return {};
}

}  // namespace vostrel::service
