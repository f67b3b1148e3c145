// The rebuild of old files and the opening of the main database around it:
// when it runs, what the copy carries over and repairs, how it refuses, and
// how an interrupted swap is recovered.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/rebuild.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/tag/tag_set.h"
#include "tests/core/domain/log_capture.h"
#include "tests/core/repository/sqlite/db/history/fixtures.h"
#include "tests/core/repository/sqlite/db/history/common.h"

namespace vostrel::sqlite::history {
namespace {

namespace fs = std::filesystem;


struct RebuildFixture : ::testing::Test {
  TempDir dir;
  FixedClock clock;
  base::Ctx ctx = clock.ctx();
  std::string path = dir.file("vostrel.db");
  Lines lines;

  RebuildOptions Options() {
    RebuildOptions o;
    o.box = std::make_shared<crypto::SecretBox>(dir.file("keys/secrets.key"));
    o.print = lines.printer();
    return o;
  }
  base::Status RunRebuild() { return rebuildIfNeeded(ctx, path, Options()); }
  // A file at `version` with the late data; `more` adds rows in its layout.
  void Make(int version, const std::function<void(Db&)>& more = {}) {
    auto db = BuildAt(ctx, path, version);
    FillV66(*db);
    if (more) more(*db);
    ASSERT_TRUE(db->close());
  }
  std::shared_ptr<Db> Reopen() { return testing::OpenOrDie(ctx, path); }
};

using Rebuild = RebuildFixture;

TEST_F(Rebuild, LeavesCurrentMissingAndInMemoryDatabasesAlone) {
  EXPECT_TRUE(RunRebuild()) << "a missing file without a backup is a new database";
  EXPECT_TRUE(dir.names().empty());
  EXPECT_TRUE(rebuildIfNeeded(ctx, ":memory:", Options()));
  EXPECT_TRUE(rebuildIfNeeded(ctx, "file::memory:?cache=shared", Options()));
  {
    auto db = testing::Migrated(ctx, path);
    ASSERT_TRUE(db->close());
  }
  // Reading the version of a WAL file may leave its side files; nothing else appears.
  auto files = [&] {
    std::vector<std::string> out;
    for (const auto& n : dir.names())
      if (!n.ends_with("-wal") && !n.ends_with("-shm")) out.push_back(n);
    return out;
  };
  const auto before = files();
  EXPECT_TRUE(RunRebuild());
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(lines.lines.empty());
}

TEST_F(Rebuild, ReadsTheVersionWithoutChangingTheFile) {
  Make(66);
  auto v = ReadSchemaVersion(ctx, path);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, 66);
  auto memory = ReadSchemaVersion(ctx, ":memory:");
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error().message(), "内存库没有文件可读版本（\":memory:\"）");
}

TEST_F(Rebuild, DeletedRowsStayDeletedWhateverFormTheirTimeHad) {
  Make(66, [](Db& db) {
    int n = 0;
    for (Value deleted : {Value{int64_t{1717000000000}}, Value{std::string("2024-01-01 00:00:00")},
                          Value{std::string("不是时间")}, Value{1717000000000.0}, Value{std::string("1717000000001")}})
      MustExec(db, "INSERT INTO tasks (uuid, title, created_at, updated_at, deleted_at) VALUES (?, 'gone', 1, 1, ?)",
               {"del-" + std::to_string(++n), deleted});
    MustExec(db,
             "INSERT INTO task_drafts (uuid, task_uuid, description, created_at, updated_at, deleted_at) VALUES "
             "('d1', 'del-1', '', 1, 1, 'garbage')");
    MustExec(db,
             "INSERT INTO task_comments (uuid, task_uuid, content, deleted, created_at, updated_at) VALUES "
             "('cm-gone', 'del-1', 'x', 1, 1, 1)");
  });
  ASSERT_TRUE(RunRebuild());
  auto db = Reopen();
  auto deletedAt = [&](int n) {
    return Text(*db, "SELECT deleted_at FROM tasks WHERE uuid = ?", {"del-" + std::to_string(n)});
  };
  EXPECT_EQ(deletedAt(1), "1717000000000");
  EXPECT_EQ(deletedAt(2), "1704067200000");
  EXPECT_EQ(deletedAt(3), std::to_string(kNow)) << "an unreadable time becomes the rebuild's now";
  EXPECT_EQ(deletedAt(4), "1717000000000");
  EXPECT_EQ(deletedAt(5), "1717000000001");
  EXPECT_EQ(Text(*db, "SELECT deleted_at FROM task_drafts WHERE uuid = 'd1'"), std::to_string(kNow));
  EXPECT_EQ(Text(*db, "SELECT deleted_at FROM task_comments WHERE uuid = 'cm-gone'"), std::to_string(kNow));
}

