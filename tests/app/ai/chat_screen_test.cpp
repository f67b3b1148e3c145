// The chat screen's widgets over its state: keys of the input and the mention list, bubbles kept
// by message id.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/screens/ai/chat_screen.h"
#include "tests/app/ai/chat_fixture.h"

namespace vostrel::app::ai_test {
namespace {

class ChatScreenWidgets : public ChatFixture {
 protected:
  std::unique_ptr<ChatScreen> screen() {
    ChatScreenEnv env;
    env.core = &core();
    env.timers = &timers;
    env.prefs = &prefs;
    auto s = std::make_unique<ChatScreen>(env, deps(), ChatScreenModel::Arguments{});
    s->resize(480, 720);
    s->show();
    EXPECT_TRUE(StartedCore::wait(s->model().opened()));
    EXPECT_TRUE(StartedCore::wait(s->model().createNewSession()));
    return s;
  }
};

TEST_F(ChatScreenWidgets, EnterSendsShiftEnterBreaksTheLineAndBubblesStayByMessageId) {
  auto s = screen();
  MentionInput* input = s->input();
  input->setFocus();
  input->insertPlainText("查看周报");
  QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
  input->insertPlainText("和日报");
  EXPECT_EQ(s->model().input().text(), "查看周报\n和日报");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::waitUntil([&] { return s->model().messages().size() == 2 && !s->model().isLoading(); }));
  EXPECT_EQ(s->model().messages()[0].content, "查看周报\n和日报");
  EXPECT_TRUE(input->toPlainText().isEmpty());
  ChatMessageBubble* first = s->bubble(s->model().messages()[0].id);
  ASSERT_TRUE(first);
  input->insertPlainText("查看月报");
  s->findChild<QPushButton*>("sendButton")->click();
  ASSERT_TRUE(testing::waitUntil([&] { return s->model().messages().size() == 4 && !s->model().isLoading(); }));
  EXPECT_EQ(s->bubble(s->model().messages()[0].id), first);
}

TEST_F(ChatScreenWidgets, TheMentionKeysActOnlyWhileTheScreenShows) {
  newTask("提及候选一");
  newTask("提及候选二");
  auto s = screen();
  MentionInput* input = s->input();
  input->setFocus();
  input->insertPlainText("看 #");
  timers.advance(150);
  ASSERT_TRUE(testing::waitUntil([&] { return s->model().mentionListShown(); }));
  ASSERT_GE(s->model().mentionCandidates().size(), 2u);
  EXPECT_TRUE(s->findChild<QListWidget*>("mentionList")->isVisible());
  QTest::keyClick(input, Qt::Key_Down);
  EXPECT_EQ(s->model().mentionIndex(), 1);

  // A hidden tab takes no keys of the others.
  QWidget other;
  other.show();
  s->hide();
  QTest::keyClick(input, Qt::Key_Down);
  EXPECT_EQ(s->model().mentionIndex(), 1);

  s->show();
  input->setFocus();
  QTest::keyClick(input, Qt::Key_Return);  // inserts, does not send
  EXPECT_TRUE(s->model().messages().empty());
  EXPECT_FALSE(s->model().mentionListShown());
  ASSERT_EQ(s->model().input().segments().size(), 2u);
  EXPECT_EQ(s->model().input().segments()[1].type, "task_ref");
  EXPECT_EQ(input->toPlainText(), s->model().input().text());
}

}  // namespace
}  // namespace vostrel::app::ai_test
