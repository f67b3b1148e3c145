// The sync detail page's texts for each state of the store, and its retry.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include "app/screens/sync/sync_detail.h"
#include "app/ui/navigator.h"
#include "tests/app/sync/sync_fixture.h"

namespace vostrel::testing {
namespace {

using app::SyncProgressOutcome;
using app::SyncProgressSnapshot;
using app::SyncStage;

// A fixed clock reading in epoch milliseconds. Cases place their timestamps relative to it, so
// expected durations never depend on the real time.
constexpr std::int64_t kNow = 1'700'000'000'000;

// The defaults mean no upload, nothing blocked and not paused, so a case names only what it
// varies. Elapsed and silent times come from the snapshot's timestamps measured against kNow.
app::SyncDetailView viewOf(const SyncProgressSnapshot& s, const app::SeedStatus& seed = {}, int blocked = 0,
                           bool paused = false) {
  return app::buildSyncDetailView(s, seed, blocked, paused, kNow);
}

TEST(SyncDetailView, HeaderAndProgressTable) {
  SyncProgressSnapshot idle;
  auto v = viewOf(idle);
  EXPECT_EQ(v.header, "正在同步");
  EXPECT_TRUE(v.progressLines.empty());
  EXPECT_FALSE(v.bar);
  EXPECT_EQ(v.rowsNote, "等待下一批");

  SyncProgressSnapshot round2;
  round2.outcome = SyncProgressOutcome::running;
  round2.round = 2;
  // 95000 ms is 95 s, which the header splits into 1 minute 35 seconds.
  round2.startedAtMs = kNow - 95000;
  EXPECT_EQ(viewOf(round2).header, "第 2 轮 · 已用 1 分 35 秒");

  SyncProgressSnapshot over;
  over.outcome = SyncProgressOutcome::running;
  over.phase = SyncStage::push;
  over.phaseTotal = 10;
  // More rows done than announced: the shown total rises to 12, so the line reads 12/12 and the
  // bar stops at 1.0 instead of 120%.
  over.phaseDone = 12;
  v = viewOf(over);
  EXPECT_EQ(v.progressLines, std::vector<std::string>{"已同步 12/12（100%）"});
  EXPECT_EQ(v.bar, 1.0);

  SyncProgressSnapshot halfway = over;
  // Push and the total of 10 are inherited from the copied snapshot, leaving 5 rows. The last
  // batch took 60000 ms for 5 rows, or 12 s a row, so 5 more need about 1 minute.
  halfway.phaseDone = 5;
  halfway.lastBatchDone = 5;
  halfway.lastBatchElapsedMs = 60000;
  v = viewOf(halfway);
  ASSERT_EQ(v.progressLines.size(), 2u);
  EXPECT_EQ(v.progressLines[1], "预计还需约 1 分钟");
  // A last batch of zero rows gives no rate to divide by. The second line stays, but says that the
  // estimate is still being made.
  halfway.lastBatchDone = 0;
  EXPECT_EQ(viewOf(halfway).progressLines[1], "正在估算剩余时间…");

  SyncProgressSnapshot pushNoTotal;
  pushNoTotal.phase = SyncStage::push;
  EXPECT_TRUE(viewOf(pushNoTotal).progressLines.empty());
  SyncProgressSnapshot tags;
  tags.phase = SyncStage::tags;
  v = viewOf(tags);
  EXPECT_EQ(v.progressLines, std::vector<std::string>{"正在推送标签"});
  // The idle snapshot gets a waiting note for its empty row list; the tags stage gets none.
  EXPECT_FALSE(v.rowsNote);

  SyncProgressSnapshot pull;
  pull.phase = SyncStage::pull;
  pull.phaseDone = 30;
  pull.batchIndex = 2;
  v = viewOf(pull);
  // A pull with no total has no fraction to show, so the bar is expected at -1.0 and the text
  // counts rows and pages instead of a percentage.
  EXPECT_EQ(v.bar, -1.0);
  EXPECT_EQ(v.progressLines, std::vector<std::string>{"已拉取 30 条 · 第 2 页"});

  // The copy still carries the push phase and its counts, so the missing bar shows that a failed
  // outcome overrides leftover progress.
  SyncProgressSnapshot failed = over;
  failed.outcome = SyncProgressOutcome::failed;
  failed.errorSummary = "网络断开";
  v = viewOf(failed);
  EXPECT_EQ(v.header, "同步失败");
  EXPECT_FALSE(v.bar);
  EXPECT_EQ(v.error, "网络断开");
  // The core's own words for a failed loop never reach the page.
  failed.errorSummary = "Task.Push: dial tcp <url>: i/o timeout";
  // The raw timeout text is swapped for a plain network message, whereas the short Chinese summary
  // above came through unchanged.
  EXPECT_EQ(viewOf(failed).error, "网络连接失败，请检查网络后重试");

  SyncProgressSnapshot done;
  done.outcome = SyncProgressOutcome::succeeded;
  done.pushed = 3;
  done.pulled = 4;
  // Phase and total are left set on purpose: a finished loop must still draw no progress line. The
  // header's 7 is 3 pushed plus 4 pulled.
  done.phase = SyncStage::push;
  done.phaseTotal = 7;
  v = viewOf(done);
  EXPECT_EQ(v.header, "✓ 已同步 7 条");
  EXPECT_TRUE(v.progressLines.empty());
}

TEST(SyncDetailView, NotesTable) {
  SyncProgressSnapshot s;
  // 3 of 8 is 37.5%, and the expected text cuts it to 37 rather than rounding up.
  EXPECT_EQ(viewOf(s, {.uploading = true, .total = 8, .done = 3}).global, "首次上传 3/8（37%）");
  EXPECT_EQ(viewOf(s, {.stillPending = 4}).global, "待上传 4 条");
  EXPECT_FALSE(viewOf(s).global);

  s.commentSyncUnsupported = true;
  // A pending count of -1 means unknown and is worded that way. With 0 pending the note
  // disappears, even though comment sync is still unsupported.
  s.commentStillPending = -1;
  EXPECT_EQ(viewOf(s).comments, "服务端暂不支持评论同步（待上传数量未知）");
  s.commentStillPending = 0;
  EXPECT_FALSE(viewOf(s).comments);
  s.commentSyncUnsupported = false;
  s.commentsPushed = 2;
  s.commentStillPending = 1;
  s.commentRejected = 3;
  EXPECT_EQ(viewOf(s).comments, "评论 2 条已上传 · 1 条待上传 · 被服务端拒绝 3 条");
  // Once reasons are known, they replace the bare rejected count, each with its own number.
  s.commentRejectedReasons = {{"content_too_large", 3}};
  EXPECT_EQ(viewOf(s).comments, "评论 2 条已上传 · 1 条待上传 · 被服务端拒绝（评论正文过大：3）");

  auto blocked = viewOf(s, {}, 2);
  EXPECT_EQ(blocked.blocked, "2 条任务等待服务端升级");

  SyncProgressSnapshot rows;
  rows.phase = SyncStage::pull;
  // The second row has number 0, which must give an empty string, not "#0".
  rows.currentRows = {{"买菜", 12}, {"无号", 0}};
  rows.rowsTruncated = 3;
  auto r = viewOf(rows);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_TRUE(r.rows[0].download);
  EXPECT_EQ(r.rows[0].number, "#12");
  EXPECT_EQ(r.rows[1].number, "");
  EXPECT_EQ(r.rowsNote, "另 3 条未显示");

  SyncProgressSnapshot quiet;
  quiet.outcome = SyncProgressOutcome::running;
  quiet.phase = SyncStage::comments;
  // The limit is strict: exactly 10000 ms of silence shows nothing, and one millisecond more shows
  // the heartbeat, cut to whole seconds as 10s. Pausing suppresses it.
  quiet.lastEventAtMs = kNow - 10000;
  EXPECT_FALSE(viewOf(quiet).heartbeat);
  quiet.lastEventAtMs = kNow - 10001;
  EXPECT_EQ(viewOf(quiet).heartbeat, "仍在运行 · 已等待 10s（正在推送评论）");
  EXPECT_FALSE(viewOf(quiet, {}, 0, true).heartbeat);

  SyncProgressSnapshot log;
  // A log time of 0 counts as absent and prints as empty. For a real time only the length of 8
  // characters is checked, not the digits.
  log.logLines = {{0, "开始拉取变更"}, {kNow, "同步完成"}};
  auto l = viewOf(log);
  ASSERT_EQ(l.log.size(), 2u);
  EXPECT_EQ(l.log[0].first, "");
  EXPECT_EQ(l.log[1].first.size(), 8u);
}

// A separate suite name is needed because GoogleTest does not allow TEST and TEST_F cases to share
// one. These cases use the live client objects from the base fixture.
class SyncDetailScreenTest : public SyncClientTest {};

TEST_F(SyncDetailScreenTest, RedrawsFromTheStoreAndRetriesOnlyWithSyncOn) {
  int retries = 0;
  bool on = false;
  app::SyncDetailScreen::Deps d;
  // The screen is given addresses inside the fixture's objects. It is a local of the test body, so
  // it is destroyed before TearDown resets them.
  d.seed = &controller->seedStatus();
  d.blocked = &controller->blocked();
  d.island = &status->controller();
  d.paused = [this] { return status->paused(); };
  // Captured by reference, so flipping the flag later changes the answer without rebuilding the
  // screen.
  d.syncEnabled = [&] { return on; };
  d.retry = [&] {
    ++retries;
    return app::Future<app::SyncRunSummary>::done(app::SyncRunSummary{});
  };
  d.nowMs = [] { return kNow; };
  app::SyncDetailScreen screen(d);
  // The screen already exists when these events go through the bridge, so the error text can only
  // appear through a redraw.
  send("sync_loop_started", {{"loop_id", "L"}, {"started_at_ms", kNow}});
  send("sync_loop_done", {{"loop_id", "L"}, {"reason", "failed"}, {"error", "Bearer abc 失败"}});
  auto* error = screen.findChild<QLabel*>("sync-detail-error");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), QStringLiteral("Bearer <redacted> 失败"));
  // Plain text keeps the angle brackets of the masked token visible; as rich text they could be
  // taken for a tag.
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
  auto* retry = screen.findChild<QPushButton*>("sync-detail-retry");
  ASSERT_NE(retry, nullptr);
  retry->click();
  // With sync off, the click must not reach the retry callback.
  EXPECT_EQ(retries, 0);
  on = true;
  retry->click();
  EXPECT_EQ(retries, 1);
  controller->blocked().set(4);
  auto* blocked = screen.findChild<QLabel*>("sync-detail-blocked");
  ASSERT_NE(blocked, nullptr);
  EXPECT_EQ(blocked->text(), QStringLiteral("4 条任务等待服务端升级"));
}

