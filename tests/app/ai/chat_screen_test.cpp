// The chat screen's widgets over its state: keys of the input and the mention list, bubbles kept
// by message id.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QStyleHints>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "app/screens/ai/chat_screen.h"
#include "app/screens/ai/ai_config.h"
#include "app/services/op_log.h"
#include "app/state/dev_mode.h"
#include "app/ui/navigator.h"
#include "app/ui/sheet.h"
#include "tests/app/ai/chat_fixture.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/fake_engine.h"

namespace vostrel::app::ai_test {
namespace {

// Drives the chat screen's widgets with synthetic keys, clicks and presses, and checks the outcome
// both on the widgets and in the screen's model. The class adds a fake file picker and a fake
// clipboard, whose recorded requests and text the tests read back. Most tests start from screen(),
// which returns a shown screen on a new, empty session; the tests of the no-key card and the
// shared title push their own screen through a Navigator, with changed deps or start arguments.
// Delays are stepped by hand with timers.advance, while answers of the core are awaited with
// waitUntil or StartedCore::wait.
class ChatScreenWidgets : public ChatFixture {
 protected:
  // Opening has to finish before the new session is asked for, because set-up settles on a session
  // of its own. The checks are EXPECT and not ASSERT, since ASSERT returns from a void function
  // and this one returns a value; after a failed wait the caller still gets the screen.
  std::unique_ptr<ChatScreen> screen() {
    ChatScreenEnv env;
    // The environment holds plain addresses of fixture members, so the screen must go before the
    // fixture does. A unique_ptr local to the test body ensures that.
    env.core = &core();
    env.timers = &timers;
    env.prefs = &prefs;
    env.files = &picker;
    env.clipboard = &clipboard;
    auto s = std::make_unique<ChatScreen>(env, deps(), ChatScreenModel::Arguments{});
    // A fixed size gives the geometry checks and the tap below the last bubble a known area to
    // work in.
    s->resize(480, 720);
    s->show();
    EXPECT_TRUE(StartedCore::wait(s->model().opened()));
    EXPECT_TRUE(StartedCore::wait(s->model().createNewSession()));
    return s;
  }
  testing::FakeFilePicker picker;
  testing::FakeClipboard clipboard;
};

TEST_F(ChatScreenWidgets, EnterSendsShiftEnterBreaksTheLineAndBubblesStayByMessageId) {
  auto s = screen();
  MentionInput* input = s->input();
  input->setFocus();
  input->insertPlainText("查看周报");
  QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
  input->insertPlainText("和日报");
  // The model is read with no wait after the keys, so an edit has to reach it synchronously, with
  // the line break as a plain newline.
  EXPECT_EQ(s->model().input().text(), "查看周报\n和日报");
  QTest::keyClick(input, Qt::Key_Return);
  // One send makes two messages, the user's and the reply. Waiting for loading to end as well
  // keeps the second send from starting during the first.
  ASSERT_TRUE(testing::waitUntil([&] { return s->model().messages().size() == 2 && !s->model().isLoading(); }));
  EXPECT_EQ(s->model().messages()[0].content, "查看周报\n和日报");
  EXPECT_TRUE(input->toPlainText().isEmpty());
  // The address is kept for the last check: after another exchange the same widget must still
  // stand for this id, which a rebuilt list would not give.
  ChatMessageBubble* first = s->bubble(s->model().messages()[0].id);
  ASSERT_TRUE(first);
  input->insertPlainText("查看月报");
  // The second message goes by the button, so that both ways of sending are covered.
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
  // The candidate list is held back by a timer that has to run out first; the candidates then come
  // from the core, hence the wait that follows.
  timers.advance(150);
  ASSERT_TRUE(testing::waitUntil([&] { return s->model().mentionListShown(); }));
  // With fewer than two rows Down could not move the index from 0 to 1.
  ASSERT_GE(s->model().mentionCandidates().size(), 2u);
  EXPECT_TRUE(s->findChild<QListWidget*>("mentionList")->isVisible());
  QTest::keyClick(input, Qt::Key_Down);
  EXPECT_EQ(s->model().mentionIndex(), 1);

  // A hidden tab takes no keys of the others.
  QWidget other;
  other.show();
  s->hide();
  // The key is delivered straight to the input although it is hidden; the index must stay where
  // the earlier Down left it.
  QTest::keyClick(input, Qt::Key_Down);
  EXPECT_EQ(s->model().mentionIndex(), 1);

  s->show();
  // Hiding can take the focus from the field, so it is set again before the next key.
  input->setFocus();
  QTest::keyClick(input, Qt::Key_Return);  // inserts, does not send
  EXPECT_TRUE(s->model().messages().empty());
  EXPECT_FALSE(s->model().mentionListShown());
  // The text before the mention is segment 0 and the inserted task reference segment 1.
  ASSERT_EQ(s->model().input().segments().size(), 2u);
  EXPECT_EQ(s->model().input().segments()[1].type, "task_ref");
  // Field and model must agree on the characters the mention takes up, or later edits would fall
  // at different places in the two.
  EXPECT_EQ(input->toPlainText(), s->model().input().text());
}

TEST_F(ChatScreenWidgets, ThePlusMenuHoldsTheUploadToolWhoseTapClosesTheSheetThenAsks) {
  // The application's button style is what squeezed the round buttons.
  testing::AppStyleScope appStyle;
  // Built after the style scope, so the screen is laid out under the application's style. Being
  // declared later, it is also destroyed first, while that style still stands.
  auto s = screen();
  auto* plus = s->findChild<QPushButton*>("toolMenuButton");
  ASSERT_TRUE(plus);
  // A glyph of its own size, not the small button type; both round buttons whole on screen.
  EXPECT_GE(QFontInfo(plus->font()).pixelSize(), 20);
  struct Round {
    QWidget* button;
    int side;
  };
  for (const Round& r : {Round{plus, 36}, Round{s->findChild<QWidget*>("sendButton"), 44}}) {
    QWidget* b = r.button;
    SCOPED_TRACE(b->objectName().toStdString());
    // Width and height are both held to the one side, so a button squeezed in a single direction
    // fails too.
    EXPECT_EQ(b->size(), QSize(r.side, r.side));
    // visibleRegion() leaves out what a parent clips. Bounds equal to the whole rect mean that no
    // edge is cut off.
    EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect());
    // The button's rect is moved into the screen's coordinates, because its own position is
    // relative to its direct parent.
    const QRect onScreen(b->mapTo(s.get(), QPoint(0, 0)), b->size());
    EXPECT_TRUE(s->rect().contains(onScreen)) << onScreen.x() << "," << onScreen.y() << " " << onScreen.width();
  }
  plus->click();
  auto* menu = s->findChild<ChatToolMenu*>("chatToolMenu");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(Sheet::of(menu));
  const auto tiles = menu->findChildren<QAbstractButton*>("chatToolTile");
  ASSERT_EQ(tiles.size(), 1);
  EXPECT_EQ(tiles[0]->text(), "上传文件");
  auto* badge = tiles[0]->findChild<QLabel*>("labBadge");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text(), "LAB");
  // Opening the menu must not ask for a file yet; the request belongs to the tap on the tile.
  EXPECT_TRUE(picker.requests.empty());
  tiles[0]->click();
  // The menu can be found as a child until its sheet is gone, so its absence marks the closing. By
  // then exactly one request must have been made.
  ASSERT_TRUE(testing::waitUntil([&] { return !s->findChild<ChatToolMenu*>("chatToolMenu"); }));
  ASSERT_EQ(picker.requests.size(), 1u);
  EXPECT_EQ(picker.requests[0].kind, "file");
  // QStringList compares in order, so the extensions must come in this sequence.
  EXPECT_EQ(picker.requests[0].extensions, (QStringList{"txt", "json", "md", "xlsx", "log", "csv"}));
}

