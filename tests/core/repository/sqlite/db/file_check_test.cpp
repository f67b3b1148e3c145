/*
 * Checks how an unusable database file is recognised and refused, and that it keeps its bytes.
 * Apart from the migration test, which builds its own file, the cases start from one good database
 * made once, copied into a fresh folder and damaged there, so the bytes before and after can be
 * compared. The tests move from refusal at the open, through the marks that remember a check's
 * result for one state of the file, to a connection that turns down writes once damage has been
 * met. The last one runs an upgrade on a disk of growing size and looks for the backup wherever it
 * stops.
 */
#include "core/repository/sqlite/db/file_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/schema.h"
#include "tests/core/repository/sqlite/testdb.h"
#include "tests/support/damaged_db.h"
#include "tests/support/fill_vfs.h"

namespace vostrel::sqlite {
namespace {

using testing::FixedClock;
using testing::TempDir;
using vostrel::testing::ApplyDamage;
using vostrel::testing::Damage;
using vostrel::testing::FileBytes;
using vostrel::testing::Snapshot;

// A closed, checkpointed database at the current version holding 120 tasks: made once, copied
// for each case.
std::string GoodFile(const TempDir& dir) {
  // The lambda runs at the first call alone, so later cases pay for a copy and not for all the
  // migrations. The bytes are kept rather than the path, since the folder object lives no longer
  // than the lambda.
  static const std::string bytes = [] {
    TempDir once;
    const std::string path = once.file("vostrel.db");
    {
      // The inner scope ends this connection before the tasks are added through the path and
      // before the bytes are read, so the copy is taken with no connection from here still open.
      auto db = testing::Migrated(FixedClock().ctx(), path);
      (void)db->close();
    }
    EXPECT_TRUE(vostrel::testing::AddTasks(path, 120));
    return FileBytes(path);
  }();
  const std::string path = dir.file("vostrel.db");
  // The stream is a temporary: it is flushed and closed at the end of this statement, before a
  // caller opens the path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(FileCheck, OpenRefusesEachKindOfBadFileAndLeavesItAsItWas) {
  struct Case {
    Damage damage;
    const base::ErrorKind* kind;  // null: SQLite's own refusal
    std::string_view code;
  };
  const Case cases[] = {
      {Damage::zeroLength, &ErrEmptyDB, kEmptyCode},
      {Damage::newerVersion, &ErrNewerDB, kNewerCode},
      {Damage::truncated, &ErrDamagedDB, kDamagedCode},
      {Damage::directory, nullptr, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = GoodFile(dir);
    ApplyDamage(path, c.damage);
    // Taken after the damage, so the comparison at the end covers what Open did and not what
    // ApplyDamage did.
    const std::string before = Snapshot(path);
    auto db = Open(base::Ctx(), path);
    ASSERT_FALSE(db) << static_cast<int>(c.damage);
    // With a null kind the error's kind and code are not looked at, so the empty code of that row
    // is never compared; the refusal itself and the unchanged path still are.
    if (c.kind) {
      EXPECT_TRUE(db.error().is(*c.kind)) << db.error().message();
      EXPECT_EQ(db.error().code(), c.code);
    }
    // The expected text spells out both numbers, the file's 200 and the highest supported version,
    // 82, so it has to follow when the supported version rises.
    if (c.damage == Damage::newerVersion) {
      EXPECT_EQ(db.error().message(),
                "这个数据文件来自更新版本的 Vostrel（数据版本 200，本程序最高支持 82），请升级后再打开");
    }
    EXPECT_EQ(Snapshot(path), before) << static_cast<int>(c.damage);
    EXPECT_FALSE(vostrel::testing::LeftLog(path));
  }
}

TEST(FileCheck, TheTableCheckFindsARandomPageThatOpeningDoesNotSee) {
  TempDir dir;
  const std::string path = GoodFile(dir);
  ApplyDamage(path, Damage::randomPage);
  // The damage leaves what Open reads intact, so the open succeeds and it takes CheckTables, which
  // reads further, to report it.
  const std::string before = FileBytes(path);
  auto db = Open(base::Ctx(), path);
  ASSERT_TRUE(db) << "the header and the version read fine";
  auto st = CheckTables(base::Ctx(), **db);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrDamagedDB));
  EXPECT_EQ(st.error().code(), kDamagedCode);
  // The failed check also leaves its finding on the connection, not just in the returned status.
  EXPECT_TRUE((*db)->damaged());
  (void)(*db)->close();
  // Compared after the close, because closing a connection in WAL mode can fold the log into the
  // file and so change it.
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_FALSE(CheckTablesOf(base::Ctx(), path)) << "the read-only check sees it too";
}

// A clean check marks the file; while the file and its log stay as they were the check is not
// run again, and any change that comes without a new mark (another program's write, damage)
// has it run again and find what there is to find.
TEST(CleanMark, TheCheckRunsAgainOnlyOnceTheFileHasChanged) {
  TempDir dir;
  const std::string path = GoodFile(dir);
  // The marks are kept as tmp/vostrel.db.checked beside the database, so the folder is made before
  // the first one is written.
  std::filesystem::create_directories(dir.file("tmp"));
  {
    auto db = Db::Connect(path);
    ASSERT_TRUE(db);
    // With no mark yet the check has to run; passing, it leaves a clean mark and reports the data
    // version it saw, which is compared again after the outside write.
    auto first = CheckUnlessMarked(base::Ctx(), **db, path);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(first->ran);
    EXPECT_TRUE(first->dataVersion);
    EXPECT_TRUE(MarkedClean(path));
    auto again = CheckUnlessMarked(base::Ctx(), **db, path);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->ran) << "nothing changed";
    // A write through the connection that did the check does not call for another one, although
    // the content has changed.
    ASSERT_TRUE((*db)->exec(base::Ctx(), "UPDATE settings SET value = value || '+' WHERE rowid = 1"));
    auto afterOwn = CheckUnlessMarked(base::Ctx(), **db, path);
    ASSERT_TRUE(afterOwn);
    EXPECT_FALSE(afterOwn->ran) << "only this connection wrote";

    // This write goes round the open connection. The old mark stops holding at once, the next call
    // runs the check again, and its data version differs from the first.
    ASSERT_TRUE(vostrel::testing::RawExec(path, "UPDATE settings SET value = value || '.' WHERE rowid = 1"));
    EXPECT_FALSE(MarkedClean(path)) << "another program wrote";
    auto afterWrite = CheckUnlessMarked(base::Ctx(), **db, path);
    ASSERT_TRUE(afterWrite);
    EXPECT_TRUE(afterWrite->ran);
    EXPECT_NE(afterWrite->dataVersion, first->dataVersion);
    (void)(*db)->close();
  }
  // The damage is done with the connection closed, after the last passing check. A mark from that
  // check must not hide it: the state of the file has moved on since.
  ApplyDamage(path, Damage::randomPage);
  const std::string before = FileBytes(path);
  auto db = Db::Connect(path);
  ASSERT_TRUE(db);
  auto damaged = CheckUnlessMarked(base::Ctx(), **db, path);
  ASSERT_FALSE(damaged) << "the damage came without a mark";
  EXPECT_TRUE(damaged.error().is(ErrDamagedDB));
  // A failed check must not leave a clean mark behind, or the next open would skip the check on a
  // damaged file.
  EXPECT_FALSE(MarkedClean(path));
  (void)(*db)->close();
  EXPECT_EQ(FileBytes(path), before);
}

