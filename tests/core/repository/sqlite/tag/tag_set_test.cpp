/*
 * Covers how a task's set of tags is stored, read and repaired. Setting the tags writes live edges
 * and tombstones to entity_tags, the plain pairs to task_tags as a mirror, and one stamp to the
 * task's row, to its "tag_uuids" field and to the edges it changes. Other writers can break that
 * agreement, so reconcileTaskTagEdges rebuilds the edges from the mirror under the field's stamp.
 * Triggers leave rows in task_tag_marks for tasks whose data moved, and later runs look at those
 * instead of reading everything. The marks tests first run one full pass, since that pass sets the
 * marks up.
 */
#include "core/repository/sqlite/tag/tag_set.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "core/repository/sqlite/tag/tag_repo.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;
using vostrel::testing::LogCapture;

class TaskTagsTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    repo = std::make_shared<TagRepo>(db);
    // Tests refer to these by index: 0 is "a", 1 is "b" and 2 is "c".
    for (const char* n : {"a", "b", "c"}) tags.push_back(repo->CreateTag(ctx, n, "").value().UUID);
  }
  // What a tag write may change on the task's own row. The defaulted comparison covers the four
  // fields, so one equality check shows that stamps, change id and sync state were left alone.
  struct TaskState {
    std::string rowStamp, fieldStamp, changeID;
    int64_t syncState = 0;
    friend bool operator==(const TaskState&, const TaskState&) = default;
  };
  TaskState state(const std::string& task) {
    // The row stamp is joined as "ms.counter.node", the text form field_hlc stores, so both stamps
    // can be compared as strings. A missing "tag_uuids" key reads as an empty string.
    auto r = db->queryRow(base::Ctx(),
                          "SELECT hlc_ms || '.' || hlc_counter || '.' || hlc_node, "
                          "COALESCE(json_extract(field_hlc, '$.tag_uuids'), ''), sync_change_id, sync_state "
                          "FROM tasks WHERE uuid = ?",
                          {task});
    EXPECT_TRUE(r.has_value());
    // With no such task the expectation above fails and the test goes on with an empty state,
    // which avoids reading a row that is not there.
    return r ? TaskState{r->text(0), r->text(1), r->text(2), r->int64(3)} : TaskState{};
  }
  // Ordered by tag uuid just like live(), so the two lists can be compared directly.
  std::vector<std::string> mirror(const std::string& task) {
    return column("SELECT tag_uuid FROM task_tags WHERE task_uuid = ? ORDER BY tag_uuid", {task});
  }
  std::vector<std::string> live(const std::string& task) {
    return column(
        "SELECT tag_uuid FROM entity_tags WHERE entity_type = 'task' AND entity_uuid = ? AND deleted_at IS NULL "
        "ORDER BY tag_uuid",
        {task});
  }
  // Reads the stored count and does not count edges, which lets tests tell a refreshed count from
  // a stale one.
  int64_t taskCount(const std::string& tag) { return repo->GetTagByUUID(ctx, tag)->TaskCount; }
  // Tag uuids do not follow creation order, so expected lists need sorting before they are
  // compared with the ordered reads.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::shared_ptr<TagRepo> repo;
  std::vector<std::string> tags;
};

TEST_F(TaskTagsTest, SettingStampsTheSetMirrorsItAndCountsIt) {
  // The title stamp is there to survive the write, and the row stamp lies 100 ms ahead of the
  // clock, so a stamp taken from the clock alone would go backwards.
  const std::string task = addTask({.fieldHlc = R"({"title":"1.0.x"})", .hlcMs = now() + 100});
  MustExec(*db, "UPDATE tasks SET sync_change_id = 'old'");
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[1], tags[0]}));
  const auto s = state(task);
  // One stamp serves both places; two separate ones would make the row disagree with its own tag
  // field.
  EXPECT_EQ(s.rowStamp, s.fieldStamp);
  EXPECT_GT(domain::ParseHLC(ctx, s.fieldStamp)->Compare(ctx, domain::HLC{now() + 100, 0, ""}), 0);
  EXPECT_EQ(s.syncState, 1);
  EXPECT_NE(s.changeID, "old");
  EXPECT_EQ(text("SELECT json_extract(field_hlc, '$.title') FROM tasks WHERE uuid = ?", {task}), "1.0.x");
  EXPECT_EQ(mirror(task), sorted({tags[0], tags[1]}));
  EXPECT_EQ(live(task), sorted({tags[0], tags[1]}));
  EXPECT_EQ(taskCount(tags[0]), 1);
  EXPECT_EQ(taskCount(tags[2]), 0);
  // The pending state sits on the task; its edges keep sync_state 0.
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE sync_state <> 0"), 0);
  auto got = repo->GetTaskTags(ctx, task);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 2u);
}

