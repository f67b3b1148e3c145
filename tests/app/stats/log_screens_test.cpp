// The RPC call log and latency screens on the real core: the tests' own calls come back ranked,
// listed and charted, rows copy as text and JSON, and a clear drops only what lies before the
// pressed range.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/core_bridge/log_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/screens/stats/log_screens.h"
#include "app/screens/stats/stats_widgets.h"
#include "app/screens/stats/time_series_chart.h"
#include "app/widgets/global_new_task_title.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::stats_test {

namespace {

// Ranks everything from 0 up to a day past now, so calls logged while a test runs are inside the
// window. A failed request gives false like a missing row, which lets waitUntil simply ask again.
bool hasStatsCall(CoreService& core, std::int64_t atLeast) {
  auto top = testing::StartedCore::wait(LogFacade(core).listRpcLogTop(
      TraceContext::create(), 0, StatsSort{}, QDateTime::currentMSecsSinceEpoch() + 86400000));
  if (!top) return false;
  return std::any_of(top->begin(), top->end(), [&](const RpcFunctionCount& f) {
    return f.module == "NavLog" && f.method == "GetStats" && f.count >= atLeast;
  });
}

}  // namespace

class RpcLogScreenTest : public ::testing::Test {
 protected:
  // The three calls reach the log some time after they return, so each test starts only once the
  // ranking counts at least 3. If that never happens, the fatal assertion here keeps the test body
  // from running.
  void SetUp() override {
    // Calls of our own, which the core's hook logs in the background.
    for (int i = 0; i < 3; ++i) (void)testing::StartedCore::wait(LogFacade(core).getNavLogStats(0, 1));
    ASSERT_TRUE(testing::waitUntil([&] { return hasStatsCall(core, 3); }));
  }
  // Hands a screen the fixture's recorders in place of real dialogs and windows. The callbacks
  // capture the fixture itself, so a screen must not outlive it; the tests keep their screens as
  // locals, which go before the fixture's members do.
  LogScreenDeps deps() {
    LogScreenDeps d;
    d.core = &core;
    d.timers = &timers;
    d.clipboard = &clipboard;
    d.notice = [this](const QString& t, bool) { notices.push_back(t); };
    // Answers yes at once, so a completed hold goes straight on to the clear. The recorded label
    // is the proof that the question was asked, and for which range.
    d.confirmClear = [this](const QString& label) {
      asked.push_back(label);
      return Future<bool>::done(true);
    };
    d.openLatency = [this](QWidget*, const std::string& module, const std::string& method) {
      opened.push_back(module + "." + method);
    };
    return d;
  }

  CoreService& core = testing::StartedCore::get();
  // Hold times pass only through advance(), so a test can stop at exactly 1.5 s or 2 s however
  // slowly it runs.
  testing::ManualTimers timers;
  testing::FakeClipboard clipboard;
  std::vector<QString> notices;
  std::vector<QString> asked;
  std::vector<std::string> opened;
};

namespace {
// Pixels of a widget's picture where blue clearly outweighs red.
int bluePixels(QWidget* w) {
  const QImage image = w->grab().toImage();
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    // The comparison adds 0 or 1 for each pixel. Grey has equal red and blue and gives a
    // difference of 0, so grey labels and marks never count; the margin of 60 also leaves out
    // faint tints.
    for (int x = 0; x < image.width(); ++x) n += qBlue(image.pixel(x, y)) - qRed(image.pixel(x, y)) > 60;
  }
  return n;
}
}  // namespace

