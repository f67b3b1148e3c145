/*
 * Exercises the life of the local SQLite file that takes chat and navigation tables out of the
 * main database: deriving its path, moving stale or damaged files aside, building its schema from
 * the main one, and moving rows across. The path and file tests run on plain temp files, while the
 * LocalDb fixture starts from a migrated main database. There the order matters: open the local
 * file, ensure its schema, then move rows, a sequence that OpenLocalDatabase covers in one call. A
 * fixed clock makes the timestamps in renamed files predictable.
 */
#include "core/repository/sqlite/db/local.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "tests/core/repository/sqlite/testdb.h"
#include "tests/core/repository/sqlite/db/common.h"

namespace vostrel::sqlite {
namespace {

using testing::Count;
using testing::FixedClock;
using testing::MustExec;
using testing::TempDir;


// The "_local" suffix goes before the extension of the last path component, so the dot in
// "/data.d/vostrel" is not taken for one. A URI keeps its query after the new name. Empty and
// ":memory:" inputs come back unchanged.
TEST(LocalPath, TheLocalFileSitsBesideTheMainOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/.vostrel/vostrel.db", "/home/u/.vostrel/vostrel_local.db"},
      {"/data/vostrel", "/data/vostrel_local"},
      {"/data.d/vostrel", "/data.d/vostrel_local"},
      {"vostrel-sync-ab.db", "vostrel-sync-ab_local.db"},
      {"file:/data/v.db?mode=rwc&cache=shared", "file:/data/v_local.db?mode=rwc&cache=shared"},
      {"file:/data.d/v", "file:/data.d/v_local"},
      {"", ""},
      {":memory:", ":memory:"},
  };
  for (const auto& [main, local] : cases) EXPECT_EQ(LocalDBPath(kCtx, main), local) << main;
}

// Normalising drops the "file:" prefix and the query, then cleans the path by its text:
// "/a//b/./c_local.db" becomes "/a/b/c_local.db". With mode=memory the path is still returned, and
// only the flag tells that no file is behind it.
TEST(LocalPath, NormalisingUnwrapsUrisAndSpotsMemory) {
  struct Case {
    const char* in;
    const char* path;
    bool memory;
  } cases[] = {
      {"/a/b_local.db", "/a/b_local.db", false},
      {":memory:", ":memory:", true},
      {"file:/a//b/./c_local.db?cache=shared", "/a/b/c_local.db", false},
      {"file::memory:?cache=shared", ":memory:", true},
      {"file:/a/x.db?cache=shared&mode=memory", "/a/x.db", true},
      {"file:rel/../y.db", "y.db", false},
  };
  for (const auto& c : cases) {
    const NormalizedPath n = normalizeLocalPath(kCtx, c.in);
    EXPECT_EQ(n.path, c.path) << c.in;
    EXPECT_EQ(n.inMemory, c.memory) << c.in;
  }
}

void MakeLocalFile(const std::string& path, int version) {
  auto db = Db::Connect(path);
  ASSERT_TRUE(db);
  MustExec(**db, "CREATE TABLE chat_session (id INTEGER PRIMARY KEY)");
  MustExec(**db, fmt::format("PRAGMA user_version = {}", version));
}

TEST(LocalStale, AnOlderLayoutIsMovedAsideWithItsSideFiles) {
  TempDir dir;
  FixedClock clock;
  // A name a URI would cut at "?" and "#".
  const std::string path = dir.file("v?mode=rw#1%_local.db");
  MakeLocalFile(path, 1);
  std::ofstream(path + "-wal");
  std::ofstream(path + "-shm");

  auto moved = ResetStaleLocalDB(clock.ctx(), path);
  ASSERT_TRUE(moved) << moved.error().message();
  // The suffix follows the whole file name and comes before "-wal" or "-shm". SQLite finds side
  // files by appending those endings to the database name, so the moved set still belongs
  // together.
  const std::string target = path + ".stale-1718000000000";
  EXPECT_EQ(*moved, target);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"v?mode=rw#1%_local.db.stale-1718000000000",
                                                   "v?mode=rw#1%_local.db.stale-1718000000000-shm",
                                                   "v?mode=rw#1%_local.db.stale-1718000000000-wal"}));
  // Nothing there, nothing to do.
  EXPECT_EQ(*ResetStaleLocalDB(clock.ctx(), path), "");
  EXPECT_EQ(*ResetStaleLocalDB(clock.ctx(), ":memory:"), "");
}

