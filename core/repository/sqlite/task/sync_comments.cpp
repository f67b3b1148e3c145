// The comment side of the sync store: pending comments for the push, the
// verdicts recorded against the change id that was sent, and pulled comments
// merged by their stamps.
#include "core/domain/hlc.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Carries comments both ways between task_comments and the sync. Outgoing rows are those with
// sync_state 1; they are listed with their change id, and the caller hands that id back when it
// marks them 0 (synced) or -1 (skipped). Listing therefore comes before marking, and a row whose
// id has changed in between keeps its state. Incoming comments take the other path: their stamp is
// compared with the stored one, and only a newer comment, or one not yet stored, is written.
constexpr int kDefaultCommentLimit = 500;

// An empty entityType means all types, which is why ListPendingSyncCommentsOfType stops an empty
// type before it gets here. Deleted comments are listed too, so that the deletion can be sent;
// they carry only a 0 or 1 flag, not the deletion time. The reads below go by column position and
// must follow the SELECT.
base::Result<std::vector<domain::SyncCommentBundle>> listPendingComments(const base::Ctx& ctx, Db& db,
                                                                         std::string_view entityType, int limit) {
  std::string sql =
      "SELECT uuid, entity_type, task_uuid, content, edit_count, "
      "CASE WHEN deleted_at IS NULL THEN 0 ELSE 1 END, created_at, updated_at, "
      "hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id FROM task_comments WHERE sync_state = 1";
  Binds binds;
  // Binds are matched by position: the type has to be added before the limit, as its placeholder
  // comes first.
  if (!entityType.empty()) {
    sql += " AND entity_type = ?";
    binds.add(entityType);
  }
  // The oldest change goes first, and the uuid settles equal times, so a limited list is cut at a
  // defined place.
  sql += " ORDER BY updated_at ASC, uuid ASC LIMIT ?";
  // There is always a limit: 20 stays 20, while 0 or -5 becomes 500.
  binds.add(static_cast<int64_t>(limit <= 0 ? kDefaultCommentLimit : limit));
  auto rows = db.queryAll(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  std::vector<domain::SyncCommentBundle> out;
  out.reserve(rows->size());
  for (const OwnedRow& r : *rows) {
    domain::SyncCommentBundle b;
    b.Comment.ID = r.text(0);
    b.Comment.EntityType = r.text(1);
    b.Comment.TaskUUID = r.text(2);
    b.Comment.Content = r.text(3);
    b.Comment.EditCount = r.int64(4);
    b.Comment.Deleted = r.int64(5);
    b.Comment.CreatedAt = r.int64(6);
    b.Comment.UpdatedAt = r.int64(7);
    b.HLC = domain::HLC{r.int64(8), static_cast<int32_t>(r.int64(9)), r.text(10)};
    b.State = r.int64(11);
    b.ChangeID = r.text(12);
    out.push_back(std::move(b));
  }
  return out;
}

// Marks all comments in one transaction and stops at the first failing update. The change id in
// the WHERE guards edits made during the push: if a comment was sent with id "a" and now has id
// "b", the update matches no row, sync_state stays 1 and the comment is listed again. The row
// count is not checked, so such a miss is no error.
base::Status markComments(const base::Ctx& ctx, Db& db, const std::vector<domain::SyncedComment>& done,
                          int64_t state) {
  if (done.empty()) return {};
  return db.transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& c : done) {
      auto r = tx.exec(ctx, "UPDATE task_comments SET sync_state = ? WHERE uuid = ? AND sync_change_id = ?",
                       {state, c.UUID, c.ChangeID});
      if (!r) return base::Fail(r.error());
    }
    return {};
  });
}

}  // namespace

base::Result<std::vector<domain::SyncCommentBundle>> TaskRepo::ListPendingSyncComments(const base::Ctx& ctx,
                                                                                       int limit) {
  return listPendingComments(ctx, *db_, "", limit);
}

base::Result<std::vector<domain::SyncCommentBundle>> TaskRepo::ListPendingSyncCommentsOfType(
    const base::Ctx& ctx, std::string_view entityType, int limit) {
  // Without this return an empty type would drop the filter and list the comments of every type.
  if (entityType.empty()) return std::vector<domain::SyncCommentBundle>{};
  return listPendingComments(ctx, *db_, entityType, limit);
}

