// The task push: pending tasks in chunks, parents first, every verdict
// recorded against the change id that was sent; then tags, teammates and
// entity tags, the parent retry and the edges; the signals of the result.
#include <algorithm>
#include <chrono>

#include "core/cloud/errors.h"
#include "core/sync/push_parts.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

// Serves both as the cap of the list calls and as the value fillBatchSignals compares against, so
// the two must stay the same constant.
constexpr int kListLimit = 500;
constexpr int kDefaultChunk = 8;

// Out-of-range sizes fall back to the default and are not clamped: 0 and 501 both give 8, while
// 500 stays 500. The result is at least 1, which the division and the loop step in
// pushTasksAndEdges rely on.
int chunkSizeOf(const SyncOptions& o) {
  return o.PushChunkSize < 1 || o.PushChunkSize > 500 ? kDefaultChunk : o.PushChunkSize;
}

SyncRowView rowOf(const domain::SyncTaskBundle& b) {
  return {b.Task.UUID, b.Task.Title, b.Tree.DisplayID.value_or(0)};
}

std::vector<PendingItem> pendingOf(const std::vector<domain::SyncTaskBundle>& list) {
  std::vector<PendingItem> out;
  out.reserve(list.size());
  for (const auto& b : list) out.push_back({b.Task.UUID, b.Task.Title});
  return out;
}

}  // namespace

// Only the task stage decides the returned status. Change logs and comments come after it, and
// their failures are put in the result as text while push still succeeds. A failed log stage does
// not stop the comment stage.
base::Status SyncService::push(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                               const SyncOptions& opts) {
  auto log = tclog::WithContext(ctx);
  // Some failing returns in pushTasksAndEdges leave without refreshing the counts, so the log and
  // comment counts are taken here for every failure.
  if (auto st = pushTasksAndEdges(ctx, owner, res, opts); !st) {
    fillLogSignals(ctx, res);
    fillCommentSignals(ctx, res);
    return st;
  }
  if (auto st = pushChangeLogs(ctx, owner, res, opts); !st) {
    log.Warn("sync: change log stage failed, tasks are already synced", "pending_logs", res.PendingLogs, "error",
             st.error());
    res.LogSyncError = st.error().message();
  }
  if (auto st = pushComments(ctx, owner, res, opts); !st) {
    res.CommentSyncError = st.error().message();
    log.Warn("sync: comment stage failed, tasks are already synced", "pending_comments", res.CommentStillPending,
             "error", st.error());
  }
  return {};
}

// Records one answer in the database first and in the result second. If marking fails, Pushed,
// Accepted and Rejected do not include this chunk, so the result never claims tasks that are not
// marked.
base::Status SyncService::applyTaskAnswer(const base::Ctx& ctx, const cloud::PushResponse& resp,
                                          const std::map<std::string, std::string>& sent, SyncResult& res) {
  // A missing list counts as empty. The conditional yields a temporary vector, which the reference
  // keeps alive to the end of the function.
  const auto& accepted = resp.accepted ? *resp.accepted : std::vector<cloud::PushAccepted>{};
  std::vector<domain::SyncedTask> done;
  for (const auto& a : accepted) {
    auto it = sent.find(a.uuid);
    // The change id is the one that was sent, not the one the task has now, so an edit made during
    // the request can be told apart. A uuid that was not in the request gets an empty change id.
    done.push_back({a.uuid, a.display_id, it == sent.end() ? std::string() : it->second});
  }
  if (!done.empty()) {
    if (auto st = repo_->MarkTasksSynced(ctx, done); !st) {
      tclog::WithContext(ctx).Error("sync: mark synced failed", "count", done.size(), "error", st.error());
      fillCountSignals(ctx, res);
      return st;
    }
  }
  res.Pushed += static_cast<int64_t>(accepted.size());
  if (resp.rejected) res.Rejected.insert(res.Rejected.end(), resp.rejected->begin(), resp.rejected->end());
  res.Accepted.insert(res.Accepted.end(), accepted.begin(), accepted.end());
  return {};
}

// Best effort: a failure is logged and the caller still returns its own push error. The uuids of
// all kept tasks are passed, not only those of the chunk that failed.
void SyncService::assignOfflineNumbers(const base::Ctx& ctx, const std::vector<domain::SyncTaskBundle>& kept,
                                       SyncResult& res) {
  std::vector<std::string> uuids;
  for (const auto& b : kept) uuids.push_back(b.Task.UUID);
  auto got = repo_->AssignOfflineDisplayIDs(ctx, uuids);
  if (!got) {
    tclog::WithContext(ctx).Error("sync: assign offline display ids failed", "error", got.error());
    return;
  }
  res.OfflineAssigned = *got;
  logOfflineAssignments(ctx, *got);
}

