// The sync store of the task repository on migrated database files: change
// logs, comments, task stamps and confirmations, bundles, edges and the seed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/domain/hlc.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Helpers write change logs and comments directly, so a test can set states the repository would
// not produce, such as undecodable text or a chosen change id.
class SyncStoreTest : public TaskRepoTest {
 protected:
  // A pushed value of 0 means still to be pushed, which is the default. The text in changes is
  // stored as given and not checked here.
  void addLog(std::string_view uuid, int64_t createdAt, std::string_view changes = "[]",
              std::string_view type = "task", std::string_view task = "T", int64_t pushed = 0) {
    exec(
        "INSERT INTO task_change_logs (uuid, entity_type, task_uuid, changes, source, platform, created_at, "
        "pushed_at_ms) VALUES (?, ?, ?, ?, 'manual', 'mac', ?, ?)",
        {uuid, type, task, changes, createdAt, pushed});
  }
  // The node is fixed to n, so a stamp with equal milliseconds can be made larger or equal through
  // the node of the pulled comment.
  void addComment(std::string_view uuid, std::string_view task, std::optional<int64_t> deletedAt = std::nullopt,
                  std::string_view type = "task", int64_t hlcMs = 0, int64_t state = 0, std::string_view cid = "") {
    exec(
        "INSERT INTO task_comments (uuid, entity_type, task_uuid, content, created_at, updated_at, deleted_at, "
        "hlc_ms, hlc_node, sync_state, sync_change_id) VALUES (?, ?, ?, 'text', 1, 1, ?, ?, 'n', ?, ?)",
        {uuid, type, task, deletedAt, hlcMs, state, cid});
  }
  std::vector<std::string> uuidsOf(const std::vector<domain::TaskChangeLog>& logs) {
    std::vector<std::string> out;
    for (const auto& l : logs) out.push_back(l.ID);
    return out;
  }
};

// ---- change logs --------------------------------------------------------------------

TEST_F(SyncStoreTest, ChangeLogMarksRefuseZeroAndUndecodableRowsLeaveForGood) {
  addLog("ok", 10, R"([{"field":"title","old":"a","new":"b"}])");
  // Older than the other task entries and therefore first in line. If it stayed pending, every
  // later listing would meet it again.
  addLog("bad", 5, "{not json");
  addLog("empty", 20, "");
  addLog("tag", 1, "[]", "tag", "G");

  // Listing also writes: the row that cannot be decoded is marked -1 and so is no longer pending,
  // while an empty text simply reads as no changes.
  auto first = Must(repo_->ListPendingChangeLogsOfType(ctx(), "task", 500));
  EXPECT_THAT(uuidsOf(first), ElementsAre("ok", "empty")) << "the bad row is left out";
  ASSERT_EQ(first[0].Changes.size(), 1u);
  EXPECT_EQ(first[0].Changes[0].New, "b");
  EXPECT_TRUE(first[1].Changes.empty());
  EXPECT_EQ(integer("SELECT pushed_at_ms FROM task_change_logs WHERE uuid = 'bad'"), -1);
  EXPECT_EQ(logs_->with("task_repo decode change log failed, skipping row").size(), 1u);
  // The entries ok, empty and tag; the bad one has left the queue. The count for tasks leaves out
  // the tag's entry as well.
  EXPECT_EQ(Must(repo_->CountPendingChangeLogs(ctx())), 3);
  EXPECT_EQ(Must(repo_->CountPendingChangeLogsForTasks(ctx())), 2);

  // Storing 0 would put the entry back among the pending ones, so the call is refused before
  // anything is marked.
  auto zero = repo_->MarkChangeLogsPushed(ctx(), {"ok"}, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "mark change logs pushed: at 不能为 0（0 是待推哨兵，永久跳过用 -1）");
  // A uuid with no row is passed over without an error, and the known one is still marked.
  Must(repo_->MarkChangeLogsPushed(ctx(), {"ok", "nobody"}, 777));
  EXPECT_EQ(integer("SELECT pushed_at_ms FROM task_change_logs WHERE uuid = 'ok'"), 777);

  // An empty type or an empty task list selects nothing; neither is taken to mean everything.
  EXPECT_TRUE(Must(repo_->ListPendingChangeLogsOfType(ctx(), "", 10)).empty());
  EXPECT_TRUE(Must(repo_->ListPendingChangeLogsForTasks(ctx(), {}, 10)).empty());
  EXPECT_THAT(uuidsOf(Must(repo_->ListPendingChangeLogsForTasks(ctx(), {"T", "G"}, 10))), ElementsAre("empty"))
      << "a tag's entry never comes with tasks";
}

