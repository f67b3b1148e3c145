// The private copy of another database file, its snapshot and its inspection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "core/repository/sqlite/offline/offline_source.h"
#include "tests/core/repository/sqlite/db/history/fixtures.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

namespace fs = std::filesystem;
using testing::Count;
using testing::DbFixture;
using testing::MustExec;
using testing::TempDir;

// Looks only at the direct children of root, which must exist or the iterator throws; the tests
// pass tmpRoot(), which creates it. An empty result shows that no copy folder is left there.
std::vector<std::string> copyFolders(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename().string().starts_with(kOfflineCopyPrefix)) out.push_back(e.path().string());
  return out;
}

// Aborts the whole test program when the connection fails, so callers can use the result at once
// without a check of their own.
std::shared_ptr<Db> Plain(const std::string& path) {
  auto db = Db::Connect(path);
  if (!db) std::abort();
  return *db;
}

class OfflineSourceTest : public DbFixture {
 protected:
  // Can be called repeatedly within a test: create_directories accepts a folder that already
  // exists, so the copies of one test share one root, which can be searched for leftovers.
  fs::path tmpRoot() {
    const fs::path p = dir.path() / "copies";
    fs::create_directories(p);
    return p;
  }
  // Builds a source database under the test's folder and closes it before returning the path, so
  // that no connection is open on it when it is copied. An empty script leaves the file without
  // any tables. A failing script marks the test as failed but still returns the path.
  std::string makeFile(const std::string& name, const std::string& sql) {
    const std::string path = dir.file(name);
    auto db = Plain(path);
    if (!sql.empty()) {
      auto s = db->execScript(ctx, sql);
      EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
    }
    (void)db->close();
    return path;
  }
};

