// The built binary as a user runs it: a throw-away HOME, a scrubbed
// environment, standard input that is not a terminal, JSON read back.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/repository/sqlite/db/schema.h"
#include "tests/cli/support.h"
#include "tests/support/damaged_db.h"

namespace vostrel::cli::testing {
namespace {

// The steps build on each other: version and the failing list run while HOME holds no database,
// and the later steps use the library initVostrel creates.
TEST_F(BinaryTest, ScriptedSessionOnAFreshHome) {
  auto version = run({"version", "--json"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(doc(version.out).contains("buildTime"));

  auto missing = run({"task", "list"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(err().find("database not found at " + home() + "/.vostrel/vostrel.db"), std::string::npos) << err();

  EXPECT_EQ(run({"initVostrel"}).code, 0) << err();
  auto created = run({"task", "create", "--title", "端到端", "--no-sync", "--require-sync", "--json"});
  // --no-sync leaves the task unsent and --require-sync turns that into exit code 3; the task is
  // still created and its JSON still printed, so 3 does not mean that nothing was stored.
  EXPECT_EQ(created.code, 3) << err();
  const auto task = doc(created.out);
  EXPECT_EQ(task["sync"]["state"], "pending");

  auto listed = run({"task", "list", "--json"});
  EXPECT_EQ(listed.code, 0) << err();
  const auto tasks = doc(listed.out)["tasks"];
  ASSERT_EQ(tasks.size(), 2u) << "the task and its Inbox root";
  EXPECT_TRUE(tasks[0]["uuid"] == task["uuid"] || tasks[1]["uuid"] == task["uuid"]);

  auto bad = run({"tag", "rm"});
  EXPECT_EQ(bad.code, 1);
  // rfind with position 0 can match only at the start, so this demands that standard error opens
  // with the message, with no log line ahead of it.
  EXPECT_EQ(err().rfind("Error: accepts 1 arg(s), received 0\nUsage:", 0), 0u) << err();

  // The hook takes the planned call as JSON on standard input and reports a denial in its output,
  // so the exit code stays 0 even when it denies.
  auto guard = run({"guard", "check"}, R"({"tool_name":"Read","tool_input":{"file_path":"~/.vostrel/vostrel.db"}})");
  EXPECT_EQ(guard.code, 0);
  EXPECT_NE(guard.out.find("\"permissionDecision\":\"deny\""), std::string::npos);
  // An absent log passes as well as an empty one; exists is asked first because this form of
  // file_size throws on a missing file.
  EXPECT_FALSE(std::filesystem::exists(home() + "/.vostrel/vostrel.db-wal") &&
               std::filesystem::file_size(home() + "/.vostrel/vostrel.db-wal") > 0)
      << "the exit checkpoint truncates the log";
}

// The log file's writer thread ends with the process: every line a command logged is in
// the file once the process is gone, the last one included.
// Two commands started on one old file a moment apart: one upgrades it while the other waits for
// it, and both then do their work; no message names a wrong cause.
TEST_F(BinaryTest, TwoCommandsOnOneOldFileUpgradeItOnceAndBothSucceed) {
  const std::string db = home() + "/.vostrel/vostrel.db";
  for (const char* gap : {"0", "0.05", "0.2"}) {
    SCOPED_TRACE(std::string("second start after ") + gap + " s");
    std::error_code ec;
    // The round before left an upgraded file, so each gap starts again from an old one.
    std::filesystem::remove_all(home() + "/.vostrel", ec);
    ASSERT_NO_FATAL_FAILURE(WriteVersion10(db));
    const std::string first = home_.file("first.err"), second = home_.file("second.err");
    // The first command runs in a background subshell and wait holds the line until it ends, so
    // both .rc files are complete when system returns. wait then yields 0 whatever the commands
    // returned, which is why their exit codes travel through those files.
    const std::string line = "cd " + home() + " && (" +
                             commandLine({"task", "create", "--title", "甲", "--no-sync"}) + " >/dev/null 2>" + first +
                             " </dev/null; echo $? >" + first + ".rc) & sleep " + gap + "; " +
                             commandLine({"task", "create", "--title", "乙", "--no-sync"}) + " >/dev/null 2>" +
                             second + " </dev/null; echo $? >" + second + ".rc; wait";
    ASSERT_EQ(std::system(line.c_str()), 0);
    auto text = [](const std::string& file) {
      std::ifstream f(file, std::ios::binary);
      return std::string{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    };
    EXPECT_EQ(text(first + ".rc"), "0\n") << text(first);
    EXPECT_EQ(text(second + ".rc"), "0\n") << text(second);
    // What each one said to its user: standard error less the log lines (which begin with their time).
    auto said = [](const std::string& err) {
      std::string out;
      std::istringstream lines(err);
      // Drops a line such as "2030-01-02T03:04:05|info|x": '-' at index 4, 'T' at index 10 and a
      // '|' somewhere. The size test comes first so that neither index runs past a short line.
      for (std::string line; std::getline(lines, line);)
        if (!(line.size() > 11 && line[4] == '-' && line[10] == 'T' && line.find('|') != std::string::npos))
          out += line + "\n";
      return out;
    };
    for (const std::string& err : {said(text(first)), said(text(second))}) {
      EXPECT_EQ(err.find("Error:"), std::string::npos) << err;
      // Waiting for the other command must not be reported as a disk fault, a missing structure or
      // column, or another program's doing.
      for (const char* wrong : {"磁盘", "缺少本版所需的结构", "no such column", "另一个程序"})
        EXPECT_EQ(err.find(wrong), std::string::npos) << err;
    }
    EXPECT_EQ(vostrel::testing::RawInt(db, "SELECT MAX(version) FROM schema_migrations"), sqlite::kSchemaVersion);
    EXPECT_EQ(vostrel::testing::RawInt(db, "SELECT COUNT(*) FROM tasks WHERE title IN ('甲', '乙')"), 2);
    EXPECT_EQ(vostrel::testing::RawInt(db, "SELECT COUNT(*) FROM tasks WHERE title LIKE '需求评审 %'"), 200);
    EXPECT_EQ(run({"task", "list"}).code, 0) << err();
  }
}

TEST_F(BinaryTest, LogFileHoldsEveryLineAtExit) {
  ASSERT_EQ(run({"initVostrel"}).code, 0) << err();
  const std::string log = home() + "/.vostrel/log/vostrel.log";
  const std::string last = "task get resolve ref failed";
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(run({"task", "get", "#424242"}).code, 1);
    std::ifstream f(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    size_t seen = 0;
    for (size_t at = text.find(last); at != std::string::npos; at = text.find(last, at + 1)) ++seen;
    // A run adds the line once, so after run 3 the count must be 3; checking after each process
    // has ended shows a lost last line at once.
    ASSERT_EQ(seen, static_cast<size_t>(i)) << "run " << i;
  }
}

TEST_F(BinaryTest, MissingDatabasePromptOnATerminal) {
  const std::string db = home() + "/.vostrel/vostrel.db";
  // Declining comes first because it must leave no database; the second run then meets the same
  // prompt, where a bare Enter counts as yes.
  auto declined = runOnTerminal({"task", "list"}, "n\n");
  EXPECT_EQ(declined.code, 1);
  EXPECT_NE(declined.out.find("📂 数据库不存在: " + db), std::string::npos) << declined.out;
  EXPECT_NE(declined.out.find("请运行 vostrelcli initVostrel 初始化数据库"), std::string::npos) << declined.out;
  EXPECT_EQ(declined.out.find("Error:"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(db));

  auto accepted = runOnTerminal({"task", "list"}, "\n");
  EXPECT_EQ(accepted.code, 0) << accepted.out;
  EXPECT_NE(accepted.out.find("✅ 数据库已初始化: " + db), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(db));
}

}  // namespace
}  // namespace vostrel::cli::testing
