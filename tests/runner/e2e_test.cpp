// The desktop program as a user's machine runs it: a throw-away HOME, a scrubbed environment,
// the offscreen platform, and SIGTERM as the session sends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "tests/app/support/test_support.h"
#include "tests/support/built_path.h"

namespace vostrel::testing {
namespace {

constexpr int kGenerousMs = 60'000;

class Desktop {
 public:
  // `display`: an X server's display (":N") to run on instead of the offscreen platform.
  explicit Desktop(const QString& home, const QString& display = {}, const QString& showTab = {}) : home_(home) {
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
    env.insert("VOSTREL_FAKE_CORE_JOURNAL", home + "/journal.jsonl");
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (qEnvironmentVariableIsSet(passed)) env.insert(passed, qEnvironmentVariable(passed));
    }
    if (!display.isEmpty()) {
      // Qt's X11 platform opens a D-Bus connection whose buffer the library keeps to the end.
      const QString suppressions = home + "/lsan-x11.supp";
      QFile file(suppressions);
      if (file.open(QIODevice::WriteOnly)) file.write("leak:libdbus-1.so\n");
      const QString lsan = env.value("LSAN_OPTIONS");
      env.insert("LSAN_OPTIONS", (lsan.isEmpty() ? QString() : lsan + ":") + "suppressions=" + suppressions);
    }
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QString::fromStdString(vostrel::testing::BuiltPath(VOSTREL_E2E_BINARY)), {});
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
  bool waitUntilSaid(const QByteArray& text) {
    return waitUntil(
        [&] {
          stderr_ += process_.readAllStandardError();
          return stderr_.contains(text);
        },
        kGenerousMs);
  }
  void terminate() { ::kill(static_cast<pid_t>(process_.processId()), SIGTERM); }
  bool waitForExit() {
    return waitUntil([&] { return process_.state() == QProcess::NotRunning; }, kGenerousMs);
  }
  bool running() const { return process_.state() == QProcess::Running; }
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
// display number and says which.
class XServer {
 public:
  XServer() {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) return;
    process_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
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

int journalCount(const QString& home, const std::string& call) {
  QFile f(home + "/journal.jsonl");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  int n = 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    if (nlohmann::json::parse(line.toStdString())["call"] == call) ++n;
  }
  return n;
}

std::string scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out = "(none)";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return out;
}

TEST(DesktopEndToEndTest, StartsHoldsItsDatabaseAndExitsCleanlyOnSigterm) {
  QTemporaryDir home, otherHome;
  Desktop first(home.path());
  ASSERT_TRUE(first.waitUntilStarted()) << first.output();

  {
    Desktop second(home.path());
    ASSERT_TRUE(second.waitUntilSaid("another instance holds")) << second.output();
    second.terminate();
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.output();
  }
  EXPECT_TRUE(first.running());

  {
    Desktop elsewhere(otherHome.path());
    ASSERT_TRUE(elsewhere.waitUntilStarted()) << elsewhere.output();
    elsewhere.terminate();
    ASSERT_TRUE(elsewhere.waitForExit());
    EXPECT_EQ(elsewhere.exitCode(), 0) << elsewhere.output();
  }

  first.terminate();
  ASSERT_TRUE(first.waitForExit());
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0) << first.output();
  EXPECT_EQ(first.output().find("forcing exit"), std::string::npos) << "the runner had to force the exit";

  if (VOSTREL_E2E_FAKE_CORE) {
    EXPECT_EQ(journalCount(home.path(), "CoreInit"), 1) << "the second instance must not start the core";
    EXPECT_EQ(journalCount(home.path(), "CoreClose"), 1);
  }

  sqlite3* db = nullptr;
  std::string path = home.path().toStdString() + "/.vostrel/vostrel.db";
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar(db, "SELECT value FROM settings WHERE key = 'sync_db_cloud_mode'"), "0");
  sqlite3_close(db);
}

TEST(DesktopEndToEndTest, TheTasksTabOpensInAWindowOfItsOwnOnAnXServer) {
  if (QStandardPaths::findExecutable("xwininfo").isEmpty()) GTEST_SKIP() << "xwininfo (x11-utils) is missing";
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  QTemporaryDir home;
  Desktop app(home.path(), x.display(), "tasks");
  ASSERT_TRUE(app.waitUntilStarted()) << app.output();
  // The planner's window at its first size, mapped; with no tray on this X server the settings
  // window would stand in for it, so it must not be mapped beside it.
  QString planner;
  QStringList shown;
  ASSERT_TRUE(waitUntil(
      [&] {
        shown.clear();
        for (const QString& line : x.windows()) {
          const QString id = line.trimmed().section(' ', 0, 0);
          if (!line.contains("\"Vostrel\"") || !x.mapped(id)) continue;
          shown << line.trimmed();
          if (line.contains(" 1100x720+")) planner = id;
        }
        return !planner.isEmpty();
      },
      kGenerousMs))
      << shown.join('\n').toStdString() << app.output();
  EXPECT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
  EXPECT_NE(app.output().find("VOSTREL_SHOW_TAB opens the main tabs on tab 1"), std::string::npos) << app.output();
  app.terminate();
  ASSERT_TRUE(app.waitForExit());
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0) << app.output();
}

}  // namespace
}  // namespace vostrel::testing
