// The cockpit's widgets over its state: the painted ring, the workload bars and their keys, the
// today rows, and a card held for two seconds.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "app/screens/dashboard/cockpit_charts.h"
#include "app/screens/dashboard/cockpit_screen.h"
#include "app/screens/dashboard/owner_workload_section.h"
#include "app/services/op_log.h"
#include "app/ui/snackbar.h"
#include "app/widgets/long_press_countdown.h"
#include "tests/app/support/pick_tap.h"
#include "tests/app/dashboard/dashboard_fixture.h"

namespace vostrel::app::dashboard_test {

using namespace cockpit;

// Entries 1 and 3 out of a total of 4 give arcs of 90 and 270 degrees, so the colour changes at
// three o'clock. Every probe is compared as an exact colour, which is why each one lies well
// inside an arc and not on its edge.
TEST(CockpitChartsTest, TheRingPaintsEachShareClockwiseFromTwelve) {
  QImage image(80, 80, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The painter has a block of its own, so it is destroyed and painting has ended before the
    // pixels are read.
    QPainter p(&image);
    RingChart::paintRing(p, QRectF(0, 0, 80, 80), {{"甲", 1}, {"乙", 3}}, 4);
  }
  // The stroke runs 4 px in from the edge: twelve to three is the first entry, the rest the second.
  EXPECT_EQ(image.pixelColor(60, 11).rgb(), QColor::fromRgb(0xFF1A73E8).rgb()) << "upper right";
  // Both points lie 36 px from the centre (40, 40), on the middle of the stroke, and both belong
  // to the second entry's three quarters.
  EXPECT_EQ(image.pixelColor(4, 40).rgb(), QColor::fromRgb(0xFFEA4335).rgb()) << "nine o'clock";
  EXPECT_EQ(image.pixelColor(40, 76).rgb(), QColor::fromRgb(0xFFEA4335).rgb()) << "six o'clock";
  // This point is about 28 px from the centre, inside the stroke. A filled pie slice would colour
  // it, a ring leaves it white.
  EXPECT_EQ(image.pixelColor(20, 20).rgb(), QColor(Qt::white).rgb()) << "not joined to the centre";
}

// Two sets of options are compared: an absolute scale with a text for the empty case, and the
// default scale with a tap handler. Tap targets exist only with the handler.
TEST(CockpitChartsTest, WorkloadBarsKeepTheirKeysHeightsAndNote) {
  const QDate today(2026, 12, 16);
  // Hands back a copy of the label with this key, or nothing. An absent key can therefore be
  // asserted as well as a present one.
  auto keyed = [](const WorkloadChart& c, const QString& key) {
    for (const PaintedLabel& l : c.labels()) {
      if (l.key == key) return std::optional<PaintedLabel>(l);
    }
    return std::optional<PaintedLabel>();
  };
  WorkloadChart::Options absolute;
  absolute.absoluteScale = true;
  absolute.emptyText = QStringLiteral("该负责人在近三周内没有排期任务");
  WorkloadChart owner({{0, 10}, {1, 2.5}, {2, 0}, {3, 10}}, today, absolute);
  // The chart is never shown, so no layout gives it a size. It is set by hand before the label
  // rectangles are read.
  owner.resize(420, owner.sizeHint().height());
  // On the absolute scale 10 fills the 50 px: 2.5 gives 2.5 / 10 × 50 = 12.5, and 0 still gets a
  // stub of 4 px.
  EXPECT_DOUBLE_EQ(keyed(owner, "wl-bar-0")->rect.height(), 50);
  EXPECT_DOUBLE_EQ(keyed(owner, "wl-bar-1")->rect.height(), 12.5);
  EXPECT_DOUBLE_EQ(keyed(owner, "wl-bar-2")->rect.height(), 4);
  EXPECT_EQ(keyed(owner, "wl-bar-1")->text, "2.50");
  EXPECT_FALSE(keyed(owner, "wl-bar-tap-1")) << "no tap, no tap targets";
  EXPECT_FALSE(owner.findChild<QLabel*>("workload-overload-note")) << "exactly 10 is no overload";

  // An entry of 0 does not count as workload: with an empty text set, a chart of zeros alone shows
  // that text.
  WorkloadChart zeros({{4, 0}}, today, absolute);
  EXPECT_TRUE(zeros.empty());
  EXPECT_EQ(keyed(zeros, "wl-empty")->text, "该负责人在近三周内没有排期任务");

  std::optional<QDateTime> tapped;
  WorkloadChart::Options cockpitOptions;
  cockpitOptions.onDayTap = [&](const QDateTime& d) { tapped = d; };
  // Just above the limit of 10, so this one day brings both the overload note and the red bar.
  WorkloadChart cockpit({{15, 10.01}}, today, cockpitOptions);
  cockpit.resize(420, cockpit.sizeHint().height());
  EXPECT_FALSE(cockpit.empty()) << "without an empty text the rows are always drawn";
  // Day 3 is not in the data and its week has no other value, so there is no largest value to
  // scale by; the bar falls back to the 4 px stub. Day 15 is the highest of its week and gets the
  // full 50 px.
  EXPECT_DOUBLE_EQ(keyed(cockpit, "wl-bar-3")->rect.height(), 4) << "a week of zeros";
  EXPECT_DOUBLE_EQ(keyed(cockpit, "wl-bar-15")->rect.height(), 50);
  EXPECT_EQ(cockpit.barColour(15), QColor::fromRgb(0xFFEA4335));
  ASSERT_TRUE(cockpit.findChild<QLabel*>("workload-overload-note"));
  ASSERT_TRUE(keyed(cockpit, "wl-bar-tap-9"));
  QTest::mouseClick(&cockpit, Qt::LeftButton, {}, keyed(cockpit, "wl-bar-tap-9")->rect.center().toPoint());
  // The days do not count from today. With day 9 on Wednesday 16 December, day 0 is Monday 7
  // December, the start of the week before. The handler receives midnight of the tapped day.
  EXPECT_EQ(tapped, QDateTime(today, QTime(0, 0))) << "day 9 of a Wednesday is that Wednesday";
}

// Runs the whole screen on the real core, with its ways out replaced by hooks that record: opened
// tabs, snack texts and tasks sent to the editor. A test acts on a widget found by its object
// name, moves the manual clock and then reads these lists.
class CockpitScreenTest : public DashboardFixture {
 protected:
  // `pick`: the scope the app puts over its pages, installed before the page shows.
  std::unique_ptr<CockpitScreen> make(Observable<bool>* pick = nullptr) {
    // The screen gets pointers to fixture members. It is held by a local of the test body, so it
    // is gone before they are.
    CockpitScreenDeps d;
    d.model.container = &container;
    d.model.core = &core;
    d.model.settings = &settings;
    d.model.timers = &timers;
    d.model.hooks.openTasks = [this](const TabFilterRequest& r) { tabs.push_back(r); };
    d.model.hooks.snack = [this](const QString& text, bool) { snacks.push_back(text); };
    d.model.hooks.openTaskDetail = [](const Task&) { return Future<bool>::done(false); };
    d.model.hooks.openEditTask = [this](const Task& t) { edited.push_back(t); };
    auto s = std::make_unique<CockpitScreen>(std::move(d));
    if (pick) PickModeScope::install(s.get(), *pick);
    s->resize(480, 900);
    s->show();
    // Waits until the three loads have ended, whether well or badly: the tests of the failed page
    // come through here too.
    CockpitProviders& p = s->model().providers();
    EXPECT_TRUE(waitUntil([&] {
      return !p.stats.peek().loading && !p.settings.peek().loading && !p.reviewTagCount.peek().loading;
    }));
    return s;
  }
  ProviderContainer container;
  std::vector<TabFilterRequest> tabs;
  std::vector<QString> snacks;
  std::vector<Task> edited;
};

TEST_F(CockpitScreenTest, TodayRowsTickOnTheCoreAndCardsTapAndHold) {
  // Due today at 22:00. When the test runs later than that, the fixture also sets the start to the
  // due time.
  made("屏幕上的今日任务", std::nullopt, at(0, 22));
  auto s = make();
  ASSERT_TRUE(s->model().view().today && !s->model().view().today->rows.empty());
  // Takes the first row, which need not be the task made above, and copies it so that a refreshed
  // view cannot change it. The status check makes sure that the tick has something to change.
  const Task t = s->model().view().today->rows[0];
  ASSERT_NE(t.status(), TaskStatus::done);
  auto* tick = s->findChild<QAbstractButton*>(QString::fromStdString("today-tick-" + t.uuid()));
  ASSERT_TRUE(tick);
  tick->click();
  // The new status is read back from the core, not from the row, and polled because the write ends
  // after the click returns.
  ASSERT_TRUE(waitUntil([&] { return reread(t).status() == TaskStatus::done; }));

  QWidget* todayCard = s->findChild<QWidget*>("ctl-WoBKj7OHjB0MXnCZ");
  ASSERT_TRUE(todayCard);
  QTest::mouseClick(todayCard, Qt::LeftButton);
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].filter, "today");

  // Held: after the hold delay the header shows the ring; two seconds on the hold fires.
  s->model().providers().stats.setValue(nlohmann::json{{"overdue_count", 0}});
  QWidget* overdue = s->findChild<QWidget*>("ctl-nOb_CUV3gyxJ2b_P");
  ASSERT_TRUE(overdue);
  QTest::mousePress(overdue, Qt::LeftButton);
  // The first 1000 ms outlast the hold delay and start the countdown; the further 2100 ms outlast
  // its two seconds. The release comes only after that, and the one recorded tab is still the one
  // from the earlier tap.
  timers.advance(1000);
  EXPECT_TRUE(s->heldCountdown());
  EXPECT_TRUE(s->findChild<QWidget*>("cockpit-longpress-ring"));
  timers.advance(2100);
  QTest::mouseRelease(overdue, Qt::LeftButton);
  EXPECT_EQ(snacks, std::vector<QString>{"当前没有逾期任务"});
  EXPECT_EQ(tabs.size(), 1u) << "a completed hold is no tap";
}

