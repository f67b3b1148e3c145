/*
 * Checks how dependency edges between tasks are added, removed, revived, searched for paths and
 * listed. An edge row points from a task to the one it depends on, and a NULL deleted_at_ms marks
 * it live; removal fills that column and keeps the row, so adding the same pair later revives it.
 * Tests build edges through the repository or the fixture's addEdge, then read the raw columns to
 * see the stamps and sync states that result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

#include <fmt/format.h>

#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;

// Starts each test with a root "R" and five children, "A" to "E", numbered 1 to 5, and no edges
// between them.
class DependencyTest : public TaskRepoTest {
 protected:
  void SetUp() override {
    TaskRepoTest::SetUp();
    add(aTask("R"));
    for (auto [uuid, n] : {std::pair{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}})
      add(aTask(uuid).under("R", "R", 1).numbered(n).titled(std::string("task ") + uuid));
  }
  // Returns one column of the edge as text. The column name is spliced into the SQL because SQLite
  // can bind values but not identifiers, so col must be a literal from the test.
  std::string edge(std::string_view task, std::string_view dep, std::string_view col) {
    return row("SELECT " + std::string(col) + " FROM task_dependencies WHERE task_uuid = ? AND depends_on_uuid = ?",
               {task, dep})
        .text(0);
  }
  bool path(std::string_view from, std::string_view to) { return Must(repo_->HasDependencyPath(ctx(), from, to)); }
};

TEST_F(DependencyTest, AddRefusesALiveDuplicateAndRevivesARemovedEdge) {
  Must(repo_->AddDependency(ctx(), "A", "B", "FS"));
  const std::string uuid = edge("A", "B", "uuid");
  const std::string created = edge("A", "B", "created_at");
  EXPECT_EQ(uuid.size(), 21u);
  EXPECT_EQ(edge("A", "B", "sync_state"), "1");
  auto again = repo_->AddDependency(ctx(), "A", "B", "FS");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "dependency already exists: A -> B");

  advance(1000);
  Must(repo_->RemoveDependency(ctx(), "A", "B"));
  EXPECT_EQ(edge("A", "B", "deleted_at_ms"), edge("A", "B", "hlc_ms")) << "removed at the clock's time";
  const std::string removedStamp = edge("A", "B", "hlc_ms") + "." + edge("A", "B", "hlc_counter");
  // Dirties both columns so that the checks after the revival prove they were reset, not merely
  // left alone.
  exec("UPDATE task_dependencies SET sync_state = 0, sync_block_reason = 'x'");

  advance(1000);
  // An empty type falls back to "FS", as the check on the type column shows.
  Must(repo_->AddDependency(ctx(), "A", "B", ""));
  EXPECT_EQ(edge("A", "B", "uuid"), uuid) << "revived in place";
  EXPECT_EQ(edge("A", "B", "created_at"), created);
  EXPECT_EQ(edge("A", "B", "type"), "FS");
  EXPECT_EQ(edge("A", "B", "sync_state"), "1");
  EXPECT_EQ(edge("A", "B", "sync_block_reason"), "");
  // Reads without a WHERE clause, which works because the revival added no second row. isNull is
  // needed since a live edge is marked by NULL, not by an empty text.
  EXPECT_TRUE(row("SELECT deleted_at_ms FROM task_dependencies").isNull(0));
  EXPECT_EQ(edge("A", "B", "hlc_ms"), std::to_string(now()));
  EXPECT_NE(edge("A", "B", "hlc_ms") + "." + edge("A", "B", "hlc_counter"), removedStamp);
}

TEST_F(DependencyTest, RevivingAnEdgeStampedAheadKeepsItsStampRising) {
  Must(repo_->clockOf(ctx()));  // built before the peer's stamp arrived
  addEdge("A", "B", /*deleted*/ 5);
  // Puts the row 60000 ms ahead of the local clock. Reviving it must not fall back to now(): the
  // milliseconds stay and the counter goes from 7 to 8, so the new stamp still sorts after the old
  // one.
  exec("UPDATE task_dependencies SET hlc_ms = ?, hlc_counter = 7, hlc_node = 'peer'", {now() + 60000});
  Must(repo_->AddDependency(ctx(), "A", "B", "FS"));
  EXPECT_EQ(edge("A", "B", "hlc_ms"), std::to_string(now() + 60000));
  EXPECT_EQ(edge("A", "B", "hlc_counter"), "8");
}

