/*
 * Creates a task and its tree row in one transaction. The task row goes in first, already carrying
 * its sync stamp, then its references, the optional link to a predecessor, the archive flag taken
 * over from the parent, and last the tree row with its display number. A failed step returns from
 * the transaction body, so later steps do not run. The passed task is also output: blanks are
 * filled in along the way and the tree fields are copied back at the end.
 */
#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

// rootUUID and depth are stored as passed and not checked against the parent, so the caller has to
// derive them from the parent's tree row: under a parent at depth 2 it passes depth 3 and that
// parent's root.
base::Status TaskRepo::CreateTreeTask(const base::Ctx& ctx, domain::Task& task, std::string_view rootUUID,
                                      const std::optional<std::string>& parentUUID, int64_t depth,
                                      const std::vector<repository::TaskWriteOption>& opts) {
  auto log = tclog::WithContext(ctx);
  auto clock = clockOf(ctx);
  if (!clock) {
    log.Error("task_repo create tree task get clock failed", "error", clock.error());
    return base::Fail(clock.error());
  }
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto fail = [&](std::string_view msg, const base::Error& e, auto&&... kv) {
      log.Error(tclog::Msg(msg), kv..., "error", e);
      return base::Fail(e);
    };
    const repository::TaskWriteConfig cfg = repository::ApplyTaskWriteOptions(opts);

    // One reading of the time serves both blank timestamps and the dependency row; timestamps the
    // caller has set are kept.
    const int64_t t = domain::NowStorage(ctx);
    if (task.CreatedAt == 0) task.CreatedAt = t;
    if (task.UpdatedAt == 0) task.UpdatedAt = t;
    if (task.UUID.empty()) {
      auto uuid = domain::NewNanoID();
      if (!uuid) return fail("task_repo create tree task generate uuid failed", uuid.error());
      task.UUID = *uuid;
    }
    // Zero counts as not given unless PointsGiven is set, so an explicit 0 stays 0 and an unset
    // one becomes 0.1.
    if (task.Points == 0 && !task.PointsGiven) task.Points = 0.1;

    // The row goes in with its sync stamp: stamped by a later update, its
    // stamp and state index entries would move and dirty a page more each.
    const domain::HLC stamp = (*clock)->Now(ctx);
    auto changeID = domain::NewNanoID();
    if (!changeID) return fail("task_repo create tree task generate change id failed", changeID.error());
    const ExtraColumn stampColumns[] = {{"hlc_ms", stamp.MS},       {"hlc_counter", int64_t{stamp.Counter}},
                                        {"hlc_node", stamp.Node},   {"field_hlc", BuildFieldHLC(ctx, stamp)},
                                        {"sync_state", int64_t{1}}, {"sync_change_id", *changeID}};
    if (auto s = Insert(ctx, tx, task, stampColumns); !s)
      return fail("task_repo create tree task insert failed", s.error(), "title", task.Title);
    if (auto s = syncReferencesTx(ctx, tx, task.UUID, task.Description); !s)
      return fail("task_repo create tree task sync references failed", s.error(), "uuid", task.UUID);

    if (cfg.LinkPredecessorUUID) {
      // The dependency row bears the same stamp as the task row but has a change id of its own.
      auto depUUID = domain::NewNanoID();
      if (!depUUID) return fail("task_repo create tree task generate dependency uuid failed", depUUID.error());
      auto depChangeID = domain::NewNanoID();
      if (!depChangeID)
        return fail("task_repo create tree task generate dependency change id failed", depChangeID.error());
      if (auto r = tx.exec(
              ctx,
              "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, type, created_at, "
              "updated_at, hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id, deleted_at_ms) "
              "VALUES (?, ?, ?, 'FS', ?, ?, ?, ?, ?, 1, ?, NULL)",
              {*depUUID, task.UUID, *cfg.LinkPredecessorUUID, t, t, stamp.MS, stamp.Counter, stamp.Node, *depChangeID});
          !r)
        return fail("task_repo create tree task link predecessor failed", r.error(), "task_uuid", task.UUID,
                    "predecessor_uuid", *cfg.LinkPredecessorUUID);
    }

    if (parentUUID) {
      // A parent without a task row counts as not archived.
      auto rows = tx.queryAll(ctx, "SELECT is_archive FROM tasks WHERE uuid = ?", {*parentUUID});
      if (!rows) return base::Fail(base::Errorf("probe parent archive state: %w", rows.error()));
      if (!rows->empty() && rows->front().int64(0) != 0) {
        if (auto r = tx.exec(ctx, "UPDATE tasks SET is_archive = 1 WHERE uuid = ?", {task.UUID}); !r)
          return base::Fail(base::Errorf("inherit archive from parent: %w", r.error()));
        log.Info("CreateTreeTask inherited archive from parent", "task_uuid", task.UUID, "parent_uuid", *parentUUID);
      }
    }

    // Without a parent and without a given root, the task is its own root.
    const std::string root = !parentUUID && rootUUID.empty() ? task.UUID : std::string(rootUUID);

    domain::TaskTreeInfo tree;
    tree.TaskUUID = task.UUID;
    tree.RootTaskUUID = root;
    tree.ParentTaskUUID = parentUUID;
    tree.Depth = depth;
    if (!parentUUID) {
      tree.DisplayID = 0;
    } else if (cfg.DeferDisplayID) {
      auto n = provisionalDisplayID(ctx, tx, root, depth, task.CreatedAt);
      if (!n) return fail("task_repo create tree task provisional display id failed", n.error(), "rootTaskUUID", root);
      // A result around an optional: the provisional number may be absent, and then DisplayID
      // stays empty and DidOffline is not set. MoveSubtree gives such a row a number when it moves
      // the row below a parent.
      if (*n) {
        tree.DisplayID = **n;
        tree.DidOffline = 1;
      }
    } else {
      auto n = assignDisplayID(ctx, tx, root);
      if (!n) return fail("task_repo create tree task assign display id failed", n.error());
      tree.DisplayID = *n;
    }
    if (auto s = Insert(ctx, tx, tree); !s)
      return fail("task_repo create tree task tree insert failed", s.error(), "uuid", task.UUID, "rootTaskUUID", root,
                  "displayIDDeferred", !tree.DisplayID.has_value());

    // Copied back only once the tree row is in, so a failed insert leaves these fields of task as
    // they were.
    task.RootTaskUUID = root;
    task.ParentTaskUUID = parentUUID;
    task.Depth = depth;
    task.SortOrder = 0;
    task.DisplayID = tree.DisplayID;
    task.DidOffline = tree.DidOffline;
    return {};
  });
}

}  // namespace vostrel::sqlite