TEST_F(SyncStoreTest, ChangeLogLimitZeroGivesFiftyOldestFirstTiesInInsertionOrder) {
  // The later i is, the older the entry: i = 58 and 59 both get 971, and 56 and 57 get 972. Oldest
  // first therefore starts at l58, and the equal times show that insertion order decides within a
  // pair.
  for (int i = 0; i < 60; ++i) addLog(fmt::format("l{}", i), 1000 - (i / 2));  // pairs share a time
  auto got = Must(repo_->ListPendingChangeLogs(ctx(), 0));
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got[0].ID, "l58");
  EXPECT_EQ(got[1].ID, "l59");
  EXPECT_EQ(got[2].ID, "l56");
}

TEST_F(SyncStoreTest, PulledChangeLogsAreStoredOnceAsPushed) {
  addLog("known", 5, R"([{"field":"title","old":"x","new":"y"}])");
  std::vector<domain::TaskChangeLog> pulled(3);
  pulled[0].ID = "known";
  // Differs from the stored text of the known entry, so an overwrite would show.
  pulled[0].Changes = {{"status", "1", "2", {}, {}}};
  pulled[1].ID = "new";
  pulled[1].TaskUUID = "T";
  pulled[1].EntityType = "teammate";
  pulled[2].ID = "";  // dropped
  Must(repo_->InsertPulledChangeLogs(ctx(), pulled));
  // The call fills in the push time in the caller's own vector, not just in the table.
  EXPECT_EQ(pulled[1].PushedAt, now());
  EXPECT_EQ(text("SELECT changes FROM task_change_logs WHERE uuid = 'known'"),
            R"([{"field":"title","old":"x","new":"y"}])");
  EXPECT_EQ(integer("SELECT pushed_at_ms FROM task_change_logs WHERE uuid = 'known'"), 0) << "left untouched";
  const OwnedRow r = row("SELECT source, created_at, pushed_at_ms, entity_type FROM task_change_logs WHERE uuid = 'new'");
  // The pulled entry had no source and no creation time; they are stored as manual and the current
  // time.
  EXPECT_EQ(r.text(0), "manual");
  EXPECT_EQ(r.int64(1), now());
  EXPECT_EQ(r.int64(2), now());
  EXPECT_EQ(r.text(3), "teammate");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 2);
}

// ---- comments -----------------------------------------------------------------------

