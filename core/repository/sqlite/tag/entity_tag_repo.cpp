/*
 * Stores which tags sit on which entities, for local edits and for state arriving from a server.
 * SetEntityTags stamps the edges it changes from one shared hybrid logical clock and sets their
 * sync_state to 1; those rows are listed as pending until an acknowledgement sets them to 0. A
 * removed tag leaves a tombstone, a row with deleted_at filled in, so the removal can be synced
 * too. Snapshots run the other way: the newer stamp wins edge by edge, and what they write is
 * already synced.
 */
#include "core/repository/sqlite/tag/entity_tag_repo.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/comment_clock.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/tag/tag_set.h"
#include "core/repository/tag_uuids.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Reads three neighbouring columns from `at` on, in the order hlc_ms, hlc_counter, hlc_node, so a
// SELECT feeding it must keep them together. With at = 4 it reads columns 4, 5 and 6.
domain::HLC stampOf(const OwnedRow& r, int at) {
  return domain::HLC{r.int64(at), static_cast<int32_t>(r.int64(at + 1)), r.text(at + 2)};
}

base::Result<std::vector<domain::Tag>> readTags(const base::Ctx& ctx, const std::vector<OwnedRow>& rows) {
  std::vector<domain::Tag> out;
  for (const auto& r : rows) {
    auto t = ReadRecord<domain::Tag>(ctx, r);
    if (!t) return base::Fail(t.error());
    out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace

// The seed is read without holding clockMu_, so two first callers may each build a candidate. The
// second lock stores only the first one and hands that same clock to both, since stamps from two
// separate clocks would not be ordered against each other.
base::Result<std::shared_ptr<domain::Clock>> EntityTagRepo::clockOf(const base::Ctx& ctx) {
  {
    std::lock_guard lock(clockMu_);
    if (clock_) return clock_;
  }
  // Task edges are the task repository's, stamped by its clock.
  const std::string tables[] = {"entity_tags"};
  auto seed = readClockSeed(ctx, *db_, tables, "entity_type <> 'task'");
  if (!seed) return base::Fail(base::Errorf("read entity tag hlc seed: %w", seed.error()));
  auto node = ensureSyncNodeID(ctx, *db_);
  if (!node) return base::Fail(node.error());
  // The clock outlives this call and keeps the context in its time callback, so the context is
  // detached from the caller's cancellation.
  const base::Ctx clockCtx = ctx.withoutCancel();
  auto candidate =
      domain::NewClock(seed->ms, seed->counter, *node, [clockCtx] { return domain::NowStorage(clockCtx); });
  std::lock_guard lock(clockMu_);
  if (!clock_) clock_ = std::move(candidate);
  return clock_;
}

base::Status upsertEntityTagTx(const base::Ctx& ctx, Executor& tx, std::string_view entityType,
                               std::string_view entityUUID, std::string_view tagUUID, const domain::HLC& stamp,
                               int64_t atMs) {
  // The conflict branch leaves created_at out, so a revived edge keeps its first creation time
  // while its stamp, updated_at and pending state are renewed.
  auto r = tx.exec(ctx,
                   "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, hlc_counter, "
                   "hlc_node, sync_state, created_at, updated_at) VALUES (?, ?, ?, NULL, ?, ?, ?, 1, ?, ?) "
                   "ON CONFLICT(entity_type, entity_uuid, tag_uuid) DO UPDATE SET deleted_at = NULL, "
                   "hlc_ms = excluded.hlc_ms, hlc_counter = excluded.hlc_counter, hlc_node = excluded.hlc_node, "
                   "sync_state = 1, updated_at = excluded.updated_at",
                   {entityType, entityUUID, tagUUID, stamp.MS, stamp.Counter, stamp.Node, atMs, atMs});
  if (!r) return base::Fail(r.error());
  return {};
}

// An edge that does not exist matches no row and still counts as success. The row stays in the
// table, which lets ListPendingSyncEntityTags report the removal later.
base::Status tombstoneEntityTagTx(const base::Ctx& ctx, Executor& tx, std::string_view entityType,
                                  std::string_view entityUUID, std::string_view tagUUID, const domain::HLC& stamp,
                                  int64_t atMs) {
  auto r = tx.exec(ctx,
                   "UPDATE entity_tags SET deleted_at = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 1, "
                   "updated_at = ? WHERE entity_type = ? AND entity_uuid = ? AND tag_uuid = ?",
                   {atMs, stamp.MS, stamp.Counter, stamp.Node, atMs, entityType, entityUUID, tagUUID});
  if (!r) return base::Fail(r.error());
  return {};
}

// Makes the given tags the entity's whole set by writing only the difference. With live edges a
// and b and wanted b and c, it adds c, tombstones a, leaves b alone and returns 2. The edge writes
// share one transaction, so a failure part way leaves none of them.
base::Result<int64_t> EntityTagRepo::SetEntityTags(const base::Ctx& ctx, std::string_view entityType,
                                                   std::string_view entityUUID,
                                                   const std::vector<std::string>& tagUUIDs) {
  if (entityType.empty() || entityUUID.empty())
    return base::Fail(base::Error("entity tag: entity_type/entity_uuid 不能为空"));
  if (entityType == "task") return base::Fail(base::Error("entity tag: 任务边走任务载荷，SetEntityTags 不接受 task"));
  const std::vector<std::string> wanted = repository::normalizeTagUUIDs(tagUUIDs);
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  int64_t written = 0;
  auto st = dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    // Tombstones are read too: they are not live, but their stamps have to count towards latest,
    // or reviving an edge could use a stamp older than its own deletion.
    auto rows = tx.queryAll(ctx,
                            "SELECT tag_uuid, deleted_at, hlc_ms, hlc_counter, hlc_node FROM entity_tags "
                            "WHERE entity_type = ? AND entity_uuid = ?",
                            {entityType, entityUUID});
    if (!rows) return base::Fail(rows.error());
    std::vector<std::string> live;
    domain::HLC latest;
    for (const auto& r : *rows) {
      if (r.isNull(1)) live.push_back(r.text(0));
      const domain::HLC st = stampOf(r, 2);
      (*clock)->Observe(ctx, st);
      if (st.Compare(ctx, latest) > 0) latest = st;
    }
    // An unchanged set returns before a stamp is made, so its edges do not become pending again
    // and the result is 0.
    if (sameTagSet(live, wanted)) return {};
    if (auto s = checkTagsLiveTx(ctx, tx, wanted, live); !s) return s;
    const int64_t now = domain::NowStorage(ctx);
    const domain::HLC stamp = stampAfter(ctx, **clock, latest);
    const std::unordered_set<std::string> liveSet(live.begin(), live.end());
    const std::unordered_set<std::string> wantedSet(wanted.begin(), wanted.end());
    for (const auto& tag : wanted) {
      if (liveSet.contains(tag)) continue;
      if (auto s = upsertEntityTagTx(ctx, tx, entityType, entityUUID, tag, stamp, now); !s) return s;
      ++written;
    }
    std::sort(live.begin(), live.end());
    for (const auto& tag : live) {
      if (wantedSet.contains(tag)) continue;
      if (auto s = tombstoneEntityTagTx(ctx, tx, entityType, entityUUID, tag, stamp, now); !s) return s;
      ++written;
    }
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("entity_tag_repo set failed", "entityType", entityType, "entityUUID", entityUUID,
                                  "error", st.error());
    return base::Fail(st.error());
  }
  // The edges are already committed here, so a failed touch is only logged. It covers the full
  // wanted set, including tags the entity had before, and is skipped when nothing changed or no
  // recorder was given.
  if (written > 0 && tags_) {
    if (auto s = tags_->UpdateTagsLastUsed(ctx, wanted); !s)
      tclog::WithContext(ctx).Warn("entity_tag_repo touch last_used failed", "error", s.error());
  }
  return written;
}

// Both the edge and the tag must be live, so a deleted tag is hidden here even while its edges
// remain.
base::Result<std::vector<domain::Tag>> EntityTagRepo::GetEntityTags(const base::Ctx& ctx, std::string_view entityType,
                                                                    std::string_view entityUUID) {
  auto rows = db_->queryAll(ctx,
                            "SELECT " + ColumnList<domain::Tag>("t") +
                                " FROM tags t JOIN entity_tags et ON et.tag_uuid = t.uuid "
                                "WHERE et.entity_type = ? AND et.entity_uuid = ? AND et.deleted_at IS NULL "
                                "AND t.deleted_at IS NULL ORDER BY t.name",
                            {entityType, entityUUID});
  if (!rows) return base::Fail(rows.error());
  return readTags(ctx, *rows);
}

// An entity without live tags gets no key in the map, so callers must treat a missing key as an
// empty list.
base::Result<std::map<std::string, std::vector<domain::Tag>>> EntityTagRepo::GetTagsForEntities(
    const base::Ctx& ctx, std::string_view entityType, const std::vector<std::string>& entityUUIDs) {
  std::map<std::string, std::vector<domain::Tag>> out;
  if (entityUUIDs.empty()) return out;
  auto rows = db_->queryChunked(ctx,
                                "SELECT et.entity_uuid AS entity_uuid, " + ColumnList<domain::Tag>("t") +
                                    " FROM tags t JOIN entity_tags et ON et.tag_uuid = t.uuid "
                                    "WHERE et.entity_type = ? AND et.deleted_at IS NULL AND t.deleted_at IS NULL "
                                    "AND et.entity_uuid IN ? ORDER BY t.name",
                                In(entityUUIDs), {entityType});
  if (!rows) return base::Fail(rows.error());
  for (const auto& r : *rows) {
    auto t = ReadRecord<domain::Tag>(ctx, r);
    if (!t) return base::Fail(t.error());
    out[r.text(0)].push_back(std::move(*t));
  }
  // Chunks each come sorted; keep every entity's list in name order overall.
  for (auto& [_, tags] : out)
    std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return out;
}

// Looks at edges alone, without joining tags, so unlike GetEntityTags it does not ask whether the
// tag row is live.
base::Result<std::vector<std::string>> EntityTagRepo::ListTaggedEntityUUIDs(const base::Ctx& ctx,
                                                                            std::string_view entityType,
                                                                            std::string_view tagUUID) {
  auto rows = db_->queryAll(ctx,
                            "SELECT entity_uuid FROM entity_tags WHERE entity_type = ? AND tag_uuid = ? AND "
                            "deleted_at IS NULL ORDER BY entity_uuid",
                            {entityType, tagUUID});
  if (!rows) return base::Fail(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(r.text(0));
  return out;
}

// Tombstones are included, with DeletedAtMS set. Oldest stamps come first and the key columns
// settle ties, so a limited call returns the longest-waiting changes and, once those are
// acknowledged, the next call moves on. A limit of 0 or less lists everything.
base::Result<std::vector<domain::SyncEntityTagBundle>> EntityTagRepo::ListPendingSyncEntityTags(const base::Ctx& ctx,
                                                                                                int64_t limit) {
  std::string sql =
      "SELECT entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, hlc_counter, hlc_node, created_at, updated_at "
      "FROM entity_tags WHERE sync_state = 1 AND entity_type <> 'task' "
      "ORDER BY hlc_ms ASC, hlc_counter ASC, entity_type ASC, entity_uuid ASC, tag_uuid ASC";
  Binds binds;
  if (limit > 0) {
    sql += " LIMIT ?";
    binds.add(limit);
  }
  auto rows = db_->queryAll(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  std::vector<domain::SyncEntityTagBundle> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    domain::SyncEntityTagBundle b;
    b.EntityType = r.text(0);
    b.EntityUUID = r.text(1);
    b.TagUUID = r.text(2);
    b.DeletedAtMS = r.optInt64(3);
    b.HLC = stampOf(r, 4);
    b.CreatedAtMS = r.int64(7);
    b.UpdatedAtMS = r.int64(8);
    out.push_back(std::move(b));
  }
  return out;
}

base::Result<int64_t> EntityTagRepo::CountPendingSyncEntityTags(const base::Ctx& ctx) {
  return db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM entity_tags WHERE sync_state = 1 AND entity_type <> 'task'");
}

// An acknowledgement clears only the exact version that was sent. If an edge was sent with hlc_ms
// 100 and changed to 105 before the answer came, the old stamp matches no row and the edge stays
// pending. Such a miss is no error.
base::Status EntityTagRepo::MarkEntityTagsSynced(const base::Ctx& ctx,
                                                 const std::vector<domain::SyncedEntityTag>& acks) {
  if (acks.empty()) return {};
  return dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    for (const auto& a : acks) {
      if (a.EntityType == "task") continue;
      auto r = tx.exec(ctx,
                       "UPDATE entity_tags SET sync_state = 0 WHERE entity_type = ? AND entity_uuid = ? AND "
                       "tag_uuid = ? AND hlc_ms = ? AND hlc_counter = ? AND hlc_node = ?",
                       {a.EntityType, a.EntityUUID, a.TagUUID, a.HLC.MS, a.HLC.Counter, a.HLC.Node});
      if (!r) return base::Fail(r.error());
    }
    return {};
  });
}

