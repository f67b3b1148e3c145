// Sending one push request again after an unreachable server or a rate
// limit, resending a set-aside chunk in halves, and resending the children
// the server refused for a missing parent together with that parent.
#include <algorithm>
#include <set>

#include "core/cloud/errors.h"
#include "core/sync/push_parts.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

// Upper bound on the single request that retryRejectedParents sends. Matches past the eighth are
// left out of that call.
constexpr size_t kParentRetryBatch = 8;

}  // namespace

// Decides whether pushChunkWithRetry may go on at all; any error outside these two kinds ends its
// loop at once. An unreachable server passes here but can still be turned down there by
// retryUnreachable.
bool pushChunkRetryable(const base::Error& err) {
  return err.is(cloud::ErrUnreachable) || cloud::ErrorAs<cloud::RateLimitedError>(err).has_value();
}

// The wait doubles from one second, counting n from 0: 1000 ms, 2000 ms, 4000 ms. A rate limit can
// lengthen it but not shorten it: a server wait of 3 s gives 3000 ms at n = 0, while at n = 2 the
// doubled 4000 ms wins. maxDelay is compared with the server's wait alone.
RetryDelay pushChunkRetryDelay(const base::Error& err, int n, std::chrono::milliseconds maxDelay) {
  const std::chrono::milliseconds base = n >= 64 ? std::chrono::milliseconds(0)
                                                 : std::chrono::milliseconds(1000) * (int64_t{1} << std::min(n, 62));
  if (auto rl = cloud::ErrorAs<cloud::RateLimitedError>(err)) {
    const std::chrono::milliseconds server(rl->RetryAfterS * 1000);
    if (server > maxDelay) return {};
    return {std::max(base, server), true};
  }
  return {base, true};
}

// Sends once and then up to maxRetries times more, so a limit of 2 means at most three requests.
// The same req goes out each time, change ids included, and the caller gets the last response,
// whether answer or error.
base::Result<cloud::PushResponse> SyncService::pushChunkWithRetry(const base::Ctx& ctx, std::string_view owner,
                                                                  int64_t chunk, bool retryUnreachable,
                                                                  int maxRetries, std::chrono::milliseconds maxDelay,
                                                                  const cloud::PushRequest& req) {
  // Values below 1 select the defaults, 2 retries and 5000 ms. pushChangeLogs relies on this by
  // passing 0 and an empty duration.
  if (maxRetries < 1) maxRetries = 2;
  if (maxDelay.count() < 1) maxDelay = std::chrono::milliseconds(5000);
  for (int n = 0;; ++n) {
    auto resp = transport_->PushTasks(ctx, owner, req);
    if (resp) return resp;
    const base::Error& err = resp.error();
    if (!pushChunkRetryable(err)) return resp;
    // pushDeferredSplit passes false, so an unreachable server comes back at once and the batch is
    // halved instead of waited on. Rate limits are still retried for it.
    if (err.is(cloud::ErrUnreachable) && !retryUnreachable) return resp;
    if (n >= maxRetries) return resp;
    const RetryDelay d = pushChunkRetryDelay(err, n, maxDelay);
    if (!d.retry) return resp;
    tclog::WithContext(ctx).Warn("sync: push chunk failed, retrying", "chunk", chunk, "attempt", n + 1, "maxRetries",
                                 maxRetries, "delay", d.delay.count(), "error", err);
    if (!retryWait_(ctx, d.delay)) return resp;
  }
}

// Builds the request again from the bundles and fills `sent` with task uuid to change id, which
// applyTaskAnswer later takes along with the answer. Bundles that buildPushTask does not include
// are dropped, so the request can be shorter than the input or empty; both callers check for that.
cloud::PushRequest SyncService::resendRequest(const base::Ctx& ctx, const std::vector<domain::SyncTaskBundle>& bundles,
                                             const TaskFlags& flags, std::map<std::string, std::string>& sent) {
  // The vocabulary is read afresh: the regular chunks may have just learned it.
  const auto vocabulary = fieldCapable(ctx);
  cloud::PushRequest req;
  req.seed = flags.seed;
  req.renumber = flags.renumber;
  for (const auto& b : bundles) {
    auto built = buildPushTask(flags.seed, flags.renumber, flags.tagsOn, flags.assigneeOn, vocabulary, b);
    if (!built.include) continue;
    // The ids are copied before the task is moved into the request on the next line.
    sent[built.task.uuid] = built.task.client_change_id;
    req.tasks.push_back(std::move(built.task));
  }
  return req;
}

