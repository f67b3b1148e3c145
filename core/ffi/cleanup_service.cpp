/*
 * Runs each purge as a series of stages that add to one result object, so counts made before a
 * failure stay readable beside FailedStage. A server stage whose transport is absent, or that
 * reports nobody signed in, is skipped and the device is still purged. PurgeSoftDeletedStart
 * cleans the device first, then hands the server part to a job and stores the job's id in the
 * settings. PurgeJobStatus picks that id up when the caller gives none and clears the setting once
 * a job is done. If the server does not know the job call, the synchronous tombstone loop takes
 * over.
 */
#include "core/ffi/cleanup_service.h"

#include "core/base/jsonread.h"
#include "core/cloud/errors.h"
#include "core/domain/apptime.h"
#include "core/model/json.h"
#include "core/repository/errors.h"
#include "core/service/account_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// The unknown method can arrive as the plain error kind or as a typed error, so both are tested.
// Callers use it to tell a server that is too old from a call that failed.
bool cleanupUnknownMethod(const base::Error& e) {
  return e.is(cloud::ErrMethodNotFound) || cloud::ErrorAs<cloud::MethodNotFoundError>(e).has_value();
}

bool cleanupNotSignedIn(const base::Error& e) {
  return e.is(service::ErrNotLoggedIn);
}

}  // namespace

base::Result<int64_t> CountPendingChangeLogsForTasks(const base::Ctx& ctx, sqlite::Executor& db) {
  // Rows of other entity types are not counted, even when their pushed_at_ms is 0.
  return db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM task_change_logs WHERE entity_type = 'task' AND pushed_at_ms = 0");
}

CleanupService::CleanupService(Deps deps) : d_(std::move(deps)) {}

// The default clock is monotonic, so a change of the device's wall time neither stretches nor
// shortens the round budget.
std::chrono::steady_clock::time_point CleanupService::steady() const {
  return d_.steadyNow ? d_.steadyNow() : std::chrono::steady_clock::now();
}

// Compacting comes after the rows are gone, so a failure here is only logged and does not fail the
// purge. The byte counts and VacuumOK then keep the values they had before.
void CleanupService::vacuum(const base::Ctx& ctx, CleanupResult& out) {
  auto v = d_.usage->Vacuum(ctx, d_.dbPath);
  if (!v) {
    tclog::WithContext(ctx).Warn("cleanup: vacuum failed", "error", v.error().message());
    return;
  }
  out.BeforeBytes = v->BeforeBytes;
  out.AfterBytes = v->AfterBytes;
  out.VacuumOK = v->VacuumOK;
  out.VacuumBusy = v->Busy;
}

// Checks for pending uploads, purges the server in rounds, then deletes on the device and
// compacts. A server error other than "not signed in" returns before the local delete, so the
// device keeps its logs in that case.
base::Status CleanupService::PurgeChangeLogs(const base::Ctx& ctx, int64_t days, CleanupResult& out) {
  const auto log = tclog::WithContext(ctx);
  auto pending = d_.countPendingChangeLogs(ctx);
  if (!pending) return base::Fail(pending.error());
  // One pending row is enough to refuse the whole call, whatever its age, before the server or the
  // device is touched.
  if (*pending > 0) {
    out.FailedStage = "sync_pending";
    log.Info("cleanup: refuse, pending change logs", "pending", *pending);
    return base::Fail(ErrCleanupSyncPending());
  }

  if (!d_.transport) {
    out.ServerSkipped = true;
  } else {
    const auto start = steady();
    bool truncated = false;
    int rounds = 0;
    std::string reason;
    for (int round = 0; round < kLogRounds; ++round) {
      // The first round runs regardless of the clock, and the budget is tested only between
      // rounds; a request under way is not cut short. With rounds ending at 5 s, 11 s and 14 s,
      // the third still starts at 11 s and the fourth is refused at 14 s.
      if (round > 0 && steady() - start >= kRoundBudget) {
        reason = "budget";
        break;
      }
      auto r = d_.transport->PurgeLogs(ctx, days);
      if (!r) {
        // An unknown method has its own error so that the caller can tell the user about the old
        // server version instead of a general failure.
        if (cleanupUnknownMethod(r.error())) {
          out.FailedStage = "server";
          log.Warn("cleanup: server does not know Task.PurgeLogs", "error", r.error().message());
          return base::Fail(ErrCleanupServerTooOld());
        }
        // Not being signed in is no failure: the loop ends and the local purge below still runs.
        if (cleanupNotSignedIn(r.error())) {
          out.ServerSkipped = true;
          log.Info("cleanup: not logged in, skipping server purge");
          truncated = false;
          break;
        }
        out.FailedStage = "server";
        log.Error("cleanup: server purge failed", "error", r.error().message());
        return base::Fail(r.error());
      }
      ++rounds;
      out.ServerDeleted += r->deleted;
      truncated = r->truncated;
      if (!truncated) break;
      // Reached only when the last allowed round still reports rows left, so the warning below can
      // name the round limit as the cause.
      if (round == kLogRounds - 1) reason = "rounds";
    }
    // Rows left on the server are not an error; the call goes on to the device, and a later call
    // can continue.
    if (truncated && !reason.empty())
      log.Warn("cleanup: stopped with truncated=true, rows left on server", "reason", reason, "rounds",
               static_cast<int64_t>(rounds), "deleted", out.ServerDeleted);
  }

  // The cut-off is in milliseconds: for 7 days it lies 7 * 86400000 = 604800000 ms before now.
  const int64_t cutoff = domain::NowStorage(ctx) - days * kDayMs;
  auto deleted = d_.usage->PurgeChangeLogsBefore(ctx, cutoff);
  if (!deleted) {
    out.FailedStage = "local";
    log.Error("cleanup: local purge of change logs failed", "error", deleted.error().message());
    return base::Fail(deleted.error());
  }
  out.LocalDeleted = *deleted;
  vacuum(ctx, out);
  log.Info("cleanup: change logs purged", "days", days, "server_deleted", out.ServerDeleted, "server_skipped",
           out.ServerSkipped, "local_deleted", out.LocalDeleted, "before", out.BeforeBytes, "after", out.AfterBytes,
           "vacuum_ok", out.VacuumOK, "vacuum_busy", out.VacuumBusy);
  return {};
}

