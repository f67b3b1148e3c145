// The profile tab on the real core: the user card, the unread dot and the rows that follow
// developer mode, and the count read again after the message box closes.
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/screens/msg_box/msg_box_screen.h"
#include "app/screens/profile/profile_screen.h"
#include "app/state/account_session.h"
#include "app/state/dev_mode.h"
#include "app/ui/navigator.h"
#include "app/widgets/small_tiles.h"
#include "tests/app/profile/profile_fixture.h"

namespace vostrel::app::profile_test {

// Opens the profile tab with its sources passed in: the user, developer mode and sync switch are
// real objects, and the unread count comes from the core unless a test replaces it. No page lies
// beneath the tab here.
class ProfileTabTest : public ProfileFixture {
 protected:
  ProfileTabTest() {
    window.resize(360, 640);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(stack);
    window.show();
    // Loads the current user before any tab opens, so that the card has a name to show.
    StartedCore::value(user.build());
    clearBox();
  }
  void clearBox() {
    UploadFacade up(core);
    std::vector<std::int64_t> ids;
    for (const MsgBoxMessage& m : StartedCore::value(up.listMsgBox(TraceContext::create()))) ids.push_back(m.id);
    if (!ids.empty()) StartedCore::value(up.deleteMsgBox(TraceContext::create(), ids));
  }
  ProfileScreen* open() {
    ProfileScreenEnv env;
    // Copied when the tab opens, so setting loadUnread afterwards affects only the tabs opened
    // later.
    env.state.loadUnread = loadUnread ? loadUnread : [this](const TraceContext& ctx) {
      return UploadFacade(core).msgBoxUnreadCount(ctx);
    };
    env.state.user = &user;
    env.state.devMode = &devMode;
    env.state.syncEnabled = &SyncMode::instance().enabled();
    env.openers.messages = [this]() -> QWidget* {
      MsgBoxScreenEnv m;
      m.state.ops = MsgBoxOps::of(core);
      m.state.timers = &timers;
      // Keeps a pointer to the page just built so that the test can act on it. It is of use only
      // while that page is open.
      return box = new MsgBoxScreen(m);
    };
    env.openers.settings = [] { return new QWidget; };
    ProfileScreen* made = nullptr;
    (void)nav.push(Route::build([&] { return made = new ProfileScreen(env); }));
    return made;
  }
  static bool dot(ProfileScreen* s) { return s->findChild<MsgBoxEntryTile*>("row-messages")->dotShown(); }
  static QString text(ProfileScreen* s, const char* name) { return s->findChild<QLabel*>(name)->text(); }

