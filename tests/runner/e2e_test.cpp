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

#include "tests/runner/desktop_support.h"

namespace vostrel::testing {
namespace {

// A missing journal counts as 0, so an expected count of 1 fails instead of passing by default.
// Each line is one JSON object; the newline at the end leaves an empty last piece, which is
// skipped because parse throws on empty input.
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

TEST(DesktopEndToEndTest, StartsHoldsItsDatabaseAndExitsCleanlyOnSigterm) {
  // Two homes, because instances exclude each other by the home they run in: the same one must
  // refuse a second program, another one must not.
  QTemporaryDir home, otherHome;
  Desktop first(home.path());
  ASSERT_TRUE(first.waitUntilStarted()) << first.output();

  {
    Desktop second(home.path());
    ASSERT_TRUE(second.waitUntilSaid("another instance holds")) << second.output();
    second.terminate();
    ASSERT_TRUE(second.waitForExit());
    // exitCode means something only after a normal exit, so the status is checked beside it.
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
    // Runs in one home share one journal: had the refused instance started the core, the count
    // would be 2. The run in the other home leaves no line here.
    EXPECT_EQ(journalCount(home.path(), "CoreInit"), 1) << "the second instance must not start the core";
    EXPECT_EQ(journalCount(home.path(), "CoreClose"), 1);
  }

  sqlite3* db = nullptr;
  std::string path = home.path().toStdString() + "/.vostrel/vostrel.db";
  // Opened read-only and without the create flag, a missing database fails here instead of
  // becoming a new empty one.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar(db, "SELECT value FROM settings WHERE key = 'sync_db_cloud_mode'"), "0");
  sqlite3_close(db);
}

// The log file's text: the interface's lines, the deep-link ones among them.
QByteArray logText(Desktop& app) {
  QFile f(app.logFile());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DesktopEndToEndTest, ALinkOpenedWhileRunningIsHandedToTheRunningInstance) {
  QTemporaryDir home;
  const QString link = QStringLiteral("vostrel://tasks?filter=today");
  Desktop first(home.path(), {}, {}, {}, {link});
  ASSERT_TRUE(first.waitUntilStarted()) << first.output();
  // The start's own link is followed although only the settings window was asked for.
  ASSERT_TRUE(waitUntil([&] { return logText(first).contains("[DeepLink] received URI: " + link.toUtf8() + " (cold)"); },
                        kGenerousMs))
      << logText(first).toStdString();

  const QString warm = QStringLiteral("vostrel://chat");
  Desktop second(home.path(), {}, {}, {}, {warm});
  ASSERT_TRUE(second.waitUntilSaid("the running instance took the link")) << second.output();
  ASSERT_TRUE(second.waitForExit());
  EXPECT_EQ(second.exitCode(), 0) << second.output();
  EXPECT_EQ(second.output().find("showing the notice"), std::string::npos) << second.output();
  // The two processes write independently, so the second one's exit does not prove that the first
  // has logged the link yet; hence the polling.
  ASSERT_TRUE(waitUntil([&] { return logText(first).contains("[DeepLink] received URI: " + warm.toUtf8() + " (warm)"); },
                        kGenerousMs))
      << logText(first).toStdString();
  EXPECT_TRUE(first.running());

  first.terminate();
  ASSERT_TRUE(first.waitForExit());
  EXPECT_EQ(first.exitCode(), 0) << first.output();
}

TEST(DesktopEndToEndTest, TheTasksTabOpensInAWindowOfItsOwnOnAnXServer) {
  // A missing xwininfo skips the test, while an X server that does not start fails it.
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
        // Cleared at each poll, so that the count below comes from the one listing in which the
        // planner was found, not from windows added up over several.
        shown.clear();
        for (const QString& line : x.windows()) {
          // The id is the first word of the line: 0x200007 "Vostrel" ... gives 0x200007.
          const QString id = line.trimmed().section(' ', 0, 0);
          if (!line.contains("\"Vostrel\"") || !x.mapped(id)) continue;
          shown << line.trimmed();
          // The space before keeps a width such as 11100 from matching, and the plus sign begins
          // the window's position, whatever it is.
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
