// The desktop program as a user's machine runs it: a throw-away HOME, a scrubbed environment,
// the offscreen platform, and SIGTERM as the session sends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "tests/app/support/test_support.h"

namespace vostrel::testing {
namespace {

constexpr int kGenerousMs = 60'000;

class Desktop {
 public:
  explicit Desktop(const QString& home) : home_(home) {
    QProcessEnvironment env;
    env.insert("HOME", home);
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("LANG", "C.UTF-8");
    env.insert("TZ", "Asia/Shanghai");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VOSTREL_FAKE_CORE_JOURNAL", home + "/journal.jsonl");
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (qEnvironmentVariableIsSet(passed)) env.insert(passed, qEnvironmentVariable(passed));
    }
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(VOSTREL_E2E_BINARY, {});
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

}  // namespace
}  // namespace vostrel::testing