// The current sort's arrow is drawn in the link blue; the other header's mark and both labels
// are grey.
TEST_F(RpcLogScreenTest, OnlyTheCurrentSortsArrowIsBlue) {
  RpcLogScreen screen(deps());
  screen.resize(480, 800);
  screen.show();
  ASSERT_TRUE(testing::waitUntil([&] { return screen.stats().value().has_value(); }));
  auto* byCount = screen.findChild<QPushButton*>("sort-count");
  auto* byDuration = screen.findChild<QPushButton*>("sort-duration");
  ASSERT_TRUE(byCount && byDuration);
  EXPECT_GT(bluePixels(byCount), 5) << byCount->text().toStdString();
  EXPECT_EQ(bluePixels(byDuration), 0) << byDuration->text().toStdString();
  byDuration->click();
  ASSERT_TRUE(testing::waitUntil([&] { return !screen.stats().loading(); }));
  // Both buttons are looked up again after the reload, so the checks don't depend on the header
  // having kept the same widgets.
  byCount = screen.findChild<QPushButton*>("sort-count");
  byDuration = screen.findChild<QPushButton*>("sort-duration");
  EXPECT_EQ(bluePixels(byCount), 0);
  EXPECT_GT(bluePixels(byDuration), 5);
}

TEST_F(RpcLogScreenTest, RanksListsCopiesAndOpensAnOperation) {
  RpcLogScreen screen(deps());
  screen.resize(480, 800);
  screen.show();
  ASSERT_TRUE(testing::waitUntil([&] { return screen.stats().value().has_value(); }));
  EXPECT_EQ(screen.sort(), (StatsSort{StatsSortKey::count, true}));
  auto* byCount = screen.findChild<QPushButton*>("sort-count");
  ASSERT_TRUE(byCount);
  EXPECT_EQ(byCount->text(), "次数 ↓");
  const auto& top = *screen.stats().value();
  auto it = std::find_if(top.begin(), top.end(), [](const RpcFunctionCount& f) { return f.displayName() == "NavLog.GetStats"; });
  ASSERT_NE(it, top.end());
  // Equal counts may stand in either order; only a rise from one row to the next fails.
  for (std::size_t i = 1; i < top.size(); ++i) EXPECT_GE(top[i - 1].count, top[i].count) << "by count, most first";
  // The index in the ranking is also the number in the button's name: an operation at index 2 is
  // opened by "rpc-open-2".
  const int row = static_cast<int>(it - top.begin());
  auto* open = screen.findChild<QPushButton*>(QStringLiteral("rpc-open-%1").arg(row));
  ASSERT_TRUE(open);
  open->click();
  EXPECT_EQ(opened, std::vector<std::string>{"NavLog.GetStats"});

  // By duration, slowest first, then reversed; the core orders and the tab never re-sorts.
  screen.findChild<QPushButton*>("sort-duration")->click();
  // The new sort is in place as soon as the click returns, before the core has answered; the
  // button's text is checked only after loading ends.
  EXPECT_EQ(screen.sort(), (StatsSort{StatsSortKey::duration, true}));
  ASSERT_TRUE(testing::waitUntil([&] { return !screen.stats().loading(); }));
  EXPECT_EQ(screen.findChild<QPushButton*>("sort-duration")->text(), "耗时 ↓");
  // A second click on the header that already sorts turns the direction round, from {duration,
  // true} to {duration, false}.
  screen.findChild<QPushButton*>("sort-duration")->click();
  EXPECT_EQ(screen.sort(), (StatsSort{StatsSortKey::duration, false}));

  screen.scaffold().showTab(1);
  ASSERT_TRUE(screen.detail());
  // The list loads its first page from the core, so its items are read only after loaded() turns
  // true.
  ASSERT_TRUE(testing::waitUntil([&] { return screen.detail()->loaded(); }));
  const auto& calls = screen.detail()->items();
  ASSERT_GE(calls.size(), 3u);
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i - 1].createdAt, calls[i].createdAt);
  auto* list = screen.findChild<PagedListView*>("paged-list");
  ASSERT_TRUE(list);
  // The row's rectangle is in viewport coordinates, and so are the mouse events below. An x of 8
  // falls in the copy cell at the row's left edge.
  const QPoint copyCell(8, list->visualRect(list->model()->index(0, 0)).center().y());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, copyCell);
  EXPECT_EQ(clipboard.text(), logfig::rpcEntryCopyText(calls[0]));

  // A 1.5 s hold copies nothing; 2 s copies the core's JSON of the call with its context.
  const std::string uuid = calls[0].uuid;
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, copyCell);
  EXPECT_TRUE(screen.frame().countdown().value()) << "the ring beside the title";
  timers.advance(1500);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, copyCell);
  EXPECT_FALSE(screen.frame().countdown().value());
  EXPECT_EQ(clipboard.text(), logfig::rpcEntryCopyText(calls[0])) << "released early: the tap's copy";
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, copyCell);
  // 2100 ms passes the 2 s mark while the button is still down. The JSON comes from the core
  // later, hence the wait before the release; parsing after the release also shows that letting go
  // did not put the tap's text back on the clipboard.
  timers.advance(2100);
  ASSERT_TRUE(testing::waitUntil([&] { return clipboard.text().startsWith('{'); }));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, copyCell);
  const auto j = nlohmann::json::parse(clipboard.text().toStdString());
  EXPECT_EQ(j["uuid"], uuid);
  EXPECT_EQ(j["context"]["screen"], "RPC 访问统计");
  EXPECT_EQ(j["context"]["tab"], "明细");
  EXPECT_EQ(notices.back(), "已复制单行 JSON");
  EXPECT_TRUE(clipboard.text().startsWith('{') && !clipboard.text().contains('\n'));
}

