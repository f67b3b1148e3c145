/*
 * Stores and reads comments in task_comments through one database handle and a shared clock
 * source. A write first gets a stamp and change id from nextCommentStampAfter, then writes them
 * with the new values and the pending state in the same statement, so a changed row is never left
 * without its sync marks. Deletion only sets deleted_at, and the list reads filter on it. The
 * cascade works on many tasks at once: CascadeCommentDeletions settles the stamp and opens a
 * transaction, and cascadeCommentDeletionsTx does the work for it or for a caller that already has
 * one.
 */
#include "core/repository/sqlite/people/comment_repo.h"

#include <algorithm>
#include <optional>

#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/model/base.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

CommentRepo::CommentRepo(std::shared_ptr<Db> db, ClockSource clock) : db_(std::move(db)), clock_(std::move(clock)) {}

// Feeds the stored stamp to the clock before asking for the next one. Without that step, a comment
// last written by a device whose clock runs ahead could get a new stamp older than its stored one,
// and the edit would lose. An empty id skips the lookup, as InsertComment does for a new row.
base::Result<CommentStamp> CommentRepo::nextCommentStampAfter(const base::Ctx& ctx, std::string_view id) {
  auto clock = clock_(ctx);
  if (!clock) return base::Fail(clock.error());
  if (!id.empty()) {
    auto row = db_->queryRow(ctx, "SELECT hlc_ms, hlc_counter, hlc_node FROM task_comments WHERE uuid = ?", {id});
    // A missing row is fine and just leaves nothing to observe; any other read error stops the
    // write, since the stamp could then be too old.
    if (row) {
      (*clock)->Observe(ctx, row->int64(0), static_cast<int32_t>(row->int64(1)), row->text(2));
    } else if (!row.error().is(ErrNoRows)) {
      return base::Fail(row.error());
    }
  }
  CommentStamp out;
  out.changeID = base::NanoId(21);
  out.hlc = (*clock)->Now(ctx);
  return out;
}

// Fills in the caller's object as it goes: id, times and entity type are set when empty or zero
// and stay set even if the insert fails afterwards.
base::Status CommentRepo::InsertComment(const base::Ctx& ctx, domain::TaskComment& c) {
  auto log = tclog::WithContext(ctx);
  if (c.ID.empty()) c.ID = base::NanoId(21);
  const int64_t now = domain::NowStorage(ctx);
  if (c.CreatedAt == 0) c.CreatedAt = now;
  // Must come before the deletion time is derived below, because a comment inserted as deleted
  // takes UpdatedAt as its deletion time.
  if (c.UpdatedAt == 0) c.UpdatedAt = now;
  if (c.EntityType.empty()) c.EntityType = domain::kEntityTask;
  auto stamp = nextCommentStampAfter(ctx, {});
  if (!stamp) {
    log.Error("task_repo insert comment stamp failed", "error", stamp.error());
    return base::Fail(stamp.error());
  }
  if (c.Deleted == 1) c.DeletedAt = domain::NullUnixTime::FromMillis(c.UpdatedAt);
  // NULL or the time, bound as such: a copied column value made GCC see a text or blob here.
  std::optional<int64_t> deletedAt;
  if (c.Deleted == 1) deletedAt = c.UpdatedAt;
  auto r = db_->exec(ctx,
                     "INSERT INTO task_comments (uuid, entity_type, task_uuid, content, edit_count, created_at, "
                     "updated_at, deleted_at, hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {c.ID, c.EntityType, c.TaskUUID, c.Content, c.EditCount, c.CreatedAt, c.UpdatedAt, deletedAt,
                      stamp->hlc.MS, stamp->hlc.Counter, stamp->hlc.Node, model::kSyncStatePending, stamp->changeID});
  if (!r) {
    log.Error("task_repo insert comment failed", "entityType", c.EntityType, "entityUUID", c.TaskUUID, "error",
              r.error());
    return base::Fail(r.error());
  }
  return {};
}

base::Result<bool> CommentRepo::TaskIsLive(const base::Ctx& ctx, std::string_view taskUUID) {
  // A soft-deleted task and an unknown uuid both give false.
  auto n = db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE uuid = ? AND deleted_at IS NULL", {taskUUID});
  if (!n) return base::Fail(n.error());
  return *n > 0;
}

base::Result<domain::TaskComment> CommentRepo::GetCommentByID(const base::Ctx& ctx, std::string_view id) {
  // Does not test deleted_at, so a soft-deleted comment is still found by its id.
  auto c = First<domain::TaskComment>(ctx, *db_, "uuid = ?", {id});
  if (!c) {
    tclog::WithContext(ctx).Error("task_repo get comment by id failed", "id", id, "error", c.error());
    return base::Fail(c.error());
  }
  return c;
}

