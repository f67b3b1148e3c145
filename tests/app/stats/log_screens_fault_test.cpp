// The statistics screens on the fake core: uploads and balances as the core answers them,
// failures with their retry, a late answer for an older range, and the parameters each load sends.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/screens/dashboard/task_stat_sections.h"
#include "app/screens/stats/log_screens.h"
#include "app/screens/stats/stats_widgets.h"
#include "app/screens/stats/time_series_chart.h"
#include "app/widgets/review_setup_guide.h"
#include "tests/app/facade/facade_fixture.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/fake_core.h"

namespace vostrel::app::stats_fault_test {

using json = nlohmann::json;

// Gives the screens the fake core, the manual timers and a pinned clock from the fixture, and
// records the notices and opened addresses they hand out, so a test can read the effects of a
// click without a desktop.
class StatsFault : public testing::FacadeFixture {
 protected:
  // The result holds pointers to fixture members and lambdas over this, so a screen built from it
  // must not outlive the fixture; the tests keep their screens as locals.
  LogScreenDeps screenDeps() {
    LogScreenDeps d;
    d.core = core.get();
    d.timers = &timers;
    d.now = [this] { return now; };
    d.clipboard = &clipboard;
    d.notice = [this](const QString& t, bool) { notices.push_back(t); };
    d.openUrl = [this](const QString& url) { opened.push_back(url); };
    return d;
  }
  template <class Screen>
  void settle(Screen& s) {
    // Meant to follow directly on the show or click that starts a load; if loading() were still
    // false at that point, the wait would end on the previous state. ASSERT returns from this
    // helper alone, so the calling test goes on after a timeout, already marked as failed.
    ASSERT_TRUE(testing::waitUntil([&] { return !s.stats().loading(); }));
  }

