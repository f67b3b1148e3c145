// The tag side of synchronisation: pending tags and tombstones, the server's
// acknowledgements, pulled snapshots and clashes of tag names between devices.
#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

// Live tags and tombstones are read as one union, so both come out in a single order: ascending
// hlc_ms, with the uuid settling ties. A live tag carries NULL as its deletion time, which is how
// a consumer tells the two kinds apart. A tombstone reports its deletion time as the created and
// updated time as well.
base::Result<std::vector<domain::SyncTagBundle>> TagRepo::ListPendingSyncTags(const base::Ctx& ctx, int64_t limit) {
  std::string sql =
      "SELECT uuid, name, color, NULL AS deleted_at, hlc_ms, hlc_counter, hlc_node, created_at, updated_at, "
      "sync_change_id FROM tags WHERE sync_state = ? "
      "UNION ALL "
      "SELECT uuid, name, color, deleted_at, hlc_ms, hlc_counter, hlc_node, deleted_at, deleted_at, sync_change_id "
      "FROM tag_tombstones WHERE sync_state = ? "
      "ORDER BY hlc_ms ASC, uuid ASC";
  Binds binds{1, 1};
  // Zero or a negative limit means no limit. The clause binds to the whole union, not to its
  // second half: with 7 tags and 5 tombstones pending, a limit of 10 gives the 10 earliest of the
  // 12.
  if (limit > 0) {
    sql += " LIMIT ?";
    binds.add(limit);
  }
  std::vector<domain::SyncTagBundle> out;
  auto st = db_->each(ctx, sql, binds, [&](const Row& r) -> base::Status {
    domain::SyncTagBundle b;
    b.UUID = r.text(0);
    b.Name = r.text(1);
    b.Color = r.text(2);
    b.DeletedAtMS = r.optInt64(3);
    b.HLC = domain::HLC{r.int64(4), static_cast<int32_t>(r.int64(5)), r.text(6)};
    b.CreatedAtMS = r.int64(7);
    b.UpdatedAtMS = r.int64(8);
    b.ChangeID = r.text(9);
    out.push_back(std::move(b));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return out;
}

// Counts the same rows that ListPendingSyncTags would give without a limit, so the two state
// filters must stay in step with that query.
base::Result<int64_t> TagRepo::CountPendingSyncTags(const base::Ctx& ctx) {
  return db_->scalar<int64_t>(ctx,
                              "SELECT (SELECT COUNT(*) FROM tags WHERE sync_state = 1) + "
                              "(SELECT COUNT(*) FROM tag_tombstones WHERE sync_state = 1)");
}

// Tries "name-2" up to "name-50" and returns the first one that no tag row holds, leaving the two
// skipped uuids out of the search. With "work-2" taken, "work" gives "work-3". Only live tags are
// searched, so the name on a tombstone counts as free. Nothing is reserved: the caller must write
// the name in the same transaction.
base::Result<std::string> freeSuffixedNameTx(const base::Ctx& ctx, Executor& tx, std::string_view name,
                                             std::string_view skipUUID1, std::string_view skipUUID2) {
  for (int n = 2; n <= 50; ++n) {
    std::string candidate = base::Sprintf("%s-%d", name, n);
    auto count = tx.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tags WHERE name = ? AND uuid <> ? AND uuid <> ?",
                                    {candidate, skipUUID1, skipUUID2});
    if (!count) return base::Fail(count.error());
    if (*count == 0) return candidate;
  }
  // This has its own error kind because MarkTagsSynced passes over an acknowledgement that fails
  // this way, while other errors end its whole batch.
  return base::Fail(ErrTagSuffixesExhausted(base::Sprintf("名字 %q 的后缀已用尽", name)));
}

namespace {

// The uuid of another tag holding the name, or empty.
base::Result<std::string> otherHolderTx(const base::Ctx& ctx, Executor& tx, std::string_view name,
                                        std::string_view uuid) {
  auto holder = tx.scalar<std::string>(ctx, "SELECT uuid FROM tags WHERE name = ? AND uuid <> ? LIMIT 1", {name, uuid});
  // No holder is an ordinary outcome, so a missing row becomes an empty string and only real query
  // failures stay errors.
  if (!holder) {
    if (holder.error().is(ErrNoRows)) return std::string();
    return base::Fail(holder.error());
  }
  return holder;
}

// Gives the tag a new name, stamp and change id and makes it pending, so the rename is itself
// listed for sending. The new change id also keeps a late acknowledgement of an earlier push from
// matching this row.
base::Status renameHolderTx(const base::Ctx& ctx, Executor& tx, std::string_view holder, std::string_view newName,
                            const domain::HLC& stamp, std::string_view changeID) {
  auto r = tx.exec(ctx,
                   "UPDATE tags SET name = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 1, "
                   "sync_change_id = ? WHERE uuid = ?",
                   {newName, stamp.MS, stamp.Counter, stamp.Node, changeID, holder});
  if (!r) return base::Fail(r.error());
  return {};
}

}  // namespace

// The incoming tag gets the name it asks for, and the local tag that holds it moves aside. If a
// snapshot brings "home" for B while pending A holds it, A becomes "home-2" and B takes "home".
// The result is therefore the given name or an error.
base::Result<std::string> TagRepo::resolveNameCollisionTx(const base::Ctx& ctx, Executor& tx, domain::Clock& clock,
                                                          std::string_view name, std::string_view uuid) {
  auto holder = otherHolderTx(ctx, tx, name, uuid);
  if (!holder) return base::Fail(holder.error());
  if (holder->empty()) return std::string(name);
  auto state = tx.scalar<int64_t>(ctx, "SELECT sync_state FROM tags WHERE uuid = ?", {*holder});
  if (!state) return base::Fail(state.error());
  // Only a holder with an unsent change may be renamed here. For any other state the error makes
  // ApplyTagSnapshot log a warning and pass over the entry.
  if (*state != model::kSyncStatePending)
    return base::Fail(base::Errorf("本地标签 %s 占用了 %q 且不是 pending", *holder, name));
  auto renamed = freeSuffixedNameTx(ctx, tx, name, "", *holder);
  if (!renamed) return base::Fail(renamed.error());
  const domain::HLC stamp = clock.Now(ctx);
  if (auto s = renameHolderTx(ctx, tx, *holder, *renamed, stamp, base::NanoId()); !s) return base::Fail(s.error());
  return std::string(name);
}

// Differs from resolveNameCollisionTx in that the holder is renamed whatever its sync state,
// because the name comes with the server's acknowledgement. A holder that was already synced
// becomes pending again under its new name.
base::Result<std::string> TagRepo::resolveNameCollisionForAdjudicationTx(const base::Ctx& ctx, Executor& tx,
                                                                         domain::Clock& clock, std::string_view name,
                                                                         std::string_view uuid) {
  auto holder = otherHolderTx(ctx, tx, name, uuid);
  if (!holder) return base::Fail(holder.error());
  if (holder->empty()) return std::string(name);
  auto row = tx.queryRow(ctx, "SELECT hlc_ms, hlc_counter, hlc_node FROM tags WHERE uuid = ?", {*holder});
  if (!row) return base::Fail(row.error());
  // The holder's own stored stamp is the base for the new one, so the rename is ordered against
  // the last change made to that tag.
  const domain::HLC stamp = stampAfter(ctx, clock, {row->int64(0), static_cast<int32_t>(row->int64(1)), row->text(2)});
  const std::string changeID = base::NanoId();
  auto renamed = freeSuffixedNameTx(ctx, tx, name, "", *holder);
  if (!renamed) return base::Fail(renamed.error());
  if (auto s = renameHolderTx(ctx, tx, *holder, *renamed, stamp, changeID); !s) return base::Fail(s.error());
  return std::string(name);
}

// Replaces the tag by a tombstone and takes it off its tasks. The change id selects the mode:
// MarkTagsSynced passes the acknowledged one, which is checked against the live row first, while
// ApplyTagSnapshot passes an empty one, having already compared stamps.
base::Status TagRepo::applyTombstoneTx(const base::Ctx& ctx, Executor& tx, domain::Clock& clock, std::string_view uuid,
                                       std::string_view name, std::string_view color, const domain::HLC& stamp,
                                       int64_t deletedAtMs, std::string_view changeID) {
  if (!changeID.empty()) {
    auto current = tx.scalar<std::string>(ctx, "SELECT sync_change_id FROM tags WHERE uuid = ?", {uuid});
    if (current) {
      if (*current != changeID) return {};  // live again under a later change
    } else if (!current.error().is(ErrNoRows)) {
      return base::Fail(current.error());
    }
  }
  // The tasks must be collected before the deletes below, since the task_tags rows are what names
  // them.
  std::vector<std::string> tasks;
  auto st =
      tx.each(ctx, "SELECT task_uuid FROM task_tags WHERE tag_uuid = ?", {uuid}, [&](const Row& r) -> base::Status {
        tasks.push_back(r.text(0));
        return {};
      });
  if (!st) return st;
  // The edges are deleted by tag alone, with no filter on the kind of entity they belong to.
  for (std::string_view sql : {"DELETE FROM task_tags WHERE tag_uuid = ?", "DELETE FROM entity_tags WHERE tag_uuid = ?",
                               "DELETE FROM tags WHERE uuid = ?"})
    if (auto r = tx.exec(ctx, sql, {uuid}); !r) return base::Fail(r.error());
  // A row already present for the uuid is replaced. With a change id the tombstone goes in as
  // pending and the following UPDATE settles it; without one it is stored as settled at once.
  auto r = tx.exec(
      ctx,
      "INSERT OR REPLACE INTO tag_tombstones (uuid, name, color, deleted_at, hlc_ms, hlc_counter, hlc_node, "
      "sync_state, sync_change_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {uuid, name, color, deletedAtMs, stamp.MS, stamp.Counter, stamp.Node, changeID.empty() ? 0 : 1, changeID});
  if (!r) return base::Fail(r.error());
  if (!changeID.empty()) {
    auto u = tx.exec(ctx, "UPDATE tag_tombstones SET sync_state = 0 WHERE uuid = ? AND sync_change_id = ?",
                     {uuid, changeID});
    if (!u) return base::Fail(u.error());
  }
  // Runs after the deletes, so each affected task is restamped with the tag already off it.
  for (const auto& task : tasks)
    if (auto s = restampTaskTagSetTx(ctx, tx, clock, task); !s) return s;
  return {};
}

// The change id decides whether an acknowledgement still applies. If a tag was pushed under c1 and
// then edited under c2, the answer for c1 leaves the row alone and c2 stays pending. The batch
// shares one transaction.
base::Status TagRepo::MarkTagsSynced(const base::Ctx& ctx, const std::vector<domain::SyncedTag>& acks) {
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  return dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    for (const auto& ack : acks) {
      if (ack.DeletedAtMS) {
        auto s =
            applyTombstoneTx(ctx, tx, **clock, ack.UUID, ack.Name, ack.Color, ack.HLC, *ack.DeletedAtMS, ack.ChangeID);
        if (!s) {
          tclog::WithContext(ctx).Error("tag_repo mark synced tombstone failed", "uuid", ack.UUID, "error", s.error());
          return s;
        }
        continue;
      }
      auto current = tx.scalar<std::string>(ctx, "SELECT sync_change_id FROM tags WHERE uuid = ?", {ack.UUID});
      // The tag has no live row, so the acknowledgement can only settle its tombstone, and only
      // when that carries the same change id. Matching no row is fine.
      if (!current) {
        if (!current.error().is(ErrNoRows)) return base::Fail(current.error());
        auto r = tx.exec(ctx, "UPDATE tag_tombstones SET sync_state = 0 WHERE uuid = ? AND sync_change_id = ?",
                         {ack.UUID, ack.ChangeID});
        if (!r) return base::Fail(r.error());
        continue;
      }
      if (*current != ack.ChangeID) continue;  // changed again after the push: stays pending
      // The name has to be freed before the UPDATE below gives it to this tag.
      auto name = resolveNameCollisionForAdjudicationTx(ctx, tx, **clock, ack.Name, ack.UUID);
      if (!name) {
        tclog::WithContext(ctx).Error("tag_repo mark synced name collision failed", "uuid", ack.UUID, "name", ack.Name,
                                      "error", name.error());
        // A name that cannot be freed must not hold back every other
        // acknowledgement: nothing of this one was written, the tag stays pending.
        if (name.error().is(ErrTagSuffixesExhausted)) continue;
        return base::Fail(name.error());
      }
      // The acknowledged name, color and stamp overwrite the local ones. The change id stays on
      // the row, so the same acknowledgement can arrive again and still match.
      auto r = tx.exec(ctx,
                       "UPDATE tags SET name = ?, color = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 0 "
                       "WHERE uuid = ? AND sync_change_id = ?",
                       {*name, ack.Color, ack.HLC.MS, ack.HLC.Counter, ack.HLC.Node, ack.UUID, ack.ChangeID});
      if (!r) return base::Fail(r.error());
    }
    return {};
  });
}

