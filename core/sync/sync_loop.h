// Rounds of sync back to back until the account is quiet: the runner the
// loop and the offline import make runs through, the loop itself with its
// decision table and activity meter, and the reports of each round and of
// the whole loop.
//
//   sync::SyncLoop loop(runner, progress, {}, emitters, spawn);
//   if (auto first = loop.Start(ctx, "rpc")) { RoundEnvelope env = first->get(); ... }
//   loop.StopWithTimeout(ctx, std::chrono::seconds(2));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cloud/sync_records.h"
#include "core/model/json.h"
#include "core/sync/sync_service.h"

namespace vostrel::sync {

// How the loop, the importer and the debounced push reach a run.
class SyncRunner {
 public:
  virtual ~SyncRunner() = default;
  // The run's result, or its error (a partial result is dropped).
  [[nodiscard]] virtual base::Result<SyncResult> RunSync(const base::Ctx& ctx, const SyncOptions& opts) = 0;
  [[nodiscard]] virtual base::Result<cloud::RenumberFinishResponse> RenumberFinish(
      const base::Ctx& ctx, const std::vector<std::string>& roots) = 0;
};

struct LoopOptions {
  int MaxRounds = 40;
  int MaxSeedFailures = 5;
  std::chrono::milliseconds RetryDelay{3000};
  std::chrono::milliseconds RoundDelay{1000};
  std::chrono::milliseconds FrozenThreshold{20000};
};

struct RoundRecord {
  std::string LoopID;
  int64_t Round = 0;
  int64_t StartedAtMS = 0;
  int64_t WallMS = 0;
  int64_t ActiveMS = 0;
  int64_t FrozenMS = 0;
  int64_t Pushed = 0;
  int64_t Pulled = 0;
  int64_t Rejected = 0;
  int64_t Blocked = 0;
  int64_t StillPending = 0;
  int64_t PendingLogs = 0;
  int64_t LogsPushed = 0;
  bool MoreRemaining = false;
  int64_t CommentsPushed = 0;
  int64_t CommentStillPending = 0;
  bool CommentSyncUnsupported = false;
  int64_t CommentRejected = 0;
  ReasonCounts CommentRejectedReasons;
  std::string SeedState;
  int64_t SeedTotal = 0;
  int64_t SeedDoneBefore = -1;
  int64_t SeedDone = 0;
  int64_t SeedCandidates = 0;
  std::optional<bool> NeedsSeed;  // none after a failed round
  int64_t Renumbered = 0;
  ReasonCounts RejectedReasons;
  std::string Outcome;
  std::string Error;
};

struct LoopDone {
  std::string LoopID;
  std::string Reason;
  int64_t Rounds = 0;
  int64_t Pushed = 0, Pulled = 0, Rejected = 0;
  int64_t Blocked = 0;
  int64_t StillPending = 0;
  std::string SeedState;
  int64_t SeedTotal = 0, SeedDone = 0;
  int64_t Renumbered = 0;
  ReasonCounts RejectedReasons;
  int64_t WallMS = 0, ActiveMS = 0;
  std::string Error;
};

void to_json(model::OJson& j, const RoundRecord& v);
void from_json(const model::Json& j, RoundRecord& v);
void to_json(model::OJson& j, const LoopDone& v);
void from_json(const model::Json& j, LoopDone& v);

// What the starter learns of the first round.
struct RoundEnvelope {
  std::string LoopID;
  std::optional<SyncResult> Result;
  std::optional<base::Error> Err;
  bool Canceled = false;
};

struct LoopEmitters {
  std::function<void(const base::Ctx&, const std::string& loopID, int64_t startedAtMS, const std::string& trigger)>
      Started;
  std::function<void(const base::Ctx&, const RoundRecord&)> Round;
  std::function<void(const base::Ctx&, const LoopDone&)> Done;
};

// How much of a round's wall time the machine was running.
class ActiveMeter {
 public:
  virtual ~ActiveMeter() = default;
  [[nodiscard]] virtual std::chrono::milliseconds Elapsed() = 0;
};
struct MeterHandle {
  std::shared_ptr<ActiveMeter> meter;
  std::function<void()> stop;
};
// Counts one second per tick that came at most 2 s after the previous one,
// so a machine sleep counts as frozen time.
[[nodiscard]] MeterHandle NewTickerMeter(const base::Ctx& ctx);

// The loop's step after a round.
struct Decision {
  std::string outcome;
  std::chrono::milliseconds delay{0};
  bool stop = false;
  std::string reason;
  bool seedFailure = false;
};
[[nodiscard]] Decision decideRound(const LoopOptions& opts, const RoundRecord& rec, bool failed,
                                   int consecutiveSeedFailures, int64_t lastSeedDone);

class SyncLoop {
 public:
  using ProgressFn = std::function<base::Result<LocalProgress>(const base::Ctx&)>;
  // Runs the loop task on a thread of the owner; false when refused (closing).
  using SpawnFn = std::function<bool(const base::Ctx&, std::function<void(const base::Ctx&)>)>;
  // Waits `d`; false as soon as the context ended.
  using SleepFn = std::function<bool(const base::Ctx&, std::chrono::milliseconds)>;

  SyncLoop(std::weak_ptr<SyncRunner> runner, ProgressFn progress, LoopOptions opts, LoopEmitters em, SpawnFn spawn);
  ~SyncLoop();

  void SetMeter(std::function<MeterHandle(const base::Ctx&)> newMeter) { newMeter_ = std::move(newMeter); }
  void SetClock(std::function<int64_t()> nowMs) { now_ = std::move(nowMs); }
  void SetSleep(SleepFn sleep) { sleep_ = std::move(sleep); }

  // None while a loop runs; else the first round's report, delivered once.
  [[nodiscard]] std::optional<std::future<RoundEnvelope>> Start(const base::Ctx& ctx, const std::string& trigger);
  [[nodiscard]] bool Running() const;
  // True when a loop was running; with `wait` until its task has ended.
  bool Stop(bool wait);
  // Cancels, then waits at most `timeout` (not at all when it is not above 0).
  bool StopWithTimeout(std::chrono::milliseconds timeout);

 private:
  struct RoundRun {
    std::optional<SyncResult> result;
    std::optional<base::Error> err;
    RoundRecord rec;
  };
  void run(const base::Ctx& ctx, const std::string& loopID, const std::string& trigger,
           std::shared_ptr<std::promise<RoundEnvelope>> first);
  RoundRun runRound(const base::Ctx& ctx, const std::string& loopID, int64_t round, int64_t lastSeedDone);

  std::weak_ptr<SyncRunner> runner_;
  ProgressFn progress_;
  LoopOptions opts_;
  LoopEmitters em_;
  SpawnFn spawn_;
  std::function<MeterHandle(const base::Ctx&)> newMeter_;
  std::function<int64_t()> now_;
  SleepFn sleep_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  base::Ctx::CancelFunc cancel_;
  bool running_ = false;
  bool stopRequested_ = false;
};

}  // namespace vostrel::sync
