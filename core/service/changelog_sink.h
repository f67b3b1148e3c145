// The background writer of change-log entries: request code queues an entry
// and returns at once; one worker writes the queue to the table in batches,
// through the task repository on the database's one connection.
//
//   auto sink = ChangeLogSink::Start(ctx, taskRepo);
//   sink->Enqueue(ctx, std::move(entry));   // never waits for the database
//   sink->Stop(ctx);                        // at shut-down, before the database closes
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/comment.h"
#include "core/repository/task_repository.h"
#include "core/tclog/sink.h"

namespace vostrel::service {

class ChangeLogSink {
 public:
  static constexpr size_t kQueueCap = 1024;                  // the oldest entry is dropped beyond it
  static constexpr size_t kBatchSize = 64;                   // a burst is written once this many wait
  static constexpr std::chrono::milliseconds kMaxWait{200};  // a trickle waits at most this long
  static constexpr size_t kTraceIDLength = 12;

  // Starts the worker. It keeps the context's values but is never cancelled
  // with it; `clock` times its waits.
  [[nodiscard]] static std::shared_ptr<ChangeLogSink> Start(
      const base::Ctx& ctx, std::shared_ptr<repository::TaskRecordStore> repo,
      std::shared_ptr<tclog::WaitClock> clock = tclog::SystemWaitClock());
  ChangeLogSink(const ChangeLogSink&) = delete;
  ChangeLogSink& operator=(const ChangeLogSink&) = delete;
  // Stops it when nobody did.
  ~ChangeLogSink();

  // Queues the entry; after Stop it is dropped with a warning.
  void Enqueue(const base::Ctx& ctx, domain::TaskChangeLog entry);
  // Writes everything queued now, on the caller's thread. On return every
  // entry queued before the call is in the table, or was dropped by a failed
  // batch (whose error a batch of this call returns).
  [[nodiscard]] base::Status Flush(const base::Ctx& ctx);
  // Entries dropped so far because the queue was full.
  [[nodiscard]] int64_t Dropped(const base::Ctx& ctx) const;
  // Refuses new entries, lets the worker finish and writes what is left.
  // Safe to call more than once; later callers wait for the first.
  void Stop(const base::Ctx& ctx);

 private:
  ChangeLogSink(std::shared_ptr<repository::TaskRecordStore> repo, std::shared_ptr<tclog::WaitClock> clock);
  void loop(base::Ctx ctx);
  void drain(const base::Ctx& ctx, std::unique_lock<std::mutex>& lk);
  base::Status writeQueued(const base::Ctx& ctx);
  base::Status insertBatch(const base::Ctx& ctx, std::vector<domain::TaskChangeLog>& batch);

  std::shared_ptr<repository::TaskRecordStore> repo_;
  std::shared_ptr<tclog::WaitClock> clock_;

  mutable std::mutex mu_;  // guards the fields below; never held across a database call
  std::condition_variable cv_;
  std::deque<domain::TaskChangeLog> queue_;
  bool stopped_ = false;  // refusing entries
  bool stopWorker_ = false;
  bool wake_ = false;  // at most one pending wake-up
  int64_t dropped_ = 0;

  // Held by whoever takes a batch until it is written, so a Flush returns only
  // after every batch taken before it has reached the table.
  std::mutex writeMu_;

  std::once_flag stopOnce_;
  std::thread worker_;
};

}  // namespace vostrel::service