// Covers all entity types and deleted comments, the same rows ListPendingSyncComments would return
// without its limit.
base::Result<int64_t> TaskRepo::CountPendingSyncComments(const base::Ctx& ctx) {
  return db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM task_comments WHERE sync_state = 1");
}

base::Result<int64_t> TaskRepo::CountPendingSyncCommentsForTasks(const base::Ctx& ctx) {
  return db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM task_comments WHERE entity_type = 'task' AND sync_state = 1");
}

base::Status TaskRepo::MarkCommentsSynced(const base::Ctx& ctx, const std::vector<domain::SyncedComment>& done) {
  return markComments(ctx, *db_, done, 0);
}

// State -1 differs from 0 but has the same effect on the pending queries: they ask for 1, so the
// comment is not offered again while it keeps this state.
base::Status TaskRepo::MarkCommentsSkipped(const base::Ctx& ctx, const std::vector<domain::SyncedComment>& done) {
  return markComments(ctx, *db_, done, -1);
}

// Returns true only if a row was written. An empty uuid, a stamp that is not newer and a deletion
// of an unknown comment all give false without an error. An update replaces the deletion state as
// well: a deleted comment gets the remote update time as deleted_at, and for a live one the CASE
// has no ELSE and yields NULL, which brings back a comment deleted here.
base::Result<bool> TaskRepo::ApplyRemoteComment(const base::Ctx& ctx, const domain::RemoteComment& remote) {
  if (remote.UUID.empty()) return false;
  auto log = tclog::WithContext(ctx);
  bool changed = false;
  // Reading the stored stamp and writing the row share one transaction, so the comparison holds
  // for the row that is then written.
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto local = tx.queryAll(ctx, "SELECT hlc_ms, hlc_counter, hlc_node FROM task_comments WHERE uuid = ?",
                             {remote.UUID});
    if (!local) {
      log.Error("task_repo apply remote comment read local hlc failed", "uuid", remote.UUID, "error", local.error());
      return base::Fail(local.error());
    }
    if (!local->empty()) {
      const OwnedRow& r = local->front();
      const domain::HLC stored{r.int64(0), static_cast<int32_t>(r.int64(1)), r.text(2)};
      // An equal stamp also ends here, so a comment pulled twice is written once and the second
      // call returns false.
      if (remote.HLC.Compare(ctx, stored) <= 0) return {};  // not newer: the local row stays
    }
    // The deletion time only for a deleted comment, chosen in the statement: GCC 12 takes an
    // optional bound here for maybe uninitialised.
    auto up = tx.exec(ctx,
                      "UPDATE task_comments SET task_uuid = ?, content = ?, edit_count = ?, "
                      "deleted_at = CASE WHEN ? THEN ? END, "
                      "updated_at = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ? WHERE uuid = ?",
                      {remote.TaskUUID, remote.Content, remote.EditCount, remote.Deleted, remote.UpdatedAtMS,
                       remote.UpdatedAtMS, remote.HLC.MS, remote.HLC.Counter, remote.HLC.Node, remote.UUID});
    if (!up) {
      log.Error("task_repo apply remote comment update failed", "uuid", remote.UUID, "error", up.error());
      return base::Fail(up.error());
    }
    // The update doubles as the test for existence: SQLite counts matched rows even when no value
    // changes, so 0 means the uuid is not stored and the insert below is needed.
    if (up->rowsAffected > 0) {
      changed = true;
      return {};
    }
    if (remote.Deleted) return {};  // a deletion of a comment never seen here
    const std::string type = remote.EntityType.empty() ? std::string(domain::kEntityTask) : remote.EntityType;
    // The new row starts with sync_state 0, which keeps a pulled comment out of the next push.
    // deleted_at can be a fixed NULL because deletions have returned above.
    auto in = tx.exec(ctx,
                      "INSERT INTO task_comments (uuid, entity_type, task_uuid, content, edit_count, deleted_at, "
                      "created_at, updated_at, hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id) "
                      "VALUES (?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, 0, '')",
                      {remote.UUID, type, remote.TaskUUID, remote.Content, remote.EditCount, remote.CreatedAtMS,
                       remote.UpdatedAtMS, remote.HLC.MS, remote.HLC.Counter, remote.HLC.Node});
    if (!in) {
      log.Error("task_repo apply remote comment insert failed", "uuid", remote.UUID, "error", in.error());
      return base::Fail(in.error());
    }
    changed = true;
    return {};
  });
  if (!st) return base::Fail(st.error());
  return changed;
}

}  // namespace vostrel::sqlite
