/*
 * Adds, removes and lists dependencies between tasks and works out when a start date clashes with
 * them. AddDependency requires both ends of a link to be leaves, and ensurePromotableParent
 * protects that rule from the other side, when a leaf is about to gain its first child. Bulk
 * release goes through RemoveDependency link by link, so it follows the same steps as a single
 * removal. CheckStartDateConflict only reads and proposes dates; it stores nothing.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/gofmt.h"
#include "core/domain/appenv.h"
#include "core/model/time.h"
#include "core/repository/errors.h"
#include "core/service/dependency_errors.h"
#include "core/service/task_changes.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {
namespace {

constexpr std::string_view kFinishToStart = "FS";

// The offset is subtracted because day numbers are counted on the app's local clock: with 480
// minutes, day 0 opens at -28,800,000 ms, which is 16:00 UTC the day before.
int64_t dayOpening(int64_t day) {
  return day * model::kDayMs - int64_t{domain::AppOffsetMinutes()} * 60000;
}

}  // namespace

// Argument order matters throughout: taskUUID is the task that waits, dependsOnUUID the one it
// waits for. The checks precede the insert, so a rejected request stores no link.
base::Status TaskService::AddDependency(const base::Ctx& ctx, std::string_view taskUUID,
                                        std::string_view dependsOnUUID) {
  auto log = tclog::WithContext(ctx);
  if (taskUUID.empty() || dependsOnUUID.empty()) return base::Fail("依赖关系缺少任务标识");
  if (taskUUID == dependsOnUUID) return base::Fail(ErrDependencySelf());

  domain::Task ends[2];
  const std::string_view uuids[2] = {taskUUID, dependsOnUUID};
  // Both rows are loaded up front because the leaf errors and the history entry need them. A
  // missing task gets its own message; other lookup failures are passed on unchanged.
  for (int i = 0; i < 2; ++i) {
    auto t = repo_->GetByUUID(ctx, uuids[i]);
    if (!t) {
      if (t.error().is(repository::ErrNotFound)) {
        log.Error("TaskService.AddDependency task not found", "uuid", uuids[i], "error", t.error());
        return base::Fail(base::Sprintf("任务不存在: %s", uuids[i]));
      }
      log.Error("TaskService.AddDependency GetByUUID failed", "uuid", uuids[i], "error", t.error());
      return base::Fail(t.error());
    }
    ends[i] = std::move(*t);
  }
  const domain::Task& dependent = ends[0];
  const domain::Task& predecessor = ends[1];

  if (auto s = ensureLeafForDependency(ctx, "不能建立依赖关系", dependent); !s) return s;
  if (auto s = ensureLeafForDependency(ctx, "不能作为依赖对端", predecessor); !s) return s;

  // Asks whether the predecessor already leads back to the dependent. If A depends on B and the
  // request is for B to depend on A, this looks for a path from A to B, finds it and refuses the
  // link.
  auto loop = repo_->HasDependencyPath(ctx, dependsOnUUID, taskUUID);
  if (!loop) {
    log.Error("TaskService.AddDependency cycle check failed", "error", loop.error());
    return base::Fail(loop.error());
  }
  if (*loop) {
    log.Info("TaskService.AddDependency rejected cycle", "taskUUID", taskUUID, "dependsOnUUID", dependsOnUUID);
    return base::Fail(ErrDependencyCycle());
  }

  if (auto s = repo_->AddDependency(ctx, taskUUID, dependsOnUUID, kFinishToStart); !s) {
    log.Error("TaskService.AddDependency insert failed", "taskUUID", taskUUID, "dependsOnUUID", dependsOnUUID, "error",
              s.error());
    // Only a live edge of the pair is "already there"; a storage failure is
    // reported as what it is, so the user does not take it for success.
    auto live = repo_->ListDependencies(ctx, taskUUID);
    if (live) {
      // Seen from taskUUID, an "up" item is a task it depends on, so a link in the reverse
      // direction between the same pair is not a match.
      for (const auto& item : *live)
        if (item.Direction == "up" && item.TaskUUID == dependsOnUUID) return base::Fail("该依赖已存在");
    }
    return base::Fail(s.error());
  }
  log.Info("TaskService.AddDependency OK", "taskUUID", taskUUID, "dependsOnUUID", dependsOnUUID);

  logDependencyChange(ctx, depSideOf(dependent), depSideOf(predecessor), true);
  requestCloudPush(ctx);
  return {};
}

// The reason becomes the tail of the user message, so callers word it for the end being checked. A
// failed child lookup is an error as well, so an unknown state does not pass as a leaf.
base::Status TaskService::ensureLeafForDependency(const base::Ctx& ctx, std::string_view reason,
                                                  const domain::Task& task) {
  auto log = tclog::WithContext(ctx);
  auto has = repo_->HasChildren(ctx, task.UUID);
  if (!has) {
    log.Error("TaskService.ensureLeafForDependency HasChildren failed", "uuid", task.UUID, "error", has.error());
    return base::Fail(has.error());
  }
  if (*has) {
    log.Info("TaskService.ensureLeafForDependency rejected", "uuid", task.UUID, "title", task.Title);
    return base::Fail(base::Sprintf("「%s」有子任务，%s", task.Title, reason));
  }
  return {};
}

base::Status TaskService::RemoveDependency(const base::Ctx& ctx, std::string_view taskUUID,
                                           std::string_view dependsOnUUID) {
  auto log = tclog::WithContext(ctx);
  // Read before the delete, since afterwards the listing can no longer supply the peer's title and
  // display number for the history entry. With no matching item the delete still runs, but no
  // entry is written.
  auto listed = repo_->ListDependencies(ctx, taskUUID);
  if (!listed) {
    log.Error("TaskService.RemoveDependency list failed", "taskUUID", taskUUID, "error", listed.error());
    return base::Fail(listed.error());
  }
  std::optional<domain::DependencyItem> kept;
  for (auto& item : *listed) {
    if (item.TaskUUID == dependsOnUUID && item.Direction == "up") {
      kept = std::move(item);
      break;
    }
  }
  if (auto s = repo_->RemoveDependency(ctx, taskUUID, dependsOnUUID); !s) {
    log.Error("TaskService.RemoveDependency failed", "taskUUID", taskUUID, "dependsOnUUID", dependsOnUUID, "error",
              s.error());
    return s;
  }
  log.Info("TaskService.RemoveDependency OK", "taskUUID", taskUUID, "dependsOnUUID", dependsOnUUID);
  requestCloudPush(ctx);

  if (kept) {
    auto dependent = repo_->GetByUUID(ctx, taskUUID);
    // The link is already gone, so a failed lookup costs only the history entry and the call still
    // reports success.
    if (!dependent) {
      log.Error("TaskService.RemoveDependency downstream lookup failed", "taskUUID", taskUUID, "error",
                dependent.error());
      return {};
    }
    DepSide other{kept->TaskUUID, kept->DisplayID, taskRefSide(kept->Title, kept->DisplayID, kept->TaskUUID)};
    logDependencyChange(ctx, depSideOf(*dependent), other, false);
  }
  return {};
}

base::Result<std::vector<domain::DependencyItem>> TaskService::ListDependencies(const base::Ctx& ctx,
                                                                                std::string_view taskUUID) {
  auto listed = repo_->ListDependencies(ctx, taskUUID);
  if (!listed) {
    tclog::WithContext(ctx).Error("TaskService.ListDependencies failed", "taskUUID", taskUUID, "error", listed.error());
    return base::Fail(listed.error());
  }
  return std::move(*listed);
}

int64_t TaskService::releaseDependencies(const base::Ctx& ctx, std::string_view taskUUID,
                                         const std::vector<domain::DependencyItem>& items) {
  int64_t released = 0;
  for (const auto& item : items) {
    const bool up = item.Direction == "up";
    // An "up" item is a predecessor of taskUUID and the others depend on it, so the arguments swap
    // to keep the dependent first.
    auto s = up ? RemoveDependency(ctx, taskUUID, item.TaskUUID) : RemoveDependency(ctx, item.TaskUUID, taskUUID);
    if (!s) {
      tclog::WithContext(ctx).Error("TaskService.releaseDependencies RemoveDependency failed", "taskUUID", taskUUID,
                                    "peerUUID", item.TaskUUID, "direction", item.Direction, "error", s.error());
      // One failure does not stop the rest; the result counts actual removals, so three items with
      // one failure return 2.
      continue;
    }
    ++released;
  }
  return released;
}

base::Status TaskService::ensurePromotableParent(const base::Ctx& ctx, std::string_view parentUUID,
                                                 std::string_view action, bool release) {
  if (parentUUID.empty()) return {};
  auto log = tclog::WithContext(ctx);
  auto has = repo_->HasChildren(ctx, parentUUID);
  if (!has) {
    log.Error("TaskService.ensurePromotableParent HasChildren failed", "parentUUID", parentUUID, "error", has.error());
    return base::Fail(has.error());
  }
  // A parent that already has children is not being promoted, so its dependencies are not
  // examined.
  if (*has) return {};
  auto deps = ListDependencies(ctx, parentUUID);
  if (!deps) {
    log.Error("TaskService.ensurePromotableParent ListDependencies failed", "parentUUID", parentUUID, "error",
              deps.error());
    return base::Fail(deps.error());
  }
  if (deps->empty()) return {};
  const auto count = static_cast<int64_t>(deps->size());
  if (!release) {
    std::string title(parentUUID);
    // The title serves the message alone, so a failed lookup falls back to the UUID.
    if (auto parent = repo_->GetByUUID(ctx, parentUUID); parent && !parent->Title.empty()) title = parent->Title;
    log.Info("TaskService.ensurePromotableParent rejected", "parentUUID", parentUUID, "deps", count, "action", action);
    return base::Fail(base::Sprintf("DEP_PROMOTE:「%s」存在 %d 条依赖关系，无法%s", title, count, action));
  }
  const int64_t released = releaseDependencies(ctx, parentUUID, *deps);
  log.Info("TaskService.ensurePromotableParent released", "parentUUID", parentUUID, "deps", count, "released", released,
           "action", action);
  return {};
}

base::Result<domain::StartDateConflict> TaskService::CheckStartDateConflict(const base::Ctx& ctx,
                                                                            std::string_view taskUUID) {
  auto log = tclog::WithContext(ctx);
  auto task = repo_->GetByUUID(ctx, taskUUID);
  if (!task) {
    log.Error("TaskService.CheckStartDateConflict get task failed", "taskUUID", taskUUID, "error", task.error());
    return base::Fail(task.error());
  }
  domain::StartDateConflict out;
  const auto startDay = dateConflictStartDay(*task);
  if (!startDay) return out;

  auto preds = repo_->ListUpDependencyDateInfo(ctx, taskUUID);
  if (!preds) {
    log.Error("TaskService.CheckStartDateConflict list up deps failed", "taskUUID", taskUUID, "error", preds.error());
    return base::Fail(preds.error());
  }
  for (const auto& p : *preds) {
    if (p.Status != 0 && p.Status != 1) continue;
    // Starting on the very day a predecessor is due is allowed: with start day 10, due days 12 and
    // 15 block, while due day 10 does not. A due date of 0 or less does not block.
    if (p.DueDate <= 0 || *startDay >= dayNumberOf(p.DueDate)) continue;
    domain::StartDateConflictBlocker b;
    b.TaskUUID = p.TaskUUID;
    b.DisplayID = p.DisplayID;
    b.DidOffline = p.DidOffline;
    b.Title = p.Title;
    b.DueDate = p.DueDate;
    out.Blockers.push_back(std::move(b));
  }
  if (out.Blockers.empty()) {
    log.Info("TaskService.CheckStartDateConflict none", "taskUUID", taskUUID, "startDay", *startDay);
    return out;
  }
  // Latest due date first, with ties in query order; maxDay below relies on this when it reads the
  // front element.
  std::stable_sort(out.Blockers.begin(), out.Blockers.end(),
                   [](const auto& a, const auto& b) { return a.DueDate > b.DueDate; });
  const int64_t maxDay = dayNumberOf(out.Blockers.front().DueDate);
  out.HasConflict = true;
  out.RequiredStart = dayOpening(maxDay);
  // The task keeps its length when moved: start day 10, due day 14 and a latest blocker on day 15
  // give a span of 4, so the required start is day 15 and the required due day 19. A span of zero
  // or less puts the due date on the required start.
  if (!task->DueDate.IsZero()) {
    const int64_t span = dayNumberOf(task->DueDate.UnixMilli()) - *startDay;
    out.RequiredDue = span <= 0 ? out.RequiredStart : dayOpening(maxDay + span);
  }
  log.Info("TaskService.CheckStartDateConflict detected", "taskUUID", taskUUID, "startDay", *startDay, "maxDay", maxDay,
           "blockers", static_cast<int64_t>(out.Blockers.size()));
  return out;
}

}  // namespace vostrel::service
