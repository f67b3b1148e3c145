/*
 * Runs sync rounds one after another on a spawned task until the account is quiet, the seed
 * stalls, a failure is final, the round cap is reached or the context ends. Start returns a future
 * that run settles with the first round's report. Each round passes through runRound, which
 * measures it and fills a record, and decideRound turns that record into a delay or a stop.
 * Callers and the loop task share the running, stop and cancel state under mu_, and cv_ wakes
 * those waiting for the end. The meter, clock and sleep functions are read without that lock, so
 * they have to be set before Start.
 */
#include "core/sync/sync_loop.h"

#include <thread>

#include "core/base/clock.h"
#include "core/domain/apptime.h"
#include "core/model/jsonform.h"
#include "core/tclog/tclog.h"
#include "core/tclog/trace.h"

namespace vostrel::sync {

namespace {

using namespace std::chrono_literals;

constexpr auto kRoundJson = model::JsonFields<RoundRecord>({
    model::Key<&RoundRecord::LoopID>("loop_id"),
    model::Key<&RoundRecord::Round>("round"),
    model::Key<&RoundRecord::StartedAtMS>("started_at_ms"),
    model::Key<&RoundRecord::WallMS>("wall_ms"),
    model::Key<&RoundRecord::ActiveMS>("active_ms"),
    model::Key<&RoundRecord::FrozenMS>("frozen_ms"),
    model::Key<&RoundRecord::Pushed>("pushed"),
    model::Key<&RoundRecord::Pulled>("pulled"),
    model::Key<&RoundRecord::Rejected>("rejected"),
    model::Key<&RoundRecord::Blocked>("blocked"),
    model::Key<&RoundRecord::StillPending>("still_pending"),
    model::Key<&RoundRecord::PendingLogs>("pending_logs"),
    model::Key<&RoundRecord::LogsPushed>("logs_pushed"),
    model::Key<&RoundRecord::MoreRemaining>("more_remaining"),
    model::Key<&RoundRecord::CommentsPushed>("comments_pushed"),
    model::Key<&RoundRecord::CommentStillPending>("comment_still_pending"),
    model::Key<&RoundRecord::CommentSyncUnsupported>("comment_sync_unsupported"),
    model::Key<&RoundRecord::CommentRejected>("comment_rejected"),
    model::Omit<&RoundRecord::CommentRejectedReasons>("comment_rejected_reasons"),
    model::Key<&RoundRecord::SeedState>("seed_state"),
    model::Key<&RoundRecord::SeedTotal>("seed_total"),
    model::Key<&RoundRecord::SeedDoneBefore>("seed_done_before"),
    model::Key<&RoundRecord::SeedDone>("seed_done"),
    model::Key<&RoundRecord::SeedCandidates>("seed_candidates"),
    model::Omit<&RoundRecord::NeedsSeed>("needs_seed"),
    model::Key<&RoundRecord::Renumbered>("renumbered"),
    model::Omit<&RoundRecord::RejectedReasons>("rejected_reasons"),
    model::Key<&RoundRecord::Outcome>("outcome"),
    model::Omit<&RoundRecord::Error>("error"),
});

constexpr auto kDoneJson = model::JsonFields<LoopDone>({
    model::Key<&LoopDone::LoopID>("loop_id"),
    model::Key<&LoopDone::Reason>("reason"),
    model::Key<&LoopDone::Rounds>("rounds"),
    model::Key<&LoopDone::Pushed>("pushed"),
    model::Key<&LoopDone::Pulled>("pulled"),
    model::Key<&LoopDone::Rejected>("rejected"),
    model::Key<&LoopDone::Blocked>("blocked"),
    model::Key<&LoopDone::StillPending>("still_pending"),
    model::Key<&LoopDone::SeedState>("seed_state"),
    model::Key<&LoopDone::SeedTotal>("seed_total"),
    model::Key<&LoopDone::SeedDone>("seed_done"),
    model::Key<&LoopDone::Renumbered>("renumbered"),
    model::Omit<&LoopDone::RejectedReasons>("rejected_reasons"),
    model::Key<&LoopDone::WallMS>("wall_ms"),
    model::Key<&LoopDone::ActiveMS>("active_ms"),
    model::Omit<&LoopDone::Error>("error"),
});

// The ticker thread adds ticks while the round's thread reads them, hence the mutex. Resolution is
// one second: seven ticks read as 7000 ms.
class TickerMeter final : public ActiveMeter {
 public:
  std::chrono::milliseconds Elapsed() override {
    std::lock_guard lock(mu_);
    return std::chrono::seconds(ticks_);
  }
  void tick() {
    std::lock_guard lock(mu_);
    ++ticks_;
  }

