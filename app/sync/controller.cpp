/*
 * Runs sync rounds through the core, tracks how far the first upload has come, and swaps the open
 * database when an account is entered or left. A round goes from runOnce to complete, while a loop
 * in the core reports through onLoopEvent; both feed the same seed status, revisions and island
 * status, so complete first works out which of the two owns the island. seedAll and restartInto
 * stop the loop and wait for the round in flight before they go on. Calls to the core and the file
 * system go through function members that the constructor fills. make must come before instance,
 * and installLoopHooks before loop events can reach the controller.
 */
#include "app/sync/controller.h"

#include "app/core_bridge/app_logger.h"
#include "app/models/json_reader.h"
#include "app/platform/platform_shim.h"
#include "app/sync/poller.h"
#include "app/sync/progress_store.h"
#include "app/sync/sync_migration.h"
#include "app/sync/sync_mode.h"
#include "app/sync/sync_status.h"

namespace vostrel::app {

namespace {
// A function-local static, so the slot exists from the first call on, whatever the order in which
// globals are built. It owns the controller and holds null before make and after resetForTest.
std::unique_ptr<SyncController>& controllerSlot() {
  static std::unique_ptr<SyncController> s;
  return s;
}
const char* flag(bool v) { return v ? "true" : "false"; }
std::string dec(std::int64_t v) { return std::to_string(v); }

bool isUploading(const std::string& seedState) { return seedState == "uploading"; }
// A total of 0 is not complete, so a missing count cannot pass for a finished upload: 0 of 0 gives
// false, 5 of 5 gives true.
bool isComplete(std::int64_t total, std::int64_t done) { return total >= 1 && done >= total; }

Future<Unit> unitOf(Future<json> f) {
  return f.map([](const json&) -> Result<Unit> { return ok(); });
}
}  // namespace

SyncLocalProgress SyncLocalProgress::fromJson(const json& data) {
  JsonReader r(data, "SyncLocalProgress");
  SyncLocalProgress p;
  p.seedState = r.text("seed_state");
  p.seedTotal = r.number("seed_total");
  p.seedDone = r.number("seed_done");
  // -1 stands for a count that was not reported, apart from a real 0; applyLocalProgress then
  // keeps the count it had.
  p.stillPending = r.number("still_pending", -1);
  p.needsSeed = r.boolean("needs_seed");
  return p;
}

SyncRunSummary syncRunSummaryFromJson(const json& data) {
  JsonReader r(data, "SyncRunSummary");
  SyncRunSummary s;
  s.pushed = r.number("pushed");
  s.pulled = r.number("pulled");
  s.rejected = r.number("rejected");
  s.stillPending = r.number("still_pending");
  s.blocked = r.number("blocked");
  s.edgesPushed = r.number("edges_pushed");
  s.edgesPulled = r.number("edges_pulled");
  s.edgeBlocked = r.number("edge_blocked");
  s.edgeStillPending = r.number("edge_still_pending");
  s.edgeSyncUnsupported = r.boolean("edge_sync_unsupported");
  s.skipped = r.boolean("skipped");
  // An absent id and an empty one mean the same to complete and seedInner: this summary names no
  // loop.
  s.loopId = r.textOrNull("loop_id");
  s.seedState = r.text("seed_state");
  s.seedTotal = r.number("seed_total");
  s.seedDone = r.number("seed_done");
  s.seedCandidates = r.number("seed_candidates");
  s.needsSeed = r.boolean("needs_seed");
  s.renumbered = r.number("renumbered");
  // The keys are reason names, copied as they come. {"parent_not_found": 3} ends up as a count of
  // 3 under that name, which is the entry checkAutoSeed looks for. Without the object the map
  // stays empty.
  if (const json* reasons = r.objectOrNull("rejected_reasons")) {
    for (auto it = reasons->begin(); it != reasons->end(); ++it) s.rejectedReasons[it.key()] = numberValue(*it, it.key());
  }
  return s;
}

// The first call builds the controller; later calls return that one and ignore their arguments. It
// keeps references to core and timers, so both must outlive it.
SyncController& SyncController::make(CoreService& core, engine::PreferencesPlugin* prefs, Timers& timers) {
  if (!controllerSlot()) controllerSlot().reset(new SyncController(core, prefs, timers));
  return *controllerSlot();
}
// Needs an earlier make, since the slot is dereferenced as it is; exists() tells whether it is
// filled.
SyncController& SyncController::instance() { return *controllerSlot(); }

// The controller goes before SyncLoopEvents, CloudNumbers, SyncStatus and SyncMode, because its
// methods reach those through instance().
void shutdownSyncClient() {
  HeadPoller::resetForTest();
  SyncPollConfig::resetForTest();
  SyncController::resetForTest();
  SyncProgressStore::resetForTest();
  SyncLoopEvents::resetForTest();
  CloudNumbers::resetForTest();
  SyncStatus::resetForTest();
  SyncMode::resetForTest();
  SyncMigration::resetForTest();
}
bool SyncController::exists() { return controllerSlot() != nullptr; }
void SyncController::resetForTest() { controllerSlot().reset(); }

SyncController::SyncController(CoreService& core, engine::PreferencesPlugin* prefs, Timers& timers)
    : core_(core), prefs_(prefs), timers_(timers) {
  // These three must exist before the controller's methods run, as those call instance() on them
  // without making them.
  SyncStatus::make(timers);
  SyncLoopEvents::make(timers);
  CloudNumbers::make(timers);
  // The steps capture this, so they are valid only as long as the controller lives.
  runFn = [this](const std::string& trigger) { return defaultSyncRun(trigger); };
  stopLoopFn = [this](bool wait) { return defaultStopLoop(wait); };
  progressFn = [this] { return defaultSyncProgress(); };
  seedFn = [this] { return defaultSeed(); };
  // An empty path in the core means that no database is open. restartInto then has nothing to
  // reopen if the switch fails.
  currentDbPathFn = [this]() -> std::optional<std::string> {
    if (core_.dbPath().empty()) return std::nullopt;
    return core_.dbPath();
  };
  resolveDbPathFn = [this] { return core_.defaultDBPath(); };
  docsDirFn = [] { return platform::documentsDirectory(); };
  existsFn = dbFileExists;
  moveFn = moveDbFiles;
  closeFn = [this] { return core_.close(); };
  initFn = [this](const std::string& path) { return core_.init(path); };
  loadCoreLibInfoFn = [this] { return core_.loadCoreLibInfo(); };
  alignFn = [this](const std::string& uuid, const std::string& name) {
    return unitOf(core_.rpcData(TraceContext::create(), "Identity", "AlignToAccount",
                                json{{"account_uuid", uuid}, {"name", name}}));
  };
  handoffFn = [this](const std::string& target) {
    return unitOf(core_.rpcData(TraceContext::create(), "Identity", "HandoffSession", json{{"target_path", target}}));
  };
  clearSessionFn = [this] { return unitOf(core_.rpcData(TraceContext::create(), "Auth", "Logout", json::object())); };
  clearBindingsFn = [this] { return unitOf(core_.rpcData(TraceContext::create(), "User", "UnbindWechat", std::nullopt)); };
}

bool SyncController::enabled() const { return SyncMode::instance().isEnabled(); }
CloudNumberWatch& SyncController::cloudNumbers() { return CloudNumbers::instance(); }

// ------------------------------------------------------------------ rounds

Future<SyncRunSummary> SyncController::defaultSyncRun(const std::string& given) {
  // A failed call still resolves the future, with a summary whose error is set, so callers have to
  // look at error and not just at the result.
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = AppLogger::fromContext(ctx);
  const std::string trigger = given.empty() ? "manual" : given;
  Promise<SyncRunSummary> out;
  core_
      .rpcAPIAsync<SyncRunSummary>(
          ctx, "Sync", "Run", json{{"trigger", trigger}},
          [](const json& data) -> Result<SyncRunSummary> { return syncRunSummaryFromJson(data); }, 600000)
      .then([out, log, trigger](const Result<SyncRunSummary>& r) {
        if (!r) {
          log.error("[SyncMode] run failed: " + r.error().text());
          out.resolve(SyncRunSummary::failed(r.error().text()));
          return;
        }
        const SyncRunSummary& s = *r;
        log.info("[SyncMode] run ok trigger=" + trigger + " loopId=" + s.loopId.value_or("null") +
                 " skipped=" + flag(s.skipped) + " pushed=" + dec(s.pushed) + " pulled=" + dec(s.pulled) +
                 " rejected=" + dec(s.rejected) + " stillPending=" + dec(s.stillPending) +
                 " edgesPushed=" + dec(s.edgesPushed) + " edgesPulled=" + dec(s.edgesPulled) +
                 " edgeBlocked=" + dec(s.edgeBlocked) + " edgeStillPending=" + dec(s.edgeStillPending) +
                 " edgeUnsupported=" + flag(s.edgeSyncUnsupported) + " seedState=" + s.seedState +
                 " seedDone=" + dec(s.seedDone) + "/" + dec(s.seedTotal) + " needsSeed=" + flag(s.needsSeed) +
                 " renumbered=" + dec(s.renumbered));
        out.resolve(s);
      });
  return out.future();
}

// A failed call resolves to false, just like a reply that says nothing was stopped, so whoever
// waits for the stop can go on in both cases.
Future<bool> SyncController::defaultStopLoop(bool wait) {
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = AppLogger::fromContext(ctx);
  Promise<bool> out;
  core_
      .rpcAPIAsync<bool>(
          ctx, "Sync", "StopLoop", json{{"wait", wait}},
          [](const json& data) -> Result<bool> {
            JsonReader r(data, "StopLoopResult");
            return r.boolean("stopped");
          },
          180000)
      .then([out, log](const Result<bool>& r) {
        if (!r) log.warn("[SyncMode] stop loop failed: " + r.error().text());
        out.resolve(r ? *r : false);
      });
  return out.future();
}

Future<SeedSummary> SyncController::defaultSeed() {
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = AppLogger::fromContext(ctx);
  Promise<SeedSummary> out;
  core_.rpcData(ctx, "Sync", "Seed", json::object()).then([out, log](const Result<json>& r) {
    SeedSummary s;
    // A failed call and a reply that cannot be read end in the same catch. It starts again from an
    // empty summary, so counts read before the throw are dropped: a total of 40 read before "done"
    // throws does not reach the caller.
    try {
      if (!r) throw std::runtime_error(r.error().text());
      JsonReader j(*r, "SeedReply");
      s.total = j.number("total");
      s.done = j.number("done");
      s.marked = j.number("marked");
      log.info("[SyncMode] seed armed total=" + dec(s.total) + " marked=" + dec(s.marked));
    } catch (const std::exception& e) {
      log.error(std::string("[SyncMode] seed failed: ") + e.what());
      s = SeedSummary{};
      s.error = e.what();
    }
    out.resolve(s);
  });
  return out.future();
}

Future<SyncLocalProgress> SyncController::defaultSyncProgress() {
  return core_.rpcAPI<SyncLocalProgress>(TraceContext::create(), "Sync", "Progress", json::object(),
                                         [](const json& d) -> Result<SyncLocalProgress> {
                                           return SyncLocalProgress::fromJson(d);
                                         });
}

Future<SyncRunSummary> SyncController::runOnce(SyncRoundTrigger trigger) {
  // Rounds do not queue: a call during a running round gets a skipped summary at once, not the
  // result of that round. To wait for the running one, use waitForInFlight.
  if (inFlight_) return Future<SyncRunSummary>::done(SyncRunSummary::skippedRound());
  SyncStatus::instance().begin();
  // Taken before the round starts, so that complete can tell a loop started during the round from
  // one that was there earlier.
  const std::optional<std::string> noted = SyncLoopEvents::instance().lastStartedLoopId();
  const std::uint64_t seq = ++inFlightSeq_;
  Promise<SyncRunSummary> p;
  SharedFuture<SyncRunSummary> shared(p.future());
  // Set before runFn is called, so a call to runOnce from within that step already finds the round
  // running.
  inFlight_ = shared;
  Future<SyncRunSummary> inner = runFn ? runFn(syncTriggerName(trigger))
                                       : Future<SyncRunSummary>::done(SyncRunSummary::failed("no run step"));
  inner.then([this, p, seq, noted](const Result<SyncRunSummary>& r) {
    SyncRunSummary s;
    if (r) {
      s = *r;
    } else {
      AppLogger::fromContext(TraceContext::create()).error("[SyncMode] run failed: " + r.error().text());
      s = SyncRunSummary::failed(r.error().text());
    }
    // complete may start an auto seed, whose stopLoop waits for this round while inFlight_ is
    // still set. The slot is then cleared before the promise resolves, because a continuation such
    // as the one in seedInner goes on to call runOnce, which would be skipped if the slot were
    // still taken.
    complete(s, noted);
    // The sequence number keeps a late callback from clearing the slot of a newer round.
    if (inFlightSeq_ == seq) inFlight_.reset();
    p.resolve(s);
  });
  return shared.future();
}

void SyncController::complete(const SyncRunSummary& s, const std::optional<std::string>& noted) {
  // A failed round brings no count to rely on, so the local progress is asked for. The answer may
  // come after the rest of this method has run; it can raise the waiting flag but does not lower
  // it.
  if (s.error && progressFn) {
    progressFn().then([this](const Result<SyncLocalProgress>& p) {
      if (!p) {
        AppLogger::fromContext(TraceContext::create())
            .warn("[SyncMode] local progress unavailable: " + p.error().text());
        return;
      }
      applyLocalProgress(*p);
      if (p->stillPending > 0) setWaiting(true);
    });
  }
  // Only a round that names no loop settles the flag here. With a loop id, the loop's done event
  // decides.
  if (!s.error && !s.skipped && (!s.loopId || s.loopId->empty())) setWaiting(false);
  auto& loops = SyncLoopEvents::instance();
  // True when nothing points to a loop for this round. If noted is "a" and the last started loop
  // is still "a", the round owns the island; if it is now "b", a loop began meanwhile and its
  // events set the status, so setting it here too would overwrite them.
  const bool ownsIsland = (!s.loopId || s.loopId->empty()) && !loops.activeLoopId() &&
                          (!loops.lastStartedLoopId() || loops.lastStartedLoopId() == noted);
  if (ownsIsland) {
    if (s.error) {
      SyncStatus::instance().fail();
    } else {
      // Tags are reloaded after each round that was not skipped, even if no task moved; revision_
      // needs something pushed or pulled.
      if (!s.skipped) tagsRevision_.set(tagsRevision_.value() + 1);
      const bool changed = s.pushed > 0 || s.pulled > 0;
      if (changed) revision_.set(revision_.value() + 1);
      blocked_.set(static_cast<int>(s.blocked));
      SyncStatus::instance().succeed(changed && s.blocked == 0);
    }
  }
  // Must come before checkAutoSeed, which reads the seed status. Failed and skipped rounds are
  // left out, so their counts do not replace the known ones.
  if (!s.error && !s.skipped) applyRoundToSeed(s);
  checkAutoSeed(s.rejectedReasons, s.stillPending);
}

Future<Unit> SyncController::waitForInFlight() {
  // Resolves when the running round ends, however it ends, and at once if there is none.
  if (!inFlight_) return Future<Unit>::done(ok());
  Promise<Unit> out;
  inFlight_->then([out](const Result<SyncRunSummary>&) { out.resolve(Unit{}); });
  return out.future();
}

Future<Unit> SyncController::stopLoop(bool wait) {
  Promise<Unit> out;
  Future<bool> stop = stopLoopFn ? stopLoopFn(wait) : Future<bool>::done(false);
  // The answer of the stop step is ignored, so this resolves even when the stop failed. The wait
  // comes second because a round may still be in flight after the loop has been told to stop.
  stop.then([this, out](const Result<bool>&) { waitForInFlight().then([out](const Result<Unit>&) { out.resolve(Unit{}); }); });
  return out.future();
}

bool SyncController::consumeAutoSyncSlot() {
  // Gives true once per controller. While sync is off the slot is not used up, so the first call
  // after it is turned on still gets it.
  if (autoSyncSlotTaken_) return false;
  if (!enabled()) return false;
  autoSyncSlotTaken_ = true;
  return true;
}

void SyncController::installLoopHooks(EventBridge& events) {
  // A second subscription would handle each event twice and move the revisions by 2 instead of 1.
  if (loopHooksInstalled_) return;
  loopHooksInstalled_ = true;
  auto& loops = SyncLoopEvents::instance();
  loops.install(events);
  SyncProgressStore::instance().install(events, loops);
  loops.subscribe([this](const SyncLoopEvent& e) { onLoopEvent(e); });
  events.on("cloud_push_result", [this](const std::string&, const json& payload) { onPushResult(payload); });
}

void SyncController::setWaiting(bool waiting) { changesWaiting_.set(waiting); }

// Every push reports here, the one after a local edit too, which no round of ours runs.
void SyncController::onPushResult(const json& payload) {
  const auto error = payload.find("error");
  // Only a non-empty string counts as an error. A missing field, null and "" all mean that the
  // push went through.
  if (error == payload.end() || !error->is_string() || error->get_ref<const std::string&>().empty()) {
    setWaiting(false);
    return;
  }
  setWaiting(true);
  // The island tells that changes wait; the round that takes them sets it running again.
  if (SyncStatus::instance().controller().state() == StatusIslandState::idle) SyncStatus::instance().pause();
}

Future<std::optional<SyncRunSummary>> SyncController::pushWaitingChanges(bool afterFailures) {
  using Answer = std::optional<SyncRunSummary>;
  // An empty answer means that no round was run. Without afterFailures only the waiting flag
  // counts; with it, the stored progress is asked too, so 3 pending tasks start a round even when
  // the flag is down.
  if (inFlight_ || (!afterFailures && !changesWaiting_.value())) return Future<Answer>::done(Answer());
  // pending goes into the log line only; -1 there says that the count was not asked for.
  auto run = [this](std::int64_t pending) {
    AppLogger::fromContext(TraceContext::create())
        .info("[SyncPoll] server answers again, changes waiting stillPending=" + dec(pending) + " → trigger poll");
    return runOnce(SyncRoundTrigger::poll).map([](const SyncRunSummary& s) { return Result<Answer>(s); });
  };
  // A failed push had something to send, whatever the count of pending tasks says.
  if (changesWaiting_.value()) return run(-1);
  if (!progressFn) return Future<Answer>::done(Answer());
  Promise<Answer> out;
  progressFn().then([this, out, run](const Result<SyncLocalProgress>& p) {
    // inFlight_ is tested again, since a round may have begun while the progress was being
    // fetched.
    if (!p || p->stillPending <= 0 || inFlight_) {
      out.resolve(Answer());
      return;
    }
    run(p->stillPending).then([out](const Result<Answer>& r) { out.settle(r); });
  });
  return out.future();
}

void SyncController::installStopOnDisable() {
  if (stopOnDisableInstalled_) return;
  stopOnDisableInstalled_ = true;
  auto& flag = SyncMode::instance().enabled();
  // The flag is also the context object, so Qt drops the connection when the flag is destroyed.
  // restartInto sets this flag too; its own stopLoop(true) follows and does the waiting that this
  // call leaves out.
  QObject::connect(&flag, &StateNode::changed, &flag, [this, &flag] {
    if (!flag.value()) (void)stopLoop(false);
  });
}

void SyncController::onLoopEvent(const SyncLoopEvent& e) {
  auto& status = SyncStatus::instance();
  if (const auto* started = std::get_if<SyncLoopStartedEvent>(&e)) {
    lastLoopTrigger_ = started->trigger;
    status.begin();
    // A new loop is a new try: the stall and its reasons are cleared, and a stall no longer holds
    // back checkAutoSeed.
    if (seedStatus_.value().stalled) {
      SeedStatus v = seedStatus_.value();
      v.stalled = false;
      v.rejectedReasons.clear();
      seedStatus_.set(v);
    }
  } else if (const auto* round = std::get_if<SyncRoundEvent>(&e)) {
    // Counts what was moved even if the round broke off. With 2 pushed and the outcome "failed",
    // revision_ moves and tagsRevision_ does not.
    if (round->pushed + round->pulled > 0) revision_.set(revision_.value() + 1);
    const bool brokenOff = round->outcome == "failed" || round->outcome == "canceled" || round->outcome == "interrupted";
    if (!brokenOff) tagsRevision_.set(tagsRevision_.value() + 1);
    // An interrupted round pauses the island; the next round with another outcome sets it running
    // again.
    if (round->outcome == "interrupted") {
      status.pause();
    } else if (status.paused()) {
      status.begin();
    }
    applyLoopRoundToSeed(*round);
    checkAutoSeed(round->rejectedReasons, round->stillPending);
  } else if (const auto* done = std::get_if<SyncLoopDoneEvent>(&e)) {
    blocked_.set(static_cast<int>(done->blocked));
    // Two cases leave the flag as it was: a failed loop with nothing pending, and a canceled one,
    // which says nothing about whether changes still wait.
    if (done->failed() && done->stillPending > 0) {
      setWaiting(true);
    } else if (!done->failed() && done->reason != "canceled") {
      setWaiting(false);
    }
    if (done->failed()) {
      // The order matters: failure wins over the reason. "max_rounds" with nothing moved resets
      // the island, while "max_rounds" with 3 pulled and none blocked counts as a success with
      // changes.
      status.fail();
    } else if (done->reason == "canceled" || (done->reason == "max_rounds" && done->pushed < 1 && done->pulled < 1)) {
      status.reset();
    } else {
      status.succeed((done->pushed >= 1 || done->pulled >= 1) && done->blocked == 0);
    }
    applyLoopDoneToSeed(*done);
    checkAutoSeed(done->rejectedReasons, done->stillPending);
  }
}

// ------------------------------------------------------------------ first upload

void SyncController::applyRoundToSeed(const SyncRunSummary& s) {
  const SeedStatus& v = seedStatus_.value();
  SeedStatus next;
  next.needsSeed = s.needsSeed;
  next.uploading = isUploading(s.seedState);
  // A stall outlasts a round that made no headway. Stalled at 40 of 100, a round that reports 40
  // while uploading keeps it stalled; one that reports 41 clears it.
  next.stalled = v.stalled && next.uploading && s.seedTotal > 0 && s.seedDone < s.seedTotal && s.seedDone <= v.done;
  if (next.stalled) next.rejectedReasons = v.rejectedReasons;
  next.total = s.seedTotal;
  next.done = s.seedDone;
  // A negative count means unknown, so the earlier one is kept.
  next.stillPending = s.stillPending >= 0 ? s.stillPending : v.stillPending;
  seedStatus_.set(next);
}

void SyncController::applyLocalProgress(const SyncLocalProgress& p) {
  const SeedStatus& v = seedStatus_.value();
  SeedStatus next;
  next.uploading = isUploading(p.seedState);
  // An open upload still needs seeding, whatever the counts say, and a finished one does not.
  // Otherwise one yes, from the stored status or from the core, is enough; 0 of 0 falls into this
  // last case.
  next.needsSeed = next.uploading ? true : isComplete(p.seedTotal, p.seedDone) ? false : (v.needsSeed || p.needsSeed);
  // Unlike applyRoundToSeed this does not compare counts: the stall lasts as long as the upload is
  // open.
  next.stalled = v.stalled && next.uploading;
  if (next.stalled) next.rejectedReasons = v.rejectedReasons;
  next.total = p.seedTotal;
  next.done = p.seedDone;
  next.stillPending = p.stillPending >= 0 ? p.stillPending : v.stillPending;
  seedStatus_.set(next);
}

void SyncController::applyLoopRoundToSeed(const SyncRoundEvent& e) {
  // The pending count is handed over before the test below, so an event without seed data still
  // brings it up to date.
  SeedStatus v = seedStatus_.value().withStillPending(e.stillPending);
  // An event with no seed fields must not overwrite the known totals with zeros.
  if (!e.seedState.empty() || e.seedTotal > 0 || e.needsSeed.has_value()) {
    const bool uploading = isUploading(e.seedState);
    bool stalled = v.stalled;
    // v.done still holds the old count here, so the comparison shows whether this round got
    // further. An outcome that neither stalls nor moves on leaves the flag alone; that is why
    // total and done are assigned last.
    if (e.outcome == "stalled") {
      stalled = true;
    } else if (!uploading || e.seedDone > v.done) {
      stalled = false;
    }
    v.needsSeed = uploading ? true : isComplete(e.seedTotal, e.seedDone) ? false : e.needsSeed.value_or(v.needsSeed);
    v.uploading = uploading;
    v.stalled = stalled;
    v.rejectedReasons = e.rejectedReasons;
    v.total = e.seedTotal;
    v.done = e.seedDone;
  }
  seedStatus_.set(v);
}

void SyncController::applyLoopDoneToSeed(const SyncLoopDoneEvent& d) {
  const SeedStatus& v = seedStatus_.value();
  // The loop is over, so uploading goes to false even if the core still says "uploading"; that
  // state now means the upload was left unfinished. At 60 of 100 with "max_rounds" this gives
  // needsSeed and stalled; with "canceled" it gives needsSeed alone.
  const bool wasUploading = isUploading(d.seedState);
  const bool badEnd = d.reason == "failed" || d.reason == "panic" || d.reason == "stalled" || d.reason == "max_rounds";
  SeedStatus next;
  next.uploading = false;
  next.needsSeed = wasUploading ? true : isComplete(d.seedTotal, d.seedDone) ? false : v.needsSeed;
  next.stalled = wasUploading && badEnd;
  if (next.stalled) next.rejectedReasons = d.rejectedReasons;
  next.total = d.seedTotal;
  next.done = d.seedDone;
  next.stillPending = d.stillPending >= 0 ? d.stillPending : v.stillPending;
  seedStatus_.set(next);
}

void SyncController::checkAutoSeed(const ReasonCounts& reasons, std::int64_t stillPending) {
  // The rejection is remembered, because it may arrive before the seed status allows an upload; a
  // later call can then start it without seeing the reason again.
  if (auto it = reasons.find("parent_not_found"); it != reasons.end() && it->second > 0) parentNotFound_ = true;
  if (!parentNotFound_ || autoSeeded_ || seedInFlight_) return;
  const SeedStatus& v = seedStatus_.value();
  // Holds back while an upload runs, after a stall, and when no first upload is due.
  if (v.uploading || v.stalled || !v.needsSeed) return;
  // Only a negative count falls back to the stored one. With 7 stored, -1 gives 7 and goes on,
  // while 0 is taken as it is and ends here.
  const std::int64_t pending = stillPending >= 0 ? stillPending : v.stillPending;
  if (pending <= 0) return;
  // Set before seedAll, because the rounds that it starts come back here through complete and the
  // loop events. It is not reset here, so a failed auto seed is not repeated.
  autoSeeded_ = true;
  AppLogger::fromContext(TraceContext::create())
      .info("[SyncMode] auto seed: parent_not_found rejected, stillPending=" + dec(pending) + " seedTotal=" + dec(v.total) +
            " —— 本地从未上传过，自动开始首次上传");
  (void)seedAll();
}

Future<SeedSummary> SyncController::seedAll() {
  // Callers during a running seed share its result, where runOnce would hand out a skipped round.
  if (seedInFlight_) return seedInFlight_->future();
  const std::uint64_t seq = ++seedSeq_;
  SharedFuture<SeedSummary> shared(seedInner());
  // A seed that has already ended is not stored, so the next call starts a new one.
  if (shared.ready()) return shared.future();
  seedInFlight_ = shared;
  shared.then([this, seq](const Result<SeedSummary>&) {
    if (seedSeq_ == seq) seedInFlight_.reset();
  });
  return shared.future();
}

Future<SeedSummary> SyncController::seedInner() {
  Promise<SeedSummary> out;
  // Four steps follow one another: stop the loop, mark the rows, run one round, wait for the
  // loop's done event. Failures on the way resolve the promise with error set in the summary and
  // do not reject it.
  stopLoop(true).then([this, out](const Result<Unit>&) {
    Future<SeedSummary> mark = seedFn ? seedFn() : Future<SeedSummary>::done(SeedSummary{});
    mark.then([this, out](const Result<SeedSummary>& mr) {
      SeedSummary marking = mr ? *mr : SeedSummary{.error = mr.error().text()};
      if (marking.error) {
        out.resolve(marking);
        return;
      }
      auto& loops = SyncLoopEvents::instance();
      // Read just before the round, so that a loop started by it can be recognised even if the
      // summary carries no id.
      const std::optional<std::string> noted = loops.lastStartedLoopId();
      runOnce(SyncRoundTrigger::seed).then([this, out, marking, noted](const Result<SyncRunSummary>& rr) {
        SyncRunSummary round = rr ? *rr : SyncRunSummary::failed(rr.error().text());
        // The rows are marked but this round uploaded nothing, so the seed is reported as stalled,
        // possibly without an error.
        if (round.skipped) {
          SeedSummary s{.total = marking.total, .done = marking.done, .marked = marking.marked, .stalled = true};
          s.error = round.error;
          out.resolve(s);
          return;
        }
        auto& loops = SyncLoopEvents::instance();
        // Sources from surest to weakest: the id in the summary, the loop active now, then the
        // last started one if it changed. With noted "a" and last started "b", a loop that has
        // already ended is still found as "b".
        std::optional<std::string> loopId;
        if (round.loopId && !round.loopId->empty()) {
          loopId = round.loopId;
        } else if (loops.activeLoopId()) {
          loopId = loops.activeLoopId();
        } else if (loops.lastStartedLoopId() && loops.lastStartedLoopId() != noted) {
          loopId = loops.lastStartedLoopId();
        }
        // With no id there is nothing to wait for. The round's own error is kept if it has one.
        if (!loopId) {
          SeedSummary s{.total = marking.total, .done = round.seedDone, .marked = marking.marked,
                        .renumbered = round.renumbered, .stalled = true, .rejected = round.rejected,
                        .rejectedReasons = round.rejectedReasons};
          s.error = round.error ? round.error : std::optional<std::string>("no_loop_id");
          out.resolve(s);
          return;
        }
        loops.waitForDone(*loopId).then([out, marking, round](const Result<std::optional<SyncLoopDoneEvent>>& w) {
          // A failed wait and an empty answer both count as "timeout"; the figures then come from
          // the round.
          if (!w || !*w) {
            SeedSummary s{.total = marking.total, .done = round.seedDone, .marked = marking.marked,
                          .renumbered = round.renumbered, .stalled = true, .rejected = round.rejected,
                          .rejectedReasons = round.rejectedReasons};
            s.error = "timeout";
            out.resolve(s);
            return;
          }
          const SyncLoopDoneEvent& d = **w;
          SeedSummary s;
          // An event without a total falls back to the one from marking: 0 here and 120 marked as
          // total gives 120.
          s.total = d.seedTotal >= 1 ? d.seedTotal : marking.total;
          s.done = d.seedDone;
          s.renumbered = d.renumbered;
          s.marked = marking.marked;
          // "canceled" counts as stalled in this answer to the caller, though applyLoopDoneToSeed
          // does not store it as a stall.
          s.stalled = d.reason == "stalled" || d.reason == "max_rounds" || d.reason == "canceled";
          s.rejected = d.rejected;
          s.rejectedReasons = d.rejectedReasons;
          if (d.failed()) s.error = d.error.empty() ? "failed" : d.error;
          out.resolve(s);
        });
      });
    });
  });
  return out.future();
}

// ------------------------------------------------------------------ the database switch

Future<bool> SyncController::enterAccount(const std::string& accountUuid, const std::string& name) {
  // Both checks come before anything is changed, so these rejections need no rollback.
  if (accountUuid.empty()) return Future<bool>::done(fail(CoreError::plain("enterAccount: empty account uuid")));
  // The key names files and preferences.
  if (!isValidAccountKey(accountUuid))
    return Future<bool>::done(fail(CoreError::plain("enterAccount: invalid account uuid")));
  auto& mode = SyncMode::instance();
  std::string current;
  // The open database comes first, then the path the core would choose. If both fail, current
  // stays empty and neither a move nor a handoff takes place.
  if (auto c = currentDbPathFn ? currentDbPathFn() : std::nullopt; c && !c->empty()) {
    current = *c;
  } else if (auto r = resolveDbPathFn(); r) {
    current = *r;
  }
  const std::string docs = docsDirFn ? docsDirFn() : std::string();
  const std::string accountPath = dbPathInDir(docs, accountUuid);
  // The shared file becomes the account's file only if the account has none yet. With docs "/d"
  // and "/d/vostrel-sync.db" open, a missing account file means a move; an existing one means a
  // handoff of the session instead.
  const bool sharedMove = current != accountPath && current.ends_with("/vostrel-sync.db") && !existsFn(accountPath);
  // The added slash keeps "/d2/x.db" from counting as inside "/d".
  const bool inDocs = !docs.empty() && current.starts_with(docs + "/");
  const bool handoff = inDocs && !sharedMove && current != accountPath;
  // Both values are read before restartInto changes them, since rollback writes them back.
  const bool prevEnabled = mode.isEnabled();
  const std::string prevKey = mode.accountKey();

  Promise<bool> out;
  auto rollback = [this, out, prevEnabled, prevKey](const CoreError& e) {
    auto& mode = SyncMode::instance();
    (void)mode.persist(prefs_, prevEnabled);
    (void)mode.persistAccountKey(prefs_, prevKey);
    mode.enabled().set(prevEnabled);
    AppLogger::fromContext(TraceContext::create()).warn("[SyncMode] rolled back account key after failed enter");
    out.reject(e);
  };
  // The handoff has to run while the old database is still open; restartInto closes it.
  Future<Unit> first = handoff ? handoffFn(accountPath) : Future<Unit>::done(ok());
  first.then([this, out, rollback, accountUuid, name, sharedMove, current](const Result<Unit>& h) {
    if (!h) {
      rollback(h.error());
      return;
    }
    auto align = [this, accountUuid, name] { return alignFn(accountUuid, name); };
    restartInto(true, accountUuid, align, sharedMove ? std::optional(current) : std::nullopt)
        .then([out, rollback](const Result<SwitchOutcome>& r) {
          const BoundLogger log = AppLogger::fromContext(TraceContext::create());
          if (r && !r->error) {
            log.info("[SyncMode] entered account db");
            out.resolve(true);
          } else if (r && r->afterOpen) {
            // The new database is already open, so rollback is not called: it would store the old
            // key next to the new account's data.
            log.warn("[SyncMode] restart failed after db opened; keeping account key");
            out.reject(*r->error);
          } else {
            rollback(r ? *r->error : r.error());
          }
        });
  });
  return out.future();
}

Future<Unit> SyncController::leaveAccount() {
  auto& mode = SyncMode::instance();
  Promise<Unit> out;
  // The bindings are cleared only once the session has been cleared; an error in the first step
  // ends the chain.
  auto clearBoth = [this] {
    return clearSessionFn().andThen([this](const Unit&) { return clearBindingsFn(); });
  };
  // With no account and sync off there is no database to switch. The flag is stored as off
  // whatever the clearing gave, and that result goes to the caller.
  if (mode.accountKey().empty() && !mode.isEnabled()) {
    clearBoth().then([this, out](const Result<Unit>& r) {
      (void)SyncMode::instance().persist(prefs_, false);
      out.settle(r);
    });
    return out.future();
  }
  const std::string prevKey = mode.accountKey();
  // clearBoth is passed as the step, so it runs after the switch, against the newly opened
  // database.
  restartInto(false, "", clearBoth).then([this, out, prevKey](const Result<SwitchOutcome>& r) {
    auto& mode = SyncMode::instance();
    const BoundLogger log = AppLogger::fromContext(TraceContext::create());
    if (r && !r->error) {
      log.info("[SyncMode] left account db for anonymous");
      out.resolve(Unit{});
    } else if (r && r->afterOpen) {
      // The anonymous database is open, so the stored state has to follow it. Both writes are
      // tried even if the first fails, and the caller still gets the original error.
      auto k = mode.persistAccountKey(prefs_, "");
      auto e = mode.persist(prefs_, false);
      if (!k || !e) log.warn("[SyncMode] logout persist failed after open: " + (!k ? k.error() : e.error()).text());
      log.warn("[SyncMode] logout finished after db opened; offlined anyway");
      out.reject(*r->error);
    } else {
      // The account's database was not left, so its key stays, but sync is turned off even if it
      // was on before.
      mode.enabled().set(false);
      mode.setAccountKey(prevKey);
      if (auto e = mode.persist(prefs_, false); !e)
        log.warn("[SyncMode] logout persist failed before open: " + e.error().text());
      log.warn("[SyncMode] logout did not switch db; retry on next boot");
      out.reject(r ? *r->error : r.error());
    }
  });
  return out.future();
}

// Closes the open database and opens the one for the new mode, moving a file into place first if
// asked. Failures resolve as a SwitchOutcome whose afterOpen tells whether the new database had
// been opened; callers choose by it between undoing and keeping the switch.
Future<SyncController::SwitchOutcome> SyncController::restartInto(bool turnOn, std::string key,
                                                                  std::function<Future<Unit>()> step,
                                                                  std::optional<std::string> moveFrom) {
  auto& mode = SyncMode::instance();
  const std::optional<std::string> prevPath = currentDbPathFn ? currentDbPathFn() : std::nullopt;
  const bool prevEnabled = mode.isEnabled();
  const std::string prevKey = mode.accountKey();
  // Changed in memory first; the persist calls come only after the new database has opened.
  mode.enabled().set(turnOn);
  mode.setAccountKey(key);

  Promise<SwitchOutcome> out;
  stopLoop(true).then([=, this](const Result<Unit>&) {
    const BoundLogger log = AppLogger::fromContext(TraceContext::create());
    // A failed close is logged and the switch goes on.
    if (auto c = closeFn(); !c) log.warn("[SyncMode] close before switch failed: " + c.error().text());

    // Shared pointers, because the lambdas below copy what they capture: openFailed has to see
    // values that are set after it was made.
    auto moved = std::make_shared<bool>(false);
    auto newPath = std::make_shared<std::string>();
    auto openFailed = [=, this](const CoreError& e) {
      auto& mode = SyncMode::instance();
      // The file has to be back in its old place before initFn reopens prevPath further down.
      if (*moved) {
        if (auto back = moveFn(*newPath, *moveFrom); back) {
          log.info("[SyncMode] rolled back db move after init failure");
        } else {
          log.error("[SyncMode] failed to roll back db move: " + back.error().text());
        }
      }
      // After a failed entry the earlier setting returns; after a failed exit sync stays off.
      mode.enabled().set(turnOn ? prevEnabled : false);
      mode.setAccountKey(prevKey);
      if (prevPath && !prevPath->empty()) {
        // Whether the reopening works is only logged. The outcome carries the error that stopped
        // the switch.
        initFn(*prevPath).then([out, e, log, prevPath](const Result<Unit>& r) {
          if (r) {
            log.info("[SyncMode] reopened previous db after failed switch: " + *prevPath);
          } else {
            log.error("[SyncMode] failed to reopen previous db: " + r.error().text());
          }
          out.resolve(SwitchOutcome{e, false});
        });
      } else {
        out.resolve(SwitchOutcome{e, false});
      }
    };
    // Nothing is undone from here on: the new database stays open and the new mode stays in
    // memory.
    auto afterOpenFailed = [out](const CoreError& e) { out.resolve(SwitchOutcome{e, true}); };

    auto resolved = resolveDbPathFn();
    if (!resolved || resolved->empty()) {
      openFailed(resolved ? CoreError::state("resolveDbPath returned empty") : resolved.error());
      return;
    }
    *newPath = *resolved;
    // The move needs an existing source and a free target, so no database is overwritten. moved is
    // set before moveFn runs, so openFailed tries to move the files back after a failed move as
    // well.
    if (moveFrom && !moveFrom->empty() && *moveFrom != *newPath && !existsFn(*newPath) && existsFn(*moveFrom)) {
      *moved = true;
      if (auto m = moveFn(*moveFrom, *newPath); !m) {
        openFailed(m.error());
        return;
      }
      log.info("[SyncMode] moved db file into place");
    }
    initFn(*newPath).then([=, this](const Result<Unit>& opened) {
      if (!opened) {
        openFailed(opened.error());
        return;
      }
      auto& mode = SyncMode::instance();
      Result<Unit> persisted = ok();
      // The order of the writes differs so that a failure between them does not store sync as on
      // without a key: turning on writes the key first, turning off writes the flag first.
      if (turnOn) {
        persisted = mode.persistAccountKey(prefs_, key);
        if (persisted) persisted = mode.persist(prefs_, true);
      } else {
        persisted = mode.persist(prefs_, false);
        if (persisted) persisted = mode.persistAccountKey(prefs_, key);
      }
      if (!persisted) {
        afterOpenFailed(persisted.error());
        return;
      }
      // step runs only after the library info has loaded, and works on the new database. An error
      // in either counts as a failure after opening.
      loadCoreLibInfoFn()
          .andThen([step](const Unit&) { return step ? step() : Future<Unit>::done(ok()); })
          .then([this, out, afterOpenFailed, log, newPath](const Result<Unit>& r) {
            if (!r) {
              afterOpenFailed(r.error());
              return;
            }
            (void)SyncMigration::refreshPending();
            log.info("[SyncMode] restarting into db=" + *newPath);
            // Without a builder the app cannot be rebuilt on the new database, so this is reported
            // as a failure although the database is open.
            if (!rootAppBuilder) {
              afterOpenFailed(CoreError::state(
                  "rootAppBuilder 未注入 —— main() 应当在启动时调 installRootAppBuilder()"));
              return;
            }
            // The hook runs before the app is rebuilt, and the outcome resolves after both.
            if (databaseSwitchedHook) databaseSwitchedHook();
            rootAppBuilder();
            out.resolve(SwitchOutcome{});
          });
    });
  });
  return out.future();
}

}  // namespace vostrel::app
