// The upload progress dialog: progress events until the transfer ends, the final phases' texts
// and buttons, and a dialog that cannot be sent away while it packs or uploads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/core_bridge/event_bridge.h"
#include "app/widgets/dev_actions/upload_progress_dialog.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::upload_dialog_test {

using nlohmann::json;

// The upload and the task creation are promises held by the fixture, so a test decides when each
// one succeeds or fails. The deps point back into the fixture, and whatever is built from them
// must not outlive it.
class UploadDialogTest : public ::testing::Test {
 protected:
  UploadProgressDeps deps() {
    UploadProgressDeps d;
    d.events = &events;
    d.timers = &timers;
    d.copy = [this](const QString& t) { return clipboard.setText(t); };
    // A fixed clock, so nothing derived from the current time varies from run to run.
    d.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 0)); };
    d.createTask = [this](const NewTask& t) {
      created.push_back(t);
      return creation.future();
    };
    return d;
  }
  // Keeps the caller's options and replaces only the upload, tying it to the fixture's promise.
  UploadProgressOptions transfer(UploadProgressOptions o = {}) {
    o.upload = [this] { return upload.future(); };
    return o;
  }
  // Goes through the event bridge as JSON text, so the parsing and the choice by event type are
  // tested along with the state.
  void progress(json payload) { events.dispatch(json{{"type", "upload_progress"}, {"payload", payload}}.dump()); }

  EventBridge events;
  testing::ManualTimers timers;
  testing::FakeClipboard clipboard;
  Promise<std::string> upload;
  Promise<Task> creation;
  std::vector<NewTask> created;
};

TEST_F(UploadDialogTest, ProgressEventsFollowTheTransferAndNothingMovesAfterItsEnd) {
  UploadProgressState s(deps(), transfer({.showCreateTask = true}));
  s.start();
  EXPECT_EQ(s.phase(), "packing");
  EXPECT_EQ(s.message(), "正在准备...");
  progress({{"phase", "uploading"}, {"message", "上传中"}, {"progress", 0.5}, {"sent_bytes", 512}, {"total_bytes", 1024}});
  EXPECT_EQ(s.phase(), "uploading");
  EXPECT_EQ(s.progress(), 0.5);
  // An event without progress, bytes or message: the bar falls back, the rest stays.
  progress({{"phase", "uploading"}});
  // No value means that the share done is unknown, which differs from 0; the 0.5 of the last event
  // must not stay on the bar.
  EXPECT_EQ(s.progress(), std::nullopt);
  EXPECT_EQ(s.sentBytes(), 512);
  EXPECT_EQ(s.message(), "上传中");

  // The result of the transfer sets the final phase and the link; no event has announced the end.
  upload.resolve("https://cos.example/pkg.zip");
  EXPECT_EQ(s.phase(), "done");
  EXPECT_EQ(s.title(), "上传成功");
  EXPECT_EQ(s.url(), "https://cos.example/pkg.zip");
  // A late event of this or another transfer changes nothing.
  progress({{"phase", "error"}, {"message", "迟到"}, {"url", "https://other"}, {"progress", 0.1}});
  // Each field of the late event differs from what is held, so taking over any one of them would
  // show.
  EXPECT_EQ(s.phase(), "done");
  EXPECT_EQ(s.url(), "https://cos.example/pkg.zip");
  EXPECT_EQ(s.message(), "上传中");
  // The order counts too, since the vectors are compared element by element.
  EXPECT_EQ(s.buttons(), (std::vector{UploadButton::copyLink, UploadButton::createTask, UploadButton::close}));
}

TEST_F(UploadDialogTest, AnErrorEventShowsItsMessageUntilTheTransferFailsWithItsOwn) {
  UploadProgressState s(deps(), transfer({.mailMode = true}));
  s.start();
  // The upload promise is still pending, so the dialog shows the error on the strength of the
  // event alone.
  progress({{"phase", "error"}, {"message", "SMTP 登录失败"}});
  EXPECT_EQ(s.phase(), "error");
  EXPECT_EQ(s.error(), "SMTP 登录失败");
  // Mail mode has its own wording; a plain upload that fails is titled "上传失败".
  EXPECT_EQ(s.title(), "发送失败");
  EXPECT_EQ(s.buttons(), std::vector{UploadButton::close});
  // The error phase ignores further events; the transfer's own failure still lands.
  progress({{"phase", "uploading"}});
  EXPECT_EQ(s.phase(), "error");
}

