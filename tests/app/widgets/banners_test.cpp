/*
 * Drives two banners with a hand-advanced clock, so estimates, snack bars and the opening
 * animation are checked at exact times without waiting. In the seed tests an observable status
 * feeds the banner, a click calls seedAll, and resolving the fixture's promise publishes a new
 * status and a snack bar message. Because the test holds that promise, it can keep an upload open
 * between click and result. The draft test builds its banner directly and counts the callbacks.
 */
#include "app/widgets/banners.h"
#include "app/widgets/markdown/description_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/ui/snackbar.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::banners_test {

SeedStatus running(std::int64_t done, std::int64_t total) {
  SeedStatus s;
  s.uploading = true;
  s.done = done;
  s.total = total;
  return s;
}

class SeedBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 300);
    window.show();
    SnackBarHost::setTimers(&timers);
  }
  // The host got the fixture's timers through a static call, so the pointer must be dropped before
  // the fixture is destroyed.
  void TearDown() override { SnackBarHost::setTimers(nullptr); }
  SeedBanner* make() {
    SeedFeed feed;
    feed.status = &status;
    feed.timers = &timers;
    // Reads pending at the moment of the call, so a test that swaps the promise must do so before
    // it starts an upload.
    feed.seedAll = [this] {
      ++seeds;
      return pending.future();
    };
    feed.rejectedDetail = [](const std::map<std::string, std::int64_t>& r) {
      std::string out;
      // Joins in key order: {a: 1, b: 2} gives "a 1，b 2", and an empty map gives an empty string.
      for (const auto& [k, v] : r) out += (out.empty() ? "" : "，") + k + " " + std::to_string(v);
      return out;
    };
    return new SeedBanner(feed, &window);
  }
  QString snack() {
    QLabel* bar = SnackBarHost::of(&window).current();
    return bar ? bar->text() : QString();
  }

  // Declared before window, so it is destroyed after window and the child banners that hold its
  // address.
  testing::ManualTimers timers;
  QWidget window;
  Observable<SeedStatus> status;
  Promise<SeedSummary> pending;
  int seeds = 0;
};

TEST_F(SeedBannerTest, TheEstimateRestsOnTheLastIncreaseAndADropStartsOver) {
  SeedBanner* b = make();
  EXPECT_TRUE(b->isHidden());

  // A total of zero must still give 0%, not a division by zero.
  status.set(running(0, 0));
  EXPECT_FALSE(b->isHidden());
  EXPECT_EQ(b->headline(), QStringLiteral("首次上传 0/0（0%）"));
  EXPECT_EQ(b->estimateLine(), QStringLiteral("正在估算剩余时间…"));
  EXPECT_EQ(b->bar()->maximum(), 0) << "indeterminate";

  status.set(running(10, 100));
  timers.advance(4000);
  // 10 more in 4 s is 2.5 a second, so the remaining 80 need 32 s.
  status.set(running(20, 100));
  EXPECT_EQ(b->headline(), QStringLiteral("首次上传 20/100（20%）"));
  EXPECT_EQ(b->estimateLine(), QStringLiteral("预计还需不到 1 分钟"));  // 32 s
  timers.advance(1000);
  // Taken as a new sample, this repeat would show no progress and wipe out the rate.
  status.set(running(20, 100));
  EXPECT_EQ(b->estimateLine(), QStringLiteral("预计还需不到 1 分钟")) << "an unchanged count keeps the sample";

  // 5 is below 20, so the old rate no longer applies and the next increase is measured from here.
  status.set(running(5, 100));
  EXPECT_EQ(b->estimateLine(), QStringLiteral("正在估算剩余时间…"));
  timers.advance(1000);
  // 1 more in 1 s leaves 94 s for the other 94, shown as 2 minutes.
  status.set(running(6, 100));
  EXPECT_EQ(b->estimateLine(), QStringLiteral("预计还需约 2 分钟"));  // 94 s
}

