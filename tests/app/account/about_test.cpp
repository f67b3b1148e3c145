// The about screen's tap sequence and flavour, and the web view screens over a fake web view:
// the failure view, the origin the bridge is given, and the main-frame navigation guard.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/channel/plugins.h"
#include "app/screens/about/about_screen.h"
#include "app/state/dev_mode.h"
#include "app/ui/app_bar.h"
#include "app/widgets/long_press_countdown.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

// Two clocks run here and neither moves the other: `now` is the wall clock the developer mode
// notifier reads, and `timers` drives hint and hold timeouts. A test can therefore space taps
// seconds apart without a hint expiring, or expire a hint without ageing the tap count.
class AboutScreenTest : public ::testing::Test {
 protected:
  AboutDeps deps(std::optional<QString> package = QStringLiteral("app.vostrel.desktop")) {
    AboutDeps d;
    d.build = AboutBuild{"1.2.3+45", "abcdef123", "main", "2026-11-09T00:25:00Z", std::string("0.9.1"), std::nullopt};
    d.packageName = [package] { return package; };
    d.devMode = &dev;
    d.timers = &timers;
    d.urls = &urls;
    d.clipboard = &clipboard;
    d.success = [this](const QString& text, int ms) { successes.emplace_back(text, ms); };
    return d;
  }
  void tapAfter(AboutState& s, int gapMs) {
    now = now.addMSecs(gapMs);
    s.handleDevIconTap();
  }

  testing::FakePreferences prefs;
  QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
  // Needs `prefs` and `now` declared above it, because members are built in declaration order and
  // this one holds a pointer to the first.
  DevModeNotifier dev{&prefs, [this] { return now; }};
  testing::ManualTimers timers;
  testing::FakeUrlLauncher urls;
  testing::FakeClipboard clipboard;
  std::vector<std::pair<QString, int>> successes;
};

// Gaps of 2900 ms keep a run going and a gap of 3000 ms breaks it. So the steps count 1, 2, 3,
// then 1, 2, 3, 4, 5, and only the last one switches the mode on.
TEST_F(AboutScreenTest, FiveQuickTapsTurnDeveloperModeOnWithHintsOnTheThirdToFifth) {
  AboutState s(deps());
  EXPECT_FALSE(s.showDevModeSwitch());
  struct Step {
    int gapMs;
    std::optional<QString> hint;
    bool success;
  };
  // A 3.0 s gap restarts the count: that tap is the first again.
  const Step steps[] = {
      {100, std::nullopt, false},   {2900, std::nullopt, false}, {2900, "已点击 3/5 次", false},
      {3000, std::nullopt, false},  {2900, std::nullopt, false}, {2900, "已点击 3/5 次", false},
      {2900, "已点击 4/5 次", false}, {2900, "已打开开发者模式", true},
  };
  for (const Step& step : steps) {
    // Each tap comes after the last hint expired.
    timers.advance(0);
    tapAfter(s, step.gapMs);
    EXPECT_EQ(s.hint(), step.hint) << step.gapMs;
    if (step.hint) {
      EXPECT_EQ(s.hintSuccess(), step.success);
    }
    // Checks both sides of the end: 599 + 1 gives 600 ms for a progress hint, 1499 + 1 gives 1500
    // ms for the success one. Steps without a hint pass with nothing shown at either point.
    timers.advance(step.success ? 1499 : 599);
    EXPECT_EQ(s.hint(), step.hint) << "still shown just before it ends";
    timers.advance(1);
    EXPECT_EQ(s.hint(), std::nullopt);
  }
  EXPECT_TRUE(dev.state().enabled);
  EXPECT_TRUE(s.showDevModeSwitch());
  EXPECT_EQ(prefs.getBool(DevModeNotifier::kKey), true);

  // Turning it off keeps the row for the life of the screen.
  s.setDevMode(false);
  EXPECT_FALSE(s.devModeOn());
  EXPECT_TRUE(s.showDevModeSwitch());
}

TEST_F(AboutScreenTest, ANewHintRestartsTheTimerAndTapsWhileOnDoNothing) {
  AboutState s(deps());
  for (int i = 0; i < 3; ++i) tapAfter(s, 1000);
  timers.advance(400);
  // The third tap's hint began at timer time 0 and would end at 600. This tap comes at 400, so the
  // check at 999 fails if the old timer is still running.
  tapAfter(s, 400);
  EXPECT_EQ(s.hint(), "已点击 4/5 次");
  timers.advance(599);
  EXPECT_EQ(s.hint(), "已点击 4/5 次") << "the fourth tap's hint has its own 600 ms";
  timers.advance(1);
  EXPECT_FALSE(s.hint());

  tapAfter(s, 1000);  // the fifth
  ASSERT_TRUE(dev.state().enabled);
  AboutState again(deps());
  EXPECT_TRUE(again.showDevModeSwitch()) << "opened with developer mode on";
  // Five taps 500 ms apart would be enough to unlock, so the missing hint shows that taps are
  // ignored while the mode is on.
  for (int i = 0; i < 5; ++i) tapAfter(again, 500);
  EXPECT_FALSE(again.hint());
}

