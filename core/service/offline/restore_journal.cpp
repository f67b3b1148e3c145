/*
 * Works out which existing rows a merge plan touches, saves their content before the change, and
 * writes the op and row records from which a restore can be undone. captureBeforeImages has to run
 * before the plan is applied, because it reads the rows as they stand; recordApplyTx then turns
 * its capture and the keys of the inserted rows into journal rows. Table and row key, joined by
 * 0x1F, tie the write set to its images. The other database functions insert, advance, read back
 * and remove ops.
 */
#include "core/service/offline/restore_journal.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/repository/sqlite/offline/offline_source.h"
#include "core/service/offline/merge_text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Seven days: 7 * 86,400,000 ms.
constexpr int64_t kPruneAgeMS = 604800000;

// Row keys are unique only within a table, so the table goes in front: the tags row g1 becomes
// tags, 0x1F, g1. Both the builder's index and RestoreCapture::before use this form, and they must
// agree.
std::string imageKey(std::string_view table, std::string_view rowKey) {
  std::string k(table);
  k.push_back('\x1f');
  k += rowKey;
  return k;
}

// Blobs are written as text, so jsonToValue gives text back for them. NULL becomes JSON null.
model::Json valueJSON(const model::DbValue& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto t = textOf(v)) return *t;
  return nullptr;
}

// Collects rows with one entry each, in first-seen order. index maps an imageKey to a position in
// out, not to a pointer, because out reallocates as it grows; the two must be extended together.
struct WriteSetBuilder {
  const base::Ctx& ctx;
  std::vector<RestoreWriteRef> out;
  std::map<std::string, size_t> index;

  // Merges a repeated row into its first entry. For the same action the later after values win,
  // and for different actions delete wins in either order: update then delete turns the entry into
  // a delete, and delete then update leaves it one.
  void add(std::string table, KeyMap key, std::string_view action, std::optional<KeyMap> after) {
    const auto log = tclog::WithContext(ctx);
    // A row without a complete key is logged and left out. That is why later code may dereference
    // rowKeyString for an entry without checking it.
    auto rk = rowKeyString(table, key);
    if (!rk) {
      log.Warn("restore: 写集里的行缺业务键或表未登记，不回滚也不记账", "table", table, "action", action);
      return;
    }
    const std::string k = imageKey(table, *rk);
    auto it = index.find(k);
    if (it == index.end()) {
      index.emplace(k, out.size());
      out.push_back(RestoreWriteRef{std::move(table), std::move(key), std::string(action), std::move(after)});
      return;
    }
    RestoreWriteRef& stored = out[it->second];
    if (stored.Action == action) {
      // An update without values, such as a revive, must not wipe the values an earlier update of
      // the same row brought.
      if (!after) return;
      if (stored.AfterValues && *stored.AfterValues != *after)
        log.Warn("restore: 同一行有第二份 after-image，后一份胜出", "table", table, "row_key", *rk);
      stored.AfterValues = std::move(after);
      return;
    }
    log.Warn("restore: 同一行在写集里出现两种动作，按 delete 记账", "table", table, "row_key", *rk, "actions",
             stored.Action + "/" + std::string(action));
    if (action == "delete") {
      stored.Action = "delete";
      // A deleted row has no state after the write, so the values of the earlier update go.
      stored.AfterValues.reset();
    }
  }
};

KeyMap oneKey(std::string_view col, const std::string& value) { return KeyMap{{std::string(col), value}}; }

// Builds the condition for a full key: for task_tags it reads task_uuid = ? AND tag_uuid = ?, with
// the names quoted. The binds must follow the order of cols.
std::string joinQuoted(const std::vector<std::string>& cols) {
  std::string where;
  for (const auto& c : cols) where += (where.empty() ? "" : " AND ") + sqlite::quoteIdent(c) + " = ?";
  return where;
}