TEST(LocalStale, CurrentAndNewerFilesAreNotStale) {
  TempDir dir;
  // 2 is the version EnsureLocalSchema writes and 3 is newer than that. Neither counts as stale,
  // which the empty result shows.
  for (int version : {2, 3}) {
    const std::string path = dir.file(fmt::format("v{}.db", version));
    MakeLocalFile(path, version);
    EXPECT_EQ(*ResetStaleLocalDB(kCtx, path), "");
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

TEST(LocalSelfHeal, MovesWhatExistsAndRefusesMemory) {
  TempDir dir;
  FixedClock clock;
  EXPECT_EQ(*SelfHealLocal(clock.ctx(), dir.file("none.db")), "");
  // Memory is recognised through the URI form too, and the error quotes the input as given, not
  // its normalised form.
  auto mem = SelfHealLocal(clock.ctx(), "file::memory:");
  ASSERT_FALSE(mem);
  EXPECT_EQ(mem.error().message(), "内存库无法自愈（\"file::memory:\"）");
  EXPECT_EQ(SelfHealLocal(clock.ctx(), "").error().message(), "本地库路径为空，无法自愈（\"\"）");

  std::ofstream(dir.file("x.db")) << "junk";
  std::ofstream(dir.file("x.db-wal")) << "junk";
  EXPECT_EQ(*SelfHealLocal(clock.ctx(), dir.file("x.db")), dir.file("x.db.corrupt-1718000000000"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"x.db.corrupt-1718000000000", "x.db.corrupt-1718000000000-wal"}));
}

// Members are destroyed in reverse order, so main_ drops its connection before dir_ goes away.
class LocalDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // This name makes the derived local path "vostrel_local.db", the same file OpenLocalOrDie
    // opens.
    mainPath_ = dir_.file("vostrel.db");
    main_ = testing::Migrated(clock_.ctx(), mainPath_);
  }
  // Opening creates no tables, so a test can plant its own before EnsureLocalSchema. EXPECT is
  // used because gtest's ASSERT macros need a function returning void.
  std::shared_ptr<Db> OpenLocalOrDie() {
    auto local = OpenLocal(kCtx, dir_.file("vostrel_local.db"));
    EXPECT_TRUE(local);
    return *local;
  }
  TempDir dir_;
  FixedClock clock_;
  std::string mainPath_;
  std::shared_ptr<Db> main_;
};

