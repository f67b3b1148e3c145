// The account and about screens over the started core: user info signed out (with the login
// box's error and the e-mail form's), then signed in to the fake cloud with the key area as a
// list, the older single-key scheme, empty and failed; the account screens, about and the web
// views' failure view. These come last: they sign the stage's core in.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/channel/plugins.h"
#include "app/core_bridge/account_facade.h"
#include "app/screens/about/about_screen.h"
#include "app/screens/account/account_routes.h"
#include "app/screens/account/account_screens.h"
#include "app/screens/account/user_info.h"
#include "app/state/account_session.h"
#include "app/state/dev_mode.h"
#include "app/state/wechat_login.h"
#include "app/support/json_dates.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/sync_client_stub.h"
#include "tests/fakes/cloud/fake_cloud.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

constexpr QSize kAccountPhone = kWindow;

// Signs in without moving databases, so the pictures after these keep the seeded data.
class StayingSync final : public testing::SyncClientStub {
 public:
  // Sync counts as on, and the calls below return futures that are already settled, so signing in
  // waits for no sync round.
  bool enabled() const override { return true; }
  Future<bool> enterAccount(const std::string&, const std::string&) override { return Future<bool>::done(true); }
  Future<Unit> leaveAccount() override { return Future<Unit>::done(ok()); }
  Future<SyncRunSummary> runOnce(SyncRoundTrigger) override { return Future<SyncRunSummary>::done(SyncRunSummary{}); }
};

// The account state shared by the shots. Members are built in the order of their declaration, so
// facade, sync and tab must stand before session, and bridge before wechat, which take them in
// their constructors.
struct Account {
  explicit Account(StartedStage& stage)
      : facade(stage.core()), session(facade, sync, tab), user(facade), keys(facade), wechat(bridge, "") {}
  AccountFacade facade;
  StayingSync sync;
  std::optional<int> tab;
  AccountSessionNotifier session;
  CurrentUserNotifier user;
  AppSecretNotifier keys;
  DesktopWechatBridge bridge;
  WechatAuthService wechat;
};