TEST_F(Rebuild, AChatMessageWithAnOddRoleArrivesAsTheUsers) {
  Make(66, [](Db& db) {
    MustExec(db, "PRAGMA ignore_check_constraints = 1");
    MustExec(db,
             "INSERT INTO chat_history (id, role, content, created_at) VALUES ('m-tool', 'tool', '{}', 1717000000000)");
    MustExec(db, "PRAGMA ignore_check_constraints = 0");
  });
  vostrel::testing::LogCapture logs;
  ASSERT_TRUE(RunRebuild());
  auto db = Reopen();
  EXPECT_EQ(Text(*db, "SELECT role || '/' || updated_at FROM chat_history WHERE uuid = 'm-tool'"),
            "user/1717000000000");
  EXPECT_EQ(logs.Count("rebuild: chat_history 里 role 不在新结构允许的三种之内，按 user 搬"), 1);
}

TEST_F(Rebuild, ATableMissingFromTheOldFileFailsAndLeavesNoTemporaryFiles) {
  Make(66, [](Db& db) { MustExec(db, "DROP TABLE task_emojis"); });
  auto st = RunRebuild();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "校验失败：旧库缺少表 task_emojis，未复制任何数据即无法校验");
  for (const auto& name : dir.names()) {
    EXPECT_EQ(name.find(".rebuild"), std::string::npos) << name;
    EXPECT_EQ(name.find(".pre-rebuild.bak"), std::string::npos) << name;
  }
  auto v = readSchemaVersion(ctx, path);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, 66) << "the old file stays where it was";
}

TEST_F(Rebuild, AnotherConnectionHoldingTheOldFileStopsTheSwap) {
  Make(66);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // A read transaction on the file as it is now: it keeps the log from being emptied.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT COUNT(*) FROM tasks;", nullptr, nullptr, nullptr), SQLITE_OK);
  auto st = RunRebuild();
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "checkpoint 旧库仍有写者持锁（busy=1）");
  EXPECT_FALSE(fs::exists(PreRebuildBackupPath(path)));
  EXPECT_FALSE(fs::exists(RebuildTempPath(path)));
  EXPECT_EQ(*readSchemaVersion(ctx, path), 66);
}

