/*
 * Moves tasks within the tree and keeps root, depth, display number and archive flag in step with
 * the new place. MoveSubtree first reads the old and new positions and works out the new root and
 * the shift in depth. Then, in one transaction, it gathers the subtree, reserves the numbers it
 * needs in one range, rewrites the moved row and its descendants, recomputes depths and takes over
 * the parent's archive flag. moveRowsToRootTx is narrower: it changes only root and number of the
 * listed rows, through an executor the caller passes in.
 */
#include <string>
#include <vector>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// One gathered row of a moved subtree.
struct nodeInfo {
  std::string uuid;
  std::optional<std::string> parentUUID;
  // Depth as stored before the move; the shift is added to it later.
  int64_t depth = 0;
};

// The rows of a subtree, breadth first from the moved task, each once (a
// damaged tree with a cycle ends), no further than the depth walks go.
constexpr std::string_view kGatherSubtree =
    "WITH RECURSIVE sub(task_uuid, lvl) AS ("
    "SELECT task_uuid, 0 FROM task_tree WHERE task_uuid = ? "
    "UNION SELECT tt.task_uuid, s.lvl + 1 FROM task_tree tt JOIN sub s ON tt.parent_task_uuid = s.task_uuid "
    "WHERE s.lvl < ?) "
    "SELECT tt.task_uuid, tt.parent_task_uuid, tt.depth FROM task_tree tt "
    "JOIN (SELECT task_uuid, MIN(lvl) AS lvl FROM sub GROUP BY task_uuid) s ON s.task_uuid = tt.task_uuid "
    "ORDER BY s.lvl, tt.sort_order, tt.id";

}  // namespace

// Rows already in newRoot keep their number, the others get consecutive ones in the order of
// uuids. With a, b, c, where b is already there, and a range starting at 8, a gets 8 and c gets 9.
// Parent and depth are left alone. List a uuid once: the roots are read before the first update,
// so a repeat takes two numbers and keeps the later.
base::Status moveRowsToRootTx(const base::Ctx& ctx, Executor& tx, DisplayAllocator& alloc, std::string_view newRoot,
                              const std::vector<std::string>& uuids) {
  std::vector<std::string> moving;
  for (const auto& uuid : uuids) {
    auto root = tx.scalar<std::string>(ctx, "SELECT root_task_uuid FROM task_tree WHERE task_uuid = ?", {uuid});
    if (!root) return base::Fail(base::Errorf("read root of %s: %w", uuid, root.error()));
    if (*root != newRoot) moving.push_back(uuid);
  }
  if (moving.empty()) return {};
  // Numbered before any row arrives, so the run is free in the new root.
  auto range = alloc.Allocate(ctx, tx, newRoot, static_cast<int64_t>(moving.size()));
  if (!range) return base::Fail(base::Errorf("allocate display range: %w", range.error()));
  int64_t number = range->Start;
  for (const auto& uuid : moving) {
    // An error here can come after earlier rows were changed, so the caller must not commit what
    // was done so far.
    if (auto r = tx.exec(ctx, "UPDATE task_tree SET root_task_uuid = ?, display_id = ? WHERE task_uuid = ?",
                         {newRoot, number++, uuid});
        !r)
      return base::Fail(base::Errorf("move %s into root %s: %w", uuid, newRoot, r.error()));
  }
  return {};
}