// Follows one copy from open to close: its place, its permissions, its contents, its refusal of
// writes and its removal, with the source intact at the end.
TEST_F(OfflineSourceTest, CopiesIntoAPrivateFolderAndRemovesItOnClose) {
  MustExec(*db, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', 'inbox-1', 1)");
  const std::string src = dir.file("vostrel.db");
  // Rows only in the write-ahead log reach the copy through the copied -wal.
  MustExec(*db, "PRAGMA wal_autocheckpoint = 0");
  MustExec(*db, "INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('t1', 'x', 1, 1)");
  // Guards the premise of the test: without a log file beside the source, finding t1 in the copy
  // would say nothing about the log being copied.
  ASSERT_TRUE(fs::exists(src + "-wal"));

  auto copy = OpenOfflineCopy(ctx, src, tmpRoot());
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  // Kept as a separate path because it is still needed after Close, to check that the folder has
  // gone.
  const fs::path folder = (*copy)->dir();
  EXPECT_EQ(folder.parent_path(), tmpRoot());
  EXPECT_TRUE(folder.filename().string().starts_with(".vostrel-offline-"));
  // The folder is open to its owner alone (0700), and the database inside can be read and written
  // by its owner but not run (0600).
  EXPECT_EQ(testing::ModeOf(folder.string()), 0700);
  EXPECT_EQ(testing::ModeOf((folder / "offline.db").string()), 0600);
  EXPECT_EQ(Count((*copy)->db(), "SELECT COUNT(*) FROM tasks WHERE uuid = 't1'"), 1);
  // The copy takes no writes.
  EXPECT_FALSE((*copy)->db().exec(ctx, "DELETE FROM tasks").has_value());
  auto inbox = (*copy)->InboxTaskUUID(ctx);
  ASSERT_TRUE(inbox.has_value());
  EXPECT_EQ(*inbox, "inbox-1");
  ASSERT_TRUE((*copy)->Close(ctx).has_value());
  EXPECT_FALSE(fs::exists(folder));
  // Removing the copy must not touch the source: the live connection still finds its row.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE uuid = 't1'"), 1);
}

// Covers three ways an open can fail: no file, a file that is not a database, and a database with
// a damaged page. In each, the error must have the right kind and no copy folder may remain.
TEST_F(OfflineSourceTest, FailedOpensLeaveNothingBehind) {
  std::ofstream(dir.file("notes.txt")) << "just some words, not a database at all\n";
  // A database whose page is damaged after the header.
  const std::string damaged = makeFile("damaged.db",
                                       "CREATE TABLE a (x TEXT); CREATE INDEX ia ON a(x);"
                                       "INSERT INTO a VALUES ('one'), ('two'), ('three');");
  {
    // Opening for both reading and writing keeps the existing bytes; output mode alone would
    // truncate the file. The surrounding block closes the stream, and so flushes the junk, before
    // the file is copied.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    // 4096 * 2 + 8 = 8200. With 4096-byte pages that is 8 bytes into the third page, so the file
    // header on the first page stays readable and the damage has to be found by checking the
    // contents.
    f.seekp(4096 * 2 + 8);
    const std::string junk(64, '\x7f');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // Only the start of the message is compared, as what follows it may differ. The missing flag
  // separates an absent source from one that exists but does not pass the check.
  struct Case {
    std::string path;
    std::string prefix;
    bool missing = false;
  };
  const Case cases[] = {
      {dir.file("missing.db"), "离线库不存在：" + dir.file("missing.db") + ": ", true},
      {dir.file("notes.txt"), "离线库副本校验失败"},
      {damaged, "离线库副本校验失败"},
  };
  for (const auto& tc : cases) {
    auto copy = OpenOfflineCopy(ctx, tc.path, tmpRoot());
    ASSERT_FALSE(copy.has_value()) << tc.path;
    EXPECT_TRUE(copy.error().message().starts_with(tc.prefix)) << copy.error().message();
    EXPECT_EQ(copy.error().is(ErrOfflineSourceMissing), tc.missing) << tc.path;
    // Checked inside the loop, so a leftover folder is reported against the case that made it.
    EXPECT_TRUE(copyFolders(tmpRoot()).empty()) << tc.path;
  }
}

// Truncates a copied write-ahead log in the middle of its last transaction and expects the state
// of the commit before it.
TEST_F(OfflineSourceTest, ATornLogGivesTheLastWholeCommit) {
  const std::string src = dir.file("torn-src.db");
  auto live = Plain(src);
  MustExec(*live, "PRAGMA journal_mode = WAL");
  // With automatic checkpoints off, the commits stay in the log instead of moving to the main
  // file, so the log's size can mark where each one ends.
  MustExec(*live, "PRAGMA wal_autocheckpoint = 0");
  MustExec(*live, "CREATE TABLE t (x TEXT)");
  MustExec(*live, "INSERT INTO t VALUES ('first')");
  // Marks the end of the commit that inserted 'first'. Whatever the log gains after this point
  // belongs to the next insert.
  const auto firstSize = fs::file_size(src + "-wal");
  // Writes 200 rows of 800 hex digits each, about 160,000 bytes. That fills many log frames, so a
  // cut half-way falls inside the transaction and not at its end.
  MustExec(*live, "INSERT INTO t SELECT hex(randomblob(400)) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                  "SELECT i + 1 FROM n WHERE i < 200) SELECT i FROM n)");
  const auto fullSize = fs::file_size(src + "-wal");
  ASSERT_GT(fullSize, firstSize);
  // Copied while the second commit was being written: its log stops half-way.
  const std::string torn = dir.file("torn.db");
  // The live connection stays open during the copying: closing the last connection to a WAL
  // database normally checkpoints the log and deletes it.
  fs::copy_file(src, torn);
  fs::copy_file(src + "-wal", torn + "-wal");
  // Keeps the first commit whole and half of what the second added. With sizes of 100 and 300, the
  // cut would be at 200. The frame that marks the second commit as complete is lost.
  fs::resize_file(torn + "-wal", firstSize + (fullSize - firstSize) / 2);

  auto copy = OpenOfflineCopy(ctx, torn, tmpRoot());
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  // The count is 1, not 201: SQLite ignores log frames that no commit frame follows, so none of
  // the 200 rows appears.
  EXPECT_EQ(Count((*copy)->db(), "SELECT COUNT(*) FROM t"), 1);
  (void)live->close();
}

TEST_F(OfflineSourceTest, AHostileFileRunsNothingOfItsOwn) {
  // A view named like our table calls a function; triggers would write.
  const std::string hostile = makeFile("hostile.db",
                                       "CREATE TABLE schema_migrations (version INTEGER);"
                                       "INSERT INTO schema_migrations VALUES (72);"
                                       "CREATE TABLE settings (key TEXT, value TEXT, updated_at INTEGER);"
                                       "CREATE TABLE victim (x TEXT);"
                                       "CREATE TABLE real_tasks (uuid TEXT, updated_at INTEGER, deleted_at INTEGER);"
                                       "CREATE VIEW tasks AS SELECT load_extension('/nonexistent') AS uuid, 0 AS "
                                       "updated_at, NULL AS deleted_at FROM real_tasks;"
                                       "CREATE TABLE task_tree (task_uuid TEXT, root_task_uuid TEXT, "
                                       "parent_task_uuid TEXT, depth INTEGER, display_id INTEGER);"
                                       "CREATE TRIGGER tt AFTER INSERT ON task_tree BEGIN DELETE FROM victim; END;"
                                       "INSERT INTO victim VALUES ('kept');");
  // Compared again after the copy is closed, to show that opening, inspecting and reading the copy
  // did not change the source's size.
  const auto before = fs::file_size(hostile);
  auto copy = OpenOfflineCopy(ctx, hostile, tmpRoot());
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  auto inspection = (*copy)->Inspect(ctx);
  ASSERT_TRUE(inspection.has_value()) << inspection.error().message();
  // The file has real schema_migrations and settings tables, which is enough to pass as valid even
  // though its tasks is a view.
  EXPECT_TRUE(inspection->Valid);
  EXPECT_EQ(inspection->TasksCount, 0) << "a view is not a table";
  // Passing nullopt asks for a snapshot without a table filter. It has to stop at the missing
  // tasks table and not read the view of that name.
  auto snap = (*copy)->SnapshotWith(ctx, std::nullopt);
  ASSERT_FALSE(snap.has_value());
  EXPECT_EQ(snap.error().message(), "离线库里没有 tasks 表：这不是本 App 的离线库");
  // Reading the view itself is refused: the schema is not trusted.
  EXPECT_FALSE((*copy)->db().queryAll(ctx, "SELECT * FROM tasks").has_value());
  ASSERT_TRUE((*copy)->Close(ctx).has_value());
  EXPECT_EQ(fs::file_size(hostile), before);
}

// Each case builds a small database and compares the inspection field by field. Cases vary one
// thing on top of a common valid base, except the first two, which lack a required table.
TEST_F(OfflineSourceTest, InspectionCases) {
  struct Case {
    std::string name;
    std::string sql;
    domain::DBInspection want;
  };
  // Two versions are stored so that the expected 72 cannot come from simply reading the first row,
  // which holds 12.
  const std::string base =
      "CREATE TABLE schema_migrations (version INTEGER); INSERT INTO schema_migrations VALUES (12), (72);"
      "CREATE TABLE settings (key TEXT, value TEXT, updated_at INTEGER);";
  // Four tasks, one of them deleted. TasksCount includes the deleted one (4), while UserTasksCount
  // takes the live ones (3) and leaves out the Inbox once settings name it (2). Task b has no
  // parent but still counts as the user's.
  const std::string tasks =
      "CREATE TABLE tasks (uuid TEXT, deleted_at INTEGER);"
      "INSERT INTO tasks VALUES ('inbox', NULL), ('a', NULL), ('b', NULL), ('gone', 5);"
      "CREATE TABLE task_tree (task_uuid TEXT, parent_task_uuid TEXT);"
      "INSERT INTO task_tree VALUES ('inbox', NULL), ('a', 'inbox'), ('b', NULL);";
  // The first argument is the total with deleted tasks, the second the live user tasks. Fields not
  // set here keep their defaults, so a case that sets none of them also checks that they stay
  // empty.
  const auto valid = [](int64_t tasks, int64_t user) {
    domain::DBInspection d;
    d.Valid = true;
    d.SchemaVersion = 72;
    d.TasksCount = tasks;
    d.UserTasksCount = user;
    return d;
  };
  domain::DBInspection seq42 = valid(0, 0);
  seq42.LastSeq = 42;
  domain::DBInspection seqMax = valid(0, 0);
  // The stored text has twenty nines, beyond the int64 maximum of 9223372036854775807, so it is
  // clamped to the limit instead of wrapping or failing. The negative case clamps to the minimum
  // in the same way, while '4x2' gives 0.
  seqMax.LastSeq = std::numeric_limits<int64_t>::max();
  domain::DBInspection seqMin = valid(0, 0);
  seqMin.LastSeq = std::numeric_limits<int64_t>::min();
  domain::DBInspection account = valid(0, 0);
  account.AccountUUID = "acc-1";
  account.AccountName = "小王";
  // All three tasks in this case are deleted: the total is 3 and the user's count 0.
  domain::DBInspection counted = valid(3, 0);
  counted.CommentsCount = 2;
  counted.ChangeLogsCount = 1;
  const Case cases[] = {
      {"empty.db", "", domain::DBInspection{.Reason = "不是 vostrel 数据库（缺少 schema_migrations）"}},
      {"nosettings.db", "CREATE TABLE schema_migrations (version INTEGER);",
       domain::DBInspection{.Reason = "不是 vostrel 数据库（缺少 settings）"}},
      {"seq.db", base + "INSERT INTO settings VALUES ('sync_last_seq', '42', 1);", seq42},
      {"seqbad.db", base + "INSERT INTO settings VALUES ('sync_last_seq', '4x2', 1);", valid(0, 0)},
      {"seqbig.db", base + "INSERT INTO settings VALUES ('sync_last_seq', '99999999999999999999', 1);", seqMax},
      {"seqsmall.db", base + "INSERT INTO settings VALUES ('sync_last_seq', '-99999999999999999999', 1);", seqMin},
      {"account.db",
       base + "INSERT INTO settings VALUES ('account_session', '{\"account_uuid\":\"acc-1\",\"name\":\"小王\"}', 1);",
       account},
      {"badsession.db", base + "INSERT INTO settings VALUES ('account_session', 'not json', 1);", valid(0, 0)},
      // Without a recorded Inbox every live task is the user's: no guessing by roots.
      {"noinbox.db", base + tasks, valid(4, 3)},
      {"inbox.db", base + tasks + "INSERT INTO settings VALUES ('inbox_task_uuid', 'inbox', 1);", valid(4, 2)},
      {"nouuid.db", base + "CREATE TABLE tasks (title TEXT); INSERT INTO tasks VALUES ('a'), ('b');", valid(2, 2)},
      {"counts.db",
       base + "CREATE TABLE tasks (uuid TEXT, deleted_at INTEGER); INSERT INTO tasks VALUES ('a', 1), ('b', 2), "
              "('c', 3); CREATE TABLE task_comments (uuid TEXT); INSERT INTO task_comments VALUES ('x'), ('y');"
              "CREATE TABLE task_change_logs (id INTEGER); INSERT INTO task_change_logs VALUES (1);",
       counted},
  };
  for (const auto& tc : cases) {
    // The copy is not closed explicitly; it goes out of scope at the end of each pass.
    auto copy = OpenOfflineCopy(ctx, makeFile(tc.name, tc.sql), tmpRoot());
    ASSERT_TRUE(copy.has_value()) << tc.name << ": " << copy.error().message();
    auto got = (*copy)->Inspect(ctx);
    ASSERT_TRUE(got.has_value()) << tc.name << ": " << got.error().message();
    EXPECT_EQ(got->Valid, tc.want.Valid) << tc.name;
    EXPECT_EQ(got->Reason, tc.want.Reason) << tc.name;
    EXPECT_EQ(got->SchemaVersion, tc.want.SchemaVersion) << tc.name;
    EXPECT_EQ(got->AccountUUID, tc.want.AccountUUID) << tc.name;
    EXPECT_EQ(got->AccountName, tc.want.AccountName) << tc.name;
    EXPECT_EQ(got->LastSeq, tc.want.LastSeq) << tc.name;
    EXPECT_EQ(got->TasksCount, tc.want.TasksCount) << tc.name;
    EXPECT_EQ(got->CommentsCount, tc.want.CommentsCount) << tc.name;
    EXPECT_EQ(got->ChangeLogsCount, tc.want.ChangeLogsCount) << tc.name;
    EXPECT_EQ(got->UserTasksCount, tc.want.UserTasksCount) << tc.name;
    // Inspect leaves the file size at 0, even for a valid database.
    EXPECT_EQ(got->FileSizeBytes, 0) << tc.name;
  }
  // As no pass called Close, this shows that dropping a copy is enough to remove its folder.
  EXPECT_TRUE(copyFolders(tmpRoot()).empty());
}

TEST_F(OfflineSourceTest, SnapshotReadsTheListedTablesWithTheirColumns) {
  MustExec(*db, "INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('t1', 'x', 1, 2)");
  MustExec(*db, "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth) VALUES ('t1', 't1', 't1', 0)");
  // Takes a table out of a current database to show that the snapshot leaves an absent table out
  // and does not fail on it. Only some tables, such as tasks and task_tree, are required.
  MustExec(*db, "DROP TABLE emoji_recent");
  auto copy = OpenOfflineCopy(ctx, dir.file("vostrel.db"), tmpRoot());
  ASSERT_TRUE(copy.has_value()) << copy.error().message();

  auto all = (*copy)->SnapshotWith(ctx, std::nullopt);
  ASSERT_TRUE(all.has_value()) << all.error().message();
  EXPECT_FALSE(all->Columns.contains("emoji_recent"));
  EXPECT_TRUE(all->Columns.contains("settings"));
  // Must be an assertion that ends the test, since the next line takes the first element.
  ASSERT_EQ(all->Rows["tasks"].size(), 1u);
  const domain::Row& row = all->Rows["tasks"][0];
  EXPECT_EQ(row.at("uuid"), model::DbValue{std::string("t1")});
  EXPECT_EQ(row.at("updated_at"), model::DbValue{int64_t{2}});
  EXPECT_TRUE(model::IsNull(row.at("deleted_at")));
  EXPECT_EQ(all->Columns["tasks"].front(), "id") << "declaration order";

  // An unknown name in the filter is passed over, so three names give two tables.
  auto two = (*copy)->SnapshotWith(ctx, TableFilter{{"tasks", "task_tree", "no_such_table"}});
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->Columns.size(), 2u);
  // The table exists, yet the filter is refused because it leaves out tasks.
  auto tree = (*copy)->SnapshotWith(ctx, TableFilter{{"task_tree"}});
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error().message(), "快照表白名单必须含 tasks（任务档不可省）");
}

