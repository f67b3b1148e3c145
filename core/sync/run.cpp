// One sync run: its lock and guards, the dry run, the root bootstrap and the
// first-upload seed, then push, cursors, pull and signals; the renumber call
// and the server change probe beside it.
#include <charconv>
#include <mutex>

#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/model/jsonform.h"
#include "core/repository/errors.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

// Five minutes. An unfinished restore whose last activity is at least this old no longer holds
// back ordinary runs.
constexpr int64_t kRestoreIdleMs = 300000;
// Passed separately to the task list and the edge list of a dry run, so the preview asks for up to
// 500 of each.
constexpr int kDryRunLimit = 500;

constexpr auto kSeedResultJson = model::JsonFields<SeedResult>({
    model::Key<&SeedResult::Total>("total"),
    model::Key<&SeedResult::Done>("done"),
    model::Key<&SeedResult::Marked>("marked"),
});

// What a pull got, as the result reports it (beside an error too).
template <class Outcome>
void takePullCounts(SyncResult& res, const Outcome& out) {
  res.Pulled = out.Pulled;
  res.EdgesPulled = out.EdgesPulled;
  res.LogsPulled = out.LogsPulled;
  res.CommentsPulled = out.CommentsPulled;
  res.NextSeq = out.TaskSeq;
  res.MoreRemaining = out.MoreRemaining;
}

// Turns the caller's limit into a page size from 1 to 500: 0 or a negative number gives 200, 120
// stays 120, and 900 becomes 500.
int64_t pageLimitOf(int limit) {
  if (limit < 1) return 200;
  return limit > 500 ? 500 : limit;
}

// For a run that ends with nothing to report but its error. Paths that have already gathered
// counts or signals use withResult, which can carry the result and an error together.
SyncOutcome failed(base::Error e) {
  return {std::nullopt, std::move(e)};
}

SyncOutcome withResult(SyncResult res, std::optional<base::Error> e = std::nullopt) {
  return {std::move(res), std::move(e)};
}

}  // namespace

VOSTREL_JSON_FORM(SeedResult, "sync.SeedResult", kSeedResultJson)

cloud::CleanupTransport* SyncService::CleanupTransport() const {
  // Null when the transport does not implement this interface, so callers have to test the
  // pointer. The service keeps ownership through transport_.
  return dynamic_cast<cloud::CleanupTransport*>(transport_.get());
}

cloud::PurgeJobTransport* SyncService::PurgeJobTransport() const {
  return dynamic_cast<cloud::PurgeJobTransport*>(transport_.get());
}

// Leans towards letting a run go ahead: missing settings, a failed read or an unusable time all
// return with active unset. Only a restore state other than empty, idle or done, together with a
// recent activity time, makes it active.
SyncService::RestoreProbe SyncService::restoreRoundActive(const base::Ctx& ctx) {
  RestoreProbe out;
  if (!settings_) return out;
  auto state = readSetting(ctx, "offline_import_state");
  if (!state) {
    tclog::WithContext(ctx).Warn("sync: read restore state failed", "error", state.error());
    return out;
  }
  if (state->empty() || *state == "idle" || *state == "done") return out;
  out.state = *state;
  auto at = readSetting(ctx, "offline_import_activity_ms");
  if (!at) return out;
  int64_t ms = 0;
  auto [p, ec] = std::from_chars(at->data(), at->data() + at->size(), ms);
  // The whole text has to be a positive number. "12ab" is refused because parsing stops before the
  // end of the string.
  if (ec != std::errc() || p != at->data() + at->size() || ms <= 0) return out;
  out.idleMS = nowMs() - ms;
  // An activity time in the future gives a negative idle time and does not count as active. An
  // idle time of 299999 ms still blocks a run, 300000 ms does not.
  out.active = out.idleMS >= 0 && out.idleMS < kRestoreIdleMs;
  return out;
}

