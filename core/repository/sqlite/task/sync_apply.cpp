// Writing a pulled task: the row, the comments of a task the server deleted,
// references, tags with their counts, a display number another local task
// holds, and the tree row, all in one transaction.
#include <set>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/repository/tag_uuids.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/tag/tag_set.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// An unset date becomes NULL in the table, not the millisecond value of the zero time.
std::optional<int64_t> storedDate(const domain::UnixTime& t) {
  if (t.IsZero()) return std::nullopt;
  return t.UnixMilli();
}

// The row stamp stored for a pulled bundle: the latest of its row stamp and
// every field stamp that parses.
domain::HLC effectiveRowStamp(const base::Ctx& ctx, const domain::SyncTaskBundle& b) {
  // With a row stamp at 100 and field stamps at 90 and 120, the result is the one at 120. The row
  // is thus never stored as older than one of its readable fields.
  domain::HLC out = b.Meta.HLC;
  for (const auto& [key, text] : b.Meta.FieldHLC) {
    if (text.empty()) continue;
    auto h = domain::ParseHLC(ctx, text);
    if (!h) {
      tclog::WithContext(ctx).Warn("task_repo apply remote task parse field hlc failed", "uuid", b.Task.UUID, "stamp",
                                   text, "error", h.error());
      // A stamp that cannot be parsed is logged and left out of the comparison, so one bad field
      // does not stop the whole task from being applied.
      continue;
    }
    if (h->Compare(ctx, out) > 0) out = *h;
  }
  return out;
}

// Returns the combined list sorted and without duplicates. The tag writers use it to find the tags
// whose counts may have changed, as a removed tag needs a recount as much as an added one.
std::vector<std::string> unionOf(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::set<std::string> s(a.begin(), a.end());
  s.insert(b.begin(), b.end());
  return {s.begin(), s.end()};
}

}  // namespace

// Runs several writes in one outer transaction and commits whatever succeeded. The callback's
// error is kept aside while the transaction is told all went well, then returned after the commit.
// A caller that gets an error must therefore not assume that nothing was stored.
base::Status TaskRepo::WriteBatch(const base::Ctx& ctx, const std::function<base::Status()>& fn) {
  // Each write inside opens a savepoint of this transaction; the prefix that
  // succeeded is committed even when a later write failed.
  base::Status inner;
  auto st = db_->transaction(ctx, [&](Tx&) -> base::Status {
    inner = fn();
    return {};
  });
  // A failure of the transaction itself comes first, because then even the writes that succeeded
  // inside are gone.
  if (!st) return st;
  return inner;
}

