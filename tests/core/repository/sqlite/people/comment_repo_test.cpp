/*
 * Exercises the comment repository against a migrated database: inserting, listing, updating,
 * deleting and cascading deletions from tasks. Writes go through the repository, and the sync
 * columns are then read back with plain SQL, so a wrong stamp cannot hide behind the repository's
 * own reads. The thread through the tests is the hybrid clock: a local write must get a stamp
 * later than those already stored or observed, a fresh change id and the pending state 1. Time
 * comes from the fixture and moves only through advance(), so exact times can be compared.
 */
#include "core/repository/sqlite/people/comment_repo.h"

#include <gtest/gtest.h>

#include <set>

#include "core/repository/errors.h"
#include "tests/core/repository/sqlite/people/fixture.h"

namespace vostrel::sqlite {
namespace {

using domain::HLC;
using domain::TaskComment;

// The sync columns of one comment row. Taking one before and one after a write lets a test compare
// them.
struct StoredStamp {
  HLC hlc;
  int64_t syncState = 0;
  std::string changeID;
  std::optional<int64_t> deletedAt;
  int64_t updatedAt = 0;
};

class Comments : public testing::PeopleDb {
 protected:
  // The base SetUp must come first, since it creates the database. The repository's clock reads
  // the fixture's time, so stamps can be predicted from now().
  void SetUp() override {
    PeopleDb::SetUp();
    repo_ = std::make_unique<CommentRepo>(db_, TaskClockSource(db_, clockNow()));
  }
  // InsertComment fills in the id, the times and the default type on the object it is given, which
  // is why the same object is returned to the test.
  TaskComment add(std::string entityType, std::string entity, std::string content) {
    TaskComment c;
    c.EntityType = std::move(entityType);
    c.TaskUUID = std::move(entity);
    c.Content = std::move(content);
    EXPECT_TRUE(repo_->InsertComment(ctx(), c));
    return c;
  }
  // The order of the selected columns must match the order of the struct's fields. The deletion
  // time is read as optional, so a live comment gives an empty value and not 0.
  StoredStamp stored(const std::string& id) {
    auto r =
        row("SELECT hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id, deleted_at, updated_at "
            "FROM task_comments WHERE uuid = ?",
            {id});
    return {
        {r.int64(0), static_cast<int32_t>(r.int64(1)), r.text(2)}, r.int64(3), r.text(4), r.optInt64(5), r.int64(6)};
  }
  std::unique_ptr<CommentRepo> repo_;
};

TEST_F(Comments, InsertGivesIdTimesAndPendingStampSeenByTheCaller) {
  // The type is passed empty on purpose: it has to come back as "task".
  TaskComment c = add("", "task-1", "first");
  EXPECT_EQ(c.ID.size(), 21u);
  EXPECT_EQ(c.EntityType, "task");
  EXPECT_EQ(c.CreatedAt, now());
  EXPECT_EQ(c.UpdatedAt, now());

  const StoredStamp s = stored(c.ID);
  EXPECT_EQ(s.hlc.MS, now());
  EXPECT_FALSE(s.hlc.Node.empty());
  // The node in the stamp is the one kept in settings, so stamps written on this database share
  // one identity.
  EXPECT_EQ(s.hlc.Node, row("SELECT value FROM settings WHERE key = 'sync_node_id'").text(0));
  EXPECT_EQ(s.syncState, 1);
  EXPECT_EQ(s.changeID.size(), 21u);
  EXPECT_FALSE(s.deletedAt.has_value());
}

TEST_F(Comments, RecordMarkedDeletedIsInsertedDeletedAtItsUpdateTime) {
  TaskComment c;
  c.TaskUUID = "task-1";
  c.Content = "gone";
  c.Deleted = 1;
  // Set five seconds before now, so that a deletion time taken from the update time can be told
  // from one taken at the insert.
  c.UpdatedAt = now() - 5000;
  ASSERT_TRUE(repo_->InsertComment(ctx(), c));
  EXPECT_EQ(stored(c.ID).deletedAt, now() - 5000);
  auto got = repo_->GetCommentByID(ctx(), c.ID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Deleted, 1);
  EXPECT_EQ(got->DeletedAt.Millis(), now() - 5000);
}

TEST_F(Comments, GetCommentsListsLiveCommentsOfOneEntityNewestFirst) {
  std::vector<std::string> ids;
  for (const char* text : {"a", "b", "c", "d"}) {
    ids.push_back(add("task", "task-1", text).ID);
    // Gives each comment its own creation time. With equal times, newest first would not define an
    // order.
    advance(1000);
  }
  add("tag", "task-1", "same uuid, a tag");
  add("task", "task-2", "other task");
  // Deletes d, the newest, so the listing must start at c and a limit of 2 gives c and b.
  ASSERT_EQ(*repo_->DeleteComment(ctx(), ids[3]), 1);

  const struct {
    const char* name;
    std::string type;
    int limit;
    std::vector<std::string> want;
  } cases[] = {
      {"all when limit is 0", "task", 0, {"c", "b", "a"}},
      {"empty type reads task comments", "", 0, {"c", "b", "a"}},
      {"limit keeps the newest", "task", 2, {"c", "b"}},
      {"tag comments apart", "tag", 0, {"same uuid, a tag"}},
  };
  for (const auto& tc : cases) {
    auto got = repo_->GetComments(ctx(), tc.type, "task-1", tc.limit);
    ASSERT_TRUE(got) << tc.name;
    std::vector<std::string> contents;
    for (const auto& c : *got) contents.push_back(c.Content);
    EXPECT_EQ(contents, tc.want) << tc.name;
  }
}

// The index has to supply both the filter and the order: SQLite reports a separate sort as TEMP
// B-TREE in the plan. The statement is spelled out here, so a change to the listing query has to
// be made here as well.
TEST_F(Comments, ListingOfAnEntityIsServedByTheEntityIndexWithoutSorting) {
  const std::string p = plan(
      "SELECT uuid FROM task_comments WHERE entity_type = ? AND task_uuid = ? AND deleted_at IS NULL "
      "ORDER BY created_at DESC LIMIT ?",
      {"task", "t", 10});
  EXPECT_NE(p.find("idx_task_comments_entity"), std::string::npos) << p;
  EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << p;
}

TEST_F(Comments, GetCommentByIDFindsDeletedCommentsAndLogsAMiss) {
  TaskComment c = add("task", "task-1", "x");
  ASSERT_EQ(*repo_->DeleteComment(ctx(), c.ID), 1);
  auto got = repo_->GetCommentByID(ctx(), c.ID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Deleted, 1);
  EXPECT_EQ(got->Content, "x");

  // Drops the lines of the earlier steps, so that the single line counted below comes from the
  // failed lookup.
  logs_->clear();
  auto missing = repo_->GetCommentByID(ctx(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(repository::ErrNotFound));
  EXPECT_EQ(logs_->with("task_repo get comment by id failed").size(), 1u);
}

TEST_F(Comments, UpdateWritesContentAndCountWithALaterStampEvenWhenTheDeviceClockLags) {
  TaskComment c = add("task", "task-1", "draft");
  // Another device stamped the row an hour ahead of this one's clock.
  exec("UPDATE task_comments SET hlc_ms = ?, hlc_counter = 7, sync_state = 0 WHERE uuid = ?", {now() + 3600000, c.ID});
  // At this point the row has a stamp one hour ahead with counter 7, and is marked as not pending.
  const StoredStamp before = stored(c.ID);

  c.Content = "final";
  c.EditCount = 1;
  c.UpdatedAt = now();
  ASSERT_TRUE(repo_->UpdateComment(ctx(), c));
  const StoredStamp after = stored(c.ID);
  EXPECT_EQ(after.hlc.Compare(ctx(), before.hlc), 1);
  EXPECT_EQ(after.hlc.MS, now() + 3600000);
  // The device clock is behind the stored stamp, so the new stamp keeps the stored time and raises
  // the counter from 7 to 8. Using the device's time would have made the edit look older than what
  // it replaces.
  EXPECT_EQ(after.hlc.Counter, 8);
  EXPECT_EQ(after.syncState, 1);
  EXPECT_NE(after.changeID, before.changeID);
  auto got = repo_->GetCommentByID(ctx(), c.ID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Content, "final");
  EXPECT_EQ(got->EditCount, 1);
}

// Deleting an unknown id changes 0 rows and is no error. Deleting a deleted comment again still
// counts 1 and moves its deletion time, stamp and change id forward.
TEST_F(Comments, DeleteCountsRowsAndMovesTheDeletionOfADeletedComment) {
  TaskComment c = add("task", "task-1", "x");
  EXPECT_EQ(*repo_->DeleteComment(ctx(), "no-such-comment"), 0);

  ASSERT_EQ(*repo_->DeleteComment(ctx(), c.ID), 1);
  const StoredStamp first = stored(c.ID);
  EXPECT_EQ(first.deletedAt, now());
  EXPECT_EQ(first.updatedAt, now());

  advance(60000);
  ASSERT_EQ(*repo_->DeleteComment(ctx(), c.ID), 1);
  const StoredStamp second = stored(c.ID);
  EXPECT_EQ(second.deletedAt, now());
  EXPECT_EQ(second.syncState, 1);
  EXPECT_EQ(second.hlc.Compare(ctx(), first.hlc), 1);
  EXPECT_NE(second.changeID, first.changeID);
}

// The stamp with the later time wins even though the other has the higher counter: (5000, 3) is
// after (4000, 9), so the next one is (5000, 4). The rows are added after the repository was
// built, so the highest stamp must be read later than construction.
TEST_F(Comments, ClockStartsAfterTheHighestStoredStamp) {
  exec(
      "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, hlc_ms, hlc_counter) "
      "VALUES ('old', 't', 'c', 1, 1, ?, 3), ('older', 't', 'c', 1, 1, ?, 9)",
      {now() + 5000, now() + 4000});
  TaskComment c = add("task", "t", "new");
  const StoredStamp s = stored(c.ID);
  EXPECT_EQ(s.hlc.MS, now() + 5000);
  EXPECT_EQ(s.hlc.Counter, 4);
}

// The cascade reaches only live comments of type task on the named tasks. The set includes three
// that must be left alone: one on another task, one on a tag with the same uuid, and one deleted
// before.
TEST_F(Comments, CascadeDeletesLiveTaskCommentsOfTheTasksWithTheDeletionStamp) {
  const std::string a1 = add("task", "A", "a1").ID;
  const std::string a2 = add("task", "A", "a2").ID;
  const std::string b1 = add("task", "B", "b1").ID;
  const std::string c1 = add("task", "C", "other task").ID;
  const std::string tagOfA = add("tag", "A", "a tag's comment").ID;
  const std::string gone = add("task", "B", "deleted before").ID;
  ASSERT_EQ(*repo_->DeleteComment(ctx(), gone), 1);
  const StoredStamp goneBefore = stored(gone);

  advance(1000);
  // A stamp from another node, which the comments must carry unchanged instead of getting one of
  // their own.
  const HLC deletion{now(), 2, "peer0001"};
  auto n = repo_->CascadeCommentDeletions(ctx(), {"A", "B"}, deletion);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 3);

  std::set<std::string> changeIDs;
  for (const auto& id : {a1, a2, b1}) {
    const StoredStamp s = stored(id);
    EXPECT_EQ(s.deletedAt, now()) << id;
    EXPECT_EQ(s.hlc, deletion) << id;
    EXPECT_EQ(s.syncState, 1) << id;
    changeIDs.insert(s.changeID);
  }
  // The three rows share the deletion's stamp but not its change id: each gets its own.
  EXPECT_EQ(changeIDs.size(), 3u);
  EXPECT_FALSE(stored(c1).deletedAt.has_value());
  EXPECT_FALSE(stored(tagOfA).deletedAt.has_value());
  // The comment deleted earlier keeps its old stamp, as the cascade does not delete it again.
  EXPECT_EQ(stored(gone).hlc, goneBefore.hlc);

  // The clock observed the deletion: the next stamp comes after it.
  TaskComment later = add("task", "D", "after");
  // The wall clock has not moved since the deletion, whose counter is 2, so a clock that ignored
  // it could hand out a stamp that is not later.
  EXPECT_EQ(stored(later.ID).hlc.Compare(ctx(), deletion), 1);
}

// An empty task list changes nothing. An empty stamp makes the repository take one from its own
// clock, later than the comment's and with the same node.
TEST_F(Comments, CascadeWithoutAStampTakesAFreshOneAndAnEmptyListDoesNothing) {
  const std::string a1 = add("task", "A", "a1").ID;
  const StoredStamp before = stored(a1);
  EXPECT_EQ(*repo_->CascadeCommentDeletions(ctx(), {}, HLC{}), 0);
  EXPECT_FALSE(stored(a1).deletedAt.has_value());

  ASSERT_EQ(*repo_->CascadeCommentDeletions(ctx(), {"A"}, HLC{}), 1);
  const StoredStamp after = stored(a1);
  EXPECT_EQ(after.hlc.Compare(ctx(), before.hlc), 1);
  EXPECT_EQ(after.hlc.Node, before.hlc.Node);
}

TEST_F(Comments, FailedWritesLogTheirStep) {
  // The trigger makes the insert fail inside SQLite, with a text that can be looked for in the
  // returned error.
  exec("CREATE TRIGGER refuse_comments BEFORE INSERT ON task_comments BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  TaskComment c;
  c.TaskUUID = "task-1";
  c.Content = "x";
  auto st = repo_->InsertComment(ctx(), c);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("disk says no"), std::string::npos);
  const auto lines = logs_->with("task_repo insert comment failed");
  ASSERT_EQ(lines.size(), 1u);
  // The log line has to name the entity, so that a failure can be traced to its task.
  EXPECT_NE(lines[0].find("entityUUID=task-1"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace vostrel::sqlite