TEST_F(SyncStoreTest, CommentVerdictsFollowTheChangeIdAndPulledCommentsTheStamp) {
  addComment("c1", "T", std::nullopt, "task", 100, 1, "sent");
  addComment("c2", "T", std::nullopt, "teammate", 100, 1, "edited-again");
  auto pending = Must(repo_->ListPendingSyncComments(ctx(), 0));
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(Must(repo_->ListPendingSyncCommentsOfType(ctx(), "teammate", 0)).size(), 1u);
  // A confirmation counts only if its change id is still the one on the row. The id given for c2
  // is out of date, as after an edit during the push, so c2 stays pending.
  Must(repo_->MarkCommentsSynced(ctx(), {{"c1", "sent"}, {"c2", "old-id"}}));
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'c1'"), 0);
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'c2'"), 1);
  // With the matching change id the row goes to -1, which is neither pending nor synced.
  Must(repo_->MarkCommentsSkipped(ctx(), {{"c2", "edited-again"}}));
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'c2'"), -1);

  struct Case {
    std::string name;
    domain::RemoteComment remote;
    bool applied;
    std::string content;  // of the row afterwards, "" when there is none
  };
  // Counter, creation time and update time are fixed. The update time 9 matters at the end, where
  // it becomes the deletion time.
  auto remote = [](std::string uuid, int64_t ms, std::string node, bool deleted) {
    domain::RemoteComment c;
    c.UUID = std::move(uuid);
    c.TaskUUID = "T";
    c.Content = "remote";
    c.Deleted = deleted;
    c.HLC = {ms, 0, std::move(node)};
    c.CreatedAtMS = 5;
    c.UpdatedAtMS = 9;
    return c;
  };
  // With equal milliseconds and counter the node decides: n against n is a tie and the local text
  // stays, z is greater than n and overwrites.
  const std::vector<Case> cases = {
      {"equal stamp keeps the local comment", remote("c1", 100, "n", false), false, "text"},
      {"a later stamp overwrites", remote("c2", 100, "z", false), true, "remote"},
      {"a deletion never seen here writes nothing", remote("gone", 200, "n", true), false, ""},
      {"a new comment is stored as a task's", remote("fresh", 200, "n", false), true, "remote"},
      {"no uuid", remote("", 200, "n", false), false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Must(repo_->ApplyRemoteComment(ctx(), c.remote)), c.applied) << c.name;
    // There is no row to look up without a uuid, and the return value has been checked already.
    if (c.remote.UUID.empty()) continue;
    auto rows = db_->queryAll(ctx(), "SELECT content FROM task_comments WHERE uuid = ?", {c.remote.UUID});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->empty() ? "" : rows->front().text(0), c.content) << c.name;
  }
  EXPECT_EQ(text("SELECT entity_type FROM task_comments WHERE uuid = 'fresh'"), "task");
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'c2'"), -1) << "a pull never moves the state";
  EXPECT_EQ(integer("SELECT deleted_at IS NULL FROM task_comments WHERE uuid = 'c2'"), 1) << "a live update stays live";
  // Stamp 300 is later than the local 100, so this deletion is applied to a comment that exists
  // here, unlike the one for the unknown uuid above.
  auto del = remote("c1", 300, "n", true);
  EXPECT_TRUE(Must(repo_->ApplyRemoteComment(ctx(), del)));
  EXPECT_EQ(integer("SELECT deleted_at FROM task_comments WHERE uuid = 'c1'"), 9);
}

// ---- task stamps and confirmations ----------------------------------------------------

TEST_F(SyncStoreTest, MarkTasksPendingForFieldTakesOnlyStampKeysMatchedExactly) {
  add(aTask("has").stamped(50, 0, "n", R"({"title":"50.0.n"})"));
  add(aTask("inValue").stamped(50, 0, "n", R"({"status":"\"title\""})"));  // the key's text inside a value
  add(aTask("pending").stamped(50, 0, "n", R"({"title":"50.0.n"})").pending());
  // A row whose stamps cannot be read must neither match nor make the whole call fail.
  add(aTask("bad").stamped(50, 0, "n", "not json"));
  // Each of these is refused with an error and does not merely match nothing: an empty key, one
  // with a wildcard, one with quotes, and a name that is not a stamp key here.
  for (std::string_view key : {"", "title%", R"(title" OR 1=1)", "server_only_field"}) {
    auto r = repo_->MarkTasksPendingForField(ctx(), key);
    EXPECT_FALSE(r) << key;
  }
  // Only the first task counts. The pending one has the key too but is already waiting to be
  // pushed.
  EXPECT_EQ(Must(repo_->MarkTasksPendingForField(ctx(), "title")), 1);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'has'"), 1);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'inValue'"), 0);
  // A valid key that no task has is no error, just a count of 0.
  EXPECT_EQ(Must(repo_->MarkTasksPendingForField(ctx(), "priority")), 0);
}

