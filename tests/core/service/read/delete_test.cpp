/*
 * Checks single and batch deletion of tasks, from the stored tombstones to the events, push
 * requests and item reports that follow. Tests build a small tree under a recorded Inbox, delete
 * through the service and then query the tables directly for what is still live. Failure paths are
 * provoked with a damaged row or a repository whose reads fail for one task. The Inbox identity
 * set during set-up matters to all the tests that expect a root to be refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/repository/errors.h"
#include "tests/core/service/read/read_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class DeleteTest : public TaskServiceTest {
 protected:
  // Inbox (observed) > parent > child > grandchild, and a second root.
  void SetUp() override {
    TaskServiceTest::SetUp();
    inbox_ = addTask(aTask("Inbox"));
    // Recording the identity makes this root the protected one; `other_` is a root as well but has
    // no such protection.
    observeInbox(inbox_);
    parent_ = addTask(aTask("parent").under(inbox_, inbox_, 1).numbered(1));
    child_ = addTask(aTask("child").under(parent_, inbox_, 2).numbered(2));
    grandchild_ = addTask(aTask("grandchild").under(child_, inbox_, 3).numbered(3));
    other_ = addTask(aTask("other root"));
  }
  int64_t live(const std::string& uuid) {
    // Counts 0 both for a tombstoned row and for a uuid that has no row, so this alone does not
    // show that a tombstone exists.
    return count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND deleted_at IS NULL", {uuid});
  }
  int64_t liveComments(const std::string& uuid) {
    return count("SELECT COUNT(*) FROM task_comments WHERE task_uuid = ? AND deleted_at IS NULL", {uuid});
  }

  std::string inbox_, parent_, child_, grandchild_, other_;
};

TEST_F(DeleteTest, DeletesTheLiveSubtreeWithTombstonesCommentsEventsAndAPush) {
  addComment(parent_, "on parent");
  addComment(grandchild_, "on grandchild");
  addComment(other_, "elsewhere");
  // An assertion, because the checks below mean nothing if the delete was refused.
  ASSERT_TRUE(svc_->DeleteByUUID(ctx(), parent_));

  for (const auto& u : {parent_, child_, grandchild_}) {
    EXPECT_EQ(live(u), 0) << u;
    EXPECT_EQ(syncState(u), 1) << u;
    EXPECT_TRUE(nlohmann::json::parse(fieldHLC(u)).contains("deleted_at_ms")) << u;
    EXPECT_EQ(liveComments(u), 0) << u;
  }
  // The comment row is still stored with its sync state set, which a live count of 0 could not
  // tell from a row that had been erased.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments WHERE task_uuid = ? AND sync_state = 1", {grandchild_}), 1);
  EXPECT_EQ(liveComments(other_), 1);
  EXPECT_EQ(live(inbox_), 1);
  EXPECT_THAT(events(),
              UnorderedElementsAre("task_removed " + parent_, "task_removed " + child_, "task_removed " + grandchild_));
  // One push covers the whole subtree, although three tasks were removed and three events
  // published.
  EXPECT_EQ(push_->requests(), 1);
}

TEST_F(DeleteTest, TheParentIsRolledUpFromTheChildrenThatRemain) {
  auto done = addTask(aTask("done").withStatus(2).under(parent_, inbox_, 2).numbered(4));
  // Starts the parent at 0, so the 2 read at the end must come from the roll-up: once `child_` is
  // gone, `done` with status 2 is the child that remains.
  exec("UPDATE tasks SET status = 0 WHERE uuid = ?", {parent_});
  ASSERT_TRUE(svc_->DeleteByUUID(ctx(), child_));
  EXPECT_EQ(live(done), 1);
  EXPECT_EQ(count("SELECT status FROM tasks WHERE uuid = ?", {parent_}), 2);
}

TEST_F(DeleteTest, AFailedTombstoneLeavesTheWholeSubtreeLiveAndNothingHalfDone) {
  addComment(child_, "kept");
  // A damaged stamp map on one task of the subtree makes its tombstone fail.
  exec("UPDATE tasks SET field_hlc = 'not json' WHERE uuid = ?", {grandchild_});
  auto st = svc_->DeleteByUUID(ctx(), parent_);
  ASSERT_FALSE(st);
  // Only the deepest task is damaged, yet its ancestors stay live too: the subtree is deleted as a
  // whole or not at all.
  for (const auto& u : {parent_, child_, grandchild_}) EXPECT_EQ(live(u), 1) << u;
  EXPECT_EQ(liveComments(child_), 1);
  EXPECT_EQ(syncState(parent_), 0);
  EXPECT_THAT(events(), ::testing::IsEmpty());
  EXPECT_EQ(push_->requests(), 0);
}

TEST_F(DeleteTest, TheInboxRootIsNeverDeletedOtherRootsAre) {
  auto st = svc_->DeleteByUUID(ctx(), inbox_);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrInboxRootProtected));
  EXPECT_EQ(st.error().message(), "不能删除当前 Inbox 根（身份根）");
  // The numeric id takes the other entry point, which must refuse the same root.
  const int64_t id = count("SELECT id FROM tasks WHERE uuid = ?", {inbox_});
  EXPECT_FALSE(svc_->Delete(ctx(), id));
  EXPECT_EQ(live(inbox_), 1);
  EXPECT_EQ(live(grandchild_), 1);

  ASSERT_TRUE(svc_->DeleteByUUID(ctx(), other_));
  EXPECT_EQ(live(other_), 0);
}

TEST_F(DeleteTest, WithoutRecordedIdentityTheOldestRootIsTheProtectedOne) {
  // With both identity rows gone the service falls back to age; `inbox_` was added before
  // `other_`, so it is still refused.
  exec("DELETE FROM settings WHERE key IN ('inbox_task_uuid', 'inbox_identity_source')");
  EXPECT_TRUE(svc_->DeleteByUUID(ctx(), inbox_).error().is(ErrInboxRootProtected));
  EXPECT_TRUE(svc_->DeleteByUUID(ctx(), other_));
}

TEST_F(DeleteTest, MissingTaskIsReportedByUUIDOrID) {
  EXPECT_EQ(svc_->DeleteByUUID(ctx(), "nope").error().message(), "task not found: nope");
  EXPECT_EQ(svc_->Delete(ctx(), 424242).error().message(), "task not found: 424242");
}

TEST_F(DeleteTest, BatchReportsEachUuidInOrderWithSkipsForTasksAlreadyGone) {
  // `child_` is already gone with `parent_` when its turn comes, so it is a skip, as is the
  // unknown uuid. Skips count as deleted, which gives 1 + 2 = 3, and the Inbox is the one failure.
  auto res = svc_->BatchDelete(ctx(), {parent_, child_, "never-was", inbox_});
  EXPECT_EQ(res.Deleted, 3);
  ASSERT_EQ(res.Items.size(), 4u);
  // Comparing the whole dump also pins which keys are left out: `skipped` is missing from a real
  // delete, and `error` appears only on the failed item.
  auto json = [](const BatchDeleteItem& i) { return model::OJson(i).dump(); };
  EXPECT_EQ(json(res.Items[0]), R"({"status":"deleted","title":"parent","uuid":")" + parent_ + R"("})");
  EXPECT_EQ(json(res.Items[1]), R"({"skipped":true,"status":"deleted","title":"","uuid":")" + child_ + R"("})");
  EXPECT_EQ(json(res.Items[2]), R"({"skipped":true,"status":"deleted","title":"","uuid":"never-was"})");
  EXPECT_EQ(
      json(res.Items[3]),
      R"({"error":"不能删除当前 Inbox 根（身份根）","status":"failed","title":"Inbox","uuid":")" + inbox_ + R"("})");
  EXPECT_EQ(push_->requests(), 1);
}

// Reads of one task fail with a storage error; the others pass through.
class FlakyReads final : public sqlite::TaskRepo {
 public:
  FlakyReads(std::shared_ptr<sqlite::Db> db, std::string failing)
      : sqlite::TaskRepo(std::move(db)), failing_(std::move(failing)) {}
  base::Result<domain::Task> GetByUUID(const base::Ctx& ctx, std::string_view uuid) override {
    // Fails with a storage error rather than a not-found result, which is the difference the batch
    // test depends on.
    if (uuid == failing_) return base::Fail("database is locked");
    return sqlite::TaskRepo::GetByUUID(ctx, uuid);
  }

 private:
  std::string failing_;
};

TEST_F(DeleteTest, BatchCountsAFailedReadAsAFailureNotASkip) {
  // Shares `db_` with the fixture, so `live` sees what this second service writes.
  auto repo = std::make_shared<FlakyReads>(db_, other_);
  TaskService svc(repo, tagRepo_, settings_);
  // The stamped writes are built on the same flaky repository that the service reads from.
  svc.SetSyncWrites(ctx(), std::make_shared<sqlite::StampedTaskWrites>(repo, commentRepo_));
  auto res = svc.BatchDelete(ctx(), {other_, grandchild_});
  // The batch goes on after the failed first item and still deletes the second.
  EXPECT_EQ(res.Deleted, 1);
  ASSERT_EQ(res.Items.size(), 2u);
  EXPECT_EQ(res.Items[0].Status, "failed");
  EXPECT_FALSE(res.Items[0].Skipped);
  EXPECT_EQ(res.Items[0].Error, std::optional<std::string>("database is locked"));
  EXPECT_EQ(res.Items[1].Status, "deleted");
  EXPECT_EQ(live(other_), 1);
  repo->Close();
}

}  // namespace
}  // namespace vostrel::service::testing