// Sends up to 20 requests with a batch size of 200, under the same time budget as the change-log
// purge. It does not set FailedStage on an error; both callers set it to "server". Not being
// signed in returns success with ServerSkipped set, so the caller carries on.
base::Status CleanupService::serverTombstoneLoop(const base::Ctx& ctx, CleanupResult& out) {
  const auto log = tclog::WithContext(ctx);
  const auto start = steady();
  bool truncated = false;
  int rounds = 0;
  std::string reason;
  for (int round = 0; round < kTombstoneRounds; ++round) {
    if (round > 0 && steady() - start >= kRoundBudget) {
      reason = "budget";
      break;
    }
    auto r = d_.transport->PurgeTombstones(ctx, kTombstoneBatch);
    if (!r) {
      if (cleanupUnknownMethod(r.error())) {
        log.Warn("cleanup: server does not know Task.PurgeTombstones", "error", r.error().message());
        return base::Fail(ErrCleanupServerTooOld());
      }
      if (cleanupNotSignedIn(r.error())) {
        out.ServerSkipped = true;
        log.Info("cleanup: not logged in, skipping server tombstone purge");
        return {};
      }
      log.Error("cleanup: server tombstone purge failed", "error", r.error().message());
      return base::Fail(r.error());
    }
    ++rounds;
    // Counts are added round by round, so an error in a later round still leaves the totals of the
    // earlier ones in the result.
    out.ServerAttachmentRows += r->attachment_rows;
    out.ServerDemoted += r->demoted;
    truncated = r->truncated;
    if (!truncated) break;
    if (round == kTombstoneRounds - 1) reason = "rounds";
  }
  if (truncated && !reason.empty())
    log.Warn("cleanup: stopped with truncated=true, tombstones left on server", "reason", reason, "rounds",
             static_cast<int64_t>(rounds), "attachment_rows", out.ServerAttachmentRows, "demoted", out.ServerDemoted);
  return {};
}

// Only tasks deleted more than a day ago are removed. The cut-off is taken once before the loop,
// so tasks that grow old enough while it runs wait for the next call.
base::Status CleanupService::localTombstones(const base::Ctx& ctx, CleanupResult& out) {
  const int64_t cutoff = domain::NowStorage(ctx) - kDayMs;
  // The repository stops at a batch; go on while a round still removed tasks.
  for (;;) {
    sqlite::PurgeCounts counts;
    auto s = d_.usage->PurgeSoftDeletedBefore(ctx, cutoff, counts);
    // Added before the status is looked at, so whatever the repository counted in a failing round
    // is still reported.
    out.LocalPurged += counts.tasks;
    out.LocalRelated += counts.relatedRows;
    if (!s) {
      out.FailedStage = "local";
      tclog::WithContext(ctx).Error("cleanup: local purge of tombstones failed", "error", s.error().message());
      return s;
    }
    // The loop needs one round without tasks to end: rounds of 200, 200, 50 and 0 tasks make four
    // calls and LocalPurged 450. A finished context also ends it, after the current round.
    if (counts.tasks == 0 || ctx.done()) break;
  }
  vacuum(ctx, out);
  return {};
}

// The server goes first: if its stage fails, the local tombstones stay untouched and the call can
// be repeated as a whole.
base::Status CleanupService::PurgeSoftDeleted(const base::Ctx& ctx, CleanupResult& out) {
  if (!d_.transport) {
    out.ServerSkipped = true;
  } else if (auto s = serverTombstoneLoop(ctx, out); !s) {
    out.FailedStage = "server";
    return s;
  }
  if (auto s = localTombstones(ctx, out); !s) return s;
  tclog::WithContext(ctx).Info("cleanup: tombstones purged", "server_attachment_rows", out.ServerAttachmentRows,
                               "server_demoted", out.ServerDemoted, "server_skipped", out.ServerSkipped,
                               "local_purged", out.LocalPurged, "local_related", out.LocalRelated, "before",
                               out.BeforeBytes, "after", out.AfterBytes, "vacuum_ok", out.VacuumOK);
  return {};
}

