// Bootstrap: configuration file, database path and environment order, the
// missing-database prompt, the structure probe, the WAL switch, initVostrel
// and the identity guard.
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "cli/bootstrap.h"
#include "core/repository/sqlite/db/files.h"
#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

namespace fs = std::filesystem;

// Fixture that prepares files under the test's home directory and inspects databases through
// SQLite directly, independently of the tool.
class BootstrapTest : public CliTest {
 protected:
  // Creates the parent directories first, since opening the stream would not. An existing file is
  // replaced, so a test can change its configuration by writing again.
  void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  void writeConfig(const std::string& text) { writeFile(home_.file(".config/vostrel-cli.json5"), text); }
  std::string journalMode(const std::string& path) {
    sqlite3* h = nullptr;
    sqlite3_open(path.c_str(), &h);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "PRAGMA journal_mode", -1, &st, nullptr);
    std::string mode;
    if (sqlite3_step(st) == SQLITE_ROW) mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(h);
    return mode;
  }
};

TEST_F(BootstrapTest, DatabasePathOrder) {
  const std::string flagDb = home_.file("flag.db"), envDb = home_.file("env.db"), cfgDb = home_.file("cfg.db");
  // All four databases exist from the start, so none of the later runs can fail or ask because its
  // file is missing. Only the order of the sources decides which one is opened.
  for (const auto& p : {flagDb, envDb, cfgDb, home_.file(".vostrel/vostrel.db")})
    ASSERT_EQ(run({"initVostrel", "--db", p}).code, 0);
  writeConfig("{ db_path: '" + cfgDb + "' }");
  env_["VOSTREL_DB"] = envDb;
  // The sources are tried from strongest to weakest, each while the weaker ones are still in
  // place: the flag, then VOSTREL_DB, then db_path in the configuration, then the path under the
  // home directory.
  EXPECT_TRUE(run({"tag", "list", "--db", flagDb}).errHas("db=" + flagDb));
  EXPECT_TRUE(run({"tag", "list"}).errHas("db=" + envDb));
  env_.erase("VOSTREL_DB");
  EXPECT_TRUE(run({"tag", "list"}).errHas("db=" + cfgDb));
  // With the file gone, no source names a database any more, and its absence at the usual place is
  // not an error.
  fs::remove(home_.file(".config/vostrel-cli.json5"));
  EXPECT_TRUE(run({"tag", "list"}).errHas("db=" + home_.file(".vostrel/vostrel.db")));
}