// A batch of twenty rows: six show in the box, the rest scroll into view, and the ones the core
// left out are counted under it.
TEST_F(SyncDetailScreenTest, TheBatchRowsScrollInsideTheirBoxAndTheRestAreCounted) {
  app::SyncDetailScreen::Deps d;
  d.seed = &controller->seedStatus();
  d.blocked = &controller->blocked();
  d.island = &status->controller();
  d.paused = [] { return false; };
  d.nowMs = [] { return kNow; };
  app::SyncDetailScreen screen(d);
  screen.resize(480, 900);
  screen.show();
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 1; i <= 20; ++i) rows.push_back({{"uuid", "u" + std::to_string(i)}, {"title", "第" + std::to_string(i) + "条"}, {"display_id", i}});
  send("sync_loop_started", {{"loop_id", "R"}, {"started_at_ms", kNow}});
  send("sync_batch", {{"loop_id", "R"}, {"phase", "push"}, {"index", 1}, {"batch_total", 2}, {"done", 20},
                      {"rows", rows}, {"rows_truncated", 5}});
  // Qt posts layout work to the event loop, so it has to run before the heights are measured.
  QCoreApplication::processEvents();
  auto* box = screen.findChild<QScrollArea*>("sync-detail-rows");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->height(), 168) << "six rows of 28";
  ASSERT_TRUE(box->widget());
  EXPECT_EQ(box->widget()->height(), 20 * 28) << "every row is there to scroll to";
  QScrollBar* bar = box->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  // At full scroll, the content's bottom edge, mapped into the viewport, must land on the
  // viewport's own bottom edge.
  EXPECT_EQ(box->widget()->mapTo(box->viewport(), QPoint(0, box->widget()->height())).y(), box->viewport()->height())
      << "the last row reaches the bottom of the box";
  QLabel* hidden = nullptr;
  // This label is looked up by its text, which carries the 5 from rows_truncated. The pointer is
  // used again after the next batch, so the label must survive redraws.
  for (auto* l : screen.findChildren<QLabel*>()) {
    if (l->text() == QStringLiteral("另 5 条未显示")) hidden = l;
  }
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->isVisibleTo(&screen));
  // Two rows need no scrolling and take two rows' height.
  send("sync_batch", {{"loop_id", "R"}, {"phase", "push"}, {"index", 2}, {"batch_total", 2}, {"done", 22},
                      {"rows", nlohmann::json::array({rows[0], rows[1]})}});
  QCoreApplication::processEvents();
  // Two rows of 28 make 56. This batch sends no rows_truncated, so the count label must hide.
  EXPECT_EQ(box->height(), 56);
  EXPECT_FALSE(hidden->isVisibleTo(&screen));
  send("sync_loop_done", {{"loop_id", "R"}, {"reason", "done"}});
}