TEST_F(AboutScreenTest, FlavourAndRowCopy) {
  struct Case {
    const char* name;
    std::optional<QString> package;
    bool link;
    std::optional<QString> icon;
  };
  // Just the alpha package turns the version row into a link. When the package name cannot be read
  // there is neither a link nor an icon, rather than a fallback to the production one.
  const Case cases[] = {
      {"alpha", QStringLiteral("app.vostrel.alpha"), true, QStringLiteral(":/icons/app_icon_main.png")},
      {"prod", QStringLiteral("app.vostrel.desktop"), false, QStringLiteral(":/icons/app_icon_prod.png")},
      {"unreadable", std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    AboutState s(deps(c.package));
    const AboutInfoRow version = s.rows().front();
    EXPECT_EQ(version.label, "Version") << c.name;
    EXPECT_EQ(version.link.has_value(), c.link) << c.name;
    EXPECT_EQ(s.iconPath(), c.icon) << c.name;
  }
  AboutState s(deps());
  s.copyRow(s.rows().front());
  EXPECT_EQ(clipboard.held, "Version：1.2.3+45");
  ASSERT_EQ(successes.size(), 1u);
  EXPECT_EQ(successes[0], std::make_pair(QStringLiteral("已复制"), 1000));
  const auto rows = s.rows();
  EXPECT_EQ(rows[5].value, "unknown") << "a core build time never loaded";
}

TEST_F(AboutScreenTest, AHeldLabelShowsItsRingInTheBarAndAHintDuringItRebuildsNothing) {
  AboutScreen screen(deps());
  screen.resize(420, 900);
  screen.show();
  auto* hold = screen.findChild<LongPressCountdown*>("about-label-Version");
  ASSERT_TRUE(hold);
  QWidget* label = hold->child();
  QWidget* table = screen.findChild<QWidget*>("aboutTable");
  QWidget* hint = screen.findChild<QWidget*>("unlockHint");
  ASSERT_TRUE(table && hint);
  // The platform decides how long a press must last to be a hold, so the waits below are built on
  // its value instead of a fixed number.
  const int pressAndHold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
  EXPECT_FALSE(screen.copyRing());

  // Released early: the ring comes and goes, nothing is copied.
  QTest::mousePress(label, Qt::LeftButton);
  timers.advance(pressAndHold + 100);
  ASSERT_TRUE(screen.copyRing());
  EXPECT_TRUE(screen.copyRing()->isVisible());
  // Now 1100 ms past the hold threshold, which is still too short to copy.
  timers.advance(1000);
  QTest::mouseRelease(label, Qt::LeftButton);
  EXPECT_FALSE(screen.copyRing());
  EXPECT_EQ(clipboard.held, "");

  // Icon taps during a hold show their hint beside the ring; the page underneath stays.
  QTest::mousePress(label, Qt::LeftButton);
  timers.advance(pressAndHold + 100);
  for (int i = 0; i < 3; ++i) tapAfter(screen.state(), 500);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->accessibleName(), "已点击 3/5 次");
  // Same pointer as before the taps: the hint changed without the table being made anew.
  EXPECT_EQ(screen.findChild<QWidget*>("aboutTable"), table);
  ASSERT_TRUE(screen.copyRing());
  timers.advance(600);
  EXPECT_FALSE(hint->isVisible());
  // 100 + 600 + 1400 puts this hold 2100 ms past the threshold. The copy happens while the button
  // is still down, and the ring goes with it.
  timers.advance(1400);
  EXPECT_EQ(clipboard.held, "Version：1.2.3+45");
  EXPECT_FALSE(screen.copyRing());
  QTest::mouseRelease(label, Qt::LeftButton);
  // The release after a finished hold must not copy a second time.
  EXPECT_EQ(successes.size(), 1u);

  // The fifth tap shows the switch row at once, and it stays when the switch turns it off.
  tapAfter(screen.state(), 500);
  tapAfter(screen.state(), 500);
  auto* row = screen.findChild<QWidget*>("devModeRow");
  auto* sw = screen.findChild<QAbstractButton*>("devModeSwitch");
  ASSERT_TRUE(row && sw);
  EXPECT_TRUE(row->isVisible());
  EXPECT_TRUE(sw->isChecked());
  sw->click();
  EXPECT_FALSE(dev.state().enabled);
  EXPECT_TRUE(row->isVisible());
  EXPECT_FALSE(sw->isChecked());
}