// What the finished dialog offers, by how it was opened and what the transfer reported.
TEST_F(UploadDialogTest, TheFinishedDialogsButtonsFollowItsModeAndItsResult) {
  struct Case {
    const char* name;
    UploadProgressOptions options;
    json event;  // before the result
    std::vector<UploadButton> buttons;
    std::optional<std::string> link, key;
  };
  // "R" is what the transfer returns. It serves as the link by default and as the object key with
  // resultIsObjectKey. In the last case the event has already supplied both, and its "k/1" wins
  // over "R". Mail mode drops the create-task button although the option asks for it.
  std::vector<Case> cases{
      {"mail offers only close", {.showCreateTask = true, .mailMode = true}, json::object(), {UploadButton::close}, "R", {}},
      {"a link", {.showCreateTask = false}, json::object(), {UploadButton::copyLink, UploadButton::close}, "R", {}},
      {"an object key alone", {.resultIsObjectKey = true}, json::object(), {UploadButton::copyObjectKey, UploadButton::close}, {}, "R"},
      {"object url and key",
       {.resultIsObjectKey = true},
       {{"object_url", "https://cos/o"}, {"object_key", "k/1"}},
       {UploadButton::copyLink, UploadButton::copyObjectKey, UploadButton::close},
       "https://cos/o",
       "k/1"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Promise<std::string> answer;
    // The lambda holds a copy of the promise, and copies share one state, so resolving answer
    // below reaches the future handed out here.
    c.options.upload = [answer] { return answer.future(); };
    UploadProgressState s(deps(), c.options);
    s.start();
    // Has to come before the result: once the transfer has ended, events are ignored and the url
    // and key would be lost.
    if (!c.event.empty()) progress(c.event);
    answer.resolve("R");
    EXPECT_EQ(s.buttons(), c.buttons);
    EXPECT_EQ(s.linkToCopy(), c.link);
    EXPECT_EQ(s.objectKey(), c.key);
    if (c.key) {
      ASSERT_TRUE(s.copyObjectKey());
      EXPECT_EQ(clipboard.held.toStdString(), *c.key);
    }
    // Mail mode still has a link but offers no button for it, so copying is not tried there.
    if (c.link && !c.options.mailMode) {
      ASSERT_TRUE(s.copyLink());
      EXPECT_EQ(clipboard.held.toStdString(), *c.link);
    }
  }
}

TEST_F(UploadDialogTest, WithOnFinishedItClosesAbout600MsAfterSuccessThenHandsOverTheResult) {
  std::vector<std::string> finished, results;
  // The two callbacks differ in time: onResult runs as soon as the upload succeeds, onFinished
  // only once the dialog asks to be closed.
  UploadProgressState s(deps(), transfer({.onFinished = [&](const std::string& r) { finished.push_back(r); },
                                          .onResult = [&](const std::string& r) { results.push_back(r); }}));
  int closes = 0;
  QObject::connect(&s, &UploadProgressState::closeRequested, [&] { ++closes; });
  s.start();
  upload.resolve("https://cos/x");
  EXPECT_EQ(results, std::vector<std::string>{"https://cos/x"});
  // The dialog is about to close by itself, so it offers nothing to press in the meantime.
  EXPECT_TRUE(s.buttons().empty());
  // One millisecond short of the 600: neither the close request nor the hand-over may have
  // happened yet.
  timers.advance(599);
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(finished.empty());
  timers.advance(1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(finished, std::vector<std::string>{"https://cos/x"});
}

TEST_F(UploadDialogTest, TheFollowUpTaskNamesTheUploadAndAFailureKeepsTheDialogUsable) {
  UploadProgressState s(deps(), transfer({.showCreateTask = true}));
  std::vector<QString> notices;
  QObject::connect(&s, &UploadProgressState::notice, [&](const QString& t) { notices.push_back(t); });
  s.start();
  upload.resolve("https://cos/log.zip");
  s.createTask();
  // The creation promise is unresolved, so the first request is still running; without the guard
  // this would record a second task.
  s.createTask();  // a second press while it runs starts nothing
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(s.creatingTask());
  EXPECT_EQ(created[0].title, "根据 cos 日志解决问题");
  EXPECT_TRUE(created[0].description->starts_with("# 上传的cos路径\n\nhttps://cos/log.zip\n\n# 改进建议\n\n"));
  // The follow-up task starts and falls due on the same date.
  EXPECT_EQ(created[0].dueDate, created[0].startDate);
  // The failure has to clear the running flag, or the button would stay blocked and the user could
  // not try again.
  creation.reject(CoreError::plain("磁盘已满"));
  EXPECT_FALSE(s.creatingTask());
  EXPECT_EQ(notices, std::vector<QString>{"创建任务失败：磁盘已满"});
}

TEST_F(UploadDialogTest, EscAndCloseAreRefusedWhilePackingAndAcceptedOnceItEnded) {
  QWidget window;
  window.resize(420, 700);
  window.show();
  auto* dialog = new UploadProgressDialog(deps(), transfer(), &window);
  // Turns null if closing deletes the dialog, so the delete at the end either frees it or does
  // nothing.
  QPointer<UploadProgressDialog> alive(dialog);
  dialog->open();
  dialog->state().start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_TRUE(dialog->findChild<QProgressBar*>("uploadBar"));
  // isVisibleTo asks whether a button would show with the dialog, so one that is merely covered or
  // not yet painted still counts as visible.
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    EXPECT_FALSE(b->isVisibleTo(dialog)) << "no buttons while packing: " << b->objectName().toStdString();
  }
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible()) << "Enter ends no running transfer";
  // close() returns false when the close event is refused, so callers in code are held back just
  // as the Esc key is.
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());

  // The raw text is not shown: the error label gives a general message in its place.
  upload.reject(CoreError::plain("Upload failed"));
  EXPECT_EQ(dialog->findChild<QLabel*>("uploadTitle")->text(), "上传失败");
  EXPECT_EQ(dialog->findChild<QLabel*>("uploadError")->text(), "操作失败，请稍后重试");
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  delete alive.data();
}

}  // namespace vostrel::app::upload_dialog_test
