/*
 * Moves tasks to another parent, either one task up to the root level or a batch under a target,
 * and records what changed. Both routes end in moveSubtree, which performs the repository move,
 * logs it on the moved task and on the old and new parents, and stamps the parent field for user
 * moves. A batch is checked as a whole, reduced to its topmost tasks and then moved one by one, so
 * it can end partly done. Old parents are read before the move, since the stored task names the
 * new one afterwards. The callers of moveSubtree do the upward sync and the cloud push.
 */
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/base/gofmt.h"
#include "core/repository/errors.h"
#include "core/service/task_changes.h"
#include "core/service/task_rules.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Folds an absent parent and an empty uuid into one "no parent" value, so comparing "" with
// nullopt in moveSubtree does not look like a change of parent.
std::optional<std::string> nonEmpty(const std::optional<std::string>& p) {
  if (p && !p->empty()) return p;
  return std::nullopt;
}

// The number of the first task reference, none without one.
std::optional<int64_t> firstRefNumber(const RefSide& side) {
  // A parent that could not be read has a label without segments, so its log line carries no
  // number.
  for (const auto& s : side.Segments) {
    if (s.Type == "task_ref") return s.DisplayId;
  }
  return std::nullopt;
}

// The entry looks the same for a gained and a lost subtask; only the prefix already put into the
// side's text tells them apart.
domain::ChangeEntry subtaskEntry(const RefSide& side) {
  domain::ChangeEntry e;
  e.Field = "subtask";
  e.New = side.Text;
  e.NewSegments = side.Segments;
  return e;
}

}  // namespace

// Has no failure result: an unreadable parent is labelled with its raw uuid and a warning is
// logged, so a missing label cannot stop a move.
RefSide TaskService::parentLabel(const base::Ctx& ctx, const std::optional<std::string>& parentUUID) {
  auto p = nonEmpty(parentUUID);
  if (!p) return {"根任务", {}};
  auto parent = repo_->GetByUUID(ctx, *p);
  if (!parent) {
    tclog::WithContext(ctx).Warn("task_service parentLabel lookup failed", "parentUUID", *p, "error", parent.error());
    return {*p, {}};
  }
  return taskRefSide(parent->Title, parent->DisplayID.value_or(0), parent->UUID);
}

// Records the move in the history of one parent, not of the moved task. The root level has no task
// to hold such an entry, so a move to or from it writes on one side only.
void TaskService::writeSubtaskLog(const base::Ctx& ctx, const std::optional<std::string>& parentUUID,
                                  const RefSide& parentSide, const RefSide& movedSide, std::string_view prefixWord,
                                  std::string_view action, std::string_view movedUUID, std::string_view op) {
  auto p = nonEmpty(parentUUID);
  if (!p) return;
  auto side = prefixed(movedSide, std::string(prefixWord) + " ▶ ");
  tclog::WithContext(ctx).Info("[OP-LOG]", "task_uuid", *p, "displayId", firstRefNumber(parentSide), "action", action,
                               "moved_task_uuid", movedUUID, "moved_displayId", firstRefNumber(movedSide), "operator",
                               op);
  logChange(ctx,
            domain::NewEntityChangeLog(ctx, domain::kEntityTask, *p, {subtaskEntry(side)}, "app", std::string(op)));
}

// Fails only if the task cannot be read or the repository refuses the move. Once the move is
// stored, later problems with labels or the stamp are logged and the result is still success.
base::Status TaskService::moveSubtree(const base::Ctx& ctx, std::string_view uuid,
                                      const std::optional<std::string>& newParentUUID, std::string_view op) {
  auto log = tclog::WithContext(ctx);
  auto newParent = nonEmpty(newParentUUID);
  auto task = repo_->GetByUUID(ctx, uuid);
  if (!task) {
    log.Error("task_service moveSubtree get task failed", "uuid", uuid, "error", task.error());
    return base::Fail(task.error());
  }
  auto oldParent = nonEmpty(task->ParentTaskUUID);
  // Both labels are built before the move, so the log shows the parents as they were when the move
  // was asked for.
  auto oldLabel = parentLabel(ctx, oldParent);
  auto newLabel = parentLabel(ctx, newParent);
  bool unchanged = oldParent == newParent;

  if (auto st = repo_->MoveSubtree(ctx, uuid, newParent); !st) {
    log.Error("task_service moveSubtree failed", "uuid", uuid, "error", st.error());
    return st;
  }
  // The repository call above runs even for an unchanged parent, but such a call leaves no change
  // log and no stamp.
  if (unchanged) return {};

  log.Info("[OP-LOG]", "task_uuid", uuid, "displayId", task->DisplayID, "action", "move", "old_parent", oldLabel.Text,
           "new_parent", newLabel.Text, "operator", op);
  domain::ChangeEntry moved;
  moved.Field = "parentTaskUUID";
  moved.Old = oldLabel.Text;
  moved.New = newLabel.Text;
  moved.OldSegments = oldLabel.Segments;
  moved.NewSegments = newLabel.Segments;
  logChange(ctx, domain::NewEntityChangeLog(ctx, domain::kEntityTask, std::string(uuid), {std::move(moved)}, "app",
                                            std::string(op)));

  // The task is read again so that the parents' entries show its title and number as stored after
  // the move; the values read earlier serve if that read fails.
  std::string title = task->Title;
  int64_t number = task->DisplayID.value_or(0);
  if (auto after = repo_->GetByUUID(ctx, uuid)) {
    title = after->Title;
    number = after->DisplayID.value_or(0);
  } else {
    log.Error("task_service moveSubtree get moved task after move failed", "uuid", uuid, "error", after.error());
  }
  auto movedSide = taskRefSide(title, number, uuid);
  writeSubtaskLog(ctx, newParent, newLabel, movedSide, "新增子任务", "move_add_subtask", uuid, op);
  writeSubtaskLog(ctx, oldParent, oldLabel, movedSide, "移除子任务", "move_remove_subtask", uuid, op);

  // Only moves made as "user" are stamped. An unset syncWrites_ is turned into a failed status, so
  // it takes the same logged, non-fatal path as a failed stamp.
  if (op == "user") {
    base::Status st = syncWrites_ ? syncWrites_->StampFields(ctx, uuid, {"parent_uuid"})
                                  : base::Status(base::Fail("stamped writes are not set"));
    if (!st) log.Error("task_service moveSubtree stamp parent failed", "uuid", uuid, "error", st.error());
  }
  return {};
}