// A web view that records what it was asked and lets the test play the page.
class FakeWebView final : public engine::WebView {
 public:
  explicit FakeWebView(engine::WebViewCallbacks cb) : cb(std::move(cb)), widget_(new QWidget) {}
  ~FakeWebView() override { delete widget_; }
  QWidget* widget() override { return widget_; }
  // Loading fires no callback, so a page stays in its loading state until the test calls
  // pageFinished or loadError through `cb`.
  void load(const QUrl& url) override {
    loads.push_back(url);
    current = url;
  }
  void reload() override { ++reloads; }
  void runScript(const QString& script) override { scripts.push_back(script.toStdString()); }
  QUrl currentUrl() const override { return current; }

  engine::WebViewCallbacks cb;
  QWidget* widget_;
  std::vector<QUrl> loads;
  int reloads = 0;
  std::vector<std::string> scripts;
  QUrl current;
};

// Answers reach the page as scripts and may come after the message call has returned, so tests
// wait here. Clear `scripts` before the message, or an older answer ends the wait at once.
bool waitUntilScripts(const FakeWebView& view) {
  return testing::waitUntil([&] { return !view.scripts.empty(); });
}

class FakeWebViews final : public engine::WebViewPlugin {
 public:
  std::unique_ptr<engine::WebView> create(QWidget*, engine::WebViewCallbacks cb, QString* whyNot) override {
    if (unavailable) {
      *whyNot = QStringLiteral("no engine");
      return nullptr;
    }
    auto v = std::make_unique<FakeWebView>(std::move(cb));
    last = v.get();
    return v;
  }
  bool unavailable = false;
  // Not owned: it points at the view handed to the screen and is valid only while the screen keeps
  // it. A refused creation leaves it unchanged.
  FakeWebView* last = nullptr;
};

TEST(WebScreens, TheBridgeAnswersReadsOnlyToTheAdminOriginItself) {
  FakeWebViews web;
  WebScreenDeps d;
  d.web = &web;
  // `u-1` is the marker the answers are searched for: it can appear only if the identity was
  // really read and returned.
  d.api.identity = [] { return Future<json>::done(json{{"uid", "u-1"}}); };
  std::unique_ptr<QWidget> screen(makeVersionInfoScreen(d));
  ASSERT_TRUE(web.last);
  FakeWebView& view = *web.last;
  ASSERT_EQ(view.loads.size(), 1u);
  EXPECT_EQ(view.loads[0], adminAboutUrl());
  EXPECT_EQ(view.cb.channelName, "AdminShell");
  const QString ask = QStringLiteral(R"({"jsonrpc":"2.0","id":7,"method":"Shell.Identity"})");
  struct Case {
    const char* name;
    QUrl page;
    bool answered;
  };
  const QUrl admin = adminAboutUrl();
  // The variants change one part of the origin each, here the port and then the scheme, and keep
  // the rest of the admin address.
  QUrl otherPort = admin;
  otherPort.setPort(8443);
  QUrl plainHttp = admin;
  plainHttp.setScheme("http");
  const Case cases[] = {
      {"the admin page", admin, true},
      {"another origin", QUrl("https://evil.example/admin/about"), false},
      {"a look-alike host", QUrl(admin.toString().replace("://", "://x")), false},
      {"another port", otherPort, false},
      {"plain http", plainHttp, false},
      {"a page not loaded yet", QUrl(), false},
  };
  for (const Case& c : cases) {
    // The origin is judged by the page the view shows when the message arrives, so changing
    // `current` is enough to move between cases.
    view.current = c.page;
    view.scripts.clear();
    view.cb.channelMessage(ask);
    ASSERT_TRUE(waitUntilScripts(view)) << c.name;
    const std::string& answer = view.scripts.back();
    EXPECT_EQ(answer.find("origin not allowed") == std::string::npos, c.answered) << c.name << ": " << answer;
    // The pair must flip together: an allowed answer has the uid and no refusal text, a refused
    // one the reverse.
    EXPECT_EQ(answer.find("u-1") != std::string::npos, c.answered) << c.name;
  }
  // Writes stay refused even from the admin page.
  view.current = admin;
  view.scripts.clear();
  view.cb.channelMessage(QStringLiteral(R"({"jsonrpc":"2.0","id":8,"method":"DataUsage.PurgeChangeLogs","params":{"days":30}})"));
  ASSERT_TRUE(waitUntilScripts(view));
  EXPECT_EQ(view.scripts.back().find("u-1"), std::string::npos);
  // Only some error is required here, because the origin is right and it is the method that is
  // refused.
  EXPECT_NE(view.scripts.back().find("error"), std::string::npos);
}

