// The log of the RPC calls the interface makes: the dispatcher's hook only
// appends to a bounded buffer, one background loop writes it in batches, and
// the same service answers the statistics queries and keeps 100 days.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/funcs.h"
#include "core/domain/logs.h"
#include "core/domain/logstats.h"
#include "core/repository/activity.h"
#include "core/service/ports.h"

namespace vostrel::ffi {

class RpcLogService {
 public:
  static constexpr size_t kBufferCap = 512;
  static constexpr size_t kBatchSize = 200;
  static constexpr std::chrono::milliseconds kFlushPeriod{500};
  static constexpr std::chrono::seconds kInsertTimeout{5};
  static constexpr int64_t kDropWarnEvery = 64;
  static constexpr int kRetentionDays = 100;
  static constexpr std::chrono::seconds kCleanupTimeout{60};
  static constexpr int64_t kClearBatch = 5000;

  RpcLogService(std::shared_ptr<repository::RpcCallLogRepository> repo,
                std::shared_ptr<service::SettingStore> settings);
  RpcLogService(const RpcLogService&) = delete;
  RpcLogService& operator=(const RpcLogService&) = delete;
  ~RpcLogService();

  void Start(const base::Ctx& ctx);
  void Stop(const base::Ctx& ctx);

  // The dispatcher's hook: never blocks on storage.
  void Log(const base::Ctx& ctx, std::string_view module, std::string_view method, std::optional<int64_t> durationMs);
  // Writes everything buffered on the caller's thread; the first insert error.
  [[nodiscard]] base::Status Flush(const base::Ctx& ctx);

  [[nodiscard]] base::Result<std::vector<domain::RpcFunctionCount>> Top(const base::Ctx& ctx, int64_t since,
                                                                        int64_t until, int64_t limit,
                                                                        const domain::TopSort& sort);
  [[nodiscard]] base::Result<std::vector<domain::RpcCallLog>> Recent(const base::Ctx& ctx, int64_t limit, int64_t since,
                                                                     int64_t until, int64_t beforeTs, int64_t beforeID);
  struct Page {
    std::vector<domain::RpcCallLog> logs;
    bool hasMore = false;
  };
  // Like Recent with the limit brought into 1 to 500, and whether a further row exists.
  [[nodiscard]] base::Result<Page> RecentPage(const base::Ctx& ctx, int64_t limit, int64_t since, int64_t until,
                                              int64_t beforeTs, int64_t beforeID);
  [[nodiscard]] base::Result<domain::RpcLatencySeries> LatencySeries(const base::Ctx& ctx, std::string_view module,
                                                                     std::string_view method, int64_t since,
                                                                     int64_t until);
  [[nodiscard]] base::Result<int64_t> ClearBefore(const base::Ctx& ctx, int64_t cutoff);
  void CleanupIfNeeded(const base::Ctx& ctx);
  [[nodiscard]] base::Result<std::string> ExportEntryAsSingleLineJSON(const base::Ctx& ctx, std::string_view uuid);

  [[nodiscard]] int64_t Dropped() const;
  [[nodiscard]] size_t Pending() const;

 private:
  struct PendingCall {
    std::string module;
    std::string method;
    int64_t createdAt = 0;
    std::optional<int64_t> durationMs;
  };
  void loop(base::Ctx ctx);
  // Takes and writes at most one batch; false when the buffer was empty.
  bool flushOnce(const base::Ctx& ctx, base::Status* firstErr);

  std::shared_ptr<repository::RpcCallLogRepository> repo_;
  std::shared_ptr<service::SettingStore> settings_;

  mutable std::mutex mu_;  // the buffer and dropped_
  std::deque<PendingCall> buffer_;
  int64_t dropped_ = 0;

  std::mutex loopMu_;  // notify_, stop_
  std::condition_variable loopCv_;
  bool notify_ = false;
  bool stop_ = false;
  std::once_flag startOnce_;
  std::once_flag stopOnce_;
  std::thread loop_;

  std::mutex cleanupMu_;
  std::condition_variable cleanupCv_;
  bool cleanupStopped_ = false;
  int cleanupsRunning_ = 0;
  base::Ctx lifetime_;
  base::Ctx::CancelFunc cancel_;
};

}  // namespace vostrel::ffi
