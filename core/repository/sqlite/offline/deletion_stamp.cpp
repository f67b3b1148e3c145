/*
 * Writes deletions of tasks, dependencies, comments and tags through the caller's Executor. No
 * function here begins or commits a transaction, so after an error the earlier writes of the call
 * stay until the caller rolls back. The stamping functions share one path: syncClockTx seeds a
 * clock from the rows this transaction sees, with the node id from syncNodeIDTx, the clock gives a
 * stamp, and each row gets a change id of its own. SetDeletionTx stays off that path and touches
 * deleted_at alone. Tags are not marked but moved into tag_tombstones.
 */
#include "core/repository/sqlite/offline/deletion_stamp.h"

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/task/task_stamps.h"

namespace vostrel::sqlite {

namespace {
constexpr std::string_view kDeletionStampFields[] = {"deleted_at_ms"};
}  // namespace

// A missing row and an empty value both lead to a new id, which is why the write below is an
// upsert. Any other read error stops here, so a failed read never replaces an id that exists.
base::Result<std::string> syncNodeIDTx(const base::Ctx& ctx, Executor& tx) {
  auto row = tx.queryRow(ctx, "SELECT value FROM settings WHERE key = 'sync_node_id'");
  if (row && !row->text(0).empty()) return row->text(0);
  if (!row && !row.error().is(ErrNoRows)) return base::Fail(base::Errorf("read sync node id: %w", row.error()));
  auto id = domain::NewNanoID();
  if (!id) return base::Fail(base::Errorf("generate sync node id: %w", id.error()));
  const std::string node = id->substr(0, 8);
  auto r = tx.exec(ctx,
                   "INSERT INTO settings (key, value, updated_at) VALUES ('sync_node_id', ?, ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                   {node, domain::NowStorage(ctx)});
  if (!r) return base::Fail(base::Errorf("persist sync node id: %w", r.error()));
  return node;
}

base::Result<std::unique_ptr<domain::Clock>> syncClockTx(const base::Ctx& ctx, Executor& tx) {
  // Rows without a stamp count as (0, 0) and sort last. The counter breaks ties: (100, 2) wins
  // over (100, 1) and over (99, 7).
  auto seed = tx.queryRow(ctx,
                          "SELECT COALESCE(hlc_ms, 0) AS ms, COALESCE(hlc_counter, 0) AS c FROM ("
                          "SELECT hlc_ms, hlc_counter FROM tasks UNION ALL "
                          "SELECT hlc_ms, hlc_counter FROM task_dependencies UNION ALL "
                          "SELECT hlc_ms, hlc_counter FROM task_comments) ORDER BY ms DESC, c DESC LIMIT 1");
  int64_t ms = 0;
  int64_t counter = 0;
  // With no rows in the three tables the seed stays (0, 0); only a real read error fails the call.
  if (seed) {
    ms = seed->int64(0);
    counter = seed->int64(1);
  } else if (!seed.error().is(ErrNoRows)) {
    return base::Fail(base::Errorf("read hlc seed: %w", seed.error()));
  }
  auto node = syncNodeIDTx(ctx, tx);
  if (!node) return base::Fail(node.error());
  // The clock keeps the lambda after this function has returned, so the lambda holds its own copy
  // of the context instead of a reference to the parameter.
  base::Ctx clockCtx = ctx;
  return std::make_unique<domain::Clock>(ms, static_cast<int32_t>(counter), *node,
                                         [clockCtx] { return domain::NowStorage(clockCtx); });
}

base::Status stampDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                             std::optional<int64_t> deletedAtMs) {
  if (uuids.empty()) return {};
  auto clock = syncClockTx(ctx, tx);
  if (!clock) return base::Fail(clock.error());
  // One stamp serves every task of the call, while the change id is made per task. A deletedAtMs
  // without value writes NULL, so undoing a deletion is stamped in the same way.
  const domain::HLC stamp = (*clock)->Now(ctx);
  for (const std::string& uuid : uuids) {
    if (auto r = tx.exec(ctx, "UPDATE tasks SET deleted_at = ? WHERE uuid = ?", {deletedAtMs, uuid}); !r)
      return base::Fail(base::Errorf("stamp deletion %s: %w", uuid, r.error()));
    auto changeID = domain::NewNanoID();
    if (!changeID) return base::Fail(changeID.error());
    if (auto s = stampFieldsWithClockTx(ctx, tx, uuid, kDeletionStampFields, stamp, *changeID, clock->get()); !s) return s;
  }
  return {};
}

base::Status SetDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                           std::optional<int64_t> deletedAtMs) {
  for (const std::string& uuid : uuids) {
    auto r = tx.exec(ctx, "UPDATE tasks SET deleted_at = ? WHERE uuid = ?", {deletedAtMs, uuid});
    if (!r) return base::Fail(base::Errorf("set deletion %s: %w", uuid, r.error()));
    // Zero rows means that the uuid is not in this database, so the plan no longer matches it.
    // Tasks updated earlier in the loop are left for the caller to roll back.
    if (r->rowsAffected != 1)
      return base::Fail(base::Errorf("set deletion %s：更新了 %d 行（计划与在线库脱节）", uuid, r->rowsAffected));
  }
  return {};
}

