// Drives one web view over local pages under an X server and prints what happened, one line a
// step; the runner.webview test reads the lines. Local files only, so the test may run the
// engine without its sandbox (as root in CI); the product never does.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "runner/webview/web_engine_view.h"

namespace {

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

void write(const QString& path, const QByteArray& html) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(html);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString dir = QString::fromLocal8Bit(argv[1]);
  // Posts on the channel once it is there, and posts the answer it is given back.
  write(dir + "/post.html",
        "<html><body><script>"
        "window.__answer = function (x) { AdminShell.postMessage('answer:' + x); };"
        "window.addEventListener('AdminShellReady', function () { AdminShell.postMessage('hello'); });"
        "</script></body></html>");
  write(dir + "/away.html",
        "<html><body><a id='l' href='https://example.invalid/x'>x</a><script>"
        "setTimeout(function () { document.getElementById('l').click(); }, 100);"
        "</script></body></html>");

  std::unique_ptr<vostrel::engine::WebViewPlugin> plugin(vostrel_web_engine_plugin(true));
  vostrel::engine::WebViewCallbacks cb;
  vostrel::engine::WebView* viewPtr = nullptr;
  cb.channelName = QStringLiteral("AdminShell");
  int step = 0;
  auto next = std::make_shared<std::function<void()>>();
  cb.channelMessage = [&](const QString& message) {
    say("message " + message);
    if (message == "hello") viewPtr->runScript(QStringLiteral("window.__answer('42');"));
    if (message.startsWith("answer:")) QTimer::singleShot(0, [next] { (*next)(); });
  };
  cb.navigationRequest = [&](const QUrl& url, bool mainFrame) {
    const bool allowed = url.isLocalFile();
    say(QStringLiteral("navigation %1 main=%2 %3").arg(url.toString(), mainFrame ? "1" : "0", allowed ? "allowed" : "refused"));
    if (!allowed) QTimer::singleShot(0, [next] { (*next)(); });
    return allowed;
  };
  cb.loadError = [&](int code, const QString&) {
    say(QStringLiteral("error %1").arg(code));
    if (step == 3) QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  };
  QString why;
  QWidget window;
  window.resize(400, 300);
  std::unique_ptr<vostrel::engine::WebView> view = plugin->create(&window, std::move(cb), &why);
  if (!view) {
    say("unavailable " + why);
    return 3;
  }
  viewPtr = view.get();
  view->widget()->resize(400, 300);
  window.show();
  *next = [&] {
    ++step;
    if (step == 2) view->load(QUrl::fromLocalFile(dir + "/away.html"));
    if (step == 3) view->load(QUrl::fromLocalFile(dir + "/missing.html"));
  };
  ++step;
  view->load(QUrl::fromLocalFile(dir + "/post.html"));
  QTimer::singleShot(60000, [] {
    say("timeout");
    QCoreApplication::exit(4);
  });
  return app.exec();
}