  QDateTime now{QDate(2026, 12, 17), QTime(14, 30)};
  testing::FakeClipboard clipboard;
  std::vector<QString> notices;
  std::vector<QString> opened;
};

TEST_F(StatsFault, UploadsAreChartedPerHourTodayAndPerDayOtherwise) {
  const std::int64_t midnight = QDateTime(now.date(), QTime(0, 0)).toMSecsSinceEpoch();
  // Index 6 is the last of the seven days, so the count of 2 must end up in the final point. With
  // a since of 0 that works only if the window's own start is used.
  reply("COS.GetUploadStats", {{"since", 0}, {"bucket_ms", 86400000}, {"daily", {{{"bucket_idx", 6}, {"count", 2}}}}});
  UploadStatsScreen screen(screenDeps());
  screen.resize(480, 700);
  screen.show();
  settle(screen);
  EXPECT_EQ(sent("COS.GetUploadStats")["bucket_ms"], 86400000);
  ASSERT_TRUE(screen.chart());
  EXPECT_EQ(screen.chart()->spec().points.size(), 7u);
  EXPECT_EQ(screen.chart()->spec().points.back().value, 2) << "a reply without its start counts from the window";
  EXPECT_FALSE(screen.chart()->spec().dotsEverywhere);

  // The new answer is set before the click, because the click itself sends the request.
  reply("COS.GetUploadStats", {{"since", midnight}, {"bucket_ms", 3600000}, {"daily", {{{"bucket_idx", 9}, {"count", 1}}}}});
  screen.findChild<QPushButton*>("stats-range-today")->click();
  settle(screen);
  EXPECT_EQ(sent("COS.GetUploadStats")["bucket_ms"], 3600000);
  EXPECT_EQ(sent("COS.GetUploadStats")["since"], midnight);
  ASSERT_TRUE(screen.chart());
  EXPECT_EQ(screen.chart()->spec().points.size(), 15u) << "14:30: 00:00 to 14:00";

  // An empty list gives a label in place of the chart and not a row of padded zeros.
  reply("COS.GetUploadStats", {{"since", midnight}, {"bucket_ms", 3600000}, {"daily", json::array()}});
  screen.findChild<QPushButton*>("stats-range-days30")->click();
  settle(screen);
  auto* empty = screen.findChild<QLabel*>("upload-chart-empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), "该时间段暂无上传记录");
}

// A reload replaces the chart: the new one keeps the shell's turn and, while motion is allowed,
// moves on from the old one's points; with motion off it stands at once.
TEST_F(StatsFault, AReloadKeepsTheTurnAndMovesOnFromTheOldChart) {
  for (bool motion : {true, false}) {
    SCOPED_TRACE(motion ? "motion" : "reduced motion");
    // Set before the screen is built, so that the first chart and its replacement run under the
    // same setting.
    MotionPreference::overrideForTests(motion);
    reply("COS.GetUploadStats", {{"since", 0}, {"bucket_ms", 86400000}, {"daily", {{{"bucket_idx", 6}, {"count", 2}}}}});
    UploadStatsScreen screen(screenDeps());
    screen.resize(480, 700);
    screen.show();
    settle(screen);
    ASSERT_TRUE(screen.chart());
    EXPECT_FALSE(screen.chart()->animating()) << "the first chart replaces none";
    auto* rotate = screen.findChild<QToolButton*>("chart-rotate");
    ASSERT_TRUE(rotate);
    rotate->click();
    reply("COS.GetUploadStats", {{"since", 0}, {"bucket_ms", 86400000}, {"daily", {{{"bucket_idx", 2}, {"count", 5}}}}});
    screen.findChild<QPushButton*>("stats-range-days30")->click();
    settle(screen);
    // Fetched after the reload, since the load builds a new chart; a pointer kept from before
    // would not be the one on show.
    TimeSeriesChart* chart = screen.chart();
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->spec().points.size(), 30u);
    EXPECT_EQ(chart->animating(), motion);
    auto* turn = qobject_cast<RotatableChart*>(chart->parentWidget());
    ASSERT_TRUE(turn);
    EXPECT_TRUE(turn->landscape()) << "the turn survives the reload";
    // Searched from the new chart's own container and not from the screen, so a button belonging
    // to the replaced chart cannot be found instead.
    auto* newRotate = turn->parentWidget()->findChild<QToolButton*>("chart-rotate");
    ASSERT_TRUE(newRotate);
    // The tooltip names what a click does next: the chart is turned, so it offers to go back to
    // upright.
    EXPECT_EQ(newRotate->toolTip(), "竖屏查看");
    // The timers are manual, so the move ends when the clock is pushed on by its full length; with
    // motion off nothing was running and the check holds as well.
    timers.advance(TimeSeriesChart::kChangeMs);
    EXPECT_FALSE(chart->animating());
  }
  MotionPreference::overrideForTests(std::nullopt);
}

TEST_F(StatsFault, AFailureShowsItsErrorAndRetryLoadsAgainAndALateAnswerIsDropped) {
  replyError("COS.GetUploadStats", "core not initialized", "STATE");
  UploadStatsScreen screen(screenDeps());
  screen.resize(480, 700);
  screen.show();
  settle(screen);
  auto* error = screen.findChild<QLabel*>("stats-error");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text().startsWith("加载失败：")) << error->text().toStdString();
  // The island is read after the manual clock has moved a second; the test itself does not wait
  // that long.
  timers.advance(1000);
  EXPECT_EQ(screen.frame().island().state(), StatusIslandState::error);

  // The first range's answer waits at a gate; the next range answers first and stays.
  script("COS.GetUploadStats", {{"gate", "old"}, {"reply", {{"data", {{"since", 1}, {"bucket_ms", 86400000},
                                                                       {"daily", {{{"bucket_idx", 0}, {"count", 9}}}}}}}}});
  screen.findChild<QPushButton*>("stats-retry")->click();
  // The failed load was call 1, so a count of 2 means the retry has reached the core and taken the
  // gated answer. Setting the next reply before that could give the retry the new answer, and no
  // late one would be left to test.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("COS.GetUploadStats") == 2; }));
  reply("COS.GetUploadStats", {{"since", 0}, {"bucket_ms", 86400000}, {"daily", {{{"bucket_idx", 1}, {"count", 4}}}}});
  screen.findChild<QPushButton*>("stats-range-days30")->click();
  // Opened before the wait: the core serves one call at a time, so the newer load cannot finish
  // while the older one is held at the gate.
  FakeCore_OpenGate("old");
  settle(screen);
  ASSERT_TRUE(screen.stats().value());
  // The counts tell the answers apart: 9 belongs to the older range and 4 to the newer one.
  EXPECT_EQ(screen.stats().value()->daily.at(0).count, 4) << "the older range's answer changed nothing";
  EXPECT_FALSE(screen.stats().error());
}

