// The whole start-up over the real core with the fake cloud on loopback, the planner in its own
// window on the profile tab: consent given at first start, then the e-mail sign-in through the
// window (我 → the user card → 个人信息 → 邮箱登录 → the mailed code → 登录). After the switch
// to the account's database the window speaks of the account, and asks for consent no more.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/core_bridge/core_bindings.h"
#include "app/platform/platform_shim.h"
#include "app/root/main_navigation.h"
#include "app/root/root_app.h"
#include "app/screens/account/account_routes.h"
#include "app/services/privacy_gate.h"
#include "app/startup/startup.h"
#include "app/startup/tabs_window.h"
#include "app/state/account_session.h"
#include "app/support/timers.h"
#include "app/sync/sync_mode.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/startup/started_app.h"
#include "tests/app/support/test_support.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::testing {
namespace {

using app::Startup;

class SignedInAccount : public ::testing::Test, public StartedApp<> {
 protected:
  // The cloud and uploads, should any start, on loopback only.
  void SetUp() override {
    ASSERT_TRUE(cloud.start());
    useHome(cloud.url());
  }
  void TearDown() override { stop(); }

  void start() {
    StartedApp::start({.tab = "profile", .console = [this](const std::string& line) { console.push_back(line); }});
  }

  app::RootApp* root() const { return startup->rootApp(); }
  template <class W = QWidget>
  W* shown(const char* name) const {
    app::RootApp* r = root();
    if (!r) return nullptr;
    for (W* w : r->findChildren<W*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // The consent dialog open over any window.
  static QDialog* consentDialog() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(top);
      if (d && d->objectName() == "privacyConsentDialog" && d->isVisible()) return d;
      for (QDialog* inner : top->findChildren<QDialog*>("privacyConsentDialog")) {
        if (inner->isVisible()) return inner;
      }
    }
    return nullptr;
  }
  QString labelText(const char* name) const {
    auto* l = shown<QLabel>(name);
    return l ? l->text() : QStringLiteral("<none>");
  }
  void openUserInfo() {
    auto* card = shown("userCard");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown("user-info") != nullptr; }, 10000));
  }

  fakes::FakeCloud cloud;
  std::vector<std::string> console;
};

TEST_F(SignedInAccount, TheWindowShowsTheAccountAndAsksForConsentOnce) {
  start();
  ASSERT_TRUE(waitUntil([&] { return startup->outcome() != Startup::Outcome::pending && root(); }, 60000));
  ASSERT_EQ(startup->outcome(), Startup::Outcome::shell);
  ASSERT_NE(startup->tabsWindow(), nullptr);

  // First start: the question comes, and the user agrees.
  ASSERT_TRUE(waitUntil([] { return consentDialog() != nullptr; }, 10000));
  QDialog* consent = consentDialog();
  consent->findChild<QCheckBox*>("consentAgree")->setChecked(true);
  consent->findChild<QPushButton*>("consentAccept")->click();
  ASSERT_TRUE(waitUntil([] { return consentDialog() == nullptr; }, 10000));
  EXPECT_TRUE(engine.prefs->bools["privacy_consented"]);

  ASSERT_TRUE(waitUntil([&] { return labelText("userName") != "用户" && labelText("userName") != "<none>"; }, 20000));
  const QString localName = labelText("userName");
  EXPECT_EQ(labelText("syncMode"), "本地离线");
  app::AccountHub* hub = app::accountHub();
  ASSERT_NE(hub, nullptr);
  ASSERT_TRUE(hub->user().state().value);
  const std::string localUid = hub->user().state().value->uuid;

  // 我 → the user card → 个人信息 → 邮箱登录 → 获取验证码 → the code → 登录.
  openUserInfo();
  auto* emailLogin = shown<QPushButton>("emailLogin");
  ASSERT_NE(emailLogin, nullptr);
  emailLogin->click();
  ASSERT_TRUE(waitUntil([&] { return shown("emailOtpForm") != nullptr; }, 10000));
  const std::string email = "desk@x.cn";
  shown<QLineEdit>("email")->setText(QString::fromStdString(email));
  shown<QPushButton>("sendCode")->click();
  ASSERT_TRUE(waitUntil([&] { return !cloud.state().otpFor(email).empty(); }, 30000));
  shown<QLineEdit>("code")->setText(QString::fromStdString(cloud.state().otpFor(email)));
  QPointer<app::RootApp> before(root());
  auto* submit = shown<QPushButton>("submit");
  ASSERT_NE(submit, nullptr);
  ASSERT_TRUE(waitUntil([&] { return submit->isEnabled(); }, 10000));
  submit->click();

  // The switch builds a new root in the planner's window, which opens on the profile tab; the
  // shell's own window stays.
  ASSERT_TRUE(
      waitUntil([&] { return !before && hub->session().state().value && *hub->session().state().value; }, 60000));
  const app::AccountSession session = **hub->session().state().value;
  EXPECT_EQ(engine.view()->objectName(), "shellWindow");
  ASSERT_NE(root(), nullptr);
  EXPECT_EQ(root()->window(), startup->tabsWindow()->widget());
  EXPECT_TRUE(app::SyncMode::instance().isEnabled());
  EXPECT_NE(session.accountUuid, localUid);

  // The card speaks of the account and of sync once the user is read again.
  ASSERT_TRUE(waitUntil([&] { return labelText("userName") == QString::fromStdString(session.name); }, 20000))
      << labelText("userName").toStdString() << " (local: " << localName.toStdString() << ")";
  EXPECT_EQ(labelText("syncMode"), "联网同步");
  // The info page gives the account's uid, the one the database now holds.
  ASSERT_TRUE(hub->user().state().value);
  EXPECT_EQ(hub->user().state().value->uuid, session.accountUuid);
  openUserInfo();
  EXPECT_EQ(labelText("uidBoxText"), QString::fromStdString(session.accountUuid));
  EXPECT_EQ(labelText("modeText"), "联网同步");

  // The rebuilt root read the stored consent: no second question.
  QTest::qWait(500);
  EXPECT_EQ(consentDialog(), nullptr);

  // Signing out rebuilds the window once more: the card follows back to the local mode, the
  // info page has no uid to give, and the stored consent still holds.
  auto* logout = shown<QPushButton>("logout");
  ASSERT_NE(logout, nullptr);
  before = root();
  logout->click();
  QDialog* confirm = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          for (QDialog* d : top->findChildren<QDialog*>("logoutDialog")) {
            if (d->isVisible()) confirm = d;
          }
        }
        return confirm != nullptr;
      },
      10000));
  confirm->findChild<QPushButton*>("confirm")->click();
  ASSERT_TRUE(waitUntil([&] { return !before && root() && !app::SyncMode::instance().isEnabled(); }, 60000));
  root()->mainNavigation()->onTabTapped(app::AccountSessionNotifier::kProfileTab);
  ASSERT_TRUE(waitUntil([&] { return labelText("syncMode") == "本地离线"; }, 20000))
      << labelText("syncMode").toStdString();
  ASSERT_TRUE(hub->user().state().value);
  EXPECT_EQ(labelText("userName"), QString::fromStdString(hub->user().state().value->name));
  openUserInfo();
  EXPECT_EQ(labelText("uidBoxText"), "");
  EXPECT_EQ(labelText("modeText"), "本地离线");
  QTest::qWait(500);
  EXPECT_EQ(consentDialog(), nullptr);
  EXPECT_EQ(std::count(console.begin(), console.end(), "[VostrelApp] [Consent] User agreed — analytics initialized"),
            1);
}

}  // namespace
}  // namespace vostrel::testing
