/*
 * Checks the three-part stamps of milliseconds, counter and node, and the clock that hands them
 * out. The first tests cover a stamp's text form and order; the rest drive a Clock whose wall time
 * the test sets by hand. Now moves to the wall's millisecond when that is later than the clock's
 * own, and otherwise keeps its millisecond and raises the counter. Observe lifts the same state to
 * a peer's later stamp, so the next Now comes out after it.
 */
#include "core/domain/hlc.h"

#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/domain/log_capture.h"
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {


TEST(ParseHLC, ReadsThreePartsAndRejectsTheRest) {
  struct Case {
    const char* text;
    std::optional<HLC> want;
    const char* err;
  };
  // The counter must fit a signed 32-bit integer: 2147483647 is read and 2147483648 refused. A
  // leading plus is accepted in the ms part, a minus in neither number. Four parts are an error,
  // so a node cannot contain a dot.
  const Case cases[] = {
      {"1700000000123.4.ab12CD34", HLC{1700000000123, 4, "ab12CD34"}, nullptr},
      {"5.0.", HLC{5, 0, ""}, nullptr},  // a text ending in a dot has an empty node
      {"+5.2.n", HLC{5, 2, "n"}, nullptr},
      {"0.2147483647.n", HLC{0, std::numeric_limits<int32_t>::max(), "n"}, nullptr},
      {"1.2.a.b", std::nullopt, "hlc \"1.2.a.b\": 应为 <ms>.<counter>.<node> 三段"},
      {"", std::nullopt, "hlc \"\": 应为 <ms>.<counter>.<node> 三段"},
      {"1.2", std::nullopt, "hlc \"1.2\": 应为 <ms>.<counter>.<node> 三段"},
      {"-1.2.n", std::nullopt, "hlc \"-1.2.n\": ms 段不合法"},
      {"x.2.n", std::nullopt, "hlc \"x.2.n\": ms 段不合法"},
      {"1.2147483648.n", std::nullopt, "hlc \"1.2147483648.n\": counter 段不合法"},
      {"1.-1.n", std::nullopt, "hlc \"1.-1.n\": counter 段不合法"},
      {"1.two.n", std::nullopt, "hlc \"1.two.n\": counter 段不合法"},
  };
  for (const auto& c : cases) {
    auto got = ParseHLC(kCtx, c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message(), c.err);
    }
  }
}

TEST(HLCOrder, ComparesMillisCounterThenNodeAndRoundTripsText) {
  // The two differ in the case of one letter, so millis and counter tie and the node decides.
  const HLC a{10, 3, "Node"};
  const HLC b{10, 3, "node"};
  EXPECT_EQ(a.Compare(kCtx, b), -1);  // capital letters first
  EXPECT_EQ(b.Compare(kCtx, a), 1);
  EXPECT_EQ((HLC{10, 4, "A"}).Compare(kCtx, b), 1);
  EXPECT_EQ((HLC{9, 99, "z"}).Compare(kCtx, a), -1);
  EXPECT_EQ(a.Compare(kCtx, a), 0);
  EXPECT_EQ(*ParseHLC(kCtx, a.String()), a);
  // A zero ms is enough for IsZero, whatever the counter and node hold.
  EXPECT_TRUE((HLC{0, 5, "n"}).IsZero(kCtx));
  EXPECT_FALSE((HLC{1, 0, ""}).IsZero(kCtx));
  EXPECT_EQ(a.ToStamp().String(), a.String());
}

// A wall clock the test moves by hand.
struct FakeWall {
  // Atomic because the thread test moves it while other threads read it through the clock.
  std::atomic<int64_t> ms{1'000'000};
  // The function keeps a pointer to this object, so a FakeWall must outlive its clock; each test
  // declares it first for that reason.
  Clock::NowFunc fn() {
    return [this] { return ms.load(); };
  }
};

TEST(Clock, CountsWithinOneMillisecondAndSurvivesTheWallGoingBack) {
  FakeWall wall;
  auto clock = NewClock(0, 0, "node0001", wall.fn());
  const HLC first = clock->Now(kCtx);
  EXPECT_EQ(first, (HLC{1'000'000, 0, "node0001"}));
  for (int32_t want = 1; want <= 3; ++want) EXPECT_EQ(clock->Now(kCtx), (HLC{1'000'000, want, "node0001"}));

  wall.ms = 999'000;  // the wall clock goes back: keep the millisecond, count on
  EXPECT_EQ(clock->Now(kCtx), (HLC{1'000'000, 4, "node0001"}));
  // One millisecond past the clock's own is enough to take the wall's time again and restart the
  // counter at 0.
  wall.ms = 1'000'001;
  EXPECT_EQ(clock->Now(kCtx), (HLC{1'000'001, 0, "node0001"}));
  EXPECT_EQ(clock->Node(kCtx), "node0001");
}

TEST(Clock, StartsFromItsSeed) {
  FakeWall wall;
  // The seed is ahead of the wall at 1'000'000, so the clock goes on from it: counter 7 is taken
  // as used and 8 comes next.
  auto clock = NewClock(2'000'000, 7, "n", wall.fn());
  EXPECT_EQ(clock->Now(kCtx), (HLC{2'000'000, 8, "n"}));
}