TEST_F(StatsFault, UploadRowsCopyWithADashForAnAbsentSizeAndPagesGoOnFromTheLastRow) {
  reply("COS.GetUploadStats", {{"since", 0}, {"bucket_ms", 86400000}, {"daily", json::array()}});
  json items = json::array();
  // Newest first: ids fall from 100 to 51 and the times by a second a row. The size is left out on
  // purpose, to get the dash in the copied text.
  for (int i = 0; i < 50; ++i) {
    items.push_back({{"id", 100 - i}, {"uuid", "u-" + std::to_string(i)}, {"created_at", 1765950000000 - i * 1000},
                     {"source", "image"}, {"duration_ms", 320}, {"status", "success"}});
  }
  reply("COS.ListUploadLogs", {{"items", items}, {"has_more", true}});
  UploadStatsScreen screen(screenDeps());
  screen.resize(480, 700);
  screen.show();
  screen.scaffold().showTab(1);
  // The detail list is asked for with a null check, as it may not exist yet when the wait begins.
  ASSERT_TRUE(testing::waitUntil([&] { return screen.detail() && screen.detail()->itemCount() >= 50; }));
  // Lets the event loop run on for a moment, so that an unwanted second request would have time to
  // show up in the count.
  QTest::qWait(50);
  EXPECT_EQ(calls("COS.ListUploadLogs"), 1) << "a full first page asks for no more until scrolled";
  EXPECT_EQ(sent("COS.ListUploadLogs")["cursor_created_at"], 0);
  auto* list = screen.findChild<PagedListView*>("paged-list");
  ASSERT_TRUE(list);
  // The row's height comes from visualRect, which is in viewport coordinates, and so the click has
  // to go to the viewport and not to the list.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(8, list->visualRect(list->model()->index(0, 0)).center().y()));
  // The row's time is 05:40 UTC, and 13:40:00 is that same moment in UTC+8. The duration of 320 ms
  // is under a second and keeps its unit, where 1500 ms is written as 1.5 s.
  EXPECT_EQ(clipboard.held, QStringLiteral("图片 · 成功\n2025-12-17 13:40:00\n— · 320 ms\nuuid: u-0"));

  reply("COS.ListUploadLogs", {{"items", json::array({items[0]})}, {"has_more", false}});
  // Reaching the end of the scroll range is what asks for the next page.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  ASSERT_TRUE(testing::waitUntil([&] { return !screen.detail()->hasMore(); }));
  // The cursor is the last row held, i = 49: its time is 49 seconds before the first row's, and
  // its id is 100 - 49 = 51. Both parts are sent, so rows that share a time can still be told
  // apart.
  EXPECT_EQ(sent("COS.ListUploadLogs")["cursor_created_at"], 1765950000000 - 49 * 1000);
  EXPECT_EQ(sent("COS.ListUploadLogs")["cursor_id"], 51);
}

