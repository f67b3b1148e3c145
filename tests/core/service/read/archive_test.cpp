/*
 * Checks how archiving, unarchiving, archive context and archive repair act on a four-level task
 * chain. Each test sets `is_archive` flags straight in the database, calls the service through
 * `svc_`, then compares the returned counts and blocker with the stored rows. Change logs, service
 * log lines and cloud push requests are read as side effects where a test needs them. The chain's
 * uuids are shared by all tests, and a test's direct flag writes must come before the service call
 * they prepare.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/service/read/read_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::IsEmpty;

class ArchiveServiceTest : public TaskServiceTest {
 protected:
  // root > parent > child > leaf
  void SetUp() override {
    // The base set-up has to run first, because it builds the service the tests call through
    // `svc_`.
    TaskServiceTest::SetUp();
    // Parents are added before children, since `under` takes the uuid that the earlier `addTask`
    // returned.
    root_ = addTask(aTask("root"));
    parent_ = addTask(aTask("parent").under(root_, root_, 1).numbered(1));
    child_ = addTask(aTask("child").under(parent_, root_, 2).numbered(2));
    leaf_ = addTask(aTask("leaf").under(child_, root_, 3).numbered(3));
  }
  // Sets the flag on one row only, bypassing the service: descendants keep their state and no
  // change log is written, so tests can build mixed subtrees.
  void archive(const std::string& uuid) { exec("UPDATE tasks SET is_archive = 1 WHERE uuid = ?", {uuid}); }
  int64_t archived() { return count("SELECT COUNT(*) FROM tasks WHERE is_archive = 1"); }

  std::string root_, parent_, child_, leaf_;
};

TEST_F(ArchiveServiceTest, ArchivingChangesOnlyTheSubtreeRowsNotYetArchivedAndLogsOnce) {
  archive(leaf_);
  auto r = Must(svc_->ArchiveSubtree(ctx(), parent_, "user"));
  // The subtree has three candidates (parent, child, leaf), but the leaf was archived beforehand,
  // so only 2 rows change while the archived total becomes 3.
  EXPECT_EQ(r.AffectedCount, 2);
  EXPECT_FALSE(r.Blocked);
  EXPECT_EQ(archived(), 3);
  EXPECT_EQ(logs_->with("ArchiveSubtree done", "candidates=3").size(), 1u);
  auto logs = Must(taskRepo_->GetChangeLogs(ctx(), "task", parent_, 0));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Source, "manual");
  EXPECT_EQ(logs[0].Operator, "user");
  ASSERT_EQ(logs[0].Changes.size(), 1u);
  EXPECT_EQ(logs[0].Changes[0].Field, "archive");
  EXPECT_EQ(logs[0].Changes[0].Old, "未归档");
  EXPECT_EQ(logs[0].Changes[0].New, "已归档");
  EXPECT_EQ(push_->requests(), 0);
}

TEST_F(ArchiveServiceTest, ArchivingAnArchivedOrUnknownTaskChangesNothing) {
  archive(child_);
  for (const auto& uuid : {child_, std::string("no-such-task")}) {
    auto r = Must(svc_->ArchiveSubtree(ctx(), uuid, "user"));
    EXPECT_EQ(r.AffectedCount, 0) << uuid;
    EXPECT_EQ(changeLogs(uuid), 0) << uuid;
  }
  EXPECT_EQ(logs_->with("ArchiveSubtree skipped: already archived").size(), 1u);
  // Only the flag set by hand on `child_` remains; its live leaf is not archived by the skipped
  // call.
  EXPECT_EQ(archived(), 1);
}

TEST_F(ArchiveServiceTest, UnarchivingIsBlockedByTheNearestArchivedAncestor) {
  struct Case {
    std::vector<std::string> archivedAncestors;
    std::string blocker;
  };
  // In the last case both root and parent are archived, and the parent is expected because it is
  // nearer to the leaf.
  const std::vector<Case> cases = {
      {{child_}, child_},
      {{parent_}, parent_},
      {{root_, parent_}, parent_},
  };
  for (const auto& c : cases) {
    // Clears flags left by the previous case, which would otherwise add an ancestor that this case
    // does not list.
    exec("UPDATE tasks SET is_archive = 0");
    archive(leaf_);
    for (const auto& a : c.archivedAncestors) archive(a);
    auto r = Must(svc_->UnarchiveSubtree(ctx(), leaf_, "user"));
    EXPECT_TRUE(r.Blocked);
    EXPECT_EQ(r.BlockedByUUID, c.blocker);
    EXPECT_EQ(r.AffectedCount, 0);
    EXPECT_EQ(count("SELECT is_archive FROM tasks WHERE uuid = ?", {leaf_}), 1);
  }
}

TEST_F(ArchiveServiceTest, UnarchivingBringsBackTheWholeSubtree) {
  archive(parent_);
  archive(child_);
  archive(leaf_);
  auto r = Must(svc_->UnarchiveSubtree(ctx(), parent_, "user"));
  EXPECT_FALSE(r.Blocked);
  EXPECT_EQ(r.AffectedCount, 3);
  EXPECT_EQ(archived(), 0);
  auto logs = Must(taskRepo_->GetChangeLogs(ctx(), "task", parent_, 0));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Changes[0].Old, "已归档");
  EXPECT_EQ(logs[0].Changes[0].New, "未归档");

  auto again = Must(svc_->UnarchiveSubtree(ctx(), parent_, "user"));
  EXPECT_EQ(again.AffectedCount, 0);
  EXPECT_EQ(logs_->with("UnarchiveSubtree skipped: already unarchived").size(), 1u);
}

TEST_F(ArchiveServiceTest, ContextNamesTheChainRootFirstAndCountsTheLiveSubtree) {
  archive(parent_);
  // The deleted sibling of `leaf_` must not be counted: `SubtreeCount` is 2, for `child_` and
  // `leaf_`.
  addTask(aTask("deleted leaf").under(child_, root_, 3).deleted());
  auto c = Must(svc_->GetArchiveContext(ctx(), child_));
  EXPECT_FALSE(c.SelfArchived);
  EXPECT_EQ(c.SelfDisplayID, 2);
  EXPECT_EQ(c.SubtreeCount, 2);
  ASSERT_EQ(c.Chain.size(), 2u);
  EXPECT_EQ(c.Chain[0].UUID, root_);
  EXPECT_EQ(c.Chain[1].UUID, parent_);
  EXPECT_TRUE(c.Chain[1].IsArchive);
  EXPECT_EQ(c.BlockedByUUID, parent_);

  auto top = Must(svc_->GetArchiveContext(ctx(), root_));
  EXPECT_THAT(top.Chain, IsEmpty());
  EXPECT_EQ(top.BlockedByUUID, "");
}

TEST_F(ArchiveServiceTest, RepairArchivesLiveDescendantsOfArchivedTasks) {
  archive(parent_);
  archive(child_);
  archive(leaf_);
  EXPECT_EQ(Must(svc_->RecomputeArchiveStates(ctx())), 0);
  // Breaks the rule that descendants of an archived task are archived too, so the second repair
  // has exactly one row to fix.
  exec("UPDATE tasks SET is_archive = 0 WHERE uuid = ?", {leaf_});
  EXPECT_EQ(Must(svc_->RecomputeArchiveStates(ctx())), 1);
  auto list = Must(svc_->ListArchivedTaskUUIDs(ctx()));
  std::vector<std::string> want = {parent_, child_, leaf_};
  // The service's list is compared in uuid order, not in tree order.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(list, want);
}

}  // namespace
}  // namespace vostrel::service::testing