// The entries have to be the full set, because live synced edges absent from them are deleted
// outright; an empty list deletes all of those outside tasks. Pending edges are spared in that
// step, as they hold local changes not yet acknowledged. The result counts deleted rows,
// tombstones and upserts together.
base::Result<int64_t> EntityTagRepo::ApplyEntityTagSnapshot(const base::Ctx& ctx,
                                                            const std::vector<domain::SyncEntityTagSnapshot>& entries) {
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  int64_t count = 0;
  auto st = dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    std::set<std::string> index;
    for (const auto& e : entries) index.insert(e.EntityType + "/" + e.EntityUUID + "/" + e.TagUUID);
    auto synced = tx.queryAll(ctx,
                              "SELECT id, entity_type, entity_uuid, tag_uuid FROM entity_tags WHERE sync_state = 0 "
                              "AND entity_type <> 'task' AND deleted_at IS NULL");
    if (!synced) return base::Fail(synced.error());
    for (const auto& r : *synced) {
      if (index.contains(r.text(1) + "/" + r.text(2) + "/" + r.text(3))) continue;
      auto d = tx.exec(ctx, "DELETE FROM entity_tags WHERE id = ?", {r.int64(0)});
      if (!d) return base::Fail(d.error());
      count += d->rowsAffected;
    }
    for (const auto& e : entries) {
      (*clock)->Observe(ctx, e.HLC);
      auto local = tx.queryRow(ctx,
                               "SELECT hlc_ms, hlc_counter, hlc_node FROM entity_tags WHERE entity_type = ? AND "
                               "entity_uuid = ? AND tag_uuid = ?",
                               {e.EntityType, e.EntityUUID, e.TagUUID});
      if (local) {
        const domain::HLC ls = stampOf(*local, 0);
        // A tie keeps the local row, so an entry whose stamp is already stored is skipped when it
        // arrives again. A newer local edit wins and stays pending, while a local row with hlc_ms
        // 0 gives way to the entry whatever its stamp.
        if (ls.MS != 0 && ls.Compare(ctx, e.HLC) >= 0) continue;
      } else if (!local.error().is(ErrNoRows)) {
        return base::Fail(local.error());
      }
      if (e.DeletedAtMS) {
        // A deletion the server recorded: the edge becomes a synced tombstone
        // (an edge never seen here gets none).
        if (!local) continue;
        auto r = tx.exec(ctx,
                         "UPDATE entity_tags SET deleted_at = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, "
                         "sync_state = 0, updated_at = ? WHERE entity_type = ? AND entity_uuid = ? AND tag_uuid = ?",
                         {*e.DeletedAtMS, e.HLC.MS, e.HLC.Counter, e.HLC.Node,
                          e.UpdatedAtMS > 0 ? e.UpdatedAtMS : *e.DeletedAtMS, e.EntityType, e.EntityUUID, e.TagUUID});
        if (!r) return base::Fail(r.error());
        ++count;
        continue;
      }
      if (auto s = upsertEntityTagTx(ctx, tx, e.EntityType, e.EntityUUID, e.TagUUID, e.HLC, e.UpdatedAtMS); !s)
        return s;
      // upsertEntityTagTx has just marked the edge pending, as it does for local changes. Without
      // this second update the received edge would be listed for sending back.
      auto r = tx.exec(
          ctx, "UPDATE entity_tags SET sync_state = 0 WHERE entity_type = ? AND entity_uuid = ? AND tag_uuid = ?",
          {e.EntityType, e.EntityUUID, e.TagUUID});
      if (!r) return base::Fail(r.error());
      ++count;
    }
    return {};
  });
  if (!st) return base::Fail(st.error());
  return count;
}

// Queues live synced edges to be sent again. Their stamps stay as they are, so they do not pass
// for newer changes, and synced tombstones are not queued. Returns how many rows were switched.
base::Result<int64_t> EntityTagRepo::MarkEntityTagsPending(const base::Ctx& ctx) {
  auto r = db_->exec(ctx,
                     "UPDATE entity_tags SET sync_state = 1 WHERE sync_state = 0 AND entity_type <> 'task' AND "
                     "deleted_at IS NULL");
  if (!r) return base::Fail(r.error());
  return r->rowsAffected;
}

}  // namespace vostrel::sqlite
