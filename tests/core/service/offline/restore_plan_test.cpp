// A restore's plan (the backup is the authority: overwrites, revivals, soft
// deletes of tasks it lacks, child rows and tags it does not hold, its
// display numbers) and the restore steps of the apply with their self-check.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include <fmt/format.h>

#include "core/service/offline/merge_apply.h"
#include "core/service/offline/restore_journal.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::service {
namespace {

using testing::AddTask;
using testing::Count;
using testing::MergeFixture;
using testing::MustExec;
using testing::SetSetting;

// The fixture's offline database plays the backup and live the database to be restored. Tests seed
// both and then look at the plan, without applying it unless they do so themselves.
class RestorePlanTest : public MergeFixture {
 protected:
  // Takes the backup through the same stages as a file: checkpoint, copy by path, snapshot, plan.
  // The checkpoint first moves rows still in the write-ahead log into offline.db, so the copy of
  // that file holds all that the test has seeded.
  base::Result<MergePlan> restorePlan(int64_t backupMTime = 0) {
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    auto copy = sqlite::OpenOfflineCopy(ctx, dir.file("offline.db"), dir.path());
    if (!copy) return base::Fail(copy.error());
    auto snap = (*copy)->SnapshotWith(ctx, TierSet::Restore().Tables());
    if (!snap) return base::Fail(snap.error());
    // This is the backup's own Inbox and can differ from the live one, as in the case below where
    // the backup has B and the live side L.
    auto inbox = (*copy)->InboxTaskUUID(ctx);
    if (!inbox) return base::Fail(inbox.error());
    sqlite::OnlineReader reader(live);
    return BuildMergePlan(ctx, &*snap, reader, kPrimaryLocal, 0, *inbox, false, true, backupMTime);
  }
  // A failed plan is reported as a test failure and replaced by an empty one, so the caller goes
  // on. Tests that expect a refusal call restorePlan themselves and look at the error.
  MergePlan mustRestorePlan(int64_t backupMTime = 0) {
    auto p = restorePlan(backupMTime);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
    return p ? std::move(*p) : MergePlan{};
  }
  // The same Inbox on both sides, as a backup of this database has it.
  void inboxes() {
    for (auto* db : {live.get(), offline.get()}) {
      // The task alone does not make an Inbox; the setting below names it. Cases that need a side
      // without an Inbox leave the setting out.
      AddTask(*db, {.uuid = "L", .created = 1});
      SetSetting(*db, "inbox_task_uuid", "L");
    }
  }
  // Keys come back in plan order, so comparing the result with a list checks the order as well as
  // the content. The column must be part of each key and hold text, otherwise the access throws.
  static std::vector<std::string> keysOf(const std::vector<RowUpdate>& v, const std::string& col) {
    std::vector<std::string> out;
    for (const auto& r : v) out.push_back(std::get<std::string>(r.Key.at(col)));
    return out;
  }
};

// Each task stands for one relation between the sides: a differs in its title, same is equal, gone
// is deleted live but alive in the backup, and later and older are missing from the backup.
TEST_F(RestorePlanTest, TheBackupWinsOverLiveTasks) {
  inboxes();
  AddTask(*live, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "live"});
  AddTask(*offline, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "backup"});
  AddTask(*live, {.uuid = "same", .root = "L", .parent = "L", .depth = 1, .display = 2});
  AddTask(*offline, {.uuid = "same", .root = "L", .parent = "L", .depth = 1, .display = 2});
  AddTask(*live, {.uuid = "gone", .root = "L", .parent = "L", .depth = 1, .display = 3, .deleted = 5});
  AddTask(*offline, {.uuid = "gone", .root = "L", .parent = "L", .depth = 1, .display = 3, .sortOrder = 4});
  // Created at 9000, after the backup time of 5000 used below, while older was created at 10. Both
  // are soft-deleted, but this one alone counts as deleted after the backup.
  AddTask(*live, {.uuid = "later", .root = "L", .parent = "L", .depth = 1, .display = 4, .created = 9000});
  AddTask(*live, {.uuid = "older", .root = "L", .parent = "L", .depth = 1, .display = 5, .created = 10});
  // Both tasks have pending changes that the restore would lose: a is overwritten and later is
  // soft-deleted. Hence LocalPendingAtRisk is 2.
  MustExec(*live, "UPDATE tasks SET sync_state = 1 WHERE uuid IN ('a', 'later')");

  const MergePlan p = mustRestorePlan(5000);
  // The equal tasks L and same give no update, which leaves a and gone.
  ASSERT_EQ(p.Updates.size(), 2u);
  EXPECT_EQ(p.Updates[0].UUID, "a");
  EXPECT_EQ(p.Updates[0].Values.size(), 1u) << "only the columns that differ";
  EXPECT_EQ(std::get<std::string>(p.Updates[0].Values.at("title")), "backup");
  EXPECT_EQ(p.Updates[1].UUID, "gone") << "a revived task takes every column";
  EXPECT_EQ(p.Revives, (std::vector<std::string>{"gone"}));
  // A and same have the same place and number on both sides, so they need no tree update. The row
  // of gone goes with its revival and also differs in sort order.
  EXPECT_EQ(keysOf(p.RowUpdates.at("task_tree"), "task_uuid"), (std::vector<std::string>{"gone"}));
  EXPECT_EQ(p.SoftDeletes, (std::vector<std::string>{"later", "older"}));
  // A revived task counts twice: gone is in Restored together with a, and again in Revived.
  EXPECT_EQ(p.Counts.Restored, 2);
  EXPECT_EQ(p.Counts.Revived, 1);
  EXPECT_EQ(p.Counts.SoftDeleted, 2);
  EXPECT_EQ(p.Counts.DeletedAfterBackup, 1);
  EXPECT_EQ(p.Counts.LocalPendingAtRisk, 2);
  EXPECT_TRUE(p.ClearChangeLogs);
  // Numbers: the backup's; soft-deleted tasks lose theirs.
  EXPECT_EQ(p.DisplayRoots, (std::vector<std::string>{"L"}));
  EXPECT_EQ(p.DisplayIDs.at("a"), 1);
  // A soft-deleted task has no entry in the map at all, not even an empty one.
  EXPECT_EQ(p.DisplayIDs.count("later"), 0u);
  // The numbers 1, 2 and 3 are the same on both sides, so nothing is listed as changed even though
  // the root was planned.
  EXPECT_EQ(p.DisplayChanged, (std::vector<std::string>{}));
}

