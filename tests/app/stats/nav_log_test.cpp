// The navigation log screen on the real core: the tests' own taps and page visits come back as
// the ranking and the events, labelled from the registries, and rows copy as text and JSON.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>

#include "app/core_bridge/log_facade.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/stats/nav_log_screen.h"
#include "app/screens/stats/stats_widgets.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::stats_test {

using namespace navlog;

TEST(NavLogLabelsTest, RegistriesFirstThenWhatTheRowCarries) {
  const struct {
    NavLogStat stat;
    const char* page;
    const char* action;
  } stats[] = {
      {{"page-Ck2mP9xQvT4nR7sL", "page_enter", "", 3}, "面板", "进入"},
      {{"/tasks", "action", "btn-C3dE4fG5hI6jK7lM", 1}, "任务", "完成任务"},
      {{"page-unknown", "action", "btn-unknown", 1}, "page-unknown", "btn-unknown"},
  };
  for (const auto& c : stats) {
    EXPECT_EQ(statPageLabel(c.stat), QString::fromUtf8(c.page)) << c.stat.route;
    EXPECT_EQ(statActionLabel(c.stat), QString::fromUtf8(c.action)) << c.stat.action;
  }
  NavLogEntry e;
  e.route = "/tasks";
  e.pageName = "旧标题";
  e.eventType = "action";
  e.action = "btn-unknown";
  e.extra = R"({"route":"/tasks","action_label":"新建子任务"})";
  EXPECT_EQ(entryPageLabel(e), "旧标题") << "a route name falls back to the stored title in the detail";
  EXPECT_EQ(entryActionLabel(e), "新建子任务");
  e.extra = "{not json";
  EXPECT_EQ(entryActionLabel(e), "btn-unknown");
  e.eventType = "page_leave";
  EXPECT_EQ(entryActionLabel(e), "离开");
}

TEST(NavLogLabelsTest, EveryDayOfTheWindowIsPlottedAndTodayIsOnePoint) {
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 30));
  const auto week = paddedPoints({{0, 4}, {6, 2}, {9, 5}}, StatsRange::days7, now);
  ASSERT_EQ(week.size(), 7u);
  EXPECT_EQ(week[0], (Point{QDateTime(QDate(2026, 12, 11), QTime(0, 0)).toMSecsSinceEpoch(), 4}));
  for (int j = 1; j < 6; ++j) EXPECT_EQ(week[j].y, 0) << j;
  EXPECT_EQ(week[6].y, 2) << "day 9 lies outside the window and is dropped";
  EXPECT_EQ(paddedPoints({{0, 3}}, StatsRange::today, now).size(), 1u);
}

// The area under the line is tinted down to the zero line, never into the padding below it:
// along a run of empty days nothing under the line is tinted.
TEST(NavVisitChartTest, TheTintedAreaStopsAtTheZeroLine) {
  const QDateTime now(QDate(2026, 12, 17), QTime(14, 30));
  NavVisitChart chart(paddedPoints({{0, 5}, {6, 5}}, StatsRange::days7, now));
  chart.resize(420, chart.height());
  QImage image(chart.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  // Without the window's background: what the chart paints lands on white.
  chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // Day 3 of the seven, a zero day between zero days: the line runs along 0 there.
  const int x = chart.width() / 2;
  auto blue = [](QRgb c) { return qBlue(c) - qRed(c) > 60; };
  int lineBottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    if (blue(image.pixel(x, y))) lineBottom = y;
  }
  ASSERT_GT(lineBottom, image.height() / 2) << "the line along the zero days";
  for (int y = lineBottom + 2; y <= lineBottom + 5; ++y) {
    EXPECT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << "tinted below the zero line at y " << y;
  }
  // Above the line the empty days leave nothing to tint either, but the peaks' slopes do.
  bool tinted = false;
  for (int y = 0; y < lineBottom - 4; ++y) {
    const QRgb c = image.pixel(chart.width() / 6, y);
    tinted = tinted || (c != qRgb(255, 255, 255) && qBlue(c) > qRed(c) && !blue(c));
  }
  EXPECT_TRUE(tinted) << "the area under the first slope is tinted";
}