TEST_F(SeedBannerTest, EachOutcomeOfTheUploadPublishesItsStatusAndMessage) {
  struct Case {
    SeedSummary summary;
    // Expected value of the published stalled flag, which is also set for a blocked migration or
    // an error, where the summary's own stalled is false.
    bool failed;
    QString message;
    std::map<std::string, std::int64_t> reasons;
  } cases[] = {
      {{.total = 5, .done = 5, .renumbered = 2}, false, QStringLiteral("已上传 5 条任务，其中 2 条编号已调整（云端已有该编号）")},
      {{.total = 5, .done = 5}, false, QStringLiteral("已上传 5 条任务，编号保持不变")},
      {{}, false, QStringLiteral("没有需要上传的任务")},
      {{.total = 9, .done = 2, .blockedByMigration = true}, true, QStringLiteral("迁移尚未完成，请稍后再试")},
      {{.total = 9, .done = 6, .stalled = true}, true, QStringLiteral("上传未完成，请稍后重试")},
      {{.total = 9, .done = 6, .stalled = true, .rejected = 3, .rejectedReasons = {{"too_large", 3}}},
       true,
       QStringLiteral("上传未完成：3 条被拒（too_large 3）"),
       {{"too_large", 3}}},
      {{.total = 9, .done = 6, .rejectedReasons = {{"too_large", 3}}, .error = "timeout"},
       true,
       QStringLiteral("上传失败（已记录日志）")},
  };
  for (const Case& c : cases) {
    timers.advance(10'000);  // the last bar has gone
    SeedStatus needs;
    needs.needsSeed = true;
    needs.total = 9;
    // Replaces the whole status, so stalled and rejectedReasons from the previous case cannot
    // carry over.
    status.set(needs);
    pending = Promise<SeedSummary>();
    SeedBanner* b = make();
    EXPECT_EQ(b->button()->text(), QStringLiteral("开始首次上传"));
    b->button()->click();
    EXPECT_TRUE(status.value().uploading);
    // A second press while it runs does nothing.
    (void)b->startSeed();
    EXPECT_EQ(seeds, 1);
    pending.resolve(c.summary);
    // Read straight after resolve() with no timer advance, so the outcome has to be published
    // synchronously.
    EXPECT_EQ(snack(), c.message);
    EXPECT_EQ(status.value().stalled, c.failed) << c.message.toStdString();
    EXPECT_EQ(status.value().rejectedReasons, c.reasons) << c.message.toStdString();
    EXPECT_EQ(b->isHidden(), !c.failed);
    if (c.failed) {
      EXPECT_EQ(b->button()->text(), QStringLiteral("重试"));
    }
    delete b;
    seeds = 0;
  }
}

TEST(DraftRecoveryBanner, ShowsTheSaveTimeOpensOnceAndPreviewsTheDraft) {
  testing::ManualTimers timers;
  QWidget window;
  window.resize(400, 700);
  window.show();
  int loads = 0, discards = 0;
  auto* b = new DraftRecoveryBanner({QDateTime(QDate(2025, 3, 7), QTime(9, 5)), QStringLiteral("# 标题\n\n正文"),
                                     [&] { ++loads; }, [&] { ++discards; }, &timers, nullptr},
                                    &window);
  b->show();
  EXPECT_EQ(b->savedText(), QStringLiteral("上次草稿保存于 03-07 09:05"));
  EXPECT_EQ(b->expansion(), 0);
  timers.advance(140);
  EXPECT_GT(b->expansion(), 0.8) << "ease-out: most of the way at half time";
  EXPECT_LT(b->expansion(), 1);
  // 340 ms in total, past the 280 ms implied by the half-time check above.
  timers.advance(200);
  EXPECT_EQ(b->expansion(), 1);
  EXPECT_EQ(timers.pending(), 0u);

  b->findChild<QPushButton*>("draftLoad")->click();
  b->findChild<QPushButton*>("draftDiscard")->click();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(discards, 1);
  (void)b->openPreview();
  auto* title = window.findChild<QLabel*>("draftPreviewTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("📝 草稿预览"));
  // The draft is rendered by the description builder, not by Qt's markdown.
  auto* body = window.findChild<DescriptionPreviewBody*>("draftPreviewBody");
  ASSERT_NE(body, nullptr);
  // The heading mark and the blank line are gone, which shows the text was parsed rather than
  // shown raw.
  EXPECT_EQ(body->renderedDocument().toPlainText(), QStringLiteral("标题\n正文"));
  EXPECT_EQ(window.findChild<QLabel*>("draftPreviewBody"), nullptr);
}

}  // namespace vostrel::app::banners_test
