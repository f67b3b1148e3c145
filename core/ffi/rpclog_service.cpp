/*
 * Buffers RPC call records in memory, writes them to the repository in batches, and answers
 * queries and deletions on the stored rows. Log appends under mu_ and wakes the loop thread under
 * loopMu_; flushOnce moves a batch out and inserts it with no lock held, so storage does not hold
 * up callers. Daily cleanup runs on detached threads counted under cleanupMu_. Stop ends the loop
 * after a last drain and waits for those threads, which use this object, so it must finish before
 * the members are destroyed.
 */
#include "core/ffi/rpclog_service.h"
#include "core/base/clock.h"

#include <algorithm>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/domain/apptime.h"
#include "core/ffi/logs_common.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {
int64_t nowMs() {
  return base::WallNowMs();
}
}  // namespace

RpcLogService::RpcLogService(std::shared_ptr<repository::RpcCallLogRepository> repo,
                             std::shared_ptr<service::SettingStore> settings)
    : repo_(std::move(repo)), settings_(std::move(settings)) {
  // Derived from the background context, not from a caller's, so cleanups outlive the request that
  // began them and end by timeout or by Stop.
  auto [c, cancel] = base::Ctx::Background().withCancel();
  lifetime_ = c;
  cancel_ = cancel;
}

// Does nothing more if Stop has already run. Otherwise it joins the loop thread, whose destructor
// would terminate the process if it were still joinable.
RpcLogService::~RpcLogService() {
  Stop(base::Ctx::Background());
}

void RpcLogService::Start(const base::Ctx& ctx) {
  std::call_once(startOnce_, [&] {
    // The loop must keep writing after the starting call's context is cancelled.
    base::Ctx loopCtx = ctx.withoutCancel();
    loop_ = std::thread([this, loopCtx] { loop(loopCtx); });
  });
}

void RpcLogService::Stop(const base::Ctx&) {
  std::call_once(stopOnce_, [&] {
    // Cancels the context that running cleanups work under, so the wait at the end need not last
    // their full timeout.
    cancel_();
    {
      // Set under the loop's mutex; otherwise the loop could test the flag, miss the notification
      // and sleep on until its deadline.
      std::lock_guard lk(loopMu_);
      stop_ = true;
    }
    loopCv_.notify_all();
    // Joined without loopMu_, which the loop needs in order to see stop_. The join covers the
    // final drain; a service that was not started has nothing to join.
    if (loop_.joinable()) loop_.join();
    // The flag and the counter share one mutex, so a cleanup is either counted before this point
    // and waited for, or sees the flag and does not start.
    std::unique_lock lk(cleanupMu_);
    cleanupStopped_ = true;
    cleanupCv_.wait(lk, [&] { return cleanupsRunning_ == 0; });
  });
}

void RpcLogService::Log(const base::Ctx& ctx, std::string_view module, std::string_view method,
                        std::optional<int64_t> durationMs) {
  const int64_t created = nowMs();
  size_t length = 0;
  bool droppedOne = false;
  int64_t droppedTotal = 0;
  {
    std::lock_guard lk(mu_);
    // A full buffer gives up its oldest entry for the new one: with 512 waiting, the next call
    // removes the first, raises dropped_ by one and leaves the size at 512.
    if (buffer_.size() >= kBufferCap) {
      buffer_.pop_front();
      ++dropped_;
      droppedOne = true;
      droppedTotal = dropped_;
    }
    buffer_.push_back({std::string(module), std::string(method), created, durationMs});
    length = buffer_.size();
  }
  // Warns at totals of 64, 128 and so on, so saturation does not write a log line per call. It
  // uses copies taken under the lock, since mu_ is already released.
  if (droppedOne && droppedTotal % kDropWarnEvery == 0)
    tclog::WithContext(ctx).Warn("rpclog buffer saturated, dropping oldest", "dropped_total", droppedTotal,
                                 "buffer_size", static_cast<int64_t>(kBufferCap));
  // A full batch wakes the loop ahead of its timer; fewer entries wait for the periodic flush.
  // Repeated signals merge into one flag.
  if (length >= kBatchSize) {
    {
      std::lock_guard lk(loopMu_);
      notify_ = true;
    }
    loopCv_.notify_one();
  }
}

