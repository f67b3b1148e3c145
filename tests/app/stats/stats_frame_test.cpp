// The frame apart from any screen: the window of each range on a pinned clock, reloads on a new
// range and on return to the foreground, late answers, and the paged list's stale rows, errors
// and end.
#include <gtest/gtest.h>

#include <deque>

#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/screens/stats/stats_frame.h"
#include "app/screens/stats/stats_widgets.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/dialog_checks.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::stats_test {

namespace {
// Local midnight at the start of the day, in milliseconds since the epoch. Expected windows are
// built from dates through this, so they hold in whatever time zone the tests run.
std::int64_t ms(QDate d) {
  return QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch();
}
}  // namespace

// Clearing a log asks in the one dialog, never a stock message box: "清除" in the danger role.
TEST(StatsClearQuestion, IsTheOneDialogAndOnlyItsRedButtonClears) {
  testing::AppStyleScope style;
  QWidget window;
  window.resize(400, 600);
  window.show();
  // Runs the question twice, since each answer closes its dialog: "cancel" must give false and
  // "confirm" true.
  for (const bool confirm : {false, true}) {
    Future<bool> answer = confirmStatsClear(QStringLiteral("今天"), &window);
    auto* d = window.findChild<QDialog*>("stats-clear-dialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QLabel*>("confirmText")->text(), QStringLiteral("将永久删除「今天」以外的全部记录，此操作不可恢复。"));
    testing::expectOneFooter(d, "cancel", "confirm", true);
    d->findChild<QPushButton*>(confirm ? "confirm" : "cancel")->click();
    ASSERT_TRUE(answer.ready());
    EXPECT_EQ(*answer.result(), confirm);
    // No event loop runs between the two rounds, so deferred deletions are delivered by hand. A
    // dialog still waiting to be deleted would otherwise be found by name in the second round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(StatsFrameTest, WindowsRunFromLocalMidnightsAndThreeMonthsBackIsClamped) {
  testing::ManualTimers timers;
  QDateTime now(QDate(2026, 5, 31), QTime(14, 5));
  // The clock reads the local variable by reference, so assigning to it later moves the frame's
  // time.
  StatsFrameState frame(timers, [&] { return now; });
  EXPECT_EQ(frame.range(), StatsRange::days7) << "近7天 at open";
  // Seven days counting today: 25 to 31 May, with the end at the midnight that follows, 1 June.
  EXPECT_EQ(frame.window(), (StatsWindow{ms(QDate(2026, 5, 25)), ms(QDate(2026, 6, 1))}));
  const struct {
    StatsRange range;
    QDate today, since;
  } cases[] = {
      {StatsRange::today, QDate(2026, 5, 31), QDate(2026, 5, 31)},
      {StatsRange::days30, QDate(2026, 5, 31), QDate(2026, 5, 2)},
      {StatsRange::months3, QDate(2026, 5, 31), QDate(2026, 2, 28)},
      {StatsRange::months3, QDate(2026, 5, 15), QDate(2026, 2, 15)},
  };
  for (const auto& c : cases) {
    now = QDateTime(c.today, QTime(9, 20));
    frame.setRange(c.range);
    // Needed because setRange does nothing when the range is the same. The last two cases are both
    // months3 with different days, and only the refresh moves the window from 28 February to 15
    // February. From 31 May, three months back would be 31 February, which becomes the 28th.
    frame.refreshWindow();
    EXPECT_EQ(frame.window(), (StatsWindow{ms(c.since), ms(c.today.addDays(1))}))
        << statsRangeKey(c.range) << " " << c.today.toString(Qt::ISODate).toStdString();
  }
}

TEST(StatsFrameTest, ATabReloadsOnANewRangeAndAfterMidnightAndDropsALateAnswer) {
  testing::ManualTimers timers;
  QDateTime now(QDate(2026, 12, 17), QTime(23, 50));
  Observable<LifecycleState> lifecycle{LifecycleState::resumed};
  StatsFrameState frame(timers, [&] { return now; }, &lifecycle);
  // Each fetch leaves its window and an open promise here, so the test decides when and in what
  // order the answers arrive. A deque keeps references to earlier entries valid as new ones are
  // added at the back.
  std::deque<std::pair<StatsWindow, Promise<int>>> asked;
  StatsFetchedTab<int> tab(frame, [&](const StatsWindow& w) {
    asked.emplace_back(w, Promise<int>());
    return asked.back().second.future();
  });
  // The first fetch has to be asked for; later ones follow from a change of range or a return to
  // the foreground.
  tab.reload();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(frame.island().state(), StatusIslandState::running);
  asked[0].second.resolve(7);
  EXPECT_EQ(tab.value(), 7);

  frame.setRange(StatsRange::days7);
  EXPECT_EQ(asked.size(), 1u) << "the same range changes nothing";
  frame.setRange(StatsRange::today);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].first.since, ms(QDate(2026, 12, 17)));

  // Past midnight in the background: back in front, "今天" is the new day.
  now = QDateTime(QDate(2026, 12, 18), QTime(0, 10));
  lifecycle.set(LifecycleState::paused);
  lifecycle.set(LifecycleState::resumed);
  // Pausing and resuming together make one fetch, not two.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].first.since, ms(QDate(2026, 12, 18)));

  // The newest request is answered first. The 99 that follows belongs to the window of 17
  // December, which is no longer shown, so it must not replace the 3.
  asked[2].second.resolve(3);
  asked[1].second.resolve(99);  // the older window's answer, late
  EXPECT_EQ(tab.value(), 3);
  tab.reload();
  asked[3].second.reject(CoreError::plain("磁盘已满"));
  EXPECT_EQ(tab.error(), "磁盘已满");
  EXPECT_EQ(tab.value(), 3) << "a failure keeps the last value";
}

