// The rebuild of old files and the opening of the main database around it:
// when it runs, what the copy carries over and repairs, how it refuses, and
// how an interrupted swap is recovered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/rebuild.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/db/upgrade_lock.h"
#include "core/repository/sqlite/tag/tag_set.h"
#include "tests/core/domain/log_capture.h"
#include "tests/core/repository/sqlite/db/history/fixtures.h"
#include "tests/core/repository/sqlite/db/history/common.h"
#include "tests/support/damaged_db.h"
#include "tests/support/fill_vfs.h"

namespace vostrel::sqlite::history {
namespace {

namespace fs = std::filesystem;


// Runs the rebuild and Open against real files in a temporary directory, then checks the data, the
// messages and which files are left. The fixture writes an old-version file, closes it, rebuilds
// it with its own key box and printer, and reopens the path to read the result. FillingDisk builds
// on it: it replays the whole upgrade from the same saved bytes while a write budget runs out or
// one file step fails. Those faults go through global hooks, so they must be reset before other
// code writes. The closing tests call Open, which runs the rebuild and the tag repair itself.
struct RebuildFixture : ::testing::Test {
  TempDir dir;
  FixedClock clock;
  // Members are initialised in declaration order, so clock has to stand above ctx and dir above
  // path.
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
    // The file must be closed before a rebuild starts: a connection with a write under way stops
    // the swap, as the test with a second connection shows.
    ASSERT_TRUE(db->close());
  }
  std::shared_ptr<Db> Reopen() { return testing::OpenOrDie(ctx, path); }
};

using Rebuild = RebuildFixture;

TEST_F(Rebuild, LeavesCurrentMissingAndInMemoryDatabasesAlone) {
  EXPECT_TRUE(RunRebuild()) << "a missing file without a backup is a new database";
  // Options() builds a SecretBox on each run, so an empty directory also shows that building one
  // leaves no key file or folder behind.
  EXPECT_TRUE(dir.names().empty());
  // Both spellings of an in-memory database count as success with nothing to do, since there is no
  // file to swap.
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

// Asking for the version of an in-memory database is an error here, whereas rebuildIfNeeded
// accepts the same name and returns success.
TEST_F(Rebuild, ReadsTheVersionWithoutChangingTheFile) {
  Make(66);
  auto v = ReadSchemaVersion(ctx, path);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, 66);
  auto memory = ReadSchemaVersion(ctx, ":memory:");
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error().message(), "内存库没有文件可读版本（\":memory:\"）");
}

// The old column could hold a deletion time as an integer, a date text, unreadable text, a real or
// digits in text. Each has to arrive as integer milliseconds and never as NULL, because NULL would
// bring the row back to life. The date text is read as UTC: 2024-01-01 00:00:00 becomes
// 1704067200000.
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
    // Old comments carry only a `deleted` flag and no time, so the rebuild has to supply one. It
    // uses its own now, not the row's updated_at, which is 1 here.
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
    // The old table has a CHECK on role too, so the odd row can only be planted while SQLite
    // ignores such constraints. The check is switched on again before the file is closed.
    MustExec(db, "PRAGMA ignore_check_constraints = 1");
    MustExec(db,
             "INSERT INTO chat_history (id, role, content, created_at) VALUES ('m-tool', 'tool', '{}', 1717000000000)");
    MustExec(db, "PRAGMA ignore_check_constraints = 0");
  });
  vostrel::testing::LogCapture logs;
  ASSERT_TRUE(RunRebuild());
  auto db = Reopen();
  // The old row was inserted without an updated_at; the new one takes its created_at,
  // 1717000000000.
  EXPECT_EQ(Text(*db, "SELECT role || '/' || updated_at FROM chat_history WHERE uuid = 'm-tool'"),
            "user/1717000000000");
  EXPECT_EQ(logs.Count("rebuild: chat_history 里 role 不在新结构允许的三种之内，按 user 搬"), 1);
}

// A table that is absent counts as a failed verification, not as an empty table, since otherwise
// its rows would be lost without notice. The failure comes before the swap, so neither the
// temporary file nor a backup may remain.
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
  // The raw SQLite API gives a second connection that shares nothing with the code under test,
  // like another program would.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // A write under way: the new file may not take the name while it could still commit.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM task_emojis;", nullptr, nullptr, nullptr), SQLITE_OK);
  // The delete is not committed, so these bytes are what the file must still hold after the
  // refused rebuild.
  const std::string before = vostrel::testing::FileBytes(path);
  auto st = RunRebuild();
  // Rolled back and closed before the first ASSERT, which would otherwise leave the function early
  // and leak the handle and its lock.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "checkpoint 旧库仍有写者持锁（busy=1）");
  EXPECT_FALSE(fs::exists(PreRebuildBackupPath(path)));
  EXPECT_FALSE(fs::exists(RebuildTempPath(path)));
  EXPECT_EQ(*readSchemaVersion(ctx, path), 66);
  EXPECT_EQ(vostrel::testing::FileBytes(path), before);
}