// Overwrites the local task with the bundle. Local stamps are not compared here, so the caller
// must already have settled that this version is the one to keep. Any error undoes the row,
// comments, references, tags and tree together.
base::Status TaskRepo::ApplyRemoteTask(const base::Ctx& ctx, const domain::SyncTaskBundle& bundle) {
  const std::string& uuid = bundle.Task.UUID;
  if (uuid.empty()) return base::Fail("apply remote task: bundle 或 uuid 为空");
  auto log = tclog::WithContext(ctx);
  const std::string fieldHLC =
      encodeFieldHLC(FieldStamps(bundle.Meta.FieldHLC.begin(), bundle.Meta.FieldHLC.end()));
  const domain::HLC row = effectiveRowStamp(ctx, bundle);
  // A displaced holder may need a stamp of its own; the clock is built before
  // the transaction, since building it reads through the connection.
  domain::HLC fresh;
  // This is the same condition that guards resolveDisplayConflictTx below. The two must stay
  // alike, or a displaced task could be queued with an empty stamp.
  if (bundle.Tree.DisplayID && !bundle.Tree.RootTaskUUID.empty()) {
    auto clock = clockOf(ctx);
    if (!clock) return base::Fail(clock.error());
    fresh = (*clock)->Now(ctx);
  }
  const domain::Task& t = bundle.Task;
  const std::optional<int64_t> completedAt =
      t.CompletedAt.IsSet() ? std::optional<int64_t>(t.CompletedAt.Time.UnixMilli()) : std::nullopt;
  const std::optional<std::string> assignee =
      t.AssigneeUUID.empty() ? std::nullopt : std::optional<std::string>(t.AssigneeUUID);
  const std::optional<int64_t> deletedAt = t.DeletedAt.Millis();

  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto fail = [&](std::string_view line, const base::Error& e) {
      log.Error(line, "uuid", uuid, "error", e);
      return base::Fail(e);
    };
    // Read before the UPDATE overwrites deleted_at; afterwards a new deletion could not be told
    // from one applied earlier.
    auto was = tx.queryAll(ctx, "SELECT deleted_at IS NOT NULL FROM tasks WHERE uuid = ?", {uuid});
    if (!was) return fail("task_repo apply remote task read local deleted_at failed", was.error());
    const bool wasDeleted = !was->empty() && was->front().int64(0) != 0;

    // An existing row keeps its sync_state, sync_change_id and created_at, none of which are set
    // here. Only a newly inserted row gets state 0 and the bundle's change id.
    auto up = tx.exec(ctx,
                      "UPDATE tasks SET title = ?, description = ?, status = ?, priority = ?, progress = ?, star = ?, "
                      "date_lock = ?, start_date = ?, due_date = ?, completed_at = ?, points_centi = ?, "
                      "assignee_uuid = ?, updated_at = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, field_hlc = ?, "
                      "deleted_at = ? WHERE uuid = ?",
                      {t.Title, t.Description, static_cast<int64_t>(t.Status), t.Priority, t.Progress,
                       t.Star ? 1 : 0, static_cast<int64_t>(t.DateLock), storedDate(t.StartDate),
                       storedDate(t.DueDate), completedAt, t.PointsCenti, assignee, t.UpdatedAt, row.MS, row.Counter,
                       row.Node, fieldHLC, deletedAt, uuid});
    if (!up) return fail("task_repo apply remote task update failed", up.error());
    // SQLite counts matched rows even when the values are the same, so zero means that the uuid is
    // not in the table yet.
    if (up->rowsAffected == 0) {
      auto in = tx.exec(ctx,
                        "INSERT INTO tasks (uuid, title, description, status, priority, progress, star, date_lock, "
                        "start_date, due_date, completed_at, points_centi, assignee_uuid, created_at, updated_at, "
                        "hlc_ms, hlc_counter, hlc_node, field_hlc, deleted_at, sync_state, sync_change_id) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
                        {uuid, t.Title, t.Description, static_cast<int64_t>(t.Status), t.Priority, t.Progress,
                         t.Star ? 1 : 0, static_cast<int64_t>(t.DateLock), storedDate(t.StartDate),
                         storedDate(t.DueDate), completedAt, t.PointsCenti, assignee, t.CreatedAt, t.UpdatedAt,
                         row.MS, row.Counter, row.Node, fieldHLC, deletedAt, bundle.Meta.ChangeID});
      if (!in) return fail("task_repo apply remote task insert failed", in.error());
    }
    // Runs only when the task goes from live or unknown to deleted, so pulling the same deleted
    // task again does not cascade a second time. The comments get the bundle's own row stamp, not
    // the raised one stored on the task.
    if (deletedAt && !wasDeleted) {
      auto n = cascadeCommentDeletionsTx(ctx, tx, {uuid}, bundle.Meta.HLC);
      if (!n) return fail("task_repo apply remote task cascade comments failed", n.error());
    }
    if (auto st = syncReferencesTx(ctx, tx, uuid, t.Description); !st)
      return fail("task_repo apply remote task sync references failed", st.error());

    // An absent list leaves the local tags alone, while a present but empty one removes them all.
    if (bundle.TagUUIDs) {
      // The old tags have to be collected before the DELETE below, or the removed ones would be
      // missing from the recount.
      std::vector<std::string> old;
      auto oldSt = tx.each(ctx, "SELECT tag_uuid FROM task_tags WHERE task_uuid = ?", {uuid},
                           [&](const Row& r) -> base::Status {
                             old.push_back(r.text(0));
                             return {};
                           });
      if (!oldSt) return fail("task_repo apply remote task read old tags failed", oldSt.error());
      const std::vector<std::string> tags = repository::normalizeTagUUIDs(*bundle.TagUUIDs);
      if (auto d = tx.exec(ctx, "DELETE FROM task_tags WHERE task_uuid = ?", {uuid}); !d)
        return fail("task_repo apply remote task delete old tags failed", d.error());
      const int64_t now = domain::NowStorage(ctx);
      for (const auto& tag : tags) {
        auto r = tx.exec(ctx, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES (?, ?, ?)",
                         {uuid, tag, now});
        if (!r) {
          log.Error("task_repo apply remote task insert tag failed", "uuid", uuid, "tagUUID", tag, "error", r.error());
          return base::Fail(r.error());
        }
      }
      // Stays an empty stamp when the bundle has none for its tags or has one that does not parse;
      // the edges are still written in that case.
      domain::HLC tagStamp;
      if (auto it = bundle.Meta.FieldHLC.find("tag_uuids"); it != bundle.Meta.FieldHLC.end() && !it->second.empty()) {
        if (auto h = domain::ParseHLC(ctx, it->second)) {
          tagStamp = *h;
        } else {
          log.Warn("task_repo apply remote task parse tag stamp failed", "uuid", uuid, "stamp", it->second, "error",
                   h.error());
        }
      }
      if (auto st = replaceTaskTagEdgesTx(ctx, tx, uuid, tags, tagStamp, now); !st)
        return fail("task_repo apply remote task write tag edges failed", st.error());
      // Comes after the tag rows are replaced, so the refresh sees the new links. With old tags a
      // and b and new tags b and c, all three are refreshed.
      if (auto st = refreshTagCountsTx(ctx, tx, unionOf(old, tags)); !st)
        return fail("task_repo apply remote task refresh tag counts failed", st.error());
    }

    const domain::TaskTreeInfo& tree = bundle.Tree;
    // The number must be freed before the tree row is written, or two tasks of the root would hold
    // it at once.
    if (tree.DisplayID && !tree.RootTaskUUID.empty()) {
      if (auto st = resolveDisplayConflictTx(ctx, tx, tree.RootTaskUUID, *tree.DisplayID, uuid, fresh); !st) return st;
    }
    // A new tree row uses the task's uuid as its own. On a conflict that uuid is not among the
    // updated columns, so an existing tree row keeps the one it has.
    auto tr = tx.exec(ctx,
                      "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, "
                      "display_id, did_offline) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT(task_uuid) DO UPDATE SET root_task_uuid = excluded.root_task_uuid, "
                      "parent_task_uuid = excluded.parent_task_uuid, depth = excluded.depth, "
                      "sort_order = excluded.sort_order, display_id = excluded.display_id, "
                      "did_offline = excluded.did_offline",
                      {uuid, uuid, tree.RootTaskUUID, tree.ParentTaskUUID, tree.Depth, tree.SortOrder, tree.DisplayID,
                       tree.DidOffline});
    if (!tr) return fail("task_repo apply remote task tree upsert failed", tr.error());
    return {};
  });
}