TEST_F(DependencyTest, RemoveUnblocksEveryBlockedEdgeOnlyWhenItRemovedOne) {
  addEdge("C", "D", std::nullopt, /*blocked*/ 2);
  // No such edge exists yet. The call succeeds all the same, but it must leave the blocked edge in
  // state 2.
  Must(repo_->RemoveDependency(ctx(), "A", "B"));
  EXPECT_EQ(edge("C", "D", "sync_state"), "2") << "nothing removed, nothing unblocked";
  Must(repo_->AddDependency(ctx(), "A", "B", "FS"));
  Must(repo_->RemoveDependency(ctx(), "A", "B"));
  // C -> D goes from 2 to 1 although the removed edge was A -> B: one real removal releases
  // blocked edges elsewhere too.
  EXPECT_EQ(edge("C", "D", "sync_state"), "1");
  EXPECT_EQ(edge("A", "B", "sync_state"), "1");
  EXPECT_FALSE(row("SELECT deleted_at_ms FROM task_dependencies WHERE task_uuid = 'A'").isNull(0));
}

TEST_F(DependencyTest, PathFollowsLiveEdgesTowardPredecessors) {
  EXPECT_TRUE(path("A", "A")) << "a task reaches itself";
  addEdge("A", "B");
  addEdge("B", "C");
  struct Case {
    std::string from, to;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"A", "C", true}, {"C", "A", false}, {"B", "C", true}, {"A", "D", false}})
    EXPECT_EQ(path(c.from, c.to), c.want) << c.from << " -> " << c.to;
  Must(repo_->RemoveDependency(ctx(), "B", "C"));
  EXPECT_FALSE(path("A", "C"));
  // A stored cycle ends the walk.
  addEdge("C", "D");
  addEdge("D", "C");
  // The walk goes C, D and back to C without meeting E, so it ends only if tasks already visited
  // are not followed again.
  EXPECT_FALSE(path("C", "E"));
  EXPECT_TRUE(path("D", "C"));
}

// Deleting a task leaves its edge rows as they were; none of them is shown as live:
// not in the listings, the filter, nor in what the push sends. The cycle walk alone
// still follows them, as they come back with the task.
TEST_F(DependencyTest, AnEdgeToADeletedTaskIsNotShownButStillClosesACycle) {
  addEdge("A", "B");
  addEdge("B", "C");
  addEdge("D", "B");
  exec("UPDATE tasks SET deleted_at = 1700000000000 WHERE uuid = 'B'");
  EXPECT_TRUE(path("A", "C")) << "a walk through a deleted task";
  EXPECT_TRUE(path("A", "B"));
  EXPECT_FALSE(path("C", "A"));
  EXPECT_TRUE(Must(repo_->ListDependencies(ctx(), "A")).empty());
  EXPECT_TRUE(Must(repo_->ListDependencies(ctx(), "C")).empty());
  EXPECT_TRUE(Must(repo_->ListUpDependencyDateInfo(ctx(), "A")).empty());
  // The one live edge that does not touch B, so the loop below meets both outcomes.
  addEdge("C", "E");
  for (const auto& e : Must(repo_->ListPendingSyncDependencies(ctx(), true, 0))) {
    const bool touchesB = e.TaskUUID == "B" || e.DependsOnUUID == "B";
    // Edges at B are sent as deleted, with the task's own deletion time, while their rows still
    // hold NULL in deleted_at_ms.
    EXPECT_EQ(e.DeletedAtMS.has_value(), touchesB) << e.TaskUUID << " -> " << e.DependsOnUUID;
    if (touchesB) {
      EXPECT_EQ(*e.DeletedAtMS, 1700000000000);
    }
  }
  EXPECT_EQ(row("SELECT COUNT(*) FROM task_dependencies WHERE deleted_at_ms IS NULL").int64(0), 4)
      << "the rows themselves stay as they were";
}

