// Sharing on the real core: exported packages and reports go to the share sheet from a private
// folder and are gone afterwards; page images likewise; captures of views off screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include "app/core_bridge/task_facade.h"
#include "app/services/sharing.h"
#include "app/support/json_dates.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/fake_engine.h"

namespace vostrel::app::sharing_test {

using testing::FakeShare;
using testing::StartedCore;

constexpr QFileDevice::Permissions kOwnerRw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

class SharingTest : public ::testing::Test {
 protected:
  static CoreService& core() { return StartedCore::get(); }
  // Throws instead of asserting because it has to return a value; the test framework reports the
  // exception as a failure of the running test.
  template <class T>
  static T ok(Future<T> f) {
    auto r = StartedCore::wait(std::move(f));
    if (!r) throw std::runtime_error(r.error().text());
    return *r;
  }
  // The shared file was there, owner-only, in an owner-only folder, and is gone now.
  void expectSharedPrivatelyAndRemoved(size_t i = 0) {
    ASSERT_GT(share.shared.size(), i);
    // The fake sheet noted existence and permissions while the share was in progress, since by now
    // the file can no longer be examined.
    const QString path = share.shared[i].paths.value(0);
    EXPECT_TRUE(share.existedWhileShown.at(0));
    // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
    // user, which may be set alongside the owner's. What is left must be exactly read and write
    // for the owner.
    EXPECT_EQ(int(share.permissionsWhileShown.at(0)) & 0x7077, int(kOwnerRw));
    EXPECT_FALSE(QFileInfo::exists(path));
    // The folder is checked too, so that sharing does not leave an empty private folder behind
    // each time.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path()));
  }
  FakeShare share;
};

TEST_F(SharingTest, ATaskPackageIsSharedFromAPrivateFileThatIsGoneAfterwards) {
  NewTask t;
  t.title = "分享我";
  const Task task = ok(TaskFacade(core()).createTask(TraceContext::create(), t));
  BatchShareResult r = ok(TaskShareService::shareTasks({task.uuid()}, core(), share, false));
  EXPECT_EQ(r.exported, 1);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.skipped, 0);
  EXPECT_TRUE(r.errors.empty());
  ASSERT_EQ(share.shared.size(), 1u);
  EXPECT_TRUE(share.shared[0].text.startsWith("Vostrel 任务: "));
  expectSharedPrivatelyAndRemoved();

  // The sheet refuses: every task counts as failed, and the file is still removed.
  share.failWith = QString("no share target");
  BatchShareResult refused = ok(TaskShareService::shareTasks({task.uuid()}, core(), share, true));
  // A refusal is not an error of the call: it comes back as a result in which the one task counts
  // as failed, with the sheet's own message.
  EXPECT_EQ(refused.failed, 1);
  EXPECT_EQ(refused.errors, std::vector<std::string>{"no share target"});
  // The fake records refused shares as well, so the second entry holds the path used by this
  // attempt.
  EXPECT_FALSE(QFileInfo::exists(share.shared[1].paths.value(0)));
}

TEST_F(SharingTest, DeletedTasksAndEmptyReportsGiveTheirOwnMessages) {
  BatchShareResult gone = ok(TaskShareService::shareTasks({"missing-1", "missing-2"}, core(), share, false));
  EXPECT_EQ(gone.exported, 0);
  // Both tasks count as failed, but there is one message for the whole batch rather than one per
  // task.
  EXPECT_EQ(gone.failed, 2);
  EXPECT_EQ(gone.errors, std::vector<std::string>{"选中的任务都已被删除"});

  // Local midnight to local midnight seven days later, in a year far from the dates the tests give
  // their tasks, so the shared core has nothing to report for it.
  const std::int64_t start = unixOf(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::LocalTime));
  const std::int64_t end = unixOf(QDateTime(QDate(2001, 1, 8), QTime(0, 0), Qt::LocalTime));
  BatchShareResult week = ok(TaskShareService::shareWeeklyReport(core(), share, start, end, "planned_leaf"));
  EXPECT_EQ(week.failed, 1);
  EXPECT_EQ(week.errors, std::vector<std::string>{"该周没有符合条件的任务"});
  // An empty report is answered with its own message, and the sheet is not opened for it, as the
  // empty share list below confirms.
  BatchShareResult day = ok(TaskShareService::shareDailyReport(core(), share, start, end));
  EXPECT_EQ(day.errors, std::vector<std::string>{"今天没有已完成的任务"});
  EXPECT_TRUE(share.shared.empty());
}

TEST_F(SharingTest, PageImagesGoOutAsPrivateFilesAndEmptyBytesNever) {
  // Empty bytes give a plain false rather than an error, and no file reaches the sheet.
  EXPECT_FALSE(ok(PageImageShareService::sharePng({}, "card", share)));
  EXPECT_TRUE(share.shared.empty());
  // The length is given explicitly: one byte, "PNG", a space and "fake" make 9. The bytes are
  // passed on without being decoded, so they need not be a real image.
  EXPECT_TRUE(ok(PageImageShareService::sharePng(QByteArray("\x89PNG fake", 9), "task-list", share)));
  ASSERT_EQ(share.shared.size(), 1u);
  EXPECT_EQ(share.shared[0].text, "Vostrel 分享");
  const QString name = QFileInfo(share.shared[0].paths.value(0)).fileName();
  EXPECT_TRUE(name.startsWith("vostrel-task-list-")) << name.toStdString();
  EXPECT_TRUE(name.endsWith(".png"));
  expectSharedPrivatelyAndRemoved();
  share.failWith = QString("cancelled");
  // A cancelled sheet also answers false, and its file must be removed just as after a successful
  // share.
  EXPECT_FALSE(ok(PageImageShareService::sharePng(QByteArray("x"), "card", share)));
  EXPECT_FALSE(QFileInfo::exists(share.shared[1].paths.value(0)));
}