// The page keeps its widgets between redraws: what the next round no longer has must go, and
// the page must not grow a second copy of anything.
TEST_F(SyncDetailScreenTest, AFailureShownOnceLeavesWithTheNextRound) {
  std::int64_t now = kNow;
  app::SyncDetailScreen::Deps d;
  d.seed = &controller->seedStatus();
  d.blocked = &controller->blocked();
  d.island = &status->controller();
  d.paused = [] { return false; };
  d.nowMs = [&now] { return now; };
  app::SyncDetailScreen screen(d);
  // The baseline is taken before any event, so a widget added by a later redraw would raise the
  // count.
  const int widgets = int(screen.findChildren<QWidget*>().size());
  send("sync_loop_started", {{"loop_id", "L"}, {"started_at_ms", kNow}});
  send("sync_loop_done", {{"loop_id", "L"}, {"reason", "failed"}, {"error", "网络中断"}});
  auto* error = screen.findChild<QLabel*>("sync-detail-error");
  auto* retry = screen.findChild<QPushButton*>("sync-detail-retry");
  ASSERT_TRUE(error && retry);
  // The screen is never shown here, so isVisible would be false for every widget; isHidden reports
  // the widget's own flag.
  EXPECT_FALSE(error->isHidden());
  EXPECT_FALSE(retry->isHidden());
  send("sync_loop_started", {{"loop_id", "M"}, {"started_at_ms", kNow}});
  EXPECT_TRUE(error->isHidden());
  EXPECT_TRUE(retry->isHidden());
  EXPECT_EQ(screen.findChild<QLabel*>("sync-detail-header")->text().toStdString(), screen.view().header);
  EXPECT_EQ(int(screen.findChildren<QWidget*>().size()), widgets);
  // The island's ticks redraw the page, so the time spent keeps counting.
  const QString before = screen.findChild<QLabel*>("sync-detail-header")->text();
  // The loop began at kNow, so the elapsed time goes from 0 to 65 seconds. No loop event follows,
  // so the changed header comes from the clock and the redraw alone.
  now += 65'000;
  status->controller().reset();
  EXPECT_NE(screen.findChild<QLabel*>("sync-detail-header")->text(), before);
  // The process-wide client must not be left in the middle of a loop.
  send("sync_loop_done", {{"loop_id", "M"}, {"reason", "failed"}, {"error", "网络中断"}});
}