TEST_F(TaskTagsTest, TheSameSetInAnyOrderWritesNothing) {
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[0], tags[1]}));
  MustExec(*db, "UPDATE tasks SET sync_state = 0");
  // The true count is 1. The wrong 7 acts as a probe: a write that refreshed the counts would
  // replace it.
  MustExec(*db, "UPDATE tags SET task_count = 7");
  const auto before = state(task);
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[1], tags[0]}));
  EXPECT_EQ(state(task), before);
  EXPECT_EQ(taskCount(tags[0]), 7);  // counts were not refreshed
}

TEST_F(TaskTagsTest, EmptyListTombstonesEveryEdgeAndLowersCounts) {
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[0], tags[1]}));
  MustExec(*db, "UPDATE tasks SET sync_state = 0");
  const auto before = state(task);
  advance(5);
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {}));
  const auto after = state(task);
  EXPECT_NE(after.fieldStamp, before.fieldStamp);
  EXPECT_EQ(after.syncState, 1);
  EXPECT_TRUE(mirror(task).empty());
  EXPECT_TRUE(live(task).empty());
  // The edges stay as rows: both carry the deletion time and the task's new tag stamp, which is
  // what the 2 counts.
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = ? AND deleted_at = ? AND "
                   "hlc_ms || '.' || hlc_counter || '.' || hlc_node = ?",
                   {task, now(), after.fieldStamp}),
            2);
  EXPECT_EQ(taskCount(tags[0]), 0);
  EXPECT_EQ(taskCount(tags[1]), 0);
}

TEST_F(TaskTagsTest, PuttingATagBackRevivesItsEdgeRow) {
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[0]}));
  // Taken before the clock moves, to compare with created_at once the tag has been removed and put
  // back.
  const int64_t created = now();
  advance(1000);
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[1]}));
  advance(1000);
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[0]}));
  // Still one row for the pair: putting the tag back clears the tombstone and adds no second edge
  // beside it.
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = ? AND tag_uuid = ?", {task, tags[0]}), 1);
  EXPECT_EQ(number("SELECT created_at FROM entity_tags WHERE entity_uuid = ? AND tag_uuid = ?", {task, tags[0]}),
            created);
  EXPECT_EQ(live(task), std::vector<std::string>{tags[0]});
}

// A stale list (a sheet opened before the tag was deleted, another device's delete) never
// writes a live edge to a tag without a live row; an edge the task holds already stays.
TEST_F(TaskTagsTest, ATagWithoutALiveRowIsRefusedAndNothingIsWritten) {
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[2]}));
  // Three ways of having no live row follow: deleted through the repository, soft-deleted in
  // place, and a uuid that was not created at all.
  const std::string deleted = repo->CreateTag(ctx, "deleted", "").value().UUID;
  ASSERT_TRUE(repo->DeleteTag(ctx, repo->GetTagByUUID(ctx, deleted)->ID));
  const std::string softDeleted = repo->CreateTag(ctx, "soft", "").value().UUID;
  MustExec(*db, "UPDATE tags SET deleted_at = 1 WHERE uuid = ?", {softDeleted});
  const auto before = state(task);
  for (const std::string& gone : {deleted, softDeleted, std::string("never-made")}) {
    // The held tags[2] in the same list does not help: one missing tag refuses the whole list, so
    // the task keeps its state, edges and mirror.
    auto r = repo->SetTaskTags(ctx, task, {tags[2], gone});
    ASSERT_FALSE(r) << gone;
    EXPECT_TRUE(r.error().is(ErrTagMissing)) << r.error().message();
    // The message carries the uuid, so a caller can tell which tag of the list was at fault.
    EXPECT_NE(r.error().message().find(gone), std::string::npos);
    EXPECT_EQ(state(task), before);
    EXPECT_EQ(live(task), std::vector<std::string>{tags[2]});
    EXPECT_EQ(mirror(task), std::vector<std::string>{tags[2]});
    EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE tag_uuid = ?", {gone}), 0);
  }
  // An edge pulled before its tag record: keeping it passes, adding beside it too.
  MustExec(*db, "DELETE FROM tags WHERE uuid = ?", {tags[2]});
  // tags[2] has no row by now but is already an edge of this task, so just the newly added tags[0]
  // needs a live row.
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[2], tags[0]}));
  EXPECT_EQ(live(task), sorted({tags[0], tags[2]}));
}

