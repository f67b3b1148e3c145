#include "core/repository/sqlite/db/open.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/core/repository/sqlite/testdb.h"
#include "tests/core/repository/sqlite/db/common.h"

namespace vostrel::sqlite {
namespace {

using testing::MustExec;
using testing::TempDir;


// Dereferences the result unchecked, so the query must succeed and yield a value; the same holds
// for Int.
std::string Text(Db& db, const std::string& sql) {
  return *db.scalar<std::string>(kCtx, sql);
}
int64_t Int(Db& db, const std::string& sql) {
  return *db.scalar<int64_t>(kCtx, sql);
}

TEST(OpenDB, NewFileGetsWalForeignKeysBusyTimeoutAndTheTempFolder) {
  TempDir dir;
  const std::string path = dir.file("vostrel.db");
  auto db = openDB(kCtx, path, true);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(Text(**db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Int(**db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Int(**db, "PRAGMA busy_timeout"), 5000);
  const std::string tmp = (dir.path() / "tmp").string();
  EXPECT_TRUE(std::filesystem::is_directory(tmp));
  EXPECT_EQ(Text(**db, "PRAGMA temp_store_directory"), tmp);
}

TEST(OpenDB, AFileWithTablesKeepsItsJournalMode) {
  TempDir dir;
  const std::string path = dir.file("old.db");
  {
    auto raw = Db::Connect(path);
    ASSERT_TRUE(raw);
    MustExec(**raw, "PRAGMA journal_mode = DELETE");
    MustExec(**raw, "CREATE TABLE t (x)");
  }
  auto db = openDB(kCtx, path, false);
  ASSERT_TRUE(db);
  EXPECT_EQ(Text(**db, "PRAGMA journal_mode"), "delete");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tmp"));
}

TEST(OpenDB, InMemoryOpensWithPragmasButNoWalNorTempFolder) {
  auto db = openDB(kCtx, ":memory:", true);
  ASSERT_TRUE(db);
  EXPECT_EQ(Text(**db, "PRAGMA journal_mode"), "memory");
  EXPECT_EQ(Int(**db, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(Int(**db, "PRAGMA foreign_keys"), 1);
}

TEST(OpenDB, AQuoteInTheFolderNameStillGetsTheTempFolder) {
  TempDir dir;
  const auto folder = dir.path() / "it's mine";
  std::filesystem::create_directory(folder);
  auto db = openDB(kCtx, (folder / "v.db").string(), true);
  ASSERT_TRUE(db);
  EXPECT_EQ(Text(**db, "PRAGMA temp_store_directory"), (folder / "tmp").string());
}

TEST(OpenDB, PathsAreTakenLiterallyNotAsUris) {
  TempDir dir;
  // Characters a URI would read as query, fragment or escape.
  const std::string path = dir.file("a?mode=ro#x%41.db");
  auto db = openDB(kCtx, path, false);
  ASSERT_TRUE(db) << db.error().message();
  MustExec(**db, "CREATE TABLE t (x)");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(dir.names().front(), "a?mode=ro#x%41.db");
}

TEST(OpenDB, SnapshotWalSwitchesACopyToWal) {
  TempDir dir;
  const std::string path = dir.file("copy.db");
  {
    auto raw = Db::Connect(path);
    MustExec(**raw, "PRAGMA journal_mode = DELETE");
    MustExec(**raw, "CREATE TABLE t (x)");
  }
  ASSERT_TRUE(SnapshotWAL(kCtx, path));
  // WAL mode is recorded in the database file itself, so a fresh connection sees it.
  auto raw = Db::Connect(path);
  EXPECT_EQ(Text(**raw, "PRAGMA journal_mode"), "wal");
}

TEST(DefaultDBPath, LivesInTheHomeFolderAndIsEmptyWithoutOne) {
  const char* old = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DefaultDBPath(kCtx), "/home/someone/.vostrel/vostrel.db");
  unsetenv("HOME");
  EXPECT_EQ(DefaultDBPath(kCtx), "");
  // If HOME was unset at the start, the unsetenv above already leaves it that way.
  if (old) setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace vostrel::sqlite
