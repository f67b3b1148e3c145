/*
 * Holds back background work until the user has agreed to the privacy terms, and contains the
 * motion sensor and analytics code that goes with it. The stored consent flag and the gate are
 * separate: setting one does not change the other. The gate queues actions, then drains them one
 * by one once consent is marked, while the accelerometer watches the gate's flag and subscribes
 * when it turns true. Analytics does not check the gate itself, so its caller has to initialise it
 * from behind the gate.
 */
#include "app/services/privacy_gate.h"

namespace vostrel::app {

bool ConsentService::isConsented() const {
  // A flag that was never stored counts as no consent.
  return prefs_.getBool(kPrefKey).value_or(false);
}

Future<Unit> ConsentService::setConsented() {
  if (!prefs_.setBool(kPrefKey, true)) {
    return Future<Unit>::done(fail(CoreError::io("consent flag could not be stored")));
  }
  console_("[Consent] User consented, flag persisted");
  return Future<Unit>::done(ok());
}

// An empty sink is replaced by the debug console, so console_ can be called without a check.
PrivacyGate::PrivacyGate(bool consented, ConsoleSink console)
    : consented_(consented), console_(console ? std::move(console) : debugConsole()) {}

void PrivacyGate::onConsent(Action action) {
  // Once consent is given an action starts at once, even while older ones are still draining.
  // Order is kept only among the queued ones.
  if (consented()) {
    (void)runSafely(action);
    return;
  }
  queue_.push_back(std::move(action));
}

Future<Unit> PrivacyGate::markConsented() {
  if (consented()) return Future<Unit>::done(ok());
  // Set before draining, so an action that calls onConsent on this gate runs its work directly and
  // the queue only shrinks.
  consented_.set(true);
  if (draining_) return Future<Unit>::done(ok());
  draining_ = true;
  auto done = std::make_shared<Promise<Unit>>();
  drainNext(done);
  return done->future();
}

// Runs the front action and calls itself when that has ended. `done` resolves once the queue is
// empty.
void PrivacyGate::drainNext(std::shared_ptr<Promise<Unit>> done) {
  if (queue_.empty()) {
    draining_ = false;
    done->resolve(Unit{});
    return;
  }
  Action next = std::move(queue_.front());
  queue_.pop_front();
  // The gate may be destroyed while an action is under way. alive_ goes with it, and the callback
  // then resolves without touching `this`; actions still queued are not run.
  std::weak_ptr<bool> alive = alive_;
  runSafely(next).then([this, alive, done](const Result<Unit>&) {
    if (alive.expired()) {
      done->resolve(Unit{});
      return;
    }
    drainNext(done);
  });
}

// Turns both kinds of failure, a thrown exception and a failed future, into a log line and a
// success, so one bad action cannot stop the drain.
Future<Unit> PrivacyGate::runSafely(const Action& action) {
  // Copies the sink instead of capturing `this`, because the action may end after the gate is
  // gone.
  auto logFailure = [console = console_](const std::string& what) {
    // No stack trace is kept for a failed future; the line keeps its two-part layout.
    console("[PrivacyGate] 同意后动作失败: " + what + "\n");
  };
  Future<Unit> started;
  try {
    started = action();
  } catch (const std::exception& e) {
    logFailure(e.what());
    return Future<Unit>::done(ok());
  }
  Promise<Unit> out;
  started.then([out, logFailure](const Result<Unit>& r) {
    if (!r) logFailure(r.error().text());
    out.resolve(Unit{});
  });
  return out.future();
}

namespace {
class SilentSubscription final : public MotionSubscription {
 public:
  Future<Unit> cancel() override { return Future<Unit>::done(ok()); }
};
}  // namespace

std::unique_ptr<MotionSubscription> DesktopMotionSource::subscribe(std::chrono::milliseconds,
                                                                   std::function<void(const MotionEvent&)>,
                                                                   std::function<void(const std::string&)>) {
  // A real object rather than null, so subscribed() turns true on the desktop as well. The
  // callbacks are dropped.
  return std::make_unique<SilentSubscription>();
}

ConsentGatedAccelerometer::ConsentGatedAccelerometer(PrivacyGate& gate, MotionSource& source,
                                                     std::function<void(const MotionEvent&)> onEvent,
                                                     std::function<void(const std::string&)> onError)
    : gate_(gate), source_(source), onEvent_(std::move(onEvent)), onError_(std::move(onError)) {}

ConsentGatedAccelerometer::~ConsentGatedAccelerometer() {
  // The connected handler captures `this`, so it must be disconnected before the object goes away.
  stopListening();
  if (subscription_) (void)subscription_->cancel();
}

void ConsentGatedAccelerometer::start() {
  // A repeated start neither connects a second handler nor subscribes twice.
  if (started_) return;
  started_ = true;
  if (gate_.consented()) {
    subscribe();
    return;
  }
  listening_ = QObject::connect(&gate_.consentedFlag(), &StateNode::changed, [this] {
    if (gate_.consented()) subscribe();
  });
}

void ConsentGatedAccelerometer::subscribe() {
  // The wait for consent is over, so the handler goes first; later changes of the flag no longer
  // reach this object.
  stopListening();
  if (subscription_) return;
  // The handlers are passed without being moved, so they are still here for a start() after a
  // stop().
  subscription_ = source_.subscribe(kSamplingPeriod, onEvent_, onError_);
}

void ConsentGatedAccelerometer::stopListening() {
  if (listening_) QObject::disconnect(listening_);
  listening_ = {};
}

Future<Unit> ConsentGatedAccelerometer::stop() {
  // Lets start() work again after a stop.
  started_ = false;
  stopListening();
  // Moving the subscription out makes subscribed() false at once, before the cancellation has
  // finished, and a second stop() finds nothing to cancel.
  auto sub = std::move(subscription_);
  if (!sub) return Future<Unit>::done(ok());
  Future<Unit> cancelled = sub->cancel();
  Promise<Unit> out;
  // The subscription lives until its cancellation has finished.
  std::shared_ptr<MotionSubscription> held(std::move(sub));
  cancelled.then([out, held](const Result<Unit>& r) { out.settle(r); });
  return out.future();
}

Future<Unit> MobileAnalyticsService::initialize(const std::optional<std::string>&, const std::string&, bool) {
  console_("[Analytics] Android only, skipping on linux");
  return Future<Unit>::done(ok());
}

void MobileAnalyticsService::logEvent(const std::string& name, std::map<std::string, std::string> params) {
  pending_.push_back({name, std::move(params)});
}

// An error is kept as an ordinary event named "error_occur" with its type and message as
// parameters.
void MobileAnalyticsService::reportError(const std::string& errorType, const std::string& message) {
  logEvent("error_occur", {{"error_type", errorType}, {"error_message", message}});
}

Future<Unit> AnalyticsInitializer::initialize(std::optional<std::string> appKey, std::string channel, bool enableLog) {
  if (initialized_) {
    console_("[Analytics] Already initialized");
    return Future<Unit>::done(ok());
  }
  // The service exists before initialized_ becomes true, so the methods below may use service_
  // once they have checked that flag.
  service_ = std::make_unique<MobileAnalyticsService>(console_);
  return service_->initialize(appKey, channel, enableLog).map([this](const Unit&) -> Result<Unit> {
    initialized_ = true;
    console_("[Analytics] AnalyticsInitializer completed");
    return ok();
  });
}

// An event that comes before initialisation is dropped, not queued, and the call still answers
// success.
Future<Unit> AnalyticsInitializer::logEvent(std::map<std::string, std::string> params) {
  if (!initialized_) {
    console_("[Analytics] Not initialized, event app_launch dropped");
  } else {
    service_->logEvent("app_launch", std::move(params));
  }
  return Future<Unit>::done(ok());
}

Future<Unit> AnalyticsInitializer::reportError(const std::string& errorType, const std::string& message) {
  // Before initialisation the error is dropped without a console line, unlike the launch event.
  if (initialized_) service_->reportError(errorType, message);
  return Future<Unit>::done(ok());
}

}  // namespace vostrel::app