TEST(CleanMark, AMarkHoldsOnlyForTheFileAndTheLogItWasTakenOf) {
  struct Change {
    const char* name;
    std::function<void(const TempDir&, const std::string& path)> apply;
  };
  const Change changes[] = {
      {"the same bytes copied over it",
       [](const TempDir&, const std::string& path) {
         // Read before the file is removed. The content ends up identical, so the mark has to
         // depend on which file it is and not on the bytes alone.
         const std::string bytes = FileBytes(path);
         std::filesystem::remove(path);
         std::ofstream(path, std::ios::binary) << bytes;
       }},
      {"a log put beside it",
       [](const TempDir&, const std::string& path) {
         // The database file itself is untouched here; the new log alone has to end the mark. 32
         // bytes is the length of a WAL header, but these hold no valid one.
         std::ofstream(path + "-wal", std::ios::binary) << std::string(32, 'w');
       }},
      {"bytes written over a page",
       [](const TempDir&, const std::string& path) {
         // Opening for both reading and writing keeps the content, where writing alone would empty
         // the file. Four bytes are replaced at offset 8192, so the size does not give the change
         // away.
         std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).seekp(8192).write("xxxx", 4);
       }},
      {"a mark of garbage", [](const TempDir& dir, const std::string&) {
         // Opening without append cuts the old mark down to this one letter, which must read as no
         // mark rather than as a clean one.
         std::ofstream(dir.file("tmp/vostrel.db.checked")) << "x";
       }},
  };
  for (const Change& c : changes) {
    TempDir dir;
    const std::string path = GoodFile(dir);
    std::filesystem::create_directories(dir.file("tmp"));
    MarkClean(path, *StateOf(path));
    // Proves that the mark held before the change, so that the failure to hold afterwards can be
    // laid to the change.
    ASSERT_TRUE(MarkedClean(path)) << c.name;
    c.apply(dir, path);
    EXPECT_FALSE(MarkedClean(path)) << c.name;
  }
}