TEST_F(SyncStoreTest, StampingKeepsKeyOrderAndAnEditDuringTheRoundTripStaysPending) {
  add(aTask("T").stamped(10, 0, "n", R"({"title":"10.0.n"})"));
  domain::TaskFieldUpdate u;
  u.PointsCenti = 250;
  u.Title = "new";
  Must(repo_->UpdateFields(ctx(), "T", u));
  const std::string fields = text("SELECT field_hlc FROM tasks WHERE uuid = 'T'");
  const auto j = nlohmann::json::parse(fields);
  // Position 2 comes right after the opening brace and quote, so points_centi is the first key
  // although title was there earlier.
  EXPECT_EQ(fields.find("points_centi"), 2u) << "keys in ascending byte order: " << fields;
  // Both fields were changed in one call and share one stamp.
  EXPECT_EQ(j["title"], j["points_centi"]);
  const std::string sent = text("SELECT sync_change_id FROM tasks WHERE uuid = 'T'");

  // An edit made while the push was under way: a new change id.
  Must(repo_->UpdatePoints(ctx(), "T", 300));
  const std::string edited = text("SELECT sync_change_id FROM tasks WHERE uuid = 'T'");
  ASSERT_NE(sent, edited);
  // Confirms the first edit with number 7 after the second edit has replaced the change id.
  // Accepting it would mark the newer points as pushed although they never left.
  Must(repo_->MarkTasksSynced(ctx(), {{"T", 7, sent}}));
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'T'"), 1);
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'T'"), 0) << "the number is not applied";
  EXPECT_EQ(logs_->with("task_repo mark synced skipped: 行在推送往返期间变过").size(), 1u);

  auto missing = repo_->UpdateFields(ctx(), "nobody", u);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "任务不存在或已删除: nobody");
  // An update without any field set is an error and not a silent success.
  EXPECT_EQ(repo_->UpdateFields(ctx(), "T", {}).error().message(),
            "没有要改的字段：title / description / points_centi 全是 nil");
  EXPECT_TRUE(repo_->GetTaskSyncState(ctx(), "nobody").error().is(repository::ErrNotFound));
}

TEST_F(SyncStoreTest, AConfirmedNumberIsTakenFromItsOtherHolder) {
  add(aTask("R"));
  add(aTask("A").under("R", "R", 1).numbered(4).pending());
  // The second argument sets the mark for a number given offline, which the confirmation has to
  // clear.
  add(aTask("B").under("R", "R", 1).numbered(9, 1).pending());
  exec("UPDATE tasks SET sync_change_id = 'cid' WHERE uuid = 'B'");
  // B is confirmed with number 4, which A holds, so A's number is cleared to make room. A's own
  // entry brings no number and no change id.
  Must(repo_->MarkTasksSynced(ctx(), {{"B", 4, "cid"}, {"A", std::nullopt, ""}}));
  EXPECT_TRUE(row("SELECT display_id FROM task_tree WHERE task_uuid = 'A'").isNull(0));
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'B'"), 4);
  EXPECT_EQ(integer("SELECT did_offline FROM task_tree WHERE task_uuid = 'B'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE sync_state = 0"), 3) << "without a change id: synced whatever its id";
}

// ---- bundles ------------------------------------------------------------------------

