/*
 * Checks WAL checkpoints, vacuuming and the clearing of task and chat data on real database files
 * in a temporary directory. Each test fills a database, runs one operation, then compares the
 * returned result with the file sizes, the remaining rows and the captured log lines. Failures are
 * provoked inside SQLite, by query_only, by an authorizer or by a trigger that raises, so that the
 * operations' own error paths run. The fixture's connection stays open throughout, which makes a
 * checkpoint work beside another user of the file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/domain/funcs.h"
#include "core/repository/sqlite/db/local.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/usage.h"
#include "tests/core/repository/sqlite/db/maint_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using MaintenanceTest = MaintTest;

TEST(CheckpointTruncateTest, NothingToDoForEmptyInMemoryOrMissingPaths) {
  TempDir dir;
  for (const std::string& path :
       {std::string(), std::string(":memory:"), std::string(":memory:?cache=shared"), dir.file("missing.db")}) {
    auto busy = checkpointTruncate(base::Ctx::Background(), path, kBusyTimeoutMs);
    ASSERT_TRUE(busy.has_value()) << path << ": " << busy.error().message();
    EXPECT_EQ(*busy, 0) << path;
  }
  EXPECT_TRUE(dir.names().empty());  // the missing file was not created
}

TEST_F(MaintenanceTest, CheckpointTruncateEmptiesTheLogOfAnotherConnection) {
  for (int i = 0; i < 20; ++i) add(aTask(fmt::format("t{}", i)));
  // The second size is the log's. It must be above zero here, or finding it at zero after the
  // checkpoint would prove nothing.
  ASSERT_GT(dbFileSizes(dbPath()).second, 0);

  auto busy = checkpointTruncate(ctx(), dbPath(), kBusyTimeoutMs);

  ASSERT_TRUE(busy.has_value()) << busy.error().message();
  EXPECT_EQ(*busy, 0);
  EXPECT_EQ(dbFileSizes(dbPath()).second, 0);
  EXPECT_EQ(logs_->with("sqlite wal checkpoint").size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 20);  // the first connection still works
}

TEST_F(MaintenanceTest, CheckpointWithoutWaitingReportsBusyWhileAReaderHoldsTheLog) {
  add(aTask("t"));
  auto reader = Must(Db::Connect(dbPath(), ConnectOptions{.readOnly = true}));
  Must(reader->transaction(ctx(), [&](Tx& tx) -> base::Status {
    // Reading inside the transaction makes the reader take its snapshot before "u" is written, so
    // the log then holds a frame newer than that snapshot.
    if (auto n = tx.scalar<int64_t>(ctx(), "SELECT COUNT(*) FROM tasks"); !n) return base::Fail(n.error());
    add(aTask("u"));  // a frame the reader's snapshot does not see

    // With a timeout of 0 the call does not wait for the reader. A busy log is a normal result of
    // 1, not an error.
    auto busy = checkpointTruncate(ctx(), dbPath(), 0);

    EXPECT_TRUE(busy.has_value()) << busy.error().message();
    EXPECT_EQ(busy.value_or(-1), 1);
    return {};
  }));
}

TEST_F(MaintenanceTest, VacuumShrinksTheFileAndReportsBothSizes) {
  const std::string filler(2000, 'f');
  // 200 titles of 2000 bytes make about 400 KB. Deleting the rows only moves their pages to the
  // free list, so the file stays large until the vacuum rebuilds it.
  for (int i = 0; i < 200; ++i) add(aTask(fmt::format("t{}", i)).titled(filler));
  exec("DELETE FROM task_tree");
  exec("DELETE FROM tasks");

  auto r = vacuumOn(ctx(), *db_, dbPath(), "main");

  EXPECT_TRUE(r.VacuumOK);
  EXPECT_EQ(r.Busy, 0);
  EXPECT_LT(r.AfterBytes, r.BeforeBytes);
  // The reported size is the database file plus its log, so a log left full by the vacuum would
  // count against it.
  EXPECT_EQ(r.AfterBytes, dbFileSizes(dbPath()).first + dbFileSizes(dbPath()).second);
  EXPECT_EQ(integer("PRAGMA freelist_count"), 0);
  auto done = logs_->with("vacuum: done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done[0].find("scope=main"), std::string::npos);
}

TEST_F(MaintenanceTest, VacuumFailureIsReportedNotReturned) {
  // query_only makes VACUUM fail as a write while sizes can still be read. It is switched off
  // again because the fixture goes on using this connection.
  exec("PRAGMA query_only = 1");
  auto r = vacuumOn(ctx(), *db_, dbPath(), "main");
  exec("PRAGMA query_only = 0");

  EXPECT_FALSE(r.VacuumOK);
  EXPECT_GT(r.BeforeBytes, 0);
  EXPECT_EQ(r.AfterBytes, r.BeforeBytes);
  EXPECT_EQ(logs_->with("vacuum: VACUUM failed").size(), 1u);
  EXPECT_TRUE(logs_->with("vacuum: done").empty());
}

TEST_F(MaintenanceTest, AFailedClosingCheckpointMarksACompletedVacuumNotOK) {
  Authorizer auth;
  // The checkpoint before the VACUUM is number 1 and passes; the one after it is number 2 and is
  // denied. The VACUUM itself has run by then, which is why "done" is logged although VacuumOK is
  // false.
  auth.checkpointFrom = 2;
  auth.install(*db_);
  auto r = vacuumOn(ctx(), *db_, dbPath(), "main");
  Authorizer::remove(*db_);

  EXPECT_FALSE(r.VacuumOK);
  EXPECT_EQ(logs_->with("vacuum: post-checkpoint failed").size(), 1u);
  EXPECT_EQ(logs_->with("vacuum: done").size(), 1u);
}

TEST_F(MaintenanceTest, RepositoryVacuumAndLocalStoreVacuumNameTheirScope) {
  TaskUsageRepo repo(db_, nullptr);
  auto main = repo.Vacuum(ctx(), dbPath());
  ASSERT_TRUE(main.has_value());
  EXPECT_TRUE(main->VacuumOK);

  auto local = OpenOrDie(ctx(), dir_.file("tasks_local.db"));
  MustExec(*local, "CREATE TABLE chat_session (id INTEGER PRIMARY KEY)");
  LocalStore store = NewLocalStore(ctx(), local, dir_.file("tasks_local.db"));
  EXPECT_TRUE(store.Vacuum(ctx()).VacuumOK);

  auto done = logs_->with("vacuum: done");
  // Both stores log through the same context, so the entries arrive in call order: main first,
  // then local.
  ASSERT_EQ(done.size(), 2u);
  EXPECT_NE(done[0].find("scope=main"), std::string::npos);
  EXPECT_NE(done[1].find("scope=local"), std::string::npos);
}

TEST_F(MaintenanceTest, ClearTaskDataEmptiesTaskTablesAndResetsSyncSettingsOnly) {
  add(aTask("r"));
  add(aTask("c").under("r", "r", 1));
  addComment("cm", "c");
  addTaskTag("c", "tag");
  addLog("cl", "c", 1, 0);
  exec("INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('tag', 'work', 1, 1)");
  exec("INSERT INTO chat_session (uuid, created_at, updated_at) VALUES ('s', 1, 1)");
  exec(
      "INSERT INTO chat_history (uuid, role, content, session_id, created_at) "
      "VALUES ('h', 'user', 'hi', (SELECT id FROM chat_session WHERE uuid = 's'), 1)");
  exec("INSERT INTO teammates (uuid, nickname, created_at, updated_at) VALUES ('tm', 'Li', 1, 1)");
  // Each reset key gets one row, so the count under "settings(reset)" must equal the number of
  // keys. "theme" is not among them and has to survive.
  for (auto key : domain::ClearResetSettingKeys()) setSetting(key, "x");
  setSetting("theme", "dark");

  auto counts = ClearTaskData(ctx(), *db_);

  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  // The result also lists tables that had nothing to delete, such as restore_op with 0.
  EXPECT_EQ(counts->size(), 17u);
  EXPECT_EQ(counts->at("tasks"), 2);
  EXPECT_EQ(counts->at("task_tree"), 2);
  EXPECT_EQ(counts->at("entity_tags"), 1);
  EXPECT_EQ(counts->at("chat_history"), 1);
  EXPECT_EQ(counts->at("restore_op"), 0);
  EXPECT_EQ(counts->at("settings(reset)"), static_cast<int64_t>(domain::ClearResetSettingKeys().size()));
  for (auto table : {"tasks", "task_tree", "task_comments", "task_tags", "entity_tags", "task_change_logs", "tags",
                     "chat_history", "chat_session"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  EXPECT_EQ(count("SELECT COUNT(*) FROM teammates"), 1);
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'theme'"), "dark");
  for (auto key : domain::ClearResetSettingKeys())
    EXPECT_EQ(integer("SELECT COUNT(*) FROM settings WHERE key = ?", {key}), 0) << key;
}

TEST_F(MaintenanceTest, AFailedClearLeavesEverythingAsItWas) {
  add(aTask("r"));
  addComment("cm", "r");
  setSetting("sync_last_seq", "42");
  // RAISE(ABORT) undoes just the failing DELETE. That the comment, the tree row and the setting
  // are still there afterwards shows that the whole clear runs in one transaction.
  exec("CREATE TRIGGER keep_tasks BEFORE DELETE ON tasks BEGIN SELECT RAISE(ABORT, 'tasks are kept'); END");

  auto counts = ClearTaskData(ctx(), *db_);

  ASSERT_FALSE(counts.has_value());
  // The message names the table being cleared and ends with SQLite's own text, here the trigger's.
  EXPECT_EQ(counts.error().message(), "清空 tasks：tasks are kept");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree"), 1);
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'sync_last_seq'"), "42");
  auto failed = logs_->with("ClearTaskData: delete failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find("table=tasks"), std::string::npos);
}

TEST(ClearLocalChatDataTest, EmptiesChatAndRollsBackOnFailure) {
  TempDir dir;
  const base::Ctx ctx = base::Ctx::Background();
  auto local = OpenOrDie(ctx, dir.file("vostrel_local.db"));
  MustExec(*local, "CREATE TABLE chat_session (id INTEGER PRIMARY KEY, uuid TEXT)");
  MustExec(*local,
           "CREATE TABLE chat_history (id INTEGER PRIMARY KEY, session_id INTEGER REFERENCES chat_session(id))");
  // Two sessions, then two history rows for each, give the counts 2 and 4 expected below.
  auto fill = [&] {
    MustExec(*local, "INSERT INTO chat_session (uuid) VALUES ('a'), ('b')");
    MustExec(*local, "INSERT INTO chat_history (session_id) SELECT id FROM chat_session");
    MustExec(*local, "INSERT INTO chat_history (session_id) SELECT id FROM chat_session");
  };
  fill();

  auto counts = ClearLocalChatData(ctx, *local);
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  EXPECT_EQ(*counts, (ClearCounts{{"chat_history", 4}, {"chat_session", 2}}));

  fill();
  MustExec(*local, "CREATE TRIGGER keep BEFORE DELETE ON chat_session BEGIN SELECT RAISE(ABORT, 'kept'); END");
  counts = ClearLocalChatData(ctx, *local);
  ASSERT_FALSE(counts.has_value());
  EXPECT_EQ(counts.error().message(), "清空本地 chat_session：kept");
  // The DELETE on chat_session fails, and the four history rows are still present, so neither
  // table is cleared without the other.
  EXPECT_EQ(Count(*local, "SELECT COUNT(*) FROM chat_history"), 4);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