// Here the device goes first, so a local failure means no job is submitted, while a server failure
// leaves the local purge done and counted.
base::Status CleanupService::PurgeSoftDeletedStart(const base::Ctx& ctx, PurgeStartResult& out) {
  const auto log = tclog::WithContext(ctx);
  if (auto s = localTombstones(ctx, out); !s) return s;
  if (!d_.jobs) {
    out.ServerMode = "skipped";
    out.ServerSkipped = true;
  } else {
    auto r = d_.jobs->PurgeTombstonesAsync(ctx, kTombstoneBatch);
    if (!r) {
      if (cleanupUnknownMethod(r.error())) {
        log.Info("cleanup: server does not know Task.PurgeTombstonesAsync, falling back");
        // The mode names the path taken, not its success: it stays "sync" even if the fallback
        // finds no transport or nobody signed in, and ServerSkipped tells that apart.
        out.ServerMode = "sync";
        if (!d_.transport) {
          out.ServerSkipped = true;
        } else if (auto s = serverTombstoneLoop(ctx, out); !s) {
          out.FailedStage = "server";
          return s;
        }
      } else if (cleanupNotSignedIn(r.error())) {
        out.ServerMode = "skipped";
        out.ServerSkipped = true;
      } else {
        out.FailedStage = "server";
        return base::Fail(r.error());
      }
    } else if (r->job_uuid.empty()) {
      out.FailedStage = "server";
      return base::Fail(ErrCleanupNoJobHandle());
    } else {
      out.ServerMode = "async";
      out.JobUUID = r->job_uuid;
      // A failed save is only logged because the job is already submitted and the caller still
      // gets its id in the result. Only a status query with an empty id depends on the stored
      // copy.
      if (auto s = d_.settings->SetValue(ctx, kPurgeJobSetting, out.JobUUID); !s)
        log.Warn("cleanup: save purge job uuid failed", "error", s.error().message());
      log.Info("cleanup: purge job submitted", "job_uuid", out.JobUUID, "reused", r->reused);
    }
  }
  log.Info("cleanup: purge soft deleted started", "mode", out.ServerMode, "job_uuid", out.JobUUID, "local_purged",
           out.LocalPurged, "local_related", out.LocalRelated, "before", out.BeforeBytes, "after", out.AfterBytes);
  return {};
}

base::Status CleanupService::PurgeJobStatus(const base::Ctx& ctx, std::string_view jobUUID, PurgeJobProgress& out) {
  const auto log = tclog::WithContext(ctx);
  // Set before any return, so an early exit reports "no job" even if the caller reuses an old
  // progress object.
  out.Status = -1;
  if (!d_.jobs) return base::Fail(ErrCleanupServerTooOld());
  std::string id(jobUUID);
  if (id.empty()) {
    auto stored = d_.settings->GetByKey(ctx, kPurgeJobSetting);
    if (!stored) {
      // No stored id, like an empty one below, is a normal state: the call succeeds with Status
      // -1.
      if (stored.error().is(repository::ErrNotFound)) return {};
      return base::Fail(stored.error());
    }
    if (stored->Value.empty()) return {};
    id = stored->Value;
  }
  auto r = d_.jobs->JobStatus(ctx, id);
  if (!r) {
    if (cleanupUnknownMethod(r.error())) return base::Fail(ErrCleanupServerTooOld());
    return base::Fail(r.error());
  }
  out.JobUUID = r->job_uuid;
  out.Status = r->status;
  out.ProgressDone = r->progress_done;
  out.ProgressTotal = r->progress_total;
  out.LastError = r->last_error;
  // The result text is read only for finished jobs, done or failed. Text that is no JSON object,
  // or a field that is not an integer, leaves the counts as they were and does not fail the query.
  if ((r->status == 2 || r->status == 3) && !r->result.empty() && r->result != "null") {
    auto j = base::ReadJsonOrDiscarded<model::Json>(r->result);
    if (j.is_object()) {
      if (auto it = j.find("attachment_rows"); it != j.end() && it->is_number_integer())
        out.AttachmentRows = it->get<int64_t>();
      if (auto it = j.find("demoted"); it != j.end() && it->is_number_integer()) out.Demoted = it->get<int64_t>();
    }
  }
  // Only a done job clears the setting. After a failed one (3) the id stays, so a query with an
  // empty id can still show its LastError.
  if (r->status == 2)
    if (auto s = d_.settings->SetValue(ctx, kPurgeJobSetting, ""); !s)
      log.Warn("cleanup: clear purge job uuid failed", "error", s.error().message());
  log.Info("cleanup: purge job status", "job_uuid", out.JobUUID, "status", out.Status, "done", out.ProgressDone,
           "total", out.ProgressTotal);
  return {};
}

}  // namespace vostrel::ffi
