/*
 * Drives three state notifiers with a hand-moved or fixed clock, fake preferences and callbacks
 * that record what they are given. The developer-mode cases move the shared clock between taps,
 * then look at both the state and the stored flag. The shake cases follow the prompt from trigger
 * through dismiss or confirm into the cool-down, and compare the report with a full expected text.
 * The last test counts change signals for a set of ids, where a repeated or unknown id must still
 * signal.
 */
#include <gtest/gtest.h>

#include "app/state/dev_mode.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

class DevModeTest : public ::testing::Test {
 protected:
  testing::FakePreferences prefs;
  QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
  int pickResets = 0;
  // The lambdas read the fixture, so a test can move `now` after building the notifier and the
  // next tap sees the new time.
  DevModeNotifier make() {
    return DevModeNotifier(&prefs, [this] { return now; }, [this] { ++pickResets; });
  }
};

TEST_F(DevModeTest, FiveQuickTapsTurnItOnAndPauseRestartsTheCount) {
  struct Case {
    const char* name;
    std::vector<int> gaps;
    DevModeState state;
  };
  const Case cases[] = {
      {"five taps a second apart", {1000, 1000, 1000, 1000, 1000}, {5, true}},
      {"a sixth tap changes nothing", {1000, 1000, 1000, 1000, 1000, 1000}, {5, true}},
      {"a 3 s pause restarts", {100, 1000, 1000, 1000, 3000, 1000, 1000, 1000}, {4, false}},
      {"2.9 s still counts", {100, 2900, 2900, 2900, 2900}, {5, true}},
  };
  for (const Case& c : cases) {
    // A flag stored by an earlier case would be read back by the next notifier and start it
    // enabled, so this comes before make().
    prefs.bools.clear();
    DevModeNotifier dev = make();
    now = now.addSecs(60);
    // In the 3 s case four taps count up to 4, the pause makes the fifth tap number 1 again, and
    // three more reach 4, so the mode stays off.
    for (int gap : c.gaps) {
      now = now.addMSecs(gap);
      ASSERT_TRUE(dev.handleTap()) << c.name;
    }
    EXPECT_EQ(dev.state(), c.state) << c.name;
    // Counting alone writes nothing: the key appears only when the fifth tap switches the mode on.
    EXPECT_EQ(prefs.bools.contains(DevModeNotifier::kKey), c.state.enabled) << c.name;
  }
  EXPECT_TRUE(make().state().enabled) << "read back from the preferences";
}

TEST_F(DevModeTest, TurningItOffEndsPickMode) {
  DevModeNotifier dev = make();
  ASSERT_TRUE(dev.setEnabled(true));
  EXPECT_EQ(pickResets, 0);
  ASSERT_TRUE(dev.setEnabled(false));
  EXPECT_EQ(pickResets, 1);
  EXPECT_EQ(prefs.bools[DevModeNotifier::kKey], false);
}

class ShakeTest : public ::testing::Test {
 protected:
  ShakeFeedbackNotifier make() {
    ShakeFeedbackNotifier::Deps d;
    d.timers = &timers;
    // Single-digit parts show the zero padding in the report, as in 09:04:07.
    d.now = [] { return QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7)); };
    d.appVersion = [this]() -> std::optional<std::string> {
      ++versionReads;
      return std::nullopt;
    };
    d.gitRevision = "abc123def";
    d.platform = "linux 12";
    d.create = [this](const std::string& title, const std::string& description, const QDateTime& day) {
      titles.push_back(title);
      descriptions.push_back(description);
      days.push_back(day);
      return Future<Task>::done(fail(CoreError::rpc("refused")));
    };
    return ShakeFeedbackNotifier(std::move(d));
  }
  testing::ManualTimers timers;
  std::vector<std::string> titles, descriptions;
  std::vector<QDateTime> days;
  int versionReads = 0;
};

TEST_F(ShakeTest, ThePromptIgnoresShakesWhileShownAndDuringTheCoolDown) {
  ShakeFeedbackNotifier shake = make();
  shake.trigger();
  EXPECT_TRUE(shake.state());
  shake.dismiss();
  shake.trigger();
  EXPECT_TRUE(shake.state()) << "a shake right after dismiss shows it again";
  // confirm closes the prompt and starts the cool-down although create failed, while the dismiss
  // above started none.
  EXPECT_FALSE(shake.confirm("/settings").result()) << "the core's refusal reaches the caller";
  EXPECT_FALSE(shake.state());
  shake.trigger();
  EXPECT_FALSE(shake.state());
  timers.advance(ShakeFeedbackNotifier::kCoolDownMs);
  shake.trigger();
  EXPECT_TRUE(shake.state());
}

TEST_F(ShakeTest, TheReportNamesThePageTimeAndVersions) {
  ShakeFeedbackNotifier shake = make();
  (void)shake.confirm("/settings");
  (void)shake.confirm("/");
  EXPECT_EQ(titles, (std::vector<std::string>{"bug:settings", "bug:首页"}));
  // create gets the day cut to midnight; the description keeps the full time.
  EXPECT_EQ(days[0], QDateTime(QDate(2025, 3, 5), QTime(0, 0)));
  EXPECT_EQ(descriptions[1],
            "# 问题描述\n\n1. 遇到xx问题\n2. 需要做xx改进\n\n# 系统信息\n\n| 属性 | 值 |\n|---|---|\n"
            "| 页面路由 | / |\n| 页面标题 | 首页 |\n| 触发时间 | 2025-03-05 09:04:07 |\n| App 版本 | unknown |\n"
            "| Git Hash | abc123def |\n| 平台 | linux 12 |");
  EXPECT_EQ(versionReads, 1) << "the version text is read once";
  struct Title {
    const char* route;
    const char* title;
  };
  // A route without a title of its own just loses its slashes, so /a/b becomes ab.
  for (const Title& c : {Title{"/task-detail", "任务详情"}, Title{"/a/b", "ab"}, Title{"/profile", "我"}}) {
    EXPECT_EQ(bugPageTitle(c.route), c.title);
  }
}

TEST(AiTagGenerationTest, EveryChangePublishesANewSet) {
  AiTagGenerationNotifier ai;
  int changes = 0;
  QObject::connect(&ai, &StateNode::changed, [&] { ++changes; });
  ai.start("a");
  ai.start("a");
  EXPECT_EQ(ai.state(), std::set<std::string>{"a"});
  ai.done("never");
  EXPECT_EQ(ai.state(), std::set<std::string>{"a"});
  ai.done("a");
  EXPECT_TRUE(ai.state().empty());
  // Two starts, one done for an unknown id and one real done make 4, though only the first start
  // and the last done alter the set.
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace vostrel::app