// Rows the apply changes beside the plan's own sets: the numbered rows of the
// roots it renumbers, the task change logs when the plan clears them and every
// link of a tag it deletes. Journalled so that the rollback can bring them back.
base::Status addSideEffectDeletes(const base::Ctx& ctx, sqlite::Executor& tx, const MergePlan& plan,
                                  WriteSetBuilder& b) {
  if (plan.ClearChangeLogs) {
    // Only logs with entity type task are listed; logs of other entity types stay out of the
    // journal.
    auto st = tx.each(ctx, "SELECT uuid FROM task_change_logs WHERE entity_type = 'task' ORDER BY id", {},
                      [&](const sqlite::Row& r) -> base::Status {
                        b.add("task_change_logs", oneKey("uuid", r.text(0)), "delete", std::nullopt);
                        return {};
                      });
    if (!st) return base::Fail(base::Errorf("read task change logs: %w", st.error()));
  }
  // Clearing a root's numbers touches every numbered row below it, also rows
  // the plan gives no number (tasks it soft-deletes, tombstones); the root's
  // own row keeps its 0.
  if (!plan.DisplayRoots.empty()) {
    auto numbered = tx.queryChunked(
        ctx,
        "SELECT task_uuid FROM task_tree WHERE display_id IS NOT NULL AND depth > 0 AND root_task_uuid IN ? "
        "ORDER BY id",
        sqlite::In(plan.DisplayRoots));
    if (!numbered) return base::Fail(base::Errorf("read numbered rows of restored roots: %w", numbered.error()));
    // A row the plan already lists as an update merges into that entry and keeps its after values.
    for (const auto& r : *numbered) b.add("task_tree", oneKey("task_uuid", r.text(0)), "update", std::nullopt);
  }
  // The remaining reads look up the links of deleted tags only, so without tag deletes the work
  // ends here.
  if (plan.TagDeletes.empty()) return {};
  auto links = tx.queryChunked(ctx, "SELECT task_uuid, tag_uuid FROM task_tags WHERE tag_uuid IN ? ORDER BY id",
                               sqlite::In(plan.TagDeletes));
  if (!links) return base::Fail(base::Errorf("read links of deleted tags: %w", links.error()));
  // A link that the plan's RowDeletes also names merges silently, since both actions are delete.
  for (const auto& r : *links)
    b.add("task_tags", KeyMap{{"task_uuid", r.value(0)}, {"tag_uuid", r.value(1)}}, "delete", std::nullopt);
  auto edges = tx.queryChunked(
      ctx, "SELECT entity_type, entity_uuid, tag_uuid FROM entity_tags WHERE tag_uuid IN ? ORDER BY id",
      sqlite::In(plan.TagDeletes));
  if (!edges) return base::Fail(base::Errorf("read entity links of deleted tags: %w", edges.error()));
  for (const auto& r : *edges)
    b.add("entity_tags", KeyMap{{"entity_type", r.value(0)}, {"entity_uuid", r.value(1)}, {"tag_uuid", r.value(2)}},
          "delete", std::nullopt);
  return {};
}

}  // namespace

// The finished, pushed and rolled-back times are not inserted; they keep their column defaults
// until setRestoreOpState stamps them.
base::Status insertRestoreOp(const base::Ctx& ctx, sqlite::Executor& q, const RestoreOp& op) {
  auto r = q.exec(ctx,
                  "INSERT INTO restore_op (op_uuid, origin, started_ms, state, snapshot_path, pre_pull_seq) "
                  "VALUES (?, ?, ?, ?, ?, ?)",
                  {op.UUID, op.Origin, op.StartedMS, op.State, op.SnapshotPath, op.PrePullSeq});
  if (!r) return base::Fail(base::Errorf("insert restore_op %s: %w", op.UUID, r.error()));
  return {};
}

// Writes a single row at once. JournalBatch inserts the same six columns in bulk, so a change to
// the columns has to be made in both places.
base::Status recordRestoreRow(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID,
                              std::string_view table, std::string_view rowKey, std::string_view action,
                              std::string_view before, std::string_view after) {
  auto r = q.exec(ctx,
                  "INSERT INTO restore_op_row (op_uuid, table_name, row_key, action, before_json, after_json) "
                  "VALUES (?, ?, ?, ?, ?, ?)",
                  {opUUID, table, rowKey, action, before, after});
  if (!r) return base::Fail(base::Errorf("record restore row %s/%s: %w", table, rowKey, r.error()));
  return {};
}