// Each mark takes the place of the one before it, whichever kind either is, and leaves nothing
// aside: the next open meets only the newest.
TEST(CleanMark, EachMarkTakesTheOldOnesPlaceAndLeavesNothingAside) {
  // The second kind is a well-formed clean mark whose recorded state is not that of the file; it
  // stands for a mark left from an earlier state.
  enum class Mark { none, cleanOfAnotherState, clean, damaged };
  struct Case {
    const char* name;
    Mark before;
    Mark written;
  };
  const Case cases[] = {
      {"a clean mark where there was none", Mark::none, Mark::clean},
      {"a clean mark over one of another state", Mark::cleanOfAnotherState, Mark::clean},
      {"a clean mark over a damage mark", Mark::damaged, Mark::clean},
      {"a damage mark over a clean mark", Mark::clean, Mark::damaged},
      {"a damage mark where there was none", Mark::none, Mark::damaged},
  };
  // Writes nothing for none. The state in the first branch is made up by hand, while the second
  // takes the state of the file as it is at that moment.
  auto put = [](const std::string& path, Mark m) {
    if (m == Mark::cleanOfAnotherState) MarkClean(path, FileState{"vostrel clean mark 1\nfile 1 2 3 4.5 6.7\nlog none\n"});
    if (m == Mark::clean) MarkClean(path, *StateOf(path));
    if (m == Mark::damaged) MarkDamaged(path);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = GoodFile(dir);
    std::filesystem::create_directories(dir.file("tmp"));
    put(path, c.before);
    put(path, c.written);
    // The two questions exclude each other: after a clean mark the damage answer must be no, and
    // the other way round, whatever was there before.
    EXPECT_EQ(MarkedClean(path), c.written == Mark::clean);
    EXPECT_EQ(MarkedDamaged(path), c.written == Mark::damaged);
    // Both kinds share one file name, which is how a new mark replaces the old one. The exact list
    // also catches a temporary file left in the folder.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("tmp"))) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"vostrel.db.checked"});
  }
}

// A file found damaged is refused at the open, before anything reads it and whatever its size,
// until it changes (a backup put in its place).
TEST(DamageMark, AFileFoundDamagedIsRefusedAtOnceUntilItChanges) {
  TempDir dir;
  const std::string path = GoodFile(dir);
  std::filesystem::create_directories(dir.file("tmp"));
  // The file is good and stays so; the refusals below therefore come from the mark alone.
  ASSERT_TRUE(CheckFileHeader(path));
  MarkDamaged(path);
  EXPECT_FALSE(MarkedClean(path));
  auto st = CheckFileHeader(path);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrDamagedDB));
  EXPECT_EQ(st.error().code(), kDamagedCode);
  const std::string before = FileBytes(path);
  EXPECT_FALSE(Open(base::Ctx(), path));
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not two whole
  // databases.
  EXPECT_TRUE(FileBytes(path) == before) << "the file changed";

  std::filesystem::remove(path);
  // The same bytes go back, but in a new file, and the damage mark no longer applies to it.
  std::ofstream(path, std::ios::binary) << before;
  EXPECT_TRUE(CheckFileHeader(path)) << "another file at the path";
}

// A copy of the good file with a random page damaged, and the bytes it holds then.
std::pair<std::string, std::string> DamagedFile(const TempDir& dir) {
  const std::string path = GoodFile(dir);
  ApplyDamage(path, Damage::randomPage);
  return {path, FileBytes(path)};
}