  QWidget window;
  QStackedWidget* stack = new QStackedWidget(&window);
  Navigator nav{stack, [](const Route&) { return new QWidget; }};
  AccountFacade account{core};
  CurrentUserNotifier user{account};
  DevModeNotifier devMode{nullptr, [] { return QDateTime::currentDateTime(); }};
  // Left empty, the count is read from the core.
  std::function<Future<std::int64_t>(const TraceContext&)> loadUnread;
  MsgBoxScreen* box = nullptr;
};

TEST_F(ProfileTabTest, TheUserCardShowsTheWholeFirstCharacterAndTheSyncMode) {
  struct Case {
    const char* name;
    const char* avatar;
  };
  for (const Case& c : {Case{"👩‍💻 小王", "👩‍💻"}, Case{"李雷", "李"}}) {
    StartedCore::value(user.updateName(c.name));
    // On for 李 and off for the emoji, so the two cases cover both texts of the sync label.
    SyncMode::instance().enabled().set(std::string(c.avatar) == "李");
    ProfileScreen* s = open();
    EXPECT_EQ(s->state().avatarChar(), QString::fromUtf8(c.avatar)) << c.name;
    EXPECT_EQ(text(s, "userName"), QString::fromUtf8(c.name));
    EXPECT_EQ(text(s, "syncMode"), std::string(c.avatar) == "李" ? "联网同步" : "本地离线");
    nav.pop();
  }
  // A new notifier that was never built, so it has no user yet and the card falls back to 用户.
  CurrentUserNotifier loading(account);
  ProfileScreenEnv env;
  env.state.user = &loading;
  // Only the user is passed in, so the screen also has to cope without the other sources and
  // openers.
  ProfileScreen bare(env);
  EXPECT_EQ(bare.state().userName(), "用户");
  EXPECT_FALSE(bare.state().avatarChar()) << "the person icon while no user is loaded";
}

// A sign-in or sign-out flips the mode while the tab is up: the card follows without reopening.
TEST_F(ProfileTabTest, AnOpenCardFollowsTheSyncSwitch) {
  // The fixture switches sync on, so it is turned off before the tab opens to see both directions
  // of the change.
  SyncMode::instance().enabled().set(false);
  ProfileScreen* s = open();
  auto shownMode = [s] {
    // A label replaced through deleteLater remains a child until this event is delivered, and
    // findChild could return the old one with the old text.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return text(s, "syncMode");
  };
  EXPECT_EQ(shownMode(), "本地离线");
  SyncMode::instance().enabled().set(true);
  EXPECT_EQ(shownMode(), "联网同步");
  SyncMode::instance().enabled().set(false);
  EXPECT_EQ(shownMode(), "本地离线");
  nav.pop();
}

TEST_F(ProfileTabTest, TheDotShowsForAnyUnreadAndAFailedCountKeepsIt) {
  StartedCore::value(core.addMsgBox(TraceContext::create(), "b", "notice", "", "一"));
  StartedCore::value(core.addMsgBox(TraceContext::create(), "b", "notice", "", "二"));
  ProfileScreen* s = open();
  ASSERT_TRUE(waitUntil([&] { return s->state().unreadCount() == 2; }));
  EXPECT_TRUE(dot(s));
  // The open tab keeps its working count, and the failing one is taken up by the tab opened next.
  loadUnread = [](const TraceContext&) { return Future<std::int64_t>::done(fail(CoreError::plain("断开"))); };
  nav.pop();
  ProfileScreen* failing = open();
  // A new tab starts at 0, and the failed first count leaves it there.
  EXPECT_EQ(failing->state().unreadCount(), 0);
  EXPECT_FALSE(dot(failing)) << "0 shows no dot";
  (void)StartedCore::wait(failing->state().loadMsgBoxUnread());
  EXPECT_FALSE(dot(failing));
}

TEST_F(ProfileTabTest, ReadingEverythingInTheMessageBoxRemovesTheDotOnReturn) {
  StartedCore::value(core.addMsgBox(TraceContext::create(), "正文", "notice", "", "新消息"));
  ProfileScreen* s = open();
  ASSERT_TRUE(waitUntil([&] { return dot(s); }));
  s->openMessages();
  // Set by the opener, so this shows that openMessages has already built the page.
  ASSERT_TRUE(box);
  // The message must be loaded before it can be marked as read.
  ASSERT_TRUE(waitUntil([&] { return box->state().messages().size() == 1; }));
  (void)StartedCore::wait(box->state().clearUnread());
  EXPECT_TRUE(dot(s)) << "the tab does not poll";
  ASSERT_TRUE(nav.maybePop());
  // The count is read again on return and the answer may take a moment, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return !dot(s); }));
}

TEST_F(ProfileTabTest, TheDeveloperRowFollowsTheFlag) {
  ProfileScreen* s = open();
  // Searched for anew at each call, because the row is created and deleted as the flag changes.
  auto devRow = [&] { return s->findChild<QWidget*>("row-devMode"); };
  EXPECT_FALSE(devRow());
  (void)devMode.setEnabled(true);
  QApplication::processEvents();
  EXPECT_TRUE(devRow());
  (void)devMode.setEnabled(false);
  QApplication::processEvents(QEventLoop::AllEvents);
  // processEvents can leave deferred deletions waiting, so they are sent by hand before the row is
  // looked for.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(devRow());
  // These rows do not depend on the flag and must still be there after it went on and off.
  for (const char* row : {"row-settings", "row-devices", "row-aiConfig", "row-about", "row-lab", "userCard"}) {
    EXPECT_TRUE(s->findChild<QWidget*>(row)) << row;
  }
}

}  // namespace vostrel::app::profile_test
