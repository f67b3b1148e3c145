/*
 * Decodes the core's three loop events into typed records and passes them to listeners
 * synchronously, while following which loop is active. A start makes its loop active. From then
 * on, rounds and endings of other loops are kept from listeners until the active loop ends.
 * Endings with an id are stored before filtering, so waitForDone can answer a caller that asks
 * after the loop is over. Callers that ask earlier are parked as waiters, settled either by the
 * ending or by a timer.
 */
#include "app/sync/loop_events.h"

#include <algorithm>

#include "app/models/json_reader.h"

namespace vostrel::app {

namespace {
std::unique_ptr<SyncLoopEvents>& loopSlot() {
  static std::unique_ptr<SyncLoopEvents> s;
  return s;
}

// Checked to be a number (or absent), then dropped.
void numberOrAbsent(const JsonReader& r, const char* key) { (void)r.number(key); }
}  // namespace

// A null count becomes 0 and keeps its key, so the reason still shows up in the map. Other values
// go through numberValue, which gets the key as the name.
ReasonCounts reasonCountsOf(const nlohmann::json& value) {
  ReasonCounts out;
  if (!value.is_object()) return out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it->is_null()) {
      out[it.key()] = 0;
    } else {
      out[it.key()] = numberValue(*it, it.key());
    }
  }
  return out;
}

SyncLoopStartedEvent SyncLoopStartedEvent::fromMap(const nlohmann::json& map) {
  JsonReader r(map, "sync_loop_started");
  return {r.text("loop_id"), r.number("started_at_ms"), r.text("trigger")};
}

SyncRoundEvent SyncRoundEvent::fromMap(const nlohmann::json& map) {
  JsonReader r(map, "sync_round");
  SyncRoundEvent e;
  e.loopId = r.text("loop_id");
  e.round = r.number("round");
  e.startedAtMs = r.number("started_at_ms");
  e.wallMs = r.number("wall_ms");
  e.activeMs = r.number("active_ms");
  e.frozenMs = r.number("frozen_ms");
  e.pushed = r.number("pushed");
  e.pulled = r.number("pulled");
  e.rejected = r.number("rejected");
  e.stillPending = r.number("still_pending");
  e.seedState = r.text("seed_state");
  e.seedTotal = r.number("seed_total");
  // Absent becomes -1, which keeps "not reported" apart from a real 0. needs_seed stays optional
  // for the same reason: absent is not false.
  e.seedDoneBefore = r.number("seed_done_before", -1);
  e.seedDone = r.number("seed_done");
  e.needsSeed = r.booleanOrNull("needs_seed");
  e.commentsPushed = r.number("comments_pushed");
  e.commentStillPending = r.number("comment_still_pending");
  e.commentSyncUnsupported = r.boolean("comment_sync_unsupported");
  e.commentRejected = r.number("comment_rejected");
  e.commentRejectedReasons = reasonCountsOf(map.value("comment_rejected_reasons", nlohmann::json()));
  e.rejectedReasons = reasonCountsOf(map.value("rejected_reasons", nlohmann::json()));
  e.outcome = r.text("outcome");
  e.error = r.text("error");
  numberOrAbsent(r, "seed_candidates");
  numberOrAbsent(r, "renumbered");
  return e;
}

SyncLoopDoneEvent SyncLoopDoneEvent::fromMap(const nlohmann::json& map) {
  JsonReader r(map, "sync_loop_done");
  SyncLoopDoneEvent e;
  e.loopId = r.text("loop_id");
  e.reason = r.text("reason");
  e.pushed = r.number("pushed");
  e.pulled = r.number("pulled");
  e.rejected = r.number("rejected");
  e.stillPending = r.number("still_pending");
  e.seedState = r.text("seed_state");
  e.seedTotal = r.number("seed_total");
  e.seedDone = r.number("seed_done");
  e.renumbered = r.number("renumbered");
  e.rejectedReasons = reasonCountsOf(map.value("rejected_reasons", nlohmann::json()));
  e.error = r.text("error");
  e.blocked = r.number("blocked");
  numberOrAbsent(r, "rounds");
  numberOrAbsent(r, "wall_ms");
  numberOrAbsent(r, "active_ms");
  return e;
}

// The first call fixes the timers; a later call returns the existing object and ignores its
// argument. instance() dereferences the slot unchecked, so make() must come first.
SyncLoopEvents& SyncLoopEvents::make(Timers& timers) {
  if (!loopSlot()) loopSlot().reset(new SyncLoopEvents(timers));
  return *loopSlot();
}
SyncLoopEvents& SyncLoopEvents::instance() { return *loopSlot(); }
void SyncLoopEvents::resetForTest() { loopSlot().reset(); }

