/*
 * Moves change-log entries from calling threads to the store through one bounded queue in memory
 * and one worker thread. Enqueue adds under mu_ and wakes the worker, which lets a batch gather
 * before writing; Flush and the final step of Stop write on the caller's own thread. All of these
 * writes go through writeQueued, which takes writeMu_ first and mu_ second, an order new code must
 * keep. Stop ends the worker before it writes the remainder.
 */
#include "core/service/changelog_sink.h"

#include <string>
#include <utility>

#include "core/base/ids.h"
#include "core/tclog/tclog.h"
#include "core/tclog/trace.h"

namespace vostrel::service {

std::shared_ptr<ChangeLogSink> ChangeLogSink::Start(const base::Ctx& ctx,
                                                    std::shared_ptr<repository::TaskRecordStore> repo,
                                                    std::shared_ptr<tclog::WaitClock> clock) {
  std::shared_ptr<ChangeLogSink> sink(new ChangeLogSink(std::move(repo), std::move(clock)));
  // The thread starts only once the object is complete. It holds a raw pointer because a shared
  // one would keep the sink alive and its destructor from running; the destructor joins the thread
  // before the members go.
  sink->worker_ = std::thread([raw = sink.get(), wctx = ctx.withoutCancel()] { raw->loop(wctx); });
  return sink;
}

ChangeLogSink::ChangeLogSink(std::shared_ptr<repository::TaskRecordStore> repo, std::shared_ptr<tclog::WaitClock> clock)
    : repo_(std::move(repo)), clock_(clock ? std::move(clock) : tclog::SystemWaitClock()) {}

ChangeLogSink::~ChangeLogSink() {
  Stop(base::Ctx::Background());
}

void ChangeLogSink::Enqueue(const base::Ctx& ctx, domain::TaskChangeLog entry) {
  std::string droppedUUID;
  int64_t droppedTotal = 0;
  bool droppedOne = false;
  bool refused = false;
  {
    std::lock_guard lk(mu_);
    // Read under the same lock Stop sets it with, so an entry is either queued in time for the
    // final flush or refused. A refused entry is not moved, which keeps its uuid readable for the
    // warning.
    refused = stopped_;
    if (!refused) {
      // Checked before the push, so the queue never exceeds the cap: with 1024 waiting, the next
      // entry pushes out the front one and 1024 remain.
      if (queue_.size() >= kQueueCap) {
        droppedUUID = std::move(queue_.front().TaskUUID);
        queue_.pop_front();
        droppedTotal = ++dropped_;
        droppedOne = true;
      }
      queue_.push_back(std::move(entry));
      wake_ = true;
    }
  }
  // Logged outside the lock: a slow log file never holds up other writers.
  if (refused) {
    tclog::WithContext(ctx).Warn("change_log_sink enqueue after stop, dropped", "task_uuid", entry.TaskUUID);
    return;
  }
  cv_.notify_one();
  if (droppedOne) {
    tclog::WithContext(ctx).Warn("change_log_sink dropped oldest entry (queue full)", "dropped_total", droppedTotal,
                                 "cap", static_cast<int64_t>(kQueueCap), "dropped_task_uuid", droppedUUID);
  }
}

base::Status ChangeLogSink::Flush(const base::Ctx& ctx) {
  return writeQueued(ctx);
}

int64_t ChangeLogSink::Dropped(const base::Ctx&) const {
  std::lock_guard lk(mu_);
  return dropped_;
}

void ChangeLogSink::Stop(const base::Ctx& ctx) {
  std::call_once(stopOnce_, [&] {
    {
      std::lock_guard lk(mu_);
      stopped_ = true;
      stopWorker_ = true;
    }
    cv_.notify_all();
    // The worker leaves without emptying the queue, so the flush below must follow the join to
    // pick up what it left.
    if (worker_.joinable()) worker_.join();
    // Accepted entries are written even when the shut-down context is already cancelled.
    const auto fctx = tclog::WithTraceID(ctx.withoutCancel(), base::TraceNanoId(kTraceIDLength));
    if (auto s = Flush(fctx); !s) {
      tclog::WithContext(fctx).Error("change_log_sink final flush failed", "error", s.error());
    }
  });
}

void ChangeLogSink::loop(base::Ctx ctx) {
  std::unique_lock lk(mu_);
  for (;;) {
    // wake_ remembers an entry that arrived while the worker was writing and not waiting, when the
    // notification alone would be lost.
    cv_.wait(lk, [&] { return stopWorker_ || wake_; });
    if (stopWorker_) return;
    drain(ctx, lk);
  }
}

// Waits (with the lock held) until a batch is full, the wait runs out or the
// sink stops, then writes everything queued.
void ChangeLogSink::drain(const base::Ctx& ctx, std::unique_lock<std::mutex>& lk) {
  // Fixed once per round, so later entries do not extend it: those arriving 0 ms and 150 ms into
  // the wait are both due at 200 ms, or sooner if 64 are queued.
  const auto deadline = clock_->now() + kMaxWait;
  clock_->waitUntil(lk, cv_, deadline, [&] { return stopWorker_ || queue_.size() >= kBatchSize; });
  // writeQueued locks mu_ itself, so it must be free here; the loop needs it held again for its
  // next wait.
  lk.unlock();
  (void)writeQueued(tclog::WithTraceID(ctx, base::TraceNanoId(kTraceIDLength)));
  lk.lock();
}

base::Status ChangeLogSink::writeQueued(const base::Ctx& ctx) {
  std::lock_guard write(writeMu_);
  std::vector<domain::TaskChangeLog> batch;
  {
    std::lock_guard lk(mu_);
    batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    // Entries queued from here on wake the worker again.
    wake_ = false;
  }
  // Normal when a Flush emptied the queue while the worker was still waiting for its batch to
  // fill.
  if (batch.empty()) return {};
  return insertBatch(ctx, batch);
}

base::Status ChangeLogSink::insertBatch(const base::Ctx& ctx, std::vector<domain::TaskChangeLog>& batch) {
  // The pointers refer into `batch`, which must not grow or shrink until the insert returns.
  std::vector<domain::TaskChangeLog*> ptrs;
  ptrs.reserve(batch.size());
  for (auto& e : batch) ptrs.push_back(&e);
  auto s = repo_->InsertChangeLogs(ctx, ptrs);
  if (!s) {
    tclog::WithContext(ctx).Error("change_log_sink insert batch failed (entries dropped)", "count",
                                  static_cast<int64_t>(batch.size()), "error", s.error());
  }
  return s;
}

}  // namespace vostrel::service
