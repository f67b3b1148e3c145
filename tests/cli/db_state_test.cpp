// The tool on a database file that is not what it should be, and SQLite's own words turned
// into one Chinese sentence that says what to do.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/db_messages.h"
#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/file_check.h"
#include "tests/cli/support.h"
#include "tests/support/damaged_db.h"
#include "tests/support/foreign_db.h"

namespace vostrel::cli::testing {
namespace {

// Standard error less the log lines (they begin with their time, "2026-…T…|").
std::string saidToUser(const std::string& err) {
  std::string out;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    const bool logLine = line.size() > 11 && line[4] == '-' && line[10] == 'T' && line.find('|') != std::string::npos;
    if (!logLine) out += line + "\n";
    at = end + 1;
  }
  return out;
}

using vostrel::testing::Damage;
using vostrel::testing::DamageCase;

class DamagedFileTool : public CliTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTool, RefusesInOneSentenceWithoutUsageAndWritesNothing) {
  initDb();
  ASSERT_TRUE(vostrel::testing::AddTasks(db(), 120));
  vostrel::testing::ApplyDamage(db(), GetParam().damage);
  const std::string before = vostrel::testing::Snapshot(db());

  auto r = cli({"task", "create", "--title", "写周报", "--no-sync"});
  EXPECT_EQ(r.code, 1);
  std::string want;
  switch (GetParam().damage) {
    case Damage::randomPage:
    case Damage::truncated: want = "数据文件 " + db() + " 已损坏，本程序不会再写入它；"; break;
    case Damage::zeroLength: want = "数据文件 " + db() + " 是空的（0 字节）"; break;
    case Damage::newerVersion:
      want = "这个数据文件来自更新版本的 Vostrel（数据版本 200，本程序最高支持 82），请升级后再打开";
      break;
    case Damage::directory: want = db() + " 是一个文件夹，不是数据文件"; break;
  }
  // What the user reads: standard error without the run's log lines, which share it.
  const std::string said = saidToUser(r.err);
  EXPECT_NE(said.find("Error: " + want), std::string::npos) << said;
  EXPECT_EQ(said.find("Usage:"), std::string::npos) << said;
  for (const char* english : {"malformed", "not a database", "unable to open", "schema"})
    EXPECT_EQ(said.find(english), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(vostrel::testing::Snapshot(db()), before);
  EXPECT_FALSE(vostrel::testing::LeftLog(db()));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTool, ::testing::ValuesIn(vostrel::testing::DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage in any table stops the tool before it reads, so a list (which never reads that table)
// gives the same answer as a create (which may write it) and as the desktop's start.
class DamagedTableTool : public CliTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedTableTool, RefusesAReadAndAWriteAndLeavesTheFileAsItWas) {
  initDb();
  ASSERT_TRUE(vostrel::testing::AddTasks(db(), 120));
  ASSERT_EQ(cli({"task", "list"}).code, 0) << "whole before the damage";
  vostrel::testing::DamageTable(db(), GetParam());
  const std::string before = vostrel::testing::Snapshot(db());
  const std::vector<std::vector<std::string>> commands = {{"task", "list"},
                                                          {"task", "create", "--title", "写周报", "--no-sync"}};
  for (const auto& args : commands) {
    auto r = cli(args);
    EXPECT_EQ(r.code, 1) << args[1];
    EXPECT_EQ(saidToUser(r.err).find("Error: 数据文件 " + db() + " 已损坏，本程序不会再写入它；"), 0u)
        << args[1] << ": " << saidToUser(r.err);
  }
  EXPECT_TRUE(vostrel::testing::Snapshot(db()) == before) << "the file changed";
  EXPECT_FALSE(vostrel::testing::LeftLog(db()));
}

INSTANTIATE_TEST_SUITE_P(Tables, DamagedTableTool, ::testing::ValuesIn(vostrel::testing::TablesBesideTasks()),
                         [](const auto& info) { return info.param; });

// Another database's log beside the file would be read as this file's own pages: the file and
// the log together are refused for a read as for a write, and both stay as they were.
TEST_F(CliTest, ALogOfAnotherFileBesideItIsRefusedForAReadAsForAWrite) {
  initDb();
  ASSERT_TRUE(vostrel::testing::AddTasks(db(), 61));
  // Another library with a history of its own, its later tasks left in its log.
  const std::string sibling = home_.file("sibling.db");
  ASSERT_EQ(run({"initVostrel", "--db", sibling}).code, 0);
  ASSERT_TRUE(vostrel::testing::LeaveSiblingLog(sibling));
  std::filesystem::copy_file(sibling + "-wal", db() + "-wal");
  const std::string file = vostrel::testing::FileBytes(db()), log = vostrel::testing::FileBytes(db() + "-wal");
  const std::vector<std::vector<std::string>> commands = {{"task", "list"},
                                                          {"task", "create", "--title", "写周报", "--no-sync"}};
  for (const auto& args : commands) {
    auto r = cli(args);
    EXPECT_EQ(r.code, 1) << args[1] << ": " << r.out;
    EXPECT_EQ(saidToUser(r.err).find("Error: 数据文件 " + db() + " 已损坏，本程序不会再写入它；"), 0u)
        << args[1] << ": " << saidToUser(r.err);
  }
  EXPECT_TRUE(vostrel::testing::FileBytes(db()) == file);
  EXPECT_TRUE(vostrel::testing::FileBytes(db() + "-wal") == log);
}

// The tool checks the file once per change it did not make itself: its own writes keep the
// file known whole, so the next command reads only what it needs; another program's write
// has the file checked again, and damage after a clean check is still found.
TEST_F(CliTest, TheFileIsCheckedAgainOnlyAfterAChangeTheToolDidNotMake) {
  initDb();
  ASSERT_TRUE(vostrel::testing::AddTasks(db(), 120));
  env_["VOSTREL_PAGE_READS"] = "1";
  auto pagesOf = [](const RunResult& r) {
    const size_t at = r.err.rfind("page reads: ");
    return at == std::string::npos ? -1 : std::stoll(r.err.substr(at + 12));
  };
  const auto checked = cli({"task", "list"});
  ASSERT_EQ(checked.code, 0) << checked.err;
  EXPECT_TRUE(sqlite::MarkedClean(db()));
  createTask("写周报");
  EXPECT_TRUE(sqlite::MarkedClean(db())) << "the tool's own write";
  const auto unchecked = cli({"task", "list"});
  ASSERT_EQ(unchecked.code, 0);
  EXPECT_LT(pagesOf(unchecked) * 3, pagesOf(checked)) << checked.err << unchecked.err;

  exec("UPDATE tasks SET title = '别的程序改的' WHERE uuid = 'damage-7'");
  EXPECT_FALSE(sqlite::MarkedClean(db())) << "another program's write";
  const auto again = cli({"task", "list"});
  ASSERT_EQ(again.code, 0);
  EXPECT_GT(pagesOf(again), pagesOf(unchecked) * 3);
  EXPECT_TRUE(sqlite::MarkedClean(db()));

  vostrel::testing::ApplyDamage(db(), Damage::randomPage);
  auto r = cli({"task", "list"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(saidToUser(r.err).find("已损坏"), std::string::npos) << r.err;
}

class ForeignFileTool : public CliTest, public ::testing::WithParamInterface<vostrel::testing::ForeignLayout> {};

TEST_P(ForeignFileTool, RefusesEveryCommandInOneSentenceAndLeavesTheFileAsItWas) {
  ASSERT_TRUE(vostrel::testing::WriteForeign(db(), GetParam()));
  const std::string before = vostrel::testing::FileBytes(db());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"task", "list"},
        std::vector<std::string>{"task", "create", "--title", "写周报", "--no-sync"},
        std::vector<std::string>{"tag", "list"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    auto r = cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(saidToUser(r.err), "Error: 数据文件 " + db() +
                                     " 不是 Vostrel 的数据文件（像是别的程序的数据库），本程序没有改动它；请用 --db "
                                     "指定 Vostrel 的数据文件，或把它移走后运行 vostrelcli initVostrel 新建\n");
    EXPECT_EQ(vostrel::testing::FileBytes(db()), before);
    EXPECT_FALSE(vostrel::testing::LeftLog(db()));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForeignFileTool, ::testing::ValuesIn(vostrel::testing::ForeignLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

// An old file with a damaged page is damaged, not a disk to check: its upgrade stops before it
// writes anything, with the damaged file's sentence.
TEST_F(CliTest, ADamagedOldFileIsRefusedWithTheDamagedFileSentenceAndLeftAsItWas) {
  ASSERT_NO_FATAL_FAILURE(WriteVersion10(db()));
  vostrel::testing::ApplyDamage(db(), Damage::randomPage);
  const std::string before = vostrel::testing::Snapshot(db());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"task", "list"},
        std::vector<std::string>{"task", "create", "--title", "写周报", "--no-sync"}}) {
    SCOPED_TRACE(args[1]);
    auto r = cli(args);
    EXPECT_EQ(r.code, 1);
    const std::string said = saidToUser(r.err);
    EXPECT_EQ(said.rfind("Error: 数据文件 " + db() + " 已损坏，本程序不会再写入它；请关闭 Vostrel，用", 0), 0u) << said;
    EXPECT_EQ(said.find("磁盘"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(vostrel::testing::Snapshot(db()), before);
  }
}

// A value from outside (here the home folder in the configuration file's path) that is no
// valid UTF-8 is never shown raw; the parse error still says where and why.
TEST_F(CliTest, AConfigurationFileWithInvalidBytesSaysWhereAndWhyWithoutEchoingThem) {
  const std::string home = home_.file("h\xff");
  std::filesystem::create_directories(home + "/.config");
  std::ofstream(home + "/.config/vostrel-cli.json5", std::ios::binary) << "{\n  env: \"alpha\xfe\",\n}\n";
  env_["HOME"] = home;
  ::setenv("HOME", home.c_str(), 1);  // the tear-down puts it back
  auto r = run({"task", "list"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.errorLine().find("解析配置文件失败: " + home_.file("h\xEF\xBF\xBD") + "/.config/vostrel-cli.json5"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("line 2, column 14: invalid UTF-8 byte 0xFE"), std::string::npos) << r.err;
  const std::string said = saidToUser(r.err);
  EXPECT_EQ(said.find('\xff'), std::string::npos);
  EXPECT_EQ(said.find('\xfe'), std::string::npos);
}

TEST_F(CliTest, ADamagedFileNamesItsNewestBackup) {
  initDb();
  ASSERT_TRUE(vostrel::testing::AddTasks(db(), 120));
  vostrel::testing::ApplyDamage(db(), Damage::truncated);
  std::ofstream(db() + ".bak-v77-20250101-080000") << "old";
  std::ofstream(db() + ".bak-v78-20250201-080000") << "newer";
  auto r = cli({"task", "list"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("用同目录下的备份 work.db.bak-v78-20250201-080000 替换它后重试")) << r.err;
}

TEST_F(CliTest, ASearchTooLongForSQLiteAsksForAShorterOne) {
  initDb();
  createTask("写周报");
  auto r = cli({"task", "search", std::string(60000, 'a')});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(saidToUser(r.err), "Error: 搜索内容太长，请缩短后重试\n");
}

TEST(DatabaseStateSentence, SQLiteWordsBecomeOneSentenceThatSaysWhatToDo) {
  struct Case {
    const char* error;
    const char* want;  // a part of the sentence; null: not a database state
  } cases[] = {
      {"探测 tasks.hlc_ms 失败: database or disk is full",
       "磁盘空间不足，这次写入没有完成（之前的数据不受影响）；请清理 /d/v.db 所在的磁盘后重试"},
      {"write /d/v.db.pre-wal-backup-1: No space left on device", "磁盘空间不足"},
      {"打开数据库失败: attempt to write a readonly database",
       "没有权限写入数据文件 /d/v.db；请检查它和所在文件夹的权限"},
      {"database is locked", "数据文件 /d/v.db 正被另一个程序占用；请关闭正在写它的程序"},
      {"open database: file is not a database",
       "数据文件 /d/v.db 已损坏，本程序不会再写入它；请关闭 Vostrel，用备份替换它后重试"},
      {"open database: unable to open database file",
       "打不开数据文件 /d/v.db；请确认它存在、是文件，并且有读写权限后重试"},
      {"LIKE or GLOB pattern too complex", "搜索内容太长，请缩短后重试"},
      {"disk I/O error", "读写数据文件 /d/v.db 时磁盘出错"},
      {"accepts 1 arg(s), received 0", nullptr},
      {"找不到 #7", nullptr},
      // The command's own advice stays.
      {"数据库正被占用（先退出其它进程再回滚）：database is locked", nullptr},
  };
  for (const Case& c : cases) {
    auto sentence = DatabaseStateSentence(base::Error(c.error), "/d/v.db", true);
    if (!c.want) {
      EXPECT_FALSE(sentence) << c.error;
      continue;
    }
    ASSERT_TRUE(sentence) << c.error;
    EXPECT_NE(sentence->find(c.want), std::string::npos) << c.error << " -> " << *sentence;
    EXPECT_EQ(sentence->find('\n'), std::string::npos) << *sentence;
  }
  // A wrapped cause is found where SQLite put it.
  auto wrapped =
      DatabaseStateSentence(base::Errorf("就地迁移失败: %w", base::Error("database or disk is full")), "x", false);
  ASSERT_TRUE(wrapped);
  EXPECT_NE(wrapped->find("磁盘空间不足"), std::string::npos);
  // Damage of another file (a backup being read) is not the main file's: the command's words stay.
  EXPECT_FALSE(DatabaseStateSentence(base::Error("备份文件不可用：file is not a database"), "x", false));
}

}  // namespace
}  // namespace vostrel::cli::testing
