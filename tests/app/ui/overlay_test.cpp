/*
 * Drives sheets, dialogs and snack bars over a 400 by 600 window and checks how they are placed,
 * how they are dismissed and what their futures answer. Snack bars run on hand-driven timers, so
 * their durations pass only when a test advances them. Sheets and dialogs use real events: their
 * futures are ready as soon as they are closed, but the widgets go later through deferred
 * deletion. Tests that open several dialogs of the same object name therefore flush that deletion
 * between them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>

#include "app/ui/content_column.h"
#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/dialog_checks.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using testing::waitUntil;

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 600);
    window.show();
    // The host keeps a pointer to a member of this fixture, so TearDown has to detach it before
    // the fixture is destroyed.
    SnackBarHost::setTimers(&timers);
  }
  void TearDown() override { SnackBarHost::setTimers(nullptr); }

  // Hands back two things: the sheet as the return value and its pending answer through `result`.
  // The field is created without a parent and passed to the sheet, and Sheet::of then finds the
  // sheet from that content.
  Sheet* openSheet(SheetOptions options, Future<std::any>* result) {
    auto* content = new QLineEdit;
    content->setObjectName("sheetField");
    *result = Sheet::show(&window, content, std::move(options));
    return Sheet::of(content);
  }

  QWidget window;
  testing::ManualTimers timers;
};

TEST_F(OverlayTest, BackdropAndEscDismissUnlessRefused) {
  struct Case {
    const char* name;
    SheetOptions options;
    bool byEsc;
    bool closes;
  };
  // Captured by reference by the last case and never set to true, so that sheet refuses each
  // attempt to dismiss it.
  bool allow = false;
  const Case cases[] = {
      {"backdrop", {}, false, true},
      {"esc", {}, true, true},
      {"not dismissible", {false, nullptr, 0.9}, true, false},
      {"refused by the sheet", {true, [&] { return allow; }, 0.9}, false, false},
  };
  for (const Case& c : cases) {
    Future<std::any> result;
    Sheet* sheet = openSheet(c.options, &result);
    ASSERT_NE(sheet, nullptr) << c.name;
    // The sheet itself covers the whole window and serves as the backdrop; only the panel inside
    // it is the visible card, resting on the bottom edge.
    EXPECT_EQ(sheet->geometry(), window.rect()) << c.name;
    QWidget* panel = sheet->findChild<QWidget*>("sheetPanel");
    EXPECT_EQ(panel->geometry().bottom(), window.rect().bottom()) << c.name;
    if (c.byEsc) {
      QTest::keyClick(sheet->content(), Qt::Key_Escape);
    } else {
      // The point (10, 10) is near the window's top left corner, well above a panel that holds a
      // single line field.
      QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
    }
    EXPECT_EQ(result.ready(), c.closes) << c.name;
    // A sheet that refused the user still obeys its owner, and here it is closed with a value.
    if (!c.closes) sheet->close(std::string("done"));
    ASSERT_TRUE(result.ready()) << c.name;
    // Dismissal answers with an empty std::any and the owner's close with a filled one. The "esc"
    // case expects closes = true and so no value; "not dismissible" expects closes = false and so
    // "done".
    EXPECT_EQ(result.result()->has_value(), !c.closes) << c.name;
  }
}

TEST_F(OverlayTest, ATapInsideThePanelKeepsTheSheet) {
  Future<std::any> result;
  Sheet* sheet = openSheet({}, &result);
  QWidget* panel = sheet->findChild<QWidget*>("sheetPanel");
  // The click goes to the sheet and not to the panel, so the sheet has to tell the two apart by
  // position.
  QTest::mouseClick(sheet, Qt::LeftButton, {}, panel->geometry().center());
  EXPECT_FALSE(result.ready());
  sheet->close();
}

// A wide window holds the panel in the pages' centred column, also after the window grows or
// shrinks under an open sheet; a narrow one gives it the whole width.
TEST_F(OverlayTest, ThePanelStandsInTheContentColumnOfItsWindow) {
  Future<std::any> result;
  Sheet* sheet = openSheet({}, &result);
  QWidget* panel = sheet->findChild<QWidget*>("sheetPanel");
  // The widths rise and then fall, with the column's maximum width itself among them, so the one
  // open sheet is followed through growing, shrinking and the boundary.
  for (const int width : {400, 1100, 1600, kContentMaxWidth, 600}) {
    window.resize(width, 600);
    // Lets pending layout work finish before the geometry is read.
    QCoreApplication::processEvents();
    const QRect column = contentColumn(window.rect());
    EXPECT_EQ(panel->geometry().left(), column.left()) << width;
    EXPECT_EQ(panel->geometry().width(), column.width()) << width;
    EXPECT_EQ(panel->geometry().bottom(), window.rect().bottom()) << width;
  }
  // A tap beside the narrowed panel is a tap on the backdrop.
  window.resize(1100, 600);
  QCoreApplication::processEvents();
  // At 1100 by 600 this is the point (20, 590): level with the panel's lower part but left of the
  // centred column.
  QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(20, window.height() - 10));
  EXPECT_TRUE(result.ready());
}

TEST_F(OverlayTest, DialogAnswersThroughItsFutureWithoutANestedLoop) {
  auto* dialog = new QDialog(&window);
  // The dialog deletes itself after it closes, so the raw pointer must not be used past accept();
  // the QPointer shows when it is gone.
  QPointer<QDialog> watch(dialog);
  Future<int> code = openDialog(dialog);
  EXPECT_TRUE(dialog->isVisible());
  // openDialog has already returned with the dialog on screen and no answer yet, which a call that
  // blocked in exec() could not do.
  EXPECT_FALSE(code.ready());
  dialog->accept();
  ASSERT_TRUE(code.ready());
  EXPECT_EQ(*code.result(), QDialog::Accepted);
  // The answer is ready inside accept(), but the deletion needs the event loop, hence the wait.
  EXPECT_TRUE(waitUntil([&] { return watch.isNull(); }));
}

TEST_F(OverlayTest, SnackBarsQueueOnePerWindowEachForItsDuration) {
  SnackBarHost& host = SnackBarHost::of(&window);
  auto* child = new QLabel(&window);
  // A host belongs to the top-level window, so asking through a child gives the same queue.
  EXPECT_EQ(&SnackBarHost::of(child), &host);
  host.show({"已复制", QColor::fromRgba(theme::kGreen100), QColor::fromRgba(theme::kGreen900), 1000, 0});
  host.show({"生成图片失败，请重试", std::nullopt, std::nullopt, 4000, 0});
  ASSERT_NE(host.current(), nullptr);
  EXPECT_EQ(host.current()->text(), "已复制");
  // Counts the waiting bars only; the one on screen is not included.
  EXPECT_EQ(host.queued(), 1u);
  EXPECT_LE(host.current()->geometry().bottom(), window.height());
  // Stops one millisecond short of the first bar's 1000, so the next step pins the exact moment of
  // the change.
  timers.advance(999);
  EXPECT_EQ(host.current()->text(), "已复制");
  timers.advance(1);
  ASSERT_NE(host.current(), nullptr);
  EXPECT_EQ(host.current()->text(), "生成图片失败，请重试");
  timers.advance(4000);
  EXPECT_EQ(host.current(), nullptr);
}

// Every bar is the one bar: plain, error, success and a fill of the caller's own take the same
// height and type whatever the window's font, and on a wide window stand in the pages' column.
TEST_F(OverlayTest, EverySnackBarHasOneHeightTypeAndPlace) {
  // A bar without a background takes the shared default fill. The last one sets a fill but no text
  // colour, so the contrast check below also covers a colour the host picks itself.
  const SnackBar bars[] = {
      {"长按 ✕ 删除依赖", std::nullopt, std::nullopt, 1000, 0, SnackRole::plain},
      {"生成图片失败，请重试", QColor::fromRgba(theme::kRed700), QColor(Qt::white), 1000, 0, SnackRole::error},
      {"已复制", QColor::fromRgba(theme::kGreen100), QColor::fromRgba(theme::kGreen900), 1000, 0, SnackRole::success},
      {"已更新 3 项，1 个失败", QColor::fromRgba(theme::kOrange700), std::nullopt, 1000, 16, SnackRole::plain},
  };
  for (const int width : {400, 1100, 1600}) {
    // A new window for each width brings its own host, so no bar is carried over from the previous
    // width.
    QWidget wide;
    wide.resize(width, 700);
    // A large bold window font would show up in the bar if the bar inherited it.
    wide.setFont(theme::font(theme::Type::title, 700));
    wide.show();
    SnackBarHost& host = SnackBarHost::of(&wide);
    const QRect column = contentColumn(wide.rect());
    for (const SnackBar& bar : bars) {
      const std::string where = bar.text.toStdString() + " at " + std::to_string(width);
      host.show(bar);
      ASSERT_NE(host.bar(), nullptr) << where;
      const QRect r = host.bar()->geometry();
      EXPECT_EQ(r.height(), kSnackBarHeight) << where;
      EXPECT_EQ(host.current()->font().pixelSize(), snackBarFont().pixelSize()) << where;
      EXPECT_EQ(host.current()->font().weight(), snackBarFont().weight()) << where;
      EXPECT_GE(r.left(), column.left() + theme::kSpaceL) << where;
      EXPECT_LE(r.right(), column.right() - theme::kSpaceL) << where;
      // Compares the free space on both sides. A pixel of difference is allowed because an odd
      // remainder cannot be halved: 31 pixels split into 15 and 16.
      EXPECT_LE(std::abs((r.left() - column.left()) - (column.right() - r.right())), 1) << where << ": off centre";
      // The text keeps 4.5:1 on its fill, a fill of the caller's own too.
      const QColor fill = bar.background.value_or(QColor::fromRgba(kSnackBarFill));
      const QColor text = host.current()->palette().color(QPalette::WindowText);
      EXPECT_GE(theme::contrastRatio(fill, text), 4.5) << where;
      // Each bar in the table lasts 1000 ms, so this ends it; otherwise the next one would wait in
      // the queue and the checks would read the old bar.
      timers.advance(1000);
    }
  }
}

TEST_F(OverlayTest, TheConfirmDialogHasTheOneFooterInBothTones) {
  testing::AppStyleScope style;
  for (const DialogTone tone : {DialogTone::primary, DialogTone::destructive}) {
    ConfirmText t{QStringLiteral("删除消息"), QStringLiteral("确定删除选中的 3 条消息？"), QStringLiteral("取消"),
                  QStringLiteral("删除")};
    t.tone = tone;
    Future<bool> answer = confirmDialog(&window, t);
    auto* dialog = window.findChild<QDialog*>("confirmDialog");
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    const bool destroys = tone == DialogTone::destructive;
    testing::expectOneFooter(dialog, "cancel", "confirm", destroys);
    // Enter answers an ordinary question and leaves a destructive one open.
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(answer.ready(), !destroys);
    // Enter left the destructive question open, so Cancel has to answer it. The result is then
    // true for the primary tone, from Enter, and false for the destructive one, from Cancel.
    if (destroys) dialog->findChild<QPushButton*>("cancel")->click();
    ASSERT_TRUE(answer.ready());
    EXPECT_EQ(*answer.result(), !destroys);
    // Deletes the closed dialog now. Left in place it would still be a child of the window, and
    // the next findChild by the same name could return it instead of the new dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Throwing edits away: staying is the main answer on the right, leaving the secondary on the left.
  ConfirmText t{QStringLiteral("未保存的修改"), QStringLiteral("有未保存的修改，确定放弃吗？"), QStringLiteral("继续编辑"),
                QStringLiteral("放弃")};
  // Swaps the places of the two buttons but not their meaning: "confirm" still answers true and
  // "cancel" false. Only the side and the button that Enter triggers change.
  t.stayIsMain = true;
  Future<bool> answer = confirmDialog(&window, t);
  auto* dialog = window.findChild<QDialog*>("confirmDialog");
  ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
  // The names come in the reverse order of the earlier call, because "confirm" is now the left
  // button.
  testing::expectOneFooter(dialog, "confirm", "cancel", false);
  QTest::keyClick(dialog, Qt::Key_Return);
  ASSERT_TRUE(answer.ready());
  EXPECT_FALSE(*answer.result()) << "Enter stays";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  answer = confirmDialog(&window, t);
  window.findChild<QDialog*>("confirmDialog")->findChild<QPushButton*>("confirm")->click();
  ASSERT_TRUE(answer.ready());
  EXPECT_TRUE(*answer.result()) << "the left button leaves";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(OverlayTest, AShortQuestionStaysOnOneLineAndNoLineHoldsALoneCharacter) {
  testing::AppStyleScope style;
  struct Case {
    const char* text;
    bool oneLine;
  };
  const Case cases[] = {
      {"是否继续创建？", true},
      {"检测到摇动反馈操作，是否创建一条 Bug 反馈任务？", true},
      {"当前任务已位于第 5 层，超过了设置中的层级提醒。新建的子任务还会更深一层，是否继续创建？", false},
      {"重置后，原来的 APP key 立即失效，命令行工具需要重新授权；已经登录的其他设备不受影响，但它们上传的调试数据会在下次同步时使用新的"
       "身份。确定要继续吗？",
       false},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    (void)confirmDialog(&window, {QStringLiteral("层级提醒"), text, QStringLiteral("取消"), QStringLiteral("继续创建")});
    auto* dialog = window.findChild<QDialog*>("confirmDialog");
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); })) << c.text;
    auto* body = dialog->findChild<QLabel*>("confirmText");
    // Reads the lines as the label actually broke them, since the wrapping depends on font and
    // width and not on the string alone.
    const QStringList lines = testing::laidOutLines(body);
    SCOPED_TRACE(lines.join(" | ").toStdString());
    if (c.oneLine) {
      EXPECT_EQ(lines.size(), 1);
    } else {
      ASSERT_GE(lines.size(), 2);
      EXPECT_GE(lines.back().size(), 4) << "the last line carries more than a lone character";
    }
    // Every line fits the label: nothing is cut off below.
    EXPECT_GE(body->height(), lines.size() * body->fontMetrics().lineSpacing() - 2);
    EXPECT_LE(dialog->width(), kDialogMaxWidth);
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(OverlayTest, AnOpenDialogDimsTheWholeWindowUntilItCloses) {
  Future<bool> answer =
      confirmDialog(&window, {QStringLiteral("清除缓存"), QStringLiteral("确定要清除缓存吗？"), QStringLiteral("取消"),
                              QStringLiteral("确定")});
  // Held through a QPointer because the scrim is deleted after the dialog closes, and the wait
  // below watches for that.
  QPointer<QWidget> scrim = window.findChild<QWidget*>("dialogScrim");
  ASSERT_FALSE(scrim.isNull());
  EXPECT_TRUE(scrim->isVisible());
  EXPECT_EQ(scrim->geometry(), window.rect());
  window.resize(520, 760);
  // No events are processed after the resize, so the scrim has to follow within the resize itself.
  EXPECT_EQ(scrim->geometry(), window.rect());
  window.findChild<QDialog*>("confirmDialog")->reject();
  EXPECT_TRUE(waitUntil([&] { return scrim.isNull(); }));
  window.resize(400, 600);
}

// Work the user cannot cancel: the spinner and its line, no answers, and neither Esc nor a reject
// ends it; its owner does, and the dimming goes with it.
TEST_F(OverlayTest, ABusyDialogRefusesEveryWayOutButItsOwners) {
  QLabel* line = nullptr;
  // The last argument receives the label of the progress line, so that a caller can reach its
  // text.
  QDialog* busy = makeBusyDialog(&window, QStringLiteral("数据修复"), QStringLiteral("正在修复…"), "busyDialog", &line);
  QPointer<QDialog> watch(busy);
  Future<int> code = openDialog(busy);
  ASSERT_TRUE(waitUntil([&] { return busy->isVisible(); }));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), QStringLiteral("正在修复…"));
  EXPECT_EQ(busy->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("数据修复"));
  // Buttons may exist in the dialog as long as none is visible.
  for (QPushButton* b : busy->findChildren<QPushButton*>()) EXPECT_FALSE(b->isVisible()) << "no answers";
  // QDialog turns Esc into reject(), so the key and the direct call below test the same refusal
  // from two sides.
  QTest::keyClick(busy, Qt::Key_Escape);
  busy->reject();
  EXPECT_TRUE(busy->isVisible());
  EXPECT_FALSE(code.ready());
  QPointer<QWidget> scrim = window.findChild<QWidget*>("dialogScrim");
  // done() is the owner's way out: it closes the dialog that has just ignored reject() and
  // completes the future at once.
  busy->done(QDialog::Accepted);
  ASSERT_TRUE(code.ready());
  EXPECT_TRUE(waitUntil([&] { return watch.isNull() && scrim.isNull(); }));
}

TEST_F(OverlayTest, SnackBarsStandAboveATabBarWhileItIsShown) {
  auto* tabs = new QWidget(&window);
  tabs->setGeometry(0, 540, 400, 60);
  // Registered before the tab bar is shown. What counts is whether it is visible when a bar is
  // placed, as the second half of the test checks.
  SnackBarHost::keepAbove(tabs);
  tabs->show();
  SnackBarHost& host = SnackBarHost::of(&window);
  host.show({"已复制", std::nullopt, std::nullopt, 1000, 0});
  ASSERT_NE(host.bar(), nullptr);
  // The tab bar fills the window's last 60 pixels, from 540 to 600, so a bar above it has to end
  // before 540.
  EXPECT_LT(host.bar()->geometry().bottom(), 540) << "never over the tab bar";
  EXPECT_GE(host.bar()->geometry().top(), 0);
  EXPECT_NE(host.bar()->findChild<QWidget*>("snackBarIcon"), nullptr);
  // Ends the first bar; the second would otherwise only be queued and host.bar() would still be
  // the first.
  timers.advance(1000);
  tabs->hide();
  host.show({"已复制", std::nullopt, std::nullopt, 1000, 0});
  EXPECT_GT(host.bar()->geometry().bottom(), 540) << "the bar goes down to the window's bottom without one";
  EXPECT_LE(host.bar()->geometry().bottom(), window.height());
  timers.advance(1000);
  // Deleting a child by hand also takes it off its parent's list, so the window does not delete it
  // again.
  delete tabs;
}

}  // namespace
}  // namespace vostrel::app