TEST_F(SyncStoreTest, BundlesReadOldDeletionTextsAndNeedATreeRow) {
  // R is created later than its child here, so listing by creation time would put the child first
  // and the check for parents first would fail.
  add(aTask("R").pending());
  add(aTask("child").under("R", "R", 1).numbered(3).pending().created(1));
  add(aTask("loose").pending().withoutTree());
  add(aTask("synced").under("R", "R", 1).numbered(4));
  // The column's check rejects text, so it is switched off just long enough to store a deletion
  // time in the old text form. The reader has to turn it into milliseconds, taken as UTC.
  exec("PRAGMA ignore_check_constraints = ON");
  exec("UPDATE tasks SET deleted_at = '2024-01-01 00:00:00' WHERE uuid = 'child'");
  exec("PRAGMA ignore_check_constraints = OFF");
  // Inserted as g2 then g1, to show that the list comes back sorted; the deleted edge g0 must not
  // be in it.
  exec("INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) VALUES "
       "('task', 'child', 'g2', 1, 1, 1), ('task', 'child', 'g1', 1, 1, 1)");
  exec("INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, created_at, updated_at) "
       "VALUES ('task', 'child', 'g0', 5, 1, 1, 1)");

  auto pending = Must(repo_->ListPendingSyncTasks(ctx(), false, 0));
  ASSERT_EQ(pending.size(), 2u) << "a task without a tree row is not listed";
  EXPECT_EQ(pending[0].Task.UUID, "R") << "parents first";
  EXPECT_EQ(pending[1].Task.DeletedAt.Millis(), std::optional<int64_t>(1704067200000));
  EXPECT_THAT(*pending[1].TagUUIDs, ElementsAre("g1", "g2"));
  // A task without tags gets a list that is present but empty. An unset list would tell the
  // receiver to leave its tags alone.
  EXPECT_TRUE(pending[0].TagUUIDs.has_value() && pending[0].TagUUIDs->empty());
  EXPECT_EQ(Must(repo_->CountPendingSync(ctx())), 3) << "but it is counted";
  // With the flag set, the synced task is listed as well; the one without a tree row still is not.
  EXPECT_EQ(Must(repo_->ListPendingSyncTasks(ctx(), true, 0)).size(), 3u);
  EXPECT_FALSE(Must(repo_->LoadLocalForSync(ctx(), "loose")).has_value());
  auto child = Must(repo_->LoadLocalForSync(ctx(), "child"));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Tree.DisplayID, std::optional<int64_t>(3));
  EXPECT_EQ(*child->Tree.ParentTaskUUID, "R");

  // Valid JSON, but not an object. The listing fails as a whole here, unlike change logs, where a
  // bad row is skipped.
  exec("UPDATE tasks SET field_hlc = '[1]' WHERE uuid = 'R'");
  auto broken = repo_->ListPendingSyncTasks(ctx(), false, 0);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().message(), HasSubstr("parse field_hlc \"[1]\""));
}

// ---- edges --------------------------------------------------------------------------