// Moves an op to a state and stamps the time columns that belong to it. For a state other than
// pushing, done or rolled back, ms is ignored and only the state changes.
base::Status setRestoreOpState(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID,
                               std::string_view state, int64_t ms) {
  base::Result<sqlite::ExecResult> r;
  if (state == kOpPushing) {
    r = q.exec(ctx, "UPDATE restore_op SET state = ?, pushed_ms = ? WHERE op_uuid = ?", {state, ms, opUUID});
  } else if (state == kOpDone) {
    // finished_ms has to be set along with the state, since pruneRestoreOps passes over done ops
    // whose finished_ms is not above 0. pushed_ms is overwritten with the same time.
    r = q.exec(ctx, "UPDATE restore_op SET state = ?, finished_ms = ?, pushed_ms = ? WHERE op_uuid = ?",
               {state, ms, ms, opUUID});
  } else if (state == kOpRolledBack) {
    // finished_ms is stamped here too, yet a rolled-back op is not pruned by age, because pruning
    // asks for the state done.
    r = q.exec(ctx, "UPDATE restore_op SET state = ?, rolled_back_ms = ?, finished_ms = ? WHERE op_uuid = ?",
               {state, ms, ms, opUUID});
  } else {
    r = q.exec(ctx, "UPDATE restore_op SET state = ? WHERE op_uuid = ?", {state, opUUID});
  }
  if (!r) return base::Fail(base::Errorf("set restore_op %s -> %s: %w", opUUID, state, r.error()));
  return {};
}

// The latest op is the one with the highest id, whatever its start time. An empty table is no
// error and gives an empty optional.
base::Result<std::optional<RestoreOp>> latestRestoreOp(const base::Ctx& ctx, sqlite::Executor& q) {
  auto r = q.queryRow(ctx,
                      "SELECT id, op_uuid, origin, state, snapshot_path, started_ms, finished_ms, pre_pull_seq, "
                      "pushed_ms, rolled_back_ms FROM restore_op ORDER BY id DESC LIMIT 1");
  if (!r) {
    if (r.error().is(sqlite::ErrNoRows)) return std::optional<RestoreOp>();
    return base::Fail(base::Errorf("read restore_op: %w", r.error()));
  }
  RestoreOp op;
  // Values are assigned by position, so these targets must stay in the order of the SELECT list.
  if (auto s = r->scan(op.ID, op.UUID, op.Origin, op.State, op.SnapshotPath, op.StartedMS, op.FinishedMS,
                       op.PrePullSeq, op.PushedMS, op.RolledBackMS);
      !s)
    return base::Fail(base::Errorf("read restore_op: %w", s.error()));
  return std::optional<RestoreOp>(std::move(op));
}

// Rows come back in the order they were recorded, which for recordApplyTx means inserts first and
// then the write set. An op without rows gives an empty list.
base::Result<std::vector<RestoreOpRow>> restoreOpRows(const base::Ctx& ctx, sqlite::Executor& q,
                                                      std::string_view opUUID) {
  std::vector<RestoreOpRow> out;
  auto rows = q.query(ctx,
                      "SELECT id, op_uuid, table_name, row_key, action, before_json, after_json, rolled_back_ms "
                      "FROM restore_op_row WHERE op_uuid = ? ORDER BY id",
                      {opUUID});
  if (!rows) return base::Fail(base::Errorf("list restore_op_row: %w", rows.error()));
  while (true) {
    // A failed step and the end of the rows are different results: the first fails the whole call,
    // so a partial list is never returned.
    auto more = rows->next();
    if (!more) return base::Fail(more.error());
    if (!*more) break;
    RestoreOpRow r;
    if (auto s = rows->row().scan(r.ID, r.OpUUID, r.TableName, r.RowKey, r.Action, r.BeforeJSON, r.AfterJSON,
                                  r.RolledBackMS);
        !s)
      return base::Fail(s.error());
    out.push_back(std::move(r));
  }
  return out;
}