TEST_F(CockpitScreenTest, TheHeldTitleCreatesAnInboxTaskAndOpensItForEditing) {
  auto s = make();
  QWidget* title = s->findChild<QWidget*>("ctl-CC9W7bo5zqlhonyR");
  ASSERT_TRUE(title);
  QTest::mouseClick(title, Qt::LeftButton);
  // Longer than the hold delay and the countdown together, so a timer left running by the click
  // would have fired by now.
  timers.advance(5000);
  EXPECT_TRUE(edited.empty()) << "a tap creates nothing";

  QTest::mousePress(title, Qt::LeftButton);
  timers.advance(1000);
  EXPECT_TRUE(s->findChild<QWidget*>("titleRing")) << "the countdown stands beside the title";
  timers.advance(2100);
  QTest::mouseRelease(title, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !edited.empty(); }));
  ASSERT_EQ(edited.size(), 1u);
  // Read back by its id, so that title and parent are those the core has stored.
  const Task made = reread(edited[0]);
  EXPECT_EQ(made.title(), "新任务");
  ASSERT_TRUE(made.parentTaskUuid());
  const std::optional<Task> inbox = StartedCore::value(tasks.getTask(TraceContext::create(), *made.parentTaskUuid()));
  ASSERT_TRUE(inbox);
  EXPECT_FALSE(inbox->parentTaskUuid()) << "the new task lies in the inbox, the root";
}

