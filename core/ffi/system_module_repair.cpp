// The System methods around the task tree: the Inbox identity, stray and
// deleted roots, missing display numbers, the data reset and the sample and
// onboarding tasks. The decisions live in the task service and repository;
// these methods fix the order of the calls and their fallbacks.
#include "core/ffi/system_module.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/service/onboarding.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// The core with its task service and repository, or "core not initialized".
base::Result<std::shared_ptr<CoreInstance>> taskCore(base::Result<std::shared_ptr<CoreInstance>> c) {
  // Passes the error of core() on unchanged, so callers can wrap that call directly and test one
  // result.
  if (!c) return c;
  // Callers dereference both pointers without a further check. Other members, such as mainDB or
  // localDB, are not covered and need their own test.
  if (!(*c)->taskSvc || !(*c)->taskRepo) return base::Fail(base::Error("core not initialized"));
  return c;
}

}  // namespace

// Only reports the identity: the UUID and its state come from the task service as they are, and
// nothing falls back to a default when the read fails.
base::Status SystemAPI::GetInboxIdentityState(const base::Ctx& ctx, TagNoParams&, InboxIdentityResult& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  auto state = (*c)->taskSvc->InboxIdentity(ctx);
  if (!state) {
    tclog::WithContext(ctx).Error("System.GetInboxIdentityState failed", "error", state.error().message());
    return base::Fail(state.error());
  }
  r.UUID = state->UUID;
  r.State = state->State;
  return {};
}

base::Status SystemAPI::SetInboxIdentity(const base::Ctx& ctx, InboxUUIDParams& p, Empty&) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  // The service decides whether the UUID is acceptable; its error status is returned unchanged,
  // after the rejected value is logged in shortened form.
  if (auto s = (*c)->taskSvc->SetInboxIdentity(ctx, p.UUID); !s) {
    log.Error("System.SetInboxIdentity failed", "uuid", LogSafe(p.UUID), "error", s.error().message());
    return s;
  }
  log.Info("System.SetInboxIdentity: ok", "uuid", LogSafe(p.UUID));
  return {};
}

// Works in two steps: the service names the identity, then the repository resets that task. The
// repository is not called unless a non-empty UUID is known, so both early exits leave the task
// tree as it was.
base::Status SystemAPI::ResetInboxAsRoot(const base::Ctx& ctx, TagNoParams&, Empty&) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  auto uuid = (*c)->taskSvc->InboxIdentityUUID(ctx);
  if (!uuid) {
    log.Error("System.ResetInboxAsRoot: 读根身份失败，未改动任何数据", "error", uuid.error().message());
    return base::Fail(uuid.error());
  }
  // No identity counts as success with nothing done. The reply is empty, so a caller cannot tell
  // this from a real reset; only the log shows it.
  if (uuid->empty()) {
    log.Warn("System.ResetInboxAsRoot: 没有根身份，跳过（未改动任何数据）");
    return {};
  }
  if (auto s = (*c)->taskRepo->ResetInboxAsRoot(ctx, *uuid); !s) {
    log.Error("System.ResetInboxAsRoot failed", "uuid", *uuid, "error", s.error().message());
    return s;
  }
  log.Info("System.ResetInboxAsRoot: done", "uuid", *uuid);
  return {};
}

base::Status SystemAPI::ListRootTasks(const base::Ctx& ctx, TagNoParams&, RootTaskList& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  // Stays empty if the inbox cannot be obtained. The list is then still produced, only without
  // giving the inbox its priority, so an inbox problem does not block the listing.
  std::string inboxUUID;
  if (auto inbox = (*c)->taskSvc->GetOrCreateInbox(ctx); inbox)
    inboxUUID = inbox->UUID;
  else
    log.Warn("System.ListRootTasks: GetOrCreateInbox failed, listing without inbox priority", "error",
             inbox.error().message());
  auto roots = (*c)->taskRepo->ListAllRootTasks(ctx, inboxUUID);
  if (!roots) {
    log.Error("System.ListRootTasks failed", "error", roots.error().message());
    return base::Fail(roots.error());
  }
  // The rows are moved out of the result, so roots must not be read after this line.
  r.Tasks = std::move(*roots);
  return {};
}

