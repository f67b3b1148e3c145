/*
 * Archives and unarchives whole task subtrees and reports how many rows changed and how long it
 * took. Both directions read the current state, collect the subtree's UUIDs, write the new state
 * to that list in one call, and record one change entry if something changed. Unarchiving first
 * consults GetArchiveContext, because an archived ancestor blocks it. A storage error ends the
 * operation at the step that failed and is passed to the caller.
 */
#include <chrono>
#include <string>
#include <utility>

#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is adjusted, so a duration cannot go
// negative; the cast truncates, so 1.9 ms reports as 1.
int64_t sinceMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

base::Result<domain::ArchiveResult> TaskService::ArchiveSubtree(const base::Ctx& ctx, std::string_view uuid,
                                                                std::string_view op) {
  auto log = tclog::WithContext(ctx);
  const auto start = Clock::now();
  domain::ArchiveResult out;
  auto state = repo_->GetArchiveState(ctx, uuid);
  if (!state) return base::Fail(state.error());
  // Only the task named by uuid is tested, not its descendants: an archived top ends the call with
  // no write and no change entry.
  if (*state == domain::ArchiveState::Archived) {
    log.Info("ArchiveSubtree skipped: already archived", "task_uuid", uuid);
    out.DurationMs = sinceMs(start);
    return out;
  }
  auto uuids = repo_->ListSubtreeUUIDs(ctx, uuid);
  if (!uuids) return base::Fail(uuids.error());
  auto changed = repo_->SetArchiveState(ctx, *uuids, domain::ArchiveState::Archived);
  if (!changed) return base::Fail(changed.error());
  // The entry is filed under the top task alone, and a write that touched no rows leaves no
  // history.
  if (*changed > 0) logArchiveChange(ctx, uuid, domain::ArchiveState::Live, domain::ArchiveState::Archived, op);
  log.Info("ArchiveSubtree done", "task_uuid", uuid, "candidates", uuids->size(), "affected", *changed);
  out.AffectedCount = *changed;
  out.DurationMs = sinceMs(start);
  return out;
}

base::Result<domain::ArchiveResult> TaskService::UnarchiveSubtree(const base::Ctx& ctx, std::string_view uuid,
                                                                  std::string_view op) {
  auto log = tclog::WithContext(ctx);
  const auto start = Clock::now();
  domain::ArchiveResult out;
  auto context = GetArchiveContext(ctx, uuid);
  if (!context) return base::Fail(context.error());
  // Being blocked is a normal result, not an error, so callers must look at Blocked before reading
  // the counts. The test comes ahead of the state check, so a live task with an archived ancestor
  // is reported as blocked rather than skipped.
  if (!context->BlockedByUUID.empty()) {
    log.Info("UnarchiveSubtree blocked", "task_uuid", uuid, "blocked_by", context->BlockedByUUID);
    out.Blocked = true;
    out.BlockedByUUID = context->BlockedByUUID;
    return out;
  }
  auto state = repo_->GetArchiveState(ctx, uuid);
  if (!state) return base::Fail(state.error());
  if (*state == domain::ArchiveState::Live) {
    log.Info("UnarchiveSubtree skipped: already unarchived", "task_uuid", uuid);
    out.DurationMs = sinceMs(start);
    return out;
  }
  auto uuids = repo_->ListSubtreeUUIDs(ctx, uuid);
  if (!uuids) return base::Fail(uuids.error());
  auto changed = repo_->SetArchiveState(ctx, *uuids, domain::ArchiveState::Live);
  if (!changed) return base::Fail(changed.error());
  if (*changed > 0) logArchiveChange(ctx, uuid, domain::ArchiveState::Archived, domain::ArchiveState::Live, op);
  log.Info("UnarchiveSubtree done", "task_uuid", uuid, "candidates", uuids->size(), "affected", *changed);
  out.AffectedCount = *changed;
  out.DurationMs = sinceMs(start);
  return out;
}

base::Result<domain::ArchiveContext> TaskService::GetArchiveContext(const base::Ctx& ctx, std::string_view uuid) {
  domain::ArchiveContext out;
  auto self = repo_->GetSelfArchiveNode(ctx, uuid);
  if (!self) return base::Fail(self.error());
  out.SelfArchived = self->IsArchive;
  out.SelfDisplayID = self->DisplayID;
  auto count = repo_->CountSubtreeLive(ctx, uuid);
  if (!count) return base::Fail(count.error());
  out.SubtreeCount = *count;
  auto chain = repo_->ListAncestorChain(ctx, uuid);
  if (!chain) return base::Fail(chain.error());
  out.Chain = std::move(*chain);
  // Walks the chain from its end, so with several archived ancestors the one listed last is
  // reported. BlockedByUUID stays empty when none is archived, which UnarchiveSubtree reads as
  // permission to go on.
  for (auto it = out.Chain.rbegin(); it != out.Chain.rend(); ++it) {
    if (it->IsArchive) {
      out.BlockedByUUID = it->UUID;
      break;
    }
  }
  return out;
}

base::Result<int64_t> TaskService::RecomputeArchiveStates(const base::Ctx& ctx) {
  auto n = repo_->RecomputeArchiveStates(ctx);
  if (!n) return n;
  tclog::WithContext(ctx).Info("RecomputeArchiveStates repaired stale rows", "updated", *n);
  return n;
}

base::Result<std::vector<std::string>> TaskService::ListArchivedTaskUUIDs(const base::Ctx& ctx) {
  return repo_->ListArchivedUUIDs(ctx);
}

void TaskService::logArchiveChange(const base::Ctx& ctx, std::string_view uuid, domain::ArchiveState oldState,
                                   domain::ArchiveState newState, std::string_view op) {
  domain::ChangeEntry change;
  change.Field = "archive";
  change.Old = domain::String(oldState);
  change.New = domain::String(newState);
  logChange(ctx,
            domain::NewEntityChangeLog(ctx, "task", std::string(uuid), {std::move(change)}, "manual", std::string(op)));
}

}  // namespace vostrel::service
