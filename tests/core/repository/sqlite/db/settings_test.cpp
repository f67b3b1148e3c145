/*
 * Runs the settings repository, the cache in front of it and the sync node id against a real
 * SQLite database. Where the number of reads matters, a counting wrapper sits between cache and
 * repository, so an answer from memory shows as a counter that did not move. The counters add up
 * over a test, which makes the order of its calls part of what is checked. Time comes from a fixed
 * clock that the test moves by hand, so stored times can be compared exactly.
 */
#include "core/repository/sqlite/db/settings.h"

#include <gtest/gtest.h>

#include "core/repository/errors.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite {
namespace {

using testing::FixedClock;
using testing::MustExec;
using testing::TempDir;

// Counts the reads that reach the table and can make the next read-back fail.
class CountingStore final : public SettingStore {
 public:
  explicit CountingStore(std::shared_ptr<SettingStore> inner) : inner_(std::move(inner)) {}
  base::Result<domain::Setting> GetByKey(const base::Ctx& ctx, std::string_view key) override {
    // Counted before the failure check, so a read that is made to fail still adds one.
    ++reads;
    if (failNextRead) {
      // One shot: the flag is cleared before the error goes out, so the following read reaches the
      // inner store again.
      failNextRead = false;
      return base::Fail("disk I/O error");
    }
    return inner_->GetByKey(ctx, key);
  }
  base::Status SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) override {
    ++writes;
    return inner_->SetValue(ctx, key, value);
  }
  base::Result<std::vector<domain::Setting>> GetAll(const base::Ctx& ctx) override {
    ++scans;
    return inner_->GetAll(ctx);
  }
  int reads = 0, writes = 0, scans = 0;
  bool failNextRead = false;

 private:
  std::shared_ptr<SettingStore> inner_;
};

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::Migrated(clock_.ctx(), dir_.file("s.db"));
    repo_ = std::make_shared<SettingRepo>(db_);
  }
  // Members are destroyed in reverse order: the repository and the database handle go before the
  // folder object that their file lives in.
  TempDir dir_;
  FixedClock clock_;
  std::shared_ptr<Db> db_;
  std::shared_ptr<SettingRepo> repo_;
};

TEST_F(Settings, SetValueKeepsTheRowIdentityAndChangesValueAndTime) {
  ASSERT_TRUE(repo_->SetValue(clock_.ctx(), "theme", "dark"));
  auto first = repo_->GetByKey(clock_.ctx(), "theme");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Value, "dark");
  EXPECT_EQ(first->UUID.size(), 21u);
  EXPECT_EQ(first->CreatedAt, *clock_.ms);

  *clock_.ms += 5000;
  ASSERT_TRUE(repo_->SetValue(clock_.ctx(), "theme", "light"));
  auto second = repo_->GetByKey(clock_.ctx(), "theme");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ID, first->ID);
  EXPECT_EQ(second->UUID, first->UUID);
  EXPECT_EQ(second->CreatedAt, first->CreatedAt);
  EXPECT_EQ(second->Value, "light");
  EXPECT_EQ(second->UpdatedAt, first->UpdatedAt + 5000);

  auto missing = repo_->GetByKey(clock_.ctx(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(repository::ErrNotFound));
}