base::Status SyncService::pushTasksAndEdges(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                            const SyncOptions& opts) {
  auto log = tclog::WithContext(ctx);
  // For failures outside the chunk loop: logs the line, refreshes the counts in the result and
  // passes the error on.
  auto fail = [&](std::string_view line, const base::Error& e) -> base::Status {
    log.Error(line, "error", e);
    fillCountSignals(ctx, res);
    return base::Fail(e);
  };
  auto seed = seedMode(ctx);
  if (!seed) return fail("sync: read seed state failed", seed.error());
  auto listed = repo_->ListPendingSyncTasks(ctx, opts.All, kListLimit);
  if (!listed) return fail("sync: list pending failed", listed.error());
  // Taken before the backlog gate, because truncation concerns what the list call returned: with
  // 500 listed and 20 held back, the list was still cut.
  const size_t listedCount = listed->size();
  auto gated = gateBackloggedOffline(ctx, *listed);
  if (!gated) return fail("sync: backlog gate failed", gated.error());
  res.DeferredByBacklog = gated->held;
  // Refers into gated, which must therefore live as long as kept is used.
  const std::vector<domain::SyncTaskBundle>& kept = gated->keep;

  TaskFlags flags;
  flags.seed = *seed;
  flags.renumber = opts.RenumberDisplay;
  flags.tagsOn = tagsCapable(ctx) && tagRepo_ != nullptr;
  flags.assigneeOn = assigneeCapable(ctx);
  // Values below 1 mean unset here: the retries become 2 and the longest delay 5000 ms.
  flags.maxRetries = opts.PushChunkMaxRetries < 1 ? 2 : opts.PushChunkMaxRetries;
  flags.maxDelay = opts.PushChunkRetryMaxDelay.count() < 1 ? std::chrono::milliseconds(5000) : opts.PushChunkRetryMaxDelay;
  // Read once, so the chunks of the loop below are all built with the same vocabulary. What the
  // server reports during the loop is stored only after it.
  const auto vocabulary = fieldCapable(ctx);
  // Tags and teammates are listed before the first task is sent, so a failing list call ends the
  // push with nothing uploaded.
  std::vector<domain::SyncTagBundle> tags;
  if (flags.tagsOn) {
    auto t = tagRepo_->ListPendingSyncTags(ctx, kListLimit);
    if (!t) {
      log.Error("sync: list pending tags failed", "error", t.error());
      return base::Fail(t.error());
    }
    tags = std::move(*t);
  }
  std::vector<domain::SyncTeammateBundle> mates;
  if (teammatesCapable(ctx) && teammateRepo_) {
    auto m = teammateRepo_->ListPendingSyncTeammates(ctx, kListLimit);
    if (!m) {
      log.Error("sync: list pending teammates failed", "error", m.error());
      return base::Fail(m.error());
    }
    mates = std::move(*m);
  }
  const int chunk = chunkSizeOf(opts);
  // Rounds up: 17 tasks in chunks of 8 give (17 + 7) / 8 = 3 batches.
  const int64_t batchTotal = (static_cast<int64_t>(kept.size()) + chunk - 1) / chunk;

  // With no task to send, the other kinds still go out in the usual order. The chunk loop, the
  // deferred batches and the parent retry have no work here and are left out.
  if (kept.empty()) {
    if (!tags.empty()) {
      if (auto st = pushPendingTags(ctx, owner, tags, opts); !st) {
        log.Error("sync: tags-only push failed", "count", tags.size(), "error", st.error());
        return st;
      }
    }
    if (!mates.empty()) {
      if (auto st = pushPendingTeammates(ctx, owner, mates); !st) {
        log.Error("sync: teammates-only push failed", "count", mates.size(), "error", st.error());
        return st;
      }
    }
    res.Rejected.clear();
    // The gate may have held back everything it was given, so the pending items come from the full
    // list and not from the empty kept.
    res.Pending = pendingOf(*listed);
    fillBatchSignals(ctx, res, listedCount);
    if (auto st = pushPendingEntityTags(ctx, owner); !st) {
      log.Error("sync: push entity tags failed", "error", st.error());
      return st;
    }
    if (auto st = pushEdges(ctx, owner, flags.seed, res, opts); !st) {
      log.Error("sync: push edges failed", "error", st.error());
      return st;
    }
    return {};
  }

  std::vector<SyncRowView> rows;
  for (const auto& b : kept) rows.push_back(rowOf(b));
  emitSyncPushPhase(ctx, static_cast<int64_t>(kept.size()), batchTotal, flags.seed, std::move(rows), opts);
  std::map<std::string, int64_t> seedNumbers, offlineNumbers;
  for (const auto& b : kept) {
    // Remembers the local numbers for comparison with the answers. Only positive ones count as a
    // wish during a seed, and offline numbers are kept separately for logCloudNumberReplacement.
    if (flags.seed && b.Tree.DisplayID && *b.Tree.DisplayID > 0) seedNumbers[b.Task.UUID] = *b.Tree.DisplayID;
    if (b.Tree.DidOffline == 1 && b.Tree.DisplayID) offlineNumbers[b.Task.UUID] = *b.Tree.DisplayID;
  }

  // Chunks that found the server unreachable, kept as copies until the other chunks have had their
  // turn.
  std::vector<std::vector<domain::SyncTaskBundle>> deferred;
  int64_t skipped = 0;
  std::vector<std::string> lastVocabulary;
  for (size_t p = 0; p < kept.size(); p += static_cast<size_t>(chunk)) {
    // Numbered by position, so with chunks of 8 the task at index 8 opens chunk 2. A chunk that is
    // skipped below keeps its number, which leaves a gap in the reported indexes.
    const int64_t chunkNo = static_cast<int64_t>(p / static_cast<size_t>(chunk)) + 1;
    const auto start = std::chrono::steady_clock::now();
    const size_t end = std::min(kept.size(), p + static_cast<size_t>(chunk));
    cloud::PushRequest req;
    req.seed = flags.seed;
    req.renumber = flags.renumber;
    std::vector<domain::SyncTaskBundle> included;
    std::map<std::string, std::string> sent;
    std::vector<SyncRowView> chunkRows;
    for (size_t i = p; i < end; ++i) {
      // Added before the task is built, so the batch event also shows rows that buildPushTask
      // leaves out.
      chunkRows.push_back(rowOf(kept[i]));
      auto built = buildPushTask(flags.seed, flags.renumber, flags.tagsOn, flags.assigneeOn, vocabulary, kept[i]);
      if (!built.include) {
        ++skipped;
        continue;
      }
      // Must precede the push_back, which moves the task and with it both strings.
      sent[built.task.uuid] = built.task.client_change_id;
      req.tasks.push_back(std::move(built.task));
      included.push_back(kept[i]);
    }
    // Every task of this chunk was left out, so there is no request and no batch event.
    if (req.tasks.empty()) continue;
    // Recorded before sending, so it also covers tasks whose chunk then fails or is deferred.
    for (const auto& t : req.tasks) res.Attempted.push_back(t.uuid);
    auto resp = pushChunkWithRetry(ctx, owner, chunkNo, !opts.DeferChunkFailure, flags.maxRetries, flags.maxDelay,
                                   req);
    const int64_t elapsed = msSince(start);
    if (!resp) {
      const bool unreachable = resp.error().is(cloud::ErrUnreachable);
      // Only an unreachable server is worth postponing; any other error ends the push at once,
      // even with deferral on.
      if (opts.DeferChunkFailure && unreachable) {
        deferred.push_back(std::move(included));
        log.Warn("sync: push chunk deferred", "chunk", chunkNo, "count", req.tasks.size(), "elapsed", elapsed,
                 "error", resp.error());
        continue;
      }
      // Reached for an unreachable server only when deferral is off, as the branch above has
      // already moved on otherwise.
      if (opts.OfflineDisplayFallback && unreachable) assignOfflineNumbers(ctx, kept, res);
      log.Error("sync: push chunk failed", "chunk", chunkNo, "count", req.tasks.size(), "pushedSoFar", res.Pushed,
                "elapsed", elapsed, "error", resp.error());
      fillCountSignals(ctx, res);
      return base::Fail(resp.error());
    }
    // applyTaskAnswer refreshes the counts itself when it fails, so this return does not.
    if (auto st = applyTaskAnswer(ctx, *resp, sent, res); !st) return st;
    const size_t accepted = resp->accepted ? resp->accepted->size() : 0;
    const size_t rejected = resp->rejected ? resp->rejected->size() : 0;
    log.Info("sync: push chunk ok", "chunk", chunkNo, "count", req.tasks.size(), "accepted", accepted, "elapsed",
             elapsed);
    if (flags.seed && resp->accepted) {
      // Compares the number each task had with the one the server gave: 12 answered with 15 counts
      // as renumbered, 12 answered with 12 or with no number does not.
      for (const auto& a : *resp->accepted) {
        auto it = seedNumbers.find(a.uuid);
        if (!a.display_id || it == seedNumbers.end() || it->second == *a.display_id) continue;
        ++res.Renumbered;
        log.Warn("sync: seed renumbered a task", "uuid", a.uuid, "want", it->second, "got", *a.display_id);
      }
    }
    if (resp->accepted) logCloudNumberReplacement(ctx, offlineNumbers, *resp->accepted);
    SyncBatchPayload batch;
    batch.Phase = "push";
    batch.Index = chunkNo;
    batch.BatchTotal = batchTotal;
    // Running total of accepted tasks only. After a first chunk with 7 accepted and 1 rejected,
    // Done is 7, OK 7 and Failed 1.
    batch.Done = res.Pushed;
    batch.OK = static_cast<int64_t>(accepted);
    batch.Failed = static_cast<int64_t>(rejected);
    if (resp->rejected)
      for (const auto& r : *resp->rejected) ++batch.RejectedReasons[r.reason];
    batch.Rows = std::move(chunkRows);
    batch.ElapsedMS = elapsed;
    emitSyncBatch(ctx, opts, std::move(batch));
    // The last non-empty list wins; an answer with an empty or absent one does not erase what an
    // earlier chunk reported.
    if (resp->field_supported && !resp->field_supported->empty()) lastVocabulary = *resp->field_supported;
  }

  if (auto st = noteFieldVocabulary(ctx, lastVocabulary); !st) {
    fillCountSignals(ctx, res);
    return st;
  }
  // Comes after the loop, so a short outage has time to pass. A batch that fails again here ends
  // the push.
  for (const auto& d : deferred) {
    if (auto st = retryDeferredBatch(ctx, owner, d, flags, res); !st) {
      fillCountSignals(ctx, res);
      return st;
    }
  }
  // Tags go ahead of entity tags, which refer to them by tag uuid, and both go after the tasks.
  if (flags.tagsOn) {
    if (auto st = pushPendingTags(ctx, owner, tags, opts); !st) {
      fillCountSignals(ctx, res);
      return st;
    }
  }
  if (auto st = pushPendingTeammates(ctx, owner, mates); !st) {
    fillCountSignals(ctx, res);
    return st;
  }
  if (auto st = pushPendingEntityTags(ctx, owner); !st) {
    fillCountSignals(ctx, res);
    return st;
  }
  // Works on the rejections gathered from all chunks, and so has to wait until the deferred ones
  // have been answered too.
  if (auto st = retryRejectedParents(ctx, owner, res, kept, offlineNumbers, flags); !st) {
    fillCountSignals(ctx, res);
    return st;
  }
  if (auto st = pushEdges(ctx, owner, flags.seed, res, opts); !st) {
    log.Error("sync: push edges failed", "error", st.error());
    return st;
  }
  // Listed afresh, since the first list predates the push. Truncated is still judged by the size
  // of that first list.
  auto still = repo_->ListPendingSyncTasks(ctx, false, kListLimit);
  if (!still) return fail("sync: list still pending failed", still.error());
  res.Pending = pendingOf(*still);
  fillBatchSignals(ctx, res, listedCount);

  log.Info("sync: pushed", "accepted", res.Pushed, "rejected", res.Rejected.size(), "blocked", skipped,
           "stillPending", res.Pending.size(), "remaining", res.StillPending, "truncated", res.Truncated);
  if (!res.Rejected.empty()) {
    ReasonCounts reasons;
    for (const auto& r : res.Rejected) ++reasons[r.reason];
    for (const auto& [reason, n] : reasons) log.Info("sync: rejected reason", "reason", reason, "count", n);
    // At most ten items are logged in detail; the counts by reason above cover the rest.
    for (size_t i = 0; i < res.Rejected.size() && i < 10; ++i)
      log.Info("sync: rejected item", "uuid", res.Rejected[i].uuid, "reason", res.Rejected[i].reason);
  }
  // Added only on the success path, so a push that fails earlier does not report its skipped tasks
  // as blocked.
  res.Blocked += skipped;
  return {};
}