// Returns the local user's uuid, under which the run pushes, pulls and keeps its cursors. The
// renumber flag changes only the logging and the message texts, not the checks. The comparison
// with the signed-in account takes place only when accountGuard_ is set.
base::Result<std::string> SyncService::checkOwner(const base::Ctx& ctx, bool renumber) {
  auto log = tclog::WithContext(ctx);
  if (!userSvc_) return base::Fail(renumber ? "当前用户 uuid 为空，拒绝编号收口" : "当前用户 uuid 为空，拒绝同步");
  auto user = userSvc_->EnsureCurrentUser(ctx);
  if (!user) {
    if (!renumber) log.Error("sync: ensure current user failed", "error", user.error());
    return base::Fail(user.error());
  }
  if (user->UUID.empty()) {
    if (renumber) return base::Fail("当前用户 uuid 为空，拒绝编号收口");
    log.Error("sync: current user uuid is empty, refusing to sync");
    return base::Fail("当前用户 uuid 为空，拒绝同步");
  }
  if (accountGuard_) {
    auto account = accountGuard_(ctx);
    if (!account) {
      log.Error(renumber ? "sync: account guard rejected renumber finish" : "sync: account guard rejected", "error",
                account.error());
      return base::Fail(account.error());
    }
    // A mismatch ends the call before anything is exchanged, so local rows are not sent under an
    // identity that differs from the signed-in account.
    if (*account != user->UUID) {
      log.Error(renumber ? "sync: owner does not match account on renumber finish" : "sync: owner does not match account",
                "owner", user->UUID, "account", *account);
      return base::Fail(renumber ? "本地身份与登录账号不一致，拒绝编号收口" : "本地身份与登录账号不一致，拒绝同步");
    }
  }
  return user->UUID;
}