struct Row {
  std::int64_t id;
  std::int64_t at;
};

// Drives the list model without a core: each page request is kept in `asked` until the test
// resolves or rejects it.
class PagedListTest : public ::testing::Test {
 protected:
  // The list is declared last because it uses the frame and its fetch callback writes to `asked`;
  // both are built before it and destroyed after it.
  PagedListTest()
      : list(frame,
             [this](const PageCursor& c, int limit, const StatsWindow& w) {
               asked.push_back({c, limit, w, Promise<LogPage<Row>>()});
               return asked.back().page.future();
             },
             [](const Row& r) { return PageCursor{r.at, r.id}; }) {}
  // Makes n rows with falling ids and times of 1000 times the id, newest first. page(100, 50,
  // true) holds ids 100 to 51, so the next page's cursor is {51000, 51}.
  static LogPage<Row> page(std::int64_t from, int n, bool more) {
    LogPage<Row> p;
    for (int i = 0; i < n; ++i) p.rows.push_back({from - i, 1000 * (from - i)});
    p.hasMore = more;
    return p;
  }
  struct Ask {
    PageCursor cursor;
    int limit;
    StatsWindow window;
    Promise<LogPage<Row>> page;
  };
  testing::ManualTimers timers;
  StatsFrameState frame{timers};
  std::deque<Ask> asked;
  PagedListModel<Row> list;
};

TEST_F(PagedListTest, PagesFollowTheLastRowAndAResetKeepsOldRowsUntilTheFirstNewPage) {
  list.start();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].cursor, PageCursor{});
  EXPECT_EQ(asked[0].limit, 50);
  asked[0].page.resolve(page(100, 50, true));
  EXPECT_EQ(list.rowCount(), 51) << "50 rows and the footer";
  list.loadMore();
  list.loadMore();
  ASSERT_EQ(asked.size(), 2u) << "never a second page while one loads";
  EXPECT_EQ(asked[1].cursor, (PageCursor{51000, 51}));

  // The second page is still unanswered here. The change of range must not wait for it, although a
  // plain loadMore would be refused while it loads.
  frame.setRange(StatsRange::today);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(list.stale());
  EXPECT_EQ(list.itemCount(), 50) << "the old rows stay meanwhile";
  EXPECT_EQ(asked[2].cursor, PageCursor{}) << "the new window starts from its newest";
  // Were this page accepted, the list would grow to 100 rows from two different windows.
  asked[1].page.resolve(page(50, 50, true));  // the old window's page, late
  EXPECT_EQ(list.itemCount(), 50);
  asked[2].page.resolve(page(7, 7, false));
  EXPECT_FALSE(list.stale());
  EXPECT_EQ(list.itemCount(), 7);
  EXPECT_EQ(list.rowCount(), 7) << "no more: no footer";
  // With hasMore false there is nothing left to fetch, so no fourth request is made.
  list.loadMore();
  EXPECT_EQ(asked.size(), 3u);
}

TEST_F(PagedListTest, AFailedPageKeepsTheRowsAndRetriesTheSameCursor) {
  list.start();
  asked[0].page.resolve(page(100, 50, true));
  list.loadMore();
  asked[1].page.reject(CoreError::plain("超时"));
  EXPECT_EQ(list.itemCount(), 50);
  EXPECT_EQ(list.error(), "超时");
  EXPECT_TRUE(list.footerShown());
  // Asking again is the retry: it clears the error at once and starts from the same last row,
  // {51000, 51}, so no row is skipped or repeated.
  list.loadMore();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].cursor, asked[1].cursor);
  EXPECT_FALSE(list.error());
}

namespace {
// Pixels of the footer row where blue outweighs red, and where red outweighs blue.
std::pair<int, int> footerTones(PagedListView& view, PagedListModelBase& list) {
  // The view lays out what the model changed (on a zero timer) before it paints.
  QCoreApplication::processEvents();
  QImage image(view.viewport()->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  view.viewport()->render(&image);
  // The footer is the row just after the last item, so its index equals itemCount().
  const QRect footer = view.visualRect(list.index(list.itemCount(), 0));
  int blue = 0, red = 0;
  for (int y = footer.top(); y <= footer.bottom(); ++y) {
    for (int x = footer.left(); x <= footer.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      blue += c.blue() - c.red() > 60;
      red += c.red() - c.blue() > 60;
    }
  }
  return {blue, red};
}
}  // namespace

// While the next page loads the footer is a blue spinner, no text; after a failure it is the red
// retry line, no spinner.
TEST_F(PagedListTest, TheFooterSpinsWhileAPageLoadsAndAsksForARetryAfterAFailure) {
  // The row painter draws nothing, so the colours counted come from the footer alone.
  PagedListView view(list, [](QPainter&, const QRect&, int) {}, {}, nullptr, {});
  view.resize(360, 400);
  view.show();
  list.start();
  // Three rows are few enough to leave the footer inside the 400 px view, where it gets painted.
  asked[0].page.resolve(page(100, 3, true));
  list.loadMore();
  ASSERT_EQ(asked.size(), 2u);
  ASSERT_TRUE(list.footerShown());
  const auto [spinning, noText] = footerTones(view, list);
  EXPECT_GT(spinning, 10) << "the spinner's arc";
  EXPECT_EQ(noText, 0);
  asked[1].page.reject(CoreError::plain("超时"));
  ASSERT_TRUE(list.footerShown());
  const auto [noSpinner, retry] = footerTones(view, list);
  EXPECT_EQ(noSpinner, 0);
  EXPECT_GT(retry, 10) << "加载失败，点击重试 in red";
}

}  // namespace vostrel::app::stats_test