// ---- signals ---------------------------------------------------------------------------

void SyncService::fillEdgeSignals(const base::Ctx& ctx, SyncResult& res) {
  // A count that cannot be read becomes -1, which keeps it distinct from a real 0 and lets the
  // signals be filled on failure paths without a second error. The log and comment counts follow
  // the same rule.
  auto p = repo_->CountPendingSyncDependencies(ctx);
  res.EdgeStillPending = p ? *p : -1;
  auto b = repo_->CountBlockedSyncDependencies(ctx);
  res.EdgeBlocked = b ? *b : -1;
}

void SyncService::fillLogSignals(const base::Ctx& ctx, SyncResult& res) {
  // Without the capability, the tasks-only count is used in place of the full one.
  auto n = logEntityCapable(ctx) ? repo_->CountPendingChangeLogs(ctx) : repo_->CountPendingChangeLogsForTasks(ctx);
  res.PendingLogs = n ? *n : -1;
}

void SyncService::fillCommentSignals(const base::Ctx& ctx, SyncResult& res) {
  auto n = commentEntityCapable(ctx) ? repo_->CountPendingSyncComments(ctx)
                                     : repo_->CountPendingSyncCommentsForTasks(ctx);
  res.CommentStillPending = n ? *n : -1;
}

void SyncService::fillCountSignals(const base::Ctx& ctx, SyncResult& res) {
  fillEdgeSignals(ctx, res);
  fillLogSignals(ctx, res);
  fillCommentSignals(ctx, res);
}