bool RpcLogService::flushOnce(const base::Ctx& ctx, base::Status* firstErr) {
  std::vector<domain::RpcCallLog> batch;
  {
    std::lock_guard lk(mu_);
    const size_t n = std::min(buffer_.size(), kBatchSize);
    batch.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // The reference is valid only until pop_front, so the strings are moved out first.
      PendingCall& p = buffer_.front();
      domain::RpcCallLog row;
      row.Module = std::move(p.module);
      row.Method = std::move(p.method);
      row.CreatedAt = p.createdAt;
      row.DurationMs = p.durationMs;
      batch.push_back(std::move(row));
      buffer_.pop_front();
    }
  }
  if (batch.empty()) return false;
  auto [c, cancel] = ctx.withTimeout(kInsertTimeout);
  // Runs outside mu_, so Log can keep appending during a slow insert.
  auto s = repo_->InsertBatch(c, batch);
  cancel();
  if (!s) {
    tclog::WithContext(ctx).Error("rpclog insert batch failed", "count", static_cast<int64_t>(batch.size()), "error",
                                  s.error().message());
    // A Status tests true while it holds no error, so this keeps the first failure and ignores
    // later ones.
    if (firstErr && *firstErr) *firstErr = s;
  }
  // True means a batch was taken, even if its insert failed. The rows are not put back, so the
  // draining loops move on instead of retrying the same batch.
  return true;
}

// Goes on past a failed batch. With 450 entries waiting it takes 200, 200 and 50, then finds the
// buffer empty. It may overlap with the loop thread, as each batch is removed under mu_.
base::Status RpcLogService::Flush(const base::Ctx& ctx) {
  base::Status first;
  while (flushOnce(ctx, &first)) {
  }
  return first;
}

void RpcLogService::loop(base::Ctx ctx) {
  auto next = std::chrono::steady_clock::now() + kFlushPeriod;
  while (true) {
    bool signalled = false;
    {
      std::unique_lock lk(loopMu_);
      // The predicate guards against spurious wakeups and catches a signal sent while the loop was
      // writing.
      loopCv_.wait_until(lk, next, [&] { return notify_ || stop_; });
      if (stop_) break;
      signalled = notify_;
      notify_ = false;
    }
    // A signal drains everything and leaves the deadline as it was; a timeout writes at most one
    // batch.
    if (signalled) {
      while (flushOnce(ctx, nullptr)) {
      }
    } else {
      (void)flushOnce(ctx, nullptr);
      // Counted from the end of the write, so a slow insert does not leave overdue flushes to
      // catch up on.
      next = std::chrono::steady_clock::now() + kFlushPeriod;
    }
  }
  // Writes what is still buffered when stop is seen; Stop waits for this.
  while (flushOnce(ctx, nullptr)) {
  }
}

int64_t RpcLogService::Dropped() const {
  std::lock_guard lk(mu_);
  return dropped_;
}

size_t RpcLogService::Pending() const {
  std::lock_guard lk(mu_);
  return buffer_.size();
}

base::Result<std::vector<domain::RpcFunctionCount>> RpcLogService::Top(const base::Ctx& ctx, int64_t since,
                                                                       int64_t until, int64_t limit,
                                                                       const domain::TopSort& sort) {
  if (since >= until) return std::vector<domain::RpcFunctionCount>{};
  limit = std::clamp<int64_t>(limit, 1, 100);
  // A range that is too long loses its older part; until stays fixed.
  if (until - since > kMaxQueryWindowMs) since = until - kMaxQueryWindowMs;
  return repo_->TopFunctions(ctx, since, until, limit, sort);
}