TEST(WebScreens, MainFrameNavigationStaysOnItsOriginAndOthersGoToTheBrowser) {
  FakeWebViews web;
  testing::FakeUrlLauncher urls;
  std::unique_ptr<QWidget> screen(
      makePolicyScreen("隐私协议", NavPages::privacyPolicy, privacyPolicyUrl(), &web, &urls));
  FakeWebView& view = *web.last;
  EXPECT_EQ(view.loads.at(0).scheme(), "https");
  struct Case {
    const char* name;
    QUrl url;
    bool mainFrame;
    bool allowed;
    bool launched;
  };
  // `allowed` means the view itself may go there, `launched` that the address went to the system
  // launcher. A file address gets neither, and a sub-frame may load another origin without opening
  // the browser.
  const Case cases[] = {
      {"own page", privacyPolicyUrl().resolved(QUrl("/terms")), true, true, false},
      {"own page, upper-case scheme", QUrl(privacyPolicyUrl().toString().replace("https", "HTTPS")), true, true, false},
      {"another origin", QUrl("https://example.com/x"), true, false, true},
      {"a file", QUrl("file:///etc/passwd"), true, false, false},
      {"another origin in a sub-frame", QUrl("https://example.com/frame"), false, true, false},
  };
  for (const Case& c : cases) {
    urls.launched.clear();
    EXPECT_EQ(view.cb.navigationRequest(c.url, c.mainFrame), c.allowed) << c.name;
    EXPECT_EQ(!urls.launched.empty(), c.launched) << c.name;
  }
}

TEST(WebScreens, LoadErrorsShowTheFailureViewAndRetryLoadsAgain) {
  FakeWebViews web;
  WebScreenDeps d;
  d.web = &web;
  std::unique_ptr<QWidget> made(makeVersionInfoScreen(d));
  auto* screen = static_cast<WebPageScreen*>(made.get());
  FakeWebView& view = *web.last;
  EXPECT_TRUE(screen->state().loading());
  view.cb.pageFinished(view.current);
  EXPECT_FALSE(screen->state().loading());
  view.cb.loadError(-105, QStringLiteral("ERR_NAME_NOT_RESOLVED"));
  EXPECT_TRUE(screen->state().failed());
  auto* refresh = screen->findChild<QAbstractButton*>("refresh");
  ASSERT_TRUE(refresh);
  EXPECT_FALSE(refresh->isEnabled());
  screen->refresh();
  EXPECT_EQ(view.reloads, 0) << "refresh does nothing while the failure view shows";
  screen->findChild<QPushButton*>("webRetry")->click();
  EXPECT_FALSE(screen->state().failed());
  EXPECT_TRUE(screen->state().loading());
  // Retry issues a second load of the address, not a reload, so `reloads` would not show it.
  EXPECT_EQ(view.loads.size(), 2u);

  // Without a web engine the failure view shows at once.
  FakeWebViews none;
  none.unavailable = true;
  d.web = &none;
  std::unique_ptr<QWidget> bare(makeVersionInfoScreen(d));
  EXPECT_TRUE(static_cast<WebPageScreen*>(bare.get())->state().failed());
}

TEST(WebScreens, AnEngineThatCannotStartSaysSoAndItsPageStaysClosable) {
  FakeWebViews none;
  none.unavailable = true;
  WebScreenDeps d;
  d.web = &none;
  struct Case {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
  } cases[] = {
      {"version info", [&](QWidget* parent) { return makeVersionInfoScreen(d, parent); }},
      {"privacy policy",
       [&](QWidget* parent) {
         return makePolicyScreen("隐私协议", NavPages::privacyPolicy, privacyPolicyUrl(), &none, nullptr, parent);
       }},
  };
  for (const auto& c : cases) {
    // As the consent question shows a policy: a dialog of its own over it.
    QDialog dialog;
    auto* column = new QVBoxLayout(&dialog);
    QWidget* page = c.make(&dialog);
    column->addWidget(page);
    // Shown before the checks because isVisible() is false for children of a hidden window.
    dialog.show();
    auto* screen = static_cast<WebPageScreen*>(page);
    EXPECT_TRUE(screen->state().failed()) << c.name;
    EXPECT_EQ(screen->findChild<QLabel*>("webFailureText")->text(), "网页组件无法启动") << c.name;
    auto* reason = screen->findChild<QLabel*>("webFailureReason");
    EXPECT_TRUE(reason->isVisible()) << c.name;
    // This is the plugin's own `whyNot` text, passed through to the user.
    EXPECT_EQ(reason->text(), "no engine") << c.name;
    EXPECT_FALSE(screen->findChild<QPushButton*>("webRetry")->isVisible()) << "a retry cannot help: " << c.name;
    auto* back = screen->findChild<QToolButton*>(AppBar::kBackName);
    ASSERT_NE(back, nullptr) << c.name;
    // Back has to close the surrounding dialog, not just the page, and it must do so as a
    // rejection rather than an acceptance.
    back->click();
    EXPECT_FALSE(dialog.isVisible()) << c.name;
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.name;
  }
}