TEST_F(SyncStoreTest, PulledEdgesWinTiesAndUnknownDeletionsLeaveNoRow) {
  addEdge("A", "B");
  exec("UPDATE task_dependencies SET hlc_ms = 100, hlc_counter = 1, hlc_node = 'n', sync_state = 1, "
       "sync_change_id = 'cid' WHERE task_uuid = 'A'");
  // Deleted at 50 and then given stamp 300, later than the 200 of the pulled live edge, so the
  // deletion must hold.
  addEdge("C", "D", 50);
  exec("UPDATE task_dependencies SET hlc_ms = 300 WHERE task_uuid = 'C'");
  struct Case {
    std::string name;
    domain::RemoteDependency edge;
    bool applied;
  };
  // On an equal stamp the pulled edge wins, the opposite of comments, where the local text stays.
  // A deletion of an edge unknown here returns false and adds no row. A pulled edge without a type
  // is stored as FS.
  const std::vector<Case> cases = {
      {"equal stamp: the pulled edge wins", {"A", "B", "", std::nullopt, {100, 1, "n"}}, true},
      {"an unknown deletion", {"X", "Y", "FS", 70, {500, 0, "s"}}, false},
      {"a local stamp later", {"C", "D", "FS", std::nullopt, {200, 0, "s"}}, false},
      {"a new edge", {"E", "F", "", std::nullopt, {10, 0, "s"}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Must(repo_->ApplyRemoteDependency(ctx(), c.edge)), c.applied) << c.name;
  // Taking over the pulled edge settles the pending local one, so it will not be pushed again.
  EXPECT_EQ(integer("SELECT sync_state FROM task_dependencies WHERE task_uuid = 'A'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = 'X'"), 0);
  EXPECT_EQ(integer("SELECT deleted_at_ms FROM task_dependencies WHERE task_uuid = 'C'"), 50);
  const OwnedRow e = row("SELECT type, uuid = sync_change_id, sync_state FROM task_dependencies WHERE task_uuid = 'E'");
  EXPECT_EQ(e.text(0), "FS");
  // The comparison is done in SQL and gives 1 when the new edge uses the same value as uuid and
  // change id.
  EXPECT_EQ(e.int64(1), 1);
  EXPECT_EQ(e.int64(2), 0);
}

TEST_F(SyncStoreTest, EdgeVerdictsFollowTheChangeId) {
  // Just A has a task row; K, M and the target have none. The edges are listed all the same, with
  // an empty title for a missing end.
  add(aTask("A").under("R", "R", 1).numbered(2).titled("alpha"));
  for (const char* t : {"A", "K", "M"}) {
    addEdge(t, "gone");
    exec("UPDATE task_dependencies SET sync_state = 1, sync_change_id = ? WHERE task_uuid = ?",
         {std::string("cid-") + t, t});
  }
  auto pending = Must(repo_->ListPendingSyncDependencies(ctx(), false, 0));
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].TaskTitle, "alpha");
  EXPECT_EQ(pending[0].TaskDisplayID, 2);
  EXPECT_EQ(pending[0].DependsOnTitle, "") << "a missing end";
  // A copy of M's edge with an outdated change id, as if it had been edited since it was listed.
  auto stale = pending[2];
  stale.ChangeID = "old";
  Must(repo_->MarkDependenciesSynced(ctx(), {pending[0], stale}));
  Must(repo_->MarkDependenciesBlocked(ctx(), {pending[1]}, "cycle"));
  // A is synced and K is blocked, so M alone is pending: its confirmation did not match.
  EXPECT_EQ(Must(repo_->CountPendingSyncDependencies(ctx())), 1);
  EXPECT_EQ(Must(repo_->CountBlockedSyncDependencies(ctx())), 1);
  EXPECT_EQ(Must(repo_->GetDependencySyncState(ctx(), "K", "gone")), (std::pair<int64_t, std::string>(2, "cycle")));
  // Blocked edges go back to pending, so K joins M and the count becomes 2.
  Must(repo_->UnblockAllDependencies(ctx()));
  EXPECT_EQ(Must(repo_->CountPendingSyncDependencies(ctx())), 2);
  EXPECT_TRUE(repo_->GetDependencySyncState(ctx(), "K", "nobody").error().is(repository::ErrNotFound));
}

// ---- scaffold root and seed -----------------------------------------------------------

TEST_F(SyncStoreTest, SeedMarksFromTheHighestStampAndTheClockMovesPastIt) {
  add(aTask("A").stamped(now() + 40, 0, "n"));
  add(aTask("B").pending().stamped(1, 0, "n"));
  add(aTask("C"));
  const int64_t b = now() + 40;
  // New stamps start above the highest one, b = now + 40, and each position in the list has its
  // own: A gets b + 1, C gets b + 3. B's place is used up although B is already pending, and the
  // missing uuid is not counted.
  EXPECT_EQ(Must(repo_->MarkPendingByUUIDs(ctx(), {"A", "B", "C", "missing"})), 2);
  EXPECT_EQ(integer("SELECT hlc_ms FROM tasks WHERE uuid = 'A'"), b + 1);
  EXPECT_EQ(integer("SELECT hlc_ms FROM tasks WHERE uuid = 'B'"), 1) << "already pending: left alone";
  EXPECT_EQ(integer("SELECT hlc_ms FROM tasks WHERE uuid = 'C'"), b + 3);
  EXPECT_EQ(text("SELECT hlc_node FROM tasks WHERE uuid = 'C'"), "");
  EXPECT_EQ(nlohmann::json::parse(text("SELECT field_hlc FROM tasks WHERE uuid = 'C'"))["tag_uuids"],
            std::to_string(b + 3) + ".0.");

  // An edit right after seeding is newer than every seeded stamp.
  const domain::HLC next = Must(repo_->clockOf(ctx()))->Now(ctx());
  // b + 4 belongs to the fourth uuid, which has no task. The clock must still be past it, or a
  // later edit could lose against a seeded stamp.
  EXPECT_GT(next.Compare(ctx(), domain::HLC{b + 4, 0, ""}), 0) << next.String();
}

