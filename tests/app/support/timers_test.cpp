// The interface's event-loop timers and the debounce built on them: whoever holds a handle may go
// away, or start the timer anew, while it is pending or while it fires.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "app/support/timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app::timers_test {

using testing::waitUntil;

// A widget's debounce as the screens keep it: one handle, replaced on every keystroke.
struct Debouncer {
  Timers& timers;
  std::vector<std::string>* fired;
  std::unique_ptr<TimerHandle> pending;
  void type(const std::string& text) {
    pending = timers.start(0, [this, text] {
      pending.reset();
      fired->push_back(text);
    });
  }
};

TEST(QtTimersLifetime, OnlyTheLastOfAQuickRunFiresAndAGoneOwnerFiresNothing) {
  QtTimers timers;
  std::vector<std::string> fired;
  auto owner = std::make_unique<Debouncer>(Debouncer{timers, &fired, nullptr});
  owner->type("5");
  owner->type("56");
  ASSERT_TRUE(waitUntil([&] { return !fired.empty(); }));
  EXPECT_EQ(fired, std::vector<std::string>{"56"});

  // Destroyed, and rebuilt in the same place, while a keystroke waits.
  owner->type("gone");
  owner = std::make_unique<Debouncer>(Debouncer{timers, &fired, nullptr});
  owner->type("rebuilt");
  ASSERT_TRUE(waitUntil([&] { return fired.size() == 2; }));
  owner->type("dropped");
  owner.reset();
  // A timer started after the others fires after them: once it has, the dropped one never will.
  bool later = false;
  auto marker = timers.start(0, [&] { later = true; });
  ASSERT_TRUE(waitUntil([&] { return later; }));
  EXPECT_EQ(fired, (std::vector<std::string>{"56", "rebuilt"}));
}

TEST(QtTimersLifetime, AHandleOutlivingItsTimersAndOneCancelledWhileFiringAreHarmless) {
  std::vector<int> fired;
  auto timers = std::make_unique<QtTimers>();
  std::unique_ptr<TimerHandle> orphan = timers->start(0, [&] { fired.push_back(1); });
  timers.reset();
  orphan->cancel();
  orphan.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(fired.empty());

  // A callback that drops its own handle and starts the next one in its place.
  QtTimers again;
  std::unique_ptr<TimerHandle> self;
  int runs = 0;
  std::function<void()> step = [&] {
    self.reset();
    if (++runs < 3) self = again.start(0, step);
  };
  self = again.start(0, step);
  ASSERT_TRUE(waitUntil([&] { return runs == 3; }));
  EXPECT_EQ(self, nullptr);
}

}  // namespace vostrel::app::timers_test