// Counts stray roots without moving them. The number is the size of the list the repository finds
// for the repair target, so the count and the search share one rule.
base::Status SystemAPI::CountOrphanRoots(const base::Ctx& ctx, TagNoParams&, CountResult& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  // Unlike the listing of roots, there is no fallback: strays are searched relative to this UUID,
  // so without it there is nothing meaningful to count.
  auto inbox = (*c)->taskSvc->RepairTargetUUID(ctx);
  if (!inbox) {
    log.Error("System.CountOrphanRoots failed", "error", inbox.error().message());
    return base::Fail(inbox.error());
  }
  auto orphans = (*c)->taskRepo->FindOrphanRoots(ctx, *inbox);
  if (!orphans) {
    log.Error("System.CountOrphanRoots failed", "inbox", *inbox, "error", orphans.error().message());
    return base::Fail(orphans.error());
  }
  r.Count = static_cast<int64_t>(orphans->size());
  log.Info("System.CountOrphanRoots: done", "count", r.Count, "inbox", *inbox);
  return {};
}

base::Status SystemAPI::ReparentOrphansToInbox(const base::Ctx& ctx, TagNoParams&, CountResult& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  // The service returns a struct rather than a Result, so Moved is available even when Status is a
  // failure.
  service::OrphanReparent out = (*c)->taskSvc->ReparentOrphansToInbox(ctx);
  if (!out.Status) {
    // Moved is logged because some tasks may have been moved before the failure; the reply's Count
    // is not filled on this path.
    log.Error("System.ReparentOrphansToInbox failed", "moved", out.Moved, "error", out.Status.error().message());
    return out.Status;
  }
  // Refused tasks are not part of the count. With Moved at 3 and two entries in Refused, the
  // caller receives 3 and the log shows both figures.
  r.Count = out.Moved;
  log.Info("System.ReparentOrphansToInbox: done", "count", r.Count, "refused", out.Refused.size());
  return {};
}

// Logs before and after the repository call, so a start line with no result line marks a run that
// did not return.
base::Status SystemAPI::RestoreDeletedRootTasks(const base::Ctx& ctx, TagNoParams&, CountResult& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  log.Info("System.RestoreDeletedRootTasks: starting");
  auto n = (*c)->taskRepo->RestoreDeletedRootTasks(ctx);
  if (!n) {
    log.Error("System.RestoreDeletedRootTasks failed", "error", n.error().message());
    return base::Fail(n.error());
  }
  r.Count = *n;
  log.Info("System.RestoreDeletedRootTasks: done", "count", r.Count);
  return {};
}

// The level information is computed by the service and moved into the reply; a failure leaves Info
// untouched.
base::Status SystemAPI::GetMaxLevelInfo(const base::Ctx& ctx, TagNoParams&, MaxLevelResult& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  auto info = (*c)->taskSvc->GetMaxLevelInfo(ctx);
  if (!info) {
    tclog::WithContext(ctx).Error("System.GetMaxLevelInfo failed", "error", info.error().message());
    return base::Fail(info.error());
  }
  r.Info = std::move(*info);
  return {};
}

