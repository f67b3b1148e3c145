/*
 * Implements a web view plugin on Qt WebEngine: the exported function makes the plugin, and its
 * create() either refuses or hands out a view. Page asks the navigation guard before a navigation,
 * load results are passed on through the callbacks, and messages from page script arrive through a
 * QWebChannel object. Qt parent links tie page, channel and message object to the widget, so they
 * go when it does. The widget itself can be deleted by its own parent first, which is why methods
 * test the pointer before using it.
 */
#include "runner/webview/web_engine_view.h"

#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

namespace vostrel::runner {

namespace {

// Either switch counts: the first variable merely has to exist, whatever its value, and the second
// is searched as text, so `--no-sandbox` among other flags is found.
bool sandboxOff() {
  return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
         qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("no-sandbox"));
}

// The object the page posts on: `<channel>.postMessage(text)`.
class ChannelObject final : public QObject {
  Q_OBJECT
 public:
  explicit ChannelObject(std::function<void(const QString&)> onMessage, QObject* parent)
      : QObject(parent), onMessage_(std::move(onMessage)) {}
  Q_INVOKABLE void postMessage(const QString& text) {
    if (onMessage_) onMessage_(text);
  }

 private:
  std::function<void(const QString&)> onMessage_;
};

class Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, std::function<bool(const QUrl&, bool)> guard, QObject* parent)
      : QWebEnginePage(profile, parent), guard_(std::move(guard)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // Without a guard every navigation is accepted. The frame flag is passed on so that a guard
    // can judge embedded frames differently from the page itself.
    return guard_ ? guard_(url, isMainFrame) : true;
  }
  // Pages never open windows of their own; a new window goes through the same guard.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  std::function<bool(const QUrl&, bool)> guard_;
};

class EngineView final : public engine::WebView {
 public:
  EngineView(QWidget* parent, engine::WebViewCallbacks cb, bool forTests)
      : callbacks_(std::move(cb)), forTests_(forTests) {
    view_ = new QWebEngineView(parent);
    auto* page = new Page(QWebEngineProfile::defaultProfile(), callbacks_.navigationRequest, view_);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    view_->setPage(page);
    // Using the view as context object ends this connection with it, so the captured `this` is not
    // called for a view its parent has destroyed.
    QObject::connect(page, &QWebEnginePage::loadingChanged, view_, [this](const QWebEngineLoadingInfo& info) {
      switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
          if (callbacks_.pageStarted) callbacks_.pageStarted(info.url());
          break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
        // A stopped load also counts as finished, so the owner is told that loading is over.
        case QWebEngineLoadingInfo::LoadStoppedStatus:
          if (callbacks_.pageFinished) callbacks_.pageFinished(info.url());
          break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
          if (callbacks_.loadError) callbacks_.loadError(info.errorCode(), info.errorString());
          break;
      }
    });
    if (!callbacks_.channelName.isEmpty()) {
      auto* channel = new QWebChannel(page);
      channel->registerObject(callbacks_.channelName, new ChannelObject(callbacks_.channelMessage, channel));
      page->setWebChannel(channel, QWebEngineScript::MainWorld);
      // The page script needs the QWebChannel constructor, so Qt's own client library is put ahead
      // of the line that uses it. With the name `AdminShell`, the page gets window.AdminShell and
      // then an AdminShellReady event.
      QFile api(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
      QString source;
      if (api.open(QIODevice::ReadOnly)) source = QString::fromUtf8(api.readAll());
      // The channel's object under its name on the main frame's window.
      source += QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (c) { window['%1'] = c.objects['%1']; "
                               "window.dispatchEvent(new Event('%1Ready')); });")
                    .arg(callbacks_.channelName);
      QWebEngineScript script;
      script.setName(QStringLiteral("vostrel-channel"));
      script.setSourceCode(source);
      // Creation time puts the script ahead of the page's own. The object still appears only once
      // the channel has connected, hence the Ready event.
      script.setInjectionPoint(QWebEngineScript::DocumentCreation);
      script.setWorldId(QWebEngineScript::MainWorld);
      script.setRunsOnSubFrames(false);
      page->scripts().insert(script);
    }
  }
  ~EngineView() override {
    // The view may already be gone with its parent.
    if (view_) delete view_.data();
  }
  QWidget* widget() override { return view_; }
  void load(const QUrl& url) override {
    const QString scheme = url.scheme().toLower();
    // Test mode swaps https for file rather than adding to it. An http address is refused in both
    // modes and reported as load error -1, without reaching the engine.
    const bool allowed = forTests_ ? scheme == QLatin1String("file") : scheme == QLatin1String("https");
    if (!allowed) {
      if (callbacks_.loadError) callbacks_.loadError(-1, QStringLiteral("address refused"));
      return;
    }
    if (view_) view_->load(url);
  }
  void reload() override {
    if (view_) view_->reload();
  }
  void runScript(const QString& script) override {
    if (view_) view_->page()->runJavaScript(script, QWebEngineScript::MainWorld);
  }
  QUrl currentUrl() const override { return view_ ? view_->page()->url() : QUrl(); }

 private:
  engine::WebViewCallbacks callbacks_;
  bool forTests_;
  QPointer<QWebEngineView> view_;
};

class EnginePlugin final : public engine::WebViewPlugin {
 public:
  explicit EnginePlugin(bool forTests) : forTests_(forTests) {}
  std::unique_ptr<engine::WebView> create(QWidget* parent, engine::WebViewCallbacks callbacks, QString* whyNot) override {
    // The product never runs the engine without its sandbox, and the sandbox cannot run as root.
    if (!forTests_ && (geteuid() == 0 || sandboxOff())) {
      if (whyNot) *whyNot = QStringLiteral("web view unavailable: the engine's sandbox cannot run here");
      return nullptr;
    }
    return std::make_unique<EngineView>(parent, std::move(callbacks), forTests_);
  }

 private:
  bool forTests_;
};

}  // namespace

}  // namespace vostrel::runner

extern "C" vostrel::engine::WebViewPlugin* vostrel_web_engine_plugin(bool forTests) {
  return new vostrel::runner::EnginePlugin(forTests);
}

#include "web_engine_view.moc"