 private:
  std::mutex mu_;
  int64_t ticks_ = 0;
};

bool sleepCtx(const base::Ctx& ctx, std::chrono::milliseconds d) {
  // A delay of zero or less does not wait but still reports whether the context is alive.
  if (d.count() <= 0) return !ctx.done();
  // waitFor returns true when the context ended during the wait, so the result is inverted to mean
  // that the full delay passed.
  return !ctx.waitFor(d);
}

int64_t wallNowMs() {
  return base::WallNowMs();
}

}  // namespace

VOSTREL_JSON_FORM(RoundRecord, "sync.RoundRecord", kRoundJson)
VOSTREL_JSON_FORM(LoopDone, "sync.LoopDone", kDoneJson)

MeterHandle NewTickerMeter(const base::Ctx& ctx) {
  auto meter = std::make_shared<TickerMeter>();
  // The child context lets the ticker end either with the caller's context or through the handle's
  // own stop.
  auto [child, cancel] = ctx.withCancel();
  std::thread t([meter, child = child] {
    auto prev = std::chrono::steady_clock::now();
    // The wait serves as both the one-second timer and the cancel check, so a stop does not have
    // to sit out the second.
    while (!child.waitFor(1s)) {
      const auto now = std::chrono::steady_clock::now();
      // A gap of 1.01 s adds one second, a gap of 60 s adds nothing. Since prev moves on in both
      // cases, only the long gap itself is lost and counting resumes with the next tick.
      if (now - prev <= 2s) meter->tick();
      prev = now;
    }
  });
  // std::function needs a copyable callable and std::thread cannot be copied, so the thread is
  // held through a shared pointer.
  auto joined = std::make_shared<std::thread>(std::move(t));
  return {meter, [cancel = cancel, joined] {
            cancel();
            // The check makes a second call to stop harmless. The handle's holder must call stop
            // before dropping it, because destroying a thread that is still joinable terminates
            // the process.
            if (joined->joinable()) joined->join();
          }};
}

// Depends only on its arguments; run keeps the failure count and the last seed position between
// rounds.
Decision decideRound(const LoopOptions& o, const RoundRecord& r, bool failed, int seedFailures, int64_t lastSeedDone) {
  const bool uploading = r.SeedState == "uploading";
  if (failed) {
    // Enough frozen time puts the failure down to a paused machine, so the round is repeated and
    // not counted as a seed failure. At the default threshold, 65000 ms of wall time with 40000
    // active leaves 25000 frozen, which is interrupted.
    if (std::chrono::milliseconds(r.FrozenMS) >= o.FrozenThreshold) return {"interrupted", o.RoundDelay, false, "", false};
    if (uploading && r.SeedDone < r.SeedTotal) {
      // The current failure is added before comparing. With the default of 5, the first four seed
      // failures in a row are retried and the fifth stops the loop.
      if (seedFailures + 1 < o.MaxSeedFailures) return {"failed", o.RetryDelay, false, "", true};
      return {"failed", 0ms, true, "failed", true};
    }
    return {"failed", 0ms, true, "failed", false};
  }
  if (uploading) {
    // A seed with a total of 0 has nothing to upload and counts as finished.
    if (r.SeedTotal == 0 || r.SeedDone >= r.SeedTotal) return {"quiet", 0ms, true, "quiet", false};
    // While seeding, a round has to raise the done count to earn another. A previous value of -1
    // means there is nothing to compare with yet; going from 30 to 45 continues, from 30 to 30 is
    // stalled.
    if (lastSeedDone < 0 || lastSeedDone < r.SeedDone) return {"continue", o.RoundDelay, false, "", false};
    return {"stalled", 0ms, true, "stalled", false};
  }
  // Pending rows justify another round only if this one pushed some of the same kind. With 12
  // tasks pending and none pushed, a repeat would probably meet the same rows again, so the loop
  // goes quiet. More to pull is reason enough by itself.
  if ((r.StillPending > 0 && r.Pushed > 0) || (r.PendingLogs > 0 && r.LogsPushed > 0) ||
      (r.CommentStillPending > 0 && r.CommentsPushed > 0) || r.MoreRemaining)
    return {"continue", o.RoundDelay, false, "", false};
  return {"quiet", 0ms, true, "quiet", false};
}

SyncLoop::SyncLoop(std::weak_ptr<SyncRunner> runner, ProgressFn progress, LoopOptions opts, LoopEmitters em,
                   SpawnFn spawn)
    : runner_(std::move(runner)),
      progress_(std::move(progress)),
      opts_(opts),
      em_(std::move(em)),
      spawn_(std::move(spawn)),
      newMeter_(NewTickerMeter),
      now_(wallNowMs),
      sleep_(sleepCtx) {
  // Values below 1 are replaced by the defaults of LoopOptions, so neither the round cap nor the
  // delays can be zero or negative.
  const LoopOptions d;
  if (opts_.MaxRounds < 1) opts_.MaxRounds = d.MaxRounds;
  if (opts_.MaxSeedFailures < 1) opts_.MaxSeedFailures = d.MaxSeedFailures;
  if (opts_.RetryDelay.count() < 1) opts_.RetryDelay = d.RetryDelay;
  if (opts_.RoundDelay.count() < 1) opts_.RoundDelay = d.RoundDelay;
  if (opts_.FrozenThreshold.count() < 1) opts_.FrozenThreshold = d.FrozenThreshold;
}

// Waits without a time limit because the spawned body uses this object until run returns.
SyncLoop::~SyncLoop() {
  (void)Stop(true);
}

std::optional<std::future<RoundEnvelope>> SyncLoop::Start(const base::Ctx& ctx, const std::string& trigger) {
  std::unique_lock lock(mu_);
  if (running_) return std::nullopt;
  // Shared because the body goes into a std::function, which must be copyable, and because a
  // refused spawn settles the promise from here.
  auto first = std::make_shared<std::promise<RoundEnvelope>>();
  auto future = first->get_future();
  const tclog::TraceData* trace = tclog::TraceDataOf(ctx);
  // Reusing the trace id ties the loop's reports to the request that started it. Without one, the
  // current time in nanoseconds serves as the id.
  std::string loopID = trace ? trace->Tid : std::string();
  if (loopID.empty())
    loopID = "loop-" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  cancel_ = nullptr;
  stopRequested_ = false;
  // Set before the task exists, so a second Start in the meantime gets nothing.
  running_ = true;
  // Released before spawning because the body locks mu_ itself; a spawn function that ran it at
  // once would otherwise deadlock.
  lock.unlock();
  // The loop's context is a child of the task's, so both a stop and the
  // owner's drain end it.
  auto body = [this, loopID, trigger, first](const base::Ctx& taskCtx) {
    auto [loopCtx, cancel] = taskCtx.withCancel();
    {
      std::lock_guard l(mu_);
      cancel_ = cancel;
      // A stop may arrive after running_ was set but before cancel_ was stored. The flag carries
      // that request over to this point.
      if (stopRequested_) cancel();
    }
    run(loopCtx, loopID, trigger, first);
  };
  // The caller's cancellation is removed so that the loop can outlive the request that started it.
  const bool spawned = spawn_ && spawn_(ctx.withoutCancel(), body);
  // No body will run, so the running state is undone, waiters are woken and the promise is settled
  // here; the caller's get() would otherwise block.
  if (!spawned) {
    std::lock_guard again(mu_);
    running_ = false;
    cancel_ = nullptr;
    cv_.notify_all();
    first->set_value({loopID, std::nullopt, base::Error("sync loop refused: core is closing"), true});
  }
  return future;
}

bool SyncLoop::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

bool SyncLoop::Stop(bool wait) {
  return StopWithTimeout(wait ? std::chrono::milliseconds::max() : 0ms);
}

// The result says whether a loop was running, not whether it ended in time. Waiting from the
// loop's own task, such as inside an emitter, cannot succeed, since running_ is cleared only at
// the end of run.
bool SyncLoop::StopWithTimeout(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!running_) return false;
  stopRequested_ = true;
  if (cancel_) cancel_();
  if (timeout.count() > 0) {
    // The largest duration gets a wait without a deadline, because adding it to the current time
    // in wait_for could overflow.
    if (timeout == std::chrono::milliseconds::max())
      cv_.wait(lock, [&] { return !running_; });
    else
      cv_.wait_for(lock, timeout, [&] { return !running_; });
  }
  return true;
}

