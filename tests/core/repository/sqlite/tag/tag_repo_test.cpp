/*
 * Exercises tag storage against a test database: creating, reading, renaming, deleting, counting
 * and listing tags through one repository built on the fixture's connection. Results are read back
 * with SQL or with the repository's own reads, and raw updates in between put rows into a known
 * state so that a later check shows what the call under test wrote. Time comes from the fixture
 * through now() and advance(), which makes deletion times predictable. Edges between tasks and
 * tags are set with SetTaskTags, since deletion, counts and distribution depend on them.
 */
#include "core/repository/sqlite/tag/tag_repo.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;
using vostrel::testing::LogCapture;

class TagRepoTest : public DbFixture {
 protected:
  // The base SetUp must run first, because it provides the `db` that the repository is built on.
  void SetUp() override {
    DbFixture::SetUp();
    repo = std::make_shared<TagRepo>(db);
  }
  // A failed create is reported but does not stop the test: the caller goes on with a default Tag,
  // so follow-up failures can stem from here.
  domain::Tag create(const std::string& name, const std::string& color = "#FF0000") {
    auto t = repo->CreateTag(ctx, name, color);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().message());
    return t.value_or(domain::Tag{});
  }
  // Reads the stamp of the task's tag set as a whole, not of a single edge; a task without one
  // gives an empty string.
  std::string tagStamp(const std::string& task) {
    return text("SELECT COALESCE(json_extract(field_hlc, '$.tag_uuids'), '') FROM tasks WHERE uuid = ?", {task});
  }
  std::shared_ptr<TagRepo> repo;
};

TEST_F(TagRepoTest, CreatesPendingTagStampedAfterEverySeededStamp) {
  addTask({.hlcMs = now() + 5000});
  // The tombstone shares its milliseconds with the task but has counter 7, so a new stamp of
  // (now+5000, 1) would still sort below it. Deleted tags therefore count towards the floor too.
  MustExec(*db,
           "INSERT INTO tag_tombstones (uuid, name, deleted_at, hlc_ms, hlc_counter) VALUES ('gone', 'old', 1, ?, 7)",
           {now() + 5000});
  auto tag = create("工作", "");
  // An empty colour is replaced by the default before the row is written, as the SQL check below
  // confirms.
  EXPECT_EQ(tag.Color, "#1976D2");
  EXPECT_EQ(tag.SyncState, 1);
  EXPECT_EQ(tag.SyncChangeID.size(), 21u);
  EXPECT_EQ(tag.UUID.size(), 21u);
  EXPECT_GT(tag.ID, 0);
  // The seed is (now+5000, 7): the new stamp comes after it.
  EXPECT_GT(domain::HLC({tag.HLCMs, tag.HLCCounter, ""}).Compare(ctx, domain::HLC{now() + 5000, 7, ""}), 0);
  EXPECT_EQ(
      number("SELECT COUNT(*) FROM tags WHERE uuid = ? AND last_used_at IS NULL AND color = '#1976D2'", {tag.UUID}), 1);
}