void SyncLoopEvents::install(EventBridge& events) {
  if (installed_) return;
  installed_ = true;
  // A payload that does not decode throws: the bridge logs it and the event is lost.
  events.on("sync_loop_started",
            [this](const std::string&, const nlohmann::json& p) { onStarted(SyncLoopStartedEvent::fromMap(p)); });
  events.on("sync_round", [this](const std::string&, const nlohmann::json& p) { onRound(SyncRoundEvent::fromMap(p)); });
  events.on("sync_loop_done",
            [this](const std::string&, const nlohmann::json& p) { onDone(SyncLoopDoneEvent::fromMap(p)); });
}

// Listeners and waiters draw ids from the same counter, so an id is not an index into either list.
std::uint64_t SyncLoopEvents::subscribe(Listener listener) {
  listeners_.emplace_back(nextId_, std::move(listener));
  return nextId_++;
}
void SyncLoopEvents::unsubscribe(std::uint64_t id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

// Iterates over a copy, because a listener may subscribe or unsubscribe while it is being called.
// One removed during the call still hears this event; one added hears the next.
void SyncLoopEvents::publish(const SyncLoopEvent& e) {
  auto copy = listeners_;
  for (auto& [id, l] : copy) l(e);
}

// A new start replaces the active loop even when the old one has not ended; the old loop's later
// rounds then fail the id check. lastStarted_ survives the ending, active_ does not.
void SyncLoopEvents::onStarted(const SyncLoopStartedEvent& e) {
  active_ = e.loopId;
  lastStarted_ = e.loopId;
  publish(e);
}

void SyncLoopEvents::onRound(const SyncRoundEvent& e) {
  // With no active loop the round passes, so rounds are still heard when the start was missed.
  if (active_ && e.loopId != *active_) return;
  publish(e);
}

void SyncLoopEvents::onDone(const SyncLoopDoneEvent& e) {
  const bool stale = active_ && e.loopId != *active_;
  if (!e.loopId.empty()) {
    endings_[e.loopId] = e;
    endingOrder_.push_back(e.loopId);
    // Keeps the last 8 endings in order of arrival. The ninth pushes out the oldest entry.
    while (endingOrder_.size() > 8) {
      std::string oldest = endingOrder_.front();
      endingOrder_.erase(endingOrder_.begin());
      // A loop id ended twice stays while a newer entry names it.
      if (std::find(endingOrder_.begin(), endingOrder_.end(), oldest) == endingOrder_.end()) endings_.erase(oldest);
    }
  }
  // A stale ending must not clear active_, which names a newer loop. Its own waiters are still
  // settled below, since they asked for exactly this id.
  if (!stale) {
    active_.reset();
    publish(e);
  }
  auto it = waiters_.find(e.loopId);
  if (it == waiters_.end()) return;
  // The list leaves the map before any promise resolves, so a continuation that calls waitForDone
  // cannot change the list being walked.
  auto waiting = std::move(it->second);
  waiters_.erase(it);
  for (auto& w : waiting) {
    w->limit.reset();
    w->promise.resolve(e);
  }
}

Future<std::optional<SyncLoopDoneEvent>> SyncLoopEvents::waitForDone(const std::string& loopId) {
  if (auto it = endings_.find(loopId); it != endings_.end()) {
    return Future<std::optional<SyncLoopDoneEvent>>::done(std::optional(it->second));
  }
  auto w = std::make_shared<Waiter>();
  w->id = nextId_++;
  const std::uint64_t id = w->id;
  waiters_[loopId].push_back(w);
  // The limit is 5400 * 1000 ms, or 90 minutes. The callback captures ids instead of the waiter
  // and looks it up again, because the ending may have removed it already.
  w->limit = timers_.start(kWaitTimeoutMs, [this, loopId, id] {
    auto it = waiters_.find(loopId);
    if (it == waiters_.end()) return;
    auto& list = it->second;
    auto pos = std::find_if(list.begin(), list.end(), [id](const auto& x) { return x->id == id; });
    if (pos == list.end()) return;
    // This copy keeps the waiter alive after it leaves the list, so its promise can still be
    // resolved.
    auto waiter = *pos;
    list.erase(pos);
    if (list.empty()) waiters_.erase(it);
    waiter->promise.resolve(std::nullopt);
  });
  return w->promise.future();
}

}  // namespace vostrel::app
