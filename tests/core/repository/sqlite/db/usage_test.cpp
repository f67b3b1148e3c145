/*
 * Checks the storage usage report: page and file sizes, soft-deleted tasks with their related
 * rows, change log figures and the list of tables by size. The main fixture writes a small, fully
 * known set of rows, and the tests compare the report with totals worked out by hand, so a row
 * added in SetUp changes several expected numbers. Other tests drop a table or deny access to
 * dbstat before asking for the report, to see which figures survive. The last two build their own
 * small databases and look at the table list alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/repository/sqlite/db/local.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/usage.h"
#include "tests/core/repository/sqlite/db/maint_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

class UsageTest : public MaintTest {
 protected:
  // GIVEN two purgeable tasks with one row in every related table, a task
  // deleted 23 hours ago, a pending deleted task, a live one, and change
  // logs of known ages and push states.
  void SetUp() override {
    MaintTest::SetUp();
    const int64_t old = now() - 2 * kDay;
    add(aTask("live"));
    add(aTask("p1").deleted(old));
    add(aTask("p2").deleted(old));
    // 23 hours is 82,800,000 ms, one hour short of a day. This task counts as soft-deleted but not
    // as purgeable, while p1 and p2 at two days are both.
    add(aTask("recent").deleted(now() - 23 * 3'600'000));
    // As old as p1 and p2, so its pending state alone keeps it out of the purgeable count.
    add(aTask("pending").deleted(old).pending());

    addComment("c-p1", "p1");
    addComment("c-p1-other", "p1", "project");  // not a task comment
    addComment("c-recent", "recent");
    addTaskTag("p1", "tag-1");
    // Both ends of this reference, and of the edge below, are purgeable tasks. Each row must still
    // count once; adding up the matches for either end would give 2.
    addReference("p2", "p1");
    addEdge("p1", "p2");
    exec(
        "INSERT INTO task_drafts (uuid, task_uuid, description, created_at, updated_at) VALUES ('d', 'p2', 'x', 1, 1)");
    exec("INSERT INTO task_emojis (task_uuid, emoji) VALUES ('p2', 'A')");

    // Belongs to a purgeable task, so it counts twice in the report: as one related row and as one
    // of the seven change logs.
    addLog("pl", "p1", now() - 40 * kDay, now() - 39 * kDay);
    addLog("a", "live", now() - 8 * kDay, now() - 8 * kDay);
    addLog("b", "live", now() - 15 * kDay, -1);
    addLog("c", "live", now() - 40 * kDay, 0);
    addLog("d", "live", now() - 40 * kDay, -1, "comment");
    addLog("e", "live", now() - 40 * kDay, 0, "comment");
    addLog("f", "live", now(), now());
    // Moves the pages from the WAL into the main file and empties the WAL. Until then the file on
    // disk can be shorter than the page count says, and FileBytes would not equal PageSize *
    // PageCount.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }

  // Builds a new repository for every call, so a test can change the schema or install an
  // authorizer first and then see the effect in the report.
  domain::UsageReport report() {
    TaskUsageRepo repo(db_, nullptr);
    domain::UsageReport out;
    Must(repo.Usage(ctx(), dbPath(), out));
    return out;
  }
};

TEST_F(UsageTest, ReportsTheFixturesFigures) {
  auto r = report();

  EXPECT_EQ(r.PageSize, integer("PRAGMA page_size"));
  EXPECT_EQ(r.PageCount, integer("PRAGMA page_count"));
  EXPECT_EQ(r.FreelistPages, integer("PRAGMA freelist_count"));
  EXPECT_EQ(r.FileBytes, r.PageSize * r.PageCount);
  // p1, p2, recent and pending are deleted; of these only p1 and p2 are purgeable.
  EXPECT_EQ(r.SoftDeletedTasks, 4);
  EXPECT_EQ(r.SoftDeletedPurgeable, 2);
  // tree 2, comment 1, task tag 1, tag edge 1, change log 1, reference 1, dependency 1, draft 1, emoji 1
  EXPECT_EQ(r.SoftDeletedRelatedRows, 10);
  EXPECT_EQ(r.ChangeLogs, 7);
  EXPECT_EQ(r.ChangeLogsPending, 1);
  EXPECT_EQ(r.ChangeLogsSkipped, 2);
  // The three windows nest. Log a, 8 days old, is in the 7-day figure only; b, at 15 days, is in
  // the 7- and 10-day ones. Of the four logs that are 40 days old (pl, c, d, e) just one counts,
  // which leaves 1 at 30 days, 2 at 10 and 3 at 7.
  EXPECT_EQ(r.Preview7d, 3);
  EXPECT_EQ(r.Preview10d, 2);
  EXPECT_EQ(r.Preview30d, 1);
}

TEST_F(UsageTest, ListsTablesWithRowsLargestFirst) {
  auto r = report();

  ASSERT_TRUE(r.DBStatOK);
  ASSERT_FALSE(r.Tables.empty());
  auto tasks = std::find_if(r.Tables.begin(), r.Tables.end(), [](const auto& t) { return t.Name == "tasks"; });
  ASSERT_NE(tasks, r.Tables.end());
  // Soft-deleted tasks are still rows: one live and four deleted.
  EXPECT_EQ(tasks->Rows, 5);
  EXPECT_GT(tasks->Bytes, 0);
  EXPECT_GT(tasks->IndexBytes, 0);
  for (const auto& t : r.Tables) {
    EXPECT_GT(t.Rows, 0) << t.Name;
    EXPECT_NE(t.Name, "msg_box");  // empty
  }
  EXPECT_TRUE(std::is_sorted(r.Tables.begin(), r.Tables.end(), [](const auto& a, const auto& b) {
    // The negated total sorts larger tables first, while the name still sorts upwards and settles
    // ties.
    return std::pair(-(a.Bytes + a.IndexBytes), a.Name) < std::pair(-(b.Bytes + b.IndexBytes), b.Name);
  }));
}

TEST_F(UsageTest, DegradesToRowCountsWithoutDBStat) {
  // The baseline has to be taken before the authorizer goes in; the degraded report is measured
  // against it below.
  const auto full = report();
  Authorizer auth;
  auth.denyDBStat = true;
  auth.install(*db_);
  auto r = report();
  // Removed before the checks, because a failing ASSERT returns at once and would leave the
  // authorizer installed on the connection.
  Authorizer::remove(*db_);

  EXPECT_FALSE(r.DBStatOK);
  EXPECT_EQ(logs_->with("Usage: dbstat unavailable, degrading").size(), 1u);
  // Tables without rows are left out in this mode too, so both lists have the same length.
  ASSERT_EQ(r.Tables.size(), full.Tables.size());
  EXPECT_TRUE(
      std::is_sorted(r.Tables.begin(), r.Tables.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; }));
  for (const auto& t : r.Tables) {
    EXPECT_EQ(t.Bytes, 0) << t.Name;
    EXPECT_EQ(t.IndexBytes, 0) << t.Name;
  }
  EXPECT_EQ(r.SoftDeletedPurgeable, full.SoftDeletedPurgeable);
  EXPECT_EQ(r.SoftDeletedRelatedRows, full.SoftDeletedRelatedRows);
  EXPECT_EQ(r.Preview7d, full.Preview7d);
}

TEST_F(UsageTest, RelatedRowsLeaveOutTheTagEdgeTableWhenItIsMissing) {
  exec("DROP TABLE entity_tags");
  // Only the one tag edge is lost, 10 - 1 = 9: the counts after it still run, unlike in the next
  // test, where a failed count ends the sum.
  EXPECT_EQ(report().SoftDeletedRelatedRows, 9);
}

TEST_F(UsageTest, AFailedRelatedCountKeepsTheSumSoFarAndTheReport) {
  exec("DROP TABLE task_drafts");  // the fifth count
  auto r = report();
  // One row from each of the four counts that ran before the failure. The remaining 6 of the 10
  // (draft, emoji, change log, tag edge and two tree rows) are missing from the sum, yet the
  // change log figures are still filled in.
  EXPECT_EQ(r.SoftDeletedRelatedRows, 4);  // references, task tags, dependencies, comments
  EXPECT_EQ(r.ChangeLogs, 7);
  EXPECT_EQ(logs_->with("Usage: count related rows failed").size(), 1u);
}

TEST(TableUsageTest, SortsBySizeWithIndexesThenByName) {
  TempDir dir;
  auto db = OpenOrDie(base::Ctx::Background(), dir.file("sizes.db"));
  const std::string big(1000, 'x');
  MustExec(*db, "CREATE TABLE indexed (id INTEGER PRIMARY KEY, v TEXT)");
  MustExec(*db, "CREATE INDEX idx_indexed_v ON indexed(v)");
  MustExec(*db, "CREATE TABLE plain (id INTEGER PRIMARY KEY, v TEXT)");
  // Created before tie_a, so creation order cannot pass for the order by name.
  MustExec(*db, "CREATE TABLE tie_b (v TEXT)");
  MustExec(*db, "CREATE TABLE tie_a (v TEXT)");
  MustExec(*db, "CREATE TABLE empty (v TEXT)");
  // Even an index without entries has a root page in the file. The table must stay out of the list
  // all the same, since it has no rows.
  MustExec(*db, "CREATE INDEX idx_empty_v ON empty(v)");
  // 60 rows of about 1,000 bytes are stored once in the table and again in the index, some 120 KB
  // in all. The 90 rows of plain take some 90 KB, so indexed wins on the total although its own
  // table pages are fewer.
  for (int i = 0; i < 60; ++i) MustExec(*db, "INSERT INTO indexed (v) VALUES (?)", {big + std::to_string(i)});
  for (int i = 0; i < 90; ++i) MustExec(*db, "INSERT INTO plain (v) VALUES (?)", {big + std::to_string(i)});
  MustExec(*db, "INSERT INTO tie_b VALUES ('b')");
  MustExec(*db, "INSERT INTO tie_a VALUES ('a')");

  auto tables = tableUsageOf(base::Ctx::Background(), *db);

  ASSERT_TRUE(tables.has_value()) << tables.error().message();
  std::vector<std::string> names;
  for (const auto& t : *tables) names.push_back(t.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"indexed", "plain", "tie_a", "tie_b"}));
  const auto& indexed = (*tables)[0];
  const auto& plain = (*tables)[1];
  EXPECT_LT(indexed.Bytes, plain.Bytes);  // first only by its index pages
  EXPECT_GT(indexed.IndexBytes, 0);
  EXPECT_EQ(plain.IndexBytes, 0);
  EXPECT_EQ(indexed.Rows, 60);
  EXPECT_EQ((*tables)[2].Bytes, (*tables)[3].Bytes);
}

TEST(LocalStoreUsageTest, TablesComeFromDBStatOrDegradeToRowCounts) {
  TempDir dir;
  const base::Ctx ctx = base::Ctx::Background();
  auto db = OpenOrDie(ctx, dir.file("vostrel_local.db"));
  MustExec(*db, "CREATE TABLE chat_session (id INTEGER PRIMARY KEY, title TEXT)");
  MustExec(*db, "CREATE TABLE chat_history (id INTEGER PRIMARY KEY, content TEXT)");
  MustExec(*db, "CREATE TABLE navigation_logs (id INTEGER PRIMARY KEY)");
  MustExec(*db, "INSERT INTO chat_session (title) VALUES ('s')");
  for (int i = 0; i < 3; ++i) MustExec(*db, "INSERT INTO chat_history (content) VALUES (?)", {std::string(5000, 'c')});
  LocalStore store = NewLocalStore(ctx, db, dir.file("vostrel_local.db"));

  auto full = store.Tables(ctx);
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_TRUE(full->fromDBStat);
  // navigation_logs has no rows and is left out.
  ASSERT_EQ(full->tables.size(), 2u);
  EXPECT_EQ(full->tables[0].Name, "chat_history");
  EXPECT_GT(full->tables[0].Bytes, full->tables[1].Bytes);

  Authorizer auth;
  auth.denyDBStat = true;
  auth.install(*db);
  auto degraded = store.Tables(ctx);
  Authorizer::remove(*db);
  ASSERT_TRUE(degraded.has_value()) << degraded.error().message();
  EXPECT_FALSE(degraded->fromDBStat);
  ASSERT_EQ(degraded->tables.size(), 2u);
  // Order by name happens to match order by size here, so the fallback shows in fromDBStat and the
  // zero Bytes, not in the order.
  EXPECT_EQ(degraded->tables[0].Name, "chat_history");
  EXPECT_EQ(degraded->tables[0].Rows, 3);
  EXPECT_EQ(degraded->tables[0].Bytes, 0);
  EXPECT_EQ(degraded->tables[1].Name, "chat_session");
}

}  // namespace
}  // namespace vostrel::sqlite::testing
