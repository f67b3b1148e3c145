/*
 * Tests tag edges for entities other than tasks, from setting and reading them to synchronising
 * them with a server. Task edges sit in the same entity_tags table but are written through
 * TagRepo, so several tests add one to show that this repository leaves it alone. Local changes
 * mark an edge as pending, an acknowledgement with the exact stamp settles it, and a snapshot
 * brings the settled edges in line with the server while newer local work stays.
 */
#include "core/repository/sqlite/tag/entity_tag_repo.h"

#include <gtest/gtest.h>

#include "core/repository/sqlite/tag/tag_repo.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;

class EntityTagTest : public DbFixture {
 protected:
  // The tag repository must exist first because EntityTagRepo is built on it. Creation order
  // differs from name order: ids[0] is "b-tag", ids[1] is "a-tag" and ids[2] is "c-tag", which
  // lets a test tell sorting by name from insertion order.
  void SetUp() override {
    DbFixture::SetUp();
    tags = std::make_shared<TagRepo>(db);
    repo = std::make_shared<EntityTagRepo>(db, tags);
    for (const char* n : {"b-tag", "a-tag", "c-tag"}) ids.push_back(tags->CreateTag(ctx, n, "").value().UUID);
  }
  // Returns the live edges ordered by tag uuid. The uuids are generated, so a test expecting
  // several must sort its own list the same way.
  std::vector<std::string> liveOf(const std::string& who) {
    return column(
        "SELECT tag_uuid FROM entity_tags WHERE entity_type = 'teammate' AND entity_uuid = ? AND "
        "deleted_at IS NULL ORDER BY tag_uuid",
        {who});
  }
  std::shared_ptr<TagRepo> tags;
  std::shared_ptr<EntityTagRepo> repo;
  std::vector<std::string> ids;
};

TEST_F(EntityTagTest, RefusesTaskEdgesAndMissingKeysBeforeTouchingTheDatabase) {
  struct Case {
    std::string type, uuid, message;
  };
  for (const auto& c : {Case{"task", "t1", "entity tag: 任务边走任务载荷，SetEntityTags 不接受 task"},
                        Case{"", "m1", "entity tag: entity_type/entity_uuid 不能为空"},
                        Case{"teammate", "", "entity tag: entity_type/entity_uuid 不能为空"}}) {
    // The tag is a valid one, so the refusal can only come from the type or the entity uuid.
    auto r = repo->SetEntityTags(ctx, c.type, c.uuid, {ids[0]});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags"), 0);
}

TEST_F(EntityTagTest, SetNormalisesWritesOneStampAndTouchesLastUsed) {
  // The blank id is dropped and the repeated ids[1] counts once, which leaves two edges. Both get
  // the same stamp because one call is one change.
  auto n = repo->SetEntityTags(ctx, "teammate", "m1", {ids[1], "", ids[0], ids[1]});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT hlc_ms || '.' || hlc_counter) FROM entity_tags"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags WHERE sync_state = 1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE last_used_at IS NOT NULL"), 2);
  auto got = repo->GetEntityTags(ctx, "teammate", "m1").value();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, "a-tag");  // by name

  // Clears the marks left by the first call. Setting the same tags again, even in another order,
  // changes nothing: it returns 0 and must not mark the tags as used.
  MustExec(*db, "UPDATE tags SET last_used_at = NULL");
  EXPECT_EQ(repo->SetEntityTags(ctx, "teammate", "m1", {ids[0], ids[1]}).value(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE last_used_at IS NOT NULL"), 0);
}

TEST_F(EntityTagTest, RemovingAndRestoringReusesTheRowUnderLaterStamps) {
  ASSERT_TRUE(repo->SetEntityTags(ctx, "teammate", "m1", {ids[0], ids[1]}));
  const int64_t created = now();
  const std::string firstStamp =
      text("SELECT hlc_ms || '.' || hlc_counter FROM entity_tags WHERE tag_uuid = ?", {ids[0]});
  advance(1000);
  // Leaving ids[0] out soft-deletes its edge. The row stays, with its deletion time and state 1,
  // so that the removal itself can be pushed.
  EXPECT_EQ(repo->SetEntityTags(ctx, "teammate", "m1", {ids[1]}).value(), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE tag_uuid = ? AND deleted_at = ? AND sync_state = 1",
                   {ids[0], now()}),
            1);
  advance(1000);
  // Only the restored edge counts as a change. It reuses the deleted row, which keeps its creation
  // time but needs a new stamp to win over the deletion.
  EXPECT_EQ(repo->SetEntityTags(ctx, "teammate", "m1", {ids[0], ids[1]}).value(), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE tag_uuid = ?", {ids[0]}), 1);
  EXPECT_EQ(number("SELECT created_at FROM entity_tags WHERE tag_uuid = ?", {ids[0]}), created);
  EXPECT_NE(text("SELECT hlc_ms || '.' || hlc_counter FROM entity_tags WHERE tag_uuid = ?", {ids[0]}), firstStamp);
  EXPECT_EQ(liveOf("m1"), (std::vector<std::string>{std::min(ids[0], ids[1]), std::max(ids[0], ids[1])}));
}

TEST_F(EntityTagTest, ReadsGatherPerEntityAndListTaggedOnes) {
  ASSERT_TRUE(repo->SetEntityTags(ctx, "teammate", "m2", {ids[2]}));
  ASSERT_TRUE(repo->SetEntityTags(ctx, "teammate", "m1", {ids[2], ids[0]}));
  auto m = repo->GetTagsForEntities(ctx, "teammate", {"m1", "m2", "m3"}).value();
  // "m3" has no tags and therefore no key in the result. Use the map's operator[] with care here,
  // since it would add an empty entry for a missing key.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m["m1"].size(), 2u);
  // The tags were passed with "c-tag" first, so this order comes from sorting by name.
  EXPECT_EQ(m["m1"][0].Name, "b-tag");
  EXPECT_EQ(repo->ListTaggedEntityUUIDs(ctx, "teammate", ids[2]).value(), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_TRUE(repo->GetTagsForEntities(ctx, "teammate", {})->empty());
}

TEST_F(EntityTagTest, SyncSideNeverSeesTaskEdges) {
  const std::string task = addTask();
  ASSERT_TRUE(tags->SetTaskTags(ctx, task, {ids[0]}));
  ASSERT_TRUE(repo->SetEntityTags(ctx, "teammate", "m1", {ids[0]}));
  auto pending = repo->ListPendingSyncEntityTags(ctx, 0).value();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].EntityType, "teammate");
  EXPECT_EQ(repo->CountPendingSyncEntityTags(ctx).value(), 1);

  // An acknowledgement of another stamp leaves the edge pending; the exact one marks it synced.
  domain::SyncedEntityTag ack{"teammate", "m1", ids[0], pending[0].HLC};
  auto stale = ack;
  // Raising the counter by one is enough to make the stamp differ, as if the edge had been changed
  // again after the push.
  stale.HLC.Counter += 1;
  ASSERT_TRUE(repo->MarkEntityTagsSynced(ctx, {stale}));
  EXPECT_EQ(repo->CountPendingSyncEntityTags(ctx).value(), 1);
  ASSERT_TRUE(repo->MarkEntityTagsSynced(ctx, {ack}));
  EXPECT_EQ(repo->CountPendingSyncEntityTags(ctx).value(), 0);

  // Only the teammate edge is put back to pending; the task edge in the same table keeps state 0.
  EXPECT_EQ(repo->MarkEntityTagsPending(ctx).value(), 1);
  EXPECT_EQ(number("SELECT sync_state FROM entity_tags WHERE entity_type = 'task'"), 0);
}

