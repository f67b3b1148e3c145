/*
 * Runs a self-rescheduling chain: a timer fires a head probe, the probe may lead to a sync round,
 * and the end of that work starts the next timer. Polling is active only while sync is on, the
 * window is in front and the server supports the probe; reconcile() and teardown() move between
 * the two states. Probes do not overlap, because probing_ stays set until the round a probe led to
 * has finished. Asynchronous results check active_ again, since polling may have stopped
 * meanwhile.
 */
#include "app/sync/poller.h"

#include <algorithm>
#include <cmath>

#include "app/core_bridge/app_logger.h"

namespace vostrel::app {

namespace {
std::unique_ptr<SyncPollConfig>& configSlot() {
  static std::unique_ptr<SyncPollConfig> s;
  return s;
}
std::unique_ptr<HeadPoller>& pollerSlot() {
  static std::unique_ptr<HeadPoller> s;
  return s;
}
}  // namespace

SyncPollConfig& SyncPollConfig::instance() {
  if (!configSlot()) configSlot().reset(new SyncPollConfig());
  return *configSlot();
}
void SyncPollConfig::resetForTest() { configSlot().reset(); }

// Rounds to the nearest multiple of 5, then clamps: 7 gives 9 / 5 * 5 = 5, 8 gives 10, and 63
// gives 65, cut to 60.
int SyncPollConfig::normalize(std::int64_t v) {
  std::int64_t s = (v + 2) / 5 * 5;
  return static_cast<int>(std::clamp<std::int64_t>(s, 5, 60));
}

// Resolves with a usable period even when the read fails; the caller sees 5, not the error.
Future<int> SyncPollConfig::load() {
  Promise<int> out;
  if (!readFn) {
    seconds_.set(5);
    return Future<int>::done(5);
  }
  readFn(kSettingKey).then([this, out](const Result<std::optional<std::string>>& r) {
    if (!r) {
      AppLogger::fromContext(TraceContext::create()).warn("[SyncPoll] 读周期设置失败，用默认值: " + r.error().text());
      seconds_.set(5);
      out.resolve(5);
      return;
    }
    const std::string text = r->value_or("");
    std::int64_t v = 5;
    try {
      std::size_t used = 0;
      v = std::stoll(text, &used);
      // stoll stops at the first character that is no digit, so "10s" would read as 10. Comparing
      // the used length rejects such text as a whole.
      if (used != text.size()) v = 5;
    } catch (const std::exception&) {
      v = 5;
    }
    const int s = normalize(v);
    seconds_.set(s);
    out.resolve(s);
  });
  return out.future();
}

Future<Unit> SyncPollConfig::set(std::int64_t seconds) {
  const int s = normalize(seconds);
  Promise<Unit> out;
  Future<Unit> write = writeFn ? writeFn(kSettingKey, std::to_string(s)) : Future<Unit>::done(ok());
  // The observable changes only after the write succeeded, so a failed write leaves the old period
  // in force and hands the error to the caller. Without writeFn the value holds in memory only.
  write.then([this, out, s](const Result<Unit>& r) {
    if (r) seconds_.set(s);
    out.settle(r);
  });
  return out.future();
}

HeadPoller& HeadPoller::make(Timers& timers) {
  if (!pollerSlot()) pollerSlot().reset(new HeadPoller(timers));
  return *pollerSlot();
}
HeadPoller& HeadPoller::instance() { return *pollerSlot(); }
bool HeadPoller::exists() { return pollerSlot() != nullptr; }
void HeadPoller::resetForTest() { pollerSlot().reset(); }

HeadPoller::HeadPoller(Timers& timers) : timers_(timers), random_(QRandomGenerator::securelySeeded()) {
  random01 = [this] { return random_.generateDouble(); };
  configLoadFn = [] { return SyncPollConfig::instance().load(); };
}

// Stores raw pointers, so both observables must outlive the poller, and the poller must exist
// whenever one of them changes. Attaching does not start polling by itself; that takes start() or
// a change of the switch.
void HeadPoller::attach(Observable<bool>& enabled, Observable<int>& period, std::function<void()>* switchedHook) {
  if (attached_) return;
  attached_ = true;
  enabled_ = &enabled;
  period_ = &period;
  QObject::connect(&enabled, &StateNode::changed, &enabled, [this] { reconcile(); });
  QObject::connect(&period, &StateNode::changed, &period, [this] { onPeriodChanged(); });
  if (switchedHook) *switchedHook = [this] { onDatabaseSwitched(); };
}

void HeadPoller::start() {
  started_ = true;
  foreground_ = true;
  // The flag is set before the load ends, so repeated starts read the setting once. A database
  // switch clears it, and the next start reads again.
  if (!configLoaded_) {
    configLoaded_ = true;
    if (configLoadFn) (void)configLoadFn();
  }
  reconcile();
}

void HeadPoller::stop() {
  foreground_ = false;
  teardown();
}

void HeadPoller::onLifecycleState(LifecycleState state) {
  state_ = state;
  if (state == LifecycleState::resumed) {
    start();
  } else {
    stop();
  }
}

// Can be called repeatedly: if polling already runs, the timer and the failure count stay as they
// are. Nothing in this class clears unsupported_, so turning sync off and on does not resume
// polling after that answer.
void HeadPoller::reconcile() {
  if (syncOn() && foreground_ && !unsupported_) {
    if (active_) return;
    active_ = true;
    failures_ = 0;
    schedule();
    return;
  }
  teardown();
  failures_ = 0;
}

void HeadPoller::teardown() {
  active_ = false;
  timer_.reset();
}

// Doubles the period per failure up to 300 s, then applies a jitter of 0.8 to 1.2. With a period
// of 5, three failures give 40 s, so 32 to 48 s; six give 320, capped to 300. The cap comes before
// the jitter, so a wait can reach about 360 s.
std::int64_t HeadPoller::nextDelayMs() const {
  const double p = period_ ? period_->value() : 5;
  double s = p;
  if (failures_ > 0) s = std::min(300.0, p * std::pow(2.0, std::min(failures_, 6)));
  const double r = random01 ? random01() : 0.5;
  return std::llround(s * (0.8 + 0.4 * r) * 1000.0);
}

void HeadPoller::schedule() {
  if (!active_) return;
  timer_ = timers_.start(nextDelayMs(), [this] { tick(); });
}

void HeadPoller::tick() {
  // Takes the handle out of timer_, so schedule() can store a new one without destroying the
  // handle whose callback is still running.
  auto fired = std::move(timer_);
  if (!active_) return;
  // Happens when polling stopped and restarted while an old probe was still out. Waiting another
  // period avoids a second probe beside it.
  if (probing_) {
    schedule();
    return;
  }
  probing_ = true;
  probeOnce();
}

void HeadPoller::probeOnce() {
  const BoundLogger log = AppLogger::fromContext(TraceContext::create());
  Future<std::optional<SyncHeadInfo>> head =
      headFn ? headFn() : Future<std::optional<SyncHeadInfo>>::done(std::optional<SyncHeadInfo>());
  head.then([this, log](const Result<std::optional<SyncHeadInfo>>& r) {
    std::optional<SyncHeadInfo> info;
    if (!r) {
      log.warn("[SyncPoll] Head 失败: " + r.error().text());
    } else {
      info = *r;
    }
    auto finish = [this] {
      probing_ = false;
    };
    if (!active_) return finish();
    // An error and an empty answer both count as a failed probe and lengthen the wait.
    if (!info) {
      ++failures_;
      finish();
      return schedule();
    }
    if (info->unsupported) {
      unsupported_ = true;
      log.warn("[SyncPoll] 服务端不支持 Task.Head，轮询停用");
      teardown();
      return finish();
    }
    if (info->changed && !info->skipped) {
      log.info("[SyncPoll] changed task=" + std::to_string(info->taskSeq) + " edge=" + std::to_string(info->edgeSeq) +
               " log=" + std::to_string(info->logSeq) + " comment=" + std::to_string(info->commentSeq) +
               " tags=" + std::to_string(info->tagsMs) + " → trigger poll");
      const int before = failures_;
      Future<SyncRunSummary> round =
          runOnceFn ? runOnceFn() : Future<SyncRunSummary>::done(SyncRunSummary::skippedRound());
      // finish() runs only when the round is over, which holds off network and period triggers
      // until then. A failed round counts on from the earlier failures: 2 becomes 3.
      round.then([this, log, before, finish](const Result<SyncRunSummary>& s) {
        finish();
        if (!active_) return;
        std::optional<std::string> error = s ? s->error : std::optional(s.error().text());
        if (error) log.warn("[SyncPoll] poll 同步失败: " + *error);
        failures_ = error ? before + 1 : 0;
        schedule();
      });
      return;
    }
    const int before = failures_;
    // The server answered, so the count restarts; the old value tells pendingRoundFn whether this
    // ends a run of failures, and is restored plus one if its round fails.
    failures_ = 0;
    using Waiting = std::optional<SyncRunSummary>;
    Future<Waiting> waiting = pendingRoundFn ? pendingRoundFn(before > 0) : Future<Waiting>::done(Waiting());
    waiting.then([this, log, before, finish](const Result<Waiting>& s) {
      finish();
      if (!active_) return;
      // Three cases: the call itself failed, a round ran and may carry an error, or no round was
      // needed, which counts as success.
      std::optional<std::string> error = !s ? std::optional(s.error().text()) : *s ? (*s)->error : std::nullopt;
      if (error) {
        log.warn("[SyncPoll] poll 同步失败: " + *error);
        failures_ = before + 1;
      }
      schedule();
    });
  });
}

// Cuts even a long back-off short. The failure count is kept, so an answered probe still reports
// that earlier ones had failed.
void HeadPoller::onNetworkChanged() {
  if (!active_ || probing_) return;
  AppLogger::fromContext(TraceContext::create()).info("[SyncPoll] network changed → probe now");
  timer_.reset();
  probing_ = true;
  probeOnce();
}

// Restarts the wait with the new period. During a probe nothing is needed, because the next
// schedule() reads the period anyway.
void HeadPoller::onPeriodChanged() {
  if (!active_ || probing_) return;
  timer_.reset();
  schedule();
}

}  // namespace vostrel::app