// Makes number n of the root available to the pulled task, which wins over any holder but a root
// row. The other holder either loses its number and is queued for upload, or moves to a free one.
// The query does not filter on deletion, so a deleted task is displaced like a live one.
base::Status TaskRepo::resolveDisplayConflictTx(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID,
                                                int64_t n, std::string_view pulledUUID, const domain::HLC& fresh) {
  auto log = tclog::WithContext(ctx);
  auto holders = tx.queryAll(ctx,
                             "SELECT tt.task_uuid, t.sync_state, t.hlc_node, tt.depth FROM task_tree tt "
                             "JOIN tasks t ON t.uuid = tt.task_uuid "
                             "WHERE tt.root_task_uuid = ? AND tt.display_id = ? AND tt.task_uuid <> ? LIMIT 1",
                             {rootUUID, n, pulledUUID});
  if (!holders) return base::Fail(holders.error());
  // Nothing to do when the number is free or when the pulled task already holds it, since the
  // query leaves that task out.
  if (holders->empty()) return {};
  const OwnedRow& h = holders->front();
  const std::string holder = h.text(0);
  const int64_t state = h.int64(1);
  const std::string node = h.text(2);
  // Depth 0 is the root's own row, which is never renumbered. The error undoes the whole
  // transaction, so the pulled task is not stored either.
  if (h.int64(3) == 0)
    return base::Fail(base::Errorf("%w: root=%s display_id=%d 占用者是根行=%s 远端行=%s",
                                   repository::ErrRemoteDisplayConflict(), rootUUID, n, holder, pulledUUID));
  // A pending holder takes the path below even without a node, so it is given a new number instead
  // of losing its old one.
  if (state != 1 && node.empty()) {
    // Never stamped: it loses the number and goes out again under a stamp and
    // change id of its own (a zero row stamp would fail the push's check, an
    // old change id would be taken for a push the server has seen).
    auto r = tx.exec(ctx, "UPDATE task_tree SET display_id = NULL, did_offline = 0 WHERE task_uuid = ?", {holder});
    if (!r) return base::Fail(r.error());
    auto s = tx.exec(ctx,
                     "UPDATE tasks SET sync_state = 1, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_change_id = ? "
                     "WHERE uuid = ?",
                     {fresh.MS, fresh.Counter, fresh.Node, base::NanoId(21), holder});
    if (!s) return base::Fail(s.error());
    log.Warn("task_repo apply remote task cleared legacy occupant display id", "root", rootUUID, "old", n, "occupant",
             holder, "remote", pulledUUID);
    return {};
  }
  // The holder still has n at this point, so the allocator cannot hand the same number back. If
  // the root holds 1, 2 and 3 and the pulled task wants 3, the holder moves to 4. The order of
  // allocating first and updating second must stay.
  auto range = allocator().Allocate(ctx, tx, rootUUID, 1);
  if (!range) return base::Fail(base::Errorf("allocate display range for displaced occupant: %w", range.error()));
  // Only the tree row changes here. The holder's sync state, stamp and change id stay as they
  // were, and did_offline records that the number was given out locally.
  auto r = tx.exec(ctx, "UPDATE task_tree SET display_id = ?, did_offline = 1 WHERE task_uuid = ?",
                   {range->Start, holder});
  if (!r) return base::Fail(r.error());
  log.Warn(state == 1 ? "task_repo apply remote task renumbered pending occupant"
                      : "task_repo apply remote task moved clean occupant display id",
           "root", rootUUID, "old", n, "new", range->Start, "occupant", holder, "remote", pulledUUID);
  return {};
}