base::Status pruneRestoreOps(const base::Ctx& ctx, sqlite::Db& db, int64_t nowMS) {
  // The comparison below is strict. With nowMS at 1,000,000,000 the cutoff is 395,200,000, and an
  // op finished exactly then stays.
  const int64_t cutoff = nowMS - kPruneAgeMS;
  return db.transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    // The rows go before their ops, because the subselect finds them through restore_op. In the
    // reverse order it would no longer match the ops just deleted.
    if (auto r = tx.exec(ctx,
                         "DELETE FROM restore_op_row WHERE op_uuid IN (SELECT op_uuid FROM restore_op "
                         "WHERE state = 'done' AND finished_ms > 0 AND finished_ms < ?)",
                         {cutoff});
        !r)
      return base::Fail(base::Errorf("prune restore_op_row: %w", r.error()));
    if (auto r = tx.exec(ctx, "DELETE FROM restore_op WHERE state = 'done' AND finished_ms > 0 AND finished_ms < ?",
                         {cutoff});
        !r)
      return base::Fail(base::Errorf("prune restore_op: %w", r.error()));
    return {};
  });
}

// Removes the other ops whatever their state or age. It opens no transaction, so the two deletes
// are atomic only if the caller's executor is one.
base::Status clearRestoreOpsExcept(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID) {
  if (auto r = q.exec(ctx, "DELETE FROM restore_op_row WHERE op_uuid <> ?", {opUUID}); !r)
    return base::Fail(base::Errorf("clear restore_op_row: %w", r.error()));
  if (auto r = q.exec(ctx, "DELETE FROM restore_op WHERE op_uuid <> ?", {opUUID}); !r)
    return base::Fail(base::Errorf("clear restore_op: %w", r.error()));
  return {};
}

// Extra columns in the key map are ignored. A number in a key column gives none, as textOf reads
// only text and bytes.
std::optional<std::string> rowKeyString(std::string_view table, const KeyMap& key) {
  const auto* cols = restoreTableKeys(table);
  if (!cols) return std::nullopt;
  std::vector<std::string> values;
  for (const auto& c : *cols) {
    auto it = key.find(c);
    if (it == key.end()) return std::nullopt;
    auto t = textOf(it->second);
    if (!t || t->empty()) return std::nullopt;
    values.push_back(std::move(*t));
  }
  // The table is known and there is one value per column, so neither abort in restoreRowKey can be
  // reached from here.
  return restoreRowKey(table, values);
}

// Soft-deleted tasks are left out because restoreWriteSet already lists them as deletes; adding an
// update would only raise the conflict warning. The set gives the sorted order and drops a task
// that loses several links.
std::vector<std::string> tagAssociationHosts(const MergePlan& plan) {
  std::set<std::string> out;
  const std::set<std::string> softDeleted(plan.SoftDeletes.begin(), plan.SoftDeletes.end());
  if (auto it = plan.RowDeletes.find("task_tags"); it != plan.RowDeletes.end())
    for (const RowUpdate& d : it->second)
      if (auto k = d.Key.find("task_uuid"); k != d.Key.end())
        if (auto t = textOf(k->second); t && !t->empty() && !softDeleted.contains(*t)) out.insert(*t);
  return {out.begin(), out.end()};
}