SyncOutcome SyncService::Sync(const base::Ctx& ctx, const SyncOptions& opts) {
  // Held until the run returns, so runs of this service follow one another. The run flags are
  // reset under the same lock, which keeps one run from clearing them in the middle of another.
  std::lock_guard lock(syncMu_);
  auto log = tclog::WithContext(ctx);
  resetRunFlags();
  if (opts.PushOnly && opts.PullOnly) return failed(base::Error("--push-only 与 --pull-only 只能二选一"));
  // Ordinary runs give way to an active restore. A run with RestoreRound set skips the test,
  // because the restore state would otherwise turn it away too.
  if (!opts.RestoreRound) {
    const auto probe = restoreRoundActive(ctx);
    if (probe.active) {
      log.Info("sync: skipped, restore round in progress", "state", probe.state, "idle_ms", probe.idleMS);
      // Being skipped is no failure: the caller gets a fresh result without an error.
      return withResult(NewSyncResult());
    }
  }
  const int64_t limit = pageLimitOf(opts.Limit);
  auto owner = checkOwner(ctx, false);
  if (!owner) return failed(owner.error());
  SyncResult res = NewSyncResult();
  // Branches off before the maintenance reset and the bootstrap test, so a dry run reaches neither
  // push nor pull.
  if (opts.DryRun) return dryRun(ctx, *owner, std::move(res), opts.All);

  if (auto st = ensureEntityMaintenanceV1(ctx); !st) {
    log.Error("sync: entity maintenance reset failed", "error", st.error());
    return withResult(std::move(res), st.error());
  }
  // Holds the local root while it may still have to give way to the cloud's root. A push-only run
  // is then deferred, a pull-only run pulls with the candidate flag set, and a full run goes to
  // bootstrapRoot. With SkipRootBootstrap it stays empty and the ordinary path is taken.
  std::optional<domain::Task> candidate;
  if (!opts.SkipRootBootstrap) {
    auto c = rootBootstrapCandidateRoot(ctx);
    if (!c) {
      log.Error("sync: 根初始化判定失败", "error", c.error());
      return failed(c.error());
    }
    candidate = *c;
  }
  if (candidate) {
    // Pushing now would send the local root before the cloud's root is known. The run therefore
    // sends nothing, fills the signals from local data and marks itself deferred, without an
    // error.
    if (opts.PushOnly) {
      res.DeferredUntilFullSync = true;
      fillBatchSignals(ctx, res, 0);
      fillCountSignals(ctx, res);
      log.Info("sync: 首次根初始化待完成，本轮 PushOnly 不推送", "root", candidate->UUID);
      return withResult(std::move(res));
    }
    if (!opts.PullOnly) return bootstrapRoot(ctx, *owner, std::move(res), limit, candidate->UUID, opts);
  }

  std::optional<base::Error> pushErr;
  if (opts.PullOnly) {
    fillBatchSignals(ctx, res, 0);
    fillCountSignals(ctx, res);
    if (candidate) log.Info("sync: 首次根初始化未完成，本轮 PullOnly 不采纳云端根", "root", candidate->UUID);
  } else if (auto st = push(ctx, *owner, res, opts); !st) {
    // A failed push does not end the run. The error is kept, the pull still takes place, and the
    // error is returned at the end or joined to a later one.
    log.Error("sync: push failed", "error", st.error());
    pushErr = st.error();
  }
  auto join = [&](const base::Error& e) { return pushErr ? joinErrors(*pushErr, e) : e; };

  if (!opts.PushOnly) {
    auto cursors = readCursors(ctx, *owner, false);
    if (!cursors) return withResult(std::move(res), join(cursors.error()));
    PullOutcome out;
    // The outcome is filled through a reference, so what was received before a failure is still
    // there for the counts and cursors below.
    auto pulled = pull(ctx, *owner, *cursors, limit, candidate.has_value(), opts, out);
    takePullCounts(res, out);
    // Read only after a successful pull. One that broke off may not have reached the edges, logs
    // or comments, so not having seen them would not show that the server lacks support.
    if (pulled) {
      res.CloudTasks = out.OwnerTaskCount;
      res.CloudTasksSupported = out.OwnerTaskCountSeen;
      res.EdgeSyncUnsupported = !out.EdgeSeen;
      res.LogSyncUnsupported = !out.LogSeen;
      res.CommentSyncUnsupported = !out.CommentSeen;
    }
    // Runs after a failed pull as well, so the progress it made is kept; the pull's own error is
    // returned only afterwards. The last argument is true only when the pull succeeded and nothing
    // remains to fetch.
    if (auto st = persistCursor(ctx, *owner, out.TaskSeq, out.EdgeSeq, out.LogSeq, out.CommentSeq, out.EdgeSeen,
                                out.LogSeen, out.CommentSeen, cursors->ownerChanged,
                                pulled.has_value() && !out.MoreRemaining);
        !st)
      return withResult(std::move(res), join(st.error()));
    // Filled after the pull so that the counts reflect the rows it brought in. For a pull-only run
    // this replaces the values taken before it.
    fillCountSignals(ctx, res);
    if (!pulled) return withResult(std::move(res), join(pulled.error()));
  }
  // Reached only if the pull succeeded or was not asked for. True means that the pull ended
  // without an error; MoreRemaining can still be set beside it.
  res.PullCompleted = !opts.PushOnly;
  // The seed signals are extra information, so failing to read them is logged and leaves the run's
  // outcome unchanged.
  if (auto st = fillSeedSignals(ctx, res); !st) log.Warn("sync: seed signals unavailable", "error", st.error());
  if (pushErr) return withResult(std::move(res), *pushErr);
  log.Info("sync done", "pushed", res.Pushed, "pulled", res.Pulled, "next_seq", res.NextSeq, "still_pending",
           res.StillPending);
  return withResult(std::move(res));
}

// Builds a preview from pending tasks, the task cursor and pending edges. A failure on the way
// drops the lists gathered so far and returns the error alone.
SyncOutcome SyncService::dryRun(const base::Ctx& ctx, std::string_view owner, SyncResult res, bool all) {
  auto log = tclog::WithContext(ctx);
  auto listed = repo_->ListPendingSyncTasks(ctx, all, kDryRunLimit);
  if (!listed) {
    log.Error("sync dry-run: list pending failed", "error", listed.error());
    return failed(listed.error());
  }
  for (const auto& b : *listed) res.Pending.push_back({b.Task.UUID, b.Task.Title});
  auto seq = readCursor(ctx, owner, false);
  if (!seq) return failed(seq.error());
  res.NextSeq = *seq;
  // The batch size is the number of tasks listed, so at most kDryRunLimit when the list keeps to
  // its limit; it is not a count of everything pending.
  fillBatchSignals(ctx, res, listed->size());
  auto edges = repo_->ListPendingSyncDependencies(ctx, all, kDryRunLimit);
  if (!edges) {
    log.Error("sync dry-run: list pending edges failed", "error", edges.error());
    return failed(edges.error());
  }
  for (const auto& e : *edges)
    res.PendingEdges.push_back(
        {e.TaskUUID, e.DependsOnUUID, e.TaskTitle, e.TaskDisplayID, e.DependsOnTitle, e.DependsOnDisplayID});
  fillCountSignals(ctx, res);
  log.Info("sync dry-run", "pending", res.Pending.size(), "pending_edges", res.PendingEdges.size());
  return withResult(std::move(res));
}

