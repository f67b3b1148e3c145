/*
 * Drives the tag repository's sync side against a fixture database: listing pending changes,
 * applying acknowledgements and merging snapshots. Local edits and deletions leave a row in
 * sync_state 1 with a change id, and an acknowledgement moves it to 0 only when it carries that
 * same id. Snapshot entries are instead judged by their stamp and, on a name clash, by whether the
 * local holder is pending. Tests mix repository calls with direct SQL, which sets up states or
 * reads columns that the repository calls would alter or not return.
 */
#include <gtest/gtest.h>

#include "core/repository/errors.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;
using vostrel::testing::LogCapture;

class TagSyncTest : public DbFixture {
 protected:
  void SetUp() override {
    // The base goes first because the repository is built from its db.
    DbFixture::SetUp();
    repo = std::make_shared<TagRepo>(db);
  }
  domain::Tag create(const std::string& name) { return repo->CreateTag(ctx, name, "#111111").value(); }
  domain::Tag get(const std::string& uuid) { return repo->GetTagByUUID(ctx, uuid).value(); }
  // Acknowledges the change id held in t, so the result goes stale once the tag is edited again.
  // The colour differs from the "#111111" that create uses, which lets a test see that the
  // acknowledged values were written.
  domain::SyncedTag ackOf(const domain::Tag& t, std::string name = "") {
    return {t.UUID,    t.SyncChangeID, name.empty() ? t.Name : name,
            "#222222", std::nullopt,   domain::HLC{now() + 10, 0, "server"}};
  }
  // A synced local tag as a pull would have left it.
  domain::Tag synced(const std::string& name) {
    // The row is altered by direct SQL because create leaves it pending, and it is read again
    // because t still holds the old state and change id.
    auto t = create(name);
    MustExec(*db, "UPDATE tags SET sync_state = 0, sync_change_id = '' WHERE uuid = ?", {t.UUID});
    return get(t.UUID);
  }
  std::shared_ptr<TagRepo> repo;
};

TEST_F(TagSyncTest, ListsPendingTagsAndTombstonesInStampOrder) {
  const auto first = create("first");
  const auto doomed = create("doomed");
  synced("quiet");
  // Puts the deletion 10 later than the creation of "first", which fixes the expected order of the
  // two entries.
  advance(10);
  ASSERT_TRUE(repo->DeleteTag(ctx, doomed.ID));
  auto pending = repo->ListPendingSyncTags(ctx, 0);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u);
  EXPECT_EQ(pending->at(0).UUID, first.UUID);
  EXPECT_FALSE(pending->at(0).DeletedAtMS.has_value());
  EXPECT_EQ(pending->at(1).UUID, doomed.UUID);
  EXPECT_EQ(pending->at(1).DeletedAtMS, now());
  // A tombstone reports its deletion time as creation and update time too, although the tag was
  // created before the clock advanced.
  EXPECT_EQ(pending->at(1).CreatedAtMS, now());
  EXPECT_EQ(pending->at(1).UpdatedAtMS, now());
  // The second argument caps the list: 1 yields one entry, while 0 above returned both.
  EXPECT_EQ(repo->ListPendingSyncTags(ctx, 1)->size(), 1u);
  EXPECT_EQ(repo->CountPendingSyncTags(ctx).value(), 2);
}

TEST_F(TagSyncTest, AcknowledgementAppliesOnlyToTheAcknowledgedChange) {
  const auto acked = create("acked");
  const auto edited = create("edited");
  // Built before the edit, so it still names the change that was pushed and must not settle the
  // newer one.
  const auto ackEdited = ackOf(edited);
  ASSERT_TRUE(repo->UpdateTag(ctx, edited.UUID, "edited2", "#333333"));  // after the push
  ASSERT_TRUE(repo->MarkTagsSynced(ctx, {ackOf(acked), ackEdited}));
  const auto a = get(acked.UUID);
  EXPECT_EQ(a.SyncState, 0);
  EXPECT_EQ(a.Color, "#222222");
  EXPECT_EQ(a.HLCNode, "server");
  const auto e = get(edited.UUID);
  EXPECT_EQ(e.SyncState, 1);
  EXPECT_EQ(e.Name, "edited2");
}