class RecordingClipboard final : public platform::Clipboard {
 public:
  bool setText(const QString& t) override {
    text_ = t;
    return true;
  }
  QString text() const override { return text_; }

 private:
  QString text_;
};

TEST(NavLogScreenTest, TapsOnTheRealCoreComeBackRankedAndListedAndCopy) {
  CoreService& core = testing::StartedCore::get();
  testing::ManualTimers timers;
  NavTracking::attach(&core, &timers);
  NavTracking::enter(NavPages::cockpit);
  NavTracking::tap(NavControls::cockpitCompleteTask);
  NavTracking::tap(NavControls::cockpitCompleteTask);
  NavTracking::leave(NavPages::cockpit);
  // The core writes the log in the background.
  LogQuery q;
  q.limit = 50;
  q.since = 0;
  q.until = QDateTime::currentMSecsSinceEpoch() + 86400000;
  ASSERT_TRUE(testing::waitUntil([&] {
    auto page = testing::StartedCore::wait(LogFacade(core).getRecentNavLogs(q));
    return page && page->rows.size() >= 4;
  }));
  NavTracking::attach(nullptr, nullptr);

  RecordingClipboard clipboard;
  std::vector<QString> notices;
  NavLogScreenDeps d;
  d.core = &core;
  d.timers = &timers;
  d.clipboard = &clipboard;
  d.notice = [&](const QString& t, bool) { notices.push_back(t); };
  NavLogScreen screen(std::move(d));
  screen.resize(480, 800);
  screen.show();
  ASSERT_TRUE(testing::waitUntil([&] { return screen.stats().value().has_value(); }));
  const NavLogStats& stats = *screen.stats().value();
  auto it = std::find_if(stats.top.begin(), stats.top.end(), [](const NavLogStat& s) {
    return s.action == "btn-C3dE4fG5hI6jK7lM";
  });
  ASSERT_NE(it, stats.top.end());
  EXPECT_EQ(it->count, 2);
  EXPECT_EQ(statActionLabel(*it), "完成任务");
  EXPECT_TRUE(std::none_of(stats.top.begin(), stats.top.end(),
                           [](const NavLogStat& s) { return s.eventType == "page_leave"; }))
      << "leaving is never ranked";

  screen.scaffold().showTab(1);
  ASSERT_TRUE(screen.detail());
  ASSERT_TRUE(testing::waitUntil([&] { return screen.detail()->loaded(); }));
  const auto& rows = screen.detail()->items();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const NavLogEntry& e) { return entryActionLabel(e) == "离开"; }))
      << "leaving is listed";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_GE(rows[i - 1].createdAt, rows[i].createdAt) << "newest first";
  }
  auto* list = screen.findChild<PagedListView*>("paged-list");
  ASSERT_TRUE(list);
  const QRect first = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(8, first.center().y()));
  EXPECT_EQ(clipboard.text(), entryCopyText(rows[0]));
  EXPECT_TRUE(clipboard.text().endsWith(QString::fromStdString("uuid: " + rows[0].uuid)));
  EXPECT_EQ(notices, std::vector<QString>{"已复制"});

  // A stat's JSON carries its place and the window it was read in.
  const nlohmann::json copied = nlohmann::json::parse(statCopyJson(*it, 1, screen.frame()));
  EXPECT_EQ(copied["rank_by"], "次数");
  EXPECT_EQ(copied["context"]["screen_route"], "page-Rd8bE5mFkI9cG2hA");
  EXPECT_EQ(copied["context"]["range_label"], "近7天");
  EXPECT_EQ(copied["context"]["since"], screen.frame().window().since);
}

}  // namespace vostrel::app::stats_test
