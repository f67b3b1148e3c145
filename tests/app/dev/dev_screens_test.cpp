// The developer mode screen runs the table's actions one flag per position; the lab's report
// bounds are calendar midnights; the floating ball, the shake and the quick tools.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleHints>
#include <QTest>

#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/screens/dev/dev_mode_screen.h"
#include "app/services/op_log.h"
#include "app/ui/navigator.h"
#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/widgets/dev_actions/dev_action_button.h"
#include "app/widgets/dev_overlays/dev_marks.h"
#include "app/widgets/dev_overlays/dev_overlays.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/long_press_countdown.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/zone_scope.h"

namespace vostrel::app::dev_screens_test {

// Backs the screen, lab and overlay tests. Time in it is manual: snack bars and whatever is handed
// &timers move on only when a test calls timers.advance(), so delays are checked to the
// millisecond without waiting.
class SnackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(420, 800);
    window.show();
    // The setting is static and points into this fixture, so TearDown has to take it back before
    // the timers member dies; otherwise the next snack bar in the process would use a dangling
    // pointer.
    SnackBarHost::setTimers(&timers);
  }
  void TearDown() override {
    SnackBarHost::setTimers(nullptr);
    // Pick mode is process-wide as well: left on by one test, it would change button and ball
    // colours in the next.
    PickMode::reset();
  }
  // No bar reads as an empty string, so comparing with "" asserts that the bar has gone.
  QString snack() {
    QLabel* bar = SnackBarHost::of(&window).current();
    return bar ? bar->text() : QString();
  }
  QWidget window;
  testing::ManualTimers timers;
};

using DevModeScreenTest = SnackFixture;