// Numbers tasks that lack a display number. A local database is repaired directly by the
// repository; in cloud mode the repository only counts candidates and a callback requests the
// numbers. An unfinished restore round is resumed first in both modes, and its failure is only a
// warning.
base::Status SystemAPI::FixOrphanDisplayIDs(const base::Ctx& ctx, TagNoParams&, CountResult& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  log.Info("System.FixOrphanDisplayIDs: starting repair");
  const bool cloud = service::IsCloudMode(ctx, (*c)->settings.get());
  if ((*c)->resumeRestoreRenumber)
    if (auto s = (*c)->resumeRestoreRenumber(ctx); !s)
      log.Warn("System.FixOrphanDisplayIDs: resume restore round failed", "error", s.error().message());

  if (!cloud) {
    // The false argument selects the repairing call, whose result is the number reported; the
    // calls with true below are used for counting.
    auto n = (*c)->taskRepo->FixOrphanDisplayIDs(ctx, false);
    if (!n) {
      log.Error("System.FixOrphanDisplayIDs failed", "error", n.error().message());
      return base::Fail(n.error());
    }
    r.Count = *n;
    return {};
  }

  // The server owns the numbers of an account database: only ask it to fill them.
  auto candidates = (*c)->taskRepo->FixOrphanDisplayIDs(ctx, true);
  if (!candidates) {
    log.Error("System.FixOrphanDisplayIDs failed", "error", candidates.error().message());
    return base::Fail(candidates.error());
  }
  // The callback is optional. Without it the answer is a success with Count 0 even if candidates
  // exist, and the log keeps their number.
  if (!(*c)->displayIDBackfill) {
    log.Info("System.FixOrphanDisplayIDs: displayIDBackfill not wired, skip", "candidates", *candidates);
    r.Count = 0;
    return {};
  }
  auto filled = (*c)->displayIDBackfill(ctx);
  if (!filled) {
    log.Warn("System.FixOrphanDisplayIDs: cloud backfill failed", "candidates", *candidates, "error",
             filled.error().message());
    // A failed backfill is also answered as success with 0, so the caller cannot distinguish it
    // from having nothing to fill.
    r.Count = 0;
    return {};
  }
  // Minus one in the log means the recount failed, as opposed to 0, which means no task is left
  // without a number.
  int64_t still = -1;
  if (auto again = (*c)->taskRepo->FixOrphanDisplayIDs(ctx, true); again)
    still = *again;
  else
    log.Warn("System.FixOrphanDisplayIDs: recount after backfill failed", "error", again.error().message());
  log.Info("System.FixOrphanDisplayIDs: cloud backfill done", "candidates", *candidates, "filled", *filled,
           "stillUnnumbered", still);
  // Reports what the backfill says it filled, not the difference of the two counts. With 8
  // candidates, 5 filled and 3 left, Count is 5.
  r.Count = *filled;
  return {};
}

// Resets in a fixed order: local chat data, task data, settings cache, new root, inbox identity.
// Cleared turns true only at the end, so an error may come back after data has already been
// removed.
base::Status SystemAPI::ClearData(const base::Ctx& ctx, TagNoParams&, ClearDataResult& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  CoreInstance& core = **c;
  const auto log = tclog::WithContext(ctx);
  // taskCore does not test the main database, which is dereferenced below.
  if (!core.mainDB) {
    log.Error("System.ClearData failed", "error", "main database is not open");
    return base::Fail(base::Error("core not initialized"));
  }
  // The local database is optional. It goes first, so if its clearing fails the task data has not
  // been touched yet.
  if (core.localDB) {
    auto local = sqlite::ClearLocalChatData(ctx, *core.localDB);
    if (!local) {
      log.Error("System.ClearData: local chat clear failed", "error", local.error().message());
      return base::Fail(local.error());
    }
  }
  auto cleared = sqlite::ClearTaskData(ctx, *core.mainDB);
  if (!cleared) {
    log.Error("System.ClearData failed", "error", cleared.error().message());
    return base::Fail(cleared.error());
  }
  int64_t resetSettings = 0;
  // Uses find so that a missing entry logs 0. The "tables" figure is the size of the whole map,
  // this entry included: 9 entries with a reset value of 4 log as tables 9 and settings 4.
  if (auto it = cleared->find("settings(reset)"); it != cleared->end()) resetSettings = it->second;
  log.Info("System.ClearData: task data cleared", "tables", static_cast<int64_t>(cleared->size()), "settings",
           resetSettings);
  // The cache still holds the removed identity and sync keys.
  if (core.settingRepo) core.settingRepo->Clear(ctx);

  // The new root is made after the cache is emptied, so that neither this creation nor the inbox
  // lookup below can take removed keys from it.
  service::CreateOptions opts;
  opts.Title = "起点";
  opts.Description = "默认根节点";
  opts.SkipDateDefaults = true;
  opts.Points = 0.0;
  // Without a root the reset is reported as failed, although the clearing above is not undone.
  if (auto root = core.taskSvc->CreateTreeTask(ctx, std::move(opts), {service::WithSource("app")}); !root) {
    log.Error("System.ClearData: create root node failed", "error", root.error().message());
    return base::Fail(root.error());
  }
  // Only a warning: the data is cleared and the root exists by now, so the reset still counts as
  // done.
  if (auto inbox = core.taskSvc->GetOrCreateInbox(ctx); !inbox)
    log.Warn("System.ClearData: reclaim inbox identity failed", "error", inbox.error().message());
  log.Info("System.ClearData success");
  r.Cleared = true;
  return {};
}