TEST_F(TaskTagsTest, RefusedListsLeaveTheTaskAlone) {
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[2]}));
  const auto before = state(task);
  EXPECT_FALSE(repo->SetTaskTags(ctx, task, {tags[0], tags[0]}));  // the mirror's pair index refuses
  // The refusal comes while rows are being written, so unchanged state and edges show that the
  // whole write was undone.
  EXPECT_EQ(state(task), before);
  EXPECT_EQ(live(task), std::vector<std::string>{tags[2]});

  LogCapture logs;
  // An unknown task is no error: the call succeeds, logs that it skipped the task and writes no
  // edge.
  ASSERT_TRUE(repo->SetTaskTags(ctx, "no-such-task", {tags[0]}));
  EXPECT_EQ(logs.Count("tag_repo set task tags task row missing, skipped"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = 'no-such-task'"), 0);

  // Valid JSON, but a number where a stamp string belongs. The call fails with the parse error
  // instead of replacing the value.
  MustExec(*db, "UPDATE tasks SET field_hlc = '{\"tag_uuids\": 5}' WHERE uuid = ?", {task});
  auto bad = repo->SetTaskTags(ctx, task, {tags[0]});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("parse field_hlc"), std::string::npos);
}

TEST_F(TaskTagsTest, BatchReadSkipsDeletedTasksWhileSingleReadDoesNot) {
  const std::string live1 = addTask(), gone = addTask({.deleted = true}), bare = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, live1, {tags[0], tags[1]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, gone, {tags[2]}));
  auto m = repo->GetTagsForTasks(ctx, {live1, gone, bare});
  ASSERT_TRUE(m);
  // The map has entries just for tasks with tags to show: `bare` has none and `gone` is deleted,
  // so one of three remains. Callers must treat an absent key as an empty list.
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ(m->at(live1).size(), 2u);
  // The single read does not look at the task's deletion, so the same task still gives its tag.
  EXPECT_EQ(repo->GetTaskTags(ctx, gone)->size(), 1u);
  EXPECT_TRUE(repo->GetTagsForTasks(ctx, {})->empty());
}

// The names-only read stands in for the whole-tag read: same tasks, same
// names, same order, the deleted task and edge left out, for uuids that go
// into a JSON set as they are and for one that does not.
TEST_F(TaskTagsTest, NamesAloneFollowTheWholeTagRead) {
  const std::string a = addTask(), b = addTask(), gone = addTask({.deleted = true}), bare = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, a, {tags[2], tags[0], tags[1]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, b, {tags[1]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, gone, {tags[0]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, b, {tags[1], tags[2]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, b, {tags[2]}));  // the edge to tags[1] deleted
  // The second list mixes in a uuid with a quote, which has to be escaped before it can go into
  // JSON, and the third asks for nothing.
  for (const std::vector<std::string>& asked : {std::vector<std::string>{a, b, gone, bare},
                                                std::vector<std::string>{b, "引号\"", a}, std::vector<std::string>{}}) {
    auto whole = repo->GetTagsForTasks(ctx, asked);
    auto names = repo->GetTagNamesForTasks(ctx, asked);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(names);
    std::map<std::string, std::vector<std::string>> expected;
    for (const auto& [task, list] : *whole)
      for (const auto& t : list) expected[task].push_back(t.Name);
    // Comparing whole maps also checks that tasks without tags are absent from both reads, not
    // present with empty lists.
    EXPECT_EQ(*names, expected);
  }
  auto one = repo->GetTagNamesForTasks(ctx, {b});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->at(b), std::vector<std::string>{"c"});
}

// For tasks read live, the names read without the tasks' rows are the
// names-only read's; a task deleted since keeps its live links' names.
TEST_F(TaskTagsTest, NamesOfLiveTasksAreTheNamesReadWithTheirTasks) {
  const std::string a = addTask(), b = addTask(), gone = addTask({.deleted = true}), bare = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, a, {tags[2], tags[0], tags[1]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, b, {tags[1], tags[2]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, b, {tags[2]}));  // the edge to tags[1] deleted
  ASSERT_TRUE(repo->SetTaskTags(ctx, gone, {tags[0]}));
  // `gone` is left out of these lists on purpose, because for a deleted task the two reads differ,
  // as the last check shows.
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{a, b, bare}, std::vector<std::string>{b, "引号\"", a}, std::vector<std::string>{}}) {
    auto checked = repo->GetTagNamesForTasks(ctx, asked);
    auto live = repo->GetTagNamesForLiveTasks(ctx, asked);
    ASSERT_TRUE(checked);
    ASSERT_TRUE(live);
    EXPECT_EQ(*live, *checked);
  }
  auto withGone = repo->GetTagNamesForLiveTasks(ctx, {gone, b});
  ASSERT_TRUE(withGone);
  // `gone` keeps "a" here although GetTagNamesForTasks would leave it out, so the caller must
  // already know that its tasks are live.
  EXPECT_EQ(*withGone, (std::map<std::string, std::vector<std::string>>{{gone, {"a"}}, {b, {"c"}}}));
}