base::Result<std::vector<domain::TaskComment>> CommentRepo::GetComments(const base::Ctx& ctx,
                                                                        std::string_view entityType,
                                                                        std::string_view entityUUID, int limit) {
  // An empty type means a task comment, the same default InsertComment stores, so both sides agree
  // on rows written without a type.
  const std::string_view type = entityType.empty() ? domain::kEntityTask : entityType;
  std::string tail = "WHERE entity_type = ? AND task_uuid = ? AND deleted_at IS NULL ORDER BY created_at DESC";
  Binds binds{type, entityUUID};
  // Zero or a negative limit returns all live comments. The placeholder and its value are added
  // together so the bind count always matches the SQL.
  if (limit > 0) {
    tail += " LIMIT ?";
    binds.add(limit);
  }
  auto rows = Find<domain::TaskComment>(ctx, *db_, tail, binds);
  if (!rows) {
    tclog::WithContext(ctx).Error("task_repo get comments failed", "entityType", type, "entityUUID", entityUUID,
                                  "error", rows.error());
    return base::Fail(rows.error());
  }
  return rows;
}

// Reads the comments of many entities with few statements in place of one GetComments call per
// entity. ROW_NUMBER restarts at 1 for each task_uuid, so the limit applies per entity: with limit
// 2, an entity with five live comments yields its two newest. Entities without live comments get
// no key in the map.
base::Result<std::map<std::string, std::vector<domain::TaskComment>>> CommentRepo::GetCommentsForEntities(
    const base::Ctx& ctx, std::string_view entityType, const std::vector<std::string>& entityUUIDs, int limit) {
  const std::string_view type = entityType.empty() ? domain::kEntityTask : entityType;
  // GetComments of each entity: its newest `limit` live comments, newest first.
  const std::string sql = "SELECT " + ColumnList<domain::TaskComment>() +
                          " FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY task_uuid ORDER BY created_at DESC) AS rn"
                          " FROM task_comments WHERE entity_type = ? AND task_uuid IN ? AND deleted_at IS NULL)" +
                          (limit > 0 ? " WHERE rn <= " + std::to_string(limit) : std::string()) +
                          " ORDER BY task_uuid, rn";
  // The same over a JSON set of the entities: kept prepared, where a list of
  // keys is compiled anew. Equal times keep the order of the entity index's
  // walk, as GetComments gives them.
  const std::string setSql =
      "SELECT " + ColumnList<domain::TaskComment>() +
      " FROM (SELECT c.*, ROW_NUMBER() OVER (PARTITION BY c.task_uuid ORDER BY c.created_at DESC, c.rowid) AS rn"
      " FROM json_each(?) j CROSS JOIN task_comments c ON c.entity_type = ? AND c.task_uuid = j.value"
      " WHERE c.deleted_at IS NULL)" +
      (limit > 0 ? " WHERE rn <= " + std::to_string(limit) : std::string()) + " ORDER BY task_uuid, rn";
  std::map<std::string, std::vector<domain::TaskComment>> out;
  constexpr size_t kKeysPerStatement = 500;
  base::Status st;
  // Steps through the ids in blocks of 500 and stops at the first failure. 1201 ids take three
  // statements, of 500, 500 and 201 ids; the min keeps the last block from running past the end.
  for (size_t at = 0; st && at < entityUUIDs.size(); at += kKeysPerStatement) {
    const auto from = entityUUIDs.begin() + static_cast<std::ptrdiff_t>(at);
    const auto to =
        entityUUIDs.begin() + static_cast<std::ptrdiff_t>(std::min(entityUUIDs.size(), at + kKeysPerStatement));
    std::vector<std::string> chunk(from, to);
    // Has to be computed before chunk is moved into the bind list below. Without a value, the
    // statement with the expanded list is used.
    const std::optional<std::string> set = PlainJsonSet(chunk);
    // The two statements take their parameters in opposite order: the set comes before the type in
    // setSql, the type before the list in sql.
    st = db_->each(ctx, set ? setSql : sql, set ? Binds{*set, type} : Binds{type, In(std::move(chunk))},
                   [&](const Row& r) -> base::Status {
                     auto c = ReadRecord<domain::TaskComment>(ctx, r);
                     if (!c) return base::Fail(c.error());
                     // Copied rather than moved out, because the record itself is moved into the
                     // map next and must keep its TaskUUID.
                     std::string owner = c->TaskUUID;
                     out[std::move(owner)].push_back(std::move(*c));
                     return {};
                   });
  }
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo get comments for entities failed", "entityType", type, "entities",
                                  entityUUIDs.size(), "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Writes content, edit count and the caller's UpdatedAt as given; it neither raises the count nor
// reads the time, so the caller sets both beforehand. Any stamp held in `c` is ignored in favour
// of a new one.
base::Status CommentRepo::UpdateComment(const base::Ctx& ctx, const domain::TaskComment& c) {
  auto log = tclog::WithContext(ctx);
  auto stamp = nextCommentStampAfter(ctx, c.ID);
  if (!stamp) {
    log.Error("task_repo update comment stamp failed", "error", stamp.error());
    return base::Fail(stamp.error());
  }
  auto r = db_->exec(ctx,
                     "UPDATE task_comments SET content = ?, edit_count = ?, updated_at = ?, hlc_ms = ?, "
                     "hlc_counter = ?, hlc_node = ?, sync_state = ?, sync_change_id = ? WHERE uuid = ?",
                     {c.Content, c.EditCount, c.UpdatedAt, stamp->hlc.MS, stamp->hlc.Counter, stamp->hlc.Node,
                      model::kSyncStatePending, stamp->changeID, c.ID});
  if (!r) {
    log.Error("task_repo update comment failed", "id", c.ID, "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

// The returned count is 0 when no comment has this id, which is not treated as an error.
base::Result<int64_t> CommentRepo::DeleteComment(const base::Ctx& ctx, std::string_view id) {
  auto log = tclog::WithContext(ctx);
  auto stamp = nextCommentStampAfter(ctx, id);
  if (!stamp) {
    log.Error("task_repo delete comment stamp failed", "error", stamp.error());
    return base::Fail(stamp.error());
  }
  const int64_t now = domain::NowStorage(ctx);
  auto r = db_->exec(
      ctx,
      "UPDATE task_comments SET deleted_at = ?, updated_at = ?, hlc_ms = ?, hlc_counter = ?, "
      "hlc_node = ?, sync_state = ?, sync_change_id = ? WHERE uuid = ?",
      {now, now, stamp->hlc.MS, stamp->hlc.Counter, stamp->hlc.Node, model::kSyncStatePending, stamp->changeID, id});
  if (!r) {
    log.Error("task_repo delete comment failed", "id", id, "error", r.error());
    return base::Fail(r.error());
  }
  return r->rowsAffected;
}

base::Result<int64_t> CommentRepo::CascadeCommentDeletions(const base::Ctx& ctx,
                                                           const std::vector<std::string>& taskUUIDs,
                                                           const domain::HLC& stamp) {
  if (taskUUIDs.empty()) return 0;
  auto log = tclog::WithContext(ctx);
  auto clock = clock_(ctx);
  if (!clock) {
    log.Error("task_repo cascade comment deletions failed", "count", taskUUIDs.size(), "error", clock.error());
    return base::Fail(clock.error());
  }
  (*clock)->Observe(ctx, stamp);
  // Milliseconds of 0 mean that no stamp was given. A given stamp is kept, so the comments carry
  // the same stamp as the deletion that caused them; observing it above keeps later local stamps
  // from falling behind it.
  const domain::HLC use = stamp.MS == 0 ? (*clock)->Now(ctx) : stamp;
  int64_t changed = 0;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto n = cascadeCommentDeletionsTx(ctx, tx, taskUUIDs, use);
    if (!n) return base::Fail(n.error());
    // Handed out through `changed`, which is returned only once the transaction has succeeded.
    changed = *n;
    return {};
  });
  if (!st) {
    log.Error("task_repo cascade comment deletions failed", "count", taskUUIDs.size(), "error", st.error());
    return base::Fail(st.error());
  }
  return changed;
}

base::Result<int64_t> cascadeCommentDeletionsTx(const base::Ctx& ctx, Executor& tx,
                                                const std::vector<std::string>& taskUUIDs, const domain::HLC& stamp) {
  if (taskUUIDs.empty()) return 0;
  // The entity type is bound to tasks, so comments on other kinds of entity are untouched even if
  // they share a uuid. The ids go through queryChunked because the list may be long.
  auto live = tx.queryChunked(
      ctx, "SELECT uuid FROM task_comments WHERE entity_type = ? AND deleted_at IS NULL AND task_uuid IN ?",
      In(taskUUIDs), {domain::kEntityTask});
  if (!live) return base::Fail(live.error());
  // Read once, so all comments of one cascade get the same deletion time.
  const int64_t now = domain::NowStorage(ctx);
  for (const auto& row : *live) {
    // Each row gets a change id of its own: the server acknowledges per comment.
    auto r = tx.exec(ctx,
                     "UPDATE task_comments SET deleted_at = ?, updated_at = ?, hlc_ms = ?, hlc_counter = ?, "
                     "hlc_node = ?, sync_state = ?, sync_change_id = ? WHERE uuid = ? AND deleted_at IS NULL",
                     {now, now, stamp.MS, stamp.Counter, stamp.Node, model::kSyncStatePending, base::NanoId(21),
                      row.text(0)});
    if (!r) return base::Fail(r.error());
  }
  return static_cast<int64_t>(live->size());
}

}  // namespace vostrel::sqlite