// Starts the halving at depth 1 and does not send the full batch again. A single bundle cannot be
// halved, so it is counted as deferred and success is returned.
base::Status SyncService::retryDeferredBatch(const base::Ctx& ctx, std::string_view owner,
                                             const std::vector<domain::SyncTaskBundle>& bundles,
                                             const TaskFlags& flags, SyncResult& res) {
  auto log = tclog::WithContext(ctx);
  if (bundles.size() == 1) {
    ++res.DeferredChunks;
    log.Warn("sync: push chunk deferred (single task, gave up)", "count", 1, "uuid", bundles[0].Task.UUID);
    return {};
  }
  if (bundles.empty()) return {};
  log.Warn("sync: push chunk deferred, splitting", "count", bundles.size(), "depth", 1);
  // An odd size puts the extra bundle in the second half: 5 becomes 2 and 3. The halves go out in
  // list order, and a failed status from the first keeps the second from being sent.
  const auto mid = bundles.begin() + static_cast<std::ptrdiff_t>(bundles.size() / 2);
  if (auto st = pushDeferredSplit(ctx, owner, {bundles.begin(), mid}, flags, res, 1); !st) return st;
  return pushDeferredSplit(ctx, owner, {mid, bundles.end()}, flags, res, 1);
}

// Recurses only while the server is unreachable, so 8 bundles shrink to 4, 2 and then 1. Any other
// error is returned through all levels and ends the whole resend.
base::Status SyncService::pushDeferredSplit(const base::Ctx& ctx, std::string_view owner,
                                            const std::vector<domain::SyncTaskBundle>& bundles,
                                            const TaskFlags& flags, SyncResult& res, int depth) {
  auto log = tclog::WithContext(ctx);
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, std::string> sent;
  const cloud::PushRequest req = resendRequest(ctx, bundles, flags, sent);
  if (req.tasks.empty()) return {};
  // The chunk number 0 is used only in the retry log line.
  auto resp = pushChunkWithRetry(ctx, owner, 0, false, flags.maxRetries, flags.maxDelay, req);
  const int64_t elapsed = msSince(start);
  if (!resp) {
    if (!resp.error().is(cloud::ErrUnreachable)) return base::Fail(resp.error());
    // The bundles are counted here, not the tasks in the request. A half whose bundles are all
    // left out returns early with an empty request.
    if (bundles.size() > 1) {
      log.Warn("sync: push chunk deferred, splitting", "count", bundles.size(), "depth", depth, "elapsed", elapsed,
               "error", resp.error());
      const auto mid = bundles.begin() + static_cast<std::ptrdiff_t>(bundles.size() / 2);
      if (auto st = pushDeferredSplit(ctx, owner, {bundles.begin(), mid}, flags, res, depth + 1); !st) return st;
      return pushDeferredSplit(ctx, owner, {mid, bundles.end()}, flags, res, depth + 1);
    }
    // Success is returned after giving up on one task, so that the remaining halves still get
    // their turn.
    ++res.DeferredChunks;
    log.Warn("sync: push chunk deferred (single task, gave up)", "count", 1, "uuid", bundles[0].Task.UUID, "depth",
             depth, "elapsed", elapsed, "error", resp.error());
    return {};
  }
  if (auto st = applyTaskAnswer(ctx, *resp, sent, res); !st) return st;
  log.Info("sync: push chunk ok (split)", "count", req.tasks.size(), "accepted",
           resp->accepted ? resp->accepted->size() : 0, "depth", depth, "elapsed", elapsed);
  return {};
}

