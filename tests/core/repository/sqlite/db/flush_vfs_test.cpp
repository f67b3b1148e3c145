// The flushes a write and its fold into the file reach the disk with, counted by a layer under
// the sparing one: one for the commit, one for the file after the fold, nothing else.
#include "core/repository/sqlite/db/flush_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "core/repository/sqlite/db/db.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite {
namespace {
// Apart from the helpers of the other files of the program, which may share its translation unit.
namespace flushes {

using testing::TempDir;

// What reached the platform's layer.
struct Counts {
  int logFlushes = 0;
  int fileFlushes = 0;
  int logsOpenedToCreate = 0;  // an existing log opened so: its first flush flushes the folder too
};
Counts gCounts;
sqlite3_vfs* gUnix = nullptr;

struct CountedFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool log;
};
sqlite3_file* R(sqlite3_file* f) {
  return reinterpret_cast<CountedFile*>(f)->real;
}

const sqlite3_io_methods kCounted = {
    3,
    [](sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return R(f)->pMethods->xRead(R(f), b, n, o); },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return R(f)->pMethods->xWrite(R(f), b, n, o); },
    [](sqlite3_file* f, sqlite3_int64 s) { return R(f)->pMethods->xTruncate(R(f), s); },
    [](sqlite3_file* f, int flags) {
      ++(reinterpret_cast<CountedFile*>(f)->log ? gCounts.logFlushes : gCounts.fileFlushes);
      return R(f)->pMethods->xSync(R(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* s) { return R(f)->pMethods->xFileSize(R(f), s); },
    [](sqlite3_file* f, int l) { return R(f)->pMethods->xLock(R(f), l); },
    [](sqlite3_file* f, int l) { return R(f)->pMethods->xUnlock(R(f), l); },
    [](sqlite3_file* f, int* o) { return R(f)->pMethods->xCheckReservedLock(R(f), o); },
    [](sqlite3_file* f, int op, void* a) { return R(f)->pMethods->xFileControl(R(f), op, a); },
    [](sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); },
    [](sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); },
    [](sqlite3_file* f, int i, int s, int e, void volatile** p) { return R(f)->pMethods->xShmMap(R(f), i, s, e, p); },
    [](sqlite3_file* f, int o, int n, int fl) { return R(f)->pMethods->xShmLock(R(f), o, n, fl); },
    [](sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); },
    [](sqlite3_file* f, int d) { return R(f)->pMethods->xShmUnmap(R(f), d); },
    [](sqlite3_file*, sqlite3_int64, int, void** p) {
      *p = nullptr;
      return SQLITE_OK;
    },
    [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
};

// The platform's layer, counting; the sparing layer over it, under the name "sparing-counted".
void RegisterLayers() {
  static const bool once = [] {
    gUnix = sqlite3_vfs_find("unix");
    auto* counted = new sqlite3_vfs(*gUnix);
    counted->zName = "counted";
    counted->szOsFile = static_cast<int>(sizeof(CountedFile)) + gUnix->szOsFile;
    counted->pNext = nullptr;
    counted->xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
      auto* file = reinterpret_cast<CountedFile*>(f);
      file->real = reinterpret_cast<sqlite3_file*>(file + 1);
      file->log = (flags & SQLITE_OPEN_WAL) != 0;
      if (file->log && (flags & SQLITE_OPEN_CREATE) && name && ::access(name, F_OK) == 0)
        ++gCounts.logsOpenedToCreate;
      const int rc = gUnix->xOpen(gUnix, name, file->real, flags, out);
      f->pMethods = file->real->pMethods ? &kCounted : nullptr;
      return rc;
    };
    counted->xDelete = [](sqlite3_vfs*, const char* n, int s) { return gUnix->xDelete(gUnix, n, s); };
    counted->xAccess = [](sqlite3_vfs*, const char* n, int fl, int* o) { return gUnix->xAccess(gUnix, n, fl, o); };
    counted->xFullPathname = [](sqlite3_vfs*, const char* n, int s, char* o) {
      return gUnix->xFullPathname(gUnix, n, s, o);
    };
    sqlite3_vfs_register(counted, 0);
    return SparingFlushesOver(counted, "sparing-counted", false) != nullptr;
  }();
  ASSERT_TRUE(once);
}

void Exec(Db& db, const std::string& sql) {
  auto r = db.exec(base::Ctx(), sql);
  ASSERT_TRUE(r) << sql << ": " << r.error().message();
}

// One command of the tool: one write, then the fold of the log into the file and the close.
Counts OneCommand(const std::string& path, const std::string& write) {
  gCounts = {};
  auto db = Db::Connect("file:" + path + "?vfs=sparing-counted");
  EXPECT_TRUE(db);
  if (!db) return gCounts;
  int keep = 1;
  sqlite3_file_control((*db)->handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  Exec(**db, "PRAGMA journal_size_limit = 0");
  Exec(**db, write);
  EXPECT_EQ(gCounts.logFlushes, 1) << "the commit is on the disk once the write returns";
  Exec(**db, "PRAGMA wal_checkpoint(PASSIVE)");
  (void)(*db)->close();
  return gCounts;
}

TEST(SparingFlushes, AWriteAndItsFoldFlushTheLogOnceAndTheFileOnce) {
  RegisterLayers();
  TempDir dir;
  const std::string path = dir.file("v.db");
  {
    auto db = Db::Connect("file:" + path + "?vfs=sparing-counted");
    ASSERT_TRUE(db);
    Exec(**db, "PRAGMA journal_mode = WAL");
    Exec(**db, "CREATE TABLE t (x)");
    (void)(*db)->close();
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const Counts c = OneCommand(path, "INSERT INTO t VALUES (randomblob(5000))");
    EXPECT_EQ(c.logFlushes, 1);
    EXPECT_EQ(c.fileFlushes, 1) << "the file is whole without its log";
    EXPECT_EQ(c.logsOpenedToCreate, 0) << "the log was there: no folder to flush";
  }
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM t", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 3);
  sqlite3_finalize(s);
  sqlite3_close(h);
}

// What another connection wrote to the log since this one's flush may not be on the disk yet:
// the fold flushes the log first.
TEST(SparingFlushes, ALogWrittenByAnotherConnectionIsFlushedBeforeTheFold) {
  RegisterLayers();
  TempDir dir;
  const std::string path = dir.file("v.db");
  auto first = Db::Connect("file:" + path + "?vfs=sparing-counted");
  ASSERT_TRUE(first);
  Exec(**first, "PRAGMA journal_mode = WAL");
  Exec(**first, "CREATE TABLE t (x)");
  auto second = Db::Connect("file:" + path + "?vfs=sparing-counted");
  ASSERT_TRUE(second);
  Exec(**second, "PRAGMA synchronous = OFF");
  Exec(**second, "INSERT INTO t VALUES (randomblob(5000))");
  gCounts = {};
  Exec(**first, "PRAGMA wal_checkpoint(PASSIVE)");
  EXPECT_EQ(gCounts.logFlushes, 1);
  EXPECT_EQ(gCounts.fileFlushes, 1);
  (void)(*second)->close();
  (void)(*first)->close();
}

}  // namespace flushes
}  // namespace
}  // namespace vostrel::sqlite