base::Status SystemAPI::SeedData(const base::Ctx& ctx, TagNoParams&, SeedDataResult& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  // The sample tasks are created through the task service, which taskCore has checked to be
  // non-null. Seeded is set only after the whole call succeeded.
  if (auto s = service::SeedData(ctx, *(*c)->taskSvc); !s) {
    log.Error("System.SeedData failed", "error", s.error().message());
    return s;
  }
  log.Info("System.SeedData: done");
  r.Seeded = true;
  return {};
}

base::Status SystemAPI::EnsureOnboardingTasks(const base::Ctx& ctx, TagNoParams&, OnboardingReply& r) {
  auto c = taskCore(core());
  if (!c) return base::Fail(c.error());
  const auto log = tclog::WithContext(ctx);
  auto out = (*c)->taskSvc->EnsureOnboardingTasks(ctx);
  if (!out) {
    log.Error("System.EnsureOnboardingTasks failed", "error", out.error().message());
    return base::Fail(out.error());
  }
  // Moved before logging, so the log line reads the reply and not out. A run that creates nothing
  // is still a success, explained by Reason.
  r.Result = std::move(*out);
  log.Info("System.EnsureOnboardingTasks: done", "created", r.Result.Created, "reason", r.Result.Reason);
  return {};
}

// The strings are the names under which the methods are registered; changing one changes what
// callers must send.
void AddSystemRepairMethods(Module& m, const std::shared_ptr<SystemAPI>& api) {
  m.Add("GetInboxIdentityState", api, &SystemAPI::GetInboxIdentityState);
  m.Add("SetInboxIdentity", api, &SystemAPI::SetInboxIdentity);
  m.Add("ResetInboxAsRoot", api, &SystemAPI::ResetInboxAsRoot);
  m.Add("ListRootTasks", api, &SystemAPI::ListRootTasks);
  m.Add("CountOrphanRoots", api, &SystemAPI::CountOrphanRoots);
  m.Add("ReparentOrphansToInbox", api, &SystemAPI::ReparentOrphansToInbox);
  m.Add("RestoreDeletedRootTasks", api, &SystemAPI::RestoreDeletedRootTasks);
  m.Add("GetMaxLevelInfo", api, &SystemAPI::GetMaxLevelInfo);
  m.Add("FixOrphanDisplayIDs", api, &SystemAPI::FixOrphanDisplayIDs);
  m.Add("ClearData", api, &SystemAPI::ClearData);
  m.Add("SeedData", api, &SystemAPI::SeedData);
  m.Add("EnsureOnboardingTasks", api, &SystemAPI::EnsureOnboardingTasks);
}

}  // namespace vostrel::ffi
