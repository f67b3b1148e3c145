/*
 * Drives status islands with a hand-advanced clock and reads the glyph, size and visibility they
 * settle on. A StatusIslandController holds the state; several islands can watch one controller
 * and draw it differently according to their flags. SyncStatusSlot combines a second controller
 * with an enabled switch and a blocked count, and StatusIslandPair lets a local island take
 * precedence over that slot. Time moves only through timers.advance(), so the boundaries are exact
 * to the millisecond.
 */
#include "app/widgets/status_island.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <cmath>

#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

using State = StatusIslandState;

// Both styles follow one wave with a period of 8 ticks: middle at 0, peak at 2, middle at 4,
// trough at 6. For the sync style the red channel is 200 + (76 − 200) × share, so tick 0 gives 138
// and tick 2 gives 76.
TEST(RunningColor, PulsesInOpacityOrBetweenTwoColours) {
  struct Case {
    int tick;
    double alpha;      // standard style
    double toPulseTo;  // sync style: share of the second colour
  };
  const Case cases[] = {{0, 0.225, 0.5}, {2, 0.30, 1.0}, {4, 0.225, 0.5}, {6, 0.15, 0.0}, {8, 0.225, 0.5}};
  for (const Case& c : cases) {
    EXPECT_NEAR(runningColor(StatusIslandStyle::standard(), c.tick).alphaF(), c.alpha, 0.003) << c.tick;
    EXPECT_EQ(runningColor(StatusIslandStyle::standard(), c.tick).rgb(), QColor::fromRgba(0xFFFFB300).rgb());
    const QColor sync = runningColor(StatusIslandStyle::sync(), c.tick);
    const double base = 0xC8, to = 0x4C;  // red channels of the two colours
    EXPECT_NEAR(sync.red(), base + (to - base) * c.toPulseTo, 1.0) << c.tick;
  }
  EXPECT_EQ(spinnerFrame(0), QStringLiteral("⠋"));
  EXPECT_EQ(spinnerFrame(13), QStringLiteral("⠸"));
}

class IslandViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.resize(300, 60);
    host.show();
  }
  // Declared before the controller, which is constructed from it; members are built in declaration
  // order and destroyed in reverse.
  testing::ManualTimers timers;
  std::vector<std::string> lines;
  StatusIslandController controller{timers, [this](const std::string& l) { lines.push_back(l); }};
  QWidget host;
};