base::Result<cloud::RenumberFinishResponse> SyncService::RenumberFinish(const base::Ctx& ctx,
                                                                       const std::vector<std::string>& roots) {
  // The roots go out only after the same identity checks as a sync run, under the uuid those
  // checks returned.
  auto owner = checkOwner(ctx, true);
  if (!owner) return base::Fail(owner.error());
  return transport_->RenumberFinish(ctx, *owner, cloud::RenumberFinishRequest{roots});
}

// ---- root bootstrap and seed ------------------------------------------------------

base::Result<std::optional<domain::Task>> SyncService::rootBootstrapCandidateRoot(const base::Ctx& ctx,
                                                                                bool checkOutside) {
  using None = std::optional<domain::Task>;
  // Returns the local root only while it may still be replaced by the cloud's: its sync state is 1
  // and the inbox settings or the lack of descendants show that it can be given up. An empty
  // optional means no bootstrap is needed; a failed repository read is an error.
  auto root = repo_->GetRootTask(ctx);
  if (!root) {
    // Having no local root yet is a normal case with nothing to replace.
    if (root.error().is(repository::ErrNotFound)) return None();
    return base::Fail(root.error());
  }
  auto state = repo_->GetTaskSyncState(ctx, root->UUID);
  if (!state) return base::Fail(state.error());
  if (*state != 1) return None();
  auto inboxRead = readSetting(ctx, "inbox_task_uuid");
  // A failed read counts as an unset inbox, which leaves the decision to the descendants test
  // below. A failed read of the source setting, in contrast, ends the call with its error.
  const std::string inbox = inboxRead ? *inboxRead : std::string();
  auto sourceText = readSetting(ctx, "inbox_identity_source");
  if (!sourceText) return base::Fail(sourceText.error());
  const auto parsed = domain::ParseInboxIdentitySource(ctx, *sourceText);
  // The recorded source counts only if it was written for the current inbox. If the record names
  // uuid A as observed while the inbox is now B, the source falls back to claimed, the stricter
  // case.
  const std::string source = parsed.OK && parsed.Value == inbox ? parsed.Source : "claimed";
  bool candidate;
  if (!inbox.empty()) {
    // An observed inbox that is the root makes it a candidate even with tasks beneath it. A
    // claimed one must have no descendants, and an inbox elsewhere rules the root out.
    if (inbox == root->UUID && source == "observed") {
      candidate = true;
    } else if (inbox == root->UUID && source == "claimed") {
      auto d = repo_->HasDescendants(ctx, root->UUID);
      if (!d) return base::Fail(d.error());
      candidate = !*d;
    } else {
      candidate = false;
    }
  } else {
    // With no inbox known, only a root without descendants qualifies.
    auto d = repo_->HasDescendants(ctx, root->UUID);
    if (!d) return base::Fail(d.error());
    candidate = !*d;
  }
  if (!candidate) return None();
  // Pending rows outside the root's tree rule the bootstrap out. The recheck in bootstrapRoot
  // passes false and leaves this test out.
  if (checkOutside) {
    auto outside = repo_->HasPendingOutsideRoot(ctx, root->UUID);
    if (!outside) return base::Fail(outside.error());
    if (*outside) return None();
  }
  return None(*root);
}

base::Result<bool> SyncService::NeedsRootBootstrap(const base::Ctx& ctx) {
  auto c = rootBootstrapCandidateRoot(ctx);
  if (!c) return base::Fail(c.error());
  return c->has_value();
}