base::Status TaskRepo::MoveSubtree(const base::Ctx& ctx, std::string_view taskUUID,
                                   const std::optional<std::string>& newParentUUID) {
  auto log = tclog::WithContext(ctx);
  // An empty parent uuid means the same as none: promote to root.
  const std::optional<std::string> newParent =
      newParentUUID && !newParentUUID->empty() ? newParentUUID : std::optional<std::string>{};

  if (newParent) {
    auto inbox = db_->scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = ?", {"inbox_task_uuid"});
    if (inbox && !inbox->empty() && *inbox == taskUUID) {
      log.Error("MoveSubtree BLOCKED: cannot move Inbox under a parent", "inboxUUID", *inbox, "newParentUUID",
                *newParent);
      return base::Fail(base::Error("cannot reparent the Inbox root task"));
    }
  }
  log.Info("MoveSubtree start", "taskUUID", taskUUID, "newParentUUID", newParent ? *newParent : "nil(root)");

  auto current = GetTreeInfo(ctx, taskUUID);
  if (!current) {
    log.Error("task_repo move subtree get current tree info failed", "taskUUID", taskUUID, "error", current.error());
    return base::Fail(base::Errorf("get current tree info: %w", current.error()));
  }
  log.Info("MoveSubtree current info", "taskUUID", taskUUID, "depth", current->Depth, "rootTaskUUID",
           current->RootTaskUUID, "currentParent", current->ParentTaskUUID, "displayID", current->DisplayID);

  std::string newRoot;
  int64_t newDepth = 0;
  if (newParent) {
    auto parent = GetTreeInfo(ctx, *newParent);
    if (!parent) {
      log.Error("task_repo move subtree get parent tree info failed", "parentUUID", *newParent, "error",
                parent.error());
      return base::Fail(base::Errorf("get parent tree info: %w", parent.error()));
    }
    newRoot = parent->RootTaskUUID;
    newDepth = parent->Depth + 1;
    log.Info("MoveSubtree target parent info", "parentUUID", *newParent, "parentDepth", parent->Depth, "parentRoot",
             parent->RootTaskUUID, "newDepth", newDepth);
  } else {
    newRoot = std::string(taskUUID);
    log.Info("MoveSubtree promoting to root", "taskUUID", taskUUID);
  }
  // Also true when a task that is already its own root is promoted again; no number is allocated
  // then.
  const bool sameRoot = newRoot == current->RootTaskUUID;
  // Going from depth 3 to below a parent at depth 0, the task lands at 1, a delta of -2, and its
  // child goes from 4 to 2.
  const int64_t depthDelta = newDepth - current->Depth;
  log.Info("MoveSubtree calculated", "depthDelta", depthDelta, "sameRoot", sameRoot, "newRootUUID", newRoot);

  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    std::vector<nodeInfo> nodes;
    {
      // UNION drops only equal pairs of uuid and level, so in a cycle it is the level limit that
      // ends the walk, and MIN(lvl) then leaves one row per task. The enclosing block ends the
      // cursor before the updates below write to task_tree.
      auto rows = tx.query(ctx, kGatherSubtree, {taskUUID, kTreeWalkLevels});
      if (!rows) {
        log.Error("task_repo move subtree query subtree failed", "taskUUID", taskUUID, "error", rows.error());
        return base::Fail(base::Errorf("query subtree: %w", rows.error()));
      }
      while (true) {
        auto more = rows->next();
        if (!more) {
          log.Error("task_repo move subtree rows error", "taskUUID", taskUUID, "error", more.error());
          return base::Fail(more.error());
        }
        if (!*more) break;
        nodeInfo n;
        if (auto s = rows->row().scan(n.uuid, n.parentUUID, n.depth); !s) {
          log.Error("task_repo move subtree scan node failed", "taskUUID", taskUUID, "error", s.error());
          return s;
        }
        nodes.push_back(std::move(n));
      }
    }
    log.Info("MoveSubtree subtree nodes gathered", "taskUUID", taskUUID, "nodeCount", nodes.size());
    const auto total = static_cast<int64_t>(nodes.size());

    // How many numbers the new root must supply. Moving 3 rows below a parent in another root
    // takes 3. Promoting the same 3 takes 2, since the moved task gets 0. Within one root the rows
    // keep their numbers, and 1 is needed only if the moved task has none yet.
    int64_t need = 0;
    if (newParent)
      need = !sameRoot ? total : (current->DisplayID ? 0 : 1);
    else if (!sameRoot)
      need = total - 1;
    int64_t start = 0;
    if (need > 0) {
      auto range = allocator().Allocate(ctx, tx, newRoot, need);
      if (!range) {
        log.Error("task_repo move subtree allocate display range failed", "taskUUID", taskUUID, "newRoot", newRoot, "n",
                  need, "error", range.error());
        return base::Fail(base::Errorf("allocate display range: %w", range.error()));
      }
      start = range->Start;
      log.Info("MoveSubtree allocated display range", "taskUUID", taskUUID, "newRoot", newRoot, "start", range->Start,
               "end", range->End, "n", need);
    }

    int64_t displayID = 0;
    // Counts the numbers of the range already used, so descendants carry on behind the moved task:
    // with start 41 it gets 41 and they get 42 and 43. On promotion none is used yet and the first
    // descendant gets start itself.
    int64_t handedOut = 0;
    if (!newParent) {
      displayID = 0;
    } else if (!sameRoot) {
      displayID = start;
      handedOut = 1;
    } else if (current->DisplayID) {
      displayID = *current->DisplayID;
    } else {
      displayID = start;
      handedOut = 1;
    }
    // The only row whose parent changes; descendants stay attached through their own parent links.
    if (auto r = tx.exec(ctx,
                         "UPDATE task_tree SET parent_task_uuid = ?, root_task_uuid = ?, depth = ?, display_id = ? "
                         "WHERE task_uuid = ?",
                         {newParent, newRoot, newDepth, displayID, taskUUID});
        !r) {
      log.Error("task_repo move subtree update moved node failed", "taskUUID", taskUUID, "rootTaskUUID", newRoot,
                "displayID", displayID, "error", r.error());
      return base::Fail(base::Errorf("update moved node: %w", r.error()));
    }
    log.Info("MoveSubtree updated moved node", "taskUUID", taskUUID, "newDepth", newDepth, "newRoot", newRoot,
             "displayID", displayID);

    for (const nodeInfo& n : nodes) {
      if (n.uuid == taskUUID) continue;
      const int64_t depth = n.depth + depthDelta;
      if (!sameRoot) {
        // The nodes come breadth first, so numbers rise level by level, and within a level by
        // sort_order.
        const int64_t number = start + handedOut++;
        log.Info("MoveSubtree updating descendant (crossRoot)", "uuid", n.uuid, "oldDepth", n.depth, "newDepth", depth,
                 "newRoot", newRoot, "newDisplayID", number);
        if (auto r =
                tx.exec(ctx, "UPDATE task_tree SET root_task_uuid = ?, depth = ?, display_id = ? WHERE task_uuid = ?",
                        {newRoot, depth, number, n.uuid});
            !r) {
          log.Error("task_repo move subtree update descendant failed", "descendant", n.uuid, "rootTaskUUID", newRoot,
                    "displayID", number, "error", r.error());
          return base::Fail(base::Errorf("update descendant %s: %w", n.uuid, r.error()));
        }
      } else {
        log.Info("MoveSubtree updating descendant (sameRoot)", "uuid", n.uuid, "oldDepth", n.depth, "newDepth", depth);
        if (auto r = tx.exec(ctx, "UPDATE task_tree SET depth = ? WHERE task_uuid = ?", {depth, n.uuid}); !r) {
          log.Error("task_repo move subtree update descendant failed", "descendant", n.uuid, "error", r.error());
          return base::Fail(base::Errorf("update descendant %s: %w", n.uuid, r.error()));
        }
      }
    }

    // Has to follow the updates above: it is given newRoot, and the moved rows carry that root
    // only from then on.
    if (auto n = RecomputeDepthsTx(ctx, tx, newRoot); !n) {
      log.Error("MoveSubtree recompute depths failed", "newRoot", newRoot, "error", n.error());
      return base::Fail(base::Errorf("recompute depths: %w", n.error()));
    }

    if (newParent) {
      auto rows = tx.queryAll(ctx, "SELECT is_archive FROM tasks WHERE uuid = ?", {*newParent});
      if (!rows) return base::Fail(base::Errorf("probe new parent archive state: %w", rows.error()));
      const int64_t archived = rows->empty() ? 0 : rows->front().int64(0);
      std::vector<std::string> uuids;
      uuids.reserve(nodes.size());
      for (const nodeInfo& n : nodes) uuids.push_back(n.uuid);
      // The subtree takes the parent's state in either direction: below an archived parent it is
      // archived, below an active one it is brought back. The first bind sets the value, the
      // second skips rows that already have it. A promotion to root does not get here and leaves
      // the flags as they are.
      if (auto r = tx.execChunked(ctx, "UPDATE tasks SET is_archive = ? WHERE is_archive <> ? AND uuid IN ?", In(uuids),
                                  {archived, archived});
          !r)
        return base::Fail(base::Errorf("inherit archive on move: %w", r.error()));
    }
    return {};
  });
}

}  // namespace vostrel::sqlite
