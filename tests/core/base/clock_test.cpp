/*
 * Drives random ids and clock readings from a script, then hands both back to the real sources.
 * The fixture feeds a byte counter to the id functions, so restarting the counter must reproduce
 * the same ids, while trace ids must leave it untouched. The clock test does the same for time,
 * with a millisecond value moved by hand. Installed hooks outlast a test body, so the fixture
 * clears them after each test.
 */
#include "core/base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/base/ids.h"

namespace vostrel::base {
namespace {

// A counter as the scripted source: the n-th byte drawn is n.
class ScriptedDraws : public ::testing::Test {
 protected:
  void install() {
    // Restarting at zero lets a second install() replay the same bytes.
    next_ = 0;
    InstallScriptedRandomSource([this](std::span<uint8_t> out) {
      for (uint8_t& b : out) b = static_cast<uint8_t>(next_++);
    });
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion, so a later test does not inherit the script.
    InstallScriptedRandomSource({});
    InstallScriptedClock({});
  }
  std::atomic<int> next_{0};
};

TEST_F(ScriptedDraws, IdsAndUuidsFollowTheScriptAndTheOsSourceComesBack) {
  install();
  const std::vector<std::string> first{NanoId(), UuidV4(), NanoId(8)};
  install();
  const std::vector<std::string> again{NanoId(), UuidV4(), NanoId(8)};
  EXPECT_EQ(first, again);
  EXPECT_EQ(first[0].substr(0, 4), "0123");
  EXPECT_NE(first[2], first[0].substr(0, 8)) << "each draw moves the script on";

  InstallScriptedRandomSource({});
  EXPECT_NE(NanoId(), NanoId());
  EXPECT_NE(NanoId().substr(0, 4), "0123");
}

TEST_F(ScriptedDraws, TraceIdsNeverTakeDrawsFromTheScript) {
  install();
  const std::string first = NanoId();
  install();
  const std::string trace = TraceNanoId(12);
  // Had the trace id consumed scripted bytes, this id would start further along the counter and
  // differ from first.
  EXPECT_EQ(NanoId(), first) << "a trace id drawn between moved the script";
  EXPECT_EQ(trace.size(), 12u);
  EXPECT_NE(trace, first.substr(0, 12));
  EXPECT_NE(trace.front(), '-');
}

TEST_F(ScriptedDraws, TheScriptedClockGivesWallTimesAndMeasuredDurations) {
  std::atomic<int64_t> now{1'765'000'000'000};
  // The callback reads now at each call, so adding 1850 below moves the clock without a new
  // install.
  InstallScriptedClock([&now] { return now.load(); });
  EXPECT_EQ(WallNowMs(), 1'765'000'000'000);
  EXPECT_EQ(WallClockNow(), std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'000)));
  const int64_t start = MeasureStartMs();
  now += 1850;
  EXPECT_EQ(MeasuredMsSince(start), 1850);

  InstallScriptedClock({});
  const int64_t real = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  EXPECT_LE(std::abs(WallNowMs() - real), 60'000);
  const int64_t began = MeasureStartMs();
  EXPECT_GE(MeasuredMsSince(began), 0);
}

}  // namespace
}  // namespace vostrel::base
