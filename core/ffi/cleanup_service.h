// Shrinking the databases on the user's request: old change logs and tasks
// deleted long enough ago go first on the cloud server (when signed in),
// then on the device, and the main file is compacted afterwards. The server
// loops stop starting rounds after a fixed budget so a call stays bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cloud/transport.h"
#include "core/repository/sqlite/db/usage.h"
#include "core/service/ports.h"

namespace vostrel::ffi {

inline constexpr base::ErrorKind ErrCleanupSyncPending{"还有未上传的变更记录，未执行清理"};
inline constexpr base::ErrorKind ErrCleanupServerTooOld{"服务端版本过低，未执行清理"};
inline constexpr base::ErrorKind ErrCleanupNoJobHandle{"服务端没有返回作业句柄"};

// The setting holding the server purge job last started.
inline constexpr std::string_view kPurgeJobSetting = "cleanup.purge_job_uuid";

struct CleanupResult {
  int64_t ServerDeleted = 0;
  int64_t ServerAttachmentRows = 0;
  int64_t ServerDemoted = 0;
  int64_t LocalDeleted = 0;
  int64_t LocalPurged = 0;
  int64_t LocalRelated = 0;
  int64_t BeforeBytes = 0;
  int64_t AfterBytes = 0;
  bool VacuumOK = false;
  int64_t VacuumBusy = 0;
  bool ServerSkipped = false;
  std::string FailedStage;  // "", "sync_pending", "server", "local"
};

struct PurgeStartResult : CleanupResult {
  std::string JobUUID;
  std::string ServerMode;  // "async", "sync", "skipped"
};

struct PurgeJobProgress {
  std::string JobUUID;
  int64_t Status = -1;  // 0 queued, 1 running, 2 done, 3 failed; -1 none
  int64_t ProgressDone = 0;
  int64_t ProgressTotal = 0;
  int64_t AttachmentRows = 0;
  int64_t Demoted = 0;
  std::string LastError;
};

class CleanupService {
 public:
  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
  struct Deps {
    // Task change logs still waiting for upload.
    std::function<base::Result<int64_t>(const base::Ctx&)> countPendingChangeLogs;
    std::shared_ptr<sqlite::UsageRepository> usage;
    std::shared_ptr<cloud::CleanupTransport> transport;  // absent: the server step is skipped
    std::shared_ptr<service::SettingStore> settings;
    std::shared_ptr<cloud::PurgeJobTransport> jobs;  // absent: no server job
    std::string dbPath;
    SteadyClock steadyNow;  // the round budget's clock; absent: the steady clock
  };

  // Change-log purge: 7, 10 or 30 days. Server: at most 5 rounds; tombstones 20 rounds of 200.
  static constexpr int kLogRounds = 5;
  static constexpr int kTombstoneRounds = 20;
  static constexpr int64_t kTombstoneBatch = 200;
  static constexpr std::chrono::seconds kRoundBudget{12};
  static constexpr int64_t kDayMs = 86400000;

  explicit CleanupService(Deps deps);

  void SetJobTransport(std::shared_ptr<cloud::PurgeJobTransport> jobs) { d_.jobs = std::move(jobs); }
  void SetTransport(std::shared_ptr<cloud::CleanupTransport> transport) { d_.transport = std::move(transport); }
  void SetDBPath(std::string path) { d_.dbPath = std::move(path); }

  // The result is filled as far as the work went, also with an error.
  [[nodiscard]] base::Status PurgeChangeLogs(const base::Ctx& ctx, int64_t days, CleanupResult& out);
  [[nodiscard]] base::Status PurgeSoftDeleted(const base::Ctx& ctx, CleanupResult& out);
  [[nodiscard]] base::Status PurgeSoftDeletedStart(const base::Ctx& ctx, PurgeStartResult& out);
  // An empty id means the stored one.
  [[nodiscard]] base::Status PurgeJobStatus(const base::Ctx& ctx, std::string_view jobUUID, PurgeJobProgress& out);

 private:
  [[nodiscard]] std::chrono::steady_clock::time_point steady() const;
  [[nodiscard]] base::Status serverTombstoneLoop(const base::Ctx& ctx, CleanupResult& out);
  [[nodiscard]] base::Status localTombstones(const base::Ctx& ctx, CleanupResult& out);
  void vacuum(const base::Ctx& ctx, CleanupResult& out);

  Deps d_;
};

// Task change logs (entity type task) not pushed yet.
[[nodiscard]] base::Result<int64_t> CountPendingChangeLogsForTasks(const base::Ctx& ctx, sqlite::Executor& db);

}  // namespace vostrel::ffi