TEST(WebScreens, TheWebsiteViewOpensTheHomePageAndKeepsItsLinkPolicy) {
  FakeWebViews web;
  testing::FakeUrlLauncher urls;
  WebScreenDeps d;
  d.web = &web;
  d.urls = &urls;
  std::unique_ptr<QWidget> screen(makeWebsiteScreen(d));
  ASSERT_TRUE(web.last);
  FakeWebView& view = *web.last;
  ASSERT_EQ(view.loads.size(), 1u);
  EXPECT_EQ(view.loads[0], websiteHomeUrl());
  EXPECT_EQ(view.loads[0].scheme(), "https");
  EXPECT_TRUE(screen->findChild<QAbstractButton*>("refresh"));
  QUrl own = websiteHomeUrl().resolved(QUrl("/pricing"));
  own.setScheme("HTTPS");
  EXPECT_TRUE(view.cb.navigationRequest(own, true));
  EXPECT_TRUE(urls.launched.empty());
  // The launcher list is not cleared in this test: the `tel:` link makes it 1, and the unchanged 1
  // at the end shows that neither the file nor the sub-frame address went out.
  EXPECT_FALSE(view.cb.navigationRequest(QUrl("tel:10086"), true));
  EXPECT_EQ(urls.launched.size(), 1u);
  EXPECT_FALSE(view.cb.navigationRequest(QUrl("file:///etc/passwd"), true));
  EXPECT_TRUE(view.cb.navigationRequest(QUrl("data:text/html,hi"), false));
  EXPECT_EQ(urls.launched.size(), 1u);
}

}  // namespace
}  // namespace vostrel::app

namespace vostrel::app {
namespace {

// Runs the policy without a screen, passing addresses as text so that one that does not parse can
// be tried as well.
TEST(WebsiteLinkPolicy, OwnHostsStayOthersGoOutAndTheRestIsRefused) {
  testing::FakeUrlLauncher urls;
  std::vector<QString> notices;
  WebsiteLinkPolicy policy(&urls, [&](const QString& t) { notices.push_back(t); }, "vostrel.app");
  struct Case {
    const char* url;
    bool mainFrame;
    bool allowed;
    bool launched;
    const char* notice;
  };
  // Main-frame addresses have four outcomes: the own host, with or without `www`, stays in the
  // view; foreign web and phone links go to the browser with a notice; `data:` and `file:` are
  // refused with a notice; an address that cannot be parsed is refused silently. Sub-frames are
  // let through without a notice, even when the address is broken, as with the unclosed bracket.
  const Case cases[] = {
      {"HTTPS://WWW.Vostrel.app/pricing", true, true, false, nullptr},
      {"https://vostrel.app/", true, true, false, nullptr},
      {"https://example.com/", true, false, true, "已用系统浏览器打开"},
      {"tel:10086", true, false, true, "已用系统浏览器打开"},
      {"data:text/html,hi", true, false, false, "该链接无法在 App 内打开"},
      {"file:///etc/passwd", true, false, false, "该链接无法在 App 内打开"},
      {"data:text/html,hi", false, true, false, nullptr},
      {"http://[::1", true, false, false, nullptr},
      {"http://[::1", false, true, false, nullptr},
  };
  for (const Case& c : cases) {
    urls.launched.clear();
    notices.clear();
    EXPECT_EQ(policy.onNavigationRequest(QString::fromUtf8(c.url), c.mainFrame), c.allowed) << c.url;
    EXPECT_EQ(!urls.launched.empty(), c.launched) << c.url;
    EXPECT_EQ(notices.empty() ? std::string() : notices.back().toStdString(), c.notice ? c.notice : "") << c.url;
  }
}

}  // namespace
}  // namespace vostrel::app