base::Result<std::vector<domain::RpcCallLog>> RpcLogService::Recent(const base::Ctx& ctx, int64_t limit, int64_t since,
                                                                    int64_t until, int64_t beforeTs, int64_t beforeID) {
  if (since >= until) return std::vector<domain::RpcCallLog>{};
  limit = std::clamp<int64_t>(limit, 1, 500);
  if (until - since > kMaxQueryWindowMs) since = until - kMaxQueryWindowMs;
  return repo_->GetRecentPage(ctx, since, until, limit, beforeTs, beforeID);
}

base::Result<RpcLogService::Page> RpcLogService::RecentPage(const base::Ctx& ctx, int64_t limit, int64_t since,
                                                            int64_t until, int64_t beforeTs, int64_t beforeID) {
  Page page;
  if (since >= until) return page;
  limit = std::clamp<int64_t>(limit, 1, 500);
  if (until - since > kMaxQueryWindowMs) since = until - kMaxQueryWindowMs;
  // The extra row only answers whether more exist. For a limit of 50 it asks for 51: 51 rows set
  // hasMore and are cut to 50, while exactly 50 mean the end.
  auto rows = repo_->GetRecentPage(ctx, since, until, limit + 1, beforeTs, beforeID);
  if (!rows) return base::Fail(rows.error());
  page.hasMore = static_cast<int64_t>(rows->size()) > limit;
  if (page.hasMore) rows->resize(static_cast<size_t>(limit));
  page.logs = std::move(*rows);
  return page;
}

base::Result<domain::RpcLatencySeries> RpcLogService::LatencySeries(const base::Ctx& ctx, std::string_view module,
                                                                    std::string_view method, int64_t since,
                                                                    int64_t until) {
  domain::RpcLatencySeries out;
  if (since >= until) {
    // An empty range still reports a bucket width, one day, with no points.
    out.BucketSeconds = 86400;
    return out;
  }
  if (until - since > kMaxQueryWindowMs) since = until - kMaxQueryWindowMs;
  // Judged on the shortened range. Exactly 24 hours (86400000 ms) still gets hourly buckets, 3600
  // seconds; one millisecond more gives daily ones.
  const int64_t bucketMs = until - since <= 86400000 ? 3600000 : 86400000;
  out.BucketSeconds = bucketMs / 1000;
  auto rows = repo_->LatencySeries(ctx, module, method, since, until, bucketMs);
  const auto log = tclog::WithContext(ctx);
  if (!rows) {
    log.Error("rpc_log_service latency series failed", "module", std::string(module), "method", std::string(method),
              "since", since, "until", until, "bucket_seconds", out.BucketSeconds, "error", rows.error().message());
    return base::Fail(rows.error());
  }
  out.Buckets = std::move(*rows);
  log.Info("rpc_log_service latency series", "module", std::string(module), "method", std::string(method), "since",
           since, "until", until, "bucket_seconds", out.BucketSeconds, "points",
           static_cast<int64_t>(out.Buckets.size()));
  return out;
}

base::Result<int64_t> RpcLogService::ClearBefore(const base::Ctx& ctx, int64_t cutoff) {
  const auto log = tclog::WithContext(ctx);
  log.Info("rpclog clear: start", "cutoff", cutoff, "batch", kClearBatch);
  int64_t total = 0, batches = 0;
  std::optional<base::Error> failure;
  while (true) {
    // Checked before each batch, so a cancelled call stops between deletes.
    if (auto e = ctx.err()) {
      failure = *e;
      break;
    }
    auto n = repo_->DeleteBatchBefore(ctx, cutoff, kClearBatch);
    if (!n) {
      failure = n.error();
      break;
    }
    total += *n;
    ++batches;
    // A short batch means nothing is left: 12000 rows go as 5000, 5000 and 2000. With exactly
    // 10000, a third delete returning 0 ends the loop.
    if (*n != kClearBatch) break;
  }
  if (failure) {
    log.Error("rpclog clear: failed", "cutoff", cutoff, "deleted", total, "batches", batches, "error",
              failure->message());
    return base::Fail(*failure);
  }
  log.Info("rpclog clear: done", "cutoff", cutoff, "deleted", total, "batches", batches);
  return total;
}