// Reverses the usual order: pull first, then settle which root stays, then push. Were the push
// first, the local root could be sent before the cloud's root is known.
SyncOutcome SyncService::bootstrapRoot(const base::Ctx& ctx, std::string_view owner, SyncResult res, int64_t limit,
                                       const std::string& candidate, const SyncOptions& opts) {
  auto log = tclog::WithContext(ctx);
  // Serves the failures before the push, when nothing has been sent and the batch size is
  // therefore 0. It moves res out, so its value has to be returned at once.
  auto fail = [&](const base::Error& e) {
    fillBatchSignals(ctx, res, 0);
    fillCountSignals(ctx, res);
    return withResult(std::move(res), e);
  };
  auto cursors = readCursors(ctx, owner, false);
  if (!cursors) return fail(cursors.error());
  PullOutcome out;
  auto pulled = pull(ctx, owner, *cursors, limit, true, opts, out);
  takePullCounts(res, out);
  if (pulled) {
    res.EdgeSyncUnsupported = !out.EdgeSeen;
    res.LogSyncUnsupported = !out.LogSeen;
    res.CommentSyncUnsupported = !out.CommentSeen;
  }
  // Saved before the root is touched, so a failure in the demotion or adoption below does not lose
  // the pull's progress.
  if (auto st = persistCursor(ctx, owner, out.TaskSeq, out.EdgeSeq, out.LogSeq, out.CommentSeq, out.EdgeSeen,
                              out.LogSeen, out.CommentSeen, cursors->ownerChanged,
                              pulled.has_value() && !out.MoreRemaining);
      !st)
    return fail(st.error());
  if (!pulled) return fail(pulled.error());

  const std::string cloudRoot = out.OwnerRootUUID;
  bool adopt = true;
  // With no root in the cloud nothing is demoted, but adopt stays true, so adoptOwnerRoot is still
  // called, with an empty uuid.
  if (cloudRoot.empty()) {
    log.Info("sync: 云端还没有权威根，跳过让位");
  } else if (cloudRoot == candidate) {
    log.Info("sync: 本地脚手架根就是云端权威根，跳过让位", "root", candidate);
  } else {
    // The pull may have changed the local rows since the candidate was chosen, so the test is
    // repeated. If the same root no longer qualifies, demotion and adoption are both skipped,
    // while the push still goes ahead.
    auto again = rootBootstrapCandidateRoot(ctx, false);
    if (!again) return fail(again.error());
    if (!*again || (*again)->UUID != candidate) {
      log.Warn("sync: 让位前重读不再满足条件，跳过让位与采纳", "root", candidate, "cloud_root", cloudRoot);
      adopt = false;
    } else {
      const int64_t at = domain::NowInAppTZ(ctx).UnixMilli();
      auto st = repo_->DemoteScaffoldRoot(ctx, candidate, cloudRoot, at);
      // The repository's refusal over rows already synced is an expected answer: the local root
      // stays and the run continues to the push. Other errors end the run.
      if (!st && st.error().is(repository::ErrScaffoldHasSyncedRows)) {
        log.Warn("sync: 脚手架子树含已推送的行，跳过让位与采纳", "root", candidate, "cloud_root", cloudRoot);
        adopt = false;
      } else if (!st) {
        log.Error("sync: 让位失败", "root", candidate, "cloud_root", cloudRoot, "error", st.error());
        return fail(st.error());
      } else {
        log.Info("sync: 脚手架根已让位", "dropped", candidate, "adopted", cloudRoot);
      }
    }
  }
  if (adopt) {
    if (auto st = adoptOwnerRoot(ctx, cloudRoot); !st) return fail(st.error());
  }
  if (auto st = push(ctx, owner, res, opts); !st) {
    log.Error("sync: push failed", "error", st.error());
    return withResult(std::move(res), st.error());
  }
  log.Info("sync: 首次根初始化完成", "pushed", res.Pushed, "pulled", res.Pulled, "cloud_root", cloudRoot, "adopted",
           adopt && !cloudRoot.empty());
  return withResult(std::move(res));
}