TEST_F(TagSyncTest, AcknowledgedTombstoneBecomesSyncedOnlyForItsChange) {
  const auto tag = create("gone");
  ASSERT_TRUE(repo->DeleteTag(ctx, tag.ID));
  // The deletion has its own change id, which has to come from the tombstone because tag was read
  // before the delete.
  const std::string change = text("SELECT sync_change_id FROM tag_tombstones WHERE uuid = ?", {tag.UUID});
  // An unmatched change id is no error: the call succeeds and the tombstone stays pending.
  ASSERT_TRUE(repo->MarkTagsSynced(ctx, {{tag.UUID, "other-change", "gone", "", std::nullopt, {}}}));
  EXPECT_EQ(number("SELECT sync_state FROM tag_tombstones WHERE uuid = ?", {tag.UUID}), 1);
  ASSERT_TRUE(repo->MarkTagsSynced(ctx, {{tag.UUID, change, "gone", "", std::nullopt, {}}}));
  EXPECT_EQ(number("SELECT sync_state FROM tag_tombstones WHERE uuid = ?", {tag.UUID}), 0);
}

TEST_F(TagSyncTest, AcknowledgedNameTakesPrecedenceOverALocalHolder) {
  const auto mine = create("plan");
  // Starts the holder as synced, so that SyncState 1 at the end can only come from its forced
  // rename, which has to be pushed in turn.
  MustExec(*db, "UPDATE tags SET sync_state = 0 WHERE uuid = ?", {mine.UUID});
  // Occupies the first suffix: "plan" goes to the pushed tag, "plan-2" is taken, so the holder
  // ends up as "plan-3".
  create("plan-2");
  const auto pushed = create("draft");
  ASSERT_TRUE(repo->MarkTagsSynced(ctx, {ackOf(pushed, "plan")}));
  EXPECT_EQ(get(pushed.UUID).Name, "plan");
  const auto holder = get(mine.UUID);
  EXPECT_EQ(holder.Name, "plan-3");
  EXPECT_EQ(holder.SyncState, 1);
  EXPECT_NE(holder.SyncChangeID, mine.SyncChangeID);
  // The node is left empty on both sides so that only milliseconds and counter decide the
  // comparison.
  EXPECT_GT(domain::HLC({holder.HLCMs, holder.HLCCounter, ""}).Compare(ctx, {mine.HLCMs, mine.HLCCounter, ""}), 0);
}

TEST_F(TagSyncTest, AnAcknowledgementWhoseNameCannotBeFreedIsSkippedAlone) {
  const auto holder = create("x");
  // Takes "x-2" to "x-50", which together with "x" leaves no suffix for moving the holder aside.
  for (int n = 2; n <= 50; ++n) create("x-" + std::to_string(n));
  const auto blocked = create("wants-x");
  const auto fine = create("fine");
  LogCapture logs;
  ASSERT_TRUE(repo->MarkTagsSynced(ctx, {ackOf(blocked, "x"), ackOf(fine)}));
  EXPECT_EQ(logs.Count("tag_repo mark synced name collision failed"), 1);
  EXPECT_NE(logs.Lines().back().find("的后缀已用尽"), std::string::npos);
  EXPECT_EQ(get(blocked.UUID).Name, "wants-x");
  EXPECT_EQ(get(blocked.UUID).SyncState, 1);
  EXPECT_EQ(get(holder.UUID).Name, "x");
  EXPECT_EQ(get(fine.UUID).SyncState, 0);
  // Called directly because MarkTagsSynced only logs this error and still succeeds.
  EXPECT_TRUE(freeSuffixedNameTx(ctx, *db, "x", "", holder.UUID).error().is(ErrTagSuffixesExhausted));
}

TEST_F(TagSyncTest, SnapshotResolvesNameClashesByTheHoldersState) {
  const auto quiet = synced("ops");
  const auto busy = create("dev");
  LogCapture logs;
  // The three entries take three routes. "ops" is held by a synced tag, so the entry is logged and
  // left out; "dev" is held by a pending tag, which gives way as "dev-2"; "new" clashes with
  // nothing. Hence 2 applied out of 3.
  auto n =
      repo->ApplyTagSnapshot(ctx, {{"cloud-1", "ops", "#AAAAAA", std::nullopt, {now() + 5, 0, "srv"}, now()},
                                   {"cloud-2", "dev", "#BBBBBB", std::nullopt, {now() + 6, 0, "srv"}, now()},
                                   {"cloud-3", "new", "#CCCCCC", std::nullopt, {now() + 7, 0, "srv"}, now() - 50}});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(logs.Count("tag_repo snapshot name collision"), 1);
  EXPECT_TRUE(repo->GetTagByUUID(ctx, "cloud-1").error().is(repository::ErrNotFound));
  EXPECT_EQ(get(quiet.UUID).Name, "ops");
  EXPECT_EQ(get("cloud-2").Name, "dev");
  EXPECT_EQ(get("cloud-2").SyncState, 0);
  EXPECT_EQ(get(busy.UUID).Name, "dev-2");
  EXPECT_EQ(get(busy.UUID).SyncState, 1);
  EXPECT_EQ(get("cloud-3").CreatedAt, now() - 50);
}