TEST_F(Rebuild, ASwapInterruptedBetweenItsRenamesIsRestoredAndRunAgain) {
  Make(66);
  fs::rename(path, PreRebuildBackupPath(path));
  std::ofstream(RebuildTempPath(path)) << "half-written";
  vostrel::testing::LogCapture logs;
  ASSERT_TRUE(RunRebuild());
  EXPECT_EQ(logs.Count("上次重建在换名中途中断，已把 .pre-rebuild.bak 还原为正式库"), 1);
  auto db = Reopen();
  EXPECT_EQ(*CurrentSchemaVersion(ctx, *db), kSchemaVersion);
  EXPECT_GT(Count(*db, "SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_FALSE(fs::exists(RebuildTempPath(path)));
}

TEST_F(Rebuild, AMissingDatabaseDoesNotBringBackAnOldOne) {
  Make(66);
  fs::rename(path, PreRebuildBackupPath(path));
  vostrel::testing::LogCapture logs;
  ASSERT_TRUE(RunRebuild());
  EXPECT_FALSE(fs::exists(path)) << "no interrupted rebuild is marked: the user's fresh start stays fresh";
  EXPECT_TRUE(fs::exists(PreRebuildBackupPath(path)));
  EXPECT_EQ(logs.Count("rebuild: 正式库不存在，旧的 .pre-rebuild.bak 不自动还原"), 1);
}

TEST_F(Rebuild, TheAssistantKeyStaysReadableWhenItCannotBeSealed) {
  Make(66, [](Db& db) {
    MustExec(db,
             "INSERT INTO ai_config (id, provider, api_key, model, updated_at) VALUES (1, 'kimi', 'sk-x', 'm', "
             "1717000000000)");
  });
  RebuildOptions o = Options();
  std::ofstream(dir.file("not-a-folder")) << "x";
  o.box = std::make_shared<crypto::SecretBox>(dir.file("not-a-folder/secrets.key"));
  ASSERT_TRUE(rebuildIfNeeded(ctx, path, o));
  auto db = Reopen();
  EXPECT_EQ(Text(*db, "SELECT value || '@' || updated_at FROM settings WHERE key = 'ai.api_key'"),
            "sk-x@1717000000000");
  EXPECT_EQ(Text(*db, "SELECT value FROM settings WHERE key = 'ai.provider'"), "kimi");
}

TEST(Open, RebuildsAnOldFileBeforeOpeningIt) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = dir.file("vostrel.db");
  {
    auto db = BuildAt(ctx, path, 66);
    FillV66(*db);
    ASSERT_TRUE(db->close());
  }
  vostrel::testing::LogCapture logs;
  auto db = Open(ctx, path);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(*CurrentSchemaVersion(ctx, **db), kSchemaVersion);
  EXPECT_EQ(logs.Count("schema rebuild done"), 1);
  EXPECT_TRUE(fs::exists(PreRebuildBackupPath(path)));
}

TEST(Open, AFileWhoseRebuildFailsIsNotOpened) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = dir.file("vostrel.db");
  {
    auto db = BuildAt(ctx, path, 66);
    FillV66(*db);
    MustExec(*db, "DROP TABLE task_emojis");
    ASSERT_TRUE(db->close());
  }
  auto db = Open(ctx, path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "schema rebuild: 校验失败：旧库缺少表 task_emojis，未复制任何数据即无法校验");
}

// A current file whose tag mirror lists tags its edges lack.
std::string MirrorOnly(const base::Ctx& ctx, const TempDir& dir, const std::string& fieldHLC) {
  const std::string path = dir.file("vostrel.db");
  auto db = testing::Migrated(ctx, path);
  MustExec(*db,
           "INSERT INTO tasks (uuid, title, created_at, updated_at, field_hlc, sync_state) VALUES ('t', 'x', 1, "
           "1, ?, 0)",
           {fieldHLC});
  MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES ('t', 'g1', 1), ('t', 'g2', 1)");
  MustExec(*db,
           "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, created_at, "
           "updated_at) VALUES ('task', 't', 'g3', NULL, 5, 1, 1)");
  EXPECT_TRUE(db->close());
  return path;
}

TEST(Open, BringsTaskTagEdgesInLineWithTheirMirror) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = MirrorOnly(ctx, dir, "{}");
  vostrel::testing::LogCapture logs;
  auto db = Open(ctx, path);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(Text(**db,
                 "SELECT group_concat(tag_uuid || ':' || (deleted_at IS NULL) || ':' || hlc_ms || '.' || "
                 "hlc_counter || '.' || hlc_node, ',') FROM (SELECT * FROM entity_tags ORDER BY tag_uuid)"),
            "g1:1:0.0.,g2:1:0.0.,g3:0:0.0.");
  EXPECT_EQ(Text(**db, "SELECT json_extract(field_hlc, '$.tag_uuids') || '/' || sync_state FROM tasks"), "0.0./0")
      << "local bookkeeping: the task does not become pending";
  EXPECT_EQ(logs.Count("tag mirror reconcile tasks=1"), 1);
  auto again = reconcileTaskTagEdges(ctx, **db);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

TEST(Open, AFailingTagRepairIsLoggedAndTheFileStillOpens) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = MirrorOnly(ctx, dir, "not json");
  vostrel::testing::LogCapture logs;
  auto db = Open(ctx, path);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(logs.Count("tag mirror reconcile failed"), 1);
  EXPECT_EQ(Count(**db, "SELECT COUNT(*) FROM entity_tags"), 1) << "the failed repair left every task as it was";
}

}  // namespace
}  // namespace vostrel::sqlite::history
