#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/channel/plugins.h"
#include "app/state/state.h"
#include "app/support/console.h"
#include "app/support/future.h"

namespace vostrel::app {


// The stored consent flag, in the device's preferences.
class ConsentService {
 public:
  static constexpr const char* kPrefKey = "privacy_consented";

  explicit ConsentService(engine::PreferencesPlugin& prefs, ConsoleSink console = debugConsole())
      : prefs_(prefs), console_(std::move(console)) {}

  bool isConsented() const;
  // Only ever stores true; nothing clears it.
  Future<Unit> setConsented();

 private:
  engine::PreferencesPlugin& prefs_;
  ConsoleSink console_;
};

// Background work that may only run after the user's privacy consent waits here.
class PrivacyGate {
 public:
  using Action = std::function<Future<Unit>()>;

  explicit PrivacyGate(bool consented, ConsoleSink console = debugConsole());

  bool consented() const { return consented_.value(); }
  // Tells its watchers when consent is given.
  Observable<bool>& consentedFlag() { return consented_; }
  // Runs the action at once (not waited for) when consent is given, else queues it.
  void onConsent(Action action);
  // Consent given: runs the queued actions one after another, each failure logged and skipped.
  // A second call does nothing.
  Future<Unit> markConsented();
  size_t queued() const { return queue_.size(); }

 private:
  Future<Unit> runSafely(const Action& action);
  void drainNext(std::shared_ptr<Promise<Unit>> done);

  Observable<bool> consented_;
  ConsoleSink console_;
  bool draining_ = false;
  std::deque<Action> queue_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The motion sensor layer: user acceleration (gravity removed) sampled at a period.
struct MotionEvent {
  double x = 0, y = 0, z = 0;
};
class MotionSubscription {
 public:
  virtual ~MotionSubscription() = default;
  virtual Future<Unit> cancel() = 0;
};
class MotionSource {
 public:
  virtual ~MotionSource() = default;
  virtual std::unique_ptr<MotionSubscription> subscribe(std::chrono::milliseconds samplingPeriod,
                                                        std::function<void(const MotionEvent&)> onEvent,
                                                        std::function<void(const std::string&)> onError) = 0;
};
// The desktop has no motion sensor: subscriptions never deliver anything.
class DesktopMotionSource final : public MotionSource {
 public:
  std::unique_ptr<MotionSubscription> subscribe(std::chrono::milliseconds, std::function<void(const MotionEvent&)>,
                                                std::function<void(const std::string&)>) override;
};

// The shake detector's sensor: it subscribes only once consent is given.
class ConsentGatedAccelerometer {
 public:
  static constexpr std::chrono::milliseconds kSamplingPeriod{200};

  ConsentGatedAccelerometer(PrivacyGate& gate, MotionSource& source, std::function<void(const MotionEvent&)> onEvent,
                            std::function<void(const std::string&)> onError);
  ~ConsentGatedAccelerometer();

  void start();
  Future<Unit> stop();
  bool subscribed() const { return subscription_ != nullptr; }

 private:
  void subscribe();
  void stopListening();

  PrivacyGate& gate_;
  MotionSource& source_;
  std::function<void(const MotionEvent&)> onEvent_;
  std::function<void(const std::string&)> onError_;
  std::unique_ptr<MotionSubscription> subscription_;
  QMetaObject::Connection listening_;
  bool started_ = false;
};

// The outside mobile analytics service; on this platform events stay in memory and go nowhere.
class MobileAnalyticsService {
 public:
  struct PendingEvent {
    std::string name;
    std::map<std::string, std::string> params;
  };

  explicit MobileAnalyticsService(ConsoleSink console) : console_(std::move(console)) {}

  Future<Unit> initialize(const std::optional<std::string>& appKey, const std::string& channel, bool enableLog);
  void logEvent(const std::string& name, std::map<std::string, std::string> params);
  void reportError(const std::string& errorType, const std::string& message);
  const std::vector<PendingEvent>& pending() const { return pending_; }

 private:
  ConsoleSink console_;
  std::vector<PendingEvent> pending_;
};

// Analytics is initialised at most once per process, and only after consent.
class AnalyticsInitializer {
 public:
  explicit AnalyticsInitializer(ConsoleSink console = debugConsole()) : console_(std::move(console)) {}

  Future<Unit> initialize(std::optional<std::string> appKey = std::nullopt, std::string channel = "beta",
                          bool enableLog = false);
  // The launch event "app_launch" with the parameters.
  Future<Unit> logEvent(std::map<std::string, std::string> params);
  Future<Unit> reportError(const std::string& errorType, const std::string& message);

  bool initialized() const { return initialized_; }
  const MobileAnalyticsService* service() const { return service_.get(); }

 private:
  ConsoleSink console_;
  bool initialized_ = false;
  std::unique_ptr<MobileAnalyticsService> service_;
};

}  // namespace vostrel::app