TEST_F(LocalDb, EnsureMakesEveryLocalTableWithItsIndexesFromTheMainDefinitions) {
  auto local = OpenLocalOrDie();
  ASSERT_TRUE(EnsureLocalSchema(kCtx, *local, *main_));
  EXPECT_EQ(Count(*local, "PRAGMA user_version"), 2);
  // SQLite creates sqlite_sequence itself for AUTOINCREMENT tables, so it is left out of the
  // count.
  EXPECT_EQ(Count(*local, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"), 10);
  EXPECT_EQ(Count(*local, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_msg_box_unread'"), 1);
  EXPECT_EQ(Count(*local, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_chat_history_session'"), 1);
  EXPECT_EQ(*local->scalar<std::string>(kCtx, "PRAGMA journal_mode"), "wal");
  // Running it again changes nothing.
  ASSERT_TRUE(EnsureLocalSchema(kCtx, *local, *main_));
}

TEST_F(LocalDb, MissingColumnsAreAddedUnlessNotNullWithoutDefault) {
  auto local = OpenLocalOrDie();
  // The table already has the NOT NULL columns that could not be added later; what is missing can
  // go through ADD COLUMN.
  MustExec(*local,
           "CREATE TABLE chat_session (id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, created_at "
           "INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  ASSERT_TRUE(EnsureLocalSchema(kCtx, *local, *main_));
  EXPECT_EQ(Count(*local,
                  "SELECT COUNT(*) FROM pragma_table_info('chat_session') WHERE name IN ('title', "
                  "'share_card', 'deleted_at')"),
            3);

  auto other = OpenLocal(kCtx, dir_.file("other_local.db"));
  // With only id present, uuid has to be added. SQLite refuses to add a NOT NULL column without a
  // default, so the whole call fails and names that column.
  MustExec(**other, "CREATE TABLE chat_session (id INTEGER PRIMARY KEY)");
  auto st = EnsureLocalSchema(kCtx, **other, *main_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "本地补列 chat_session.uuid：主库是 NOT NULL 但没有默认值，无法 ADD COLUMN");
}

TEST_F(LocalDb, AFileFromANewerReleaseIsLeftUntouchedAndTheLogsStayInTheMainDatabase) {
  const std::string local = dir_.file("vostrel_local.db");
  MakeLocalFile(local, 3);
  // This row would vanish from main if the move ran in spite of the newer local file.
  MustExec(*main_, "INSERT INTO navigation_logs (uuid, event_type, created_at) VALUES ('n', 'action', 1)");

  const LocalDatabase opened = OpenLocalDatabase(clock_.ctx(), mainPath_, *main_);
  EXPECT_EQ(opened.db, nullptr);
  EXPECT_EQ(opened.path, local);
  // A newer version must not be treated as damage, or self-healing would rename a good file.
  for (const auto& n : dir_.names()) EXPECT_EQ(n.find(".corrupt-"), std::string::npos) << n;
  // Opened read-only so that the check itself cannot alter the file. The single table is the one
  // MakeLocalFile made.
  auto raw = Db::Connect(local, {.readOnly = true});
  EXPECT_EQ(Count(**raw, "PRAGMA user_version"), 3);
  EXPECT_EQ(Count(**raw, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 1);
  EXPECT_EQ(Count(*main_, "SELECT COUNT(*) FROM navigation_logs"), 1);
}

TEST_F(LocalDb, ADamagedFileIsMovedAsideAndANewOneMade) {
  const std::string local = dir_.file("vostrel_local.db");
  // These bytes lack the SQLite header, so the file cannot be read as a database. The temporary
  // stream closes at the end of the statement, which flushes the bytes before the open.
  std::ofstream(local) << std::string(8192, 'x');
  const LocalDatabase opened = OpenLocalDatabase(clock_.ctx(), mainPath_, *main_);
  ASSERT_NE(opened.db, nullptr);
  EXPECT_TRUE(std::filesystem::exists(local + ".corrupt-1718000000000"));
  EXPECT_EQ(Count(*opened.db, "PRAGMA user_version"), 2);
}

// Session 1 owns h1 and h2, session 2 owns h3. Navigation rows are n0, n1 and so on, with
// created_at equal to the index; later tests rely on these exact ids and uuids.
void FillMain(Db& main, int navRows) {
  MustExec(main,
           "INSERT INTO chat_session (id, uuid, title, created_at, updated_at) VALUES (1, 's1', 'a', 1, 1), "
           "(2, 's2', 'b', 1, 1)");
  MustExec(main,
           "INSERT INTO chat_history (id, uuid, role, content, session_id, created_at, updated_at) VALUES "
           "(1, 'h1', 'user', 'hi', 1, 1, 1), (2, 'h2', 'assistant', 'yo', 1, 2, 2), (3, 'h3', 'user', 'x', "
           "2, 3, 3)");
  ASSERT_TRUE(main.transaction(kCtx, [&](Tx& tx) -> base::Status {
    for (int i = 0; i < navRows; ++i)
      MustExec(tx,
               "INSERT INTO navigation_logs (uuid, event_type, route, created_at) VALUES (?, 'page_enter', '/t', ?)",
               {fmt::format("n{}", i), i});
    return {};
  }));
}

// The result points into r, so r must outlive it. A table without a stat yields an empty static
// one.
const TableMoveStat& StatOf(const MoveResult& r, std::string_view table) {
  for (const auto& s : r.stats)
    if (s.Table == table) return s;
  static TableMoveStat none;
  return none;
}

TEST_F(LocalDb, RowsMoveOverInBatchesAndASecondRunFindsNothing) {
  FillMain(*main_, 1203);
  const LocalDatabase opened = OpenLocalDatabase(clock_.ctx(), mainPath_, *main_);
  ASSERT_NE(opened.db, nullptr);
  EXPECT_TRUE(opened.deletedFromMain);
  ASSERT_EQ(opened.moved.size(), 10u);
  for (const auto& s : opened.moved) EXPECT_EQ(s.Err, "") << s.Table;
  EXPECT_EQ(Count(*main_, "SELECT COUNT(*) FROM navigation_logs"), 0);
  EXPECT_EQ(Count(*main_, "SELECT COUNT(*) FROM chat_history"), 0);
  EXPECT_EQ(Count(*main_, "SELECT COUNT(*) FROM chat_session"), 0);
  EXPECT_EQ(Count(*opened.db, "SELECT COUNT(*) FROM navigation_logs"), 1203);
  EXPECT_EQ(Count(*opened.db, "SELECT group_concat(uuid) = 'h1,h2,h3' FROM chat_history"), 1);
  // Messages h1 and h2 still point at session 1, so ids survive the move and links between tables
  // hold.
  EXPECT_EQ(Count(*opened.db, "SELECT COUNT(*) FROM chat_history WHERE session_id = 1"), 2);

  const MoveResult again = MoveLocalTables(kCtx, *main_, *opened.db);
  EXPECT_FALSE(again.deletedAny);
  for (const auto& s : again.stats) {
    EXPECT_EQ(s.Rows + s.Inserted + s.Deleted, 0) << s.Table;
    EXPECT_EQ(s.Err, "") << s.Table;
  }
}

TEST_F(LocalDb, RowsAlreadyCopiedBeforeAnInterruptionAreOnlyDeleted) {
  FillMain(*main_, 3);
  auto local = OpenLocalOrDie();
  ASSERT_TRUE(EnsureLocalSchema(kCtx, *local, *main_));
  // The same ids and uuids FillMain produced, as if the copy had finished but the delete from main
  // had not. The move then reports 3 rows, 0 inserted and 3 deleted.
  MustExec(*local,
           "INSERT INTO navigation_logs (id, uuid, event_type, route, created_at) VALUES "
           "(1, 'n0', 'page_enter', '/t', 0), (2, 'n1', 'page_enter', '/t', 1), (3, 'n2', 'page_enter', '/t', 2)");
  const MoveResult r = MoveLocalTables(kCtx, *main_, *local);
  const TableMoveStat& nav = StatOf(r, "navigation_logs");
  EXPECT_EQ(nav.Rows, 3);
  EXPECT_EQ(nav.Inserted, 0);
  EXPECT_EQ(nav.Deleted, 3);
  EXPECT_EQ(nav.Err, "");
}

// Main has id 2 as s2 while the local file has it as "other". If the messages moved anyway, h3
// with session_id 2 would end up under the wrong session. So chat_history is skipped with Rows at
// 0, its error repeats the parent's conflict, and both sessions stay in main beside their
// messages.
TEST_F(LocalDb, AConflictingRowStaysAndItsChildTableWaitsForTheParent) {
  FillMain(*main_, 0);
  auto local = OpenLocalOrDie();
  ASSERT_TRUE(EnsureLocalSchema(kCtx, *local, *main_));
  // The local file already uses id 2 for another session.
  MustExec(*local, "INSERT INTO chat_session (id, uuid, title, created_at, updated_at) VALUES (2, 'other', 'z', 1, 1)");

  const MoveResult r = MoveLocalTables(kCtx, *main_, *local);
  const TableMoveStat& sessions = StatOf(r, "chat_session");
  EXPECT_FALSE(sessions.Err.empty());
  EXPECT_EQ(sessions.Rows, 2);
  const TableMoveStat& history = StatOf(r, "chat_history");
  EXPECT_TRUE(history.Err.starts_with("父表 chat_session 没通过校验，整张跳过")) << history.Err;
  EXPECT_NE(history.Err.find(R"(id=2 本地 uuid="other" ≠ 主库 uuid="s2")"), std::string::npos) << history.Err;
  EXPECT_EQ(history.Rows, 0);
  EXPECT_EQ(Count(*main_, "SELECT COUNT(*) FROM chat_history"), 3);
  EXPECT_EQ(Count(*main_, "SELECT COUNT(*) FROM chat_session"), 2);
  EXPECT_EQ(Count(*local, "SELECT COUNT(*) FROM chat_history"), 0);
}

// Here the parent passes: s1 matches its local copy and s2 is free to be copied. Only message id 1
// clashes, so h2 and h3 move, h1 stays in main and the local "mine" is not overwritten.
TEST_F(LocalDb, AMismatchedChildRowIsNeitherMovedNorDeleted) {
  FillMain(*main_, 0);
  auto local = OpenLocalOrDie();
  ASSERT_TRUE(EnsureLocalSchema(kCtx, *local, *main_));
  MustExec(*local, "INSERT INTO chat_session (id, uuid, title, created_at, updated_at) VALUES (1, 's1', 'a', 1, 1)");
  MustExec(*local,
           "INSERT INTO chat_history (id, uuid, role, content, session_id, created_at, updated_at) VALUES "
           "(1, 'mine', 'user', 'x', 1, 1, 1)");
  const MoveResult r = MoveLocalTables(kCtx, *main_, *local);
  const TableMoveStat& history = StatOf(r, "chat_history");
  EXPECT_NE(history.Err.find(R"(id=1 本地 uuid="mine" ≠ 主库 uuid="h1")"), std::string::npos) << history.Err;
  EXPECT_EQ(history.Deleted, 2);
  EXPECT_EQ(*main_->scalar<std::string>(kCtx, "SELECT group_concat(uuid) FROM chat_history"), "h1");
  EXPECT_EQ(
      *local->scalar<std::string>(kCtx, "SELECT group_concat(uuid) FROM (SELECT uuid FROM chat_history ORDER BY id)"),
      "mine,h2,h3");
}

TEST_F(LocalDb, TheStoreReportsFileSizes) {
  auto local = OpenLocalOrDie();
  ASSERT_TRUE(EnsureLocalSchema(kCtx, *local, *main_));
  const LocalStore store = NewLocalStore(kCtx, local, dir_.file("vostrel_local.db"));
  auto [file, wal] = store.FileBytes(kCtx);
  // The sizes are summed because in WAL mode fresh pages may still sit in the log rather than the
  // main file.
  EXPECT_GE(file + wal, 4096);
  // A store with no database and no file on disk reports zero sizes instead of failing.
  const LocalStore missing = NewLocalStore(kCtx, nullptr, dir_.file("nothing.db"));
  EXPECT_EQ(missing.FileBytes(kCtx), (std::pair<int64_t, int64_t>{0, 0}));
}

}  // namespace
}  // namespace vostrel::sqlite