TEST_F(CockpitScreenTest, InPickModeTheTitleAndCardsCopyTheirIdsInsteadOfActing) {
  // The snack bar's timers are static state and point into this fixture, so the test sets them
  // back to null at its end.
  SnackBarHost::setTimers(&timers);
  // Declared before the screen, which keeps a reference to it through the scope; locals are
  // destroyed in reverse order.
  Observable<bool> picking(false);
  auto s = make(&picking);
  // The clipboard is shared by the whole process. Text left from before would spoil the check that
  // nothing was copied.
  QGuiApplication::clipboard()->clear();
  // Off: a card acts and nothing is copied.
  QWidget* today = s->findChild<QWidget*>("ctl-WoBKj7OHjB0MXnCZ");
  // The card is registered as a pick target even while the mode is off; the observable alone
  // decides what a tap does.
  ASSERT_TRUE(today && testing::pickTargetOf(today));
  ASSERT_TRUE(testing::pickTap(today));
  EXPECT_EQ(tabs.size(), 1u);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

  // Switches the screen that is already open, with no rebuild.
  picking.set(true);
  struct Case {
    const char* control;
    const char* label;
  } cases[] = {{"ctl-CC9W7bo5zqlhonyR", "页标题"},
               {"ctl-WoBKj7OHjB0MXnCZ", "统计卡-今日截止"},
               {"ctl-nOb_CUV3gyxJ2b_P", "统计卡-已逾期"},  // a card with a hold
               {"ctl-IZm8wMuY6KUW5sWJ", "统计卡-回顾标签"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    QWidget* control = s->findChild<QWidget*>(c.control);
    ASSERT_TRUE(control);
    ASSERT_TRUE(testing::pickTap(control));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.control);
    QLabel* bar = SnackBarHost::of(s.get()).current();
    ASSERT_TRUE(bar);
    // For the first case this reads 已复制 ctl-CC9W7bo5zqlhonyR（页标题 · 面板）: the id, then the control's
    // label and the page's.
    EXPECT_EQ(bar->text(), QString("已复制 ") + c.control + "（" + c.label + " · 面板）");
    // Lets this bar expire, so the next round cannot find the old one as the current bar.
    timers.advance(3000);
  }
  EXPECT_EQ(tabs.size(), 1u) << "no card acted";
  EXPECT_TRUE(edited.empty());

  // Space no control takes: the page says so.
  QWidget* page = s->findChild<QWidget*>("pickMissAbsorber");
  ASSERT_TRUE(page);
  QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() - 2, page->height() - 2));
  ASSERT_TRUE(SnackBarHost::of(s.get()).current());
  EXPECT_EQ(SnackBarHost::of(s.get()).current()->text(), "此处未登记控件");
  picking.set(false);
  timers.advance(3000);
  SnackBarHost::setTimers(nullptr);
}

