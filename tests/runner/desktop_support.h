// The desktop program run as a user's machine runs it, for the runner's end-to-end tests: a
// throw-away HOME, a scrubbed environment, the offscreen platform or an X server of the test's own.
#pragma once

#include <signal.h>
#include <sqlite3.h>

#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>

#include "tests/app/support/test_support.h"
#include "tests/support/built_path.h"

namespace vostrel::testing {

constexpr int kGenerousMs = 60'000;

class Desktop {
 public:
  // `display`: an X server's display (":N") to run on instead of the offscreen platform; `extra`:
  // more variables of the program's environment; `arguments`: the program's arguments.
  explicit Desktop(const QString& home, const QString& display = {}, const QString& showTab = {},
                   const QList<std::pair<QString, QString>>& extra = {}, const QStringList& arguments = {})
      : home_(home) {
    QProcessEnvironment env;
    env.insert("HOME", home);
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("LANG", "C.UTF-8");
    env.insert("TZ", "Asia/Shanghai");
    if (display.isEmpty()) {
      env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
      env.insert("QT_QPA_PLATFORM", "xcb");
      env.insert("DISPLAY", display);
    }
    if (!showTab.isEmpty()) env.insert("VOSTREL_SHOW_TAB", showTab);
    for (const auto& [name, value] : extra) env.insert(name, value);
    env.insert("VOSTREL_FAKE_CORE_JOURNAL", home + "/journal.jsonl");
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (qEnvironmentVariableIsSet(passed)) env.insert(passed, qEnvironmentVariable(passed));
    }
    if (!display.isEmpty()) {
      // Qt's X11 platform opens a D-Bus connection whose buffer the library keeps to the end.
      const QString suppressions = home + "/lsan-x11.supp";
      QFile file(suppressions);
      if (file.open(QIODevice::WriteOnly)) file.write("leak:libdbus-1.so\n");
      // The shared GL context made at start would load Mesa's GLX driver, which keeps a table it
      // never frees from a module it unloads, so no suppression can name it; the widgets paint
      // without GL.
      env.insert("QT_XCB_GL_INTEGRATION", "none");
      const QString lsan = env.value("LSAN_OPTIONS");
      env.insert("LSAN_OPTIONS", (lsan.isEmpty() ? QString() : lsan + ":") + "suppressions=" + suppressions);
    }
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QString::fromStdString(vostrel::testing::BuiltPath(VOSTREL_E2E_BINARY)), arguments);
  }
  ~Desktop() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kGenerousMs);
    }
  }

  QString logFile() const { return home_ + "/.local/share/com.calvessio.vostrel/logs/vostrel.log"; }

  // The interface reached the core: its start-up line, written through the core's LogWrite.
  bool waitUntilStarted() {
    return waitUntil(
        [&] {
          QFile f(logFile());
          return f.open(QIODevice::ReadOnly) && f.readAll().contains("App started — ");
        },
        kGenerousMs);
  }
  bool waitUntilSaid(const QByteArray& text, int timeoutMs = kGenerousMs) {
    return waitUntil(
        [&] {
          stderr_ += process_.readAllStandardError();
          return stderr_.contains(text) || process_.state() == QProcess::NotRunning;
        },
        timeoutMs) &&
           stderr_.contains(text);
  }
  void terminate() { ::kill(static_cast<pid_t>(process_.processId()), SIGTERM); }
  bool waitForExit() {
    return waitUntil([&] { return process_.state() == QProcess::NotRunning; }, kGenerousMs);
  }
  bool running() const { return process_.state() == QProcess::Running; }
  // Started and ended (false while it is still starting).
  bool ended() const { return process_.state() == QProcess::NotRunning; }
  QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
  int exitCode() const { return process_.exitCode(); }
  std::string output() {
    stderr_ += process_.readAllStandardError();
    return stderr_.toStdString();
  }

 private:
  QString home_;
  QProcess process_;
  QByteArray stderr_;
};

// A virtual X server of the test's own, without a window manager or a tray; it picks a free
// display number and says which. It never resets when its last client goes, so a test can start
// the program on it again (a reset server could leave the next client waiting for its greeting).
class XServer {
 public:
  XServer() {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) return;
    process_.start("Xvfb", {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    QByteArray out;
    waitUntil(
        [&] {
          out += process_.readAllStandardOutput();
          return out.contains('\n') || process_.state() == QProcess::NotRunning;
        },
        kGenerousMs);
    if (out.contains('\n')) display_ = ":" + QString::fromLatin1(out.trimmed());
  }
  ~XServer() {
    process_.terminate();
    if (!process_.waitForFinished(kGenerousMs)) process_.kill();
  }
  const QString& display() const { return display_; }

  // The top-level windows as xwininfo lists them: "<id> "<title>": (...)  <w>x<h>+<x>+<y> ...".
  QStringList windows() const { return run({"-root", "-children"}).split('\n'); }
  bool mapped(const QString& id) const { return run({"-id", id}).contains("Map State: IsViewable"); }

 private:
  QString run(QStringList args) const {
    QProcess info;
    info.start("xwininfo", QStringList{"-display", display_} + args);
    info.waitForFinished(kGenerousMs);
    return QString::fromLocal8Bit(info.readAllStandardOutput());
  }

  QProcess process_;
  QString display_;
};

inline std::string scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out = "(none)";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace vostrel::testing