TEST_F(TaskTagsTest, AStampFarAheadOfTheClockIsStillPassed) {
  // A peer's stamp two days ahead is refused by the clock; the row must not go back.
  const int64_t ahead = now() + 2 * 86400000LL;
  const std::string task = addTask({.hlcMs = ahead});
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[0]}));
  const auto s = state(task);
  // Row and field still agree on this path, where the stamp comes from the row's old one and not
  // from the clock.
  EXPECT_EQ(s.rowStamp, s.fieldStamp);
  EXPECT_GT(domain::ParseHLC(ctx, s.fieldStamp)->Compare(ctx, domain::HLC{ahead, 0, ""}), 0);
}

TEST(TagSetTest, StampAfterPassesARefusedFloorAndCarriesTheCounter) {
  const base::Ctx ctx;
  auto clock = domain::NewClock(0, 0, "me", [] { return int64_t{1000}; });
  // Three days ahead of a clock that stands at 1000, with the counter at its highest value. Adding
  // one to it would overflow, so the next stamp moves on by a millisecond and restarts at 0:
  // (far.MS + 1, 0), under the own node "me" and not "peer".
  const domain::HLC far{1000 + 3 * 86400000LL, std::numeric_limits<int32_t>::max(), "peer"};
  const domain::HLC next = stampAfter(ctx, *clock, far);
  EXPECT_EQ(next, (domain::HLC{far.MS + 1, 0, "me"}));
  EXPECT_EQ(stampAfter(ctx, *clock, {}).MS, 1000);  // no floor: the clock's own next stamp
}

TEST(TagSetTest, SameTagSetComparesAsMultisets) {
  EXPECT_TRUE(sameTagSet({"a", "b"}, {"b", "a"}));
  EXPECT_TRUE(sameTagSet({}, {}));
  // Equal lengths and a shared member are not enough; the number of copies of each tag counts as
  // well.
  EXPECT_FALSE(sameTagSet({"a", "a"}, {"a", "b"}));
  EXPECT_FALSE(sameTagSet({"a"}, {"a", "a"}));
}

// ---- repair at open ----------------------------------------------------------

TEST_F(TaskTagsTest, ReconcileRebuildsEdgesFromTheMirrorUnderTheFieldStamp) {
  const std::string stamped = addTask({.fieldHlc = R"({"tag_uuids":"1700000000000.3.nodeA"})"});
  const std::string unstamped = addTask({.fieldHlc = R"({"title":"5.0.n"})"});
  const std::string fine = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, fine, {tags[2]}));
  // Writes the mirror alone, so both tasks have a pair without an edge, while `fine` has both and
  // must not be touched.
  for (const auto& [task, tag] : {std::pair{stamped, tags[0]}, std::pair{unstamped, tags[1]}})
    MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES (?, ?)", {task, tag});
  MustExec(*db, "UPDATE tasks SET sync_state = 0");
  const auto fineBefore = state(fine);

  LogCapture logs;
  auto n = reconcileTaskTagEdges(ctx, *db);
  ASSERT_TRUE(n) << n.error().message();
  // The result counts repaired tasks: `stamped` and `unstamped`, but not `fine`.
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(logs.Count("tag mirror reconcile"), 1);
  EXPECT_EQ(live(stamped), std::vector<std::string>{tags[0]});
  // The edge takes over the stamp the field already had. A fresh stamp would make a repair look
  // like a newer edit of the tags.
  EXPECT_EQ(
      text("SELECT hlc_ms || '.' || hlc_counter || '.' || hlc_node FROM entity_tags WHERE entity_uuid = ?", {stamped}),
      "1700000000000.3.nodeA");
  // Without a tag stamp the zero stamp is written to the field. It sorts below a stamp with real
  // milliseconds, so the repair cannot win over an actual edit.
  EXPECT_EQ(state(unstamped).fieldStamp, "0.0.");
  EXPECT_EQ(text("SELECT json_extract(field_hlc, '$.title') FROM tasks WHERE uuid = ?", {unstamped}), "5.0.n");
  EXPECT_EQ(live(unstamped), std::vector<std::string>{tags[1]});
  EXPECT_EQ(number("SELECT COUNT(*) FROM tasks WHERE sync_state <> 0"), 0);  // bookkeeping only
  EXPECT_EQ(state(fine), fineBefore);
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);  // in step now
}