TEST_F(TagRepoTest, CreatingAnExistingNameReturnsTheHolder) {
  const auto first = create("urgent", "#111111");
  LogCapture logs;
  // The second colour is dropped and the stamp stays, so creating a taken name acts as a read of
  // its holder and not as an update.
  const auto again = create("urgent", "#222222");
  EXPECT_EQ(again.UUID, first.UUID);
  EXPECT_EQ(again.Color, "#111111");
  EXPECT_EQ(again.HLCMs, first.HLCMs);
  EXPECT_EQ(logs.Count("tag_repo create tag unique conflict, return existing"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 1);
}

TEST_F(TagRepoTest, ReadsReportMissingTagsAsNotFound) {
  const auto tag = create("a");
  EXPECT_EQ(repo->GetTagByID(ctx, tag.ID)->UUID, tag.UUID);
  EXPECT_EQ(repo->GetTagByName(ctx, "a")->ID, tag.ID);
  EXPECT_EQ(repo->GetTagByUUID(ctx, tag.UUID)->Name, "a");
  LogCapture logs;
  EXPECT_TRUE(repo->GetTagByID(ctx, 999).error().is(repository::ErrNotFound));
  EXPECT_TRUE(repo->GetTagByName(ctx, "b").error().is(repository::ErrNotFound));
  EXPECT_TRUE(repo->GetTagByUUID(ctx, "x").error().is(repository::ErrNotFound));
  // A missing tag is an ordinary answer for these reads and leaves no log line.
  EXPECT_TRUE(logs.Lines().empty());
}

TEST_F(TagRepoTest, UpdateRestampsAndRefusesUnknownUuidsAndTakenNames) {
  const auto a = create("a");
  const auto b = create("b");
  // Creation leaves the tag pending, so the state is cleared here; otherwise the 1 expected below
  // would prove nothing about the update.
  MustExec(*db, "UPDATE tags SET sync_state = 0 WHERE uuid = ?", {a.UUID});
  ASSERT_TRUE(repo->UpdateTag(ctx, a.UUID, "a2", "#00FF00"));
  auto after = repo->GetTagByUUID(ctx, a.UUID);
  EXPECT_EQ(after->Name, "a2");
  EXPECT_EQ(after->SyncState, 1);
  EXPECT_NE(after->SyncChangeID, a.SyncChangeID);
  EXPECT_GT(domain::HLC({after->HLCMs, after->HLCCounter, ""}).Compare(ctx, {a.HLCMs, a.HLCCounter, ""}), 0);

  LogCapture logs;
  EXPECT_TRUE(repo->UpdateTag(ctx, "nope", "x", "").error().is(repository::ErrNotFound));
  EXPECT_EQ(logs.Count("tag_repo update no rows"), 1);
  // Name "a2" belongs to the first tag by now, so the unique constraint refuses the change and tag
  // b keeps its name.
  auto clash = repo->UpdateTag(ctx, b.UUID, "a2", "#000000");
  ASSERT_FALSE(clash);
  EXPECT_TRUE(isUniqueConstraintErr(ctx, &clash.error()));
  EXPECT_EQ(repo->GetTagByUUID(ctx, b.UUID)->Name, "b");
  EXPECT_FALSE(isUniqueConstraintErr(ctx, nullptr));
}

TEST_F(TagRepoTest, DeleteMovesTagToTombstoneDropsEdgesAndRestampsTasks) {
  const auto tag = create("doomed");
  const auto keep = create("keep");
  const std::string t1 = addTask(), t2 = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, t1, {tag.UUID, keep.UUID}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, t2, {tag.UUID}));
  // An edge from another entity type, to show that deletion is not limited to task edges.
  MustExec(*db,
           "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
           "VALUES ('teammate', 'm1', ?, 1, 1, 1)",
           {tag.UUID});
  // Setting the tags has already marked both tasks as pending; resetting them makes the marks of
  // the deletion itself visible.
  MustExec(*db, "UPDATE tasks SET sync_state = 0, sync_change_id = 'old'");
  const std::string before1 = tagStamp(t1), before2 = tagStamp(t2);
  // Moves the time on, so the tombstone's deleted_at has to be the time of deletion and not that
  // of the tag's creation.
  advance(1000);

  ASSERT_TRUE(repo->DeleteTag(ctx, tag.ID));
  EXPECT_EQ(number("SELECT COUNT(*) FROM tag_tombstones WHERE uuid = ? AND sync_state = 1 AND deleted_at = ?",
                   {tag.UUID, now()}),
            1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM tags WHERE uuid = ?", {tag.UUID}), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE tag_uuid = ?", {tag.UUID}), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM task_tags WHERE tag_uuid = ?", {tag.UUID}), 0);
  for (const auto& [task, before] : {std::pair{t1, before1}, std::pair{t2, before2}}) {
    EXPECT_NE(tagStamp(task), before);
    EXPECT_EQ(
        number("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND sync_state = 1 AND sync_change_id <> 'old'", {task}), 1);
  }
  // The remaining live edge of t1 carries the task's new tag-set stamp.
  EXPECT_EQ(text("SELECT hlc_ms || '.' || hlc_counter || '.' || hlc_node FROM entity_tags WHERE entity_uuid = ? AND "
                 "deleted_at IS NULL",
                 {t1}),
            tagStamp(t1));

  // Deleting again, or deleting an id that was not there, succeeds without effect: the count stays
  // at one tombstone.
  ASSERT_TRUE(repo->DeleteTag(ctx, tag.ID));
  ASSERT_TRUE(repo->DeleteTag(ctx, 424242));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tag_tombstones"), 1);
}

