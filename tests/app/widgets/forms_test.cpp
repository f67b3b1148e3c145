/*
 * Opens the shared dialogs, the email code form, the tag member section and the root picker under
 * one window and works them through their widgets. The tests find fields, labels and buttons by
 * object name, so renaming a widget breaks them. Dialog answers come back as futures that a button
 * or a rejection settles, while the work a form waits for is a finished future or a promise the
 * test settles itself. Dialogs opened in turn can share a name, so closed ones have to be
 * destroyed before the next lookup; the fixture's lookup and the looped tests flush deferred
 * deletes for that.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include "app/screens/account/account_routes.h"
#include "app/screens/sync/data_usage.h"
#include "app/screens/sync/restore.h"
#include "app/ui/sheet.h"
#include "app/widgets/account_forms.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/widgets/email_otp_form.h"
#include "app/widgets/dev_actions/debug_pack_dialog.h"
#include "app/widgets/dev_actions/upload_progress_dialog.h"
#include "app/widgets/root_picker.h"
#include "app/widgets/tag_members_section.h"
#include "app/widgets/tip_banner.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/dialog_checks.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

// GoogleTest builds a new fixture for each test, so a dialog left open in one test can't be found
// in the next.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 700);
    window.show();
  }
  // Finds a child of the window by object name, or null if there is none. Deferred deletes run
  // first: a closed dialog waiting for deletion is still a child, and findChild could return it
  // instead of a newer one with the same name.
  template <class T = QDialog>
  T* dialog(const char* name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.findChild<T*>(name);
  }
  // Only the title varies; tasks made here share one uuid, so a test that tells tasks apart by
  // uuid has to build its own.
  static Task task(const char* title) { return Task::fromJson({{"uuid", "t-1"}, {"title", title}, {"id", 1}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}}); }

  // Declared before the window and so destroyed after it: widgets still under the window can use
  // the timers up to their end.
  testing::ManualTimers timers;
  QWidget window;
};

TEST_F(FormsTest, TheCodeInputTakesDigitsOnlyAndEnablesConfirmWhileItMatches) {
  // The code is random, so one draw would prove little. The range 100 to 999 means three digits
  // without a leading zero, which the steps below rely on when they cut the code up; text that is
  // no number would become 0 and fail too.
  for (int i = 0; i < 50; ++i) {
    const int code = makeVerificationCode().toInt();
    ASSERT_GE(code, 100);
    ASSERT_LE(code, 999);
  }
  auto answer = showDangerActionConfirm(&window, {QStringLiteral("APP key 将失效"), QStringLiteral("重置 APP key")});
  QDialog* d = dialog("dangerActionConfirm");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("警告：重置 APP key"));
  auto* confirm = d->findChild<QPushButton*>("dialogConfirm");
  EXPECT_EQ(confirm->text(), QStringLiteral("确认重置 APP key"));
  EXPECT_EQ(d->findChild<QLabel*>("dangerMessage")->text(), QStringLiteral("⚠️ APP key 将失效"));
  auto* input = d->findChild<VerificationCodeInput*>();
  QLineEdit* field = input->field();
  const QString code = input->code();

  struct Step {
    const char* what;
    std::function<void()> act;
    QString text;
    bool enabled;
  };
  // The steps share one field, and each starts from the text the last one left, so their order
  // matters. With the code 482: typing gives 482, a further 7 is refused, Backspace leaves 48, and
  // the paste "a4b8299" gives 482 again. Letters have to go before the cut to three characters,
  // since cutting first would leave "a4b" and so only the 4.
  const Step steps[] = {
      {"empty", [] {}, "", false},
      {"typed", [&] { QTest::keyClicks(field, code); }, code, true},
      {"a fourth digit", [&] { QTest::keyClicks(field, "7"); }, code, true},
      {"one deleted", [&] { QTest::keyClick(field, Qt::Key_Backspace); }, code.left(2), false},
      {"letters pasted", [&] { field->setText("a" + code.left(1) + "b" + code.mid(1) + "99"); }, code, true},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(field->text(), s.text) << s.what;
    EXPECT_EQ(confirm->isEnabled(), s.enabled) << s.what;
  }
  confirm->click();
  ASSERT_TRUE(answer.ready());
  EXPECT_TRUE(*answer.result());

  answer = showDangerActionConfirm(&window, {QStringLiteral("清空"), QStringLiteral("清除任务数据")});
  // The confirmed dialog had the same name; the lookup flushes deferred deletes first, so the
  // rejection reaches the new one.
  dialog("dangerActionConfirm")->reject();  // Esc or a tap outside
  ASSERT_TRUE(answer.ready());
  EXPECT_FALSE(*answer.result());
}

TEST_F(FormsTest, BatchDeleteListsTheTasksWithSubtasks) {
  // The counts come first, then the tasks that have subtasks. With that list empty, neither the
  // warning nor an entry label may exist; hiding them would not be enough, as findChild also
  // returns hidden widgets.
  auto plain = showBatchDeleteConfirm(&window, {3, 0, {}, QStringLiteral("批量删除")});
  QDialog* d = dialog("batchDeleteConfirm");
  EXPECT_EQ(d->findChild<QLabel*>("deleteCount")->text(), QStringLiteral("将删除 3 个任务，包括其中 0 个子任务（级联删除）。"));
  EXPECT_EQ(d->findChild<QLabel*>("deleteWarning"), nullptr);
  EXPECT_EQ(d->findChildren<QLabel*>("deleteEntry").size(), 0);
  d->findChild<QPushButton*>("dialogCancel")->click();
  EXPECT_FALSE(*plain.result());

  auto nested = showBatchDeleteConfirm(&window, {1, 2, {{task("整理周报"), 2}}, QStringLiteral("删除任务")});
  d = dialog("batchDeleteConfirm");
  EXPECT_EQ(d->findChild<QLabel*>("deleteWarning")->text(), QStringLiteral("⚠️ 以下任务含有子任务："));
  EXPECT_EQ(d->findChild<QLabel*>("deleteEntry")->text(), QStringLiteral("•「整理周报」— 含 2 个子任务"));
  auto* input = d->findChild<VerificationCodeInput*>();
  // Setting the code enables the confirm button. Without it click() would do nothing, because Qt
  // ignores clicks on a disabled button, and the answer would stay open.
  input->field()->setText(input->code());
  d->findChild<QPushButton*>("dialogConfirm")->click();
  EXPECT_TRUE(*nested.result());
}

TEST_F(FormsTest, EmailFormCountsDownAndReportsBusySpells) {
  Promise<std::int64_t> sent;
  Promise<Unit> submitted;
  std::vector<std::string> calls;
  std::vector<bool> busy;
  EmailOtpFormOptions o;
  o.submitLabel = QStringLiteral("登录");
  // The callback captures the promise by reference and asks for its future at the click. A test
  // can therefore put a new promise into the variable before the next click and settle that
  // request on its own.
  o.onSendCode = [&](const std::string& email) {
    calls.push_back("send " + email);
    return sent.future();
  };
  o.onSubmit = [&](const std::string& email, const std::string& code) {
    calls.push_back("submit " + email + " " + code);
    return submitted.future();
  };
  o.errorText = [](const CoreError& e) { return "错误：" + e.text(); };
  o.onBusyChanged = [&](bool b) { busy.push_back(b); };
  o.timers = &timers;
  // Declared after the options, promises and lists its callbacks refer to, so it is destroyed
  // before them; being gone by then, it isn't deleted again by the window.
  EmailOtpForm form(o, &window);
  form.show();
  auto* email = form.findChild<QLineEdit*>("email");
  auto* code = form.findChild<QLineEdit*>("code");
  auto* send = form.findChild<QPushButton*>("sendCode");
  auto* error = form.findChild<QLabel*>("formError");

  // Spaces alone count as no address: the form shows its own message and the send callback isn't
  // called.
  email->setText("   ");
  send->click();
  EXPECT_EQ(error->text(), QStringLiteral("请输入邮箱"));
  EXPECT_TRUE(calls.empty());

  email->setText("  me@example.com ");
  code->setText(" 123456 ");
  send->click();
  // Both requests are now open. The busy state covers them together, so the second start reports
  // no second true, and the first to finish reports no false.
  form.findChild<QPushButton*>("submit")->click();  // overlaps the send
  sent.resolve(60);
  EXPECT_EQ(busy, std::vector<bool>{true});  // still submitting
  submitted.resolve(Unit{});
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(calls, (std::vector<std::string>{"send me@example.com", "submit me@example.com 123456"}));

  // The value the send resolves with is the wait in seconds, here 60.
  EXPECT_EQ(send->text(), QStringLiteral("60 秒后重发"));
  EXPECT_FALSE(send->isEnabled());
  timers.advance(1000);
  EXPECT_EQ(send->text(), QStringLiteral("59 秒后重发"));
  // Together with the first second this makes the full 60. The button returns to its first label,
  // and no timer may stay pending, or it would go on ticking for a countdown that is over.
  timers.advance(59'000);
  EXPECT_EQ(send->text(), QStringLiteral("获取验证码"));
  EXPECT_TRUE(send->isEnabled());
  EXPECT_EQ(timers.pending(), 0u);

  // A failed send starts no countdown; a zero countdown leaves the button usable at once.
  sent = Promise<std::int64_t>();
  // The earlier promise is already settled, so this click needs the new one to have an outcome of
  // its own.
  send->click();
  sent.reject(CoreError::plain("rate"));
  EXPECT_EQ(error->text(), QStringLiteral("错误：rate"));
  EXPECT_TRUE(send->isEnabled());
  sent = Promise<std::int64_t>();
  send->click();
  sent.resolve(0);
  EXPECT_TRUE(send->isEnabled());
  EXPECT_EQ(send->text(), QStringLiteral("获取验证码"));
}

TEST_F(FormsTest, NameDialogAnswersTheTrimmedNameAndRollsFromTheCore) {
  Promise<std::string> rolled;
  auto answer = AccountNameDialog::show(&window, QStringLiteral("小王"), [&] { return rolled.future(); });
  QDialog* d = dialog("accountNameDialog");
  auto* field = d->findChild<QLineEdit*>("accountName");
  EXPECT_EQ(field->text(), QStringLiteral("小王"));
  // The 25 typed characters are too many whether they follow the two shown or replace them; the
  // field stops at 20.
  QTest::keyClicks(field, QString(25, QChar('x')));
  EXPECT_EQ(field->text().size(), 20);
  d->findChild<QAbstractButton*>("rollName")->click();
  rolled.resolve("快乐的企鹅");
  EXPECT_EQ(field->text(), QStringLiteral("快乐的企鹅"));
  // The new promise has to be in place before the click, because the roll callback takes its
  // future then.
  rolled = Promise<std::string>();
  d->findChild<QAbstractButton*>("rollName")->click();
  rolled.reject(CoreError::plain("offline"));
  // A failed roll leaves the name from the last successful one.
  EXPECT_EQ(field->text(), QStringLiteral("快乐的企鹅"));
  field->setText(QStringLiteral("  新名字 "));
  d->findChild<QPushButton*>("nameSave")->click();
  ASSERT_TRUE(answer.ready());
  EXPECT_EQ(*answer.result(), std::optional<std::string>("新名字"));

  answer = AccountNameDialog::show(&window, QStringLiteral("小王"), nullptr);
  dialog("accountNameDialog")->findChild<QPushButton*>("nameCancel")->click();
  // Cancelling answers nullopt, which a caller can tell from any name, even an empty one. This
  // dialog also opens with no roll callback at all.
  EXPECT_EQ(*answer.result(), std::nullopt);
}

// The shared dialogs are one dialog: the same rounded card and the same footer, whoever builds them
// (the release dialog of the task pages and the settings dialogs are checked beside them, in their
// own tests). A dialog with one way out shows it alone: filled when it confirms, outlined when it
// only leaves.
TEST_F(FormsTest, EverySharedDialogHasTheOneFooter) {
  testing::AppStyleScope style;
  // Chooses the check below: the pairs have a cancel and a confirm button and differ in whether
  // confirming destroys something; the lone ones differ in filled or outlined.
  enum class Footer { pair, pairDestroys, loneFilled, loneOutlined };
  struct Case {
    const char* name;
    std::function<void()> open;
    const char* cancel;  // unused for a lone answer
    const char* confirm;
    Footer footer;
  };
  RootTreeApi roots;
  roots.listRootTasks = [](const TraceContext&) {
    return Future<std::vector<Task>>::done(std::vector<Task>{task("收件箱"), task("工作")});
  };
  UploadProgressOptions failing;
  // The upload has failed before the dialog can wait for it, so the case reaches the state whose
  // one answer is the close button.
  failing.upload = [] { return Future<std::string>::done(fail(CoreError::plain("网络断开"))); };
  // The openers hold references to the API and the options above, which therefore have to outlive
  // the loop. They drop the returned futures, since this test looks at the footers and not at the
  // answers.
  const Case cases[] = {
      {"batchDeleteConfirm",
       [&] { (void)showBatchDeleteConfirm(&window, {2, 1, {{task("整理周报"), 1}}, QStringLiteral("批量删除")}); },
       "dialogCancel", "dialogConfirm", Footer::pairDestroys},
      {"dangerActionConfirm",
       [&] { (void)showDangerActionConfirm(&window, {QStringLiteral("APP key 将失效"), QStringLiteral("重置 APP key")}); },
       "dialogCancel", "dialogConfirm", Footer::pairDestroys},
      {"accountNameDialog", [&] { (void)AccountNameDialog::show(&window, QStringLiteral("小王"), nullptr); },
       "nameCancel", "nameSave", Footer::pair},
      {"restore-dialog",
       [&] {
         (void)openDialog(restoreDialog(&window, QStringLiteral("确认恢复"), {{"", "将用所选备份替换本机数据。"}},
                                        QStringLiteral("恢复"), "restoreCancel", "restoreOk"));
       },
       "restoreCancel", "restoreOk", Footer::pairDestroys},
      {"debugPackSettings",
       [&] { (void)openDialog(new DebugPackSettingsDialog({}, {}, nullptr, &window)); }, "debugPackCancel",
       "debugPackSave", Footer::pair},
      {"data-usage-result",
       [&] { (void)openDialog(dataUsageResultDialog(&window, "清理完成", {"已删除 12 条变更记录"})); }, nullptr,
       "data-usage-result-ok", Footer::loneFilled},
      {"uploadProgressDialog", [&] { (void)showUploadProgressDialog(&window, {}, failing); }, nullptr, "uploadClose",
       Footer::loneFilled},
      {"tipSnoozeDialog", [&] { (new TipBanner({}, &window))->closeBanner(); }, nullptr, "snoozeCancel",
       Footer::loneOutlined},
      {"rootPicker", [&] { (void)showRootPickerSheet(&window, roots, false); }, nullptr, "rootPickerCancel",
       Footer::loneOutlined},
      {"privacyDialog",
       [&] {
         (void)openDialog(policyDialog(&window, PolicyPage::privacy,
                                       makePolicyScreen(QStringLiteral("隐私协议"), NavPages::privacyPolicy,
                                                        privacyPolicyUrl(), nullptr, nullptr)));
       },
       nullptr, "policyClose", Footer::loneFilled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    // Waits for the answer button and not just for the dialog, because a dialog may show its
    // button only after its work has finished.
    ASSERT_TRUE(testing::waitUntil([&] {
      QDialog* d = dialog(c.name);
      auto* answer = d ? d->findChild<QPushButton*>(c.confirm) : nullptr;
      return answer && answer->isVisible();
    }));
    // The click below may delete the dialog. QPointer then turns null, where a plain pointer would
    // dangle in the check after it.
    QPointer<QDialog> d = dialog(c.name);
    ASSERT_TRUE(d->property("roundedCard").toBool()) << "drawn as the rounded card";
    // The code dialogs enable their confirm button only for the typed code; the look is that of enabled.
    if (auto* input = d->findChild<VerificationCodeInput*>()) input->field()->setText(input->code());
    switch (c.footer) {
      case Footer::pair:
      case Footer::pairDestroys:
        testing::expectOneFooter(d, c.cancel, c.confirm, c.footer == Footer::pairDestroys);
        break;
      case Footer::loneFilled:
      case Footer::loneOutlined: testing::expectLoneAnswer(d, c.confirm, c.footer == Footer::loneFilled); break;
    }
    d->findChild<QPushButton*>(c.confirm)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Closes a dialog that outlived its button's click, so that it can't stand over the next case;
    // the second flush then removes it.
    if (d && d->isVisible()) d->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The code dialogs take the width their main line fits in, as the confirm dialog does: no line of
// it is left holding a character or two ("（级联删" over "除）。").
TEST_F(FormsTest, TheCodeDialogsFitTheirMainLineWithoutALoneCharacter) {
  testing::AppStyleScope style;
  struct Case {
    const char* name;
    std::function<void()> open;
    const char* line;
  };
  // The counts run from one digit to four, and the last message is too long for one line, so the
  // width is tried at both of its limits.
  const Case cases[] = {
      {"batch delete of one",
       [&] { (void)showBatchDeleteConfirm(&window, {1, 3, {{task("整理周报"), 3}}, QStringLiteral("删除任务")}); },
       "deleteCount"},
      {"batch delete of many",
       [&] { (void)showBatchDeleteConfirm(&window, {128, 2048, {}, QStringLiteral("批量删除")}); }, "deleteCount"},
      {"danger action",
       [&] {
         (void)showDangerActionConfirm(
             &window, {QStringLiteral("将删除本机与云端已删除超过 1 天的任务正文与关联数据，此操作不可撤销，且无法在其它设备上恢复。"),
                       QStringLiteral("清理软删除数据")});
       },
       "dangerMessage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    QDialog* d = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
      // The case names here are descriptions and not object names, so the dialog is found by being
      // the visible one. This needs the previous dialog to be closed first.
      for (QDialog* each : window.findChildren<QDialog*>()) {
        if (each->isVisible()) d = each;
      }
      return d != nullptr;
    }));
    auto* line = d->findChild<QLabel*>(c.line);
    ASSERT_NE(line, nullptr);
    const QStringList lines = testing::laidOutLines(line);
    SCOPED_TRACE(lines.join(" | ").toStdString());
    // A text on one line passes at any length. Punctuation counts in the size: a last line of
    // "除）。" has 3 characters and fails, while 4 pass.
    if (lines.size() > 1) {
      EXPECT_GE(lines.back().size(), 4) << "the last line carries more than a lone character";
    }
    EXPECT_LE(d->width(), kDialogMaxWidth);
    EXPECT_GE(d->width(), kDialogMinWidth);
    d->findChild<QPushButton*>("dialogCancel")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The restore dialogs are as tall as their lines: the answers follow the last line at the footer's
// one gap, whichever lines wrap; a list longer than the card holds scrolls inside it.
TEST_F(FormsTest, ARestoreDialogEndsAtItsLastLineAndALongListScrolls) {
  testing::AppStyleScope style;
  using S = RestoreLine::Style;
  struct Case {
    const char* name;
    std::vector<RestoreLine> lines;
    bool scrolls;
  };
  // With the closing line this makes 31 lines, more than the card may grow to hold. The first
  // value of a line is the label's object name, which is how "last" is found again.
  std::vector<RestoreLine> many;
  for (int i = 0; i < 30; ++i) many.push_back({"", "· 准备周会材料 " + std::to_string(i) + "（恢复后被改过）", S::small});
  many.push_back({"last", "还有 2 条未列出", S::small});
  const Case cases[] = {
      {"short",
       {{"", "将覆盖 152 条、新增 9 条、预计删除 12 条（其中 3 条创建于备份之后）。", S::body},
        {"", "估算没能刷新，以上数字是上一次成功估算的结果。", S::small},
        {"", "本机有 5 条未上传的改动会被丢弃。", S::warning},
        {"last", "备份文件本身不会被改动。", S::body}},
       false},
      {"long", many, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)openDialog(restoreDialog(&window, QStringLiteral("覆盖恢复？"), c.lines, QStringLiteral("覆盖"), "restoreCancel",
                                   "restoreOk"));
    ASSERT_TRUE(testing::waitUntil([&] {
      QDialog* d = dialog("restore-dialog");
      return d && d->isVisible();
    }));
    QPointer<QDialog> d = dialog("restore-dialog");
    // Lets pending layout work finish; positions read before it could be those of an unfinished
    // layout.
    QCoreApplication::processEvents();
    auto* scroll = d->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A scroll bar's maximum is above 0 only when the content is taller than the area showing it.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.scrolls);
    auto* cancel = d->findChild<QPushButton*>("restoreCancel");
    // The label and the button have different parents, so both are mapped to the dialog before
    // their heights are compared.
    const int footerTop = cancel->mapTo(d, QPoint(0, 0)).y();
    // Body to footer: the card's spacing, the footer's own gap and the spacing again.
    const int gap = 2 * theme::kSpaceM + theme::kSpaceXS;
    if (!c.scrolls) {
      auto* last = d->findChild<QLabel*>("last");
      ASSERT_NE(last, nullptr);
      const int lastBottom = last->mapTo(d, QPoint(0, last->height())).y();
      EXPECT_LE(footerTop - lastBottom, gap + theme::kSpaceXS) << "an empty band above the answers";
    } else {
      // The last label of a long list lies below the visible part, so its position says nothing
      // about the gap; the bottom edge of the scroll area stands in for it.
      const int scrollBottom = scroll->mapTo(d, QPoint(0, scroll->height())).y();
      EXPECT_LE(footerTop - scrollBottom, gap + theme::kSpaceXS);
      EXPECT_LE(d->height(), 560) << "the list scrolls inside a card of bounded height";
    }
    d->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The lists to choose from: every choice a full-width row in its order, the current one marked, and
// choosing one closes the dialog with it.
TEST_F(FormsTest, AChoiceDialogListsItsChoicesFullWidthAndAnswersThePickedOne) {
  testing::AppStyleScope style;
  RootTreeApi roots;
  Task inbox = Task::fromJson({{"uuid", "r1"}, {"title", "收件箱"}, {"id", 1}, {"display_id", 1}, {"created_at", 1}, {"updated_at", 1}});
  Task work = Task::fromJson({{"uuid", "r2"}, {"title", "工作"}, {"id", 2}, {"created_at", 1}, {"updated_at", 1}});
  roots.listRootTasks = [&](const TraceContext&) { return Future<std::vector<Task>>::done(std::vector<Task>{inbox, work}); };
  // The last argument names the current choice, so the second row has to carry the mark.
  Future<std::optional<Task>> picked = showRootPickerSheet(&window, roots, false, "r2");
  ASSERT_TRUE(testing::waitUntil([&] { return dialog("rootPicker") && dialog("rootPicker")->isVisible(); }));
  QDialog* d = dialog("rootPicker");
  auto* first = d->findChild<QPushButton*>("root-r1");
  auto* second = d->findChild<QPushButton*>("root-r2");
  ASSERT_TRUE(first && second);
  EXPECT_LT(first->mapTo(d, QPoint()).y(), second->mapTo(d, QPoint()).y()) << "in the core's order";
  EXPECT_GE(first->width(), d->width() - 2 * theme::kSpaceXXL) << "full width";
  EXPECT_EQ(second->accessibleDescription(), "current");
  EXPECT_TRUE(first->accessibleDescription().isEmpty());
  // The check mark is painted in green at the row's right end; the other row has none.
  auto greenAtRight = [](QPushButton* row) {
    // Renders the row and scans its middle height over the right quarter: in an image 320 wide,
    // columns 240 to 319.
    const QImage image = row->grab().toImage();
    for (int x = image.width() * 3 / 4; x < image.width(); ++x) {
      const QColor px = image.pixelColor(x, image.height() / 2);
      // White fails on red and blue, and dark text fails on green, so only a clearly green pixel
      // counts.
      if (px.green() > 120 && px.red() < 140 && px.blue() < 140) return true;
    }
    return false;
  };
  EXPECT_TRUE(greenAtRight(second));
  EXPECT_FALSE(greenAtRight(first));
  second->click();
  ASSERT_TRUE(picked.ready());
  ASSERT_TRUE(picked.result()->has_value());
  EXPECT_EQ((*picked.result())->uuid(), "r2");

  // The lone way out answers nothing.
  picked = showRootPickerSheet(&window, roots, false);
  ASSERT_TRUE(testing::waitUntil([&] { return dialog("rootPicker") && dialog("rootPicker")->isVisible(); }));
  dialog("rootPicker")->findChild<QPushButton*>("rootPickerCancel")->click();
  ASSERT_TRUE(picked.ready());
  // The future is ready but holds no task, so a caller has to test for a value before using it.
  EXPECT_FALSE(picked.result()->has_value());
}

TEST_F(FormsTest, TagMembersShowRowsInTheirOrderOrAHint) {
  auto mate = [](const char* uuid, const char* nick) { return Teammate::fromJson({{"uuid", uuid}, {"nickname", nick}, {"id", 1}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}}); };
  // Two teammates share the uuid "b". The first case expects 白白 for it, so the later entry wins.
  const std::vector<Teammate> all{mate("a", "阿明"), mate("b", "小白"), mate("b", "白白")};
  using S = TagMembersLoadState;
  struct Case {
    const char* name;
    std::vector<std::string> members;
    S state;
    bool retry;
    QStringList rows;
    QString hint;  // empty: no hint
    bool button;
  };
  // Rows come before any state: one known member hides the failure and its retry button. Without
  // rows the state picks the hint, and the button needs both a failure and a callback. A uuid with
  // no teammate is dropped, so "gone" alone reads as an empty list.
  const Case cases[] = {
      {"order of the members", {"b", "a"}, S::ok, false, {"白白", "阿明"}, "", false},
      {"rows win over a failure", {"a"}, S::failed, true, {"阿明"}, "", false},
      {"deleted teammate", {"gone"}, S::ok, false, {}, "还没有成员使用这个标签", false},
      {"loading", {}, S::loading, true, {}, "正在加载成员…", false},
      {"failed with retry", {}, S::failed, true, {}, "成员名单暂时取不到", true},
      {"failed without retry", {}, S::failed, false, {}, "成员名单暂时取不到", false},
  };
  for (const Case& c : cases) {
    int retried = 0;
    std::string tapped;
    // Built anew for each case and destroyed before the counter and the string its callbacks write
    // to.
    TagMembersSection section({all, c.members, [&](const Teammate& t) { tapped = t.nickname(); }, c.state,
                               c.retry ? std::function<void()>([&] { ++retried; }) : nullptr},
                              &window);
    QStringList rows;
    for (auto* row : section.findChildren<QPushButton*>("tagMember")) rows << row->text();
    EXPECT_EQ(rows, c.rows) << c.name;
    auto* hint = section.findChild<QLabel*>("tagMembersHint");
    EXPECT_EQ(hint ? hint->text() : QString(), c.hint) << c.name;
    auto* button = section.findChild<QPushButton*>("tagMembersRetry");
    EXPECT_EQ(button != nullptr, c.button) << c.name;
    if (button) {
      button->click();
      EXPECT_EQ(retried, 1);
    }
    if (!c.rows.isEmpty()) {
      section.findChildren<QPushButton*>("tagMember").front()->click();
      // The callback has to get the teammate of the clicked row, so the first row's nickname comes
      // back.
      EXPECT_EQ(QString::fromStdString(tapped), c.rows.front()) << c.name;
    }
  }
  EXPECT_EQ(toString(S::failed), "TagMembersLoadState.failed");
}

}  // namespace
}  // namespace vostrel::app