TEST_F(CockpitScreenTest, TheFailedPageShowsOnlyItsText) {
  // Must run before make(): the failing provider has to stand under this name when the screen asks
  // for it.
  container.get<AsyncProvider<nlohmann::json>>("cockpitStats", [] {
    return std::make_unique<AsyncProvider<nlohmann::json>>(
        [] { return Future<nlohmann::json>::done(std::unexpected(CoreError::plain("<b>坏了</b>"))); });
  });
  auto s = make();
  auto* failed = s->findChild<QLabel*>("cockpit-failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(), "加载失败: <b>坏了</b>");
  // QLabel::text() returns the raw string in any format, so the text check alone would pass even
  // if the tags were rendered. Plain text is what keeps an error message from being read as
  // markup.
  EXPECT_EQ(failed->textFormat(), Qt::PlainText);
  EXPECT_FALSE(s->findChild<QWidget*>("cockpit-sections"));
}

TEST_F(CockpitScreenTest, TheFailedPageRetriesFromItsButton) {
  int loads = 0;
  container.get<AsyncProvider<nlohmann::json>>("cockpitStats", [&loads] {
    return std::make_unique<AsyncProvider<nlohmann::json>>([&loads] {
      ++loads;
      // A plain error reaches the label word for word, as in the test above; of this one the
      // transport detail must stay out.
      return Future<nlohmann::json>::done(std::unexpected(CoreError::rpc("Stats: dial tcp: i/o timeout", "RPC_ERROR")));
    });
  });
  auto s = make();
  // Opening the page loads exactly once, so the second load below can be put down to the button.
  ASSERT_EQ(loads, 1);
  auto* failed = s->findChild<QLabel*>("cockpit-failed");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->text().contains("dial tcp")) << failed->text().toStdString();
  auto* retry = s->findChild<QPushButton*>("cockpit-retry");
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->text(), "重试");
  retry->click();
  EXPECT_TRUE(waitUntil([&] { return loads == 2; }));
}

}  // namespace vostrel::app::dashboard_test

namespace vostrel::app::dashboard_test {

class OwnerWorkloadTest : public DashboardFixture {};

TEST_F(OwnerWorkloadTest, AQuickAnswerNeverStartsTheIslandAndOnlyTheLastRetryCounts) {
  OwnerWorkloadSection section(core, timers, "no-such-teammate");
  section.show();
  EXPECT_TRUE(section.loading());
  // The real core answers here while the manual clock stands still, so the 200 ms before the
  // island can never run out.
  ASSERT_TRUE(waitUntil([&] { return !section.loading(); }));
  EXPECT_EQ(section.island().state(), StatusIslandState::idle) << "answered before 200 ms of the manual clock";
  EXPECT_FALSE(section.failed());
  auto* chart = section.findChild<WorkloadChart*>("workload-chart");
  ASSERT_TRUE(chart);
  EXPECT_TRUE(chart->empty()) << "\"该负责人在近三周内没有排期任务\"";

  // Two loads at once: the first answer comes back under an outdated counter and is dropped.
  section.load();
  section.load();
  // The clock moves before the wait below lets the answers in, so the delay runs out while the
  // section is still loading.
  timers.advance(OwnerWorkloadSection::kIslandDelayMs);
  EXPECT_EQ(section.island().state(), StatusIslandState::running) << "a load slower than 200 ms shows the island";
  ASSERT_TRUE(waitUntil([&] { return !section.loading(); }));
  EXPECT_EQ(section.island().state(), StatusIslandState::idle) << "never a tick or a cross";
}

}  // namespace vostrel::app::dashboard_test