TEST_F(TaskTagsTest, ReconcileMakesEdgesTheMirrorLacksTombstones) {
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[0], tags[1]}));
  // Removes the pair from the mirror and leaves the edge live. The mirror decides, so the edge to
  // tags[1] becomes a tombstone and the pair is not brought back.
  MustExec(*db, "DELETE FROM task_tags WHERE task_uuid = ? AND tag_uuid = ?", {task, tags[1]});
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 1);
  EXPECT_EQ(live(task), std::vector<std::string>{tags[0]});
  // The tombstone takes the stamp the field holds, so it agrees with the rest of the set.
  EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = ? AND deleted_at IS NOT NULL AND "
                   "hlc_ms || '.' || hlc_counter || '.' || hlc_node = ?",
                   {task, state(task).fieldStamp}),
            1);
}

TEST_F(TaskTagsTest, ReconcileOfALibraryInStepWaitsForNoWriter) {
  // Every open runs it: a read command opening the library while another process writes must not
  // need the write lock when there is nothing to repair.
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[0], tags[1]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, addTask(), {tags[2]}));
  // With no waiting time, a try for the write lock fails at once while another connection holds
  // it, so needless locking would show up as an error below.
  MustExec(*db, "PRAGMA busy_timeout = 0");
  auto writer = Db::Connect(dir.file("vostrel.db"));
  ASSERT_TRUE(writer);
  // IMMEDIATE takes the write lock right away, before the other connection has written anything.
  MustExec(**writer, "BEGIN IMMEDIATE");
  auto n = reconcileTaskTagEdges(ctx, *db);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 0);
  MustExec(**writer, "ROLLBACK");

  // Now there is something to repair, and with the lock free again the same connection can do it.
  MustExec(*db, "DELETE FROM task_tags WHERE task_uuid = ? AND tag_uuid = ?", {task, tags[1]});
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 1);
  EXPECT_EQ(live(task), std::vector<std::string>{tags[0]});
}

TEST_F(TaskTagsTest, ReconcileFailsAsAWholeOnAnUndecodableStampMap) {
  // This task could be repaired by itself. It is here to show that the failure of the other one
  // takes its repair back too.
  const std::string good = addTask({.fieldHlc = R"({"tag_uuids":"9.0.n"})"});
  const std::string bad = addTask({.fieldHlc = "{not json"});
  MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES (?, ?), (?, ?)", {good, tags[0], bad, tags[1]});
  EXPECT_FALSE(reconcileTaskTagEdges(ctx, *db));
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags"), 0);  // rolled back, the good task included
}

TEST_F(TaskTagsTest, ReconcileLeavesADatabaseWithoutEdgeTableAlone) {
  MustExec(*db, "DROP TABLE entity_tags");
  // Without the table there are no edges to compare, which counts as nothing repaired and not as
  // an error.
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
}

// ---- the marks: what the open looks at ------------------------------------------

class TagMarksTest : public TaskTagsTest {
 protected:
  void SetUp() override {
    TaskTagsTest::SetUp();
    task = addTask();
    other = addTask();
    // `task` holds "a" and "b" and `other` holds "c"; the tests below rely on this split when they
    // break one of them.
    ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[0], tags[1]}));
    ASSERT_TRUE(repo->SetTaskTags(ctx, other, {tags[2]}));
    // The first open makes the marks with the full pass.
    ASSERT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
    ASSERT_EQ(marks(), 0);
    advance(1000);
  }
  // Counts rows, not tasks: one change may leave several marks, so tests mostly ask for more than
  // zero.
  int64_t marks() { return number("SELECT COUNT(*) FROM task_tag_marks"); }
  // Live edges are the mirror and every edge carries the "tag_uuids" stamp.
  void expectInStep(const std::string& t) {
    EXPECT_EQ(live(t), mirror(t));
    const std::string stamp = state(t).fieldStamp;
    // An empty stamp would mean the field has none, so a repair has to fill it in and not just
    // make the edges alike.
    EXPECT_FALSE(stamp.empty());
    EXPECT_EQ(number("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = ? AND "
                     "hlc_ms || '.' || hlc_counter || '.' || hlc_node <> ?",
                     {t, stamp}),
              0);
  }
  std::string edgesOf(const std::string& t) {
    return text(
        "SELECT COALESCE(group_concat(tag_uuid || deleted_at || hlc_ms || hlc_node || updated_at), '') "
        "FROM (SELECT * FROM entity_tags WHERE entity_uuid = ? ORDER BY tag_uuid)",
        {t});
  }
  std::string task, other;
};