TEST_F(SharingTest, BatchLogTargetsTakeTheSecondSetFirstAndOnlyLoadedTasks) {
  NewTask t;
  t.title = "a";
  const Task a = ok(TaskFacade(core()).createTask(TraceContext::create(), t));
  const Task b = ok(TaskFacade(core()).createTask(TraceContext::create(), t));
  // `a` is in both lists but appears once, and "gone" is dropped because no loaded task has that
  // uuid. Both tasks have the same title, so the uuid and the id label tell them apart.
  auto targets = TaskShareService::batchShareLogTargets({a, b}, {a.uuid(), "gone"}, {b.uuid(), a.uuid()});
  EXPECT_EQ(targets, (std::vector<OpLogTarget>{{b.uuid(), b.displayIdLabel()}, {a.uuid(), a.displayIdLabel()}}));
}

// A column of fixed-height rows, each named so that heightOf finds it.
QWidget* rows(int n, int rowHeight) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  // With no margins and no spacing the total height is exactly n × rowHeight, which the size
  // checks below rely on: 3 rows of 40 give 120.
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  for (int i = 0; i < n; ++i) {
    auto* row = new QLabel(QString("row %1").arg(i));
    row->setObjectName(QString("row-%1").arg(i));
    row->setFixedHeight(rowHeight);
    l->addWidget(row);
  }
  return w;
}

Result<Unit> settled(ShareImageHandle& h) {
  return StartedCore::wait(h.settle());
}

TEST(ShareImageCaptureTest, CapturesNeedASettledMountOfRealWidth) {
  auto h = ShareImageCapture::mountAt(rows(3, 40), 2.0, 300);
  // Mounting alone is not enough: until settle() has finished, the image and the total height are
  // both refused.
  auto early = h->toPng();
  ASSERT_FALSE(early.has_value());
  // rfind(text, 0) == 0 tests whether the message starts with the text, whatever follows it.
  EXPECT_EQ(early.error().message.rfind("ShareImageHandle.toPng: 已挂载但这一帧还没 build，或已摘除。", 0), 0u);
  EXPECT_FALSE(h->totalHeight().has_value());
  ASSERT_TRUE(settled(*h).has_value());
  EXPECT_EQ(*h->totalHeight(), 120);
  EXPECT_EQ(*h->heightOf("row-1"), 40);
  EXPECT_EQ(h->heightOf("row-9").error().message, "ShareImageHandle.heightOf: 这个 key 不在当前挂载的子树里");
  auto png = h->toPng();
  ASSERT_TRUE(png.has_value()) << png.error().message;
  QImage image = QImage::fromData(*png, "PNG");
  // Logical size times pixel ratio: 300 × 2 by 120 × 2.
  EXPECT_EQ(image.size(), QSize(600, 240));
  h->remove();
  // Removing twice is allowed, and afterwards the handle gives the same error as before it had
  // settled.
  h->remove();
  EXPECT_EQ(h->toPng().error().message.rfind("ShareImageHandle.toPng: 已挂载但这一帧还没 build，或已摘除。", 0), 0u);

  // Settling succeeds at width 0, so the capture itself has to refuse the measured size of 0x10.
  auto zero = ShareImageCapture::mountAt(rows(1, 10), 1.0, 0);
  ASSERT_TRUE(settled(*zero).has_value());
  EXPECT_EQ(zero->toPng().error().message.rfind("ShareImageHandle.toPng: 实测尺寸 0x10", 0), 0u);
}

TEST(ShareImageCaptureTest, AViewShownOnItsOwnBeforeIsCapturedNotBlank) {
  QWidget* view = rows(2, 30);
  view->setStyleSheet("background: #1976D2;");
  view->setAutoFillBackground(true);
  // Shown as a window of its own first. Qt hides a widget when it gets a new parent, so the mount
  // has to show it again or the capture would be blank.
  view->show();
  QApplication::processEvents();
  auto h = ShareImageCapture::mountAt(view, 1.0, 100);
  ASSERT_TRUE(settled(*h).has_value());
  EXPECT_TRUE(view->isVisible());
  QImage image = QImage::fromData(*h->toPng(), "PNG");
  ASSERT_EQ(image.size(), QSize(100, 60));
  // Near the right edge and away from the label's text, so the colour shows both that the
  // background was painted and that the view fills the full width of 100.
  EXPECT_EQ(image.pixelColor(95, 5), QColor("#1976D2"));
}

TEST(ShareImageCaptureTest, AOneShotCaptureMeasuresAndRemovesItsMount) {
  auto r = StartedCore::wait(ShareImageCapture::shareImagePng(nullptr, rows(2, 25), 200));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // The call chooses the pixel ratio itself, so the expected size is derived from the ratio it
  // reports; two rows of 25 give the height of 50 used below.
  EXPECT_EQ(r->outWidth, int(std::lround(200 * r->pixelRatio)));
  EXPECT_EQ(r->outHeight, int(std::lround(50 * r->pixelRatio)));
  EXPECT_EQ(QImage::fromData(r->bytes, "PNG").width(), r->outWidth);
  auto zero = StartedCore::wait(ShareImageCapture::shareImagePng(nullptr, rows(1, 10), 0));
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message.rfind("ShareImageHandle.toPng: 实测尺寸 ", 0), 0u);
}

}  // namespace vostrel::app::sharing_test