// The feeds other screens put in their title rows and banners: a click on the sync island
// opens the detail on the host's navigator, and the banner's upload is the controller's.
TEST_F(SyncDetailScreenTest, TheStatusAndSeedFeedsReachTheSyncClient) {
  // Declared before the navigator that points to it, so it is destroyed after it.
  QStackedWidget stack;
  app::Navigator nav(&stack, [](const app::Route&) { return new QWidget; });
  (void)nav.push(app::Route::build([] { return new QWidget; }, QStringLiteral("home")));
  QWidget* host = stack.currentWidget();
  app::SyncStatusFeed feed = app::makeSyncStatusFeed(host);
  // Addresses are compared, which shows that the feed exposes the live objects rather than copies.
  EXPECT_EQ(feed.enabled, &app::SyncMode::instance().enabled());
  EXPECT_EQ(feed.blocked, &controller->blocked());
  ASSERT_TRUE(feed.openDetail);
  feed.openDetail();
  // The home page is the first entry and the detail page the second.
  EXPECT_EQ(nav.depth(), 2);
  EXPECT_EQ(nav.top().name, QStringLiteral("sync_detail"));

  int seeds = 0;
  // Replaces the upload step with a counter and an already settled result, so seedAll can be
  // traced to the controller without a core.
  controller->seedFn = [&] {
    ++seeds;
    return app::Future<app::SeedSummary>::done(app::SeedSummary{});
  };
  app::SeedFeed seed = app::makeSeedFeed(timers());
  EXPECT_EQ(seed.status, &controller->seedStatus());
  EXPECT_EQ(seed.timers, &timers());
  (void)seed.seedAll();
  EXPECT_EQ(seeds, 1);
  // Compared with the shared function's result rather than fixed text, so a change of wording does
  // not break this case.
  EXPECT_EQ(seed.rejectedDetail({{"parent_not_found", 2}}), app::syncRejectedDetail({{"parent_not_found", 2}}));
}

}  // namespace
}  // namespace vostrel::testing
