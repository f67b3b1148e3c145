// The small-block heap: a program of its own, so that the heap is handed to
// SQLite before anything else uses SQLite.
#include "core/repository/sqlite/db/small_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/repository/sqlite/db/db.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite {
namespace {

namespace heap = small_heap;

// Fills a block with a pattern of its own, so that overlapping blocks or a
// lost copy show up as a wrong byte.
void fill(void* p, int n, uint8_t seed) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
}
bool holds(const void* p, int n, uint8_t seed) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (int i = 0; i < n; ++i)
    if (b[i] != static_cast<uint8_t>(seed + i * 7)) return false;
  return true;
}

// Before any other test: SQLite takes the heap only before its first use.
TEST(SmallHeap, SqliteRunsOnItAndRefusesItOnceInUse) {
  ASSERT_TRUE(UseSmallBlockHeap());
  testing::TempDir dir;
  auto db = Db::Connect(dir.file("heap.db"));
  ASSERT_TRUE(db) << db.error().message();
  ASSERT_TRUE((*db)->exec(base::Ctx::Background(), "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)"));
  // Texts on both sides of the largest small block, grown and shrunk by updates.
  auto st = (*db)->transaction(base::Ctx::Background(), [](Tx& tx) -> base::Status {
    for (int i = 0; i < 3000; ++i) {
      auto r = tx.exec(base::Ctx::Background(), "INSERT INTO t (id, body) VALUES (?, ?)",
                       {i, std::string(static_cast<size_t>(i % 1500), static_cast<char>('a' + i % 26))});
      if (!r) return base::Fail(r.error());
    }
    auto r = tx.exec(base::Ctx::Background(), "UPDATE t SET body = body || body WHERE id % 3 = 0");
    if (!r) return base::Fail(r.error());
    return {};
  });
  ASSERT_TRUE(st) << st.error().message();
  auto rows = (*db)->queryAll(base::Ctx::Background(), "SELECT id, body FROM t ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3000u);
  for (const auto& row : *rows) {
    const int64_t i = row.int64(0);
    std::string want(static_cast<size_t>(i % 1500), static_cast<char>('a' + i % 26));
    if (i % 3 == 0) want += want;
    ASSERT_EQ(row.text(1), want) << "row " << i;
  }
  EXPECT_TRUE((*db)->close());
  EXPECT_FALSE(UseSmallBlockHeap());
}

TEST(SmallHeap, BlocksHoldWhatTheyWereAskedForAndNeverOverlap) {
  const std::vector<int> sizes = {0, 1, 7, 8, 9, 15, 16, 24, 100, 500, 1000, 1015, 1016, 1017, 1024, 4096, 70000};
  std::vector<std::pair<void*, int>> live;
  for (int round = 0; round < 3; ++round)
    for (int n : sizes) {
      void* p = heap::Allocate(n);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
      EXPECT_GE(heap::SizeOf(p), n);
      EXPECT_EQ(heap::SizeOf(p), heap::RoundUp(n)) << n;
      fill(p, heap::SizeOf(p), static_cast<uint8_t>(live.size()));
      live.emplace_back(p, heap::SizeOf(p));
    }
  for (size_t i = 0; i < live.size(); ++i) EXPECT_TRUE(holds(live[i].first, live[i].second, static_cast<uint8_t>(i)));
  for (auto& [p, n] : live) heap::Release(p);
  heap::Release(nullptr);
}

TEST(SmallHeap, AFreedBlockServesTheNextRequestOfItsClass) {
  void* a = heap::Allocate(40);
  void* b = heap::Allocate(40);
  heap::Release(a);
  EXPECT_EQ(heap::Allocate(33), a);  // the same class: 33..40 bytes
  void* c = heap::Allocate(200);
  EXPECT_NE(c, b);
  heap::Release(a);
  heap::Release(b);
  heap::Release(c);
}

TEST(SmallHeap, ResizeKeepsTheContentAcrossClassesAndToTheLibrary) {
  struct Case {
    int from, to;
  };
  const std::vector<Case> cases = {
      {10, 12},      // the same class: the block stays
      {10, 300},     // a larger class
      {300, 10},     // a smaller one keeps the first bytes
      {900, 5000},   // small to the C library's
      {5000, 9000},  // within the C library's
      {5000, 200},   // back to a small block
  };
  for (const Case& c : cases) {
    void* p = heap::Allocate(c.from);
    fill(p, c.from, 42);
    void* q = heap::Resize(p, c.to);
    ASSERT_NE(q, nullptr);
    EXPECT_GE(heap::SizeOf(q), c.to);
    EXPECT_TRUE(holds(q, std::min(c.from, c.to), 42)) << c.from << " -> " << c.to;
    if (c.from == 10 && c.to == 12) {
      EXPECT_EQ(q, p);
    }
    heap::Release(q);
  }
  void* fresh = heap::Resize(nullptr, 64);
  EXPECT_GE(heap::SizeOf(fresh), 64);
  heap::Release(fresh);
}

TEST(SmallHeap, ThreadsShareItWithoutLosingBlocks) {
  auto work = [](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<void*, int>> mine;
    for (int i = 0; i < 20000; ++i) {
      if (mine.size() < 64 && rng() % 3 != 0) {
        const int n = static_cast<int>(rng() % 1200);
        void* p = heap::Allocate(n);
        fill(p, n, static_cast<uint8_t>(seed + n));
        mine.emplace_back(p, n);
      } else if (!mine.empty()) {
        const size_t k = rng() % mine.size();
        auto [p, n] = mine[k];
        if (!holds(p, n, static_cast<uint8_t>(seed + n))) return false;
        heap::Release(p);
        mine[k] = mine.back();
        mine.pop_back();
      }
    }
    for (auto& [p, n] : mine) heap::Release(p);
    return true;
  };
  std::vector<std::thread> threads;
  std::vector<char> ok(4, 0);
  for (unsigned t = 0; t < ok.size(); ++t) threads.emplace_back([&, t] { ok[t] = work(t + 1); });
  for (auto& th : threads) th.join();
  for (char o : ok) EXPECT_TRUE(o);
}

}  // namespace
}  // namespace vostrel::sqlite