SyncLoop::RoundRun SyncLoop::runRound(const base::Ctx& ctx, const std::string& loopID, int64_t round,
                                      int64_t lastSeedDone) {
  RoundRun out;
  const int64_t start = now_();
  MeterHandle meter = newMeter_(ctx);
  SyncOptions opts;
  opts.LoopID = loopID;
  opts.Round = round;
  // Locking the weak pointer keeps the runner alive for the round. If it is already gone, the
  // round fails with an error.
  if (auto runner = runner_.lock()) {
    auto r = runner->RunSync(ctx, opts);
    if (r)
      out.result = std::move(*r);
    else
      out.err = r.error();
  } else {
    out.err = base::Error("sync runner unavailable");
  }
  // A wall clock set back during the round would give a negative span, so it is held at 0.
  const int64_t wall = std::max<int64_t>(0, now_() - start);
  // Capped at the wall time so that the frozen time cannot be negative. A round of 5400 ms with
  // five ticks has 5000 active and 400 frozen.
  const int64_t active = std::min<int64_t>(meter.meter ? meter.meter->Elapsed().count() : 0, wall);
  if (meter.stop) meter.stop();
  RoundRecord& rec = out.rec;
  rec.LoopID = loopID;
  rec.Round = round;
  rec.StartedAtMS = start;
  rec.WallMS = wall;
  rec.ActiveMS = active;
  rec.FrozenMS = wall - active;
  rec.SeedDoneBefore = lastSeedDone;
  if (out.result) {
    const SyncResult& s = *out.result;
    rec.Pushed = s.Pushed;
    rec.Pulled = s.Pulled;
    rec.Rejected = static_cast<int64_t>(s.Rejected.size());
    rec.Blocked = s.Blocked;
    rec.StillPending = s.StillPending;
    rec.PendingLogs = s.PendingLogs;
    rec.LogsPushed = s.LogsPushed;
    rec.MoreRemaining = s.MoreRemaining;
    rec.CommentsPushed = s.CommentsPushed;
    rec.CommentStillPending = s.CommentStillPending;
    rec.CommentSyncUnsupported = s.CommentSyncUnsupported;
    rec.CommentRejected = s.CommentRejected;
    rec.CommentRejectedReasons = s.CommentRejectedReasons;
    rec.SeedState = s.SeedState;
    rec.SeedTotal = s.SeedTotal;
    rec.SeedDone = s.SeedDone;
    rec.SeedCandidates = s.SeedCandidates;
    rec.NeedsSeed = s.NeedsSeed;
    rec.Renumbered = s.Renumbered;
    rec.RejectedReasons = s.RejectedReasons;
  }
  // A failed round adds nothing to the totals. Its seed state and pending count are read again
  // from local progress, because decideRound retries a seed failure only if it sees "uploading"
  // with work left.
  if (out.err) {
    rec.Pushed = rec.Pulled = rec.Rejected = rec.Blocked = rec.PendingLogs = rec.LogsPushed = 0;
    rec.MoreRemaining = false;
    rec.CommentsPushed = rec.CommentRejected = 0;
    rec.CommentRejectedReasons.clear();
    rec.NeedsSeed.reset();
    rec.Error = out.err->message();
    if (progress_) {
      if (auto p = progress_(ctx)) {
        rec.SeedState = p->SeedState;
        rec.SeedTotal = p->SeedTotal;
        rec.SeedDone = p->SeedDone;
        rec.StillPending = p->StillPending;
      }
    }
  }
  return out;
}

