/*
 * Exercises the small shared controls with real mouse events and a hand-driven clock, so holds,
 * rings, snack bars, guide animations, tip rotation and spinners are checked at exact milliseconds
 * without waiting. The fixture owns the timers and the parent window, and its TearDown undoes the
 * process-wide overrides that tests set. Pure helpers such as ringNumber and pressProgress are
 * checked from tables beside the widgets that show them. Settings go through the real
 * SettingsStore over an in-memory backend, so a snooze written by one banner can be read by the
 * next.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

#include <map>

#include "app/core_bridge/app_logger.h"
#include "app/ui/snackbar.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/balance_entry_button.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/review_setup_guide.h"
#include "app/widgets/small_tiles.h"
#include "app/widgets/tip_banner.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 600);
    window.show();
    SnackBarHost::setTimers(&timers);
  }
  void TearDown() override {
    // These settings are static and outlive the test. The timers pointer refers to a fixture
    // member, and a test's console writer may capture its locals, so both must be cleared before
    // the next test runs.
    SnackBarHost::setTimers(nullptr);
    AppLogger::setConsoleWriter(nullptr);
    MotionPreference::overrideForTests(std::nullopt);
  }
  // Read from the platform's style hints, so the tests hold for whatever press-and-hold interval
  // is configured.
  int holdMs() const { return QGuiApplication::styleHints()->mousePressAndHoldInterval(); }

  // Declared before the window so that it is destroyed after it: child widgets that still use the
  // timers go first.
  testing::ManualTimers timers;
  QWidget window;
};

// Turns the countdown's callbacks into a list of words, so a test can compare both which ones
// fired and in what order. The callbacks capture this, so the probe has to outlive the widget it
// is given to.
struct CountdownProbe {
  std::vector<std::string> events;
  LongPressCountdownOptions options(std::int64_t durationMs) {
    LongPressCountdownOptions o;
    o.durationMs = durationMs;
    o.onTap = [this] { events.push_back("tap"); };
    o.onComplete = [this] { events.push_back("complete"); };
    o.onCountdownChanged = [this](bool running, CountdownController&) {
      events.push_back(running ? "started" : "stopped");
    };
    return o;
  }
};

TEST_F(ControlsTest, AFullHoldFiresOnceAndAnEarlyReleaseCancels) {
  CountdownProbe probe;
  auto* child = new QLabel(QStringLiteral("复制编号"));
  child->setObjectName("holdTarget");
  LongPressCountdown hold(child, timers, probe.options(2000), &window);
  hold.resize(120, 40);
  hold.show();

  QTest::mousePress(child, Qt::LeftButton);
  // The countdown starts only after the press-and-hold interval, so a full hold takes holdMs()
  // plus the 2000 ms duration.
  timers.advance(holdMs());
  EXPECT_TRUE(hold.controller().running());
  timers.advance(2000);
  QTest::mouseRelease(child, Qt::LeftButton);
  // The stop is reported before the completion, and the release that follows adds no tap.
  EXPECT_EQ(probe.events, (std::vector<std::string>{"started", "stopped", "complete"}));
  EXPECT_EQ(hold.controller().value(), 0.0);

  probe.events.clear();
  QTest::mousePress(child, Qt::LeftButton);
  // 1000 ms into a 2000 ms countdown gives a value of 0.5.
  timers.advance(holdMs() + 1000);
  EXPECT_NEAR(hold.controller().value(), 0.5, 0.01);
  QTest::mouseRelease(child, Qt::LeftButton);
  EXPECT_EQ(probe.events, (std::vector<std::string>{"started", "stopped"}));
  EXPECT_EQ(hold.controller().value(), 0.0);
  timers.advance(5000);
  // A cancelled hold must leave no timer behind, or it could still complete after the finger has
  // gone.
  EXPECT_EQ(timers.pending(), 0u);

  probe.events.clear();
  QTest::mouseClick(child, Qt::LeftButton);
  EXPECT_EQ(probe.events, (std::vector<std::string>{"tap"}));
}

TEST_F(ControlsTest, TheRingCountsOnATwoSecondScale) {
  CountdownProbe probe;
  auto* child = new QLabel(QStringLiteral("统计"));
  // The countdown lasts 1500 ms, yet the ring still starts at 2: the number depends on the
  // fraction done, not on the seconds left.
  LongPressCountdown hold(child, timers, probe.options(1500), &window);
  hold.show();
  QWidget* ring = LongPressCountdown::buildRing(hold.controller(), true, 20, 2, &window);
  EXPECT_EQ(ring->size(), QSize(20, 20));
  QTest::mousePress(child, Qt::LeftButton);
  timers.advance(holdMs());
  // 740 / 1500 is about 0.493, just under half, so the ring reads 2. The next 20 ms bring it to
  // 760 / 1500, about 0.507, and it reads 1.
  timers.advance(740);
  EXPECT_EQ(ringNumber(hold.controller().value()), 2);
  timers.advance(20);
  EXPECT_EQ(ringNumber(hold.controller().value()), 1);
  struct Case {
    double value;
    int number;
  };
  // The number changes exactly at the half: 0.5 already reads 1, and only a finished countdown
  // reads 0.
  for (const Case& c : {Case{0, 2}, Case{0.49, 2}, Case{0.5, 1}, Case{0.99, 1}, Case{1.0, 0}}) {
    EXPECT_EQ(ringNumber(c.value), c.number) << c.value;
  }
  QTest::mouseRelease(child, Qt::LeftButton);
}

TEST_F(ControlsTest, SnackBarsLogThenShowInTheirStyle) {
  std::vector<std::string> lines;
  AppLogger::setConsoleWriter([&](const std::string& line) { lines.push_back(line); });
  struct Case {
    // A function pointer lets the three styles run through the same checks.
    void (*show)(QWidget*, const QString&, SnackBarOptions);
    const char* logged;
    const char* background;  // empty: the host's own
    std::int64_t durationMs;
  };
  const Case cases[] = {
      {showSuccessSnackBar, "[SNACKBAR] style=success text=\"已复制\"", "c8e6c9", 1000},
      {showErrorSnackBar, "[SNACKBAR] style=error text=\"已复制\"", "d32f2f", 4000},
      {showAppSnackBar, "[SNACKBAR] style=plain text=\"已复制\"", "", 4000},
  };
  for (const Case& c : cases) {
    lines.clear();
    SnackBarOptions options;
    // Only the 1000 ms row passes a duration. The 4000 ms rows leave the options alone and so
    // check the default.
    if (c.durationMs != 4000) options.durationMs = c.durationMs;
    c.show(&window, QStringLiteral("已复制"), options);
    // The log line is written by the time the call returns, before any timer has advanced.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
    QLabel* bar = SnackBarHost::of(&window).current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("已复制"));
    // The fill is the whole bar's, behind its role icon and its text.
    QWidget* whole = SnackBarHost::of(&window).bar();
    ASSERT_NE(whole, nullptr);
    EXPECT_NE(whole->findChild<QWidget*>("snackBarIcon"), nullptr);
    if (*c.background) {
      EXPECT_TRUE(whole->styleSheet().contains(c.background, Qt::CaseInsensitive)) << whole->styleSheet().toStdString();
    }
    // Pins the lifetime to the millisecond: still up at duration minus one, gone at the duration.
    // It also leaves the host empty for the next row.
    timers.advance(c.durationMs - 1);
    EXPECT_NE(SnackBarHost::of(&window).current(), nullptr);
    timers.advance(1);
    EXPECT_EQ(SnackBarHost::of(&window).current(), nullptr);
  }
}

TEST_F(ControlsTest, TilesAndPanelButtons) {
  int taps = 0;
  MsgBoxEntryTile tile(0, [&] { ++taps; }, &window);
  tile.resize(360, 48);
  tile.show();
  // The first pair spells out its type, and the bare braces after it take the same one.
  for (auto [count, dot] : {std::pair{0, false}, {1, true}, {27, true}}) {
    tile.setUnreadCount(count);
    EXPECT_EQ(tile.dotShown(), dot) << count;
  }
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(100, 20));
  EXPECT_EQ(taps, 1);

  PanelActionButton fix(QStringLiteral("修复"), [&] { ++taps; }, true, false, &window);
  fix.show();
  QTest::mouseClick(&fix, Qt::LeftButton);
  // The button does not react at first, so the count stays at the tile's one tap until
  // setEnabled(true).
  EXPECT_EQ(taps, 1);
  fix.setEnabled(true);
  QTest::mouseClick(&fix, Qt::LeftButton);
  EXPECT_EQ(taps, 2);
}

TEST_F(ControlsTest, GuidePressProgressAndReducedMotion) {
  struct Case {
    double v;
    double progress;
  };
  // Progress climbs over the first 0.35 of the cycle and then drops to 0 for the rest: 0.175 /
  // 0.35 is 0.5 and 0.3499 / 0.35 is about 0.9997, while 0.35 itself is already 0.
  for (const Case& c : {Case{0, 0}, Case{0.175, 0.5}, Case{0.3499, 0.9997}, Case{0.35, 0}, Case{0.99, 0}}) {
    EXPECT_NEAR(pressProgress(c.v), c.progress, 0.001) << c.v;
  }
  int clicks = 0;
  auto* card = new QPushButton(QStringLiteral("回顾"));
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  QObject::connect(card, &QPushButton::clicked, [&] { ++clicks; });
  {
    ReviewSetupGuide guide(QStringLiteral("点此设置回顾范围"), QColor(0xFF7B1FA2), card, timers, &window);
    guide.resize(200, 120);
    guide.show();
    // Lays the children out now, since childAt() below depends on their final geometry.
    guide.layout()->activate();
    EXPECT_TRUE(guide.animating());
    // A cycle lasts 1600 ms, so 280 ms is 280 / 1600 = 0.175. Another 1600 ms is one full lap and
    // comes back to the same value.
    timers.advance(280);
    EXPECT_NEAR(guide.cycleValue(), 0.175, 0.011);
    timers.advance(1600);
    EXPECT_NEAR(guide.cycleValue(), 0.175, 0.011);
    // The hint never takes a touch: the press mark's corner and the bubble find the card.
    for (QPoint at : {QPoint(182, 108), QPoint(100, 40)}) {
      QWidget* hit = guide.childAt(at);
      EXPECT_EQ(hit, card);
      // The click position must be in the card's own coordinates, so the guide's point is mapped
      // first.
      if (hit) QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&guide, at));
    }
    EXPECT_EQ(clicks, 2);
  }
  // The guide has just been destroyed at the end of its block, and its animation timer must have
  // gone with it.
  EXPECT_EQ(timers.pending(), 0u);
  // Set before the next guide is built, which then never animates and stays at cycle value 0.
  MotionPreference::overrideForTests(false);
  ReviewSetupGuide still(QStringLiteral("点此设置标签条件"), QColor(0xFF00897B), new QLabel("卡片"), timers, &window);
  still.show();
  EXPECT_FALSE(still.animating());
  EXPECT_EQ(still.cycleValue(), 0.0);
  // A guide frozen at a point of its cycle stays there when it is shown again.
  still.freezeAt(0.175);
  still.hide();
  still.show();
  EXPECT_EQ(still.cycleValue(), 0.175);
  EXPECT_FALSE(still.animating());
}

// Settings kept in memory behind the real settings store.
class MemorySettings final : public SettingsBackend {
 public:
  std::map<std::string, std::string> values;
  // Each call answers with a future that is already done, so the store's reads and writes finish
  // without an event loop.
  Future<std::map<std::string, std::string>> fetchAll() override { return Future<std::map<std::string, std::string>>::done(values); }
  Future<std::optional<std::string>> fetchOne(const std::string& key) override {
    auto it = values.find(key);
    // A missing key answers nullopt rather than an empty string, which keeps "never set" distinct.
    return Future<std::optional<std::string>>::done(it == values.end() ? std::nullopt : std::optional(it->second));
  }
  Future<Unit> put(const std::string& key, const std::string& value) override {
    values[key] = value;
    return Future<Unit>::done(ok());
  }
};

TEST_F(ControlsTest, TipBannerSnoozeAndRotation) {
  // The banner reads its time from a callback, so this fixed value decides every snooze
  // comparison.
  constexpr std::int64_t kNow = 1'765'000'000'000;
  struct Case {
    const char* stored;  // null: unset
    bool shows;
  };
  // The stored value is the time the snooze ends. Equal to kNow it has run out and the banner
  // shows; one millisecond later it still hides. Unset or non-numeric text such as "abc" and "12x"
  // hides nothing.
  const Case cases[] = {{nullptr, true}, {"abc", true}, {"1765000000000", true}, {"1765000000001", false},
                        {"12x", true}};
  for (const Case& c : cases) {
    // A fresh backend and store for each row keep one snooze from leaking into the next. The
    // backend comes first because the store refers to it.
    MemorySettings backend;
    if (c.stored) backend.values[kTipSnoozeKey] = c.stored;
    SettingsStore store(backend, [] { return 1; });
    TipBanner banner({std::nullopt, std::nullopt, store.reader(), store.writer(), &timers, [] { return kNow; }, 0},
                     &window);
    EXPECT_EQ(banner.bannerVisible(), c.shows) << (c.stored ? c.stored : "unset");
    // A hidden banner must not keep rotating either.
    EXPECT_EQ(banner.rotating(), c.shows);
  }

  MemorySettings backend;
  SettingsStore store(backend, [] { return 1; });
  {
    TipBanner banner({std::nullopt, std::nullopt, store.reader(), store.writer(), &timers, [] { return kNow; }, 3},
                     &window);
    EXPECT_FALSE(banner.findChild<QWidget*>("tip_banner_dots")->isHidden());
    // The banner starts at index 3, so 5000 ms moves it to 4 and the next 5000 ms wrap it to 0:
    // the default list holds five tips.
    timers.advance(5000);
    EXPECT_EQ(banner.currentIndex(), 4);
    timers.advance(5000);
    EXPECT_EQ(banner.currentIndex(), 0);
    banner.closeBanner();
    auto* dialog = window.findChild<QDialog*>("tipSnoozeDialog");
    ASSERT_NE(dialog, nullptr);
    // Rotation pauses while the snooze question is open.
    EXPECT_FALSE(banner.rotating());
    dialog->findChild<QPushButton*>("snooze-2")->click();
    // The choice stores an end time, not a length: 604,800,000 ms is seven days after kNow.
    EXPECT_EQ(backend.values[kTipSnoozeKey], std::to_string(kNow + 604'800'000));
    EXPECT_FALSE(banner.bannerVisible());
  }
  // Another banner under the same key stays hidden from its creation.
  TipBanner chat({QStringList{QStringLiteral("一条")}, std::nullopt, store.reader(), store.writer(), &timers,
                  [] { return kNow + 1000; }, std::nullopt},
                 &window);
  // Its clock is only one second later, well inside the seven days, and it reads the snooze from
  // the shared store.
  EXPECT_FALSE(chat.bannerVisible());
  TipBanner picker({QStringList{QStringLiteral("按住标签 2 秒查看详情")}, "tip_banner_snooze_until_tag_picker",
                    store.reader(), store.writer(), &timers, [] { return kNow; }, std::nullopt},
                   &window);
  // Its own key has no snooze stored, so it shows. With a single tip there is nothing to rotate
  // and no dots to draw.
  EXPECT_TRUE(picker.bannerVisible());
  EXPECT_FALSE(picker.rotating());
  EXPECT_TRUE(picker.findChild<QWidget*>("tip_banner_dots")->isHidden());
}

// The balance entry's three states (and the fourth, nothing): what it reads, what a tap does,
// and a spinner that turns only while motion is allowed.
TEST_F(ControlsTest, BalanceEntryShowsTheAmountASpinnerOrARetry) {
  DeepSeekBalance usd;
  usd.totalBalance = "12.50";
  usd.currency = "USD";
  DeepSeekBalance other;
  other.totalBalance = "3.00";
  other.currency = "EUR";
  struct Case {
    const char* name;
    BalanceEntryState state;
    BalanceEntryButton::Look look;
    QString text;
    QString accessible;
    int opens;
    int retries;
  };
  const Case cases[] = {
      {"amount", {usd, false, {}}, BalanceEntryButton::Look::amount, "$12.50 ›", "AI 余额 $12.50，点击查看明细", 1, 0},
      // A balance wins over a loading flag and an old error; other currencies read "¥".
      {"amount while loading", {other, true, QStringLiteral("超时")}, BalanceEntryButton::Look::amount, "¥3.00 ›",
       "AI 余额 ¥3.00，点击查看明细", 1, 0},
      {"loading", {{}, true, QStringLiteral("超时")}, BalanceEntryButton::Look::loading, "", "AI 余额查询中", 0, 0},
      {"failed", {{}, false, QStringLiteral("<b>503</b>")}, BalanceEntryButton::Look::failed, "查询失败 ›",
       "查询失败，点击重试", 0, 1},
      {"nothing", {{}, false, {}}, BalanceEntryButton::Look::none, "", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int opens = 0, retries = 0;
    BalanceEntryButton b(c.state, [&] { ++opens; }, [&] { ++retries; }, &timers, &window);
    b.show();
    EXPECT_EQ(b.look(), c.look);
    EXPECT_EQ(b.text(), c.text);
    EXPECT_EQ(b.accessibleName(), c.accessible);
    // Checked in every state, so the failure's message, markup included, does not turn up as a
    // tooltip.
    EXPECT_TRUE(b.toolTip().isEmpty());
    if (c.look == BalanceEntryButton::Look::loading) {
      EXPECT_EQ(b.sizeHint(), QSize(15, 15));
    }
    if (c.look == BalanceEntryButton::Look::none) {
      EXPECT_EQ(b.sizeHint(), QSize(0, 0));
    }
    // Aims at the middle of the size hint, which is the spinner's or text's own area. With nothing
    // to show the hint is 0 by 0, the click lands at the origin and neither callback may run.
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(b.sizeHint().width() / 2, b.sizeHint().height() / 2));
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(retries, c.retries);
  }

  for (bool motion : {true, false}) {
    SCOPED_TRACE(motion ? "motion" : "reduced motion");
    MotionPreference::overrideForTests(motion);
    BalanceEntryButton spinner({{}, true, {}}, {}, {}, &timers, &window);
    spinner.show();
    timers.advance(240);
    // 240 ms turn the spinner by 90 degrees, a full turn in 960 ms; with reduced motion it stays
    // at 0.
    EXPECT_EQ(spinner.spinnerAngle(), motion ? 90 : 0);
    spinner.hide();
    timers.advance(240);
    // The angle must not move while the button is hidden, so the second 240 ms change nothing.
    EXPECT_EQ(spinner.spinnerAngle(), motion ? 90 : 0);
  }
}

}  // namespace
}  // namespace vostrel::app
