#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QCheckBox;
class QLabel;

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/channel/plugins.h"
#include "app/nav/nav_registry.h"
#include "app/services/admin_bridge.h"
#include "app/shell/about_tab.h"
#include "app/state/state.h"
#include "app/support/timers.h"


// "关于": the build's rows, the maker's and operator's rows, the policy links and the five taps on
// the icon that turn developer mode on; "版本信息" and the policy pages are web views.
namespace vostrel::app {

class CountdownController;
class DevModeNotifier;
namespace paint {
class TextCapsule;
}
namespace platform {
class Clipboard;
}

struct AboutDeps {
  AboutBuild build;
  // The package identifier; nothing when it cannot be read.
  std::function<std::optional<QString>()> packageName;
  DevModeNotifier* devMode = nullptr;
  Timers* timers = nullptr;
  engine::UrlLauncherPlugin* urls = nullptr;
  platform::Clipboard* clipboard = nullptr;
  std::function<void(const QString& text, int durationMs)> success;
  std::function<void()> openVersionInfo;
  std::function<void()> openPrivacy;
  std::function<void()> openTerms;
  std::function<void(const NavControl& control)> recordTap;
  // The page title as the shared title that creates a task when held; none keeps the plain title.
  std::function<QWidget*(QLabel* title, const NavPage& page, QWidget* parent)> pageTitle;
};

class AboutState final : public StateNode {
  Q_OBJECT
 public:
  static constexpr int kCountHintMs = 600;
  static constexpr int kOnHintMs = 1500;

  explicit AboutState(AboutDeps deps, QObject* parent = nullptr);
  ~AboutState() override;

  bool showDevModeSwitch() const { return showSwitch_; }
  bool devModeOn() const;
  const std::optional<QString>& hint() const { return hint_; }
  bool hintSuccess() const { return hintSuccess_; }
  const std::optional<QUrl>& versionLink() const { return versionLink_; }
  const std::optional<QString>& iconPath() const { return iconPath_; }
  std::vector<AboutInfoRow> rows() const;

  void handleDevIconTap();
  void setDevMode(bool on);
  // A completed 2 s hold on a row's label.
  void copyRow(const AboutInfoRow& row);
  void openRow(const AboutInfoRow& row);
  void openVersionInfo();
  const AboutDeps& deps() const { return deps_; }

 private:
  void loadFlavor();
  void scheduleHintHide(int ms);

  AboutDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool showSwitch_ = false;
  std::optional<QString> hint_;
  bool hintSuccess_ = false;
  std::unique_ptr<TimerHandle> hintTimer_;
  std::optional<QUrl> versionLink_;
  std::optional<QString> iconPath_;
};

class AboutScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit AboutScreen(AboutDeps deps, QWidget* parent = nullptr);
  AboutState& state() { return *state_; }
  // The ring of the copy label being held, in the bar; null while none is held.
  QWidget* copyRing() const { return copyRing_; }

 private:
  void build();
  QWidget* buildTable(const std::vector<AboutInfoRow>& rows, const char* objectName, QWidget* parent);
  // Follows the state: the hint capsule and the developer-mode row; the rest is built once.
  void refresh();
  void onCopyRingChanged(bool running, CountdownController& controller);

  AboutState* state_;
  paint::TextCapsule* capsule_ = nullptr;
  QWidget* ringSlot_ = nullptr;
  QWidget* copyRing_ = nullptr;
  CountdownController* shownRing_ = nullptr;
  QWidget* switchRow_ = nullptr;
  QCheckBox* switch_ = nullptr;
};

// The web view screens' state: loading until the page finished, failed on a load error.
class WebPageState final : public StateNode {
  Q_OBJECT
 public:
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  void started();
  void finished();
  void failedLoad();

 private:
  bool loading_ = true;
  bool failed_ = false;
};

struct WebScreenDeps {
  engine::WebViewPlugin* web = nullptr;
  engine::UrlLauncherPlugin* urls = nullptr;
  SettingsStore::Reader settings;
  class CoreService* core = nullptr;
  AboutBuild build;
  // The bridge's calls when there is no core (tests, pictures).
  AdminBridgeApi api;
};

// The page the version screen loads, and the two policy pages: build addresses, all https.
QUrl adminAboutUrl();
QUrl privacyPolicyUrl();
QUrl termsOfServiceUrl();
// The origin of a URL as the bridge compares it: scheme, host and a port other than the default.
std::string webOrigin(const QUrl& url);

// A web page under a title, with the failure view ("加载失败，请检查网络连接" and "重试").
class WebPageScreen : public QWidget {
  Q_OBJECT
 public:
  WebPageScreen(const QString& title, const NavPage& page, QUrl url, engine::WebViewPlugin* web,
                engine::WebViewCallbacks extra, bool withRefresh, QWidget* parent = nullptr);
  WebPageState& state() { return *state_; }
  engine::WebView* view() const { return view_.get(); }
  // Why no web view could be made here (the engine cannot start); empty when one was.
  const QString& unavailableReason() const { return unavailable_; }
  void retry();
  void refresh();

 protected:
  virtual void loadFailed(int code, const QString& description) {
    (void)code;
    (void)description;
  }
  void render();

  WebPageState* state_;
  QUrl url_;
  std::unique_ptr<engine::WebView> view_;
  QWidget* failure_ = nullptr;
  QString unavailable_;
  QWidget* loadingMark_ = nullptr;
  QWidget* refresh_ = nullptr;
};

// The in-app website view's link policy: the website's own hosts stay in the view, other web,
// mail and phone links go to the system, anything else is refused with a notice.
class WebsiteLinkPolicy {
 public:
  WebsiteLinkPolicy(engine::UrlLauncherPlugin* urls, std::function<void(const QString&)> notice,
                    std::string domain);
  // Whether the view may follow the request.
  bool onNavigationRequest(const QString& urlText, bool mainFrame);

 private:
  void openExternally(const QUrl& url);
  engine::UrlLauncherPlugin* urls_;
  std::function<void(const QString&)> notice_;
  std::string domain_;
  bool opening_ = false;
};

// "版本信息": the admin about page with the "AdminShell" bridge; reads answer only a main frame
// of exactly the admin origin, writes are refused.
QWidget* makeVersionInfoScreen(const WebScreenDeps& deps, QWidget* parent = nullptr);
// The product website in the app: its home page under "官网", links as the policy above says.
QUrl websiteHomeUrl();
QWidget* makeWebsiteScreen(const WebScreenDeps& deps, QWidget* parent = nullptr);
QWidget* makePolicyScreen(const QString& title, const NavPage& page, const QUrl& url, engine::WebViewPlugin* web,
                          engine::UrlLauncherPlugin* urls, QWidget* parent = nullptr);

}  // namespace vostrel::app