// The first statement that meets damage stops every write, on every table, with one code.
// Read here or by a long load through the second connection, which reads the same file.
TEST(RefusedState, AfterTheFirstDamageEveryWriteIsRefusedAndTheFileStaysAsItIs) {
  for (const bool aside : {false, true}) {
    SCOPED_TRACE(aside ? "read aside" : "read here");
    TempDir dir;
    const auto [path, before] = DamagedFile(dir);
    auto db = Db::Connect(path);
    ASSERT_TRUE(db);
    bool told = false;
    (*db)->onDamaged([&](const std::string&) { told = true; });
    EXPECT_TRUE((*db)->exec(base::Ctx(),
                            "INSERT INTO settings (uuid, key, value, created_at, updated_at) "
                            "VALUES ('s0', 'before', '1', 0, 0)"))
        << "nothing is known yet";
    // The second connection needs this permission as well as the ReadAside scope below.
    if (aside) (*db)->allowReadsAside();
    const int64_t readHere = (*db)->pageReads();
    auto read = [&] {
      // The scope lives inside the lambda, so this one query is read aside and the writes that
      // follow are not.
      std::optional<ReadAside> scope;
      if (aside) scope.emplace();
      return (*db)->queryAll(base::Ctx(), "SELECT uuid, description FROM tasks");
    }();
    ASSERT_FALSE(read);
    if (aside) {
      // The page count of the main connection stands still, which shows that it learned of the
      // damage from a read it did not make itself.
      EXPECT_EQ((*db)->pageReads(), readHere) << "read on the second connection";
    }
    EXPECT_TRUE(read.error().is(ErrDamagedDB));
    EXPECT_TRUE(told);
    for (const char* write :
         {"INSERT INTO settings (uuid, key, value, created_at, updated_at) "
          "VALUES ('s1', 'k', 'v', 0, 0)",
          "UPDATE schema_migrations SET applied_at = 1", "DELETE FROM settings", "CREATE TABLE more (x)"}) {
      auto r = (*db)->exec(base::Ctx(), write);
      ASSERT_FALSE(r) << write;
      EXPECT_EQ(r.error().code(), kDamagedCode) << write;
    }
    // A write inside a transaction is refused too, and its error, passed on by the callback, makes
    // the transaction fail.
    auto tx = (*db)->transaction(base::Ctx(), [](Tx& t) -> base::Status {
      if (auto r = t.exec(base::Ctx(), "DELETE FROM settings"); !r) return base::Fail(r.error());
      return {};
    });
    EXPECT_FALSE(tx);
    EXPECT_TRUE((*db)->scalar<int64_t>(base::Ctx(), "SELECT COUNT(*) FROM schema_migrations")) << "reads go on";
    (void)(*db)->close();
    // The one write made before the damage was known sits in the log; the damaged file itself
    // is not checkpointed over.
    EXPECT_EQ(FileBytes(path), before);
  }
}

TEST(RefusedState, AWriteFirstRunsTheCheckAndIsRefusedOnADamagedFile) {
  TempDir dir;
  const auto [path, before] = DamagedFile(dir);
  auto db = Db::Connect(path);
  ASSERT_TRUE(db);
  // Counts the runs of the callback: 0 after the two reads, 1 after the first write, and still 1
  // after the second, which is refused on the earlier finding.
  int checks = 0;
  (*db)->checkBeforeFirstWrite([&](Db& d) {
    ++checks;
    return CheckTables(base::Ctx(), d);
  });
  EXPECT_TRUE((*db)->scalar<int64_t>(base::Ctx(), "SELECT COUNT(*) FROM settings")) << "a read runs no check";
  EXPECT_TRUE((*db)->scalar<std::string>(base::Ctx(), "PRAGMA journal_mode")) << "nor does reading the journal mode";
  EXPECT_EQ(checks, 0);
  auto r = (*db)->exec(base::Ctx(),
                       "INSERT INTO settings (uuid, key, value, created_at, updated_at) "
                       "VALUES ('s1', 'k', 'v', 0, 0)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), kDamagedCode);
  EXPECT_FALSE((*db)->exec(base::Ctx(), "DELETE FROM settings"));
  EXPECT_EQ(checks, 1);
  (void)(*db)->close();
  EXPECT_EQ(FileBytes(path), before);
}

// ---- a disk that fills.

using vostrel::testing::FillVfs;
// A reference, so setting it here changes the number of bytes the filling layer works with.
std::atomic<int64_t>& gBudget = vostrel::testing::gFillBudget;

// Names left in the folder besides the database, its log, its shared memory file and tmp. What
// remains is a backup, whole or partial.
std::vector<std::string> Beside(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& n : dir.names())
    if (n != "vostrel.db" && n != "vostrel.db-wal" && n != "vostrel.db-shm" && n != "tmp") out.push_back(n);
  return out;
}