TEST_F(IslandViewTest, DrawsEachStateAndEndsIdleWithNoTimer) {
  StatusIsland shown(controller, StatusIslandStyle::standard(), false, true, &host);
  // The fourth argument decides whether success is drawn. Both islands watch the same controller,
  // so any difference between them comes from that flag.
  StatusIsland quiet(controller, StatusIslandStyle::standard(), false, false, &host);
  EXPECT_EQ(shown.shownText(), "");
  EXPECT_EQ(shown.sizeHint(), QSize(0, 0));

  controller.startForwardTimer();
  timers.advance(300);
  EXPECT_EQ(shown.shownText(), spinnerFrame(3));
  EXPECT_GT(shown.sizeHint().width(), 0);
  // Completing after only 300 ms keeps the spinner for a full second more, until 1.3 s. Runs that
  // have already lasted a second, as in the tests below, change their mark at once.
  controller.complete();
  timers.advance(999);  // 1.299 s: still spinning
  EXPECT_EQ(controller.state(), State::running);
  timers.advance(1);
  EXPECT_EQ(shown.shownText(), QStringLiteral("✓"));
  EXPECT_EQ(quiet.shownText(), "");
  EXPECT_FALSE(quiet.drawing());
  timers.advance(1000);  // 2.3 s
  EXPECT_EQ(controller.state(), State::idle);
  EXPECT_EQ(shown.shownText(), "");
  // The idle state must leave no timer behind, or the island would go on waking the application
  // with nothing to draw.
  EXPECT_EQ(timers.pending(), 0u);

  controller.fail(true);
  timers.advance(1000);
  EXPECT_EQ(shown.shownText(), QStringLiteral("✗"));
  controller.pause();
  EXPECT_EQ(shown.shownText(), QStringLiteral("⏸"));
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(IslandViewTest, ElapsedSecondsAndTheMessageLine) {
  StatusIsland island(controller, StatusIslandStyle::assistant(), true, true, &host);
  controller.startForwardTimer();
  timers.advance(3000);
  const int wide = island.sizeHint().width();
  // Built on the same running controller without elapsed time, so the difference in width is the
  // seconds text.
  StatusIsland plain(controller, StatusIslandStyle::assistant(), false, true, &host);
  EXPECT_GT(wide, plain.sizeHint().width());
  // Drops what starting logged, so that the first line left is the one for completion.
  lines.clear();
  controller.complete("保存正文");
  EXPECT_EQ(lines.at(0), "complete (elapsed=3s, 保存正文)");
  EXPECT_EQ(island.shownText(), QStringLiteral("✓"));
}

// Adds a second controller on the same clock. The feed hands out pointers to these members, so
// they have to outlive the slot built from it.
class SyncSlotTest : public IslandViewTest {
 protected:
  Observable<bool> enabled{true};
  Observable<int> blocked{0};
  StatusIslandController sync{timers};
  int opened = 0;
  SyncStatusFeed feed() {
    return {&enabled, &sync, &blocked, [this] { ++opened; }};
  }
};

TEST_F(SyncSlotTest, BlockedBadgeIslandAndTheSwitch) {
  SyncStatusSlot slot(feed(), &host);
  auto* badge = slot.findChild<QWidget*>("sync-status-blocked-badge");
  auto* count = slot.findChild<QLabel*>("sync-status-blocked");
  auto* island = slot.findChild<StatusIsland*>("sync-status-island");
  EXPECT_TRUE(slot.isHidden());

  blocked.set(3);
  EXPECT_FALSE(slot.isHidden());
  EXPECT_FALSE(badge->isHidden());
  EXPECT_EQ(count->text(), "3");
  EXPECT_EQ(badge->toolTip(), QStringLiteral("3 条任务等待服务端升级"));
  QTest::mouseClick(&slot, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(opened, 1);

  // A running sync takes the badge's place even though the count is still 3.
  sync.startForwardTimer();
  EXPECT_TRUE(badge->isHidden());
  EXPECT_FALSE(island->isHidden());
  EXPECT_EQ(island->accessibleName(), QStringLiteral("正在同步，点击查看详情"));
  // Past the first second, so the failure below shows without further waiting.
  timers.advance(1500);
  sync.fail(true);
  EXPECT_EQ(island->shownText(), QStringLiteral("✗"));
  EXPECT_EQ(island->accessibleName(), QStringLiteral("同步失败，点击查看详情"));

  // Switching sync off clears the sticky mark and the count.
  enabled.set(false);
  EXPECT_EQ(sync.state(), State::idle);
  EXPECT_EQ(blocked.value(), 0);
  EXPECT_TRUE(slot.isHidden());
  // A count that arrives while sync is off is kept but not shown; switching sync on brings it into
  // view.
  blocked.set(2);
  EXPECT_TRUE(slot.isHidden());
  enabled.set(true);
  EXPECT_FALSE(slot.isHidden());
}

TEST_F(SyncSlotTest, PairHidesTheSyncSpinnerWhileItsOwnIslandDraws) {
  struct Case {
    const char* name;
    bool showSuccess;
    std::function<void()> local;
    bool slotShown;
  };
  const Case cases[] = {
      {"local idle", true, [] {}, true},
      {"local running", true, [this] { controller.startForwardTimer(); }, false},
      {"local success shown", true,
       [this] {
         controller.startForwardTimer();
         timers.advance(1000);
         controller.complete();
       },
       false},
      {"local success not drawn", false,
       [this] {
         controller.startForwardTimer();
         timers.advance(1000);
         controller.complete();
       },
       true},
  };
  for (const Case& c : cases) {
    // The controllers belong to the fixture and carry their state from case to case, so both go
    // back to idle before a new pair is built.
    controller.reset();
    sync.reset();
    StatusIslandPair pair(controller, StatusIslandStyle::standard(), false, c.showSuccess, feed(), &host);
    pair.show();
    // Sync runs in every case, so the slot has a reason to show and only the local island can hide
    // it. A local success that is not drawn leaves the space free, and the slot comes back.
    sync.startForwardTimer();
    c.local();
    EXPECT_EQ(!pair.slot()->isHidden(), c.slotShown) << c.name;
  }
}

}  // namespace
}  // namespace vostrel::app