TEST_F(ChatScreenWidgets, TheCapsuleRingStandsOnlyWhileHeldAndAFullHoldCopiesTheSessionJson) {
  auto s = screen();
  auto* capsule = s->findChild<QPushButton*>("sessionIdCapsule");
  ASSERT_TRUE(capsule && capsule->isVisible());
  // The time after which a press counts as a hold comes from the platform's style hints, and the
  // timers are advanced by that same value.
  const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
  // A known text shows whether a copy took place. This copy goes to the application's clipboard,
  // not to the FakeClipboard of the fixture.
  QGuiApplication::clipboard()->setText("before");

  // An early release: the ring goes and nothing is copied.
  QTest::mousePress(capsule, Qt::LeftButton);
  timers.advance(hold);
  ASSERT_TRUE(s->capsuleRing());
  EXPECT_TRUE(s->capsuleRing()->isVisible());
  // One second is half of the full hold, so the release below comes too early.
  timers.advance(1000);
  QTest::mouseRelease(capsule, Qt::LeftButton);
  // The ring must be gone right after the release, without a wait: capsuleRing() gives null, not a
  // hidden widget.
  EXPECT_FALSE(s->capsuleRing());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  // The full two seconds: the ring goes and the session is copied as JSON.
  QTest::mousePress(capsule, Qt::LeftButton);
  timers.advance(hold);
  ASSERT_TRUE(s->capsuleRing());
  // 2100 ms passes the two seconds by 100 while the button is still down. The copy is therefore
  // due to the time held, and the release comes after the checks.
  timers.advance(2100);
  EXPECT_FALSE(s->capsuleRing());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), s->model().sessionJsonText());
  QTest::mouseRelease(capsule, Qt::LeftButton);
}