// Every way a writer that knows nothing of the marks (an older build, a sync or
// restore path, an SQL shell) can leave a task out of step is seen by the next open.
TEST_F(TagMarksTest, EveryKindOfDivergenceIsRepairedAtTheNextOpen) {
  enum Tag { None, Second, Third };  // the tag bound after the task, if any
  // The SQL binds the task first and then the tag, if there is one. liveAfter is the set expected
  // once the repair has run, in no particular order.
  struct Case {
    const char* name;
    std::string sql;
    Tag tag;
    std::vector<std::string> liveAfter;
  };
  // Where mirror and edges disagree the mirror wins: a removed mirror row takes "b" away for good,
  // while a deleted edge to "b" comes back and an edge added to "c" without a mirror row ends as a
  // tombstone. Where just the stamps differ, the set stays at "a" and "b" and the edges follow the
  // field.
  const std::vector<Case> cases = {
      {"mirror row removed", "DELETE FROM task_tags WHERE task_uuid = ? AND tag_uuid = ?", Second, {tags[0]}},
      {"mirror row added",
       "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES (?, ?)",
       Third,
       {tags[0], tags[1], tags[2]}},
      {"edge made a tombstone",
       "UPDATE entity_tags SET deleted_at = 5 WHERE entity_uuid = ? AND tag_uuid = ?",
       Second,
       {tags[0], tags[1]}},
      {"edge deleted", "DELETE FROM entity_tags WHERE entity_uuid = ? AND tag_uuid = ?", Second, {tags[0], tags[1]}},
      {"edge added",
       "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
       "VALUES ('task', ?, ?, 1, 1, 1)",
       Third,
       {tags[0], tags[1]}},
      {"edge stamp moved",
       "UPDATE entity_tags SET hlc_ms = hlc_ms + 7 WHERE entity_uuid = ? AND tag_uuid = ?",
       Second,
       {tags[0], tags[1]}},
      {"field stamp moved",
       "UPDATE tasks SET field_hlc = json_set(field_hlc, '$.tag_uuids', '5.0.x') WHERE uuid = ?",
       None,
       {tags[0], tags[1]}},
      {"field stamp removed",
       "UPDATE tasks SET field_hlc = json_remove(field_hlc, '$.tag_uuids') WHERE uuid = ?",
       None,
       {tags[0], tags[1]}},
      {"field stamps emptied", "UPDATE tasks SET field_hlc = '' WHERE uuid = ?", None, {tags[0], tags[1]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new task for each case, so that the damage of one case cannot carry over to the next.
    const std::string t = addTask({.fieldHlc = R"({"title":"3.0.n"})"});
    ASSERT_TRUE(repo->SetTaskTags(ctx, t, {tags[0], tags[1]}));
    ASSERT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
    const std::string otherEdges = edgesOf(other);
    if (c.tag == None) {
      MustExec(*db, c.sql, {t});
    } else {
      MustExec(*db, c.sql, {t, tags[c.tag == Second ? 1 : 2]});
    }
    // The statement itself must have left a mark through a trigger; without one the next run would
    // pass the task by.
    EXPECT_GT(marks(), 0);
    // Cleared so that the later check can tell whether the repair marks a task as pending. It must
    // not, since a repair is local bookkeeping.
    MustExec(*db, "UPDATE tasks SET sync_state = 0");

    auto n = reconcileTaskTagEdges(ctx, *db);
    ASSERT_TRUE(n) << n.error().message();
    // Exactly one: the damaged task is repaired, and neither `other` nor the tasks of earlier
    // cases count.
    EXPECT_EQ(*n, 1);
    EXPECT_EQ(live(t), sorted(c.liveAfter));
    expectInStep(t);
    // Repairing the tag stamp keeps the other keys of the map. The title is gone just in the case
    // that emptied the whole text beforehand.
    EXPECT_EQ(text("SELECT COALESCE(json_extract(field_hlc, '$.title'), '') FROM tasks WHERE uuid = ?", {t}),
              std::string(c.name) == "field stamps emptied" ? "" : "3.0.n");
    EXPECT_EQ(number("SELECT COUNT(*) FROM tasks WHERE sync_state <> 0"), 0);
    EXPECT_EQ(edgesOf(other), otherEdges) << "a task in step is not rewritten";
    EXPECT_EQ(marks(), 0);
    // A second run finds nothing, so the repair's own writes count neither as damage nor as new
    // marks.
    EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
  }
}

TEST_F(TagMarksTest, RowsWaitingForTheirTaskAreCheckedWhenItComes) {
  // A restore or a pull may write a task's rows before the task itself.
  const std::string late = "late-task";
  MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES (?, ?)", {late, tags[0]});
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
  // Dropping the mark now would lose the row: once the task arrives, nothing else would point to
  // the pair that still lacks its edge.
  EXPECT_GT(marks(), 0) << "the mark stays while the task is missing";
  MustExec(*db, "INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES (?, 'x', 1, 1)", {late});
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 1);
  EXPECT_EQ(live(late), std::vector<std::string>{tags[0]});
  EXPECT_EQ(state(late).fieldStamp, "0.0.");
  EXPECT_EQ(marks(), 0);

  // A task deleted outright and written again with its old rows still there.
  MustExec(*db, "DELETE FROM tasks WHERE uuid = ?", {task});
  // With the task gone there is no row to repair, although its mirror rows and edges are still
  // there.
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
  // The new row has an empty stamp map while its old edges still carry a stamp. That difference is
  // what the next run repairs.
  MustExec(*db, "INSERT INTO tasks (uuid, title, created_at, updated_at, field_hlc) VALUES (?, 'x', 1, 1, '{}')",
           {task});
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 1);
  expectInStep(task);
}