TEST_F(SyncStoreTest, SeedSetHoldsDeletedAncestorsOfLiveTasks) {
  EXPECT_TRUE(Must(repo_->SeedCandidateUUIDs(ctx())).empty());
  EXPECT_EQ(Must(repo_->SeedProgress(ctx())).total, 0);
  add(aTask("R").numbered(0));
  add(aTask("delParent").under("R", "R", 1).numbered(2).deleted());
  add(aTask("live").under("delParent", "R", 2).numbered(1));
  add(aTask("delLeaf").under("R", "R", 1).numbered(5).deleted());
  add(aTask("noNumber").under("R", "R", 1).pending());
  // A deleted task is in the set only if a live task hangs below it, as delParent does; delLeaf is
  // not. Depth comes before the number, so live is last although its number is lower than that of
  // its parent.
  EXPECT_THAT(Must(repo_->SeedCandidateUUIDs(ctx())), ElementsAre("R", "delParent", "noNumber", "live"));
  const auto p = Must(repo_->SeedProgress(ctx()));
  // The total covers the four candidates above; the one pending among them is noNumber.
  EXPECT_EQ(p.total, 4);
  EXPECT_EQ(p.pending, 1);
}

TEST_F(SyncStoreTest, ScaffoldDemotionIsRefusedForUploadedRowsAndMovesTheSubtreeOtherwise) {
  add(aTask("S").pending());
  add(aTask("a").under("S", "S", 1).numbered(1).pending());
  add(aTask("b").under("a", "S", 2).numbered(2).pending().deleted());
  add(aTask("C"));
  EXPECT_TRUE(Must(repo_->HasDescendants(ctx(), "S")));
  // All pending tasks belong to S; C is outside, but synced.
  EXPECT_FALSE(Must(repo_->HasPendingOutsideRoot(ctx(), "S")));

  // Deletion does not exempt a row: one uploaded task below S is enough to refuse the whole move.
  exec("UPDATE tasks SET sync_state = 0 WHERE uuid = 'b'");  // a deleted row, already uploaded
  auto refused = repo_->DemoteScaffoldRoot(ctx(), "S", "C", 99);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(repository::ErrScaffoldHasSyncedRows));
  EXPECT_EQ(text("SELECT root_task_uuid FROM task_tree WHERE task_uuid = 'a'"), "S");

  exec("UPDATE tasks SET sync_state = 1 WHERE uuid = 'b'");
  // Once no row of the subtree is uploaded, a moves directly below C and b stays below a. Both
  // take C as their root and give up their numbers, which were handed out under S and could clash
  // under C.
  Must(repo_->DemoteScaffoldRoot(ctx(), "S", "C", 99));
  const OwnedRow a = row("SELECT parent_task_uuid, root_task_uuid, display_id FROM task_tree WHERE task_uuid = 'a'");
  EXPECT_EQ(a.text(0), "C");
  EXPECT_EQ(a.text(1), "C");
  EXPECT_TRUE(a.isNull(2));
  EXPECT_EQ(text("SELECT parent_task_uuid FROM task_tree WHERE task_uuid = 'b'"), "a");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE root_task_uuid = 'C' AND display_id IS NOT NULL"), 1)
      << "only the cloud root keeps its number";
  const OwnedRow s = row("SELECT deleted_at, sync_state FROM tasks WHERE uuid = 'S'");
  EXPECT_EQ(s.int64(0), 99);
  // The old root is deleted at the given time but left as synced, so its deletion is not queued
  // for a push.
  EXPECT_EQ(s.int64(1), 0);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'a'"), 1) << "moved tasks stay pending";
}

}  // namespace
}  // namespace vostrel::sqlite::testing
