// The user info screen over the real core with the fake cloud on loopback: an e-mail sign-in
// through the screen's form actions, then the key list the cloud holds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/core_bindings.h"
#include "app/platform/platform_shim.h"
#include "app/screens/account/user_info.h"
#include "app/state/account_session.h"
#include "app/support/user_facing_message.h"
#include "tests/app/support/sync_client_stub.h"
#include "tests/app/support/test_support.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::testing {
namespace {

using app::Future;
using app::Result;

// Enters the account without moving databases: the switch is the sync client's, tested there.
class StayingSync final : public SyncClientStub {
 public:
  bool enabled() const override { return false; }
  Future<bool> enterAccount(const std::string&, const std::string&) override { return Future<bool>::done(true); }
  Future<app::Unit> leaveAccount() override { return Future<app::Unit>::done(app::ok()); }
  Future<app::SyncRunSummary> runOnce(app::SyncRoundTrigger) override {
    return Future<app::SyncRunSummary>::done(app::SyncRunSummary{});
  }
};

// What the whole suite shares. Members are destroyed in reverse order, so `core` goes first, while
// the timers and the event bridge it was given pointers to, the home directory and the cloud still
// exist. Keep it the last member.
struct Started {
  fakes::FakeCloud cloud;
  QTemporaryDir home;
  app::QtTimers timers;
  app::EventBridge events;
  std::unique_ptr<app::CoreService> core;
};

// Starts one core against one fake cloud for the suite and keeps both in the static `s`. Whatever
// a test leaves in the account or the database is therefore there for a test added after it.
class EmailSignIn : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    s = new Started();
    // Both variables point into the temporary directory before the core library is loaded, so a
    // data path derived from them falls under that directory and not in the real home.
    qputenv("HOME", s->home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (s->home.path() + "/share").toUtf8());
    ASSERT_TRUE(s->cloud.start());
    // The address is read from the running cloud, so this comes after start(), and it has to be in
    // the environment before the core is loaded and initialised.
    qputenv("VOSTREL_CLOUD_TEST_BASE", QByteArray::fromStdString(s->cloud.url()));
    app::CoreServiceDeps d;
    auto bound = app::bindCoreExports(app::platform::loadCoreLibrary());
    ASSERT_TRUE(bound) << bound.error().text();
    d.bindings = *bound;
    d.timers = &s->timers;
    d.events = &s->events;
    std::string logs = s->home.path().toStdString() + "/logs";
    // The lambda holds its own copy of the path, as it outlives this method's locals.
    d.logDirectory = [logs] { return Result<std::string>(logs); };
    d.cloudMode = [] { return false; };
    s->core = std::make_unique<app::CoreService>(std::move(d));
    auto path = s->core->defaultDBPath();
    ASSERT_TRUE(path) << path.error().text();
    // Makes the folder the database file goes in before init() gets the path.
    QDir().mkpath(QFileInfo(QString::fromStdString(*path)).absolutePath());
    auto started = wait(s->core->init(*path));
    ASSERT_TRUE(started) << started.error().text();
  }
  static void TearDownTestSuite() {
    // A failed assertion in SetUpTestSuite returns early and can leave `core` empty, hence the
    // check. The core is closed while everything it uses is still alive; the delete comes after.
    if (s->core) (void)s->core->close();
    delete s;
    s = nullptr;
  }
  // Waits up to `ms` milliseconds for the future and turns a timeout into a failed Result reading
  // "never completed", so the caller's assertion reports it instead of the run hanging.
  template <class T>
  static Result<T> wait(Future<T> f, int ms = 60000) {
    if (!waitUntil([&] { return f.ready(); }, ms)) return app::fail(app::CoreError::plain("never completed"));
    return f.result();
  }
  static Started* s;
};

Started* EmailSignIn::s = nullptr;

TEST_F(EmailSignIn, TheFormSignsInAndTheKeysComeFromTheCloud) {
  app::AccountFacade facade(*s->core);
  StayingSync sync;
  std::optional<int> tab;
  // Handed to the session, which puts the tab to open in it; it is read after the sign-in below.
  app::AccountSessionNotifier session(facade, sync, tab);
  app::CurrentUserNotifier user(facade);
  app::AppSecretNotifier keys(facade);
  ASSERT_TRUE(wait(session.build()));
  ASSERT_TRUE(wait(user.build()));
  app::UserInfoDeps d;
  d.session = &session;
  d.user = &user;
  d.keys = &keys;
  // Revoking a key asks first. The answer here is yes at once, so revokeKey goes on to the cloud.
  d.confirmRevoke = [](const std::string&) { return Future<bool>::done(true); };
  std::vector<QString> notices;
  d.notice = [&](app::AccountNotice, const QString& t, int) { notices.push_back(t); };
  app::UserInfoState state(d);
  state.userShown();
  ASSERT_FALSE(state.signedIn());

  const std::string email = "form@x.cn";
  auto wait60 = wait(state.sendLoginCode(email));
  ASSERT_TRUE(wait60) << wait60.error().text();
  EXPECT_EQ(*wait60, 60);

  // A wrong code is refused by the cloud and shown as the form's error; nothing is signed in.
  auto wrong = wait(state.submitEmailLogin(email, "000000"));
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(app::userFacingMessage(wrong.error()).empty());
  EXPECT_FALSE(state.signedIn());

  // The code is taken from the fake cloud's own record for this address, which takes the place of
  // opening the mail.
  auto in = wait(state.submitEmailLogin(email, s->cloud.state().otpFor(email)));
  ASSERT_TRUE(in) << in.error().text();
  ASSERT_TRUE(state.signedIn());
  EXPECT_EQ(state.session()->email, email);
  EXPECT_EQ(tab, app::AccountSessionNotifier::kProfileTab);

  // The key area loads once signed in: the new account has no key yet.
  ASSERT_TRUE(waitUntil([&] { return state.keyArea() != app::UserInfoState::KeyArea::loading; }, 60000));
  EXPECT_EQ(state.keyArea(), app::UserInfoState::KeyArea::empty);
  ASSERT_TRUE(wait(state.generateKey()));
  ASSERT_EQ(state.keyArea(), app::UserInfoState::KeyArea::list);
  ASSERT_EQ(state.keys().size(), 1u);
  // A copy, since the revoke below changes the list this element sits in.
  const app::AppSecretItem issued = state.keys()[0];

  ASSERT_TRUE(wait(state.revokeKey(issued.uuid, issued.keyPrefix)));
  EXPECT_EQ(state.keyArea(), app::UserInfoState::KeyArea::empty) << "the reply's list no longer has it";
  EXPECT_FALSE(state.keyBusy());
}

}  // namespace
}  // namespace vostrel::testing
