// The tool on a database file that is not what it should be, and SQLite's own words turned
// into one Chinese sentence that says what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "cli/db_messages.h"
#include "core/base/gofmt.h"
#include "tests/cli/support.h"
#include "tests/support/damaged_db.h"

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
      want = "这个数据文件来自更新版本的 Vostrel（数据版本 200，本程序最高支持 80），请升级后再打开";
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