void SyncLoop::run(const base::Ctx& ctx, const std::string& loopID, const std::string& trigger,
                   std::shared_ptr<std::promise<RoundEnvelope>> first) {
  bool firstSent = false;
  // A promise may be settled only once, so later calls do nothing.
  auto sendFirst = [&](RoundEnvelope env) {
    if (firstSent) return;
    firstSent = true;
    first->set_value(std::move(env));
  };
  const int64_t loopStart = now_();
  LoopDone totals;
  totals.LoopID = loopID;
  int64_t i = 1;
  try {
    if (em_.Started) em_.Started(ctx, loopID, loopStart, trigger);
    int seedFailures = 0;
    int64_t lastSeedDone = -1;
    std::string reason;
    while (!ctx.done()) {
      RoundRun r = runRound(ctx, loopID, i, lastSeedDone);
      // Cancellation during a round outranks its result: the record is emitted as canceled, but
      // its counts are not added to the totals.
      if (ctx.done()) {
        r.rec.Outcome = "canceled";
        if (em_.Round) em_.Round(ctx, r.rec);
        sendFirst({loopID, std::nullopt, std::nullopt, true});
        reason = "canceled";
        break;
      }
      Decision d = decideRound(opts_, r.rec, r.err.has_value(), seedFailures, lastSeedDone);
      // The cap overrides only a decision to go on, so a round that would have stopped anyway
      // keeps its own reason. The seed failure mark is carried over.
      if (!d.stop && i >= opts_.MaxRounds) d = {"max_rounds", 0ms, true, "max_rounds", d.seedFailure};
      // Only a successful round clears the count. An interrupted failure leaves it as it was.
      if (d.seedFailure)
        ++seedFailures;
      else if (!r.err)
        seedFailures = 0;
      r.rec.Outcome = d.outcome;
      if (em_.Round) em_.Round(ctx, r.rec);
      // Sent after the round's emitter has returned, so a starter woken by the future can rely on
      // that call being over.
      sendFirst({loopID, r.result, r.err, false});
      totals.Rounds = i;
      totals.Pushed += r.rec.Pushed;
      totals.Pulled += r.rec.Pulled;
      totals.Rejected += r.rec.Rejected;
      totals.Renumbered += r.rec.Renumbered;
      totals.WallMS += r.rec.WallMS;
      totals.ActiveMS += r.rec.ActiveMS;
      // These describe the present state, so the newest round replaces them, while the counts
      // above add up. Blocked is kept from the last successful round because a failed record holds
      // 0 there.
      totals.StillPending = r.rec.StillPending;
      totals.SeedState = r.rec.SeedState;
      totals.SeedTotal = r.rec.SeedTotal;
      totals.SeedDone = r.rec.SeedDone;
      if (!r.err) totals.Blocked = r.rec.Blocked;
      for (const auto& [k, n] : r.rec.RejectedReasons) totals.RejectedReasons[k] += n;
      if (r.rec.SeedState == "uploading") lastSeedDone = r.rec.SeedDone;
      if (d.stop) {
        if (r.err) totals.Error = r.err->message();
        reason = d.reason;
        break;
      }
      if (!sleep_(ctx, d.delay)) {
        reason = "canceled";
        break;
      }
      ++i;
    }
    // Reached without a reason when the loop condition itself found the context ended.
    if (reason.empty()) reason = "canceled";
    totals.Reason = reason;
    // The error text stays only for a failed end. A loop stopped by the round cap after a failed
    // round reports no error here.
    if (reason != "failed" && reason != "panic") totals.Error.clear();
    // A loop canceled in or before its first round still reports one round.
    if (totals.Rounds == 0) totals.Rounds = i;
    if (em_.Done) em_.Done(ctx, totals);
  } catch (const std::exception& e) {
    tclog::WithContext(ctx).Error("sync loop panic", "loop_id", loopID, "panic", e.what());
    sendFirst({loopID, std::nullopt, base::Error(std::string("sync loop panic: ") + e.what()), false});
    totals.Reason = "panic";
    totals.Error = std::string("panic: ") + e.what();
    totals.Rounds = i;
    totals.WallMS = std::max<int64_t>(0, now_() - loopStart);
    if (em_.Done) {
      // The final emitter may throw as well; that is swallowed so the cleanup below is still
      // reached and waiting stops can return.
      try {
        em_.Done(ctx, totals);
      } catch (...) {
      }
    }
  }
  // Settles the future if no round did, as when the context ended before the first one; otherwise
  // it has no effect.
  sendFirst({loopID, std::nullopt, std::nullopt, ctx.done()});
  std::lock_guard lock(mu_);
  // Has to come last. Once the lock is released, a waiting destructor may go on, so the loop
  // object must not be used after this block.
  running_ = false;
  cancel_ = nullptr;
  cv_.notify_all();
}

}  // namespace vostrel::sync
