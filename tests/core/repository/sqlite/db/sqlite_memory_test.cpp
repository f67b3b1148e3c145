// What SQLite holds while the core reads a whole file: a program of its own, so that SQLite
// counts its blocks through the allocator below from its first use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/base/ctx.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/file_check.h"
#include "core/repository/sqlite/db/files.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite {
namespace {

using testing::MustExec;
using testing::TempDir;

// The C library's blocks, each after a header holding its size, with the bytes in use and the
// most ever in use at once.
constexpr size_t kHeader = 16;
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gHighest{0};

void count(int64_t bytes) {
  const int64_t now = gLive.fetch_add(bytes) + bytes;
  int64_t seen = gHighest.load();
  while (now > seen && !gHighest.compare_exchange_weak(seen, now)) {
  }
}

int64_t& sizeOf(void* p) {
  return *reinterpret_cast<int64_t*>(static_cast<char*>(p) - kHeader);
}

void* allocate(int bytes) {
  auto* base = static_cast<char*>(std::malloc(static_cast<size_t>(bytes) + kHeader));
  if (!base) return nullptr;
  *reinterpret_cast<int64_t*>(base) = bytes;
  count(bytes);
  return base + kHeader;
}

void release(void* p) {
  if (!p) return;
  count(-sizeOf(p));
  std::free(static_cast<char*>(p) - kHeader);
}

void* resize(void* p, int bytes) {
  if (!p) return allocate(bytes);
  void* q = allocate(bytes);
  if (!q) return nullptr;
  std::memcpy(q, p, static_cast<size_t>(std::min<int64_t>(sizeOf(p), bytes)));
  release(p);
  return q;
}

int usable(void* p) {
  return p ? static_cast<int>(sizeOf(p)) : 0;
}
int roundUp(int bytes) {
  return (bytes + 7) & ~7;
}
int init(void*) {
  return SQLITE_OK;
}
void shutdown(void*) {}

const bool gCounted = [] {
  static const sqlite3_mem_methods methods = {allocate, release, resize, usable, roundUp, init, shutdown, nullptr};
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}();

// The most SQLite held at once during `work`, above what it held before.
int64_t peakDuring(const std::function<void()>& work) {
  const int64_t before = gLive.load();
  gHighest.store(before);
  work();
  return gHighest.load() - before;
}

// A file of about 12 MB, several times the small caches, below a connection's usual one.
void fill(Db& db) {
  MustExec(db, "PRAGMA journal_mode = WAL");
  MustExec(db,
           "CREATE TABLE rows AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "SELECT i, randomblob(3000) AS b FROM n");
  MustExec(db, "CREATE INDEX rows_i ON rows (i)");
}

// The reads of a whole file that run beside the work: each page is read once, and what SQLite
// holds for them stays within small caches. Before, the check filled a connection's usual cache
// (12 MB here) and the copy filled two.
TEST(SqliteMemory, AReadOfTheWholeFileHoldsOnlySmallCaches) {
  ASSERT_TRUE(gCounted) << "SQLite was in use before the counting allocator";
  constexpr int64_t kBound = 4 << 20;
  TempDir dir;
  const std::string path = dir.file("big.db");
  auto db = Db::Connect(path);
  ASSERT_TRUE(db);
  fill(**db);
  const base::Ctx ctx;

  struct Case {
    const char* what;
    std::function<void()> work;
  } cases[] = {
      {"the check beside the work", [&] { EXPECT_TRUE(CheckTablesOf(ctx, path)); }},
      {"a copy of the open file",
       [&] { EXPECT_TRUE(snapshotDatabase(ctx, **db, dir.file("copy.tmp"), dir.file("copy.db"))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MustExec(**db, "PRAGMA shrink_memory");
    EXPECT_LE(peakDuring(c.work), kBound);
  }
  // The copy is whole.
  auto copy = Db::Connect(dir.file("copy.db"), {.readOnly = true});
  ASSERT_TRUE(copy);
  EXPECT_EQ(testing::Count(**copy, "SELECT COUNT(*) FROM rows WHERE length(b) = 3000"), 3000);
}

}  // namespace
}  // namespace vostrel::sqlite