// Runs the event loop until `f` settled, at most 30 s.
template <class T>
void settle(Future<T> f) {
  // Also returns when the time is up, without a sign of it, so a caller that needs the value has
  // to look at the future itself.
  QElapsedTimer clock;
  clock.start();
  while (!f.ready() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Built on the first call and kept for the rest of the run, so a sign-in made for one shot still
// holds in the next; the stage passed to later calls is not looked at. The session and the user
// are loaded here, while the keys are loaded by keysShot.
Account& account(StartedStage& stage) {
  static std::unique_ptr<Account> a;
  if (!a) {
    a = std::make_unique<Account>(stage);
    settle(a->session.build());
    settle(a->user.build());
  }
  return *a;
}

void signIn(StartedStage& stage) {
  Account& a = account(stage);
  // The first test asks whether the state holds a value, the second whether that value is itself
  // set. Once signed in, a further call returns here and asks for no new code.
  if (a.session.state().value && *a.session.state().value) return;
  const std::string email = "gallery@vostrel.cn";
  settle(a.session.sendLoginCode(email));
  // The one-time code is read out of the fake cloud's state instead of a mailbox, so the request
  // for it has to settle first.
  settle(a.session.login(email, stage.cloud().state().otpFor(email)));
}

// The result holds pointers and a lambda reference into `a`, which must outlive the screen that
// gets them; the static in account() does.
UserInfoDeps depsOf(Account& a) {
  UserInfoDeps d;
  d.user = &a.user;
  d.session = &a.session;
  d.keys = &a.keys;
  d.wechatLogin = [&a](const std::string& intent) { return runWechatLogin(nullptr, a.wechat, a.session, intent); };
  d.syncEnabled = [] { return true; };
  return d;
}

// `drive` acts on the finished, sized screen before it is handed over, so whatever it settles or
// clicks is already in the picture. The caller owns the widget.
std::unique_ptr<QWidget> userInfo(StartedStage& stage, std::function<void(UserInfoScreen&)> drive = {}) {
  auto* screen = new UserInfoScreen(depsOf(account(stage)), &stage.timers());
  screen->resize(kAccountPhone);
  if (drive) drive(*screen);
  return std::unique_ptr<QWidget>(screen);
}

// Keys as the cloud holds them; `prepare` runs first.
std::unique_ptr<QWidget> keysShot(StartedStage& stage, std::function<void(Account&)> prepare) {
  // The order matters: `prepare` may generate keys, which needs the account signed in, and the
  // refresh comes after it so that the notifier reads what `prepare` left in the cloud.
  signIn(stage);
  Account& a = account(stage);
  if (prepare) prepare(a);
  settle(a.keys.refresh());
  return userInfo(stage);
}

engine::WebViewPlugin& noWebEngine() {
  class None final : public engine::WebViewPlugin {
   public:
    // Gives back no view but a reason, which brings up the failure view of the web screens. whyNot
    // is written without a test, so callers must pass a string.
    std::unique_ptr<engine::WebView> create(QWidget*, engine::WebViewCallbacks, QString* whyNot) override {
      *whyNot = QStringLiteral("no web engine in the gallery");
      return nullptr;
    }
  };
  // Static because the screens keep the address after the function that built them has returned.
  static None none;
  return none;
}

}  // namespace

// The shots are closures run later on one shared stage, which must outlive them. The signed-out
// pictures stand first, since nothing here signs out again, and the empty key list stands before
// the shot that generates keys.
std::vector<Shot> accountScreenShots(StartedStage& stage) {
  StartedStage* s = &stage;
  std::vector<Shot> shots;
  shots.push_back({"user-info-signed-out-login-error", [s] {
                     return userInfo(*s, [](UserInfoScreen& screen) {
                       // Waits for the login to settle, so its error is on the screen when the
                       // picture is taken.
                       settle(screen.state().loginWithWechat("login"));
                     });
                   }});
  shots.push_back({"user-info-email-form-error", [s] {
                     return userInfo(*s, [](UserInfoScreen& screen) {
                       // The form is opened before its fields are looked up by object name. Submit
                       // is then clicked with only the address filled in.
                       screen.state().toggleEmailForm();
                       if (auto* email = screen.findChild<QLineEdit*>("email")) email->setText("gallery@vostrel.cn");
                       if (auto* submit = screen.findChild<QPushButton*>("submit")) submit->click();
                     });
                   }});
  shots.push_back({"user-info-keys-empty", [s] { return keysShot(*s, {}); }});
  shots.push_back({"user-info-keys-list", [s] {
                     return keysShot(*s, [](Account& a) {
                       // Each call is waited for, so the second key is asked for only after the
                       // first has settled.
                       settle(a.keys.generate());
                       settle(a.keys.generate());
                     });
                   }});
  shots.push_back({"user-info-keys-legacy", [s] {
                     return keysShot(*s, [s](Account&) {
                       // Changes a copy with this one flag cleared and sets it back whole, so the
                       // other capabilities keep their values.
                       auto caps = s->cloud().state().capabilities();
                       caps.appSecretList = false;
                       s->cloud().state().setCapabilities(caps);
                     });
                   }});
  // The cloud refuses the one list call: the key area offers a retry under the error's code.
  shots.push_back({"user-info-keys-failure", [s] {
                     return keysShot(*s, [s](Account&) {
                       s->cloud().script("AppSecret.List", fakes::Reply::Code(500, "服务繁忙"));
                     });
                   }});
  shots.push_back({"account-detail", [s] {
                     signIn(*s);
                     AccountDetailDeps d;
                     d.session = &account(*s).session;
                     auto w = std::make_unique<AccountDetailScreen>(std::move(d));
                     w->resize(kAccountPhone);
                     return std::unique_ptr<QWidget>(std::move(w));
                   }});
  shots.push_back({"account-bind-email", [s] {
                     signIn(*s);
                     auto w = std::make_unique<BindEmailScreen>(BindEmailDeps{&account(*s).session, &s->timers(), {}});
                     w->resize(kAccountPhone);
                     return std::unique_ptr<QWidget>(std::move(w));
                   }});
  shots.push_back({"account-mock-login-error", [s] {
                     // Needs no sign-in: the submit itself is the subject, with an account id made
                     // to be refused, and it settles before the widget is returned.
                     MockLoginDeps d;
                     d.session = &account(*s).session;
                     auto w = std::make_unique<MockLoginScreen>(std::move(d));
                     w->state().setText(QStringLiteral("acct-not-on-the-list"));
                     settle(w->state().submit());
                     w->resize(kAccountPhone);
                     return std::unique_ptr<QWidget>(std::move(w));
                   }});
  shots.push_back({"about", [s] {
                     // Both are static because the screen keeps a pointer to `dev`, which in turn
                     // points to `prefs`, after this closure has returned. `prefs` comes first, as
                     // `dev` is built from its address.
                     static testing::FakePreferences prefs;
                     static DevModeNotifier dev(&prefs, [] { return vostrel::app::appNow(); });
                     AboutDeps d;
                     d.build = AboutBuild{"0.3.708+2708", "3f2a9c1de", "main", "2026-11-09T00:25:00Z",
                                          s->core().coreLibInfo().version, s->core().coreLibInfo().buildTime};
                     d.packageName = [] { return std::optional<QString>(QStringLiteral("app.vostrel.alpha")); };
                     d.devMode = &dev;
                     d.timers = &s->timers();
                     auto w = std::make_unique<AboutScreen>(std::move(d));
                     // Three taps, to agree with the 3/5 in the text given with this shot; a
                     // change to one needs a change to the other.
                     for (int i = 0; i < 3; ++i) w->state().handleDevIconTap();
                     w->resize(kAccountPhone);
                     return std::unique_ptr<QWidget>(std::move(w));
                   },
                   {QStringLiteral("已点击 3/5 次")}});
  shots.push_back({"website-failure", [] {
                     WebScreenDeps d;
                     d.web = &noWebEngine();
                     std::unique_ptr<QWidget> w(makeWebsiteScreen(d));
                     w->resize(kAccountPhone);
                     return w;
                   }});
  shots.push_back({"version-info-failure", [] {
                     WebScreenDeps d;
                     d.web = &noWebEngine();
                     std::unique_ptr<QWidget> w(makeVersionInfoScreen(d));
                     w->resize(kAccountPhone);
                     return w;
                   }});
  // The policy over the consent dialog, as the first launch opens it: the one dialog at its wide width.
  shots.push_back({"policy-dialog", [] {
                     // The host is the page under the dialog and the widget that is returned. It
                     // is sized, coloured and shown before the dialog is opened over it.
                     auto host = std::make_unique<QWidget>();
                     host->resize(kWindow);
                     host->setPalette(theme::surfacePalette(host->palette()));
                     // Without this a plain child widget would not paint the window colour of its
                     // palette.
                     host->setAutoFillBackground(true);
                     host->show();
                     (void)openDialog(policyDialog(host.get(), PolicyPage::privacy,
                                                   makePolicyScreen(QStringLiteral("隐私协议"), NavPages::privacyPolicy,
                                                                    privacyPolicyUrl(), &noWebEngine(), nullptr)));
                     return host;
                   }});
  shots.push_back({"policy-privacy-failure", [] {
                     std::unique_ptr<QWidget> w(makePolicyScreen(QStringLiteral("隐私协议"), NavPages::privacyPolicy,
                                                                 privacyPolicyUrl(), &noWebEngine(), nullptr));
                     w->resize(kAccountPhone);
                     return w;
                   }});
  return shots;
}

}  // namespace vostrel::gallery