TEST_F(RestorePlanTest, WithoutALiveInboxNothingIsSoftDeletedForLackingInTheBackup) {
  AddTask(*live, {.uuid = "R"});
  AddTask(*offline, {.uuid = "R"});
  // The backup lacks x, which would be enough to soft-delete it if the live side had an Inbox, as
  // happens to later and older in the test above.
  AddTask(*live, {.uuid = "x", .root = "R", .parent = "R", .depth = 1, .display = 1});
  EXPECT_TRUE(mustRestorePlan().SoftDeletes.empty());
}

TEST_F(RestorePlanTest, ChildRowsAndTagsTheBackupDoesNotHoldAreDeleted) {
  inboxes();
  // These rows are equal on both sides and must stay out of every delete set. What follows the
  // loop makes the sides differ.
  for (auto* db : {live.get(), offline.get()}) {
    AddTask(*db, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1});
    AddTask(*db, {.uuid = "b", .root = "L", .parent = "L", .depth = 1, .display = 2});
    MustExec(*db, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('kept', 'k', 1, 1)");
    MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('a', 'kept')");
    MustExec(*db, "INSERT INTO task_emojis (task_uuid, emoji) VALUES ('a', '🙂')");
    MustExec(*db, "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) "
                  "VALUES ('c-kept', 'a', 'x', 1, 1)");
  }
  MustExec(*offline, "INSERT INTO task_drafts (uuid, task_uuid, created_at, updated_at) VALUES ('d-b', 'b', 1, 1)");
  // Live only: a tag, links, an emoji, a draft of a task the backup has a
  // draft for, a draft of another task, a comment, an edge, a tombstone.
  MustExec(*live, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('new', 'n', 1, 1)");
  MustExec(*live, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('b', 'new'), ('b', 'kept')");
  MustExec(*live, "INSERT INTO task_emojis (task_uuid, emoji) VALUES ('b', '🔥')");
  // Drafts are matched by task and not by uuid. The backup has d-b for task b, so d-live-b is not
  // listed for deletion; it has none for a, so d-live-a is.
  MustExec(*live, "INSERT INTO task_drafts (uuid, task_uuid, created_at, updated_at) VALUES "
                  "('d-live-b', 'b', 1, 1), ('d-live-a', 'a', 1, 1)");
  MustExec(*live, "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) VALUES "
                  "('c-new', 'b', 'y', 1, 1)");
  // This comment is already a tombstone, so the plan must not delete it again.
  MustExec(*live, "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, deleted_at) VALUES "
                  "('c-dead', 'b', 'z', 1, 1, 4)");
  MustExec(*live, "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) VALUES "
                  "('e1', 'a', 'b', 1, 1)");

  const MergePlan p = mustRestorePlan();
  EXPECT_EQ(p.CommentDeletes, (std::vector<std::string>{"c-new"}));
  ASSERT_EQ(p.DepDeletes.size(), 1u);
  EXPECT_EQ(p.DepDeletes[0].UUID, "e1");
  EXPECT_EQ(keysOf(p.RowDeletes.at("task_drafts"), "uuid"), (std::vector<std::string>{"d-live-a"}));
  EXPECT_EQ(keysOf(p.RowDeletes.at("task_emojis"), "emoji"), (std::vector<std::string>{"🔥"}));
  // Both links of b go, even though the tag kept stays, because the backup holds that tag on a
  // alone. The keys come sorted, not in the order new, kept in which they were inserted.
  EXPECT_EQ(keysOf(p.RowDeletes.at("task_tags"), "tag_uuid"), (std::vector<std::string>{"kept", "new"}));
  EXPECT_EQ(p.TagDeletes, (std::vector<std::string>{"new"}));
  EXPECT_EQ(p.Counts.TagsToDelete, 1);
  // One comment, one edge, one draft, one emoji and two tag links make 6. The tag itself is
  // counted in TagsToDelete.
  EXPECT_EQ(p.Counts.ChildRowsToDelete, 6) << "entity_tags rows are not counted";
}

TEST_F(RestorePlanTest, ABackupWithOneNumberTwiceInARootIsRefused) {
  inboxes();
  // An old file without the unique index of numbers per root.
  MustExec(*offline, "DROP INDEX idx_task_tree_root_display");
  // Both tasks take number 5 under L. With the index in place the second insert would fail here
  // and the planner's own check would not be reached.
  AddTask(*offline, {.uuid = "x", .root = "L", .parent = "L", .depth = 1, .display = 5});
  AddTask(*offline, {.uuid = "y", .root = "L", .parent = "L", .depth = 1, .display = 5});
  auto p = restorePlan();
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message(), "备份自检（规划期）：根 L 内编号 5 重复（x 与 y），请先修好备份再恢复");
  // Adding a prefix must keep both the error's kind and its code, so that callers can still
  // recognise a refused plan after wrapping it.
  const base::Error wrapped = base::Errorf("恢复失败：%w", p.error());
  EXPECT_TRUE(wrapped.is(ErrRestorePlan));
  EXPECT_EQ(wrapped.code(), kRestorePlanRejectedCode);
}

TEST_F(RestorePlanTest, AChildWhoseParentTheBackupDeletedMovesUnderTheNearestLiveAncestor) {
  inboxes();
  for (auto* db : {live.get(), offline.get()}) {
    AddTask(*db, {.uuid = "g", .root = "L", .parent = "L", .depth = 1, .display = 1});
    // The child k sits at depth 3 under p on both sides, so it is only the fate of p that forces a
    // move.
    AddTask(*db, {.uuid = "k", .root = "L", .parent = "p", .depth = 3, .display = 3});
  }
  AddTask(*live, {.uuid = "p", .root = "L", .parent = "g", .depth = 2, .display = 2});
  // P is alive in the live database but deleted in the backup. The restore therefore soft-deletes
  // it, which leaves k without a live parent.
  AddTask(*offline, {.uuid = "p", .root = "L", .parent = "g", .depth = 2, .display = 2, .deleted = 9});
  const MergePlan p = mustRestorePlan();
  EXPECT_EQ(p.Counts.OrphansRepaired, 1);
  EXPECT_EQ(p.SoftDeletes, (std::vector<std::string>{"p"}));
  const auto& tree = p.RowUpdates.at("task_tree");
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(std::get<std::string>(tree[0].Key.at("task_uuid")), "k");
  // The search for a new parent goes up from p at depth 2 to g at depth 1, which is alive in the
  // backup. The depth of k follows from that: 1 + 1 = 2.
  EXPECT_EQ(std::get<std::string>(tree[0].Values.at("parent_task_uuid")), "g");
  EXPECT_EQ(std::get<int64_t>(tree[0].Values.at("depth")), 2);
}

TEST_F(RestorePlanTest, InconsistentBackupTreesAreRefused) {
  struct Case {
    const char* name;
    std::function<void()> seed;
    std::string want;
  };
  const Case cases[] = {
      {"parent nowhere and no live inbox",
       [&] {
         // The parent ghost exists on neither side, and the live database has no Inbox to fall
         // back on, so there is no target to move k to.
         AddTask(*offline, {.uuid = "R"});
         AddTask(*offline, {.uuid = "k", .root = "R", .parent = "ghost", .depth = 2});
       },
       "恢复自检（规划期）：子 k 的父 ghost 在恢复后不是活节点，且无法确定自动重挂的目标（在线 Inbox "
       "身份读不到，或候选祖先在在线库里没有可信的树几何）；请先在在线库建好收件箱再恢复"},
      {"a cycle of parents",
       [&] {
         // The parents run from x to y and back to x, so no walk upwards ends and no depth can be
         // worked out. The message names x, where the walk began.
         AddTask(*offline, {.uuid = "x", .root = "R", .parent = "y", .depth = 1});
         AddTask(*offline, {.uuid = "y", .root = "R", .parent = "x", .depth = 1});
       },
       "恢复自检（规划期）：备份的父子链成环（从 x 出发又回到它），算不出重挂后的几何；请先修好备份再恢复"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty backup; otherwise the tree of the first case would be refused
    // again in the second.
    MustExec(*offline, "DELETE FROM task_tree");
    MustExec(*offline, "DELETE FROM tasks");
    c.seed();
    // A refusal comes while planning, so the live database must read the same before and after.
    const std::string before = testing::DumpAll(*live);
    auto p = restorePlan();
    ASSERT_FALSE(p.has_value()) << c.name;
    EXPECT_EQ(p.error().message(), c.want) << c.name;
    EXPECT_EQ(p.error().code(), kRestorePlanRejectedCode) << c.name;
    EXPECT_EQ(testing::DumpAll(*live), before) << c.name;
  }
}

TEST_F(RestorePlanTest, OrphansAreReHomedOnlyWhereTheirParentIsGone) {
  // k's tree row as the plan writes it: "parent/depth", "-" when untouched.
  auto treeOf = [](const MergePlan& p, const std::string& uuid) -> std::string {
    // The getter is passed in so that a planned update and a planned insert are printed in the
    // same form, though their values are read differently.
    auto show = [](auto get) { return get("parent_task_uuid") + "/" + get("depth"); };
    // A task the live side already has gets its move as an update, so that set is searched first.
    // One that is new to the live side appears as a planned insert, read further down.
    if (auto it = p.RowUpdates.find("task_tree"); it != p.RowUpdates.end())
      for (const auto& u : it->second)
        if (std::get<std::string>(u.Key.at("task_uuid")) == uuid)
          return show([&](const char* c) -> std::string {
            auto v = u.Values.find(c);
            // A question mark stands for a column the update leaves out. An expected "L/1"
            // therefore also requires that both parent and depth are written.
            if (v == u.Values.end()) return "?";
            if (auto* t = std::get_if<std::string>(&v->second)) return *t;
            if (auto* n = std::get_if<int64_t>(&v->second)) return std::to_string(*n);
            return "null";
          });
    // In the case of the backup's own Inbox the live side has no k, so its new place is found
    // here, in the row to be inserted.
    if (const domain::Row* r = planned(p, "task_tree", "task_uuid", uuid))
      return show([&](const char* c) {
        const std::string col = c;
        return col == "depth" ? std::to_string(num(r, col)) : r->Str(base::Ctx::Background(), col).first;
      });
    return "-";
  };
  struct Case {
    const char* name;
    std::function<void()> seed;
    // The number of orphans repaired, which is not the same as the number of moves: a child that
    // passes from the backup's Inbox to the live one has a new parent but counts as 0.
    int64_t repaired;
    std::string tree;  // k's
    std::vector<std::string> softDeletes;
  };
  const Case cases[] = {
      {"parent a live task the backup lacks: under the live inbox",
       [&] {
         inboxes();
         // The backup lacks P, so the restore soft-deletes it. Its child k, which both sides have,
         // must move from depth 2 to depth 1 under L.
         AddTask(*live, {.uuid = "P", .root = "L", .parent = "L", .depth = 1});
         for (auto* db : {live.get(), offline.get()})
           AddTask(*db, {.uuid = "k", .root = "L", .parent = "P", .depth = 2});
       },
       1, "L/1", {"P"}},
      {"the same without a live inbox: nothing moves", [&] {
         // L exists but no setting names it. Without a known Inbox P is not soft-deleted, so k
         // keeps a live parent and its row stays untouched.
         for (auto* db : {live.get(), offline.get()}) AddTask(*db, {.uuid = "L", .created = 1});
         AddTask(*live, {.uuid = "P", .root = "L", .parent = "L", .depth = 1});
         for (auto* db : {live.get(), offline.get()})
           AddTask(*db, {.uuid = "k", .root = "L", .parent = "P", .depth = 2});
       },
       0, "-", {}},
      {"a child of the backup's own inbox goes under the live one", [&] {
         AddTask(*live, {.uuid = "L", .created = 1});
         SetSetting(*live, "inbox_task_uuid", "L");
         // B is the backup's Inbox and L the live one. Inbox maps to Inbox, so k goes under L at
         // depth 1 without being an orphan.
         AddTask(*offline, {.uuid = "B", .created = 1});
         SetSetting(*offline, "inbox_task_uuid", "B");
         AddTask(*offline, {.uuid = "k", .root = "B", .parent = "B", .depth = 1});
       },
       0, "L/1", {}},
      {"re-homed with its geometry unchanged still counts", [&] {
         inboxes();
         // K is seeded with depth 1, the depth it will also have under L. The parent still changes
         // from p to L, so the repair counts as 1.
         for (auto* db : {live.get(), offline.get()})
           AddTask(*db, {.uuid = "k", .root = "L", .parent = "p", .depth = 1});
         AddTask(*live, {.uuid = "p", .root = "L", .parent = "L", .depth = 1});
         AddTask(*offline, {.uuid = "p", .root = "L", .parent = "L", .depth = 1, .deleted = 9});
       },
       1, "L/1", {"p"}},
      {"a backup root is never re-homed", [&] {
         inboxes();
         // K has no parent on either side, so there is none it could have lost. A live Inbox must
         // not draw it in.
         for (auto* db : {live.get(), offline.get()}) AddTask(*db, {.uuid = "k"});
       },
       0, "-", {}},
  };
  for (const Case& c : cases) {
    // Both sides are emptied, and the Inbox setting goes too, since its presence is what separates
    // the first two cases.
    for (auto* db : {live.get(), offline.get()}) {
      MustExec(*db, "DELETE FROM task_tree");
      MustExec(*db, "DELETE FROM tasks");
      MustExec(*db, "DELETE FROM settings WHERE key = 'inbox_task_uuid'");
    }
    c.seed();
    auto p = restorePlan();
    ASSERT_TRUE(p.has_value()) << c.name << ": " << p.error().message();
    EXPECT_EQ(p->Counts.OrphansRepaired, c.repaired) << c.name;
    EXPECT_EQ(treeOf(*p, "k"), c.tree) << c.name;
    EXPECT_EQ(p->SoftDeletes, c.softDeletes) << c.name;
  }
}

// ---- apply steps ----------------------------------------------------------

class RestoreApplyTest : public RestorePlanTest {};

// Hard deletes are accepted only for listed tables and with the full key. A key lacking tag_uuid
// could otherwise match every link of the task.
TEST_F(RestoreApplyTest, ChildDeletesRefuseWhatTheyMayNotTouch) {
  struct Case {
    const char* name;
    std::string table;
    KeyMap key;
    std::string want;
  };
  const Case cases[] = {
      {"not hard-deletable", "task_comments", {{"uuid", std::string("c")}},
       "applyRestoreChildDeletes: 表 \"task_comments\" 不在可硬删名单里"},
      {"key column missing", "task_tags", {{"task_uuid", std::string("a")}},
       "applyRestoreChildDeletes: task_tags 的删除键 map[task_uuid:a] 缺列 \"tag_uuid\""},
  };
  AddTask(*live, {.uuid = "a"});
  for (const Case& c : cases) {
    // An apply that refuses the plan must leave no trace, so the whole database is compared and
    // not just the table named in the case.
    const std::string before = testing::DumpAll(*live);
    MergePlan p;
    p.RowDeletes[c.table] = {{c.key, {}}};
    auto r = ApplyMergePlanWithHooks(ctx, *live, p, nullptr, nullptr, nullptr);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
    EXPECT_EQ(testing::DumpAll(*live), before) << c.name;
  }
}

TEST_F(RestoreApplyTest, StepsWriteTheRestoreSets) {
  inboxes();
  // The numbers 7 to 11 are dealt out so that the plan below covers a swap, a number that is left
  // free and one taken over by another task.
  AddTask(*live, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 7});
  AddTask(*live, {.uuid = "b", .root = "L", .parent = "L", .depth = 1, .display = 8, .deleted = 3});
  AddTask(*live, {.uuid = "c", .root = "L", .parent = "L", .depth = 1, .display = 9});
  AddTask(*live, {.uuid = "d", .root = "L", .parent = "L", .depth = 1, .display = 10});
  AddTask(*live, {.uuid = "e", .root = "L", .parent = "L", .depth = 1, .display = 11});
  MustExec(*live, "UPDATE task_tree SET display_id = 0 WHERE task_uuid = 'L'");
  MustExec(*live, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('g', 'g', 1, 1)");
  // One link belongs to a, which stays alive, the other to c, which the same plan soft-deletes.
  // This shows which hosts are marked pending after losing a link.
  MustExec(*live, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('a', 'g'), ('c', 'g')");
  MustExec(*live, "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at) VALUES ('lt', 'a', '{}', 1)");
  MustExec(*live, "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at, entity_type) VALUES "
                  "('lg', 'g', '{}', 1, 'tag')");
  MergePlan p;
  p.Revives = {"b"};
  p.SoftDeletes = {"c"};
  p.RowDeletes["task_tags"] = {{{{"task_uuid", std::string("a")}, {"tag_uuid", std::string("g")}}, {}},
                               {{{"task_uuid", std::string("c")}, {"tag_uuid", std::string("g")}}, {}}};
  p.ClearChangeLogs = true;
  p.DisplayRoots = {"L"};
  // A and b swap 7 and 8, so neither can simply be written while the other still holds its number,
  // given one number per root. E takes 10 from d, which ends with none. Nobody takes 9, so c keeps
  // it although the plan gives it no number.
  p.DisplayIDs = {{"a", 8}, {"b", 7}, {"c", std::nullopt}, {"d", std::nullopt}, {"e", 10}};
  // The last hook checks the plan against the rows as the steps left them, in the same
  // transaction. It passes only once b is alive and c is deleted.
  auto r = ApplyMergePlanWithHooks(ctx, *live, p, nullptr, nullptr,
                                   [&](const base::Ctx& c, sqlite::Tx& tx) { return restoreSelfCheck(c, tx, p); });
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'b' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'c' AND deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_tags"), 0);
  // The tag's stored count must follow the deletes; both of its links are gone, so it is 0.
  EXPECT_EQ(Count(*live, "SELECT task_count FROM tags WHERE uuid = 'g'"), 0);
  EXPECT_EQ(Count(*live, "SELECT sync_state FROM tasks WHERE uuid = 'a'"), 1) << "a live host is marked pending";
  EXPECT_EQ(Count(*live, "SELECT sync_state FROM tasks WHERE uuid = 'c'"), 0) << "a soft-deleted host is not";
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_change_logs"), 1);
  // Clearing takes the task's log lt. The tag's log lg has the entity type 'tag' and stays.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_change_logs WHERE uuid = 'lg'"), 1);
  EXPECT_EQ(Count(*live, "SELECT display_id FROM task_tree WHERE task_uuid = 'a'"), 8);
  EXPECT_EQ(Count(*live, "SELECT display_id FROM task_tree WHERE task_uuid = 'b'"), 7);
  // A row the plan leaves without a number keeps the one it was given, unless the plan gave
  // that number to another task; the root keeps its 0.
  EXPECT_EQ(Count(*live, "SELECT display_id FROM task_tree WHERE task_uuid = 'c'"), 9);
  EXPECT_EQ(Count(*live, "SELECT display_id FROM task_tree WHERE task_uuid = 'e'"), 10);
  // D loses 10 to e and is left with NULL, since two tasks in one root cannot share a number.
  EXPECT_EQ(Count(*live,
                  "SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'd' AND display_id IS NULL AND "
                  "did_offline = 0"),
            1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'L' AND display_id = 0"), 1);
}

// No plan is applied here. Each case hands the self-check a plan that the seeded rows contradict,
// as if a step had failed to write, and expects the message for that contradiction.
TEST_F(RestoreApplyTest, TheSelfCheckFindsWhatThePlanGotWrong) {
  AddTask(*live, {.uuid = "P", .deleted = 1});
  AddTask(*live, {.uuid = "kid", .root = "P", .parent = "P", .depth = 1, .deleted = 2});
  // The parent nobody has no row at all, which is not the same as a deleted parent. It is here to
  // show that the parent check counts just the latter.
  AddTask(*live, {.uuid = "orphan", .root = "P", .parent = "nobody", .depth = 1});
  AddTask(*live, {.uuid = "alive"});
  struct Case {
    const char* name;
    MergePlan plan;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({"soft delete of a missing row", MergePlan{.SoftDeletes = {"nope"}},
                   "恢复自检：软删集里的 nope 在计划与库之间对不上（行不存在）"});
  cases.push_back({"soft delete not written", MergePlan{.SoftDeletes = {"alive"}},
                   "恢复自检：alive 应该已被软删，但 deleted_at 仍是 NULL"});
  cases.push_back({"revive not written", MergePlan{.Revives = {"P"}}, "恢复自检：P 应该已复活，但 deleted_at 仍非 NULL"});
  // Both tasks are in the updates, but the count must be 1: kid is under the deleted P, while the
  // parent of orphan does not exist. The empty value maps suffice because the check goes by uuid.
  cases.push_back({"revived under a deleted parent", MergePlan{.Updates = {{"kid", {}}, {"orphan", {}}}},
                   "恢复自检：1 条活任务的父节点被删了；样本：kid ← P"});
  // Kid is made alive without its parent, the state the last case looks for. The other cases do
  // not name it, so doing this before the loop does not affect them.
  MustExec(*live, "UPDATE tasks SET deleted_at = NULL WHERE uuid = 'kid'");
  for (const Case& c : cases) {
    // The check reads through a transaction, as it does when it runs as a hook of the apply.
    auto s = live->transaction(ctx, [&](sqlite::Tx& tx) { return restoreSelfCheck(ctx, tx, c.plan); });
    ASSERT_FALSE(s.has_value()) << c.name;
    EXPECT_EQ(s.error().message(), c.want) << c.name;
  }
}

TEST_F(RestoreApplyTest, TheParentCheckStaysUnderTheVariableLimit) {
  AddTask(*live, {.uuid = "P", .deleted = 1});
  std::vector<std::string> many;
  for (int i = 0; i < 1200; ++i) {
    // Starting at 10000 gives every name five digits, so text order equals number order and t10000
    // comes first in either.
    const std::string u = fmt::format("t{}", 10000 + i);
    AddTask(*live, {.uuid = u, .root = "P", .parent = "P", .depth = 1});
    many.push_back(u);
  }
  // The limit holds for this connection, and 1200 uuids bound one by one exceed 500 in a single
  // statement. The check has to split the list and add up the parts, and the total must still be
  // 1200.
  sqlite3_limit(live->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 500);
  auto n = live->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    auto c = countLiveUnderDeletedParent(ctx, tx, many);
    if (!c) return base::Fail(c.error());
    EXPECT_EQ(c->first, 1200);
    // The sample names one task and its parent, however many are counted and however the list is
    // split.
    EXPECT_EQ(c->second, "；样本：t10000 ← P");
    return {};
  });
  EXPECT_TRUE(n.has_value()) << n.error().message();
}

}  // namespace
}  // namespace vostrel::service