TEST_F(EntityTagTest, SnapshotDropsSyncedEdgesTheServerLacksAndKeepsLocalWork) {
  ASSERT_TRUE(repo->SetEntityTags(ctx, "teammate", "synced", {ids[0]}));
  // Must run before the next edge is written: the update has no WHERE clause and would settle that
  // one as well.
  MustExec(*db, "UPDATE entity_tags SET sync_state = 0");
  ASSERT_TRUE(repo->SetEntityTags(ctx, "teammate", "pending", {ids[1]}));
  const std::string task = addTask();
  ASSERT_TRUE(tags->SetTaskTags(ctx, task, {ids[2]}));
  const int64_t localMs = number("SELECT hlc_ms FROM entity_tags WHERE entity_uuid = 'pending'");

  // "synced" is settled and absent from the snapshot, so its row is removed outright, not
  // soft-deleted. "pending" is offered with a stamp one millisecond too old and keeps its local
  // version. "fresh" is new and takes its creation time from the entry.
  auto n = repo->ApplyEntityTagSnapshot(
      ctx, {{"teammate", "pending", ids[1], {localMs - 1, 0, "srv"}, now()},  // older: skipped
            {"teammate", "fresh", ids[2], {localMs + 5, 0, "srv"}, now() - 7}});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);  // one deleted, one written
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = 'synced'"), 0);
  EXPECT_EQ(number("SELECT sync_state FROM entity_tags WHERE entity_uuid = 'pending'"), 1);
  EXPECT_EQ(number("SELECT hlc_ms FROM entity_tags WHERE entity_uuid = 'pending'"), localMs);
  EXPECT_EQ(number("SELECT sync_state FROM entity_tags WHERE entity_uuid = 'fresh'"), 0);
  EXPECT_EQ(number("SELECT created_at FROM entity_tags WHERE entity_uuid = 'fresh'"), now() - 7);
  // The snapshot does not mention the task edge either, yet it stays, because dropping absent
  // edges does not extend to tasks.
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE entity_type = 'task'"), 1);
}

TEST_F(EntityTagTest, SnapshotAppliesDeletedEntriesAsDeletions) {
  ASSERT_TRUE(repo->SetEntityTags(ctx, "teammate", "m1", {ids[0], ids[1]}));
  MustExec(*db, "UPDATE entity_tags SET sync_state = 0");
  // Both edges were written by one call and share a stamp, so this value serves for ids[1] as
  // well.
  const int64_t localMs = number("SELECT hlc_ms FROM entity_tags WHERE tag_uuid = ?", {ids[0]});
  auto n = repo->ApplyEntityTagSnapshot(
      ctx, {{"teammate", "m1", ids[0], {localMs + 5, 0, "srv"}, now() + 1, now()},      // deleted on the server
            {"teammate", "m1", ids[1], {localMs - 5, 0, "srv"}, now() + 1, now()},      // an older deletion
            {"teammate", "nobody", ids[2], {localMs + 5, 0, "srv"}, now() + 1, now()}});  // never seen here
  ASSERT_TRUE(n);
  // Only the first entry changes anything. The second is older than the local edge, which stays
  // live, and the third has no local row to delete, so none is created for it.
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(liveOf("m1"), std::vector<std::string>{ids[1]});
  // The deletion time is the one from the entry, and the row stays behind as a settled deletion
  // that need not be pushed.
  EXPECT_EQ(number("SELECT deleted_at FROM entity_tags WHERE tag_uuid = ?", {ids[0]}), now());
  EXPECT_EQ(number("SELECT sync_state FROM entity_tags WHERE tag_uuid = ?", {ids[0]}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = 'nobody'"), 0);
}

}  // namespace
}  // namespace vostrel::sqlite