// The limit itself is not red: 50 ms stays plain and 51 ms turns. A row without an average shows a
// dash and must not be red either.
TEST_F(StatsFault, RpcDurationsOverFiftyAreRedAndUntimedOnesAreADash) {
  reply("RpcLog.Top", json::array({{{"module", "Task"}, {"method", "A"}, {"count", 3}, {"avg_duration_ms", 50}},
                                   {{"module", "Task"}, {"method", "B"}, {"count", 2}, {"avg_duration_ms", 51}},
                                   {{"module", "Sync"}, {"method", "Push"}, {"count", 1}}}));
  RpcLogScreen screen(screenDeps());
  screen.resize(480, 700);
  screen.show();
  settle(screen);
  const struct {
    int row;
    const char* text;
    bool red;
  } cases[] = {{0, "50 ms", false}, {1, "51 ms", true}, {2, "—", false}};
  for (const auto& c : cases) {
    auto* cell = screen.findChild<QLabel*>(QStringLiteral("rpc-duration-%1").arg(c.row));
    ASSERT_TRUE(cell) << c.row;
    EXPECT_EQ(cell->text(), QString::fromUtf8(c.text));
    // The colour is checked through the textRole property that marks the label, not through
    // painted pixels.
    EXPECT_EQ(cell->property("textRole").toString() == "danger", c.red) << c.text;
  }
  EXPECT_EQ(sent("RpcLog.Top")["sort"], "count_desc");
  // The screen starts by count, descending, so a tap on the same column turns it to ascending, and
  // a tap on duration starts that one descending.
  screen.findChild<QPushButton*>("sort-count")->click();
  settle(screen);
  EXPECT_EQ(sent("RpcLog.Top")["sort"], "count_asc");
  screen.findChild<QPushButton*>("sort-duration")->click();
  settle(screen);
  EXPECT_EQ(sent("RpcLog.Top")["sort"], "duration_desc");
}

TEST_F(StatsFault, AiScenesStartByDurationAndRequestsExplainTheirStatus) {
  reply("AI.ListSceneTop", json::array({{{"scene", "chat"}, {"count", 4}, {"avg_duration_ms", 1800}},
                                        {{"scene", "odd"}, {"count", 1}, {"avg_duration_ms", 20}}}));
  AiRtScreen screen(screenDeps());
  screen.resize(480, 700);
  screen.show();
  settle(screen);
  // Unlike the RPC screen, this one starts on duration, so the first tap on that column already
  // turns it to ascending.
  EXPECT_EQ(sent("AI.ListSceneTop")["sort"], "duration_desc");
  EXPECT_EQ(screen.findChild<QPushButton*>("sort-duration")->text(), "耗时 ↓");
  EXPECT_EQ(screen.findChild<QPushButton*>("sort-count")->text(), "次数");
  screen.findChild<QPushButton*>("sort-duration")->click();
  settle(screen);
  EXPECT_EQ(sent("AI.ListSceneTop")["sort"], "duration_asc");
  EXPECT_EQ(screen.findChild<QPushButton*>("sort-duration")->text(), "耗时 ↑");
  auto* second = screen.findChild<QWidget*>("ai-scene-1");
  ASSERT_TRUE(second);
  bool raw = false;
  // Looks through the labels of the row, because the one holding the scene has no name that the
  // test relies on.
  for (auto* l : second->findChildren<QLabel*>()) raw = raw || l->text() == "odd";
  EXPECT_TRUE(raw) << "a scene without a label shows as it is";
}