// Merges the pulled entries by stamp: the later side wins. The result counts only the entries
// written, not those passed over as older or for a name clash.
base::Result<int64_t> TagRepo::ApplyTagSnapshot(const base::Ctx& ctx,
                                                const std::vector<domain::SyncTagSnapshot>& entries) {
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  int64_t applied = 0;
  auto st = dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    for (const auto& e : entries) {
      (*clock)->Observe(ctx, e.HLC);
      std::optional<domain::HLC> local;
      bool hasTagRow = false;
      // A uuid is looked up among live tags first and among tombstones only if it is not there.
      // Finding it as a tombstone leaves hasTagRow false, so a revived tag is inserted below.
      for (std::string_view table : {"tags", "tag_tombstones"}) {
        auto row = tx.queryRow(
            ctx, "SELECT hlc_ms, hlc_counter, hlc_node FROM " + std::string(table) + " WHERE uuid = ?", {e.UUID});
        if (row) {
          local = domain::HLC{row->int64(0), static_cast<int32_t>(row->int64(1)), row->text(2)};
          hasTagRow = table == "tags";
          break;
        }
        if (!row.error().is(ErrNoRows)) return base::Fail(row.error());
      }
      // An equal stamp is passed over too, so replaying a snapshot changes nothing. A local stamp
      // of 0 ms counts as unstamped and gives way: local 100 against incoming 100 is skipped,
      // local 0 against incoming 100 is applied.
      if (local && local->MS != 0 && e.HLC.Compare(ctx, *local) <= 0) continue;
      if (e.DeletedAtMS) {
        if (auto s = applyTombstoneTx(ctx, tx, **clock, e.UUID, e.Name, e.Color, e.HLC, *e.DeletedAtMS, ""); !s)
          return s;
        ++applied;
        continue;
      }
      auto name = resolveNameCollisionTx(ctx, tx, **clock, e.Name, e.UUID);
      if (!name) {
        tclog::WithContext(ctx).Warn("tag_repo snapshot name collision", "uuid", e.UUID, "name", e.Name, "error",
                                     name.error());
        continue;
      }
      // A later live entry revives a deleted tag. Without this delete the uuid would sit in both
      // tables and be found as both live and deleted.
      if (auto r = tx.exec(ctx, "DELETE FROM tag_tombstones WHERE uuid = ?", {e.UUID}); !r)
        return base::Fail(r.error());
      if (!hasTagRow) {
        // The count goes in as 0 and is then refreshed for this tag. The entry's update time fills
        // both time columns.
        auto r =
            tx.exec(ctx,
                    "INSERT INTO tags (uuid, name, color, task_count, sync_status, updated_at, created_at, hlc_ms, "
                    "hlc_counter, hlc_node, sync_state, sync_change_id) "
                    "VALUES (?, ?, ?, 0, 'synced', ?, ?, ?, ?, ?, 0, '')",
                    {e.UUID, *name, e.Color, e.UpdatedAtMS, e.UpdatedAtMS, e.HLC.MS, e.HLC.Counter, e.HLC.Node});
        if (!r) return base::Fail(r.error());
        if (auto s = refreshTagCountsTx(ctx, tx, {e.UUID}); !s) return s;
      } else {
        // Clearing the change id drops a local pending change that lost to the entry, and a late
        // acknowledgement of that change no longer matches.
        auto r =
            tx.exec(ctx,
                    "UPDATE tags SET name = ?, color = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 0, "
                    "sync_change_id = '' WHERE uuid = ?",
                    {*name, e.Color, e.HLC.MS, e.HLC.Counter, e.HLC.Node, e.UUID});
        if (!r) return base::Fail(r.error());
      }
      ++applied;
    }
    return {};
  });
  if (!st) return base::Fail(st.error());
  return applied;
}

// Queues the tasks that have a row in task_tags for sending and returns how many changed state.
base::Result<int64_t> TagRepo::MarkTaggedTasksPending(const base::Ctx& ctx) {
  int64_t changed = 0;
  auto st = dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto tasks = tx.queryAll(ctx, "SELECT DISTINCT task_uuid FROM task_tags");
    if (!tasks) return base::Fail(tasks.error());
    for (const auto& t : *tasks) {
      // Tasks already pending are left out so that they keep their change id; a new one would make
      // the acknowledgement of a push under way miss. The others each get an id of their own.
      auto r = tx.exec(ctx, "UPDATE tasks SET sync_state = 1, sync_change_id = ? WHERE uuid = ? AND sync_state <> 1",
                       {base::NanoId(), t.text(0)});
      if (!r) return base::Fail(r.error());
      changed += r->rowsAffected;
    }
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("tag_repo mark tagged tasks pending failed", "error", st.error());
    return base::Fail(st.error());
  }
  return changed;
}

}  // namespace vostrel::sqlite