TEST_F(ChatScreenWidgets, InPickModeTheControlsCopyTheirIdsInsteadOfActing) {
  auto s = screen();
  PickModeScope::install(s.get());
  s->hide();  // the targets find the scope when shown
  s->show();
  // The mode is reached through a static accessor and not through the screen, so it is switched
  // off again at the end for the tests that follow.
  PickMode::active().set(true);
  struct Case {
    const char* control;
    QString id;
  };
  const Case cases[] = {{"toolMenuButton", "ctl-6klPdbUjEnoQJ_AF"}, {"sendButton", "ctl-x5t6usL3QUIyHhEj"},
                        {"historyButton", "ctl-tpbRi1sbnqNsnIzk"}, {"newSessionButton", "ctl-WFmIWpKAo0xMq_Ta"},
                        {"sessionIdCapsule", "ctl-qW9a3_oQALRQRT20"}};
  // Kept because a working new-session button would change the session.
  const auto sessionBefore = s->model().session()->id;
  // Unsent text gives the send button something to send; with an empty field a click would do
  // nothing in either mode.
  s->input()->insertPlainText("不发出去");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    auto* w = s->findChild<QWidget*>(c.control);
    ASSERT_TRUE(w);
    // Walks up from the control to the wrapper named pickTarget. A control without one ends the
    // loop with null, which the ASSERT reports.
    QWidget* target = w;
    while (target && target->objectName() != "pickTarget") target = target->parentWidget();
    ASSERT_TRUE(target);
    // What the pointer meets over the control.
    QWidget* top = target->childAt(target->rect().center());
    ASSERT_TRUE(top);
    // mouseClick takes coordinates local to the widget that receives it, so the centre of the
    // target is mapped into the one on top.
    QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(target, target->rect().center()));
    EXPECT_EQ(clipboard.text(), c.id);
  }
  // Had a control acted, one of these would show it: an open tool menu, a sent message or another
  // session.
  EXPECT_FALSE(s->findChild<ChatToolMenu*>("chatToolMenu"));
  EXPECT_TRUE(s->model().messages().empty());
  EXPECT_EQ(s->model().session()->id, sessionBefore);
  PickMode::active().set(false);
}

