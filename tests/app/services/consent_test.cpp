// The consent flag, the gate that holds background work until consent, the gated motion sensor
// and the analytics entry points.
#include <gtest/gtest.h>

#include "app/services/privacy_gate.h"
#include "tests/app/support/fake_engine.h"

namespace vostrel::app {
namespace {

using testing::FakePreferences;

// The sink captures this object, so a Console has to outlive whatever holds the sink. The tests
// declare it first, which makes it the last of them to be destroyed.
struct Console {
  std::vector<std::string> lines;
  ConsoleSink sink() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
};

TEST(ConsentServiceTest, TheFlagIsAbsentUntilSetAndOnlyEverStoredTrue) {
  FakePreferences prefs;
  Console console;
  ConsentService consent(prefs, console.sink());
  EXPECT_FALSE(consent.isConsented());
  ASSERT_TRUE(consent.setConsented().result().has_value());
  EXPECT_TRUE(consent.isConsented());
  EXPECT_TRUE(prefs.bools.at("privacy_consented"));
  EXPECT_EQ(console.lines, std::vector<std::string>{"[Consent] User consented, flag persisted"});

  FakePreferences refusing;
  refusing.refuseWrites = true;
  ConsentService failing(refusing, console.sink());
  // A refused write comes back as a failed result and adds no line. The shared console still holds
  // just the one from the first service.
  EXPECT_FALSE(failing.setConsented().result().has_value());
  EXPECT_EQ(console.lines.size(), 1u);
}

TEST(PrivacyGateTest, AFailingQueuedActionIsLoggedAndTheNextStillRuns) {
  Console console;
  PrivacyGate gate(false, console.sink());
  std::vector<std::string> ran;
  int told = 0;
  // Counts change signals of the flag, to show that consent is announced once even when it is
  // marked twice.
  QObject::connect(&gate.consentedFlag(), &StateNode::changed, [&] { ++told; });
  gate.onConsent([&] {
    ran.push_back("a");
    return Future<Unit>::done(ok());
  });
  gate.onConsent([&]() -> Future<Unit> {
    ran.push_back("b");
    return Future<Unit>::done(fail(CoreError::plain("boom")));
  });
  // The return type has to be spelled out: a lambda that only throws would be deduced as returning
  // void and would not fit the queue's action type.
  gate.onConsent([&]() -> Future<Unit> {
    ran.push_back("c");
    throw std::runtime_error("thrown");
  });
  gate.onConsent([&] {
    ran.push_back("d");
    return Future<Unit>::done(ok());
  });
  // Each queued action is finished by the time it returns, so the drain is complete here without
  // an event loop. The failed result of "b" and the exception of "c" both end as log lines, and
  // "d" still runs.
  Future<Unit> drained = gate.markConsented();
  ASSERT_TRUE(drained.ready());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[PrivacyGate] 同意后动作失败: boom\n",
                                                     "[PrivacyGate] 同意后动作失败: thrown\n"}));
  // A second mark does nothing; later work runs at once without waiting.
  (void)gate.markConsented();
  EXPECT_EQ(told, 1);
  // This promise is never resolved. The late action still starts at once and leaves nothing
  // queued, so work after consent is not held back by its own unfinished future.
  Promise<Unit> never;
  gate.onConsent([&] {
    ran.push_back("late");
    return never.future();
  });
  EXPECT_EQ(ran.back(), "late");
  EXPECT_EQ(gate.queued(), 0u);
}

TEST(PrivacyGateTest, WorkQueuedDuringTheDrainRunsInTheSameDrain) {
  Console console;
  PrivacyGate gate(false, console.sink());
  std::vector<std::string> ran;
  // Holds the drain open: drained stays unready until this promise is resolved, and resolving it
  // finishes the drain before the next line runs.
  Promise<Unit> first;
  gate.onConsent([&] {
    ran.push_back("first");
    return first.future();
  });
  Future<Unit> drained = gate.markConsented();
  // Consent is given, so this one starts at once; the drain still owns the queue.
  gate.onConsent([&] {
    ran.push_back("direct");
    return Future<Unit>::done(ok());
  });
  EXPECT_FALSE(drained.ready());
  first.resolve(Unit{});
  EXPECT_TRUE(drained.ready());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "direct"}));
}