// Feeds the plan's sets through one builder, so a row named by several of them ends up as one
// entry: a task in both Updates and SoftDeletes becomes a single delete without after values. Rows
// the plan inserts are not included; recordApplyTx receives those separately.
std::vector<RestoreWriteRef> restoreWriteSet(const base::Ctx& ctx, const MergePlan& plan) {
  WriteSetBuilder b{ctx, {}, {}};
  for (const TaskUpdate& u : plan.Updates) b.add("tasks", oneKey("uuid", u.UUID), "update", KeyMap(u.Values));
  for (const auto& uuid : plan.Revives) b.add("tasks", oneKey("uuid", uuid), "update", std::nullopt);
  for (const auto& uuid : plan.SoftDeletes) b.add("tasks", oneKey("uuid", uuid), "delete", std::nullopt);
  for (const auto& uuid : tagAssociationHosts(plan)) b.add("tasks", oneKey("uuid", uuid), "update", std::nullopt);
  for (const auto& [table, updates] : plan.RowUpdates)
    for (const RowUpdate& u : updates) b.add(table, u.Key, "update", u.Values);
  // Only uuids are at hand here, so a task_tree row already listed through RowUpdates keeps the
  // after values from there.
  for (const auto& uuid : plan.DisplayChanged) b.add("task_tree", oneKey("task_uuid", uuid), "update", std::nullopt);
  for (const auto& [table, deletes] : plan.RowDeletes)
    for (const RowUpdate& d : deletes) b.add(table, d.Key, "delete", std::nullopt);
  for (const auto& uuid : plan.CommentDeletes) b.add("task_comments", oneKey("uuid", uuid), "delete", std::nullopt);
  for (const DepDelete& d : plan.DepDeletes)
    b.add("task_dependencies", oneKey("uuid", d.UUID), "delete", std::nullopt);
  for (const auto& uuid : plan.TagDeletes) b.add("tags", oneKey("uuid", uuid), "delete", std::nullopt);
  // A member is not moved implicitly on return, so without std::move the whole vector would be
  // copied.
  return std::move(b.out);
}

std::string valuesJSON(const KeyMap& values) {
  model::Json j = model::Json::object();
  for (const auto& [k, v] : values) j[k] = valueJSON(v);
  return base::GoJson(j);
}

model::DbValue jsonToValue(const model::Json& v) {
  if (v.is_null()) return model::DbValue{};
  if (v.is_number_integer()) {
    // A whole number past the signed range would wrap round; it stays a real.
    if (v.is_number_unsigned()) {
      const uint64_t u = v.get<uint64_t>();
      // 9223372036854775807 still fits and stays an integer; 9223372036854775808 is the first to
      // become a real.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<double>(u);
      return static_cast<int64_t>(u);
    }
    return v.get<int64_t>();
  }
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return int64_t{v.get<bool>() ? 1 : 0};
  return base::GoJson(v);
}

// Reads the whole row, not just the columns a plan changes, so the image can restore it in full.
// An unregistered table is an error here, not an abort.
base::Result<std::string> selectRowJSON(const base::Ctx& ctx, sqlite::Executor& tx, std::string_view table,
                                        const KeyMap& key) {
  const auto* cols = restoreTableKeys(table);
  if (!cols) return base::Fail(base::Errorf("表 %q 未在 restoreTableKeys 登记", table));
  sqlite::Binds binds;
  for (const auto& c : *cols) {
    auto it = key.find(c);
    // A missing key column is bound as NULL. In SQL a comparison with NULL matches no row, so the
    // result is the same empty string as for an absent row.
    binds.add(it == key.end() ? model::DbValue{} : it->second);
  }
  auto rows = tx.query(ctx, "SELECT * FROM " + sqlite::quoteIdent(table) + " WHERE " + joinQuoted(*cols) + " LIMIT 1",
                       binds);
  if (!rows) return base::Fail(rows.error());
  const auto names = rows->columnNames();
  auto more = rows->next();
  if (!more) return base::Fail(more.error());
  if (!*more) return std::string();
  model::Json j = model::Json::object();
  for (size_t i = 0; i < names.size(); ++i) j[names[i]] = valueJSON(rows->row().value(static_cast<int>(i)));
  return base::GoJson(j);
}

// Builds the full write set first and reads the images after, so side-effect rows get an image as
// well. One failed read fails the capture.
base::Result<RestoreCapture> captureBeforeImages(const base::Ctx& ctx, sqlite::Executor& tx, const MergePlan& plan) {
  WriteSetBuilder b{ctx, restoreWriteSet(ctx, plan), {}};
  // restoreWriteSet returns only the entries, so the index is rebuilt here. Without it, a link
  // deleted both by the plan and through its tag would be listed twice.
  for (size_t i = 0; i < b.out.size(); ++i)
    b.index.emplace(imageKey(b.out[i].Table, *rowKeyString(b.out[i].Table, b.out[i].Key)), i);
  if (auto s = addSideEffectDeletes(ctx, tx, plan, b); !s) return base::Fail(s.error());
  RestoreCapture out;
  for (const RestoreWriteRef& w : b.out) {
    const std::string rk = *rowKeyString(w.Table, w.Key);
    auto img = selectRowJSON(ctx, tx, w.Table, w.Key);
    if (!img) return base::Fail(base::Errorf("read before-image %s/%s: %w", w.Table, rk, img.error()));
    // A row that does not exist yet is kept with an empty image.
    out.before[imageKey(w.Table, rk)] = std::move(*img);
  }
  // The entries are moved out only after the loop, which still refers to them.
  out.writes = std::move(b.out);
  return out;
}

