/*
 * Wires the account, about and policy screens to the services they need and puts them on routes.
 * registerAccountScreens must run first: it stores one AccountHub, whose session, user and key
 * states the screens share, and the openers and route builders look that hub up when they are
 * used. A screen factory fills a struct of callbacks, builds the screen from it, and then points a
 * shared anchor at the new widget so the callbacks can find it. Openers push a factory's result on
 * the navigator of the calling widget, while showPolicyDialog puts the same policy page in a
 * dialog.
 */
#include "app/screens/account/account_routes.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/channel/plugins.h"
#include "app/config/operator_values.h"
#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/core_service.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/trace_context.h"
#include "app/nav/nav_tracking.h"
#include "app/platform/clipboard.h"
#include "app/platform/wechat_bridge.h"
#include "app/screens/account/account_screens.h"
#include "app/screens/account/user_info.h"
#include "app/state/account_session.h"
#include "app/state/dev_mode.h"
#include "app/state/wechat_login.h"
#include "app/sync/sync_mode.h"
#include "app/ui/navigator.h"
#include "app/ui/sheet.h"
#include "app/widgets/account_forms.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/confirm_dialogs.h"

namespace vostrel::app {

namespace ov = operator_values;

namespace {

// The hub sits in a function-local static, made on first use and empty until registration.
// Pointers handed out by accountHub() go stale once the slot is reset or filled again.
std::unique_ptr<AccountHub>& hubSlot() {
  static std::unique_ptr<AccountHub> hub;
  return hub;
}

platform::Clipboard& clipboard() {
  static platform::SystemClipboard system;
  return system;
}

// The desktop has no WeChat application; the flow answers "未安装微信".
WechatBridge& wechatBridge() {
  static DesktopWechatBridge bridge;
  return bridge;
}

// The answer is worked out before this returns; the finished future only gives it the asynchronous
// shape the login flows expect.
Future<bool> offlineGate() {
  return Future<bool>::done(OfflineDataGate::ensureResolved());
}

// The guarded pointer turns null when the screen is destroyed, so a notice from a request that
// finishes late is dropped. The returned function can therefore outlive the screen.
std::function<void(AccountNotice, const QString&, int)> noticeOn(QWidget* screen) {
  QPointer<QWidget> anchor(screen);
  return [anchor](AccountNotice kind, const QString& text, int ms) {
    if (!anchor) return;
    SnackBarOptions o;
    o.durationMs = ms;
    switch (kind) {
      case AccountNotice::plain: showAppSnackBar(anchor, text, o); break;
      case AccountNotice::error: showErrorSnackBar(anchor, text, o); break;
      case AccountNotice::success: showSuccessSnackBar(anchor, text, o); break;
    }
  };
}

void recordTap(const NavControl& control) {
  NavTracking::tap(control);
}

// Does nothing without a navigator above `from` or without a hub. The page builder keeps the plain
// hub pointer, so the hub must still exist when the navigator builds the page.
template <class Make>
void pushTracked(QWidget* from, const NavPage& page, Make make) {
  Navigator* nav = Navigator::of(from);
  AccountHub* hub = accountHub();
  if (!nav || !hub) return;
  (void)nav->push(trackedRoute(page, PageBuilder([hub, make] { return make(*hub); })));
}

// A widget that lives as long as the screen and forwards to a late-bound target.
struct ScreenAnchor {
  // Callbacks are made before their screen and share this struct through a shared_ptr, so filling
  // the pointer later reaches all their copies. A QPointer captured by value at that moment would
  // stay null.
  QPointer<QWidget> widget;
};

}  // namespace

// `core` and `sync` are dereferenced here without a check and must be set; a missing
// `pendingInitialTab` is allowed. The facade is declared before the three notifiers built on it,
// so it is destroyed after them.
AccountHub::AccountHub(AccountScreensEnv env) : env_(std::move(env)) {
  facade_ = std::make_unique<AccountFacade>(*env_.core);
  // Static, so that a reference to the fallback stays valid after the constructor returns.
  static std::optional<int> noTab;
  session_ = std::make_unique<AccountSessionNotifier>(*facade_, *env_.sync,
                                                      env_.pendingInitialTab ? *env_.pendingInitialTab : noTab);
  user_ = std::make_unique<CurrentUserNotifier>(*facade_);
  keys_ = std::make_unique<AppSecretNotifier>(*facade_);
  // A sign-in aligns the local user to the account and a sign-out leaves it: the user the
  // screens share is read again once the session or the mode has moved.
  CurrentUserNotifier* user = user_.get();
  AccountSessionNotifier* session = session_.get();
  QObject::connect(session, &StateNode::changed, session, [user, session] {
    // The session also signals when it starts loading; reading the user then could still give the
    // one from before the sign-in. A settled session triggers the read even if it ended in an
    // error.
    if (!session->state().loading) (void)user->build();
  });
  auto& enabled = SyncMode::instance().enabled();
  // With the session as context, this connection to the application-wide switch ends with the hub,
  // and a later mode change cannot call into a dropped one.
  QObject::connect(&enabled, &StateNode::changed, session, [user] { (void)user->build(); });
}

// Defined here because the header only forward-declares the notifiers, and unique_ptr needs their
// full types to delete them.
AccountHub::~AccountHub() = default;

AccountHub* accountHub() {
  return hubSlot().get();
}

// Afterwards the openers do nothing and the routes build null. Screens keep plain pointers to the
// hub's states, so they have to be gone before this call.
void resetAccountScreens() {
  hubSlot().reset();
}

QWidget* makeUserInfoScreen(AccountHub& hub, QWidget* parent) {
  auto anchor = std::make_shared<ScreenAnchor>();
  // One service for this screen, held by both the login and the cancel callback, so a cancel
  // reaches the login that this same screen started.
  auto service = std::make_shared<WechatAuthService>(wechatBridge(), ov::kWechatAppId);
  const AccountScreensEnv& env = hub.env();
  UserInfoDeps d;
  d.user = &hub.user();
  d.session = &hub.session();
  d.keys = &hub.keys();
  AccountSessionNotifier* session = &hub.session();
  d.wechatLogin = [service, session](const std::string& intent) {
    return runWechatLogin(&offlineGate, *service, *session, intent);
  };
  d.cancelWechat = [service] { service->dispose(); };
  CoreService* core = env.core;
  // A facade is made for the single call, with a trace context of its own, so the callback depends
  // on the core and not on the hub's facade.
  d.randomName = [core] { return AccountFacade(*core).generateRandomName(TraceContext::create()); };
  d.offlineGate = &offlineGate;
  d.clipboard = &clipboard();
  d.syncEnabled = [] { return SyncMode::instance().isEnabled(); };
  // Without an activity tracker `statusOp` stays empty, and the screen has to cope with that.
  if (FfiActivity* activity = env.activity) {
    d.statusOp = [activity](std::optional<std::string> text, bool report, std::function<Future<Unit>()> action) {
      return runStatusOp<Unit>(*activity, std::move(text), action, report);
    };
  }
  // With the screen gone the answer is false, the same as a refusal, so a late question cannot
  // lead to a sign-out or a revocation. The register, logout and revoke questions go through here.
  auto ask = [anchor](ConfirmText t) {
    return anchor->widget ? confirmDialog(anchor->widget, t) : Future<bool>::done(false);
  };
  d.confirmRegister = [ask] {
    return ask({QStringLiteral("该微信还没有注册"), QStringLiteral("是否立即注册并登录？"), QStringLiteral("取消"),
                QStringLiteral("注册"), "registerDialog"});
  };
  d.confirmLogout = [ask] {
    return ask({QStringLiteral("退出登录"),
                QStringLiteral("将退出当前账号，回到本地匿名账户。账号数据仍保留在本机，重新登录后可继续使用。"),
                QStringLiteral("取消"), QStringLiteral("退出"), "logoutDialog"});
  };
  d.confirmRevoke = [ask](const std::string& prefix) {
    // The prefix is followed by an ellipsis and the warning on a new line: "abcd" reads as "abcd…"
    // above it.
    return ask({QStringLiteral("吊销这把 APP key？"),
                QString::fromStdString(prefix) + QStringLiteral("…\n用它认证的电脑会立即失效。"), QStringLiteral("取消"),
                QStringLiteral("吊销"), "revokeDialog"});
  };
  d.confirmReset = [anchor] {
    if (!anchor->widget) return Future<bool>::done(false);
    DangerActionText t;
    t.message = QStringLiteral("重置后所有电脑上的命令行立即失效，需要重新登录。");
    t.actionLabel = QStringLiteral("重置 APP key");
    return showDangerActionConfirm(anchor->widget, t);
  };
  d.openAccountDetail = [anchor] {
    if (anchor->widget) openAccountDetail(anchor->widget);
  };
  d.recordTap = &recordTap;
  auto* screen = new UserInfoScreen(std::move(d), env.timers, parent);
  anchor->widget = screen;
  // Notices need the screen itself; set after it exists.
  screen->state().setNotice(noticeOn(screen));
  // The user belongs to the hub, so a later opening usually finds it loaded and shows it at once;
  // the read is started only when there is no value yet.
  if (!hub.user().state().hasValue()) (void)hub.user().build();
  return screen;
}

QWidget* makeAccountDetailScreen(AccountHub& hub, QWidget* parent) {
  auto anchor = std::make_shared<ScreenAnchor>();
  AccountDetailDeps d;
  d.session = &hub.session();
  CoreService* core = hub.env().core;
  d.askName = [anchor, core](const QString& current) {
    // A success that holds no name, which the detail state treats as a cancelled dialog: no notice
    // and no update.
    if (!anchor->widget) return Future<std::optional<std::string>>::done(Result<std::optional<std::string>>(std::in_place));
    return AccountNameDialog::show(anchor->widget, current,
                                   [core] { return AccountFacade(*core).generateRandomName(TraceContext::create()); });
  };
  d.openBindEmail = [anchor] {
    if (!anchor->widget) return;
    pushTracked(anchor->widget, NavPages::bindEmail, [](AccountHub& h) { return makeBindEmailScreen(h); });
  };
  d.recordTap = &recordTap;
  auto* screen = new AccountDetailScreen(std::move(d), parent);
  anchor->widget = screen;
  screen->state().setNotice(noticeOn(screen));
  return screen;
}

QWidget* makeBindEmailScreen(AccountHub& hub, QWidget* parent) {
  auto anchor = std::make_shared<ScreenAnchor>();
  BindEmailDeps d;
  d.session = &hub.session();
  d.timers = hub.env().timers;
  d.close = [anchor] {
    if (!anchor->widget) return;
    // Pops with true as the route's result, which tells a waiting caller that the email was bound;
    // leaving by another way does not send it.
    if (Navigator* nav = Navigator::of(anchor->widget)) nav->pop(std::any(true));
  };
  auto* screen = new BindEmailScreen(std::move(d), parent);
  anchor->widget = screen;
  return screen;
}

QWidget* makeMockLoginScreen(AccountHub& hub, QWidget* parent) {
  auto anchor = std::make_shared<ScreenAnchor>();
  MockLoginDeps d;
  d.session = &hub.session();
  d.offlineGate = &offlineGate;
  d.close = [anchor] {
    if (!anchor->widget) return;
    if (Navigator* nav = Navigator::of(anchor->widget)) nav->pop();
  };
  auto* screen = new MockLoginScreen(std::move(d), parent);
  anchor->widget = screen;
  return screen;
}

QWidget* makeAboutScreen(AccountHub& hub, QWidget* parent) {
  auto anchor = std::make_shared<ScreenAnchor>();
  const AccountScreensEnv& env = hub.env();
  AboutDeps d;
  // Called on each opening rather than at registration, so the rows show what is known by then.
  if (env.build) d.build = env.build();
  engine::PackageInfoPlugin* package = env.plugins ? env.plugins->get<engine::PackageInfoPlugin>() : nullptr;
  // The plugin is looked up once, when the screen is made; without it the package name is an empty
  // optional, not an empty string.
  d.packageName = [package]() -> std::optional<QString> {
    if (!package) return std::nullopt;
    return package->packageName();
  };
  d.devMode = env.devMode;
  d.timers = env.timers;
  d.urls = env.plugins ? env.plugins->get<engine::UrlLauncherPlugin>() : nullptr;
  d.clipboard = &clipboard();
  // The text and duration come from the screen; only the widget to show them over is found through
  // the anchor.
  d.success = [anchor](const QString& text, int ms) {
    if (!anchor->widget) return;
    SnackBarOptions o;
    o.durationMs = ms;
    showSuccessSnackBar(anchor->widget, text, o);
  };
  d.openVersionInfo = [anchor] {
    if (anchor->widget) openVersionInfo(anchor->widget);
  };
  d.openPrivacy = [anchor] {
    if (anchor->widget) openPolicyPage(anchor->widget, PolicyPage::privacy);
  };
  d.openTerms = [anchor] {
    if (anchor->widget) openPolicyPage(anchor->widget, PolicyPage::terms);
  };
  d.recordTap = &recordTap;
  d.pageTitle = env.pageTitle;
  auto* screen = new AboutScreen(std::move(d), parent);
  anchor->widget = screen;
  return screen;
}

namespace {

// Looks up plugins and build rows anew for each page. Without a plugin registry both plugin
// pointers are null, and `build` keeps its default when no builder was given.
WebScreenDeps webDeps(AccountHub& hub) {
  const AccountScreensEnv& env = hub.env();
  WebScreenDeps w;
  w.web = env.plugins ? env.plugins->get<engine::WebViewPlugin>() : nullptr;
  w.urls = env.plugins ? env.plugins->get<engine::UrlLauncherPlugin>() : nullptr;
  w.settings = env.settings;
  w.core = env.core;
  if (env.build) w.build = env.build();
  return w;
}

QWidget* makePolicy(AccountHub& hub, PolicyPage page, QWidget* parent) {
  const WebScreenDeps w = webDeps(hub);
  if (page == PolicyPage::privacy)
    return makePolicyScreen(QStringLiteral("隐私协议"), NavPages::privacyPolicy, privacyPolicyUrl(), w.web, w.urls, parent);
  return makePolicyScreen(QStringLiteral("用户协议"), NavPages::userAgreement, termsOfServiceUrl(), w.web, w.urls, parent);
}

}  // namespace

void registerAccountScreens(ScreenRegistry& screens, AccountScreensEnv env) {
  // A second registration replaces the hub and destroys the earlier one with its states.
  hubSlot() = std::make_unique<AccountHub>(std::move(env));
  // Function pointers carry no default arguments, hence the explicit null parent. The stored
  // builder copies `make` but looks up the hub at navigation time, so it follows a replaced hub
  // and gives null after a reset.
  auto add = [&screens](const char* name, QWidget* (*make)(AccountHub&, QWidget*)) {
    screens.add(QString::fromLatin1(name), [make](const Route&) -> QWidget* {
      AccountHub* hub = accountHub();
      return hub ? make(*hub, nullptr) : nullptr;
    });
  };
  add("/user-info", &makeUserInfoScreen);
  add("/account-detail", &makeAccountDetailScreen);
  add("/bind-email", &makeBindEmailScreen);
  add("/mock-login", &makeMockLoginScreen);
  add("/about", &makeAboutScreen);
  // This page and the two policies need arguments beyond hub and parent, so they do not fit `add`
  // and repeat its hub check.
  screens.add(QStringLiteral("/version-info"), [](const Route&) -> QWidget* {
    AccountHub* hub = accountHub();
    return hub ? makeVersionInfoScreen(webDeps(*hub)) : nullptr;
  });
  screens.add(QStringLiteral("/privacy"), [](const Route&) -> QWidget* {
    AccountHub* hub = accountHub();
    return hub ? makePolicy(*hub, PolicyPage::privacy, nullptr) : nullptr;
  });
  screens.add(QStringLiteral("/terms"), [](const Route&) -> QWidget* {
    AccountHub* hub = accountHub();
    return hub ? makePolicy(*hub, PolicyPage::terms, nullptr) : nullptr;
  });
}

void openUserInfo(QWidget* from) {
  pushTracked(from, NavPages::userInfo, [](AccountHub& h) { return makeUserInfoScreen(h); });
}

void openAccountDetail(QWidget* from) {
  pushTracked(from, NavPages::accountDetail, [](AccountHub& h) { return makeAccountDetailScreen(h); });
}

// Makes the same two checks as pushTracked but pushes a plain named route, so this page does not
// pass through trackedRoute.
void openMockLogin(QWidget* from) {
  Navigator* nav = Navigator::of(from);
  AccountHub* hub = accountHub();
  if (!nav || !hub) return;
  (void)nav->push(Route::build([hub] { return makeMockLoginScreen(*hub); }, QStringLiteral("/mock-login")));
}

void openAbout(QWidget* from) {
  pushTracked(from, NavPages::about, [](AccountHub& h) { return makeAboutScreen(h); });
}

void openVersionInfo(QWidget* from) {
  pushTracked(from, NavPages::versionInfo, [](AccountHub& h) { return makeVersionInfoScreen(webDeps(h)); });
}

void openPolicyPage(QWidget* from, PolicyPage page) {
  const NavPage& nav = page == PolicyPage::privacy ? NavPages::privacyPolicy : NavPages::userAgreement;
  pushTracked(from, nav, [page](AccountHub& h) { return makePolicy(h, page, nullptr); });
}

QDialog* policyDialog(QWidget* over, PolicyPage page, QWidget* screen) {
  const bool privacy = page == PolicyPage::privacy;
  // The one dialog, wide for a long text; its title stands in for the page's own bar, whose back
  // control has no page to go back to here.
  DialogParts d = makeDialog(over->window(), {privacy ? QStringLiteral("隐私协议") : QStringLiteral("用户协议"), QString(),
                                              QStringLiteral("关闭"), DialogTone::primary,
                                              privacy ? "privacyDialog" : "termsDialog", "policyUnused", "policyClose",
                                              kDialogWideWidth});
  // The dialog becomes the screen's parent and so deletes it; the caller must not delete it as
  // well. `over` must not be null, since its window is asked for above.
  screen->setParent(d.dialog);
  if (auto* bar = screen->findChild<QWidget*>("webPageBar")) bar->hide();
  // Its own surface, whatever the window under it paints: a page that cannot load is no black box.
  screen->setPalette(theme::surfacePalette(screen->palette()));
  // The width fills the dialog less a margin on both sides: a maximum of 600 with a space of 24
  // would give 600 - 48 = 552.
  screen->setMinimumSize(d.dialog->maximumWidth() - 2 * theme::kSpaceXXL, 440);
  d.body->addWidget(screen, 1);
  return d.dialog;
}

void showPolicyDialog(QWidget* over, PolicyPage page) {
  AccountHub* hub = accountHub();
  if (!over || !hub) return;
  QDialog* dialog = policyDialog(over, page, makePolicy(*hub, page, nullptr));
  const NavPage& nav = page == PolicyPage::privacy ? NavPages::privacyPolicy : NavPages::userAgreement;
  // No route is pushed for a dialog, so the page visit is recorded by hand. `finished` fires for
  // accept and reject alike, so the entry is matched by a leave whichever way the dialog closes.
  NavTracking::enter(nav);
  QObject::connect(dialog, &QDialog::finished, dialog, [&nav] { NavTracking::leave(nav); });
  (void)openDialog(dialog);
}

}  // namespace vostrel::app