// Makes one extra round for tasks refused with parent_not_found: finds their parents through
// `kept`, marks those pending, and sends parents and children together. There is no loop, so a
// child refused again is not retried by this call.
base::Status SyncService::retryRejectedParents(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                               const std::vector<domain::SyncTaskBundle>& kept,
                                               const std::map<std::string, int64_t>& offline,
                                               const TaskFlags& flags) {
  auto log = tclog::WithContext(ctx);
  std::map<std::string, std::string> parentOf;
  for (const auto& b : kept)
    if (b.Tree.ParentTaskUUID) parentOf[b.Task.UUID] = *b.Tree.ParentTaskUUID;
  std::set<std::string> retry;
  std::vector<std::string> parents;
  for (const auto& r : res.Rejected) {
    if (r.reason != "parent_not_found") continue;
    auto it = parentOf.find(r.uuid);
    // A refused task that is not in `kept`, or has no parent there, keeps its verdict and is not
    // resent.
    if (it == parentOf.end() || it->second.empty()) continue;
    retry.insert(r.uuid);
    // Siblings share one entry, so a parent is marked once however many children were refused.
    if (std::find(parents.begin(), parents.end(), it->second) == parents.end()) parents.push_back(it->second);
  }
  if (parents.empty()) return {};
  auto marked = repo_->MarkPendingByUUIDs(ctx, parents);
  if (!marked) {
    log.Error("sync: mark parents pending failed", "error", marked.error());
    return base::Fail(marked.error());
  }
  // With no parent newly marked, nothing is resent and the earlier verdicts stand.
  if (*marked == 0) {
    log.Warn("sync: parent_not_found but no parent re-marked (missing locally or already pending)", "parents",
             parents.size());
    return {};
  }
  retry.insert(parents.begin(), parents.end());
  auto pending = repo_->ListPendingSyncTasks(ctx, false, 500);
  if (!pending) {
    log.Error("sync: list retry batch failed", "error", pending.error());
    return base::Fail(pending.error());
  }
  // The listing comes parents first (depth, created_at, row id).
  std::vector<domain::SyncTaskBundle> batch;
  // The order of the listing matters because of the cap: with two parents at depth 0 and ten
  // children at depth 1, both parents and six children are taken.
  for (auto& b : *pending)
    if (retry.contains(b.Task.UUID) && batch.size() < kParentRetryBatch) batch.push_back(std::move(b));
  if (batch.empty()) return {};
  std::map<std::string, std::string> sent;
  const cloud::PushRequest req = resendRequest(ctx, batch, flags, sent);
  // Recorded before sending, so these tasks count as attempted even when the request fails.
  for (const auto& t : req.tasks) res.Attempted.push_back(t.uuid);
  if (req.tasks.empty()) {
    log.Info("sync: parent retry batch trimmed to empty, nothing sent", "parents", parents.size(), "candidates",
             batch.size());
    return {};
  }
  auto resp = transport_->PushTasks(ctx, owner, req);
  if (!resp) {
    log.Error("sync: parent retry chunk failed", "count", req.tasks.size(), "error", resp.error());
    return base::Fail(resp.error());
  }
  // Old verdicts are dropped only once an answer is in hand, so a failed send keeps them. Dropping
  // must come before applyTaskAnswer, since erasing by uuid afterwards would also remove verdicts
  // added from this answer.
  std::set<std::string> inBatch;
  for (const auto& b : batch) inBatch.insert(b.Task.UUID);
  // Verdicts of this batch replace the ones of its tasks recorded before.
  std::erase_if(res.Rejected, [&](const cloud::UuidReason& r) { return inBatch.contains(r.uuid); });
  if (auto st = applyTaskAnswer(ctx, *resp, sent, res); !st) return st;
  if (resp->accepted) logCloudNumberReplacement(ctx, offline, *resp->accepted);
  log.Info("sync: parent chain retried", "parents", parents.size(), "tasks", req.tasks.size(), "accepted",
           resp->accepted ? resp->accepted->size() : 0, "rejected", resp->rejected ? resp->rejected->size() : 0);
  return {};
}

}  // namespace vostrel::sync