TEST_F(Rebuild, ASwapInterruptedBetweenItsRenamesIsRestoredAndRunAgain) {
  // This is the state between the two renames: the old file already bears the backup name and the
  // new one still has its temporary name. The temporary file's presence is what tells this case
  // from a database the user removed, which the next test covers. The content "half-written" shows
  // that the leftover is thrown away and not put in place.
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

// The same state as in the test before, but without the temporary file. The rebuild then reports
// success, logs why the backup stays where it is, and leaves the path free for a new database.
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
  // A regular file stands where the key's folder would have to be, so the key file below it cannot
  // be created and sealing fails.
  std::ofstream(dir.file("not-a-folder")) << "x";
  o.box = std::make_shared<crypto::SecretBox>(dir.file("not-a-folder/secrets.key"));
  ASSERT_TRUE(rebuildIfNeeded(ctx, path, o));
  auto db = Reopen();
  // The time comes from the ai_config row, so moving the value into settings does not make it look
  // newly edited.
  EXPECT_EQ(Text(*db, "SELECT value || '@' || updated_at FROM settings WHERE key = 'ai.api_key'"),
            "sk-x@1717000000000");
  EXPECT_EQ(Text(*db, "SELECT value FROM settings WHERE key = 'ai.provider'"), "kimi");
}

// ---- a disk that fills, or a rename or flush that fails, at any step of the upgrade.

// What SQLite itself says of the file (no Vostrel code): "ok" or the first complaint.
std::string IntegrityOf(const std::string& path) {
  sqlite3* db = nullptr;
  // Stays as it is when the file cannot be opened, so the comparison with "ok" fails with a
  // readable value.
  std::string out = "<unopened>";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK) {
      out = sqlite3_errmsg(db);
    } else if (sqlite3_step(s) == SQLITE_ROW) {
      // Copied into the string before the finalize below, which ends the life of SQLite's own
      // text.
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    } else {
      out = sqlite3_errmsg(db);
    }
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(s);
  }
  // Runs after a failed open as well, because SQLite usually hands out a handle even then, and
  // closing a null one does nothing.
  sqlite3_close(db);
  return out;
}

// One call of the file step gate as the recording run saw it: the operation and the bare file
// name, without the temporary directory.
struct FileStep {
  std::string op;
  std::string name;
};

// Replays the upgrade of one filled version 66 file under injected faults. `original` and `tasks`
// are taken once in SetUp and are the measure for every attempt: the path must hold either exactly
// those bytes or a finished upgrade with that many tasks.
class FillingDisk : public RebuildFixture {
 protected:
  void SetUp() override {
    {
      auto db = BuildFilled(ctx, path, 66);
      tasks = Count(*db, "SELECT COUNT(*) FROM tasks");
      ASSERT_TRUE(db->close());
    }
    // Read only after the connection is closed, so that the main file alone holds all the data and
    // Restore can recreate it from these bytes.
    original = vostrel::testing::FileBytes(path);
  }
  // The gates set below capture locals of the test by reference. Clearing the gate here covers an
  // ASSERT that leaves the test early, after which a later file step would call into dead
  // variables.
  void TearDown() override { setFileStepGate(nullptr); }

  // Clears the whole directory, including backups, side files and keys, so that no attempt sees
  // the leavings of the one before. The stream is a temporary and is flushed and closed at the end
  // of its statement.
  void Restore() {
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    std::ofstream(path, std::ios::binary) << original;
  }

  // The upgrade as the core's start runs it: the rebuild, then the migration to the end.
  base::Status Upgrade() {
    RebuildOptions o = Options();
    o.print = [](std::string_view) {};
    // A failed rebuild ends the attempt here; migrating the old file anyway would hide the state
    // the test wants to look at.
    if (auto s = rebuildIfNeeded(ctx, path, o); !s) return s;
    auto db = Db::Connect(path);
    if (!db) return base::Fail(db.error());
    MigrateOptions m;
    m.print = o.print;
    // The status is kept while the connection is closed, so the callers can then read the file's
    // bytes with no connection of this attempt open.
    auto st = migrate(ctx, **db, m);
    (void)(*db)->close();
    return st;
  }