TEST_F(RpcLogScreenTest, AHoldOnARangeClearsWhatLiesBeforeItAndRebuildsTheTabs) {
  RpcLogScreen screen(deps());
  screen.resize(480, 800);
  screen.show();
  ASSERT_TRUE(testing::waitUntil([&] { return screen.stats().value().has_value(); }));
  auto* today = screen.findChild<QPushButton*>("stats-range-today");
  ASSERT_TRUE(today);
  QTest::mousePress(today, Qt::LeftButton);
  timers.advance(1500);
  QTest::mouseRelease(today, Qt::LeftButton);
  EXPECT_TRUE(asked.empty()) << "released after 1.5 s: no dialog";
  // Letting go before 2 s makes the press an ordinary click, so the range has moved from the
  // opening one to today.
  EXPECT_EQ(screen.frame().range(), StatsRange::today) << "a short press still chooses the range";
  // Moves away from today, so that the later hold on "today" would show if it also chose the
  // range.
  screen.findChild<QPushButton*>("stats-range-days7")->click();
  ASSERT_TRUE(testing::waitUntil([&] { return !screen.stats().loading(); }));

  // Leaves the default sort, so that the return to count order after the clear can be seen.
  screen.findChild<QPushButton*>("sort-duration")->click();
  QTest::mousePress(today, Qt::LeftButton);
  timers.advance(2000);
  // The clear goes through the core and its notice arrives afterwards. No earlier step of this
  // test leaves a notice, so the first one to appear belongs to the clear.
  ASSERT_TRUE(testing::waitUntil([&] { return !notices.empty(); }));
  QTest::mouseRelease(today, Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<QString>{"今天"});
  EXPECT_EQ(screen.frame().range(), StatsRange::days7) << "the hold is not also a choice";
  EXPECT_TRUE(notices.back().startsWith("已清除 ")) << notices.back().toStdString();
  EXPECT_TRUE(screen.frame().island().message().value_or("").starts_with("clear 今天: "));
  EXPECT_EQ(screen.frame().generation(), 1);
  EXPECT_EQ(screen.sort(), (StatsSort{StatsSortKey::count, true})) << "a clear starts the ranking afresh";

  // The start of today's window, local midnight, is the line the clear must respect: the query
  // below ends there and has to come back empty, while the calls made in SetUp lie after it and
  // must still be counted.
  const std::int64_t midnight = statsWindow(StatsRange::today, QDateTime::currentDateTime()).first;
  LogQuery before;
  before.since = 1;
  before.until = midnight;
  auto old = testing::StartedCore::wait(LogFacade(core).listRpcLogs(TraceContext::create(), before));
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->rows.empty()) << "nothing before today's midnight is left";
  EXPECT_TRUE(hasStatsCall(core, 3)) << "today's calls stay";
}