base::Status StampDependencyDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<DepRef>& deps,
                                       int64_t deletedAtMs) {
  if (deps.empty()) return {};
  auto clock = syncClockTx(ctx, tx);
  if (!clock) return base::Fail(clock.error());
  const domain::HLC stamp = (*clock)->Now(ctx);
  int64_t changed = 0;
  for (const DepRef& d : deps) {
    auto changeID = domain::NewNanoID();
    if (!changeID) return base::Fail(changeID.error());
    // The condition on deleted_at_ms keeps the time and stamp of an edge that was deleted before.
    // A uuid listed twice matches nothing the second time.
    auto r = tx.exec(ctx,
                     "UPDATE task_dependencies SET deleted_at_ms = ?, updated_at = ?, hlc_ms = ?, hlc_counter = ?, "
                     "hlc_node = ?, sync_state = 1, sync_change_id = ?, sync_block_reason = '' "
                     "WHERE uuid = ? AND deleted_at_ms IS NULL",
                     {deletedAtMs, deletedAtMs, stamp.MS, stamp.Counter, stamp.Node, *changeID, d.UUID});
    if (!r) return base::Fail(base::Errorf("stamp dependency %s: %w", d.UUID, r.error()));
    // Counts edges that were live until now: of three refs with two already deleted, it grows by
    // 1.
    changed += r->rowsAffected;
  }
  // A deleted edge can free the edges the server had refused for a cycle.
  if (changed > 0) {
    // This requeues refused edges in the whole table, not only those near the deleted ones. It is
    // skipped when no edge changed, since then nothing was freed.
    if (auto r = tx.exec(ctx,
                         "UPDATE task_dependencies SET sync_state = 1, sync_block_reason = '' WHERE sync_state = 2");
        !r)
      return base::Fail(r.error());
  }
  return {};
}

base::Status StampCommentDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids) {
  if (uuids.empty()) return {};
  auto clock = syncClockTx(ctx, tx);
  if (!clock) return base::Fail(clock.error());
  const domain::HLC stamp = (*clock)->Now(ctx);
  // Read once, so that all comments of the call carry the same deletion time.
  const int64_t now = domain::NowStorage(ctx);
  for (const std::string& uuid : uuids) {
    auto changeID = domain::NewNanoID();
    if (!changeID) return base::Fail(changeID.error());
    // Comments already deleted do not match and keep their first deletion time and stamp.
    auto r = tx.exec(ctx,
                     "UPDATE task_comments SET deleted_at = ?, updated_at = ?, hlc_ms = ?, hlc_counter = ?, "
                     "hlc_node = ?, sync_state = 1, sync_change_id = ? WHERE uuid = ? AND deleted_at IS NULL",
                     {now, now, stamp.MS, stamp.Counter, stamp.Node, *changeID, uuid});
    if (!r) return base::Fail(base::Errorf("stamp comment deletion %s: %w", uuid, r.error()));
  }
  return {};
}

base::Status StampTagDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                                int64_t deletedAtMs) {
  if (uuids.empty()) return {};
  auto clock = syncClockTx(ctx, tx);
  if (!clock) return base::Fail(clock.error());
  for (const std::string& uuid : uuids) {
    auto tag = tx.queryRow(
        ctx, "SELECT name, COALESCE(color, ''), hlc_ms, hlc_counter, COALESCE(hlc_node, '') FROM tags WHERE uuid = ?",
        {uuid});
    if (!tag) {
      // Without a row there is no name or color to record, so no tombstone is written. A repeated
      // uuid also ends here, because its first pass deleted the row.
      if (tag.error().is(ErrNoRows)) continue;
      return base::Fail(base::Errorf("read tag %s: %w", uuid, tag.error()));
    }
    (*clock)->Observe(ctx, tag->int64(2), static_cast<int32_t>(tag->int64(3)), tag->text(4));
    // The seed query of syncClockTx leaves tags out, so the tag's stored stamp is observed first.
    // With a seed of (300, 0) and a tag at (500, 0), the new stamp must still come after (500, 0).
    // That is why each tag takes its own stamp.
    const domain::HLC stamp = (*clock)->Now(ctx);
    auto changeID = domain::NewNanoID();
    if (!changeID) return base::Fail(changeID.error());
    // Replaces a conflicting earlier tombstone instead of failing on it.
    auto w = tx.exec(ctx,
                     "INSERT OR REPLACE INTO tag_tombstones (uuid, name, color, deleted_at, hlc_ms, hlc_counter, "
                     "hlc_node, sync_state, sync_change_id) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)",
                     {uuid, tag->text(0), tag->text(1), deletedAtMs, stamp.MS, stamp.Counter, stamp.Node, *changeID});
    if (!w) return base::Fail(base::Errorf("write tag tombstone %s: %w", uuid, w.error()));
    // Edges go before the tag row, so neither edge table names this tag once it is gone.
    if (auto r = tx.exec(ctx, "DELETE FROM task_tags WHERE tag_uuid = ?", {uuid}); !r)
      return base::Fail(base::Errorf("delete tag associations %s: %w", uuid, r.error()));
    if (auto r = tx.exec(ctx, "DELETE FROM entity_tags WHERE tag_uuid = ?", {uuid}); !r)
      return base::Fail(base::Errorf("delete tag entity edges %s: %w", uuid, r.error()));
    if (auto r = tx.exec(ctx, "DELETE FROM tags WHERE uuid = ?", {uuid}); !r)
      return base::Fail(base::Errorf("delete tag %s: %w", uuid, r.error()));
  }
  return {};
}

}  // namespace vostrel::sqlite