TEST(Clock, ObserveRaisesToLaterStampsOnly) {
  FakeWall wall;
  auto clock = NewClock(0, 0, "mine", wall.fn());
  (void)clock->Now(kCtx);  // 1'000'000.0

  // Ten seconds ahead: the next stamps follow it until the wall catches up.
  EXPECT_EQ(clock->Observe(kCtx, HLC{1'010'000, 5, "peer"}), ObserveResult::Raised);
  EXPECT_EQ(clock->Now(kCtx), (HLC{1'010'000, 6, "mine"}));
  EXPECT_EQ(clock->Now(kCtx), (HLC{1'010'000, 7, "mine"}));

  EXPECT_EQ(clock->Observe(kCtx, HLC{1'000'500, 99, "peer"}), ObserveResult::Unchanged);  // older
  // The clock already stands at counter 7 in this millisecond, so a peer's 3 changes nothing and
  // the next stamp is 8.
  EXPECT_EQ(clock->Observe(kCtx, HLC{1'010'000, 3, "peer"}), ObserveResult::Unchanged);   // same ms, lower counter
  EXPECT_EQ(clock->Now(kCtx), (HLC{1'010'000, 8, "mine"}));

  EXPECT_EQ(clock->Observe(kCtx, meta::HLCStamp{1'010'000, 20, "peer"}), ObserveResult::Raised);
  EXPECT_EQ(clock->Now(kCtx), (HLC{1'010'000, 21, "mine"}));

  wall.ms = 1'020'000;
  EXPECT_EQ(clock->Now(kCtx), (HLC{1'020'000, 0, "mine"}));
}

TEST(Clock, RefusesPeerStampsFarAheadOfTheWallClockAndLogsThem) {
  FakeWall wall;
  auto clock = NewClock(0, 0, "mine", wall.fn());
  // Has to exist before the refused Observe, whose log line is counted below.
  testing::LogCapture logs;

  // The limit itself is still accepted and one millisecond more is refused. A refusal leaves the
  // clock as it was, so the next stamp is still 1'000'000 with counter 0.
  const int64_t limit = wall.ms + kMaxObservedLeadMs;
  EXPECT_EQ(clock->Observe(kCtx, HLC{limit + 1, 0, "peer"}), ObserveResult::RefusedFarAhead);
  EXPECT_EQ(clock->Now(kCtx), (HLC{1'000'000, 0, "mine"}));
  EXPECT_EQ(logs.Count("hlc observe refused stamp far ahead of wall clock"), 1);

  // A full day ahead is still a clock skew the merge must respect.
  EXPECT_EQ(clock->Observe(kCtx, HLC{limit, 2, "peer"}), ObserveResult::Raised);
  EXPECT_EQ(clock->Now(kCtx), (HLC{limit, 3, "mine"}));
}

TEST(Clock, CarriesAFullCounterIntoTheNextMillisecond) {
  FakeWall wall;
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // Seeded one below the maximum, so the first stamp uses the last counter value. The second
  // cannot count further and moves to 1'000'001 with counter 0, although the wall still shows
  // 1'000'000.
  auto seeded = NewClock(1'000'000, kMax - 1, "n", wall.fn());
  EXPECT_EQ(seeded->Now(kCtx), (HLC{1'000'000, kMax, "n"}));
  EXPECT_EQ(seeded->Now(kCtx), (HLC{1'000'001, 0, "n"}));
  EXPECT_EQ(seeded->Now(kCtx), (HLC{1'000'001, 1, "n"}));

  auto observed = NewClock(0, 0, "n", wall.fn());
  // A peer can also bring the full counter. The carry must happen in the next Now, or its stamp
  // would not sort after the peer's.
  ASSERT_EQ(observed->Observe(kCtx, HLC{1'000'000, kMax, "peer"}), ObserveResult::Raised);
  const HLC next = observed->Now(kCtx);
  EXPECT_EQ(next, (HLC{1'000'001, 0, "n"}));
  EXPECT_EQ(next.Compare(kCtx, HLC{1'000'000, kMax, "peer"}), 1);
}

TEST(Clock, WithoutTimeSourceIsAProgrammingError) {
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
  try {
    (void)NewClock(0, 0, "n", nullptr);
    FAIL() << "expected a refusal";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "domain.NewClock: now 不能为 nil");
  }
}

TEST(Clock, StampsStayUniqueAcrossThreads) {
  FakeWall wall;
  // All threads share this clock and its node, so uniqueness has to come from millis and counter
  // alone.
  auto clock = NewClock(0, 0, "n", wall.fn());
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  // The outer vector is sized beforehand and each thread appends to its own inner one, so the test
  // itself needs no lock.
  std::vector<std::vector<HLC>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Thread 0 moves the wall 20 times and thread 1 observes a peer 5 ms ahead 40 times, so
        // Now is called amid both kinds of jump.
        if (t == 0 && i % 100 == 0) wall.ms += 1;
        if (t == 1 && i % 50 == 0) (void)clock->Observe(kCtx, HLC{wall.ms + 5, 1, "peer"});
        got[t].push_back(clock->Now(kCtx));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<HLC> all;
  for (const auto& g : got) {
    // Within a thread each stamp must be strictly later than the one before.
    for (size_t i = 1; i < g.size(); ++i) EXPECT_EQ(g[i - 1].Compare(kCtx, g[i]), -1);
    all.insert(all.end(), g.begin(), g.end());
  }
  // Sorting brings equal stamps next to each other, so adjacent_find sees a duplicate even when
  // two threads drew it.
  std::sort(all.begin(), all.end(), [](const HLC& a, const HLC& b) { return a.Compare(kCtx, b) < 0; });
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace vostrel::domain
