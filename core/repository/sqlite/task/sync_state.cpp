// Task rows marked for upload with fresh stamps, and confirmed after a push
// only while they still carry the change id that was sent.
#include <algorithm>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Goes straight from MarkOwnedTasksPending to markListedPending, without the isStampKey test that
// a caller's key has to pass.
constexpr std::string_view kAssigneeKey = "assignee_uuid";

// Exact, case-sensitive match against the fixed list of stamp keys; MarkTasksPendingForField asks
// this before it touches the database.
bool isStampKey(std::string_view key) {
  return std::find(kFieldHLCKeys.begin(), kFieldHLCKeys.end(), key) != kFieldHLCKeys.end();
}

}  // namespace

// Builds one UPDATE from the fields that are present, then writes the values, the description's
// references and the upload stamps in one transaction, so a changed value does not commit without
// being marked for upload. An absent field keeps its stored value and is given no new stamp.
base::Status TaskRepo::UpdateFields(const base::Ctx& ctx, std::string_view uuid,
                                    const domain::TaskFieldUpdate& update) {
  auto log = tclog::WithContext(ctx);
  std::vector<std::string_view> keys;
  std::string sets;
  Binds binds;
  // Extends the key list, the SET text and the binds together, so the placeholders and values stay
  // in the same order. With a title and points the text becomes "title = ?, points_centi = ?", and
  // the binds hold title, points and then, added last for the WHERE, the uuid. Only the literal
  // column names below enter the SQL text.
  auto add = [&](std::string_view column, const auto& value) {
    keys.push_back(column);
    if (!sets.empty()) sets += ", ";
    sets.append(column).append(" = ?");
    binds.add(value);
  };
  if (update.Title) add("title", *update.Title);
  if (update.Description) add("description", *update.Description);
  if (update.PointsCenti) add("points_centi", *update.PointsCenti);
  if (keys.empty()) return base::Fail("没有要改的字段：title / description / points_centi 全是 nil");
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  const domain::HLC stamp = (*clock)->Now(ctx);
  const std::string changeID = base::NanoId(21);
  binds.add(uuid);
  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto r = tx.exec(ctx, "UPDATE tasks SET " + sets + " WHERE uuid = ? AND deleted_at IS NULL", binds);
    if (!r) {
      log.Error("task_repo update fields failed", "uuid", uuid, "error", r.error());
      return base::Fail(r.error());
    }
    // SQLite counts a matched row even when its values stay the same, so zero means there is no
    // live row with this uuid. Leaving here keeps a deleted task from being stamped.
    if (r->rowsAffected == 0) return base::Fail(base::Sprintf("任务不存在或已删除: %s", uuid));
    // A description set to empty text still counts as present, so the references of the old text
    // are rewritten then too.
    if (update.Description) {
      if (auto st = syncReferencesTx(ctx, tx, uuid, *update.Description); !st) {
        log.Error("task_repo update fields sync references failed", "uuid", uuid, "error", st.error());
        return st;
      }
    }
    return stampFieldsTx(ctx, tx, uuid, keys, stamp, changeID);
  });
}

// Points travel as whole hundredths: 250 stands for 2.5 points. A missing or deleted task fails as
// it does in UpdateFields.
base::Status TaskRepo::UpdatePoints(const base::Ctx& ctx, std::string_view uuid, int64_t pointsCenti) {
  domain::TaskFieldUpdate u;
  u.PointsCenti = pointsCenti;
  return UpdateFields(ctx, uuid, u);
}