void SyncService::fillBatchSignals(const base::Ctx& ctx, SyncResult& res, size_t listed) {
  // Exactly 500 rows count as truncated even if no more exist, because the list call cannot tell
  // the two cases apart.
  res.Truncated = listed == static_cast<size_t>(kListLimit);
  auto n = repo_->CountPendingSync(ctx);
  if (!n) {
    tclog::WithContext(ctx).Error("sync: count pending failed", "error", n.error());
    res.StillPending = -1;
    return;
  }
  res.StillPending = *n;
}

// Needs the outcome of the pull as well, since NeedsSeed depends on PullCompleted and the cloud's
// figures. RejectedReasons is rebuilt from Rejected, but left as it was when nothing was rejected.
base::Status SyncService::fillSeedSignals(const base::Ctx& ctx, SyncResult& res) {
  if (!res.Rejected.empty()) {
    res.RejectedReasons.clear();
    for (const auto& r : res.Rejected) ++res.RejectedReasons[r.reason];
  }
  auto state = readSetting(ctx, "sync_seed_state");
  if (!state) return base::Fail(state.error());
  auto progress = repo_->SeedProgress(ctx);
  if (!progress) return base::Fail(progress.error());
  res.SeedState = *state;
  res.SeedTotal = progress->total;
  res.SeedCandidates = progress->total;
  if (res.SeedState == "uploading") {
    // With 100 tasks and 30 pending, 70 are done. The lower bound keeps the figure from going
    // negative should pending exceed the total.
    res.SeedDone = std::max<int64_t>(0, progress->total - progress->pending);
    // The stored state is cleared first, so a failed write still reports "uploading". A total of 0
    // also ends the upload, as 0 of 0 are done.
    if (res.SeedDone == progress->total) {
      if (auto st = writeSetting(ctx, "sync_seed_state", ""); !st) return st;
      res.SeedState.clear();
      tclog::WithContext(ctx).Info("sync: first upload complete", "total", progress->total);
    }
  }
  const int64_t total = progress->total;
  // No seed is suggested during an upload, before a pull has completed, with no tasks, or while
  // all of them are still pending.
  if (res.SeedState == "uploading" || !res.PullCompleted || total == 0 || progress->pending == total) {
    res.NeedsSeed = false;
  } else if (res.CloudTasksSupported) {
    // The cloud must lack at least 50 tasks or a tenth of the total, whichever is more. With 300
    // local tasks the bar is 50: 260 in the cloud leaves 40 and gives false, 240 leaves 60 and
    // gives true.
    res.NeedsSeed = total - res.CloudTasks >= std::max<int64_t>(50, total / 10);
  } else {
    // Without a task count from the server, the cloud is taken as empty only if the pull brought
    // nothing and the sequence is still 0.
    res.NeedsSeed = res.Pulled == 0 && res.NextSeq == 0;
  }
  return {};
}

}  // namespace vostrel::sync