TEST_F(TagSyncTest, SnapshotNewerStampWinsAndEqualStampIsSkipped) {
  const auto tag = create("local");
  const domain::HLC local{tag.HLCMs, tag.HLCCounter, tag.HLCNode};
  auto n = repo->ApplyTagSnapshot(ctx, {{tag.UUID, "cloud", "#000000", std::nullopt, local, now()}});
  EXPECT_EQ(n.value(), 0);
  EXPECT_EQ(get(tag.UUID).Name, "local");
  // One millisecond more is enough to win, even over a tag with a pending edit. The edit's change
  // id is cleared with it, so nothing is left to push.
  n = repo->ApplyTagSnapshot(ctx, {{tag.UUID, "cloud", "#000000", std::nullopt, {local.MS + 1, 0, "srv"}, now()}});
  EXPECT_EQ(n.value(), 1);
  const auto after = get(tag.UUID);
  EXPECT_EQ(after.Name, "cloud");
  EXPECT_EQ(after.SyncState, 0);
  EXPECT_EQ(after.SyncChangeID, "");
}

TEST_F(TagSyncTest, SnapshotRevivesATombstonedTagWithItsCount) {
  const auto tag = create("back");
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tag.UUID}));
  ASSERT_TRUE(repo->DeleteTag(ctx, tag.ID));
  // Edges pulled with the task may already name the tag again.
  MustExec(*db,
           "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
           "VALUES ('task', ?, ?, 1, 1, 1)",
           {task, tag.UUID});
  // The stamp lies 60000 ahead of the clock so that it outranks the deletion made just before.
  auto n = repo->ApplyTagSnapshot(ctx, {{tag.UUID, "back", "#1", std::nullopt, {now() + 60000, 0, "srv"}, now()}});
  EXPECT_EQ(n.value(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tag_tombstones"), 0);
  EXPECT_EQ(get(tag.UUID).TaskCount, 1);
}

TEST_F(TagSyncTest, PulledDeletionRemovesTheTagAndRestampsItsTasks) {
  const auto tag = synced("pulled");
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tag.UUID}));
  // Gives the task a synced state and a known change id, so that the restamp caused by the
  // deletion shows in both columns.
  MustExec(*db, "UPDATE tasks SET sync_state = 0, sync_change_id = 'old'");
  auto n = repo->ApplyTagSnapshot(ctx, {{tag.UUID, "pulled", "#1", now(), {now() + 60000, 0, "srv"}, now()}});
  EXPECT_EQ(n.value(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags"), 0);
  // The deletion came from the other side, so its tombstone is stored as already synced and
  // without a change id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tag_tombstones WHERE sync_state = 0 AND sync_change_id = ''"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM tasks WHERE sync_state = 1 AND sync_change_id <> 'old'"), 1);
}

TEST_F(TagSyncTest, MarkTaggedTasksPendingKeepsChangeIdsOfPendingTasks) {
  EXPECT_EQ(repo->MarkTaggedTasksPending(ctx).value(), 0);
  const auto tag = create("t");
  const std::string a = addTask(), b = addTask();
  addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, a, {tag.UUID}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, b, {tag.UUID}));
  // Only a is now both tagged and synced. The expected count of 1 therefore leaves out b, which is
  // still pending, and the third task, which has no tag.
  MustExec(*db, "UPDATE tasks SET sync_state = 0 WHERE uuid = ?", {a});
  const std::string bChange = text("SELECT sync_change_id FROM tasks WHERE uuid = ?", {b});
  EXPECT_EQ(repo->MarkTaggedTasksPending(ctx).value(), 1);
  EXPECT_EQ(text("SELECT sync_change_id FROM tasks WHERE uuid = ?", {b}), bChange);
  EXPECT_EQ(number("SELECT sync_state FROM tasks WHERE uuid = ?", {a}), 1);
}

}  // namespace
}  // namespace vostrel::sqlite