TEST_F(DevModeScreenTest, ARunningActionIgnoresTapsWhileAnotherStartsAndAFailureNamesItsAction) {
  // No core, as in the fallback: backup fails at once with its own message.
  auto* screen = new DevModeScreen(DevActionEnv{}, {}, &window);
  screen->resize(420, 800);
  screen->show();
  EXPECT_EQ(screen->findChildren<DevActionButton*>().size(), 20);
  // The failure comes within the click itself, so both the message and the cleared flag can be
  // checked without a turn of the event loop.
  screen->button(5)->click();
  EXPECT_EQ(snack(), "备份数据失败: Core 未初始化");
  EXPECT_FALSE(screen->state().running(5));

  // An action that waits: its flag holds, a second tap starts nothing, another action runs.
  testing::FakeFilePicker files;
  // Still no core, but a file chooser: restore gets as far as asking for a file and then waits for
  // the answer.
  DevActionEnv env;
  env.files = &files;
  auto* waiting = new DevModeScreen(env, {}, &window);
  waiting->button(6)->click();  // restore opens the file chooser
  EXPECT_TRUE(waiting->state().running(6));
  EXPECT_TRUE(waiting->button(6)->busy());
  EXPECT_EQ(waiting->button(6)->shownLabel(), "恢复数据中...");
  waiting->button(6)->click();
  // One request after two clicks shows that the second tap was dropped, not queued.
  EXPECT_EQ(files.requests.size(), 1u);
  // Backup starts and fails while restore waits. Its end must clear flag 5 alone; one flag shared
  // by the table would lose restore's running state here.
  waiting->button(5)->click();
  EXPECT_TRUE(waiting->state().running(6));
  // The chooser's answer arrives through the event loop, so restore cannot finish before this
  // point and the checks above see it still running.
  QTest::qWait(0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(waiting->state().running(6));
  EXPECT_FALSE(waiting->button(6)->busy());
}

TEST_F(DevModeScreenTest, UiPickTurnsOnlyItsOwnButtonGreen) {
  auto* screen = new DevModeScreen(DevActionEnv{}, {}, &window);
  // Taken before the tap, so that the comparison below shows the neighbouring button was not
  // repainted along with button 12.
  const QColor before = screen->button(13)->fill();
  screen->button(12)->click();
  EXPECT_TRUE(PickMode::active().value());
  EXPECT_EQ(snack(), "UI 拾取已开启 —— 点控件复制它的注册码");
  EXPECT_EQ(screen->button(12)->fill(), QColor(0x28, 0xA7, 0x45));
  EXPECT_EQ(screen->button(13)->fill(), before);
  EXPECT_EQ(screen->button(5)->fill(), QColor(0x28, 0xA7, 0x45));  // backup is green of its own
  screen->button(12)->click();
  EXPECT_EQ(screen->button(12)->fill(), QColor(0x6C, 0x75, 0x7D));
}

// Both pages' titles are the new-task shortcut on the real core: held 2 s they make "新任务" in
// the inbox and open it for editing, with the ring beside them meanwhile; released sooner, nothing.
TEST_F(DevModeScreenTest, HoldingEitherPageTitleTwoSecondsMakesAnInboxTaskAndOpensIt) {
  // Both pages run against this one core, and a task made in the first case is still there in the
  // second. The checks therefore compare with a count taken at the start of each case, not with a
  // fixed number.
  CoreService& core = testing::StartedCore::get();
  TaskFacade tasks(core);
  // Counts the tasks by title. A failed call gives -1, which no real count can be.
  auto made = [&] {
    auto all = testing::StartedCore::wait(tasks.getTasks(TraceContext::create()));
    return all ? std::count_if(all->begin(), all->end(), [](const Task& t) { return t.title() == "新任务"; }) : -1;
  };
  DevActionEnv env;
  env.core = &core;
  env.timers = &timers;
  LabDeps lab;
  lab.core = &core;
  lab.timers = &timers;
  struct Case {
    const char* name;
    PageBuilder make;
  };
  const std::vector<Case> cases{
      {"developer mode", [env] { return static_cast<QWidget*>(new DevModeScreen(env)); }},
      {"lab", [lab] { return static_cast<QWidget*>(new LabScreen(lab)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is the parent but the unique_ptr is the owner: when a case ends, the deleted
    // stack takes itself off the window's children, so it is not deleted a second time.
    auto stack = std::make_unique<QStackedWidget>(&window);  // outlives the navigator
    stack->resize(window.size());
    stack->show();
    Navigator nav(stack.get(), [](const Route&) { return new QWidget; });
    (void)nav.push(Route::build(c.make, QStringLiteral("/dev")));
    QWidget* screen = nav.topWidget();
    ASSERT_TRUE(screen);
    // The press goes to the inner label, while the ring is read from the surrounding
    // GlobalNewTaskTitle; both must be there or the checks below would dereference null.
    auto* title = screen->findChild<QLabel*>("pageTitle");
    auto* hold = screen->findChild<GlobalNewTaskTitle*>();
    ASSERT_TRUE(title && hold);
    EXPECT_EQ(title->text(), c.name == std::string("lab") ? "实验室" : "开发者模式");
    const auto before = made();

    QTest::mousePress(title, Qt::LeftButton);
    // Long enough for the hold to be recognised and the ring to show, too short for the ring to
    // fill, so the release has a running countdown to cancel.
    timers.advance(1500);
    EXPECT_TRUE(hold->ring());
    QTest::mouseRelease(title, Qt::LeftButton);
    EXPECT_FALSE(hold->ring());
    // Well past the moment the ring would have filled: a countdown that survived the release would
    // make its task here.
    timers.advance(3000);
    EXPECT_EQ(made(), before) << "released after 1.5 s";
    EXPECT_EQ(nav.depth(), 1);

    // The ring starts once the press is recognised as a hold and then runs 2 s.
    const int recognised = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    QTest::mousePress(title, Qt::LeftButton);
    // 1900 ms into the ring, 100 ms short of full. The next advance of 200 ms ends 100 ms past it.
    // The platform's hold interval is read and not assumed, since it can differ.
    timers.advance(recognised + 1900);
    EXPECT_EQ(made(), before) << "the ring is not full yet";
    timers.advance(200);
    // The manual clock only starts the creation; the real core answers in real time. Both
    // conditions are needed: creation has ended and the edit page has been pushed.
    ASSERT_TRUE(testing::waitUntil([&] { return !inboxTaskCreationRunning() && nav.depth() == 2; }));
    // Released only after the task exists, so the count below also shows that the lift adds no
    // second one.
    QTest::mouseRelease(title, Qt::LeftButton);
    EXPECT_EQ(made(), before + 1);
    EXPECT_EQ(nav.top().name, "/edit-task");
  }
}

// Reads the date as local time, so the result depends on the zone in force: call it only while the
// test's ZoneScope is alive.
std::int64_t at(QDate d, const char* zoneless = nullptr) {
  (void)zoneless;
  return QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch();
}

// Report bounds: local midnights, the end the midnight after the last day, also across a clock change.
TEST(LabBoundsTest, BoundsAreCalendarMidnights) {
  // Must come before the cases are built, because the bounds and the expected times both depend on
  // the local zone.
  testing::ZoneScope berlin("Europe/Berlin");
  const QDate today(2026, 3, 29);  // Sunday; clocks go forward at 02:00
  const QDate thisMonday(2026, 3, 23);
  struct Case {
    const char* name;
    ReportBounds bounds;
    QDate start, end;
    const char* kind;
  };
  // The end is exclusive: a week starting on the 23rd ends at midnight on the 30th. The week that
  // starts after today gets the planned kind, while those starting on or before today get the
  // completed kind.
  const std::vector<Case> cases{
      {"daily on the short day", dailyReportBounds(today), today, QDate(2026, 3, 30), "completed_leaf"},
      {"this week", weeklyReportBounds(thisMonday, today), thisMonday, QDate(2026, 3, 30), "completed_leaf"},
      {"last week", weeklyReportBounds(QDate(2026, 3, 16), today), QDate(2026, 3, 16), thisMonday, "completed_leaf"},
      {"next week", weeklyReportBounds(QDate(2026, 3, 30), today), QDate(2026, 3, 30), QDate(2026, 4, 6), "planned_leaf"},
      {"one single day", rangeReportBounds(today, today), today, QDate(2026, 3, 30), "completed_leaf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bounds, (ReportBounds{at(c.start), at(c.end), c.kind}));
  }
  // The day loses the hour between 02:00 and 03:00. A bound computed as start plus 24 hours would
  // land at 01:00 on the 30th and take in an hour of the next day.
  EXPECT_EQ(dailyReportBounds(today).end - dailyReportBounds(today).start, 23 * 3600 * 1000);
}

using LabTest = SnackFixture;

TEST_F(LabTest, ExportsReportTheirMessagesAndAClosedScreenShowsNothing) {
  // Both exporters record here, so its size tells whether an export was really started.
  std::vector<ReportBounds> asked;
  Promise<BatchShareResult> answer;
  LabDeps d;
  d.today = [] { return QDate(2026, 3, 5); };
  d.daily = [&](const ReportBounds& b) {
    asked.push_back(b);
    return answer.future();
  };
  // Answers at once with a start date and no end date, the half-filled range that the screen has
  // to turn down.
  d.pickRange = [](QWidget*) {
    using Pair = std::pair<std::optional<QDate>, std::optional<QDate>>;
    return Future<std::optional<Pair>>::done(std::optional(Pair{QDate(2026, 3, 1), std::nullopt}));
  };
  d.range = [&](const ReportBounds& b) {
    asked.push_back(b);
    return Future<BatchShareResult>::done(BatchShareResult{});
  };
  auto* lab = new LabScreen(d, &window);
  lab->exportDaily();
  // The export stays pending until this line, so the message appears only as the answer to it.
  answer.resolve(BatchShareResult{0, 1, {"今天没有已完成的任务"}, 0});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, "completed_leaf");
  EXPECT_EQ(snack(), "今天没有已完成的任务");
  // A range without an end asks for both dates and exports nothing.
  lab->exportRange();
  EXPECT_EQ(asked.size(), 1u);

  Promise<BatchShareResult> late;
  // Replaced before the second screen is built, so that screen's export waits on the promise
  // resolved below.
  d.daily = [&](const ReportBounds&) { return late.future(); };
  auto* closing = new LabScreen(d, &window);
  closing->exportDaily();
  // Gives the bars from the steps above time to run out before the late answer arrives.
  timers.advance(10000);
  delete closing;
  // The screen is deleted but its window is alive and could still show a bar, so a message that
  // got through would be seen by snack().
  late.resolve(BatchShareResult{0, 1, {"迟到的消息"}, 0});
  EXPECT_NE(snack(), "迟到的消息");
}

// ---------------------------------------------------------------------------- overlays

// Peaks at the given times (ms) and magnitudes: does the last one complete a shake?
TEST(ShakeDetectorTest, ThreePeaksAboveTenWithinTwoSecondsAtLeast300MsApartAreAShake) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, double>> peaks;
    int shakes;
  };
  // Peaks count when at least 300 ms after the last counted one. In 0/200/400/700 the one at 200
  // is dropped and 0, 400 and 700 make the shake, the gap of exactly 300 being enough. In
  // 0/1000/2100 the third lies 2100 ms after the first, so counting starts again at 2100, and 2500
  // and 2900 complete it in the longer case.
  const std::vector<Case> cases{
      {"0/400/800", {{0, 11}, {400, 11}, {800, 11}}, 1},
      {"0/200/400: the one at 200 is ignored", {{0, 11}, {200, 11}, {400, 11}}, 0},
      {"0/200/400/700", {{0, 11}, {200, 11}, {400, 11}, {700, 11}}, 1},
      {"0/1000/2100: the third restarts", {{0, 11}, {1000, 11}, {2100, 11}}, 0},
      {"0/1000/2100/2500/2900", {{0, 11}, {1000, 11}, {2100, 11}, {2500, 11}, {2900, 11}}, 1},
      {"exactly 10 m/s²", {{0, 10}, {400, 10}, {800, 10}}, 0},
      {"just above 10", {{0, 10.001}, {400, 10.001}, {800, 10.001}}, 1},
      {"a quiet sample between peaks", {{0, 11}, {100, 2}, {400, 11}, {800, 11}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new detector for each case, since peaks kept from the last case would count towards this
    // one.
    ShakeDetector d;
    int shakes = 0;
    // The whole magnitude lies on one axis, so the vector's length is m itself. Adding up the
    // results also catches a shake that is reported twice.
    for (auto [t, m] : c.peaks) shakes += d.sample(m, 0, 0, t);
    EXPECT_EQ(shakes, c.shakes);
  }
}

// Adds a navigator with one root page, developer mode switched on and the wrapper that owns the
// floating ball. The ball is driven directly through pressAt, dragBy and release, without mouse
// events.
class OverlayTest : public SnackFixture {
 protected:
  void SetUp() override {
    // Must run first: the wrapper and the stack are children of a window that is already sized and
    // shown, and the ball's first place is derived from that size.
    SnackFixture::SetUp();
    stack = new QStackedWidget(&window);
    stack->resize(window.size());
    nav = std::make_unique<Navigator>(stack, [](const Route&) { return new QWidget; });
    (void)nav->push(Route::build([] { return new QWidget; }, QStringLiteral("/")));
    devMode = std::make_unique<DevModeNotifier>(&prefs, [] { return QDateTime::currentDateTime(); }, [] { PickMode::reset(); });
    (void)devMode->setEnabled(true);
    ShakeFeedbackWrapperDeps d;
    d.timers = &timers;
    d.devMode = devMode.get();
    d.navigator = [this] { return nav.get(); };
    // Counts the screens built, which tells a tap that opened one from a tap that did something
    // else or nothing.
    d.makeDevModeScreen = [this] {
      ++screensMade;
      return new QWidget;
    };
    d.clipboard = &clipboard;
    host = new ShakeFeedbackWrapper(&window, d);
    QCoreApplication::processEvents();
  }
  FloatingBall* ball() { return host->ball(); }
  // Pressed at the middle of the 56 px ball and lifted with no time passing, so it is neither a
  // hold nor a drag.
  void tap() {
    ball()->pressAt({28, 28});
    ball()->release();
  }

  testing::FakePreferences prefs;
  testing::FakeClipboard clipboard;
  QStackedWidget* stack = nullptr;
  std::unique_ptr<Navigator> nav;
  std::unique_ptr<DevModeNotifier> devMode;
  ShakeFeedbackWrapper* host = nullptr;
  int screensMade = 0;
};

TEST_F(OverlayTest, ATapOpensTheDeveloperScreenOnceAndTapsWithin300MsCountAsOne) {
  ASSERT_TRUE(ball()->isVisible());
  // At the right edge, and 0.6 of the way down: 800 × 0.6 = 480.
  EXPECT_EQ(ball()->position(), QPoint(420 - 56, 480));
  tap();
  EXPECT_EQ(screensMade, 1);
  EXPECT_EQ(nav->depth(), 2);
  // Beyond the 300 ms limit, so the next tap is turned down because the screen is open and not
  // because it came too soon.
  timers.advance(500);
  tap();  // open already
  EXPECT_EQ(nav->depth(), 2);
  nav->pop();
  // The taps now fall at 600 and 800 ms. Together they open one screen, taking the count from 1 to
  // 2.
  timers.advance(100);
  tap();
  timers.advance(200);
  tap();
  EXPECT_EQ(screensMade, 2);
}

// Made with a window that has no size yet (a restart with developer mode on), the ball still
// comes to its first place once the window has its size, clear of the header; once dragged it
// stays where the user put it.
TEST_F(OverlayTest, TheBallTakesItsFirstPlaceOnceTheWindowHasItsSize) {
  QWidget planner;
  planner.resize(100, 30);
  ShakeFeedbackWrapperDeps d;
  d.timers = &timers;
  d.devMode = devMode.get();
  // Built while the window is 100 × 30 and hidden, too small for the ball's real place, so a
  // position computed once here would be wrong for good.
  auto* wrapper = new ShakeFeedbackWrapper(&planner, d);
  FloatingBall* ball = wrapper->ball();
  ASSERT_NE(ball, nullptr);
  planner.resize(1100, 720);
  planner.show();
  QCoreApplication::processEvents();
  // 720 × 0.6 = 432.
  EXPECT_EQ(ball->position(), QPoint(1100 - 56, 432));
  planner.resize(1300, 800);
  QCoreApplication::processEvents();
  EXPECT_EQ(ball->position(), QPoint(1300 - 56, 480)) << "the first place follows the window";
  ball->pressAt({28, 28});
  // From (1244, 480) this gives a left of 344 and a top of 380. The ball's middle at 372 is left
  // of the window's middle at 650, so the release snaps it to x = 0 and keeps the height.
  ball->dragBy({-900, -100});
  ball->release();
  const QPoint put = ball->position();
  EXPECT_EQ(put, QPoint(0, 380));
  planner.resize(1200, 760);
  QCoreApplication::processEvents();
  EXPECT_EQ(ball->position(), put) << "a dragged ball moved with the window";
}

TEST_F(OverlayTest, HoldingTwoSecondsTurnsDeveloperModeOffAndTheLiftOpensNothing) {
  ball()->pressAt({28, 28});
  // One millisecond short of the 2 s; the single millisecond after it must be the one that
  // switches the mode off.
  timers.advance(1999);
  EXPECT_TRUE(devMode->state().enabled);
  timers.advance(1);
  EXPECT_FALSE(devMode->state().enabled);
  // A preference that was never written would read as true and fail here, so the switch-off has to
  // be stored and not just held in memory.
  EXPECT_FALSE(prefs.getBool("dev_mode_enabled").value_or(true));
  EXPECT_EQ(snack(), "已关闭开发者模式");
  EXPECT_FALSE(ball()->isVisible());
  // The finger lifts from a ball that is already hidden. Treated as a tap, it would open the
  // developer screen just after the mode was turned off.
  ball()->release();
  EXPECT_EQ(screensMade, 0);
  timers.advance(1500);
  EXPECT_EQ(snack(), "");
}

TEST_F(OverlayTest, ADragSnapsToTheNearerSideAndTheBallFadesWhenIdle) {
  // The ball's middle is its left plus 28: 181 puts it at 209 and snaps left, 183 puts it at 211
  // and snaps right.
  struct Case {
    int toLeft;  // the ball's left before release
    int snapped;
  };
  // Width 420: the middle of the ball at 210 is the border.
  for (Case c : std::vector<Case>{{100, 0}, {181, 0}, {183, 420 - 56}, {300, 420 - 56}}) {
    SCOPED_TRACE(c.toLeft);
    ball()->pressAt({28, 28});
    // dragBy takes a distance, so the target is turned into one from where the last case left the
    // ball: the fourth starts at 364 and moves by 300 - 364 = -64.
    ball()->dragBy({c.toLeft - ball()->position().x(), -30});
    // Dragging must stop the hold countdown, or moving the ball slowly would turn developer mode
    // off.
    EXPECT_FALSE(ball()->counting());
    ball()->release();
    EXPECT_EQ(ball()->position().x(), c.snapped);
  }
  EXPECT_EQ(screensMade, 0);
  EXPECT_DOUBLE_EQ(ball()->opacity(), 0.85);
  // The idle time runs from the last release; until then the ball keeps its 0.85.
  timers.advance(3000);
  EXPECT_TRUE(ball()->idle());
  EXPECT_DOUBLE_EQ(ball()->opacity(), 0.15);
}

TEST_F(OverlayTest, WithPickModeOnTheBallIsPurpleAndATapEndsPickMode) {
  PickMode::toggle();
  // rgb() leaves out the alpha, so the check holds whatever opacity the ball has at the moment.
  EXPECT_EQ(ball()->colour().rgb(), QColor(0x7C, 0x4D, 0xFF).rgb());
  // In pick mode the tap is spent on ending it, so no developer screen is built.
  tap();
  EXPECT_FALSE(PickMode::active().value());
  EXPECT_EQ(snack(), "UI 拾取已关闭");
  EXPECT_EQ(screensMade, 0);
}

TEST_F(OverlayTest, CtrlShiftBOpensTheQuickToolsOnceAndTheCoolDownIgnoresMore) {
  std::vector<QWidget*> shown;
  // The signal hands over the sheet's content, which gives the test both the number of openings
  // and a way to reach the buttons inside.
  QObject::connect(host, &ShakeFeedbackWrapper::quickToolsShown, [&](QWidget* c) { shown.push_back(c); });
  QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(host->coolingDown());
  // Ignored because of the cool-down. The shake after the 3 s is ignored for another reason, the
  // sheet still being open, so each guard is tried alone.
  host->onShake();
  timers.advance(3000);
  EXPECT_FALSE(host->coolingDown());
  host->onShake();  // the first sheet is still open
  EXPECT_EQ(shown.size(), 1u);

  QWidget* sheet = shown[0];
  sheet->findChild<QPushButton*>("quickPage")->click();
  auto* panel = sheet->findChild<RouteInfoPanel*>();
  ASSERT_TRUE(panel);
  panel->copyText();
  EXPECT_EQ(panel->notice(), "✅ 已复制文本");
  EXPECT_EQ(clipboard.held.toStdString(), CurrentPageContext{}.toPrettyString());
  sheet->findChild<QPushButton*>("quickCancel")->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(host->quickToolsOpen());
  // Samples from a sensor complete a shake the same way.
  timers.advance(3000);
  // Gaps of 400 ms within 800 ms satisfy the shake detector. These times belong to the samples and
  // are separate from the manual timers.
  for (std::int64_t t : {0, 400, 800}) host->onMotion(11, 0, 0, t);
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(OverlayTest, TheRoutePanelOpensOverAQuarterSecondAndItsCopyNoticeFadesInAndOut) {
  std::vector<QWidget*> shown;
  QObject::connect(host, &ShakeFeedbackWrapper::quickToolsShown, [&](QWidget* c) { shown.push_back(c); });
  host->onShake();
  ASSERT_EQ(shown.size(), 1u);
  QWidget* sheet = shown[0];
  auto* area = sheet->findChild<QWidget*>("quickPageArea");
  ASSERT_TRUE(area);
  sheet->findChild<QPushButton*>("quickPage")->click();
  EXPECT_TRUE(area->isVisible());
  // The height the content asks for is where the opening animation is heading, so the halfway
  // value is measured against it.
  const int full = area->sizeHint().height();
  ASSERT_GT(full, 0);
  timers.advance(128);
  EXPECT_GT(area->maximumHeight(), 0);
  EXPECT_LT(area->maximumHeight(), full) << "halfway through the 250 ms";
  timers.advance(128);
  // After 256 ms the 250 ms animation is over and the limit is lifted to Qt's default maximum, so
  // the area is no longer held to the height it was opened to.
  EXPECT_EQ(area->maximumHeight(), QWIDGETSIZE_MAX);
  auto* panel = area->findChild<RouteInfoPanel*>();
  ASSERT_TRUE(panel);

  // A tap copies the text; its notice fades in over 300 ms, stands, then fades out and goes.
  panel->copyText();
  EXPECT_EQ(panel->notice(), "✅ 已复制文本");
  timers.advance(304);
  EXPECT_DOUBLE_EQ(panel->noticeShown(), 1.0);
  timers.advance(1000);
  // A second copy replaces the text; the first schedule still ends it.
  panel->copyJson();
  EXPECT_EQ(panel->notice(), "✅ JSON 已复制");
  // Now 2054 ms after the first copy but only 750 ms after the second. The notice is already
  // fading, which it would not be had the second copy restarted the schedule; 304 ms later it is
  // past 2300 ms and gone.
  timers.advance(750);
  EXPECT_EQ(panel->notice(), "✅ JSON 已复制");
  EXPECT_LT(panel->noticeShown(), 1.0) << "fading out after 2 s";
  timers.advance(304);
  EXPECT_EQ(panel->notice(), "");

  // Held 1.5 s, the copy button copies the JSON alone, with its ring in the header meanwhile.
  auto* copy = panel->findChild<QPushButton*>("routeInfoCopy");
  ASSERT_TRUE(copy);
  // copyJson above left the same JSON behind, so without clearing it the check after the hold
  // would pass even if the hold copied nothing.
  clipboard.held.clear();
  QTest::mousePress(copy, Qt::LeftButton);
  timers.advance(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 100);
  EXPECT_TRUE(panel->ring());
  timers.advance(1500);
  EXPECT_FALSE(panel->ring());
  // The lift must not count as a click as well: that would copy the text over the JSON, and both
  // checks below would notice.
  QTest::mouseRelease(copy, Qt::LeftButton);
  EXPECT_EQ(clipboard.held.toStdString(), CurrentPageContext{}.toJsonString());
  EXPECT_EQ(panel->notice(), "✅ JSON 已复制");

  // Closing runs the height back and hides the area at the end.
  sheet->findChild<QPushButton*>("quickPage")->click();
  // About halfway back the area is still visible; hiding it at the start would cut the closing
  // animation off.
  timers.advance(128);
  EXPECT_TRUE(area->isVisible());
  timers.advance(128);
  EXPECT_FALSE(area->isVisible());
}

// A control beneath the gate: a press that reaches it is counted.
class PressCounter final : public QWidget {
 public:
  int presses = 0;

 protected:
  // Qt passes a mouse press that a child ignores on to its parent, so the count rises as soon as
  // the gate lets one through.
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(DevGatedLongPressTest, OnlyDeveloperModeGivesTheTwoSecondPressAndATapAlwaysWorks) {
  struct Case {
    const char* name;
    bool devMode;
    bool offMidway;  // developer mode goes off during the hold
    int completions;
    std::vector<bool> ring;
  };
  // The ring list records each change of the countdown. Turning the mode off midway still gives
  // true then false, because the ring has to be taken down even though nothing completes.
  const std::vector<Case> cases{
      {"developer mode", true, false, 1, {true, false}},
      {"ordinary mode", false, false, 0, {}},
      {"turned off while held", true, true, 0, {true, false}},
  };
  const int pressAndHold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before beneath, so the gate, a child of beneath, is destroyed while its timers
    // still exist.
    testing::ManualTimers timers;
    PressCounter beneath;
    beneath.resize(200, 100);
    int taps = 0, completions = 0;
    std::vector<bool> ring;
    DevGatedLongPressOptions o;
    o.onTap = [&] { ++taps; };
    o.onComplete = [&] { ++completions; };
    o.onCountdownChanged = [&](bool running, CountdownController&) { ring.push_back(running); };
    auto* child = new QLabel(QStringLiteral("分享"));
    auto* gate = new DevGatedLongPress(child, timers, c.devMode, o, &beneath);
    gate->resize(80, 40);
    beneath.show();

    QTest::mouseClick(child, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    QTest::mousePress(child, Qt::LeftButton);
    // Halfway through the 2 s ring, which is when the third case switches the mode off. The
    // further 1100 ms would bring the countdown to 2100 ms and complete it.
    timers.advance(pressAndHold + 1000);
    if (c.offMidway) gate->setDevMode(false);
    timers.advance(1100);
    QTest::mouseRelease(child, Qt::LeftButton);
    EXPECT_EQ(completions, c.completions);
    EXPECT_EQ(ring, c.ring);
    EXPECT_EQ(taps, 1) << "the lift after a hold is no tap";
    EXPECT_EQ(beneath.presses, 0) << "the press stays with the gate";
  }
}

TEST(LabBadgeTest, TheBadgeIsAmberWithWhiteLabText) {
  LabBadge badge;
  EXPECT_EQ(badge.text(), "LAB");
  EXPECT_EQ(badge.textFormat(), Qt::PlainText);
  const QImage image = badge.grab().toImage();
  // One pixel below the top edge, above the letters, so the middle column shows the background
  // there.
  EXPECT_EQ(image.pixelColor(image.width() / 2, 1).rgb(), QColor(0xFF, 0xA0, 0x00).rgb());
  bool white = false;
  for (int x = 0; x < image.width() && !white; ++x) {
    // Antialiased letters may hold few pure white pixels, so anything lighter than 240 will do.
    // The amber itself has a lightness of about 127 and cannot pass for text.
    for (int y = 0; y < image.height() && !white; ++y) white = image.pixelColor(x, y).lightness() > 240;
  }
  EXPECT_TRUE(white);
  // At least 8 px wider than the text, so the letters never touch both edges.
  EXPECT_GE(badge.width(), QFontMetrics(badge.font()).horizontalAdvance("LAB") + 8);
}

}  // namespace vostrel::app::dev_screens_test