TEST_F(StatsFault, OneBalanceReadingIsADotWithANoteAndTopUpOpensOnlyAnHttpsSite) {
  reply("AI.ListBalanceSnapshotsByRange",
        {{"currency", "USD"},
         {"snapshots", json::array({{{"id", 1}, {"provider", "deepseek"}, {"currency", "USD"}, {"total_balance", "x"},
                                     {"created_at", 1765900000000}},
                                    {{"id", 2}, {"provider", "deepseek"}, {"currency", "USD"},
                                     {"total_balance", "12.50"}, {"created_at", 1765950000000}}})}});
  // The https base is opened with the top-up path added; the plain http one must open nothing,
  // which the empty text stands for.
  for (const auto& [base, expected] : {std::pair{"https://console.example", "https://console.example/top_up"},
                                       std::pair{"http://console.example", ""}}) {
    LogScreenDeps d = screenDeps();
    d.topUpBase = QString::fromUtf8(base);
    BalanceHistoryScreen screen(std::move(d));
    screen.resize(480, 700);
    screen.show();
    settle(screen);
    ASSERT_TRUE(screen.chart());
    EXPECT_EQ(screen.chart()->spec().points.size(), 1u) << "the reading that is no number is left out";
    EXPECT_EQ(screen.chart()->geometryNow().dots.size(), 1u);
    auto* note = screen.findChild<QLabel*>("chart-note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "数据点不足，无法显示趋势");
    // The list belongs to the fixture and lasts through both rounds, so an address from the first
    // would be mistaken for one from the second.
    opened.clear();
    screen.findChild<QPushButton*>("balance-top-up")->click();
    // Qt treats a null and an empty QString as equal, so nothing opened matches the expected empty
    // text.
    EXPECT_EQ(opened.empty() ? QString() : opened.front(), QString::fromUtf8(expected)) << base;
  }
}

TEST_F(StatsFault, AFailingMentionCountFailsTheTeammateSectionAndOnlyTheLastRetryCounts) {
  // The two counts differ only in their uuid key; the mention count fails.
  script("Task.CountMatching", {{"reply", {{"error", "磁盘已满"}, {"code", "DB_ERROR"}}}});
  TeammateTaskStatsSection section(*core, timers, "m-1", "小王", {}, {});
  section.show();
  // The core serves one call at a time: the failed first answer can end the load before the
  // second call is served, so the count is waited for, not read at once.
  ASSERT_TRUE(testing::waitUntil([&] { return !section.loading() && calls("Task.CountMatching") >= 2; }))
      << "both counts were asked at once";
  EXPECT_TRUE(section.failed());
  EXPECT_TRUE(section.findChild<QLabel*>("stat-failed"));
  EXPECT_EQ(calls("Task.CountMatching"), 2) << "both counts were asked at once";
  int byAssignee = 0, byMention = 0;
  for (const auto& e : testing::fakeCoreJournal()) {
    if (e.value("method", "") != "Task.CountMatching") continue;
    // dump() without an indent writes no spaces, so the key and value searched for below appear
    // exactly in that form, at whatever depth they lie.
    const std::string params = e.value("params", json()).dump();
    // The search result is a bool and adds 0 or 1. One hit for each key shows that the two calls
    // were different ones and not the same count asked twice.
    byAssignee += params.find("\"assignee_uuid\":\"m-1\"") != std::string::npos;
    byMention += params.find("\"mention_uuid\":\"m-1\"") != std::string::npos;
  }
  EXPECT_EQ(byAssignee, 1);
  EXPECT_EQ(byMention, 1);

  // Two quick "重试": the first load's answer waits at a gate and changes nothing.
  script("Task.CountMatching", {{"gate", "first"}, {"reply", {{"data", {{"count", 7}}}}}});
  // A failed assertion below must not leave the core's worker waiting at the gate for ever.
  struct OpenAtEnd {
    ~OpenAtEnd() { FakeCore_OpenGate("first"); }
  } openAtEnd;
  section.findChild<QPushButton*>("stat-retry")->click();
  // Two calls came from the first load, so a third means the retry has reached the core with the
  // gated answer; only then may the reply for later calls be changed.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("Task.CountMatching") >= 3; }));
  reply("Task.CountMatching", {{"count", 2}});
  section.load();
  // The gate is still shut here, so the load is unfinished when the delay runs out, and that is
  // what makes the island show it.
  timers.advance(CountSectionBase::kIslandDelayMs);
  EXPECT_EQ(section.island().state(), StatusIslandState::running) << "slower than 200 ms: the island runs";
  FakeCore_OpenGate("first");
  ASSERT_TRUE(testing::waitUntil([&] { return !section.loading(); }));
  // Gives the superseded load's answer time to arrive, so that a count of 7 would be seen if it
  // were wrongly taken.
  QTest::qWait(50);
  EXPECT_EQ(section.assigned(), 2);
  EXPECT_EQ(section.mentions(), 2);
  EXPECT_FALSE(section.failed());
  EXPECT_EQ(section.island().state(), StatusIslandState::idle) << "never a tick: back to idle";
}

}  // namespace vostrel::app::stats_fault_test