TEST(MigrationBackup, ADiskThatFillsAtEachStepNeverLeavesAnUpgradedFileWithoutItsBackup) {
  TempDir dir;
  FixedClock clock;
  const std::string path = dir.file("vostrel.db");
  {
    auto db = testing::Migrated(clock.ctx(), path, 72);
    testing::MustExec(*db, "CREATE TABLE filler (b BLOB)");
    testing::MustExec(*db, "INSERT INTO filler VALUES (randomblob(300000))");
    // Moves the whole log into the file, so that the bytes read below are the complete database
    // without a log.
    testing::MustExec(*db, "PRAGMA wal_checkpoint(TRUNCATE)");
    (void)db->close();
  }
  const std::string original = FileBytes(path);
  const int64_t size = static_cast<int64_t>(original.size());
  (void)FillVfs();

  int refusedAtBackup = 0, stoppedAfterBackup = 0;
  bool upgraded = false;
  // Doubling while the backup is what fills the disk, then in small steps through the upgrade's
  // own writes (walking back to the last refusal when a doubling jumped over them all).
  constexpr int64_t kStep = 48 * 1024;
  // A step of 0 means the doubling phase. The 64-fold bound on the budget ends the loop should no
  // upgrade ever succeed, and the check after it then fails.
  int64_t step = 0, lastRefused = 0;
  for (int64_t budget = 0; !upgraded && budget < 64 * size;) {
    // Each budget starts from an empty folder, so a backup found later was made in this round.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    std::ofstream(path, std::ios::binary) << original;
    gBudget = budget;
    auto db = Db::Connect("file:" + path + "?vfs=vostrel-fill");
    ASSERT_TRUE(db);
    MigrateOptions quiet;
    quiet.print = [](std::string_view) {};
    const auto st = migrate(clock.ctx(), **db, quiet);
    // The limit is lifted before the close, so that closing does not run out of space and blur the
    // result of the migration.
    gBudget = INT64_MAX;
    (void)(*db)->close();
    // A success while still doubling may have jumped over every budget that stops the upgrade
    // midway. If 262144 was refused and 524288 succeeded, the walk restarts at 262144 + 49152 =
    // 311296 and goes on in small steps; a success in that phase ends the loop.
    if (st) {
      upgraded = step != 0;
      step = kStep;
      budget = upgraded ? budget : lastRefused + step;
      continue;
    }
    // Without a backup nothing may be upgraded: the file must equal the original and no partial
    // copy may remain.
    if (st.error().code() == kBackupFailedCode) {
      ++refusedAtBackup;
      lastRefused = budget;
      EXPECT_NE(st.error().message().find("磁盘空间不足"), std::string::npos) << st.error().message();
      EXPECT_NE(st.error().message().find(" MB 可用空间"), std::string::npos) << st.error().message();
      EXPECT_EQ(FileBytes(path), original) << "budget " << budget;
      EXPECT_TRUE(Beside(dir).empty()) << "a partial copy stayed, budget " << budget;
      // From 0 the budget goes to 4096, then 8192, 16384 and so on; once a step is set it grows by
      // that step instead.
      budget = step ? budget + step : std::max<int64_t>(2 * budget, 4096);
      continue;
    }
    // A step ran out of space: its whole backup lies beside the file, at the old version.
    ++stoppedAfterBackup;
    step = kStep;
    budget += step;
    // Exactly one copy, named after the old version, still at 72 and with its filler complete:
    // enough to go back to.
    const auto copies = Beside(dir);
    ASSERT_EQ(copies.size(), 1u) << st.error().message();
    EXPECT_TRUE(copies[0].starts_with("vostrel.db.bak-v72-")) << copies[0];
    EXPECT_EQ(vostrel::testing::RawInt(dir.file(copies[0]), "SELECT MAX(version) FROM schema_migrations"), 72);
    EXPECT_EQ(vostrel::testing::RawInt(dir.file(copies[0]), "SELECT length(b) FROM filler"), 300000);
  }
  EXPECT_TRUE(upgraded);
  // Guards the test itself: both kinds of failure must have been met, or the budgets missed what
  // is being tested.
  EXPECT_GT(refusedAtBackup, 1);
  EXPECT_GT(stoppedAfterBackup, 0);
}

}  // namespace
}  // namespace vostrel::sqlite