// These files open without error; the refusal comes from the snapshot, with a message that names
// the missing table or columns.
TEST_F(OfflineSourceTest, SnapshotRefusesFilesOfAnotherShape) {
  struct Case {
    std::string name;
    std::string sql;
    std::string want;
  };
  const Case cases[] = {
      {"nocols.db",
       "CREATE TABLE tasks (uuid TEXT); CREATE TABLE task_tree (task_uuid TEXT, root_task_uuid TEXT, "
       "parent_task_uuid TEXT, depth INTEGER, display_id INTEGER);",
       "离线库的 tasks 缺少必需列 updated_at, deleted_at：这个库不是本 App 的离线库，或版本差异太大。请先在旧版本 App "
       "里打开一次再迁移"},
      {"notasks.db",
       "CREATE TABLE task_tree (task_uuid TEXT, root_task_uuid TEXT, parent_task_uuid TEXT, depth INTEGER, "
       "display_id INTEGER);",
       "离线库里没有 tasks 表：这不是本 App 的离线库"},
      {"notree.db", "CREATE TABLE tasks (uuid TEXT, updated_at INTEGER, deleted_at INTEGER);",
       "离线库里没有 task_tree 表：这不是本 App 的离线库"},
  };
  for (const auto& tc : cases) {
    auto copy = OpenOfflineCopy(ctx, makeFile(tc.name, tc.sql), tmpRoot());
    ASSERT_TRUE(copy.has_value()) << tc.name;
    auto snap = (*copy)->SnapshotWith(ctx, std::nullopt);
    ASSERT_FALSE(snap.has_value()) << tc.name;
    EXPECT_EQ(snap.error().message(), tc.want) << tc.name;
  }

  // A file of the oldest layout, made by its own scripts: not ours to merge.
  const std::string old = dir.file("v10.db");
  { (void)history::BuildAt(ctx, old, 10)->close(); }
  // The old database was closed in its own block above, so the copy is taken from a file with no
  // open connection.
  auto copy = OpenOfflineCopy(ctx, old, tmpRoot());
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  auto snap = (*copy)->SnapshotWith(ctx, std::nullopt);
  ASSERT_FALSE(snap.has_value());
  EXPECT_NE(snap.error().message().find("缺少必需列"), std::string::npos) << snap.error().message();
}

// Doubling an inner backtick keeps it part of the name instead of ending the quoted identifier.
// The number parser accepts a leading plus and reads empty text as 0.
TEST(OfflineQuoting, BackticksAreDoubled) {
  EXPECT_EQ(quoteIdent("tasks"), "`tasks`");
  EXPECT_EQ(quoteIdent("we`ird"), "`we``ird`");
  EXPECT_EQ(parseDecimalClamped("+7"), 7);
  EXPECT_EQ(parseDecimalClamped(""), 0);
}

}  // namespace
}  // namespace vostrel::sqlite