// Delivers nothing by itself. It keeps the callbacks of the latest subscription so that a test can
// fire them by hand, and a second subscribe overwrites them.
class FakeMotion final : public MotionSource {
 public:
  // Keeps a plain pointer to the FakeMotion, which must therefore outlive the subscription. In the
  // test the motion is declared before the sensor and so is destroyed after it. The cancellation
  // stays pending until the test resolves cancelDone.
  struct Sub final : MotionSubscription {
    FakeMotion* owner;
    explicit Sub(FakeMotion* o) : owner(o) {}
    Future<Unit> cancel() override {
      ++owner->cancelled;
      return owner->cancelDone.future();
    }
  };
  std::unique_ptr<MotionSubscription> subscribe(std::chrono::milliseconds period,
                                                std::function<void(const MotionEvent&)> onEvent,
                                                std::function<void(const std::string&)> onError) override {
    // One entry per call, so the size of this list is the number of subscriptions made.
    periods.push_back(period);
    this->onEvent = std::move(onEvent);
    this->onError = std::move(onError);
    return std::make_unique<Sub>(this);
  }
  std::vector<std::chrono::milliseconds> periods;
  std::function<void(const MotionEvent&)> onEvent;
  std::function<void(const std::string&)> onError;
  int cancelled = 0;
  Promise<Unit> cancelDone;
};

TEST(ConsentGatedAccelerometerTest, SubscribesOnlyOnceConsentIsGivenAndAgainAfterAStop) {
  Console console;
  PrivacyGate gate(false, console.sink());
  FakeMotion motion;
  int events = 0;
  std::vector<std::string> errors;
  ConsentGatedAccelerometer sensor(
      gate, motion, [&](const MotionEvent&) { ++events; }, [&](const std::string& e) { errors.push_back(e); });
  // Two starts before consent must lead to a single subscription afterwards, not two, and to none
  // while the gate is closed.
  sensor.start();
  sensor.start();
  EXPECT_TRUE(motion.periods.empty());
  (void)gate.markConsented();
  ASSERT_EQ(motion.periods, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)});
  motion.onEvent({1, 2, 3});
  motion.onError("sensor gone");
  EXPECT_EQ(events, 1);
  EXPECT_EQ(errors, std::vector<std::string>{"sensor gone"});

  Future<Unit> stopped = sensor.stop();
  EXPECT_EQ(motion.cancelled, 1);
  EXPECT_FALSE(stopped.ready());  // waits for the cancellation
  motion.cancelDone.resolve(Unit{});
  EXPECT_TRUE(stopped.ready());
  EXPECT_FALSE(sensor.subscribed());
  // Consent still stands, so this start subscribes straight away, without another mark. That makes
  // two subscriptions in all.
  sensor.start();
  EXPECT_EQ(motion.periods.size(), 2u);
}

TEST(ConsentGatedAccelerometerTest, TheDesktopSourceNeverDelivers) {
  PrivacyGate gate(true, [](const std::string&) {});
  DesktopMotionSource desktop;
  int events = 0;
  // The error callback may be null here, as the desktop source reports nothing.
  ConsentGatedAccelerometer sensor(gate, desktop, [&](const MotionEvent&) { ++events; }, nullptr);
  sensor.start();
  EXPECT_TRUE(sensor.subscribed());
  // Unlike the fake above, this source has nothing to wait for, so stop is complete on return.
  EXPECT_TRUE(sensor.stop().ready());
  EXPECT_EQ(events, 0);
}

TEST(AnalyticsTest, EventsBeforeInitialisationAreDroppedAndInitialisationHappensOnce) {
  Console console;
  AnalyticsInitializer analytics(console.sink());
  (void)analytics.logEvent({{"is_cold_start", "true"}});
  (void)analytics.reportError("StateError", "early");
  // Two calls came too early but one line is expected: the dropped event is reported, the dropped
  // error is silent.
  EXPECT_EQ(console.lines, std::vector<std::string>{"[Analytics] Not initialized, event app_launch dropped"});
  EXPECT_EQ(analytics.service(), nullptr);

  (void)analytics.initialize();
  (void)analytics.initialize();
  (void)analytics.logEvent({{"is_cold_start", "true"}});
  (void)analytics.reportError("StateError", "late");
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[Analytics] Not initialized, event app_launch dropped",
                                                     "[Analytics] Android only, skipping on linux",
                                                     "[Analytics] AnalyticsInitializer completed",
                                                     "[Analytics] Already initialized"}));
  // The two calls made before initialisation are lost, not replayed: the list starts with the
  // first event logged afterwards. The error report becomes an ordinary event whose two arguments
  // are stored as parameters.
  const auto& events = analytics.service()->pending();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "app_launch");
  EXPECT_EQ(events[0].params.at("is_cold_start"), "true");
  EXPECT_EQ(events[1].name, "error_occur");
  EXPECT_EQ(events[1].params, (std::map<std::string, std::string>{{"error_type", "StateError"},
                                                                   {"error_message", "late"}}));
}

}  // namespace
}  // namespace vostrel::app