  // The file at the path opens, SQLite finds nothing wrong in it, and it is the old file as it
  // was or the upgraded one with every task; nothing of the attempt is left beside it.
  void ExpectOldOrNew(const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(IntegrityOf(path), "ok");
    // Compared byte by byte: a file that differs at all from the old one has to pass as completely
    // upgraded, so a half-migrated file fails.
    const bool old = vostrel::testing::FileBytes(path) == original;
    if (!old) {
      EXPECT_EQ(vostrel::testing::RawInt(path, "SELECT MAX(version) FROM schema_migrations"), kSchemaVersion);
      EXPECT_EQ(vostrel::testing::RawInt(path, "SELECT COUNT(*) FROM tasks"), tasks);
    }
    // The backup's ".pre-rebuild.bak" does not contain ".rebuild" with its leading dot, so a kept
    // backup is allowed here and only temporary files are caught.
    for (const auto& name : dir.names()) EXPECT_EQ(name.find(".rebuild"), std::string::npos) << name;
  }

  // Then, with room again, the next start upgrades it.
  void ExpectUpgradesWithRoom(const std::string& when) {
    SCOPED_TRACE(when);
    // Both faults are lifted here, so the helper works after either kind of attempt.
    vostrel::testing::gFillBudget = INT64_MAX;
    setFileStepGate(nullptr);
    auto st = Upgrade();
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(vostrel::testing::RawInt(path, "SELECT MAX(version) FROM schema_migrations"), kSchemaVersion);
    EXPECT_EQ(vostrel::testing::RawInt(path, "SELECT COUNT(*) FROM tasks"), tasks);
    EXPECT_EQ(IntegrityOf(path), "ok");
  }

  int64_t tasks = 0;
  std::string original;
};

// A first run without a limit measures how much the upgrade writes; the loop then repeats it with
// 40 budgets below that total.
TEST_F(FillingDisk, RunningOutAtAnyWriteLeavesTheOldFileOrTheNewOneNeverAThird) {
  vostrel::testing::FillByDefault filling;
  vostrel::testing::gFillWritten = 0;
  ASSERT_TRUE(Upgrade());
  const int64_t total = vostrel::testing::gFillWritten;
  ASSERT_GT(total, 0);

  // The budget runs out at points spread over everything the upgrade writes; every fifth time
  // the next start with room again is tried too.
  constexpr int kPoints = 40;
  int failed = 0;
  for (int i = 0; i < kPoints; ++i) {
    // Multiplying before dividing keeps the points evenly spread: i = 0 allows no write at all, i
    // = 20 half of the total and i = 39 about 97 percent of it.
    const int64_t budget = total * i / kPoints;
    Restore();
    vostrel::testing::gFillBudget = budget;
    const auto st = Upgrade();
    // Lifted before any check, so that the checks themselves do not run into the full disk.
    vostrel::testing::gFillBudget = INT64_MAX;
    if (st) continue;
    ++failed;
    ExpectOldOrNew("budget " + std::to_string(budget) + ": " + st.error().message());
    // True for failures 1, 6, 11 and so on, which keeps the number of extra full upgrades to at
    // most eight.
    if (failed % 5 == 1) ExpectUpgradesWithRoom("budget " + std::to_string(budget));
  }
  // Guards the test itself: if 20 or fewer of the 40 budgets made the upgrade fail, the loop would
  // have examined too little.
  EXPECT_GT(failed, kPoints / 2);
}

TEST_F(FillingDisk, ARenameOrAFlushThatFailsLeavesTheOldFileOrTheNewOne) {
  std::vector<FileStep> steps;
  setFileStepGate([&](std::string_view op, const std::string& p) {
    steps.push_back({std::string(op), fs::path(p).filename().string()});
    // Zero lets the step go ahead; any other value is the errno it fails with.
    return 0;
  });
  ASSERT_TRUE(Upgrade());
  setFileStepGate(nullptr);
  bool sawSwap = false;
  for (const auto& s : steps) sawSwap = sawSwap || (s.op == "rename" && s.name == "vostrel.db");
  ASSERT_TRUE(sawSwap) << "the new file takes the old one's name in one rename";

  for (size_t i = 0; i < steps.size(); ++i) {
    Restore();
    size_t seen = 0;
    // Exactly one step fails in each attempt, the one with index i; steps after it, clean-up
    // included, work again. Odd indexes fail with EIO, even ones with ENOSPC. As each attempt
    // starts from the same bytes, steps[i] names the step that failed.
    setFileStepGate([&](std::string_view, const std::string&) { return seen++ == i ? (i % 2 ? EIO : ENOSPC) : 0; });
    const auto st = Upgrade();
    setFileStepGate(nullptr);
    const std::string when = steps[i].op + " " + steps[i].name + (st ? "" : ": " + st.error().message());
    // Checked even when the upgrade succeeded, because a failing step may be one the upgrade can
    // do without.
    ExpectOldOrNew(when);
    ExpectUpgradesWithRoom(when);
  }
}