TEST_F(ChatScreenWidgets, KeyboardNoticesFollowTheFieldsFocusTheMessageAreaAndBack) {
  auto s = screen();
  // A widget reports focus only within the active window, and hasFocus() is checked below.
  QApplication::setActiveWindow(s.get());
  MentionInput* input = s->input();
  input->insertPlainText("查看周报");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::waitUntil([&] { return s->model().messages().size() == 2 && !s->model().isLoading(); }));

  // Drops the lines of set-up and sending, so that the matches below come from the steps that
  // follow.
  lines.clear();
  input->setFocus();
  ASSERT_TRUE(input->hasFocus());
  EXPECT_TRUE(logged("[Kbd] chat focus inset=0.0 hasFocus=true"));
  // Below the last bubble no control takes the tap: the field lets go of the focus.
  QWidget* area = s->messageList()->viewport();
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(5, area->height() - 5));
  // The tap is logged while the field still has the focus, hence hasFocus=true here and false in
  // the focus line after it.
  EXPECT_TRUE(logged("[Kbd] chat dismiss tap inset=0.0 hasFocus=true"));
  EXPECT_FALSE(input->hasFocus());
  EXPECT_TRUE(logged("[Kbd] chat focus inset=0.0 hasFocus=false"));

  // Back in selection mode ends it and stays; outside it the page may go.
  s->model().enterSelectionMode(s->model().messages()[0].id);
  // The first offer is taken by the screen and logged with didPop=false. The second finds no
  // selection mode to end, returns false and leaves the page to the caller.
  EXPECT_TRUE(BackHandler::offer(s.get()));
  EXPECT_FALSE(s->model().selectionMode());
  EXPECT_TRUE(logged("[Kbd] chat pop invoked inset=0.0 hasFocus=false didPop=false canPop=false"));
  EXPECT_FALSE(BackHandler::offer(s.get()));
  EXPECT_TRUE(logged("[Kbd] chat pop invoked inset=0.0 hasFocus=false didPop=true canPop=true"));

  // In pick mode the tap is the pick's, not the keyboard's.
  lines.clear();
  PickModeScope::install(s.get());
  PickMode::active().set(true);
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(5, area->height() - 5));
  EXPECT_FALSE(logged("dismiss tap"));
  PickMode::active().set(false);
}

// Developer mode numbers the bubbles by their place in the conversation; outside it nothing shows.
TEST_F(ChatScreenWidgets, DeveloperModeShowsEachBubblesSequenceNumber) {
  for (bool dev : {false, true}) {
    SCOPED_TRACE(dev ? "developer mode" : "normal");
    // Written before the screen is built, so that each round starts a screen under its own
    // setting.
    prefs.setBool(DevModeNotifier::kKey, dev);
    auto s = screen();
    s->input()->insertPlainText("查看周报");
    QTest::keyClick(s->input(), Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return s->model().messages().size() == 2 && !s->model().isLoading(); }));
    for (int i = 0; i < 2; ++i) {
      ChatMessageBubble* b = s->bubble(s->model().messages()[std::size_t(i)].id);
      ASSERT_TRUE(b);
      auto* chip = b->findChild<QLabel*>("sequenceChip");
      // Outside developer mode the chip must not exist at all; a hidden one would fail here.
      EXPECT_EQ(chip != nullptr, dev);
      if (chip) {
        // Numbers start at 1: the message at index 0 shows #1, the reply at index 1 shows #2.
        EXPECT_EQ(chip->text(), "#" + QString::number(i + 1));
      }
    }
  }
  prefs.setBool(DevModeNotifier::kKey, false);
}

