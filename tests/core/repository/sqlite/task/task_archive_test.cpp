/*
 * Checks how tasks leave the live set: soft deletion, archiving and local purge. The deletion and
 * purge tests share a small tree with tagged tasks, call the repository, then read the tables
 * directly to see which rows went, which stayed and what the tag counts became. The archive tests
 * build their own tasks and check that the flag is written in all-or-nothing chunks, spreads from
 * parent to child and is hidden on deleted tasks. Many expected numbers are row counts returned by
 * the repository, so they depend on the exact rows each test sets up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>

#include <fmt/format.h>

#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;

// The tree is R over T and U, with K under T. T carries tag-a and tag-b, U carries tag-a, and no
// task carries tag-c.
class TaskDeleteTest : public TaskRepoTest {
 protected:
  void SetUp() override {
    TaskRepoTest::SetUp();
    add(aTask("R"));
    add(aTask("T").under("R", "R", 1).numbered(1));
    add(aTask("U").under("R", "R", 1).numbered(2));
    add(aTask("K").under("T", "R", 2).numbered(3));
    exec(
        "INSERT INTO tags (uuid, name, task_count, created_at, updated_at) VALUES "
        "('tag-a', 'A', 2, 1, 1), ('tag-b', 'B', 1, 1, 1), ('tag-c', 'C', 7, 1, 1)");
    // Each tag link is stored twice, in task_tags and in entity_tags, and a deletion has to clear
    // both.
    for (auto [task, tag] : {std::pair{"T", "tag-a"}, {"T", "tag-b"}, {"U", "tag-a"}}) {
      exec("INSERT INTO task_tags (task_uuid, tag_uuid) VALUES (?, ?)", {task, tag});
      exec(
          "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
          "VALUES ('task', ?, ?, 1, 1, 1)",
          {task, tag});
    }
  }
  int64_t tagCount(std::string_view tag) { return integer("SELECT task_count FROM tags WHERE uuid = ?", {tag}); }
};

// Runs the three ways to delete against the same task, undoing the soft deletion and restoring the
// edges before each. The id can be read once up front because a soft deletion keeps the row.
TEST_F(TaskDeleteTest, EveryFormSoftDeletesAndDropsTagEdges) {
  // Not the recount: a tag no write touches keeps whatever it holds.
  exec("UPDATE tags SET task_count = 7 WHERE uuid = 'tag-c'");
  const int64_t id = integer("SELECT id FROM tasks WHERE uuid = 'T'");
  const std::vector<std::pair<std::string, std::function<base::Status()>>> forms = {
      {"by id", [&] { return repo_->Delete(ctx(), id); }},
      {"by uuid", [&] { return repo_->DeleteByUUID(ctx(), "T"); }},
      {"by uuids", [&] { return repo_->DeleteByUUIDs(ctx(), {"T"}); }},
  };
  for (const auto& [name, del] : forms) {
    SCOPED_TRACE(name);
    exec("UPDATE tasks SET deleted_at = NULL WHERE uuid = 'T'");
    // OR IGNORE because on the first pass the rows from SetUp are still there; later passes put
    // back what the previous form removed.
    exec("INSERT OR IGNORE INTO task_tags (task_uuid, tag_uuid) VALUES ('T', 'tag-a'), ('T', 'tag-b')");
    exec(
        "INSERT OR IGNORE INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
        "VALUES ('task', 'T', 'tag-a', 1, 1, 1), ('task', 'T', 'tag-b', 1, 1, 1)");
    exec("UPDATE tags SET task_count = 2 WHERE uuid = 'tag-a'");
    Must(del());
    // The clock is not advanced in this test, so the deletion time must equal now() exactly.
    EXPECT_EQ(integer("SELECT deleted_at FROM tasks WHERE uuid = 'T'"), now());
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags WHERE task_uuid = 'T'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = 'T'"), 0);
    // U still carries tag-a, so it drops from 2 to 1, while tag-b was on T alone and drops to 0.
    EXPECT_EQ(tagCount("tag-a"), 1);
    EXPECT_EQ(tagCount("tag-b"), 0);
    EXPECT_EQ(tagCount("tag-c"), 7) << "tags the task did not carry keep their counts";
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'T'"), 1);
    EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'T'"), 0);
  }
  // The child stays live under its deleted parent; the root counts one child fewer.
  EXPECT_EQ(text("SELECT parent_task_uuid FROM task_tree WHERE task_uuid = 'K'"), "T");
  EXPECT_EQ(Must(repo_->GetByUUID(ctx(), "K")).UUID, "K");
  EXPECT_EQ(Must(repo_->GetByUUID(ctx(), "R")).ChildrenCount, 1);
}

// Deleting a task that is already deleted succeeds, leaves its deletion time alone and still
// clears tag rows that turned up since. Here that is a task_tags row for tag-c with no entity_tags
// partner, and the tag's count is refreshed to 0.
TEST_F(TaskDeleteTest, DeletingAgainKeepsTheFirstTimeAndCleansLeftoverEdges) {
  Must(repo_->DeleteByUUID(ctx(), "T"));
  const int64_t first = now();
  advance(1000);
  exec("INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('T', 'tag-c')");
  Must(repo_->Delete(ctx(), integer("SELECT id FROM tasks WHERE uuid = 'T'")));
  EXPECT_EQ(integer("SELECT deleted_at FROM tasks WHERE uuid = 'T'"), first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags WHERE task_uuid = 'T'"), 0);
  EXPECT_EQ(tagCount("tag-c"), 0);
}

// Deletion by uuid treats unknown tasks and an empty list as nothing to do, whereas deletion by an
// unknown id reports ErrNotFound.
TEST_F(TaskDeleteTest, MissingTasks) {
  Must(repo_->DeleteByUUIDs(ctx(), {}));
  Must(repo_->DeleteByUUIDs(ctx(), {"nope", "nada"}));
  Must(repo_->DeleteByUUID(ctx(), "nope"));
  auto byID = repo_->Delete(ctx(), 99999);
  ASSERT_FALSE(byID);
  EXPECT_TRUE(byID.error().is(repository::ErrNotFound));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL"), 0);
}

// Starts without the tree of TaskDeleteTest, because its tests count archived rows over the whole
// tasks table.
class ArchiveTest : public TaskRepoTest {};

TEST_F(ArchiveTest, SetArchiveStateRunsInChunksOfOneTransaction) {
  std::vector<std::string> uuids;
  // One transaction around the 1001 inserts spares a commit for each.
  Must(db_->transaction(ctx(), [&](Tx&) -> base::Status {
    for (int i = 0; i < 1001; ++i) {
      uuids.push_back(fmt::format("t{}", i));
      add(aTask(uuids.back()));
    }
    return {};
  }));
  std::atomic<int> statements = 0;
  // SQLite calls this as a statement starts to run. The lambda captures nothing so that it
  // converts to a C function pointer, and the counter travels through the context argument. The
  // prefix keeps other statements, and the comment text SQLite reports for trigger programs, out
  // of the count.
  sqlite3_trace_v2(
      db_->handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* n, void*, void* sql) -> int {
        if (std::string_view(static_cast<const char*>(sql)).starts_with("UPDATE tasks SET is_archive"))
          ++*static_cast<std::atomic<int>*>(n);
        return 0;
      },
      &statements);
  // The last chunk fails: nothing of the earlier chunks may stay.
  exec(
      "CREATE TRIGGER refuse_last BEFORE UPDATE OF is_archive ON tasks WHEN OLD.uuid = 't1000' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Tasks t0 to t499 and t500 to t999 succeed, then t1000 is refused. RAISE(ABORT) undoes just the
  // statement it stops, so finding no archived row below proves that the whole transaction was
  // rolled back.
  auto failed = repo_->SetArchiveState(ctx(), uuids, domain::ArchiveState::Archived);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), ::testing::StartsWith("set archive state: "));
  EXPECT_EQ(statements.load(), 3) << "500, 500 and 1";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE is_archive = 1"), 0);

  exec("DROP TRIGGER refuse_last");
  EXPECT_EQ(Must(repo_->SetArchiveState(ctx(), uuids, domain::ArchiveState::Archived)), 1001);
  // The result counts rows whose state changed, so repeating the call gives 0.
  EXPECT_EQ(Must(repo_->SetArchiveState(ctx(), uuids, domain::ArchiveState::Archived)), 0);
  EXPECT_EQ(Must(repo_->SetArchiveState(ctx(), {}, domain::ArchiveState::Live)), 0);
  // The callback points at the local counter, so it is removed before the counter goes out of
  // scope while the database is still open.
  sqlite3_trace_v2(db_->handle(), 0, nullptr, nullptr);
}

// The flag passes from R through A and the deleted B to C, and from X to Y, which makes 4 changed
// rows and 6 flagged with R and X. S stays live although it is the root of X: the flag does not
// climb. The list holds five names because it leaves out the deleted B.
TEST_F(ArchiveTest, RecomputeSpreadsTheFlagDownAndEndsOnACycle) {
  add(aTask("R").archived());
  add(aTask("A").under("R", "R", 1).numbered(1));
  add(aTask("B").under("A", "R", 2).numbered(2).deleted());
  add(aTask("C").under("B", "R", 3).numbered(3));
  add(aTask("S"));
  // A damaged pair naming each other as parent.
  add(aTask("X").under("Y", "S", 1).numbered(1).archived());
  add(aTask("Y").under("X", "S", 1).numbered(2));
  EXPECT_EQ(Must(repo_->RecomputeArchiveStates(ctx())), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE is_archive = 1"), 6);
  EXPECT_EQ(integer("SELECT is_archive FROM tasks WHERE uuid = 'S'"), 0);
  EXPECT_EQ(Must(repo_->RecomputeArchiveStates(ctx())), 0);
  EXPECT_THAT(Must(repo_->ListArchivedUUIDs(ctx())), ElementsAre("A", "C", "R", "X", "Y"));
}

// A deleted task reads as Live even with its flag set, and so does an unknown uuid. The node of a
// deleted task keeps its uuid but has display id 0, an empty title and no flag.
TEST_F(ArchiveTest, ArchiveReadsTreatDeletedTasksAsLive) {
  add(aTask("R"));
  add(aTask("A").under("R", "R", 1).numbered(3).titled("archived one").archived());
  add(aTask("D").under("R", "R", 1).numbered(4).titled("gone").archived().deleted());
  EXPECT_EQ(Must(repo_->GetArchiveState(ctx(), "A")), domain::ArchiveState::Archived);
  EXPECT_EQ(Must(repo_->GetArchiveState(ctx(), "D")), domain::ArchiveState::Live);
  EXPECT_EQ(Must(repo_->GetArchiveState(ctx(), "none")), domain::ArchiveState::Live);

  const domain::ArchiveChainNode a = Must(repo_->GetSelfArchiveNode(ctx(), "A"));
  EXPECT_EQ(a.UUID, "A");
  EXPECT_EQ(a.DisplayID, 3);
  EXPECT_EQ(a.Title, "archived one");
  EXPECT_TRUE(a.IsArchive);
  const domain::ArchiveChainNode d = Must(repo_->GetSelfArchiveNode(ctx(), "D"));
  EXPECT_EQ(d.UUID, "D");
  EXPECT_EQ(d.DisplayID, 0);
  EXPECT_EQ(d.Title, "");
  EXPECT_FALSE(d.IsArchive);
}

// Purging removes rows outright. References and dependencies go whichever end T is on, so r1 and
// r2 go while r3, between U and K, stays. Refreshing the tag counts is not part of the returned
// 14.
TEST_F(TaskDeleteTest, PurgeRemovesTheTaskAndItsOwnRowsOnly) {
  exec(
      "INSERT INTO task_references (uuid, referrer_uuid, referenced_uuid, created_at, updated_at) VALUES "
      "('r1', 'T', 'U', 1, 1), ('r2', 'U', 'T', 1, 1), ('r3', 'U', 'K', 1, 1)");
  addEdge("T", "U");
  addEdge("K", "T");
  exec(
      "INSERT INTO task_comments (uuid, task_uuid, entity_type, content, created_at, updated_at) VALUES "
      "('c1', 'T', 'task', 'x', 1, 1), ('c2', 'T', 'tag', 'y', 1, 1)");
  exec("INSERT INTO task_drafts (uuid, task_uuid, created_at, updated_at) VALUES ('d1', 'T', 1, 1)");
  exec("INSERT INTO task_emojis (task_uuid, emoji) VALUES ('T', 'x')");
  exec(
      "INSERT INTO task_change_logs (uuid, task_uuid, entity_type, changes, created_at) VALUES "
      "('l1', 'T', 'task', '[]', 1)");
  // references 2, tags 2, dependencies 2, comment 1, draft 1, emoji 1, change log 1, tree 1, task 1, edges 2
  EXPECT_EQ(Must(repo_->PurgeLocalTask(ctx(), "T")), 14);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'T'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments"), 1) << "a comment of another entity type stays";
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_references"), 1);
  // K goes on naming T as its parent although T no longer has a row.
  EXPECT_EQ(text("SELECT parent_task_uuid FROM task_tree WHERE task_uuid = 'K'"), "T") << "children stay";
  EXPECT_EQ(tagCount("tag-a"), 1);
  EXPECT_EQ(tagCount("tag-b"), 0);
  EXPECT_EQ(logs_->with("task_repo purged local task").size(), 1u);
  // A second purge finds nothing and returns 0 instead of an error.
  EXPECT_EQ(Must(repo_->PurgeLocalTask(ctx(), "T")), 0);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