TEST(UpgradeLock, ASecondTakerWaitsItsBoundThenSaysAnotherProgramIsUpgrading) {
  TempDir dir;
  const std::string path = dir.file("vostrel.db");
  // The desktop's instance lock on the same file does not stop its own core's upgrade.
  const int instance = ::open((path + ".lock").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(instance, 0);
  // A flock belongs to one open of the file, so it would also block a second open within this
  // process. That Take succeeds below shows it does not wait for this lock.
  ASSERT_EQ(::flock(instance, LOCK_EX | LOCK_NB), 0);
  auto first = UpgradeLock::Take(path, std::chrono::milliseconds(0));
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);

  // The steady clock cannot jump, so the measured wait is real even if the system time is changed.
  const auto started = std::chrono::steady_clock::now();
  auto second = UpgradeLock::Take(path, std::chrono::milliseconds(300));
  ASSERT_FALSE(second);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300)) << "it waited";
  EXPECT_TRUE(second.error().is(ErrUpgradeBusy));
  EXPECT_EQ(second.error().code(), kUpgradeBusyCode);
  // The bound was 300 ms, yet the message says 1 second: the wait is shown in whole seconds and
  // not as 0.
  EXPECT_EQ(second.error().message(), "另一个程序正在升级数据文件 " + path + "，等了 1 秒仍未完成；请等它完成后重试");

  // Dropping the handle is what frees the lock, so the next Take succeeds without any waiting.
  first->reset();
  auto third = UpgradeLock::Take(path, std::chrono::milliseconds(0));
  ASSERT_TRUE(third);
  EXPECT_NE(*third, nullptr) << "free again once the first is done";
  ::close(instance);
}

// Open alone takes a version 66 file to the current version, with no call to the migration, and
// the backup is kept after success.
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

// A damaged page in an old file stops its upgrade as damage, before anything is written.
TEST(Open, ADamagedOldFileIsRefusedAsDamagedAndLeftAsItWas) {
  for (const int version : {10, 40, 66}) {
    SCOPED_TRACE(version);
    // A new directory for each version, so the check for leftovers sees only this version's files.
    TempDir dir;
    FixedClock clock;
    const auto ctx = clock.ctx();
    const std::string path = dir.file("vostrel.db");
    {
      auto db = BuildFilled(ctx, path, version);
      ASSERT_TRUE(db->close());
    }
    vostrel::testing::ApplyDamage(path, vostrel::testing::Damage::randomPage);
    const std::string before = vostrel::testing::FileBytes(path);
    auto db = Open(ctx, path);
    ASSERT_FALSE(db);
    EXPECT_TRUE(db.error().is(ErrDamagedDB)) << db.error().message();
    EXPECT_EQ(db.error().code(), kDamagedCode) << db.error().message();
    // The word for "disk" must not appear: damage in the file should not be reported like a full
    // or failing disk.
    EXPECT_EQ(db.error().message().find("磁盘"), std::string::npos) << db.error().message();
    EXPECT_EQ(vostrel::testing::FileBytes(path), before);
    for (const auto& name : dir.names()) EXPECT_EQ(name.find(".rebuild"), std::string::npos) << name;
  }
}

// Open passes the rebuild's error on with a "schema rebuild: " prefix and gives out no connection,
// so nothing can write to the old layout.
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
  // The mirror lists g1 and g2 while the only live edge is g3. The repair therefore has two edges
  // to add and one to remove.
  MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES ('t', 'g1', 1), ('t', 'g2', 1)");
  MustExec(*db,
           "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, created_at, "
           "updated_at) VALUES ('task', 't', 'g3', NULL, 5, 1, 1)");
  // An EXPECT because ASSERT returns without a value, which a function returning a string does not
  // allow.
  EXPECT_TRUE(db->close());
  return path;
}

// The mirror wins over the edges: g1 and g2 become live, and g3 is marked deleted. Each edge reads
// tag:live:ms.counter.node, and all get the zero stamp, even g3, which had hlc_ms 5.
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
  // A second pass finds nothing to change, so running it at each start does not rewrite tasks.
  auto again = reconcileTaskTagEdges(ctx, **db);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

// The task's field_hlc is not JSON, which makes the repair fail. Open logs that and still returns
// the database, because a wrong tag list is no reason to keep the user out of the data.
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