// Without a key the card asks for one, and a tap anywhere on it opens the model settings.
TEST_F(ChatScreenWidgets, ATapAnywhereOnTheNoKeyCardOpensTheModelSettings) {
  QStackedWidget stack;
  stack.resize(480, 720);
  Navigator nav(&stack, [](const Route&) { return new QWidget; });
  ChatScreenEnv env;
  env.core = &core();
  env.timers = &timers;
  env.prefs = &prefs;
  env.files = &picker;
  env.clipboard = &clipboard;
  ChatScreenModel::Deps d = deps();
  // The callable is copied out before its slot is replaced; otherwise the wrapper would call
  // itself.
  auto real = d.calls.getAIConfig;
  d.calls.getAIConfig = [real] {
    // Asks the core as usual and clears the key in a copy of the answer, so the other settings
    // stay as stored.
    return real().map([](const AIConfig& c) {
      AIConfig none = c;
      none.apiKey.clear();
      return Result<AIConfig>(none);
    });
  };
  // Filled in by the route's builder during the push; the null check below confirms that it ran.
  ChatScreen* s = nullptr;
  (void)nav.push(Route::build([&] { return s = new ChatScreen(env, d, ChatScreenModel::Arguments{}); }));
  stack.show();
  ASSERT_TRUE(s);
  ASSERT_TRUE(StartedCore::wait(s->model().opened()));
  QWidget* card = s->findChild<QWidget*>("noApiKeyCard");
  ASSERT_TRUE(card);
  // The card depends on the configuration's answer, which may come after opened() is done.
  ASSERT_TRUE(testing::waitUntil([&] { return card->isVisible(); }));
  // The hint line, well away from the chevron.
  QLabel* hint = nullptr;
  // The hint is looked up by its text among the card's labels.
  for (auto* l : card->findChildren<QLabel*>()) {
    if (l->text() == "点击设置 API Key 以启用智能助手") hint = l;
  }
  ASSERT_TRUE(hint);
  QTest::mouseClick(hint, Qt::LeftButton, {}, QPoint(2, hint->height() / 2));
  // The chat screen itself is depth 1, so the opened settings make 2. Going back to 1 lets the
  // second tap prove itself in the same way.
  ASSERT_TRUE(testing::waitUntil([&] { return nav.depth() == 2; }));
  EXPECT_EQ(nav.topWidget()->objectName(), "aiConfigScreen");
  nav.pop();
  ASSERT_TRUE(testing::waitUntil([&] { return nav.depth() == 1; }));
  // The card's own edge, left of the icon, opens them too.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(1, card->height() / 2));
  ASSERT_TRUE(testing::waitUntil([&] { return nav.depth() == 2; }));
  EXPECT_EQ(nav.topWidget()->objectName(), "aiConfigScreen");
}

// A session titled from a shared chat carries the chat's first characters only: the toolbar says
// that the chat goes on; a title of its own stands as it is.
TEST_F(ChatScreenWidgets, ATitleCutFromASharedChatEndsWithAnEllipsis) {
  const std::string chat = "王老师：本周五下午三点开家长会，请家长准时到校。\n李明妈妈：收到，谢谢老师！";
  // Without a title the session is named by the chat's first 20 characters, and the toolbar adds
  // the ellipsis. In the last case the title equals the whole shared text: nothing was cut, so
  // nothing is added.
  const struct {
    const char* title;
    std::string shared;
    QString shown;
  } cases[] = {
      {"", chat, QStringLiteral("王老师：本周五下午三点开家长会，请家长准…")},
      {"家长会", chat, QStringLiteral("家长会")},
      {"短", "短", QStringLiteral("短")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The session is made in the core ahead of the screen, which then opens it by uuid through its
    // arguments.
    ChatSession made = *ok(assistant().createSession(TraceContext::create(), c.title, c.shared));
    QStackedWidget stack;
    stack.resize(480, 720);
    Navigator nav(&stack, [](const Route&) { return new QWidget; });
    ChatScreenEnv env;
    env.core = &core();
    env.timers = &timers;
    env.prefs = &prefs;
    env.files = &picker;
    env.clipboard = &clipboard;
    ChatScreenModel::Arguments args;
    args.sessionUuid = made.uuid;
    ChatScreen* s = nullptr;
    (void)nav.push(Route::build([&] { return s = new ChatScreen(env, deps(), args); }));
    stack.show();
    ASSERT_TRUE(s);
    ASSERT_TRUE(StartedCore::wait(s->model().opened()));
    auto* title = s->findChild<QLabel*>("sessionTitle");
    ASSERT_TRUE(title);
    ASSERT_TRUE(testing::waitUntil([&] { return title->isVisible(); }));
    EXPECT_EQ(title->text(), c.shown);
  }
}

}  // namespace
}  // namespace vostrel::app::ai_test
