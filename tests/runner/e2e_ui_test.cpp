// The interface end to end: the real program on an X server of the test's own creates a task by
// simulated input (its self-test), and the command-line tool finds it in the same database.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "tests/runner/desktop_support.h"

namespace vostrel::testing {
namespace {

// Must match what the self-test types, character for character: the list is searched for this
// title and has to hold it once.
const QString kTitle = QStringLiteral("端到端建的任务");

// The self-test's own waits end after 60 s each; this only keeps a hung run from outliving CTest.
constexpr int kSelfTestBoundMs = 480'000;

// A code of -1 means no usable exit code: the program did not start, ran too long or crashed. In
// the first two cases out and err stay empty.
struct Ran {
  int code = -1;
  QByteArray out;
  QByteArray err;
};

Ran run(const QString& program, const QStringList& args, const QString& home, const QByteArray& input = {}) {
  QProcess p;
  // Starts empty rather than as a copy of the test's environment, so the child is given the names
  // inserted here and no others.
  QProcessEnvironment env;
  env.insert("HOME", home);
  env.insert("PATH", qEnvironmentVariable("PATH"));
  env.insert("LANG", "C.UTF-8");
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (qEnvironmentVariableIsSet(passed)) env.insert(passed, qEnvironmentVariable(passed));
  }
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!input.isEmpty()) p.write(input);
  // Ends the child's standard input once the written bytes are through; a program that reads to
  // the end would otherwise wait until the timeout.
  p.closeWriteChannel();
  Ran r;
  if (!p.waitForFinished(kGenerousMs)) {
    // The second wait collects the killed process, so that the QProcess is not destroyed while it
    // still runs.
    p.kill();
    p.waitForFinished(kGenerousMs);
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// The tool's `--json` document: log lines may come before it on standard output.
nlohmann::json document(const QByteArray& out) {
  // A document counts only where its brace opens a line. With the text "log line" on a line before
  // it the index is 8, that of the newline, which the parser skips as white space.
  const qsizetype at = out.startsWith('{') ? 0 : out.indexOf("\n{");
  if (at < 0) return nullptr;
  // With exceptions off, broken JSON gives a discarded value, for which is_object() is false, so
  // the caller's assertion reports it with the raw text.
  return nlohmann::json::parse(out.mid(at).toStdString(), nullptr, false);
}

Ran cli(const QString& home, const QStringList& args) {
  const QString db = home + "/.vostrel/vostrel.db";
  return run(QString::fromStdString(BuiltPath(VOSTREL_E2E_CLI)), QStringList{"--db", db} + args, home);
}

TEST(DesktopUiEndToEndTest, ASimulatedUserCreatesATaskThatTheToolFinds) {
  for (const char* tool : {"Xvfb", "xwd", "convert"}) {
    ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing (scripts/setup installs it)";
  }
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  QTemporaryDir home;
  Desktop app(home.path(), x.display(), "cockpit",
              {{"VOSTREL_SHOW_WINDOW", "1"}, {"VOSTREL_SELF_TEST", "create-task"}});
  // Waits for any result line of create-task, not just for success: a failure then ends the wait
  // at once, and the pattern below rejects it with the whole output.
  ASSERT_TRUE(app.waitUntilSaid("[SelfTest] create-task ", kSelfTestBoundMs)) << app.output();
  const QString said = QString::fromStdString(app.output());
  const QRegularExpressionMatch done =
      QRegularExpression(R"(\[SelfTest\] create-task done uuid=([A-Za-z0-9_-]+)\n)").match(said);
  ASSERT_TRUE(done.hasMatch()) << said.toStdString();
  const std::string uuid = done.captured(1).toStdString();

  // While the program runs, the tool reads the same file without a pull.
  const Ran listed = cli(home.path(), {"task", "list", "--json", "--max-age", "-1"});
  ASSERT_EQ(listed.code, 0) << listed.out.toStdString() << listed.err.toStdString();
  const nlohmann::json list = document(listed.out);
  ASSERT_TRUE(list.is_object() && list.contains("tasks")) << listed.out.toStdString();
  std::vector<nlohmann::json> named, roots;
  for (const nlohmann::json& t : list["tasks"]) {
    if (t.value("title", "") == kTitle.toStdString()) named.push_back(t);
    // An absent parent_uuid counts like an empty one: either makes the task a root.
    if (t.value("parent_uuid", "").empty()) roots.push_back(t);
  }
  ASSERT_EQ(named.size(), 1u) << list.dump(1);
  EXPECT_EQ(named[0].value("uuid", ""), uuid);
  ASSERT_EQ(roots.size(), 1u) << list.dump(1);
  EXPECT_EQ(named[0].value("parent_uuid", ""), roots[0].value("uuid", "")) << "the new task lies under the root";

  // The screen as the X server shows it.
  const QString shots = QString::fromStdString(BuiltPath(VOSTREL_E2E_SHOTS));
  ASSERT_TRUE(QDir().mkpath(shots));
  const QString png = shots + "/cockpit.png";
  // A picture left by an earlier run would otherwise pass the checks below if this one wrote
  // nothing.
  QFile::remove(png);
  // Without an output file xwd writes its dump to standard output, which run() returns as bytes
  // for convert to read.
  const Ran xwd = run("xwd", {"-root", "-silent", "-display", x.display()}, home.path());
  ASSERT_EQ(xwd.code, 0) << xwd.err.toStdString();
  QProcess convert;
  convert.start("convert", {"xwd:-", "png:" + png});
  convert.write(xwd.out);
  convert.closeWriteChannel();
  ASSERT_TRUE(convert.waitForFinished(kGenerousMs));
  ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
  QImage shot(png);
  ASSERT_FALSE(shot.isNull()) << png.toStdString();
  // A format without alpha, so that only colour can make two pixels differ.
  shot = shot.convertToFormat(QImage::Format_RGB32);
  bool varied = false;
  const QRgb first = shot.pixel(0, 0);
  // The break leaves just the inner loop; the flag in this condition ends the outer one.
  for (int y = 0; y < shot.height() && !varied; ++y) {
    for (int x0 = 0; x0 < shot.width(); ++x0) {
      if (shot.pixel(x0, y) != first) {
        varied = true;
        break;
      }
    }
  }
  EXPECT_TRUE(varied) << png.toStdString() << " is one flat colour";

  app.terminate();
  ASSERT_TRUE(app.waitForExit());
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0) << app.output();
  EXPECT_EQ(app.output().find("forcing exit"), std::string::npos) << "the runner had to force the exit";

  sqlite3* db = nullptr;
  const std::string path = home.path().toStdString() + "/.vostrel/vostrel.db";
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(db);

  const Ran got = cli(home.path(), {"task", "get", QString::fromStdString(uuid), "--json", "--max-age", "-1"});
  ASSERT_EQ(got.code, 0) << got.out.toStdString() << got.err.toStdString();
  const nlohmann::json task = document(got.out);
  // Searching the dumped text leaves open where in the document the title stands; dump() keeps the
  // characters as UTF-8 instead of escaping them.
  EXPECT_NE(task.dump().find(kTitle.toStdString()), std::string::npos) << got.out.toStdString();
}

// The program ended with the edit screen open: a changed title (its save bar up) and description
// text typed a moment before, the field still focused. Every way out keeps both: the title is
// saved, the description is the draft the screen offers when it opens again.
TEST(DesktopUiEndToEndTest, EveryWayOutKeepsAnOpenEdit) {
  ASSERT_FALSE(QStandardPaths::findExecutable("Xvfb").isEmpty()) << "Xvfb is missing (scripts/setup installs it)";
  struct Way {
    const char* name;
    const char* selfTest;
    // True when the test itself must send the signal; otherwise the program goes on from its ready
    // line to its own exit and the test just waits.
    bool signal;
  };
  const Way ways[] = {
      {"the tray's 退出 Vostrel", "quit-with-edit:tray", false},
      {"the window's close button", "quit-with-edit:close", false},
      {"SIGTERM", "quit-with-edit:signal", true},
  };
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // A new home for each way, so no draft or title from the way before can satisfy the checks;
    // the X server is shared.
    QTemporaryDir home;
    Desktop app(home.path(), x.display(), "cockpit",
                {{"VOSTREL_SHOW_WINDOW", "1"}, {"VOSTREL_SELF_TEST", way.selfTest}});
    ASSERT_TRUE(app.waitUntilSaid("[SelfTest] quit-with-edit ", kSelfTestBoundMs)) << app.output();
    const QRegularExpressionMatch ready =
        QRegularExpression(R"(\[SelfTest\] quit-with-edit ready uuid=([A-Za-z0-9_-]+)\n)")
            .match(QString::fromStdString(app.output()));
    ASSERT_TRUE(ready.hasMatch()) << app.output();
    const std::string uuid = ready.captured(1).toStdString();
    if (way.signal) app.terminate();
    ASSERT_TRUE(app.waitForExit()) << app.output();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.output();
    EXPECT_EQ(app.output().find("forcing exit"), std::string::npos) << "the runner had to force the exit";

    const Ran got = cli(home.path(), {"task", "get", QString::fromStdString(uuid), "--json", "--max-age", "-1"});
    ASSERT_EQ(got.code, 0) << got.out.toStdString() << got.err.toStdString();
    const nlohmann::json task = document(got.out);
    // Both checks are needed: an answer that did not parse would pass this one, as it lacks the
    // text too, but then the next one fails.
    EXPECT_EQ(task.dump().find("新任务"), std::string::npos) << got.out.toStdString();
    EXPECT_NE(task.dump().find("退出前改的名字"), std::string::npos) << got.out.toStdString();

    sqlite3* db = nullptr;
    const std::string path = home.path().toStdString() + "/.vostrel/vostrel.db";
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The pattern above lets just letters, digits, _ and - into the uuid, so it holds no quote
    // that could end the SQL string.
    const std::string draft = scalar(
        db, ("SELECT description FROM task_drafts WHERE task_uuid = '" + uuid + "' AND deleted_at IS NULL").c_str());
    EXPECT_EQ(draft, "退出前写的描述");
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace vostrel::testing