TEST_F(BootstrapTest, ConfigurationFileErrors) {
  initDb();
  // A configuration file named on the command line has to exist. The error also shows what such a
  // file should look like.
  auto missing = cli({"tag", "list", "--cfg-file", home_.file("nope.json5")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(missing.errHas("Error: 读取配置文件失败: " + home_.file("nope.json5"))) << missing.err;
  EXPECT_TRUE(missing.errHas("文件应长这样：\n{\n  // 本实例的库"));

  // This text ends inside the object and fails in the parser. The next one parses well but holds a
  // value that is not accepted, so it must get a different message.
  writeConfig("{ env: 'alpha', ");
  auto broken = cli({"tag", "list"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_TRUE(broken.errHas("Error: 解析配置文件失败: " + home_.file(".config/vostrel-cli.json5"))) << broken.err;

  writeConfig("{ env: 'beta' }");
  auto invalid = cli({"tag", "list"});
  EXPECT_EQ(invalid.code, 1);
  EXPECT_TRUE(invalid.errHas("env \"beta\" 不认识")) << invalid.err;
}

TEST_F(BootstrapTest, EnvironmentFlagWinsOverFileAndBadValueStopsEarly) {
  initDb();
  writeConfig("{ env: 'prod' }");
  EXPECT_EQ(cli({"tag", "list"}).code, 0);
  EXPECT_EQ(cli({"tag", "list", "--env", "alpha"}).code, 0);
  fs::remove(home_.file(".config/vostrel-cli.json5"));
  // The named database does not exist. The complaint is about the environment and no file appears,
  // so the value is checked before the database is looked at.
  auto bad = run({"tag", "list", "--env", "beta", "--db", home_.file("untouched.db")});
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.errHas("Error: --env \"beta\" 不认识: 未识别的运行环境")) << bad.err;
  EXPECT_FALSE(fs::exists(home_.file("untouched.db")));
}

TEST_F(BootstrapTest, MissingDatabaseOutsideATerminalIsRefused) {
  auto r = cli({"task", "list"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("Error: database not found at " + db() + "\n  Run: vostrelcli initVostrel")) << r.err;
  // Opening a missing path with SQLite normally creates the file, so the refusal must come before
  // that.
  EXPECT_FALSE(fs::exists(db()));
}

TEST_F(BootstrapTest, MissingDatabasePromptInATerminal) {
  // The last argument makes the run behave as if in a terminal, which brings up the question
  // instead of the plain error.
  auto no = run({"tag", "list", "--db", db()}, "n\n", true);
  EXPECT_EQ(no.code, 1);
  EXPECT_TRUE(no.outHas("📂 数据库不存在: " + db()));
  EXPECT_TRUE(no.outHas("请运行 vostrelcli initVostrel 初始化数据库"));
  // After an answered prompt the advice goes to standard output, so the error stream stays empty
  // although the exit code is 1.
  EXPECT_EQ(no.err, "");
  EXPECT_FALSE(fs::exists(db()));

  // End of input is not taken as consent. It ends in the same error as a run outside a terminal.
  auto eof = run({"tag", "list", "--db", db()}, "", true);
  EXPECT_EQ(eof.code, 1);
  EXPECT_TRUE(eof.errHas("database not found at"));

  // A bare Enter accepts the default, which is yes. The database is created and the original
  // command then carries on to success.
  auto yes = run({"tag", "list", "--db", db()}, "\n", true);
  EXPECT_EQ(yes.code, 0) << yes.err;
  EXPECT_TRUE(yes.outHas("✅ 数据库已初始化: " + db()));
  EXPECT_TRUE(fs::exists(db()));
}

TEST_F(BootstrapTest, MissingStructureIsNamedAndRefusedWithoutTerminal) {
  initDb();
  // The column belongs to tasks while the command only lists tags. The refusal shows that the
  // whole structure is checked, not just the tables a command uses.
  exec("ALTER TABLE tasks DROP COLUMN date_lock");
  auto r = cli({"tag", "list"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("Error: 此数据库缺少本版所需的结构（tasks.date_lock）；本版 CLI 无法使用它。")) << r.err;
  // The question is printed, but end of input again counts as no answer and gives the script's
  // error. An explicit no, further down, is reported as a cancelled migration.
  auto eof = run({"tag", "list", "--db", db()}, "", true);
  EXPECT_EQ(eof.code, 1);
  EXPECT_TRUE(eof.outHas("是否就地迁移（保留现有数据）？[Y/n] "));
  EXPECT_TRUE(eof.errHas("Error: 此数据库缺少本版所需的结构（tasks.date_lock）"));
  auto declined = run({"tag", "list", "--db", db()}, "no\n", true);
  EXPECT_TRUE(declined.errHas("已取消就地迁移；本版 CLI 无法使用这个库。"));
}

TEST_F(BootstrapTest, EveryMissingStructureIsNamedInTheListsOrder) {
  struct Case {
    std::string damage;
    std::string named;
  };
  // The first case drops msg_box before the teammates column, yet the message names the column
  // first, so the order comes from the tool's list and not from the damage. The last case changes
  // only the letter case of a column, which already counts as missing.
  const std::vector<Case> cases = {
      {"DROP TABLE msg_box; ALTER TABLE teammates DROP COLUMN sync_change_id", "teammates.sync_change_id, msg_box"},
      {"DROP TABLE tag_tombstones", "tag_tombstones"},
      {"ALTER TABLE task_change_logs DROP COLUMN platform; ALTER TABLE tasks DROP COLUMN date_lock",
       "task_change_logs.platform, tasks.date_lock"},
      {"ALTER TABLE task_comments RENAME COLUMN entity_type TO ENTITY_TYPE", "task_comments.entity_type"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A database for each case, such as damaged0.db and damaged1.db, keeps the damage of one from
    // showing up in the message of another.
    const std::string path = home_.file("damaged" + std::to_string(i++) + ".db");
    ASSERT_EQ(run({"initVostrel", "--db", path}).code, 0);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    // Fatal when it fails, since a database that was not damaged would say nothing about the
    // refusal.
    ASSERT_EQ(sqlite3_exec(h, c.damage.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
    auto r = run({"tag", "list", "--db", path});
    EXPECT_EQ(r.code, 1) << c.damage;
    EXPECT_TRUE(r.errHas("Error: 此数据库缺少本版所需的结构（" + c.named + "）；本版 CLI 无法使用它。"))
        << c.damage << "\n"
        << r.err;
  }
}

// Every structure the tool needs, taken away alone from a current database,
// is named in the refusal (a renamed column is gone too: SQLite carries its
// indexes and triggers along). The probe matches tables as SQLite's own
// lookups do: a listed table by its exact name, a table of columns in any
// case or as a view, and a column by its exact name wherever the table's
// definition declares it.
TEST_F(BootstrapTest, EachRequiredStructureIsRefusedWhenItAloneIsMissing) {
  struct Case {
    std::string damage;
    std::string named;  // "" when nothing is missing
  };
  std::vector<Case> cases;
  const std::vector<std::pair<std::string, std::vector<std::string>>> columns = {
      {"tasks", {"hlc_ms", "hlc_counter", "hlc_node", "field_hlc", "sync_state", "sync_change_id", "date_lock"}},
      {"task_dependencies",
       {"hlc_ms", "hlc_counter", "hlc_node", "sync_state", "sync_change_id", "sync_block_reason", "deleted_at_ms"}},
      {"tags", {"hlc_ms", "hlc_counter", "hlc_node", "sync_state", "sync_change_id"}},
      {"task_change_logs", {"platform", "pushed_at_ms", "entity_type"}},
      {"task_comments", {"hlc_ms", "hlc_counter", "hlc_node", "sync_state", "sync_change_id", "entity_type"}},
      {"teammates", {"hlc_ms", "hlc_counter", "hlc_node", "sync_state", "sync_change_id"}},
  };
  // Makes one case for each column. For tasks and hlc_ms the statement renames hlc_ms to
  // hlc_ms_gone, and the message must name tasks.hlc_ms. Renaming also works on indexed columns,
  // which SQLite refuses to drop.
  for (const auto& [table, names] : columns)
    for (const auto& c : names)
      cases.push_back({"ALTER TABLE " + table + " RENAME COLUMN " + c + " TO " + c + "_gone", table + "." + c});
  // These tables are required as a whole, so the message gives the table name alone.
  for (const char* table : {"tag_tombstones", "entity_tags", "restore_op", "restore_op_row", "msg_box"})
    cases.push_back({std::string("DROP TABLE ") + table, table});
  // SQLite compares table names without regard to case and would reject MSG_BOX while msg_box
  // exists, hence the step over a temporary name. The same change to tags on the next line is
  // accepted, because there the probe looks for columns.
  cases.push_back({"ALTER TABLE msg_box RENAME TO m_tmp; ALTER TABLE m_tmp RENAME TO MSG_BOX", "msg_box"});
  cases.push_back({"ALTER TABLE tags RENAME TO t_tmp; ALTER TABLE t_tmp RENAME TO TAGS", ""});
  cases.push_back(
      {"ALTER TABLE teammates RENAME TO teammates_rows; CREATE VIEW teammates AS SELECT * FROM teammates_rows", ""});
  // The real column gets a name with a space in it, and a new one is added whose default contains
  // a comma and an open parenthesis. A probe that splits the definition at every comma would
  // misread it.
  cases.push_back(
      {"ALTER TABLE teammates RENAME COLUMN hlc_node TO \"hlc node\"; "
       "ALTER TABLE teammates ADD COLUMN \"hlc_node\" TEXT DEFAULT 'a, (b'",
       ""});
  // The old column's new name begins with the required one, so a search for a partial match would
  // prove nothing. The added column is quoted with backticks.
  cases.push_back(
      {"ALTER TABLE tags RENAME COLUMN hlc_node TO [hlc_node2]; ALTER TABLE tags ADD COLUMN `hlc_node`", ""});

  initDb();
  // Moves everything from the write-ahead log into the main file. Only that file is copied below,
  // so changes still in the log would be missing from every copy.
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = home_.file("case" + std::to_string(i++) + ".db");
    // Each case damages its own copy of the one current database, so exactly one thing is wrong in
    // it.
    fs::copy_file(db(), path);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, c.damage.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
    auto r = run({"tag", "list", "--db", path});
    // Cases without a name are the variations the probe must tolerate, so here the command has to
    // succeed.
    if (c.named.empty()) {
      EXPECT_EQ(r.code, 0) << c.damage << "\n" << r.err;
      continue;
    }
    EXPECT_EQ(r.code, 1) << c.damage;
    EXPECT_TRUE(r.errHas("Error: 此数据库缺少本版所需的结构（" + c.named + "）；本版 CLI 无法使用它。"))
        << c.damage << "\n"
        << r.err;
  }
}

TEST(TableDefinition, ColumnNamesComeFromTheStoredDefinition) {
  struct Case {
    std::string sql;
    // Without a value when the text is not a complete, ordinary table definition.
    std::optional<std::vector<std::string>> columns;
  };
  using V = std::vector<std::string>;
  // Names come back unquoted, with doubled quotes reduced to one and letter case kept: `b``c`
  // gives b`c, and Hlc_Ms stays as written. A quoted "primary" is a column although the bare word
  // starts a constraint, and Check_Me is one although it begins like CHECK. Views, virtual tables
  // and text that breaks off give no list at all, rather than a partial one.
  const std::vector<Case> cases = {
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT NOT NULL DEFAULT '')", V{"a", "b"}},
      {"CREATE TABLE \"t x\" (\"a \"\"q\"\"\" INT, `b``c`, [d e], 'f''g' TEXT)", V{"a \"q\"", "b`c", "d e", "f'g"}},
      // Commas and parentheses inside defaults, checks, strings and comments are not separators.
      {"CREATE TABLE t (\n  a INT CHECK (a IN (1, 2)), -- a, (note\n  b TEXT DEFAULT 'x, y)', /* c, ( */ c REAL\n)",
       V{"a", "b", "c"}},
      // Table constraints name no column of their own; a column added later follows them.
      {"CREATE TABLE t (a, b, PRIMARY KEY (a, b), UNIQUE (b), CHECK (a > 0), "
       "FOREIGN KEY (b) REFERENCES u (id), CONSTRAINT k UNIQUE (a), c TEXT)",
       V{"a", "b", "c"}},
      {"CREATE TABLE t (a, \"primary\" INT, Check_Me)", V{"a", "primary", "Check_Me"}},
      {"CREATE TABLE t (a, b) WITHOUT ROWID", V{"a", "b"}},
      {"CREATE TABLE t(Hlc_Ms INTEGER,x)", V{"Hlc_Ms", "x"}},
      {"CREATE VIRTUAL TABLE t USING fts5(a, b)", std::nullopt},
      {"CREATE VIEW t AS SELECT 1 AS a", std::nullopt},
      {"CREATE TABLE t (a, b", std::nullopt},
      {"CREATE TABLE t (a 'unclosed)", std::nullopt},
  };
  // Comparing the optionals also separates "no list" from "an empty list".
  for (const Case& c : cases) EXPECT_EQ(ColumnsOfTableDefinition(c.sql), c.columns) << c.sql;
}

// A database of the previous version has every structure the tool needs; the
// step after it only adds indexes and the ancestry rows, so it runs on the
// first command without asking, and its progress stays out of the output.
TEST_F(BootstrapTest, TheIndexStepRunsQuietlyOnAnOlderDatabase) {
  initDb();
  // A parent and a child give the ancestry step a real link to rebuild.
  const std::string parent = createTask("父任务");
  createTask("子任务", {"--parent", parent});
  exec("DROP TABLE task_ancestry");
  exec("DROP INDEX idx_tasks_live_created");
  // Removing the records of these versions makes the tool treat the steps as not yet done. The
  // table and the index dropped above are what they must bring back.
  exec("DELETE FROM schema_migrations WHERE version >= 73");
  auto r = cli({"task", "list"}, true);
  EXPECT_EQ(r.code, 0) << r.err;
  // The command's output is parsed as JSON on the next line, so a progress line must not get into
  // it.
  EXPECT_FALSE(r.outHas("\nApplied migration 73")) << r.out;
  EXPECT_EQ(r.json()["tasks"].size(), 3u) << r.out;
  // The records from 73 on were deleted, so finding 82 as the highest shows that the steps ran and
  // were recorded again.
  EXPECT_EQ(count("SELECT MAX(version) FROM schema_migrations"), 82);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_tasks_live_created'"), 1);
  // Counts the ancestry rows that name a task's direct parent at distance 1. There must be as many
  // as there are tasks with a parent, so every link was rebuilt.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_ancestry a JOIN task_tree tt ON tt.task_uuid = a.task_uuid "
                  "WHERE a.ancestor_uuid = tt.parent_task_uuid AND a.distance = 1"),
            count("SELECT COUNT(*) FROM task_tree WHERE parent_task_uuid IS NOT NULL"));
}

TEST_F(BootstrapTest, NonWalDatabaseIsSwitchedOnlyAfterConsentWithBackup) {
  initDb();
  exec("PRAGMA journal_mode = DELETE");
  // SQLite reports the old mode instead of an error when it cannot switch, so the starting state
  // is confirmed first.
  ASSERT_EQ(journalMode(db()), "delete");
  auto refused = cli({"tag", "list"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.errHas("此数据库不是 WAL 日志模式（当前 delete）")) << refused.err;
  // A refusal without a terminal must not even begin the backup.
  for (const auto& name : home_.names()) EXPECT_EQ(name.find(".pre-wal-backup-"), std::string::npos) << name;

  auto declined = run({"tag", "list", "--db", db()}, "n\n", true);
  EXPECT_TRUE(declined.errHas("已取消 WAL 迁移；本版 CLI 无法使用这个库。"));
  EXPECT_EQ(journalMode(db()), "delete");

  // Enter accepts the default. The backup is reported and the mode changed, and the command itself
  // still succeeds.
  auto agreed = run({"tag", "list", "--db", db()}, "\n", true);
  EXPECT_EQ(agreed.code, 0) << agreed.err;
  // The full name can be stated only because the tool takes its time from the test here and not
  // from the system clock.
  EXPECT_TRUE(agreed.outHas("已备份到 " + db() + ".pre-wal-backup-20250301-093000")) << agreed.out;
  EXPECT_TRUE(fs::exists(db() + ".pre-wal-backup-20250301-093000"));
  EXPECT_EQ(journalMode(db()), "wal");
}

// A copy cut short, or one that cannot take its name, never stands under a backup's name, and
// the file keeps its journal mode.
TEST_F(BootstrapTest, AWalSwitchWhoseBackupFailsLeavesNoBackupNameAndTheModeAsItWas) {
  initDb();
  exec("PRAGMA journal_mode = DELETE");
  for (const char* failing : {"write", "sync", "rename"}) {
    SCOPED_TRACE(failing);
    // The gate is asked before each file step and answers with an error number, where 0 lets the
    // step proceed. Only the step named by this round fails, as if the disk were full.
    sqlite::setFileStepGate([failing](std::string_view op, const std::string&) { return op == failing ? ENOSPC : 0; });
    auto r = run({"tag", "list", "--db", db()}, "\n", true);
    // The gate is shared by the whole process, so it is removed right after the run, before later
    // file work can meet it.
    sqlite::setFileStepGate(nullptr);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.errHas("Error: 磁盘空间不足")) << r.err;
    for (const auto& name : home_.names()) EXPECT_EQ(name.find(".pre-wal-backup-"), std::string::npos) << name;
    // The backup comes before the switch, so when it fails the switch must not happen.
    EXPECT_EQ(journalMode(db()), "delete");
  }
}

TEST_F(BootstrapTest, InitRefusesAnExistingFileAndOverwritesWithItsJournals) {
  initDb();
  // Outside a terminal there is nobody to ask, so an existing file is an error.
  auto script = run({"initVostrel", "--db", db()});
  EXPECT_EQ(script.code, 1);
  EXPECT_TRUE(script.errHas("Error: 数据库已存在: " + db())) << script.err;

  // Here a bare Enter means no, unlike at the other prompts, because yes would destroy data.
  // Keeping the file is a valid outcome and exits with 0.
  auto keep = run({"initVostrel", "--db", db()}, "\n", true);
  EXPECT_EQ(keep.code, 0);
  EXPECT_TRUE(keep.outHas("已取消"));

  // Gives the old database a row whose absence later proves that the file was really replaced.
  createTask("旧任务");
  // A stale journal of the old file must not be replayed into the new one.
  std::ofstream(db() + "-journal") << "garbage";
  std::ofstream(db() + "-shm") << "garbage";
  auto over = run({"initVostrel", "--db", db()}, "y\n", true);
  EXPECT_EQ(over.code, 0) << over.err;
  EXPECT_FALSE(fs::exists(db() + "-journal"));
  // Zero tasks shows a new database that opens and reads normally despite the garbage that lay
  // beside the old one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
}

TEST_F(BootstrapTest, IdentityGuardRefusesAnotherOwner) {
  initDb();
  // The owner consists of a users row and the setting that points to it. Both are written by hand
  // so that the guard has an identity to compare with.
  exec("INSERT INTO users (uuid, name, account_type, created_at, updated_at) VALUES ('owner-a', 'a', 'local', 1, 1)");
  exec("INSERT INTO settings (key, value, created_at, updated_at) VALUES ('current_user_uuid', 'owner-a', 1, 1)");
  writeConfig("{ auth: { mode: 'mock', uid: 'owner-b' } }");
  auto r = cli({"tag", "list"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("配置文件声明的身份与这个库里的身份不一致，拒绝执行：\n  配置 = owner-b")) << r.err;
  EXPECT_TRUE(r.errHas("  本库 = owner-a\n"));
  // The flag lets this run through although the two identities still differ.
  EXPECT_EQ(cli({"tag", "list", "--allow-identity-switch"}).code, 0);
  writeConfig("{ auth: { mode: 'mock', uid: 'owner-a' } }");
  EXPECT_EQ(cli({"tag", "list"}).code, 0);
  // The setting still names owner-a, but its row is gone. The configuration names the same owner,
  // so the refusal is about the missing row and not about a mismatch.
  exec("DELETE FROM users");
  auto dangling = cli({"tag", "list"});
  EXPECT_TRUE(dangling.errHas("悬空指针")) << dangling.err;
}

}  // namespace
}  // namespace vostrel::cli::testing