// Marks the listed rows pending under one new stamp of `key`, each with its
// own change id, all or nothing.
static base::Result<int64_t> markListedPending(const base::Ctx& ctx, TaskRepo& repo,
                                               const std::vector<std::string>& uuids, std::string_view key,
                                               std::string_view failLine) {
  // An empty list takes no stamp from the clock and opens no transaction.
  if (uuids.empty()) return 0;
  auto clock = repo.clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  const domain::HLC stamp = (*clock)->Now(ctx);
  const std::array<std::string_view, 1> keys = {key};
  auto st = repo.db()->transaction(ctx, [&](Tx& tx) -> base::Status {
    // Separate change ids let MarkTasksSynced confirm each row on its own: a later edit to one
    // task does not hold back the others.
    for (const auto& u : uuids)
      if (auto s = repo.stampFieldsTx(ctx, tx, u, keys, stamp, base::NanoId(21)); !s) return s;
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error(failLine, "key", key, "error", st.error());
    return base::Fail(st.error());
  }
  return static_cast<int64_t>(uuids.size());
}

// Copies the first column of the result into memory in query order, so the read is over before
// markListedPending opens its transaction on the same connection.
static base::Result<std::vector<std::string>> uuidColumn(const base::Ctx& ctx, Db& db, std::string_view sql,
                                                         const Binds& binds) {
  auto rows = db.queryAll(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(r.text(0));
  return out;
}

base::Result<int64_t> TaskRepo::MarkTasksPendingForField(const base::Ctx& ctx, std::string_view key) {
  // Only the stamp keys: a field name the server sent never reaches SQL as text.
  if (!isStampKey(key)) return base::Fail(base::Errorf("mark tasks pending for field: 未知字段 %q", key));
  // Picks the tasks that already carry a stamp for the key: a row whose object holds only "title"
  // matches title but not points_centi. json_each raises an error on malformed JSON, hence the
  // validity tests. Rows already pending are left out; a new change id would make the confirmation
  // of a push under way miss them.
  auto uuids = uuidColumn(ctx, *db_,
                          "SELECT t.uuid FROM tasks t WHERE t.sync_state <> 1 AND json_valid(t.field_hlc) "
                          "AND json_type(t.field_hlc) = 'object' "
                          "AND EXISTS (SELECT 1 FROM json_each(t.field_hlc) WHERE json_each.key = ?) ORDER BY t.id",
                          {key});
  if (!uuids) {
    tclog::WithContext(ctx).Error("task_repo list tasks by field failed", "key", key, "error", uuids.error());
    return base::Fail(uuids.error());
  }
  return markListedPending(ctx, *this, *uuids, key, "task_repo mark tasks pending for field failed");
}

base::Result<int64_t> TaskRepo::MarkOwnedTasksPending(const base::Ctx& ctx) {
  // deleted_at is not tested, so deleted tasks with an assignee are marked as well. NULL and empty
  // text both count as unassigned.
  auto uuids = uuidColumn(ctx, *db_,
                          "SELECT uuid FROM tasks WHERE assignee_uuid IS NOT NULL AND assignee_uuid <> '' "
                          "AND sync_state <> 1 ORDER BY id",
                          {});
  if (!uuids) {
    tclog::WithContext(ctx).Error("task_repo list owned tasks failed", "error", uuids.error());
    return base::Fail(uuids.error());
  }
  return markListedPending(ctx, *this, *uuids, kAssigneeKey, "task_repo mark owned tasks pending failed");
}

// Confirms the batch in one transaction. A failing UPDATE fails the whole call, while an entry
// whose row has changed since the push is only logged and skipped.
base::Status TaskRepo::MarkTasksSynced(const base::Ctx& ctx, const std::vector<domain::SyncedTask>& done) {
  if (done.empty()) return {};
  auto log = tclog::WithContext(ctx);
  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& e : done) {
      // Suppose a push sent change id A and UpdateFields wrote B before the reply came: the
      // sync_change_id test matches nothing and the row stays pending, so the newer edit still
      // goes up. An entry without a change id is confirmed whatever the row holds now.
      auto r = e.ChangeID.empty()
                   ? tx.exec(ctx, "UPDATE tasks SET sync_state = 0 WHERE uuid = ?", {e.UUID})
                   : tx.exec(ctx, "UPDATE tasks SET sync_state = 0 WHERE uuid = ? AND sync_change_id = ?",
                             {e.UUID, e.ChangeID});
      if (!r) {
        log.Error("task_repo mark synced failed", "uuid", e.UUID, "error", r.error());
        return base::Fail(r.error());
      }
      if (!e.ChangeID.empty() && r->rowsAffected == 0) {
        // Read for the log line alone; a failed read looks the same there as a missing row.
        auto cur = tx.queryAll(ctx, "SELECT sync_change_id FROM tasks WHERE uuid = ?", {e.UUID});
        const std::string current = cur && !cur->empty() ? cur->front().text(0) : "<行不存在>";
        log.Warn("task_repo mark synced skipped: 行在推送往返期间变过", "uuid", e.UUID, "sent_change_id", e.ChangeID,
                 "current_change_id", current);
        // Passes over the display number and the offline flag too, so the tree row stays as it
        // was.
        continue;
      }
      // Say the entry brings 12 and another task under the same root holds 12: that task drops to
      // NULL, then this one takes 12. A 12 under a different root is left alone.
      if (e.DisplayID) {
        // The number leaves its other holder first: the root's numbers stay unique.
        auto clear = tx.exec(ctx,
                             "UPDATE task_tree SET display_id = NULL, did_offline = 0 WHERE display_id = ? "
                             "AND task_uuid <> ? AND root_task_uuid = "
                             "(SELECT root_task_uuid FROM task_tree WHERE task_uuid = ?)",
                             {*e.DisplayID, e.UUID, e.UUID});
        if (!clear) {
          log.Error("task_repo mark synced clear conflicting display id failed", "uuid", e.UUID, "displayID",
                    *e.DisplayID, "error", clear.error());
          return base::Fail(clear.error());
        }
        auto set = tx.exec(ctx, "UPDATE task_tree SET display_id = ?, did_offline = 0 WHERE task_uuid = ?",
                           {*e.DisplayID, e.UUID});
        if (!set) {
          log.Error("task_repo mark synced write display id failed", "uuid", e.UUID, "displayID", *e.DisplayID,
                    "error", set.error());
          return base::Fail(set.error());
        }
        continue;
      }
      // The entry brought no number, so the stored one stays and only the offline mark goes.
      auto off = tx.exec(ctx, "UPDATE task_tree SET did_offline = 0 WHERE task_uuid = ?", {e.UUID});
      if (!off) {
        log.Error("task_repo mark synced clear did_offline failed", "uuid", e.UUID, "error", off.error());
        return base::Fail(off.error());
      }
    }
    return {};
  });
}

// Answers for deleted tasks too, since deleted_at is not tested. An unknown uuid gives
// ErrNotFound, which callers can tell from a failed query.
base::Result<int64_t> TaskRepo::GetTaskSyncState(const base::Ctx& ctx, std::string_view uuid) {
  auto rows = db_->queryAll(ctx, "SELECT sync_state FROM tasks WHERE uuid = ?", {uuid});
  if (!rows) return base::Fail(rows.error());
  if (rows->empty()) return base::Fail(repository::ErrNotFound());
  return rows->front().int64(0);
}

}  // namespace vostrel::sqlite