TEST_F(DependencyTest, ListsUpThenDownByPeerNumberWithoutDeletedPeers) {
  // C depends on E (#5); D (#4) and B (#2, numbered 0 below) depend on C.
  addEdge("C", "E");
  addEdge("D", "C");
  addEdge("B", "C");
  // Carries a removal time, so A must be absent from the "down" entries.
  addEdge("A", "C", /*removed*/ 9);
  // A missing number is listed as 0, which sorts B ahead of D (#4).
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid = 'B'");
  exec("UPDATE tasks SET due_date = 777, status = 1 WHERE uuid = 'E'");
  const auto items = Must(repo_->ListDependencies(ctx(), "C"));
  std::vector<std::string> got;
  for (const auto& it : items) got.push_back(it.Direction + ":" + it.TaskUUID + fmt::format("#{}", it.DisplayID));
  EXPECT_THAT(got, ElementsAre("up:E#5", "down:B#0", "down:D#4"));
  EXPECT_EQ(items[0].Title, "task E");
  EXPECT_EQ(items[0].Status, domain::Status::InProgress);

  const auto info = Must(repo_->ListUpDependencyDateInfo(ctx(), "C"));
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].TaskUUID, "E");
  EXPECT_EQ(info[0].DueDate, 777);
  EXPECT_EQ(info[0].DisplayID, 5);

  exec("UPDATE tasks SET deleted_at = 1 WHERE uuid = 'E'");
  EXPECT_EQ(Must(repo_->ListDependencies(ctx(), "C")).size(), 2u);
  EXPECT_TRUE(Must(repo_->ListUpDependencyDateInfo(ctx(), "C")).empty());
  EXPECT_TRUE(Must(repo_->ListUpDependencyDateRows(ctx(), {"C"})).empty());
  // The three are C -> E, D -> C and B -> C; A -> C was removed from the start.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE deleted_at_ms IS NULL"), 3) << "the edge row stays";
}

TEST_F(DependencyTest, DateRowsAreReadInChunksOf500) {
  addEdge("C", "E");
  exec("UPDATE tasks SET due_date = 42 WHERE uuid = 'E'");
  std::vector<std::string> uuids;
  for (int i = 0; i < 1199; ++i) uuids.push_back(fmt::format("x{}", i));
  // Brings the list to 1200 ids, read as 500, 500 and 200, hence three queries. "C" comes last, so
  // its row is found only if the final, partial chunk is read too.
  uuids.push_back("C");
  std::atomic<int> queries = 0;
  // Counts statements as SQLite starts them. The callback is a plain C function pointer and cannot
  // capture, so the counter travels through the context argument.
  sqlite3_trace_v2(
      db_->handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* n, void*, void* sql) -> int {
        // For this event the last argument is the statement's SQL text. The prefix keeps other
        // statements on the connection out of the count, so it has to match the start of the
        // repository's query exactly.
        if (std::string_view(static_cast<const char*>(sql)).starts_with("SELECT d.task_uuid, COALESCE(t.due_date"))
          ++*static_cast<std::atomic<int>*>(n);
        return 0;
      },
      &queries);
  const auto rows = Must(repo_->ListUpDependencyDateRows(ctx(), uuids));
  // The hook holds a pointer to the local counter, so it must be removed before the test returns.
  sqlite3_trace_v2(db_->handle(), 0, nullptr, nullptr);
  EXPECT_EQ(queries.load(), 3);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TaskUUID, "C");
  EXPECT_EQ(rows[0].DueDate, 42);
  EXPECT_TRUE(Must(repo_->ListUpDependencyDateRows(ctx(), {})).empty());
}

}  // namespace
}  // namespace vostrel::sqlite::testing