// Replaces a task's tags under the caller's stamp. The stamped edges, the task_tags rows and the
// tag counts change in one transaction, so they cannot drift apart if a step fails.
base::Status TaskRepo::ReplaceTaskTagEdges(const base::Ctx& ctx, std::string_view taskUUID,
                                           const std::vector<std::string>& tagUUIDs, const domain::HLC& stamp) {
  if (taskUUID.empty()) return base::Fail("replace task tag edges: taskUUID 为空");
  auto log = tclog::WithContext(ctx);
  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // Read first, because mirrorTaskTagsTx rewrites the table this comes from and the tags taken
    // off would no longer be known.
    std::vector<std::string> old;
    auto oldSt = tx.each(ctx, "SELECT tag_uuid FROM task_tags WHERE task_uuid = ?", {taskUUID},
                         [&](const Row& r) -> base::Status {
                           old.push_back(r.text(0));
                           return {};
                         });
    if (!oldSt) {
      log.Error("task_repo replace task tag edges read old failed", "uuid", taskUUID, "error", oldSt.error());
      return oldSt;
    }
    // One time is shared by the edges and their mirror, so both carry the same moment.
    const int64_t now = domain::NowStorage(ctx);
    if (auto st = replaceTaskTagEdgesTx(ctx, tx, taskUUID, tagUUIDs, stamp, now); !st) {
      log.Error("task_repo replace task tag edges write truth failed", "uuid", taskUUID, "error", st.error());
      return st;
    }
    if (auto st = mirrorTaskTagsTx(ctx, tx, taskUUID, tagUUIDs, now); !st) {
      log.Error("task_repo replace task tag edges mirror failed", "uuid", taskUUID, "error", st.error());
      return st;
    }
    // Last, so that the refresh works on the finished tag rows. It covers old and new tags alike;
    // with an empty new list it still refreshes those that were removed.
    if (auto st = refreshTagCountsTx(ctx, tx, unionOf(old, tagUUIDs)); !st) {
      log.Error("task_repo replace task tag edges refresh counts failed", "uuid", taskUUID, "error", st.error());
      return st;
    }
    return {};
  });
}

}  // namespace vostrel::sqlite
