/*
 * Drives the status island's controller through its states on hand-moved time and checks the state
 * at the edges of each delay. Starting makes it run; completing, failing, finishing quietly or
 * pausing then takes it out of that state, at once or after a deferred step. The tests step to 1
 * ms before a delay ends and then over it, so a limit that shifts either way fails. The transition
 * callback records the texts the controller reports.
 */
#include "app/status/status_island_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

using State = StatusIslandState;

class StatusIslandControllerTest : public ::testing::Test {
 protected:
  testing::ManualTimers timers;
  std::vector<std::string> transitions;
  // Declared last, since it uses the timers and its callback writes to `transitions`.
  StatusIslandController island{timers, [this](const std::string& t) { transitions.push_back(t); }};
};

TEST_F(StatusIslandControllerTest, QuickCompleteKeepsSpinningForASecondThenShowsTheMarkForASecond) {
  island.startForwardTimer();
  timers.advance(300);
  island.complete();
  // The second counts from complete(), not from the start: completed at 300 ms, the mark appears
  // at 1300 ms and goes at 2300 ms.
  timers.advance(999);
  EXPECT_EQ(island.state(), State::running);
  timers.advance(1);
  EXPECT_EQ(island.state(), State::success);
  timers.advance(999);
  EXPECT_EQ(island.state(), State::success);
  timers.advance(1);
  EXPECT_EQ(island.state(), State::idle);
}

TEST_F(StatusIslandControllerTest, CompleteAfterSecondsShowsTheMarkAtOnceAndReportsTheMessage) {
  island.startForwardTimer();
  timers.advance(3000);
  // Drops what the start reported, so only the completion's lines are compared.
  transitions.clear();
  island.complete("保存正文");
  EXPECT_EQ(island.state(), State::success);
  timers.advance(1000);
  EXPECT_EQ(island.state(), State::idle);
  EXPECT_EQ(transitions, (std::vector<std::string>{"complete (elapsed=3s, 保存正文)", "→ success", "reset → idle"}));
}

TEST_F(StatusIslandControllerTest, StickyFailureStaysUntilTheNextStart) {
  island.startForwardTimer();
  timers.advance(1500);
  island.fail(true);
  EXPECT_EQ(island.state(), State::error);
  timers.advance(60'000);
  EXPECT_EQ(island.state(), State::error);
  island.startForwardTimer();
  EXPECT_EQ(island.state(), State::running);
  EXPECT_EQ(island.elapsedSeconds(), 0);
}

TEST_F(StatusIslandControllerTest, FinishQuietlyShowsTheSpinnerForAtLeast600ms) {
  island.startForwardTimer();
  timers.advance(200);
  island.finishQuietly();
  // 200 ms have already been shown, so 400 of the 600 remain.
  timers.advance(399);
  EXPECT_EQ(island.state(), State::running);
  timers.advance(1);
  EXPECT_EQ(island.state(), State::idle);

  island.startForwardTimer();
  timers.advance(1000);
  island.finishQuietly();
  EXPECT_EQ(island.state(), State::idle);
}

TEST_F(StatusIslandControllerTest, OnlyActivityResumedCancelsADeferredSuccess) {
  island.startForwardTimer();
  island.complete();
  island.startForwardTimer();  // still running: changes nothing
  timers.advance(1000);
  EXPECT_EQ(island.state(), State::success);

  island.startForwardTimer();
  island.complete();
  island.notifyActivityResumed();
  timers.advance(5000);
  EXPECT_EQ(island.state(), State::running);
}

TEST_F(StatusIslandControllerTest, PauseDuringTheDeferredSecondCancelsTheSuccess) {
  island.startForwardTimer();
  island.complete();
  island.pause();
  timers.advance(5000);
  EXPECT_EQ(island.state(), State::paused);
  EXPECT_FALSE(island.message().has_value());
}

}  // namespace
}  // namespace vostrel::app