TEST_F(TagMarksTest, AnAgreeingLibraryIsJudgedFromItsMarksAlone) {
  // Writes by another program that keep the set in step: their marks are judged and dropped.
  MustExec(*db, "DELETE FROM task_tags WHERE task_uuid = ? AND tag_uuid = ?", {task, tags[1]});
  MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES (?, ?)", {task, tags[1]});
  EXPECT_GT(marks(), 0);
  // Counted before the run, which deletes these rows.
  const int64_t marked = marks();
  const int64_t before = number("SELECT total_changes()");
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
  EXPECT_EQ(marks(), 0);
  // total_changes() adds up the rows this connection has inserted, updated or deleted. With one
  // change for each dropped mark, the difference leaves no room for a rewritten task or edge.
  EXPECT_EQ(number("SELECT total_changes()") - before, marked) << "only the marks were written";

  // Another field's stamp moving on a tagged task is no mark.
  MustExec(*db, "UPDATE tasks SET field_hlc = json_set(field_hlc, '$.title', '9.0.n'), title = 'y' WHERE uuid = ?",
           {task});
  EXPECT_EQ(marks(), 0);

  // With no marks the open reads no task: one it would fail on goes unread, and nothing is written.
  MustExec(*db, "UPDATE tasks SET field_hlc = '{not json' WHERE uuid = ?", {other});
  // The broken text has left a mark of its own; removing it leaves the run nothing to judge.
  // Reading the task would fail, so the 0 below shows that it was not read.
  MustExec(*db, "DELETE FROM task_tag_marks");
  // Taken after the two statements above, since their changes count as well.
  const int64_t quiet = number("SELECT total_changes()");
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
  EXPECT_EQ(number("SELECT total_changes()"), quiet);
}

// A set written here is judged before its commit: the next open has no mark of
// it to drop (a commit of its own), while marks made before it by anyone stay.
TEST_F(TagMarksTest, ATagSetWrittenHereLeavesNoMarkOfItsOwn) {
  // Stands for a mark left by another writer before the set is written.
  MustExec(*db, "INSERT INTO task_tag_marks (task_uuid) VALUES (?)", {task});
  const int64_t foreign = number("SELECT MAX(id) FROM task_tag_marks");
  ASSERT_TRUE(repo->SetTaskTags(ctx, task, {tags[2]}));
  ASSERT_TRUE(repo->SetTaskTags(ctx, other, {tags[0], tags[1]}));
  // The batch takes its own path to the commit, so it has to clear the marks of its writes as
  // well.
  ASSERT_TRUE(repo->InTagSetBatch(ctx, [&] { return repo->SetTaskTags(ctx, other, {tags[2]}); }));
  // Checked by id: a new mark in place of the old one would give the same total but would mean the
  // earlier one was lost.
  EXPECT_EQ(number("SELECT COUNT(*) FROM task_tag_marks WHERE id = ?", {foreign}), 1);
  EXPECT_EQ(marks(), 1);
  expectInStep(task);
  expectInStep(other);
  // The earlier mark is judged now. The task is in step, so nothing is repaired and the mark is
  // dropped.
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
  EXPECT_EQ(marks(), 0);
}