// The tree info is read before the move and kept, because syncUp needs the former parent, which
// the moved task no longer names. A task already at the root is an error here, not a silent
// success.
base::Status TaskService::PromoteToRoot(const base::Ctx& ctx, std::string_view uuid) {
  auto log = tclog::WithContext(ctx);
  auto info = repo_->GetTreeInfo(ctx, uuid);
  if (!info) {
    log.Error("task_service promote to root get tree info failed", "uuid", uuid, "error", info.error());
    return base::Fail(info.error());
  }
  if (!nonEmpty(info->ParentTaskUUID)) return base::Fail("task is already a root node");
  if (auto st = moveSubtree(ctx, uuid, std::nullopt, "user"); !st) {
    log.Error("task_service promote to root move subtree failed", "uuid", uuid, "error", st.error());
    return st;
  }
  syncUp(ctx, info->ParentTaskUUID);
  publish(ctx, "task_changed", uuid);
  requestCloudPush(ctx);
  log.Info("promote to root", "uuid", uuid);
  return {};
}

// Collects messages for the whole batch instead of stopping at the first bad task; an empty result
// means the batch may go ahead. Only an unreadable target ends the check at once, as nothing can
// be compared without it.
std::vector<std::string> TaskService::ValidateBatchMove(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                        std::string_view targetParentUUID, bool releaseTargetDeps) {
  std::vector<std::string> errs;
  auto target = repo_->GetByUUID(ctx, targetParentUUID);
  if (!target) return {"目标任务不存在"};
  auto targetInfo = repo_->GetTreeInfo(ctx, targetParentUUID);
  if (!targetInfo) return {"无法获取目标任务树信息"};

  for (const auto& uuid : uuids) {
    auto task = repo_->GetByUUID(ctx, uuid);
    if (!task) {
      errs.push_back(base::Sprintf("任务 %s 不存在", uuid));
      continue;
    }
    // A task already under the target needs no move, so the cycle, root and depth checks are
    // skipped for it.
    if (task->ParentTaskUUID && *task->ParentTaskUUID == targetParentUUID) continue;
    auto below = repo_->HasDescendant(ctx, uuid, targetParentUUID);
    if (!below) {
      errs.push_back(base::Sprintf("「%s」循环检测失败", task->Title));
      continue;
    }
    if (*below) {
      errs.push_back(base::Sprintf("「%s」是「%s」的下级任务，不能移动到其下", target->Title, task->Title));
      continue;
    }
    auto info = repo_->GetTreeInfo(ctx, uuid);
    if (!info) {
      errs.push_back(base::Sprintf("「%s」获取树信息失败", task->Title));
      continue;
    }
    // The root check applies only when both root uuids are known; an empty one on either side lets
    // the task through to the depth check.
    if (!info->RootTaskUUID.empty() && !targetInfo->RootTaskUUID.empty() &&
        info->RootTaskUUID != targetInfo->RootTaskUUID) {
      errs.push_back(base::Sprintf("「%s」不在同一个根节点下，不能跨根移动", task->Title));
      continue;
    }
    auto deepest = repo_->GetMaxSubtreeDepth(ctx, uuid);
    if (!deepest) {
      errs.push_back(base::Sprintf("「%s」获取子树深度失败", task->Title));
      continue;
    }
    // Deepest minus the task's own depth is the height of the subtree. Of the 2, one is the step
    // from target to task and the other turns a depth counted from 0 into a number of levels.
    // Target depth 4, task depth 3 and deepest 5 give 4 + 5 - 3 + 2 = 8 levels.
    if (targetInfo->Depth + *deepest - info->Depth + 2 > kMaxTreeLevels) {
      errs.push_back(base::Sprintf("「%s」移动后超过最高层级限制（16 层）", task->Title));
    }
  }
  // With releaseTargetDeps set, this check is left to BatchChangeParent, which makes the same call
  // with true just before moving.
  if (!releaseTargetDeps) {
    if (auto st = ensurePromotableParent(ctx, targetParentUUID, "移动到其下", false); !st) {
      errs.push_back(st.error().message());
    }
  }
  return errs;
}