// Marks existing rows as pending so that later sync runs upload them; this call itself pushes
// nothing.
base::Result<SeedResult> SyncService::SeedForFirstUpload(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto mode = readSetting(ctx, "sync_db_cloud_mode");
  // A mode that cannot be read is refused just like one other than "1".
  if (!mode || *mode != "1") return base::Fail(ErrSeedRequiresCloudMode());
  // Written before the rows are marked, so none are marked here unless the state could be saved.
  // decideRound looks for this value to apply its seeding rules. A later failure in this method
  // does not restore the old state.
  if (auto st = writeSetting(ctx, "sync_seed_state", "uploading"); !st) return base::Fail(st.error());
  auto uuids = repo_->SeedCandidateUUIDs(ctx);
  if (!uuids) {
    log.Error("seed: list candidates failed", "error", uuids.error());
    return base::Fail(uuids.error());
  }
  auto marked = repo_->MarkPendingByUUIDs(ctx, *uuids);
  if (!marked) {
    log.Error("seed: mark pending failed", "error", marked.error());
    return base::Fail(marked.error());
  }
  // Read after marking, so the pending figure includes the rows just marked.
  auto progress = repo_->SeedProgress(ctx);
  if (!progress) return base::Fail(progress.error());
  log.Info("seed: first upload armed", "total", progress->total, "pending", progress->pending, "marked", *marked);
  // Done is the total less the pending rows: 120 and 45 give 75. It is held at 0 should pending
  // ever exceed the total.
  return SeedResult{progress->total, std::max<int64_t>(0, progress->total - progress->pending), *marked};
}

// ---- change probe -------------------------------------------------------------------

base::Result<SyncHeadResult> SyncService::Head(const base::Ctx& ctx) {
  // Compares the server's latest positions with the local cursors so a caller can tell whether a
  // pull is worthwhile. It pulls no rows itself and applies the same identity rules as a run.
  auto log = tclog::WithContext(ctx);
  if (!userSvc_) return base::Fail("当前用户 uuid 为空，拒绝同步");
  auto user = userSvc_->EnsureCurrentUser(ctx);
  if (!user) {
    log.Error("sync head: ensure current user failed", "error", user.error());
    return base::Fail(user.error());
  }
  if (user->UUID.empty()) {
    log.Error("sync head: current user uuid is empty, refusing");
    return base::Fail("当前用户 uuid 为空，拒绝同步");
  }
  if (accountGuard_) {
    auto account = accountGuard_(ctx);
    if (!account) return base::Fail(account.error());
    if (*account != user->UUID) return base::Fail("本地身份与登录账号不一致，拒绝同步");
  }
  // The probe is an optional ability of the transport; one without it gives an error, not an
  // answer of unchanged.
  auto* head = dynamic_cast<cloud::HeadTransport*>(transport_.get());
  if (!head) return base::Fail("sync: 传输层未实现 Task.Head");
  auto h = head->HeadTasks(ctx, user->UUID);
  if (!h) return base::Fail(h.error());
  SyncHeadResult r;
  r.TaskSeq = h->task_seq;
  r.EdgeSeq = h->edge_seq;
  r.LogSeq = h->log_seq;
  r.CommentSeq = h->comment_seq;
  r.TagsMS = h->tags_ms;
  auto c = readCursors(ctx, user->UUID, true);
  if (!c) return base::Fail(c.error());
  r.CursorTask = c->task;
  r.CursorEdge = c->edge;
  r.CursorLog = c->log;
  r.CursorComment = c->comment;
  auto tag = readTagCursorMS(ctx);
  if (!tag) return base::Fail(tag.error());
  r.CursorTag = tag->first;
  auto pulledAt = readSetting(ctx, "sync_last_pull_at_ms");
  if (!pulledAt) return base::Fail(pulledAt.error());
  // A missing or "0" pull time means no pull has been recorded, which counts as a change whatever
  // the cursors say.
  r.NeverPulled = pulledAt->empty() || *pulledAt == "0";
  // One stream behind the server is enough: a task cursor of 40 against 42 is a change, while 42
  // against 42 is not. Tags are compared by a time in milliseconds, and only when the second value
  // of the tag cursor allows it.
  r.Changed = r.NeverPulled || r.CursorTask < r.TaskSeq || r.CursorEdge < r.EdgeSeq || r.CursorLog < r.LogSeq ||
              r.CursorComment < r.CommentSeq || (tag->second && r.CursorTag < r.TagsMS);
  if (r.Changed)
    log.Info("sync head: changed", "never_pulled", r.NeverPulled, "task_seq", r.TaskSeq, "cursor_task", r.CursorTask,
             "edge_seq", r.EdgeSeq, "cursor_edge", r.CursorEdge, "log_seq", r.LogSeq, "cursor_log", r.CursorLog,
             "comment_seq", r.CommentSeq, "cursor_comment", r.CursorComment, "tags_ms", r.TagsMS, "cursor_tag",
             r.CursorTag);
  return r;
}

}  // namespace vostrel::sync