TEST_F(TagMarksTest, AnUndecodableStampIsWrittenMarkedAndFailsTheOpenUntilMended) {
  // The triggers test the text without failing the user's write.
  MustExec(*db, "UPDATE tasks SET field_hlc = '{not json' WHERE uuid = ?", {task});
  // A stamp map that cannot be read fails the run instead of being skipped, and the mark stays so
  // that the next run meets the task again.
  EXPECT_FALSE(reconcileTaskTagEdges(ctx, *db));
  EXPECT_GT(marks(), 0) << "still to be judged at the next open";
  // Readable again but without a tag stamp, so the edges no longer match the field and the task
  // counts as one repair.
  MustExec(*db, "UPDATE tasks SET field_hlc = '{}' WHERE uuid = ?", {task});
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 1);
  expectInStep(task);
}

TEST_F(TagMarksTest, ATableRebuildDropsTheWatchAndBringsBackTheFullPass) {
  // A table rebuilt by a migration (copy, drop, rename) passes SQLite's schema
  // check with the triggers in place, and loses the triggers of the table it drops.
  MustExec(*db, "CREATE TABLE _task_tags_new AS SELECT * FROM task_tags");
  MustExec(*db, "DROP TABLE task_tags");
  MustExec(*db, "ALTER TABLE _task_tags_new RENAME TO task_tags");
  // The pair is removed after the rebuild, when the mirror has no triggers. No mark points to the
  // task, and a run that trusted the marks alone would miss the difference.
  MustExec(*db, "DELETE FROM task_tags WHERE task_uuid = ? AND tag_uuid = ?", {task, tags[1]});
  EXPECT_EQ(marks(), 0) << "no trigger saw it";
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 1);
  EXPECT_EQ(live(task), std::vector<std::string>{tags[0]});
  // The full pass also puts the lost trigger back, so later changes to the mirror leave marks
  // again.
  EXPECT_EQ(number("SELECT COUNT(*) FROM sqlite_master WHERE name = 'trg_task_tag_marks_mirror_delete'"), 1);

  // A trigger of an older shape is made anew, with the full pass.
  MustExec(*db, "DROP TRIGGER trg_task_tag_marks_edge_update");
  // Same name, but it watches one column and records nothing. Looking for the name alone would
  // accept it, so the definition has to be compared too.
  MustExec(*db,
           "CREATE TRIGGER trg_task_tag_marks_edge_update AFTER UPDATE OF deleted_at ON entity_tags BEGIN "
           "SELECT 1; END");
  // Changes a column the replaced trigger does not watch, so no mark is made and it takes the full
  // pass to find the moved stamp.
  MustExec(*db, "UPDATE entity_tags SET hlc_ms = 1 WHERE entity_uuid = ?", {other});
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 1);
  expectInStep(other);
}

TEST_F(TagMarksTest, DroppingMarksNeverWaitsForAnotherWriter) {
  // The task is in step, so this mark asks for no repair, just for its own removal.
  MustExec(*db, "INSERT INTO task_tag_marks (task_uuid) VALUES (?)", {task});
  MustExec(*db, "PRAGMA busy_timeout = 600000");
  auto writer = Db::Connect(dir.file("vostrel.db"));
  ASSERT_TRUE(writer);
  MustExec(**writer, "BEGIN IMMEDIATE");
  // Dropping marks can be put off: while the lock is taken the run returns 0 and leaves the mark
  // where it is.
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);  // would wait ten minutes
  // The connection's own waiting time must read the same afterwards, because later writes rely on
  // it.
  EXPECT_EQ(number("PRAGMA busy_timeout"), 600000);
  MustExec(**writer, "ROLLBACK");
  EXPECT_GT(marks(), 0);
  // With the lock free, the next run finishes what the first one left.
  EXPECT_EQ(reconcileTaskTagEdges(ctx, *db).value(), 0);
  EXPECT_EQ(marks(), 0);
}

}  // namespace
}  // namespace vostrel::sqlite