namespace {

// Journal rows are written this many to a statement: a restore journals
// every row it writes, and one statement per journal row cost more than the row.
constexpr size_t kJournalBatchRows = 64;

// Gathers journal rows and writes them with multi-row inserts. add writes by itself once 64 rows
// are waiting, and nothing is written on destruction, so the owner must call flush at the end: of
// 130 rows, add writes two batches of 64 and the last flush writes 2.
class JournalBatch {
 public:
  JournalBatch(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID) : ctx_(ctx), q_(q), op_(opUUID) {}

  base::Status add(std::string_view table, std::string rowKey, std::string_view action, std::string before,
                   std::string after) {
    rows_.push_back({table, std::move(rowKey), action, std::move(before), std::move(after)});
    return rows_.size() < kJournalBatchRows ? base::Status{} : flush();
  }

  base::Status flush() {
    // An INSERT with no value groups would be invalid SQL, and the final flush may well find
    // nothing waiting.
    if (rows_.empty()) return {};
    std::string sql =
        "INSERT INTO restore_op_row (op_uuid, table_name, row_key, action, before_json, after_json) VALUES ";
    sqlite::Binds binds;
    for (size_t i = 0; i < rows_.size(); ++i) {
      sql += i == 0 ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
      const Entry& r = rows_[i];
      // Six binds per row, in the column order of the INSERT and matching the six placeholders
      // added above.
      binds.add(op_).add(r.table).add(r.rowKey).add(r.action).add(r.before).add(r.after);
    }
    auto done = q_.exec(ctx_, sql, binds);
    // The message names the first row of the batch, though the row that failed may be a later one.
    if (!done)
      return base::Fail(base::Errorf("record restore row %s/%s: %w", rows_[0].table, rows_[0].rowKey, done.error()));
    rows_.clear();
    return {};
  }

 private:
  // table and action are views, so the strings behind them must live until the flush; the other
  // fields are owned.
  struct Entry {
    std::string_view table;
    std::string rowKey;
    std::string_view action;
    std::string before;
    std::string after;
  };
  // The context, the executor and the text behind op_ are only borrowed and must outlive the
  // batch.
  const base::Ctx& ctx_;
  sqlite::Executor& q_;
  std::string_view op_;
  std::vector<Entry> rows_;
};

}  // namespace

// Journals a finished apply: first the inserted rows, which have no images, then the captured
// writes. The keys in inserted are stored as row_key just as they are given.
base::Status recordApplyTx(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID,
                           const std::map<std::string, std::vector<std::string>>& inserted,
                           const RestoreCapture& capture) {
  JournalBatch batch(ctx, q, opUUID);
  for (const auto& [table, keys] : inserted)
    for (const auto& rk : keys)
      if (auto s = batch.add(table, rk, "insert", "", ""); !s) return s;
  for (const RestoreWriteRef& w : capture.writes) {
    // The dereference relies on capture.writes coming from captureBeforeImages, whose entries all
    // have a complete key.
    std::string rk = *rowKeyString(w.Table, w.Key);
    auto it = capture.before.find(imageKey(w.Table, rk));
    std::string before = it == capture.before.end() ? std::string() : it->second;
    // Only updates with known values get an after-image. Deletes and updates such as revives or
    // renumbered rows record an empty one.
    std::string after = w.Action == "update" && w.AfterValues ? valuesJSON(*w.AfterValues) : std::string();
    if (auto s = batch.add(w.Table, std::move(rk), w.Action, std::move(before), std::move(after)); !s) return s;
  }
  // Writes the last partial batch; without it up to 63 rows would be missing from the journal.
  return batch.flush();
}

}  // namespace vostrel::service