TEST_F(RpcLogScreenTest, TheLatencyOfOneOperationIsOnePointForAWeekOfToday) {
  RpcLatencyScreen screen(deps(), "NavLog", "GetStats");
  screen.resize(480, 640);
  screen.show();
  ASSERT_TRUE(testing::waitUntil([&] { return screen.stats().value().has_value(); }));
  ASSERT_TRUE(screen.chart());
  // The calls to GetStats were all made just now, so a week grouped by day has a single bucket
  // with data, and the note about too few points appears along with the one dot.
  EXPECT_EQ(screen.chart()->spec().points.size(), 1u) << "one day bucket in 近7天";
  auto* note = screen.findChild<QLabel*>("chart-note");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->text(), "数据点不足，无法显示趋势");
  EXPECT_EQ(screen.chart()->geometryNow().dots.size(), 1u);

  auto* rotate = screen.findChild<QPushButton*>("chart-rotate");
  // Turns the chart before the range changes, so that the last check can tell whether a reload
  // keeps the orientation.
  rotate->click();
  EXPECT_TRUE(screen.landscape());
  EXPECT_EQ(rotate->toolTip(), "竖屏查看");

  screen.findChild<QPushButton*>("stats-range-today")->click();
  ASSERT_TRUE(testing::waitUntil([&] { return !screen.stats().loading(); }));
  ASSERT_TRUE(screen.chart());
  // 86400000 ms is one day. A window of a single day needs finer ticks than that to have more than
  // its edges marked.
  EXPECT_EQ(screen.chart()->spec().xTick < 86400000, true) << "today ticks below a day";
  EXPECT_TRUE(screen.findChild<RotatableChart*>()->landscape()) << "the turn survives a new range";
}

// A frame's title and the latency screen's title are the new-task shortcut: held 2 s they create
// "新任务" in the inbox, with the ring beside them meanwhile; released sooner they create nothing.
TEST_F(RpcLogScreenTest, HoldingATitleTwoSecondsCreatesANewTaskAndAShorterPressNothing) {
  TaskFacade tasks(core);
  // Counts the tasks with the shortcut's title, or gives -1 when the core fails to answer, so that
  // a failure is not mistaken for an empty list.
  auto made = [&] {
    auto all = testing::StartedCore::wait(tasks.getTasks(TraceContext::create()));
    return all ? std::count_if(all->begin(), all->end(), [](const Task& t) { return t.title() == "新任务"; }) : -1;
  };
  RpcLogScreen frameScreen(deps());
  RpcLatencyScreen latencyScreen(deps(), "NavLog", "GetStats");
  struct Case {
    const char* name;
    QWidget* screen;
    const char* title;
  };
  for (const Case& c : {Case{"frame", &frameScreen, "stats-title"}, Case{"latency", &latencyScreen, "latency-title"}}) {
    SCOPED_TRACE(c.name);
    c.screen->resize(480, 640);
    c.screen->show();
    auto* title = c.screen->findChild<QLabel*>(c.title);
    ASSERT_TRUE(title);
    auto* hold = c.screen->findChild<GlobalNewTaskTitle*>();
    ASSERT_TRUE(hold);
    // Taken anew for each screen, because the first case leaves its task behind: starting from 0,
    // the frame's hold brings the count to 1 and the latency screen's hold must bring it to 2.
    const auto before = made();

    QTest::mousePress(title, Qt::LeftButton);
    timers.advance(1500);
    EXPECT_TRUE(hold->ring()) << "the ring stands beside the title while it is held";
    QTest::mouseRelease(title, Qt::LeftButton);
    EXPECT_FALSE(hold->ring());
    EXPECT_EQ(made(), before) << "released after 1.5 s";

    QTest::mousePress(title, Qt::LeftButton);
    timers.advance(3100);
    // The task being listed is not enough: the creation must also have ended, so that the next
    // screen's hold does not begin while this one is still at work.
    ASSERT_TRUE(testing::waitUntil([&] { return made() == before + 1 && !inboxTaskCreationRunning(); }));
    QTest::mouseRelease(title, Qt::LeftButton);
  }
}

}  // namespace vostrel::app::stats_test