TEST_F(Settings, TheCacheAnswersHitsItselfAndNeverCachesAMissingKey) {
  ASSERT_TRUE(repo_->SetValue(clock_.ctx(), "migration_v40_x", "done"));
  auto store = std::make_shared<CountingStore>(repo_);
  CachedSettingRepo cache(clock_.ctx(), store);
  // The constructor warms the cache with a single GetAll, not with a read for each key.
  EXPECT_EQ(store->scans, 1);

  // The seeded key is warm.
  auto archive = cache.GetByKey(clock_.ctx(), "archive_include_in_list");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Value, "0");
  EXPECT_EQ(store->reads, 0);

  // Migration markers wait for their first read, then stay.
  ASSERT_TRUE(cache.GetByKey(clock_.ctx(), "migration_v40_x"));
  ASSERT_TRUE(cache.GetByKey(clock_.ctx(), "migration_v40_x"));
  EXPECT_EQ(store->reads, 1);

  // Two lookups of an absent key cost two reads: 1 from the marker plus 2 gives 3. A remembered
  // miss would have stopped the count at 2.
  for (int i = 0; i < 2; ++i) {
    auto missing = cache.GetByKey(clock_.ctx(), "absent");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(repository::ErrNotFound));
  }
  EXPECT_EQ(store->reads, 3);

  ASSERT_TRUE(cache.SetValue(clock_.ctx(), "absent", "now here"));
  // Taken after the write, because SetValue reads the row back itself; the lookup that follows
  // must add nothing to this number.
  const int afterWrite = store->reads;
  EXPECT_EQ(cache.GetByKey(clock_.ctx(), "absent")->Value, "now here");
  EXPECT_EQ(store->reads, afterWrite);

  // GetAll always reads the table.
  ASSERT_TRUE(cache.GetAll(clock_.ctx()));
  EXPECT_EQ(store->scans, 2);

  cache.Clear(clock_.ctx());
  ASSERT_TRUE(cache.GetByKey(clock_.ctx(), "archive_include_in_list"));
  // After Clear even a key from the warm-up needs a read of its own, hence exactly one more than
  // after the write.
  EXPECT_EQ(store->reads, afterWrite + 1);
}

TEST_F(Settings, AFailedReadBackDropsTheCachedValueInsteadOfKeepingItStale) {
  auto store = std::make_shared<CountingStore>(repo_);
  CachedSettingRepo cache(clock_.ctx(), store);
  ASSERT_TRUE(cache.SetValue(clock_.ctx(), "mode", "old"));
  EXPECT_EQ(cache.GetByKey(clock_.ctx(), "mode")->Value, "old");

  // Aimed at the read-back inside SetValue, which uses the flag up. The next lookup then goes
  // through to the table and finds "new"; an entry left in the cache would answer "old".
  store->failNextRead = true;
  EXPECT_TRUE(cache.SetValue(clock_.ctx(), "mode", "new")) << "the write stands";
  EXPECT_EQ(cache.GetByKey(clock_.ctx(), "mode")->Value, "new");
}

TEST_F(Settings, TheCacheStartsColdWhenTheWarmUpFails) {
  // No migration has run here, so there is no settings table and both the warm-up and the later
  // lookup fail. The lookup must pass on that database error and not turn it into ErrNotFound,
  // which callers would take for an unset key.
  auto db = Db::Connect(":memory:");
  CachedSettingRepo cache(clock_.ctx(), std::make_shared<SettingRepo>(*db));
  auto r = cache.GetByKey(clock_.ctx(), "x");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().is(repository::ErrNotFound));
}

TEST_F(Settings, TheSyncNodeIdIsMadeOnceAndKept) {
  auto id = ensureSyncNodeID(clock_.ctx(), *db_);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(id->size(), 8u);
  EXPECT_EQ(*ensureSyncNodeID(clock_.ctx(), *db_), *id);
  EXPECT_EQ(repo_->GetByKey(clock_.ctx(), "sync_node_id")->Value, *id);

  // Overwrites the value behind the function's back while the row itself stays. The next call must
  // return a full id again and leave that same text in the row.
  MustExec(*db_, "UPDATE settings SET value = '' WHERE key = 'sync_node_id'");
  auto fresh = ensureSyncNodeID(clock_.ctx(), *db_);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size(), 8u);
  EXPECT_EQ(repo_->GetByKey(clock_.ctx(), "sync_node_id")->Value, *fresh);
  // 32 characters, against the 21 of a row written through SetValue: the node id's row is inserted
  // without a UUID, so the column default fills it in.
  EXPECT_EQ(repo_->GetByKey(clock_.ctx(), "sync_node_id")->UUID.size(), 32u) << "the table's random-hex default";
}

}  // namespace
}  // namespace vostrel::sqlite