void RpcLogService::CleanupIfNeeded(const base::Ctx& ctx) {
  const auto log = tclog::WithContext(ctx);
  const std::string today = AppToday(ctx);
  // Without a settings store there is no date to compare or record, so each call goes on to start
  // a cleanup.
  if (settings_) {
    auto last = settings_->GetByKey(ctx, "last_rpclog_cleanup_date");
    if (last && last->Value == today) {
      log.Info("rpclog cleanup: already done today, skipping");
      return;
    }
    // A missing key means no cleanup has been recorded yet, so work continues. Other read errors
    // skip this run.
    if (!last && !last.error().is(repository::ErrNotFound)) {
      log.Warn("rpclog cleanup: cannot read last cleanup date, skipping", "error", last.error().message());
      return;
    }
  }
  log.Info("rpclog cleanup: starting background cleanup", "retention_days", static_cast<int64_t>(kRetentionDays));
  {
    std::lock_guard lk(cleanupMu_);
    if (cleanupStopped_) {
      log.Info("rpclog cleanup: service stopping, skip background cleanup");
      return;
    }
    // Counted before the thread exists, so Stop cannot miss one that is about to start.
    ++cleanupsRunning_;
  }
  base::Ctx values = ctx.withoutCancel();
  std::thread([this, values, today] {
    // Cancellation comes from lifetime_, while values, taken from the caller's context, serves
    // logging and the cutoff date.
    auto [c, cancel] = lifetime_.withTimeout(kCleanupTimeout);
    const auto log = tclog::WithContext(values);
    const int64_t cutoff = AppDaysAgoMs(values, kRetentionDays);
    auto n = repo_->DeleteByCreatedBefore(c, cutoff);
    if (!n) {
      log.Error("rpclog cleanup: delete failed", "error", n.error().message());
    } else {
      log.Info("rpclog cleanup: done", "deleted", *n, "cutoff", cutoff);
      // Recorded only after the delete succeeds, so a failed cleanup is tried again on the next
      // call. The date is the one read at the start, even if midnight has passed since.
      if (settings_)
        if (auto s = settings_->SetValue(c, "last_rpclog_cleanup_date", today); !s)
          log.Warn("rpclog cleanup: failed to record cleanup date", "error", s.error().message());
    }
    cancel();
    // Notifying while the lock is held keeps Stop from returning, and the condition variable from
    // being destroyed, before notify_all is done.
    std::lock_guard lk(cleanupMu_);
    --cleanupsRunning_;
    cleanupCv_.notify_all();
  }).detach();
}

base::Result<std::string> RpcLogService::ExportEntryAsSingleLineJSON(const base::Ctx& ctx, std::string_view uuid) {
  auto row = repo_->GetByUUID(ctx, uuid);
  if (!row) {
    tclog::WithContext(ctx).Error("rpclog export: get by uuid failed", "uuid", std::string(uuid), "error",
                                  row.error().message());
    // The repository's error is wrapped with %w, so its cause stays in the chain.
    return base::Fail(base::Errorf("rpc log not found: %s: %w", uuid, row.error()));
  }
  model::OJson j = model::OJson::object();
  j["id"] = row->ID;
  j["uuid"] = row->UUID;
  j["module"] = row->Module;
  j["method"] = row->Method;
  j["created_at"] = row->CreatedAt;
  // A call logged without a duration, as asynchronous ones are, exports null, which stays distinct
  // from a measured 0 ms.
  j["duration_ms"] = row->DurationMs ? model::OJson(*row->DurationMs) : model::OJson(nullptr);
  return base::GoJson(j);
}

}  // namespace vostrel::ffi