// Validation errors return before anything is moved. After that, Errors and Moved can both be
// filled, since one failed move does not stop the others.
BatchMoveResult TaskService::BatchChangeParent(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                               std::string_view targetParentUUID, bool releaseTargetDeps) {
  auto log = tclog::WithContext(ctx);
  const std::string target(targetParentUUID);
  log.Info("BatchChangeParent start", "taskUUIDs", uuids, "targetParentUUID", target, "releaseTargetDeps",
           releaseTargetDeps);
  BatchMoveResult out;
  out.Errors = ValidateBatchMove(ctx, uuids, target, releaseTargetDeps);
  if (!out.Errors.empty()) {
    log.Warn("BatchChangeParent validation failed", "errors", out.Errors);
    return out;
  }
  log.Info("BatchChangeParent validation passed");

  std::map<std::string, domain::Task> read;
  std::set<std::string> oldParents;
  std::vector<std::string> moves;
  for (const auto& uuid : uuids) {
    auto task = repo_->GetByUUID(ctx, uuid);
    if (!task) {
      if (task.error().is(repository::ErrNotFound)) {
        log.Warn("BatchChangeParent task not found, skipping", "uuid", uuid);
      } else {
        // Only a task that is gone is skipped; a failed read is a failure the caller sees.
        log.Error("BatchChangeParent get task failed", "uuid", uuid, "error", task.error());
        out.Errors.push_back(base::Sprintf("移动「%s」失败: %s", uuid, task.error().message()));
      }
      continue;
    }
    auto parent = nonEmpty(task->ParentTaskUUID);
    if (parent && *parent == target) {
      log.Info("BatchChangeParent task already under target, skip", "uuid", uuid, "title", task->Title);
      // Tasks that stay put are kept in read as well, because the ancestor walk below may have to
      // pass through them.
      read.emplace(uuid, std::move(*task));
      continue;
    }
    if (parent) oldParents.insert(*parent);
    moves.push_back(uuid);
    read.emplace(uuid, std::move(*task));
  }
  log.Info("BatchChangeParent moves to execute", "count", int64_t(moves.size()), "moveUUIDs", moves, "oldParentCount",
           int64_t(oldParents.size()));

  // Keeps only tasks with no moving ancestor reachable through the batch. If A, its child B and
  // B's child C are all given, only A is moved and B and C travel with it, keeping their places.
  // If B is not given, the walk from C stops at B and C is moved on its own.
  const std::set<std::string> moveSet(moves.begin(), moves.end());
  std::vector<std::string> top;
  for (const auto& uuid : moves) {
    bool covered = false;
    auto parent = nonEmpty(read.at(uuid).ParentTaskUUID);
    // The walk passes only through tasks of this batch; the bound stops a damaged tree with a cycle.
    for (size_t steps = 0; parent && steps <= read.size(); ++steps) {
      if (moveSet.contains(*parent)) {
        covered = true;
        break;
      }
      auto it = read.find(*parent);
      if (it == read.end()) break;
      parent = nonEmpty(it->second.ParentTaskUUID);
    }
    if (covered) {
      log.Info("BatchChangeParent skipping descendant (covered by ancestor)", "uuid", uuid);
      continue;
    }
    top.push_back(uuid);
  }
  log.Info("BatchChangeParent after descendant filter", "beforeCount", int64_t(moves.size()), "afterCount",
           int64_t(top.size()), "topLevelUUIDs", top);

  // Runs only when something is left to move, and a failure ends the batch before the first move.
  if (releaseTargetDeps && !top.empty()) {
    if (auto st = ensurePromotableParent(ctx, target, "移动到其下", true); !st) {
      log.Error("BatchChangeParent release target deps failed", "targetParentUUID", target, "error", st.error());
      out.Moved = 0;
      out.Errors = {st.error().message()};
      return out;
    }
  }

  for (const auto& uuid : top) {
    if (auto st = moveSubtree(ctx, uuid, target, "user"); !st) {
      log.Error("BatchChangeParent MoveSubtree failed", "uuid", uuid, "error", st.error());
      out.Errors.push_back(base::Sprintf("移动「%s」失败: %s", read.at(uuid).Title, st.error().message()));
      continue;
    }
    ++out.Moved;
    log.Info("BatchChangeParent MoveSubtree done", "uuid", uuid, "moved", out.Moved);
  }

  // Syncing waits until all moves are done, and the set makes each former parent sync once however
  // many tasks left it.
  for (const auto& p : oldParents) syncUp(ctx, p);
  syncUp(ctx, target);
  if (out.Moved > 0) requestCloudPush(ctx);
  log.Info("BatchChangeParent done", "moved", out.Moved, "errors", out.Errors);
  return out;
}

}  // namespace vostrel::service