TEST_F(TagRepoTest, CountsFollowLiveTasksAndRecomputeWritesOnlyWrongOnes) {
  const auto tag = create("t");
  const auto other = create("o");
  const std::string live = addTask(), archived = addTask({.archived = true}), deleted = addTask({.deleted = true});
  for (const auto& task : {live, archived, deleted}) ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tag.UUID}));
  EXPECT_EQ(repo->GetTagByUUID(ctx, tag.UUID)->TaskCount, 2);  // archived counts, deleted does not
  // The result is the number of tags rewritten, and SetTaskTags has already kept the counts right.
  EXPECT_EQ(repo->RecomputeAllTagCounts(ctx).value(), 0);

  // Makes both counts wrong, so two rows are rewritten: "t" goes from 9 to 2 and the unused "o"
  // from 9 to 0.
  MustExec(*db, "UPDATE tags SET task_count = 9");
  EXPECT_EQ(repo->RecomputeAllTagCounts(ctx).value(), 2);
  EXPECT_EQ(repo->GetTagByUUID(ctx, tag.UUID)->TaskCount, 2);
  EXPECT_EQ(repo->GetTagByUUID(ctx, other.UUID)->TaskCount, 0);
}

TEST_F(TagRepoTest, DistributionLeavesOutDeletedAndArchivedTasksUnlessAsked) {
  const auto tag = create("dist");
  const auto unused = create("unused");
  const auto dropped = create("dropped");
  for (const auto& task : {addTask(), addTask({.archived = true}), addTask({.deleted = true})})
    ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tag.UUID}));
  // An edge taken off again leaves its tag out, and one put back counts once.
  const std::string retagged = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, retagged, {dropped.UUID, tag.UUID}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, retagged, {}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, retagged, {tag.UUID}));
  auto plain = repo->GetTagDistribution(ctx);
  ASSERT_TRUE(plain);
  // The 2 is the plain live task plus `retagged`; the archived task brings it to 3 below, and the
  // deleted one is in neither figure.
  EXPECT_EQ(*plain, (std::map<std::string, int64_t>{{"dist", 2}}));
  auto withArchived = repo->GetTagDistribution(WithIncludeArchived(ctx, true));
  EXPECT_EQ(*withArchived, (std::map<std::string, int64_t>{{"dist", 3}}));
}

TEST_F(TagRepoTest, RecentTagsAreUsedOnesNewestFirstUpToTheLimit) {
  std::vector<std::string> uuids;
  for (int i = 0; i < 20; ++i) uuids.push_back(create(fmt::format("r{}", i)).UUID);
  create("never");
  // r0 to r17 share one use time and r19 gets a later one, while r18 and "never" stay unused. That
  // makes 19 used tags, more than the default limit of 16, so the cap is really reached.
  ASSERT_TRUE(repo->UpdateTagsLastUsed(ctx, {uuids.begin(), uuids.begin() + 18}));
  advance(10);
  ASSERT_TRUE(repo->UpdateTagsLastUsed(ctx, {uuids[19]}));

  auto recent = repo->ListRecentTags(ctx);
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 16u);
  EXPECT_EQ(recent->front().Name, "r19");
  EXPECT_EQ((*recent)[1].Name, "r17");  // same use time: the higher id first
  EXPECT_EQ((*recent)[1].SortKey, "r17");
  EXPECT_EQ(repo->ListRecentTags(ctx, {repository::WithLimit(3)})->size(), 3u);
  // The last-used time is local: stamps and sync state stay.
  EXPECT_EQ(number("SELECT COUNT(*) FROM tags WHERE sync_state = 1"), 21);
}

TEST_F(TagRepoTest, ListingCarriesPinyinSortKeysAndEmptyTouchWritesNothing) {
  create("项目");
  create("Alpha");
  auto tags = repo->ListTags(ctx);
  ASSERT_TRUE(tags);
  ASSERT_EQ(tags->size(), 2u);
  // "Alpha" was created second but comes first, so the listing does not follow creation order.
  EXPECT_EQ(tags->at(0).SortKey, "alpha");
  EXPECT_EQ(tags->at(1).SortKey, "xiangmu");
  LogCapture logs;
  // With debug lines captured too, an empty log shows that an empty list ends before anything is
  // reported.
  testing::DebugLevel debug;
  ASSERT_TRUE(repo->UpdateTagsLastUsed(ctx, {}));
  EXPECT_TRUE(logs.Lines().empty());
}

}  // namespace
}  // namespace vostrel::sqlite
