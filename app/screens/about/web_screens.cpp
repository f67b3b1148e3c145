/*
 * Shows web pages inside the app, with a shared screen that switches between spinner, page and
 * failure view, and factories that give it an address and a navigation rule. The web view's
 * callbacks update the page state, whose change signal makes the screen render again. Main-frame
 * requests pass through a rule that lets the view follow them or refuses them, in some cases after
 * handing the link to the system. The version page also answers messages from its page through a
 * bridge that is created on the first message and tied to the screen's life.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/channel/plugins.h"
#include "app/config/operator_values.h"
#include "app/core_bridge/app_logger.h"
#include "app/screens/about/about_screen.h"
#include "app/ui/app_bar.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace ov = operator_values;

// Clearing the failure as well is what brings the page back after a retry, since rendering hides
// the view for as long as the failure flag is set.
void WebPageState::started() {
  loading_ = true;
  failed_ = false;
  emit changed();
}

// Leaves the failure flag as it is: if a finish is reported after a load error, the failure view
// stays until the next start.
void WebPageState::finished() {
  loading_ = false;
  emit changed();
}

void WebPageState::failedLoad() {
  loading_ = false;
  failed_ = true;
  emit changed();
}

QUrl adminAboutUrl() {
  QUrl u(QString::fromUtf8(ov::kAdminOrigin) + QStringLiteral("/admin/about"));
  u.setQuery(QStringLiteral("server=app"));
  return u;
}

QUrl privacyPolicyUrl() {
  return QUrl(QStringLiteral("https://%1/privacy").arg(QString::fromUtf8(ov::kDomain)));
}

QUrl termsOfServiceUrl() {
  return QUrl(QStringLiteral("https://%1/terms").arg(QString::fromUtf8(ov::kDomain)));
}

// Scheme and host are lowered and the scheme's usual port is dropped, so https on port 443 equals
// https with no port, while port 8443 stays as ":8443". For schemes other than http and https an
// explicit port is kept. An invalid address or one without a host gives an empty string.
std::string webOrigin(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  QString origin = scheme + QStringLiteral("://") + url.host().toLower();
  const int port = url.port();
  const int standard = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  if (port != -1 && port != standard) origin += QLatin1Char(':') + QString::number(port);
  return origin.toStdString();
}

WebPageScreen::WebPageScreen(const QString& title, const NavPage& page, QUrl url, engine::WebViewPlugin* web,
                             engine::WebViewCallbacks extra, bool withRefresh, QWidget* parent)
    : QWidget(parent), url_(std::move(url)) {
  // The length is passed along because the identifier's data need not end in a null character.
  setObjectName(QString::fromUtf8(page.id.data(), static_cast<qsizetype>(page.id.size())));
  state_ = new WebPageState;
  state_->setParent(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName("webPageBar");
  styleBar(bar);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(theme::kSpaceS, 0, theme::kSpaceXL, 0);
  h->addWidget(makeBackButton(bar));
  auto* t = new QLabel(title, bar);
  t->setObjectName("pageTitle");
  t->setFont(theme::font(theme::Type::title, 600));
  h->addWidget(t);
  h->addStretch(1);
  if (withRefresh) {
    auto* r = new icons::IconButton(icons::Icon::refresh, 22, QColor::fromRgba(theme::kPrimary), bar);
    r->setObjectName("refresh");
    r->setToolTip(QStringLiteral("刷新"));
    connect(r, &QAbstractButton::clicked, this, [this] { refresh(); });
    refresh_ = r;
    h->addWidget(r);
  }
  outer->addWidget(bar);

  auto* stackHost = new QWidget(this);
  auto* stack = new QStackedLayout(stackHost);
  // By default this layout shows just its current page. Stacking all of them lets the spinner lie
  // over a loading view and leaves visibility to render().
  stack->setStackingMode(QStackedLayout::StackAll);
  failure_ = new QWidget(stackHost);
  failure_->setObjectName("webFailure");
  auto* fv = new QVBoxLayout(failure_);
  fv->addStretch(1);
  auto* offline = icons::view(icons::Icon::wifiOff, QColor::fromRgba(theme::kOutline), 64, failure_);
  fv->addWidget(offline, 0, Qt::AlignHCenter);
  auto* broken = new QLabel(failure_);
  broken->setObjectName("webUnavailableIcon");
  broken->setPixmap(icons::icon(icons::Icon::warning, QColor::fromRgba(theme::kOutline)).pixmap(56, 56));
  broken->hide();
  fv->addWidget(broken, 0, Qt::AlignHCenter);
  auto* msg = new QLabel(QStringLiteral("加载失败，请检查网络连接"), failure_);
  msg->setObjectName("webFailureText");
  theme::setTextRole(msg, theme::TextRole::secondary);
  fv->addWidget(msg, 0, Qt::AlignHCenter);
  auto* reason = plainLabel(QString(), failure_);
  reason->setObjectName("webFailureReason");
  reason->setWordWrap(true);
  reason->setAlignment(Qt::AlignHCenter);
  reason->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(reason, theme::TextRole::tertiary);
  reason->hide();
  fv->addWidget(reason);
  auto* retryButton = new QPushButton(QStringLiteral("重试"), failure_);
  retryButton->setObjectName("webRetry");
  theme::setButtonKind(retryButton, theme::ButtonKind::text);
  connect(retryButton, &QPushButton::clicked, this, [this] { retry(); });
  fv->addWidget(retryButton, 0, Qt::AlignHCenter);
  fv->addStretch(2);
  stack->addWidget(failure_);
  auto* mark = new QWidget(stackHost);
  mark->setObjectName("webLoading");
  auto* mc = new QVBoxLayout(mark);
  mc->addWidget(new BusySpinner(kPageSpinnerSize, mark), 0, Qt::AlignCenter);
  // The mark covers the whole page area, so without this it would swallow clicks and scrolling
  // meant for the view below while loading.
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  loadingMark_ = mark;
  outer->addWidget(stackHost, 1);

  // Callbacks reach the state only while this screen lives: the view dies with it.
  QPointer<WebPageScreen> self(this);
  // The caller's three page handlers are copied out before their slots are overwritten, then
  // called from the wrappers. The other callbacks, such as the navigation rule and the message
  // channel, go through unchanged.
  engine::WebViewCallbacks cb = std::move(extra);
  auto started = cb.pageStarted;
  auto finished = cb.pageFinished;
  auto error = cb.loadError;
  cb.pageStarted = [self, started](const QUrl& u) {
    if (!self) return;
    self->state_->started();
    if (started) started(u);
  };
  cb.pageFinished = [self, finished](const QUrl& u) {
    if (!self) return;
    self->state_->finished();
    if (finished) finished(u);
  };
  // The subclass hook and the caller's handler run before the state changes, so they are called
  // before the failure view appears.
  cb.loadError = [self, error](int code, const QString& description) {
    if (!self) return;
    self->loadFailed(code, description);
    if (error) error(code, description);
    self->state_->failedLoad();
  };
  QString whyNot;
  // Without a plugin nothing fills in the reason, so the fixed text below stands in for it.
  if (web) view_ = web->create(stackHost, std::move(cb), &whyNot);
  if (view_) {
    stack->addWidget(view_->widget());
    view_->load(url_);
  } else {
    freshLogger().warn("[WebView] unavailable: " + whyNot.toStdString());
    // Not the network: the page can never load here, so the view says why and offers no retry.
    unavailable_ = whyNot.isEmpty() ? QStringLiteral("web view unavailable") : whyNot;
    // Reuses the failure view with another icon and text. The state is set to failed by hand
    // because no view exists that could report an error.
    msg->setText(QStringLiteral("网页组件无法启动"));
    offline->hide();
    broken->show();
    reason->setText(unavailable_);
    reason->show();
    retryButton->hide();
    state_->failedLoad();
  }
  stack->addWidget(mark);
  // Connected last, when every widget that render() touches exists. State changes made earlier in
  // the constructor, such as the failure above, are picked up by the direct call that follows.
  connect(state_, &StateNode::changed, this, [this] { render(); });
  render();
}

// While loading, the view and the spinner are both visible; after a finish, the view alone; after
// a failure, the failure view alone. Raising the spinner keeps it above the view in the stack.
void WebPageScreen::render() {
  failure_->setVisible(state_->failed());
  if (view_) view_->widget()->setVisible(!state_->failed());
  loadingMark_->setVisible(state_->loading() && !state_->failed());
  loadingMark_->raise();
  if (refresh_) refresh_->setEnabled(!state_->failed());
}

// Loads the address the screen was built with, not the page the user had moved on to. Without a
// view the start is followed at once by a failure, so the screen does not stay on the spinner.
void WebPageScreen::retry() {
  state_->started();
  if (view_) {
    view_->load(url_);
  } else {
    state_->failedLoad();
  }
}

void WebPageScreen::refresh() {
  // Nothing while the failure view shows; "重试" is the way back from it.
  if (state_->failed() || !view_) return;
  // Reloads the current page and leaves the state alone; the spinner returns when the view reports
  // a page start.
  view_->reload();
}

namespace {

// Keeps a view on its own origin: sub-frames load freely, another main-frame origin goes to the
// system browser (web links only) and never into the view.
std::function<bool(const QUrl&, bool)> sameOriginOnly(std::string origin, engine::UrlLauncherPlugin* urls) {
  // The plugin is held as a plain pointer, so it has to outlive the view that owns this callback.
  return [origin = std::move(origin), urls](const QUrl& url, bool mainFrame) {
    if (!mainFrame) return true;
    // The scheme is part of the comparison, so plain http on the same host counts as another
    // origin and is sent out like any other web link.
    if (webOrigin(url) == origin) return true;
    const QString scheme = url.scheme().toLower();
    if (urls && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && urls->canLaunch(url))
      urls->launch(url);
    // Reached whether or not the system took the link; in both cases the view stays on the page it
    // was showing.
    freshLogger().info("[WebView] refused main-frame navigation to another origin: " + redactUrlForLog(url));
    return false;
  };
}

// Differs from the base page in its fixed title and address and in writing load errors to the log.
class VersionInfoScreen final : public WebPageScreen {
 public:
  VersionInfoScreen(const WebScreenDeps& deps, engine::WebViewCallbacks cb, QWidget* parent)
      : WebPageScreen(QStringLiteral("版本信息"), NavPages::versionInfo, adminAboutUrl(), deps.web, std::move(cb), true,
                      parent) {}

 protected:
  void loadFailed(int code, const QString& description) override {
    freshLogger().error("[AdminShell] 页面加载失败 code=" + std::to_string(code) + " " + description.toStdString());
  }
};

}  // namespace

WebsiteLinkPolicy::WebsiteLinkPolicy(engine::UrlLauncherPlugin* urls, std::function<void(const QString&)> notice,
                                     std::string domain)
    : urls_(urls), notice_(std::move(notice)), domain_(std::move(domain)) {}

// Decides in steps: an address that fails strict parsing is refused for the main frame and let
// through for a sub-frame, other sub-frame requests pass without being classified, and the rest
// follow the verdict. Both external and blocked links keep the view where it is.
bool WebsiteLinkPolicy::onNavigationRequest(const QString& urlText, bool mainFrame) {
  const QUrl url(urlText, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    freshLogger().warn("[WebShell] 无法解析的导航请求 url=" + safeUrlForLog(urlText.toStdString()));
    return !mainFrame;
  }
  if (!mainFrame) return true;
  const WebsiteNavVerdict verdict = classifyWebsiteUrl(url, domain_);
  freshLogger().info("[WebShell] " + websiteNavLogLine(verdict, url));
  switch (verdict) {
    case WebsiteNavVerdict::inApp: return true;
    case WebsiteNavVerdict::external: openExternally(url); return false;
    case WebsiteNavVerdict::blocked:
      if (notice_) notice_(QStringLiteral("该链接无法在 App 内打开"));
      return false;
  }
  // Refuses a verdict that matches none of the cases above.
  return false;
}

void WebsiteLinkPolicy::openExternally(const QUrl& url) {
  // "website→external": a second opening while one runs is skipped.
  if (opening_) return;
  opening_ = true;
  // The flag is raised just around the launch, so a request arriving from within that call returns
  // without a second launch or notice. A missing launcher is reported like a failed launch.
  const bool opened = urls_ && urls_->launch(url);
  opening_ = false;
  if (opened) {
    freshLogger().info("[WebShell] open external url=" + redactUrlForLog(url));
    if (notice_) notice_(QStringLiteral("已用系统浏览器打开"));
  } else {
    freshLogger().warn("[WebShell] open external 失败 url=" + redactUrlForLog(url));
    if (notice_) notice_(QStringLiteral("无法打开链接"));
  }
}

QWidget* makeVersionInfoScreen(const WebScreenDeps& deps, QWidget* parent) {
  // The bridge is made on the first message, once the view exists to answer through.
  struct Holder {
    QPointer<VersionInfoScreen> screen;
    std::unique_ptr<AdminWebBridge> bridge;
  };
  auto holder = std::make_shared<Holder>();
  // Goes through the same normalising function as the page's current origin, so the navigation
  // rule and the bridge compare strings of the same form.
  const std::string admin = webOrigin(QUrl(QString::fromUtf8(ov::kAdminOrigin)));
  engine::WebViewCallbacks cb;
  cb.navigationRequest = sameOriginOnly(admin, deps.urls);
  cb.channelName = QStringLiteral("AdminShell");
  // The callback outlives this call, so it keeps its own copy instead of the caller's reference.
  WebScreenDeps d = deps;
  cb.channelMessage = [holder, d, admin](const QString& message) {
    // The page starts loading inside the screen's constructor, before the holder knows the screen;
    // a message arriving that early is dropped.
    if (!holder->screen || !holder->screen->view()) return;
    if (!holder->bridge) {
      AdminWebBridgeOptions o;
      // The holder owns the bridge, and the bridge's options own these functions. A strong
      // reference here would close a cycle and keep both alive.
      std::weak_ptr<Holder> weak = holder;
      o.runScript = [weak](const std::string& script) -> Result<Unit> {
        auto h = weak.lock();
        if (!h || !h->screen || !h->screen->view()) return fail(CoreError::state("view gone"));
        h->screen->view()->runScript(QString::fromStdString(script));
        return ok();
      };
      o.log = [](const std::string& traceId, std::string_view level, const std::string& line) {
        BoundLogger log = traceId.empty() ? freshLogger() : BoundLogger(traceId);
        if (level == "ERROR") {
          log.error(line);
        } else if (level == "WARNING") {
          log.warn(line);
        } else {
          log.info(line);
        }
      };
      // The page's real main-frame origin: reads answer only the admin page itself.
      o.currentOrigin = [weak]() -> Result<std::optional<std::string>> {
        auto h = weak.lock();
        if (!h || !h->screen || !h->screen->view()) return std::optional<std::string>();
        // Read from the view at each call, so after a navigation the bridge sees the page now
        // shown. An address without an origin is passed on as no value, not as an empty string.
        const std::string origin = webOrigin(h->screen->view()->currentUrl());
        return origin.empty() ? std::nullopt : std::optional<std::string>(origin);
      };
      o.version = ShellVersionInfo{d.build.appVersion, d.build.gitRevision, d.build.gitBranch, d.build.appBuildTime};
      o.api = d.core ? AdminBridgeApi::production(*d.core, d.settings) : d.api;
      o.adminOrigin = admin;
      holder->bridge = std::make_unique<AdminWebBridge>(std::move(o));
    }
    holder->bridge->onMessage(message.toStdString());
  };
  auto* screen = new VersionInfoScreen(deps, std::move(cb), parent);
  holder->screen = screen;
  // The bridge goes with the screen.
  QObject::connect(screen, &QObject::destroyed, [holder] { holder->bridge.reset(); });
  return screen;
}

QUrl websiteHomeUrl() {
  return QUrl(QStringLiteral("https://%1/").arg(QString::fromUtf8(ov::kDomain)));
}

QWidget* makeWebsiteScreen(const WebScreenDeps& deps, QWidget* parent) {
  // The policy is needed for the callbacks before the screen exists, so it gets an empty slot that
  // is filled once the screen is made. Notices with no living screen are dropped.
  auto shown = std::make_shared<QPointer<QWidget>>();
  // Shared so that copies of the navigation callback work on one policy object and therefore one
  // opening flag.
  auto policy = std::make_shared<WebsiteLinkPolicy>(
      deps.urls,
      [shown](const QString& text) {
        if (*shown) showAppSnackBar(*shown, text, {});
      },
      ov::kDomain);
  engine::WebViewCallbacks cb;
  cb.navigationRequest = [policy](const QUrl& url, bool mainFrame) {
    // The policy parses this text again in strict mode, which rejects raw spaces; full encoding
    // keeps them as %20, so a valid address survives the round trip.
    return policy->onNavigationRequest(url.toString(QUrl::FullyEncoded), mainFrame);
  };
  auto* screen =
      new WebPageScreen(QStringLiteral("官网"), NavPages::website, websiteHomeUrl(), deps.web, std::move(cb), true, parent);
  *shown = screen;
  return screen;
}

QWidget* makePolicyScreen(const QString& title, const NavPage& page, const QUrl& url, engine::WebViewPlugin* web,
                          engine::UrlLauncherPlugin* urls, QWidget* parent) {
  engine::WebViewCallbacks cb;
  // The allowed origin is taken from the page's own address, so links within that site stay in the
  // view. The page is made without a refresh button, and retry is its one control for loading
  // again.
  cb.navigationRequest = sameOriginOnly(webOrigin(url), urls);
  return new WebPageScreen(title, page, url, web, std::move(cb), false, parent);
}

}  // namespace vostrel::app
