// Undoing a restore: before-images written back in place or inserted again,
// the whole local undo rolled back when one write fails or the step is
// aborted, a journal naming a table it may not touch, and a restore and its
// undo of more rows than one statement may bind.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <optional>

#include "core/repository/sqlite/db/settings.h"
#include "core/service/offline/importer.h"
#include "core/service/offline/restore_rollback.h"
#include "tests/core/service/offline/cloud_runner.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::service {
namespace {

using testing::AddTask;
using testing::Count;
using testing::DumpAll;
using testing::IntegrityCheck;
using testing::MergeFixture;
using testing::MustExec;
using testing::RestoreFixture;
using testing::SetSetting;

// Yields the single value of a query as text. A failing query yields its error message in angle
// brackets, so a broken statement shows up as a readable mismatch in the caller's EXPECT_EQ
// instead of ending the test.
std::string text(sqlite::Db& db, const std::string& sql) {
  auto v = db.scalar<std::string>(base::Ctx::Background(), sql);
  return v ? *v : "<" + v.error().message() + ">";
}

using WriteBackTest = MergeFixture;

// The cases share one database and run in the order listed, so later ones build on what earlier
// ones wrote: "in place" turns the title of a from "now" to "before", which the refusals below it
// expect to find untouched, and the row z inserted by the fourth case is the one the fifth writes
// to.
TEST_F(WriteBackTest, ABeforeImageIsWrittenInPlaceOrInsertedAgain) {
  AddTask(*live, {.uuid = "a", .title = "now"});
  // The id SQLite gave to a. The images carry id 99, so finding this value again afterwards proves
  // that an image's id is not written over the row's own.
  const int64_t idOfA = Count(*live, "SELECT id FROM tasks WHERE uuid = 'a'");
  struct Case {
    const char* name;
    std::string table;
    KeyMap key;
    std::string image;
    bool restamp = true;
    // True when the row was written, false when the image held nothing to write, as with white
    // space or an image of ids and keys alone.
    std::optional<bool> written;  // none: an error
    std::string error;
    std::string check;  // a query whose text answer must be `want`
    std::string want;
  };
  // The typeof checks tell an integer from a real after the trip through JSON: 3 must come back as
  // integer and 2.5 as real. 9223372036854775808 is 2^63, one more than a signed 64-bit integer
  // holds, so it has to be stored as a real of about 9.22e18 and not wrap to a negative number;
  // comparing with 9.2e18 avoids relying on its exact text.
  const Case cases[] = {
      {"white space only", "tasks", {{"uuid", std::string("a")}}, " \n\t", true, false, "",
       "SELECT title FROM tasks WHERE uuid = 'a'", "now"},
      {"only ids and keys", "tasks", {{"uuid", std::string("a")}}, R"({"id": 99, "local_id": 4, "uuid": "a"})", true,
       false, "", "SELECT title || '/' || id FROM tasks WHERE uuid = 'a'", "now/" + std::to_string(idOfA)},
      {"in place, ids kept", "tasks", {{"uuid", std::string("a")}},
       R"({"id": 99, "title": "before", "uuid": "a", "column_of_an_old_layout": 1})", true, true, "",
       "SELECT title || '/' || id FROM tasks WHERE uuid = 'a'", "before/" + std::to_string(idOfA)},
      {"gone: inserted, the key wins, numbers keep their kind", "task_tree", {{"task_uuid", std::string("z")}},
       R"({"id": 5000, "uuid": "z", "task_uuid": "other", "root_task_uuid": "R", "depth": 1,
           "sort_order": 2.5, "display_id": 3})",
       true, true, "",
       "SELECT typeof(display_id) || '/' || typeof(sort_order) || '/' || (id <> 5000) FROM task_tree "
       "WHERE task_uuid = 'z'",
       "integer/real/1"},
      {"beyond the signed range: a real", "task_tree", {{"task_uuid", std::string("z")}},
       R"({"sort_order": 9223372036854775808})", true, true, "",
       "SELECT typeof(sort_order) || '/' || (sort_order > 9.2e18) FROM task_tree WHERE task_uuid = 'z'", "real/1"},
      {"a synced table without a fresh stamp", "tasks", {{"uuid", std::string("a")}}, R"({"title": "x"})", false,
       std::nullopt, "写回 tasks/map[uuid:a]：同步表的行级 update 需要补盖 HLC 与 Pending，调用方未声明补戳",
       "SELECT title FROM tasks WHERE uuid = 'a'", "before"},
      {"a table outside the journal", "settings", {{"key", std::string("k")}}, R"({"value": "v"})", true, std::nullopt,
       "before_image 里有未登记的表 \"settings\"", "SELECT COUNT(*) FROM settings WHERE key = 'k'", "0"},
      {"not an object", "tasks", {{"uuid", std::string("a")}}, "[1]", true, std::nullopt,
       "tasks/map[uuid:a] 的 before_image 解析失败：json: cannot unmarshal non-object into map",
       "SELECT title FROM tasks WHERE uuid = 'a'", "before"},
  };
  // The callback reports success whatever the write-back returned, so the transaction commits even
  // for the error cases. Their check queries therefore prove that the refusal itself wrote
  // nothing, not that a rollback cleaned up behind it.
  for (const Case& c : cases) {
    std::optional<base::Result<bool>> got;
    auto st = live->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      got = restoreBeforeImage(ctx, tx, c.table, c.key, c.image, c.restamp);
      return {};
    });
    // Checked before `got` is opened, since that stays empty if the callback is not reached.
    ASSERT_TRUE(st.has_value()) << c.name;
    // Tests whether an answer is expected, not what it is: a case expecting false takes this
    // branch too.
    if (c.written) {
      ASSERT_TRUE(got->has_value()) << c.name << ": " << got->error().message();
      // The first star opens the optional, the second the result inside it.
      EXPECT_EQ(**got, *c.written) << c.name;
    } else {
      ASSERT_FALSE(got->has_value()) << c.name;
      EXPECT_EQ(got->error().message(), c.error) << c.name;
    }
    EXPECT_EQ(text(*live, c.check), c.want) << c.name;
  }
}

// The plan mixes rows to be inserted again (the tag, the tree row of "gone") with partial images
// for rows that still exist. A tree row has its host in tasks, and that host is stamped for sync
// when its tree row is written back.
TEST_F(WriteBackTest, TheUndoRestampsWhatItWritesBackAndSkipsHostsThatAreGone) {
  AddTask(*live, {.uuid = "a"});
  AddTask(*live, {.uuid = "b"});
  // e1 carries a refusal from an earlier push. Writing the row back must clear it along with
  // setting the new stamp, or the old reason would stay attached to a change that has not been
  // sent yet.
  MustExec(*live, "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at, "
                  "sync_block_reason) VALUES ('e1', 'a', 'b', 1, 1, 'refused by the server')");
  // The tag g exists as a tombstone and not as a row in tags, so bringing it back means inserting
  // the one and removing the other.
  MustExec(*live, "INSERT INTO tag_tombstones (uuid, name, deleted_at, hlc_ms, sync_state) VALUES ('g', 'g', 5, 5, 0)");
  RestoreRollbackPlan plan;
  // The last entry names a task with no row in tasks. Its tree row is still written and counted,
  // and the missing host is passed over without failing the undo.
  plan.RestoreRows = {
      {"tags", {{"uuid", std::string("g")}}, R"({"uuid": "g", "name": "g", "created_at": 1, "updated_at": 1})"},
      {"task_dependencies", {{"uuid", std::string("e1")}}, R"({"type": "SS"})"},
      {"tasks", {{"uuid", std::string("a")}}, R"({"title": "before"})"},
      {"task_tree", {{"task_uuid", std::string("a")}}, R"({"sort_order": 7})"},
      {"task_tree", {{"task_uuid", std::string("gone")}},
       R"({"uuid": "gone", "root_task_uuid": "gone", "depth": 0, "sort_order": 0})"},
  };
  auto counts = applyRollbackLocal(ctx, *live, plan);
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  EXPECT_EQ(counts->restoredRows, 5);
  // The two halves are the sync state and whether a change id is present: 1/1 means the tag is
  // marked as changed here and has an id for that change.
  EXPECT_EQ(text(*live, "SELECT sync_state || '/' || (length(sync_change_id) > 0) FROM tags WHERE uuid = 'g'"), "1/1");
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tag_tombstones WHERE uuid = 'g'"), 0) << "the tag lives again";
  // The expected text ends in a slash because the block reason must be an empty string. NULL would
  // not pass: in SQLite a concatenation with NULL is NULL as a whole.
  EXPECT_EQ(text(*live, "SELECT type || '/' || sync_state || '/' || sync_block_reason FROM task_dependencies"),
            "SS/1/");
  // The image holds just the type, so a stamp above 0 can only come from the undo.
  EXPECT_GT(Count(*live, "SELECT hlc_ms FROM task_dependencies"), 0);
  // a is written back itself and is also the host of the tree row with sort_order 7. The two
  // reasons for stamping it have to end in one consistent row.
  EXPECT_EQ(text(*live, "SELECT title || '/' || sync_state FROM tasks WHERE uuid = 'a'"), "before/1");
  // b is just the far end of the edge e1. Writing an edge back does not mark the task it depends
  // on as changed.
  EXPECT_EQ(Count(*live, "SELECT sync_state FROM tasks WHERE uuid = 'b'"), 0) << "b is no host of a written row";
}

// The restore stamped a at 901, the highest stamp stored; writing a's
// before-image back puts 100 back. The undo's stamp for a still lies above
// 901, with this device's node, so it cannot tie with the restore's on the
// server. b was written by the restore with what it held: it is neither
// written back nor counted, and keeps its stamp.
TEST_F(WriteBackTest, TheUndoStampsAboveTheRestoreAndCountsOnlyWhatItChanges) {
  AddTask(*live, {.uuid = "a", .title = "restored"});
  AddTask(*live, {.uuid = "b", .title = "same"});
  MustExec(*live, "UPDATE tasks SET hlc_ms = 901, hlc_node = '' WHERE uuid = 'a'");
  // b differs from its image in hlc_ms (900 against 100) and updated_at (7 against 1), but not in
  // its title. Differences in such bookkeeping columns alone must not count as a change, otherwise
  // an undo would send rows whose content is the same.
  MustExec(*live, "UPDATE tasks SET hlc_ms = 900, hlc_node = '', updated_at = 7 WHERE uuid = 'b'");
  // The device's node id is read from this setting; the undo's stamp for a is expected to carry it
  // in hlc_node.
  MustExec(*live, "INSERT INTO settings (key, value, updated_at) VALUES ('sync_node_id', 'node-me', 1)");
  RestoreRollbackPlan plan;
  plan.RestoreRows = {
      {"tasks", {{"uuid", std::string("a")}}, R"({"title": "before", "hlc_ms": 100, "hlc_node": "x"})"},
      {"tasks", {{"uuid", std::string("b")}}, R"({"title": "same", "hlc_ms": 100, "updated_at": 1})"},
  };
  auto counts = applyRollbackLocal(ctx, *live, plan);
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  // Two images in the plan, one counted: the number reports rows changed, not rows looked at.
  EXPECT_EQ(counts->restoredRows, 1);
  EXPECT_EQ(text(*live, "SELECT title || '/' || sync_state || '/' || hlc_node FROM tasks WHERE uuid = 'a'"),
            "before/1/node-me");
  EXPECT_GT(Count(*live, "SELECT hlc_ms FROM tasks WHERE uuid = 'a'"), 901);
  // Both values are as seeded: the image's stamp of 100 was not copied in and the state was not
  // raised to 1.
  EXPECT_EQ(text(*live, "SELECT hlc_ms || '/' || sync_state FROM tasks WHERE uuid = 'b'"), "900/0");
}

// The plan holds two steps that could succeed, deleting n and writing a's title back, beside one
// that cannot: e1 needs the pair (a, b) that e2 now occupies. Whatever was done before the failure
// has to disappear again.
TEST_F(WriteBackTest, ARowThatCannotGoBackRollsTheWholeUndoBack) {
  AddTask(*live, {.uuid = "a", .title = "restored"});
  AddTask(*live, {.uuid = "b"});
  // The restore removed e1 (a → b); the same pair has since come back as e2.
  MustExec(*live, "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) "
                  "VALUES ('e2', 'a', 'b', 1, 1)");
  MustExec(*live, "INSERT INTO tasks (uuid, title, created_at, updated_at, field_hlc) VALUES ('n', 'new', 1, 1, '{}')");
  RestoreRollbackPlan plan;
  plan.DeleteTasks = {"n"};
  plan.RestoreRows = {
      {"tasks", {{"uuid", std::string("a")}}, R"({"title": "before"})"},
      {"task_dependencies", {{"uuid", std::string("e1")}},
       R"({"uuid": "e1", "task_uuid": "a", "depends_on_uuid": "b", "created_at": 1, "updated_at": 1})"},
  };
  // Taken after seeding and compared twice below, once for the failed undo and once for the
  // refused one.
  const std::string before = DumpAll(*live);
  auto counts = applyRollbackLocal(ctx, *live, plan);
  ASSERT_FALSE(counts.has_value());
  // Just the prefix is pinned, with the table and key of the row that failed; the text after the
  // colon is left open.
  EXPECT_TRUE(counts.error().message().starts_with(
      "插回 task_dependencies/map[uuid:e1] 失败（可能是唯一键已被别的行占用）："))
      << counts.error().message();
  EXPECT_EQ(DumpAll(*live), before);
  EXPECT_EQ(IntegrityCheck(*live), "ok");

  // The same plan is used again with the stale mark set. The different error shows that the mark
  // is honoured before the conflicting row is reached, and the reason is passed on to the user
  // word for word.
  plan.Stale = true;
  plan.StaleReason = "本机没有恢复前的快照，无法确认这是最近一轮";
  auto stale = applyRollbackLocal(ctx, *live, plan);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().message(), "回滚计划已过期，拒绝执行：本机没有恢复前的快照，无法确认这是最近一轮");
  EXPECT_EQ(DumpAll(*live), before);
}

// Rollback planning over a journal written by hand: what the undo takes
// back, what the user's later changes keep, and what it leaves alone.
TEST_F(WriteBackTest, ThePlanOfAnUndoKeepsWhatTheUserChangedSince) {
  // The name is that of the database plus ".bak-" and the round's start time, so 1000 must match
  // StartedMS below. The content does not matter to planning: a single byte is enough for the plan
  // not to be stale.
  std::ofstream(dir.file("live.db") + ".bak-1000").put('x');  // the round's snapshot
  AddTask(*live, {.uuid = "u", .deleted = 4000});                         // updated, deleted since
  AddTask(*live, {.uuid = "e", .updated = 5000});                         // updated, edited after the push
  AddTask(*live, {.uuid = "i", .updated = 5000, .title = "renamed"});     // inserted, edited after the push
  AddTask(*live, {.uuid = "j", .updated = 2000});                         // inserted, untouched
  AddTask(*live, {.uuid = "k", .updated = 2000});
  // The edge was inserted by the restore and deleted at 4500, after the push at 3000. There is
  // nothing left to take back, which is why TombstoneDeps stays empty further down. k is there
  // just as the edge's far end and has no journal row.
  MustExec(*live, "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at, "
                  "deleted_at_ms) VALUES ('dp', 'j', 'k', 1, 1, 4500)");
  RestoreOp o;
  o.UUID = "o";
  o.Origin = "restore";
  o.State = "applying";  // cut off before it finished: undone all the same
  o.StartedMS = 1000;
  ASSERT_TRUE(insertRestoreOp(ctx, *live, o).has_value());
  // This moment separates the restore's own work from the user's. Rows updated at 2000 lie before
  // it and count as untouched; the deletion at 4000 and the edits at 5000 lie after it and count
  // as the user's.
  MustExec(*live, "UPDATE restore_op SET pushed_ms = 3000");
  struct Row {
    const char* table;
    std::string key;
    const char* action;
    const char* before;
  };
  // Keys of several columns are joined with the byte 0x1f, for entity_tags with the entity type in
  // front. Take care when adding rows: a hex escape in C++ swallows all hex digits that follow, so
  // "\x1fg" works because g is none, while a tag named "a" would need the literal split after the
  // escape.
  const Row rows[] = {
      {"tasks", "u", "update", R"({"title": "old-u"})"},
      {"task_tree", "u", "update", R"({"task_uuid": "u", "sort_order": 1})"},
      {"tasks", "e", "update", R"({"title": "old-e"})"},
      {"tasks", "i", "insert", ""},
      {"task_tags", "i\x1fg", "insert", ""},
      {"task_emojis", "i\x1f🙂", "insert", ""},
      {"tasks", "j", "insert", ""},
      {"task_tree", "j", "insert", ""},
      {"task_tags", "j\x1fg", "insert", ""},
      {"entity_tags", "task\x1fj\x1fg", "insert", ""},
      {"entity_tags", "teammate\x1fm\x1fg", "insert", ""},
      {"task_dependencies", "dp", "insert", ""},
  };
  for (const Row& r : rows) ASSERT_TRUE(recordRestoreRow(ctx, *live, "o", r.table, r.key, r.action, r.before, ""));

  auto p = PlanRestoreRollback(ctx, *live, dir.file("live.db"));
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_FALSE(p->Stale) << p->StaleReason;
  // i was inserted by the restore as well, but edited at 5000, so it is reported as a conflict and
  // kept; j, last changed at 2000, goes.
  EXPECT_EQ(p->DeleteTasks, (std::vector<std::string>{"j"}));
  // The link of j and g is journalled under task_tags and again under entity_tags with type
  // "task". Both name the same link, so the plan lists it once. The teammate link is not a task's
  // and does not appear here.
  ASSERT_EQ(p->DeleteTagRows.size(), 1u) << "one link in both tag tables";
  EXPECT_EQ(p->DeleteTagRows[0].TaskUUID, "j");
  EXPECT_TRUE(p->DeleteEmojiRows.empty());
  EXPECT_TRUE(p->TombstoneDeps.empty());
  // Neither update is reversed: u was deleted by the user and e edited, and in both cases the
  // later state stands. Unlike the edited insert i, these are not conflicts but rows without
  // action.
  EXPECT_TRUE(p->RestoreRows.empty());
  ASSERT_EQ(p->Conflicts.size(), 1u);
  EXPECT_EQ(p->Conflicts[0].RowKey, "i");
  EXPECT_EQ(p->Conflicts[0].Reason, "恢复之后被改过");
  EXPECT_NE(p->Conflicts[0].CurrentVal.find("renamed"), std::string::npos) << p->Conflicts[0].CurrentVal;
  // u and its tree row, e, i's link and emoji, the edge deleted since.
  EXPECT_EQ(p->NoActionRows, 6);

  // Never pushed: nothing the user did since counts as a conflict.
  MustExec(*live, "UPDATE restore_op SET pushed_ms = 0");
  // With no push time the 5000 edits no longer protect anything: i joins the rows to delete
  // together with its tag link and emoji, and e gets its old title back. u stays out, because a
  // deleted task is not revived even then.
  p = PlanRestoreRollback(ctx, *live, dir.file("live.db"));
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_TRUE(p->Conflicts.empty());
  EXPECT_EQ(p->DeleteTasks, (std::vector<std::string>{"i", "j"}));
  EXPECT_EQ(p->DeleteTagRows.size(), 2u);
  EXPECT_EQ(p->DeleteEmojiRows.size(), 1u);
  ASSERT_EQ(p->RestoreRows.size(), 1u);
  EXPECT_EQ(p->RestoreRows[0].Table, "tasks");
  EXPECT_EQ(p->RestoreRows[0].BeforeJSON, R"({"title": "old-e"})");
  // Of the six rows counted before, e moved to RestoreRows and i's link and emoji to the
  // deletions. That leaves u, its tree row and the edge dp, which are deleted.
  EXPECT_EQ(p->NoActionRows, 3);

  // A report with nothing but skipped rows must still produce a sentence, and one that gives their
  // number.
  RestoreRollbackReport nothing;
  nothing.NoActionRows = 4;
  EXPECT_EQ(rollbackLocalClause(nothing), "本地本轮没有要动的行（4 条已无需处理）");
}

// Restore rounds against the fake runner, both sides with the Inbox L.
class UndoRoundTest : public RestoreFixture {
 protected:
  void SetUp() override {
    RestoreFixture::SetUp();
    // Both sides name the same inbox. A test that needs them to disagree changes the setting
    // itself, as one of the planning refusals does with B.
    for (auto* db : {live.get(), offline.get()}) {
      AddTask(*db, {.uuid = "L", .created = 1});
      SetSetting(*db, "inbox_task_uuid", "L");
    }
  }
  // `n` roots R<i>, each with a child a<i> numbered `number`, titled `title`.
  static void trees(sqlite::Db& db, int n, int64_t number, const std::string& title, const std::string& child = "a") {
    // Yields the numbers 1 to n. The first SELECT has no condition, so n = 0 would still give one
    // row; callers pass at least 1.
    const std::string seq = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                            std::to_string(n) + ") ";
    // Roots are inserted with OR IGNORE so that a second call with another child prefix can add to
    // the same trees: after "a" and "n", R1 holds a1 and n1. The children use a plain INSERT, so
    // calling twice with the same prefix on one database fails.
    MustExec(db, "INSERT OR IGNORE INTO tasks (uuid, title, created_at, updated_at, field_hlc) " + seq +
                     "SELECT 'R' || i, 'root', 1000, 1000, '{}' FROM s");
    MustExec(db, "INSERT OR IGNORE INTO task_tree (uuid, task_uuid, root_task_uuid, depth, sort_order) " + seq +
                     "SELECT 'R' || i, 'R' || i, 'R' || i, 0, 0 FROM s");
    // The prefix is pasted into the SQL text and must not contain a quote; the title and the
    // number are bound.
    MustExec(db, "INSERT INTO tasks (uuid, title, created_at, updated_at, field_hlc) " + seq + "SELECT '" + child +
                     "' || i, ?, 1000, 1000, '{}' FROM s",
             {title});
    // The children share one number, which is allowed because each sits under its own root and
    // numbers have to be unique within a root. A second prefix needs a different number.
    MustExec(db, "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, "
                 "display_id) " + seq + "SELECT '" + child + "' || i, '" + child + "' || i, 'R' || i, 'R' || i, 1, 0, ? "
                 "FROM s",
             {number});
  }
};

TEST_F(UndoRoundTest, ALocalUndoAbortedInsideItsTransactionLeavesEveryTableAsItWas) {
  AddTask(*offline, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "backup"});
  AddTask(*offline, {.uuid = "n", .root = "L", .parent = "L", .depth = 1, .display = 3});
  // Differs from the backup in number and title, so the restore has to update a as well as insert
  // n. The undo then has work of both kinds to abandon.
  AddTask(*live, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 2, .title = "live"});
  MustExec(*offline, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('h', 'h', 1, 1)");
  MustExec(*offline, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('n', 'h'), ('a', 'h')");
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->State, "done");

  const std::string before = DumpAll(*live);
  bool reached = false;
  // The probe is called with the name of each step it passes, and an error from it fails that
  // step. Here it stops the undo inside its local transaction, after which the changes made there
  // must be gone.
  importer->SetStepProbe([&](std::string_view s) -> base::Status {
    if (s != "rollback:local") return {};
    reached = true;
    return base::Fail(base::Error("probe: rollback:local"));
  });
  auto undo = importer->RollbackRestore(ctx);
  // Asserted first, since an undo that failed earlier for another reason would also leave the
  // tables unchanged and pass the checks below without testing any rollback.
  ASSERT_TRUE(reached) << (undo.error ? undo.error->message() : "no error");
  ASSERT_TRUE(undo.error.has_value());
  EXPECT_FALSE(undo.report.has_value()) << "nothing was committed";
  EXPECT_NE(undo.error->message().find("probe: rollback:local"), std::string::npos) << undo.error->message();
  EXPECT_EQ(DumpAll(*live), before);
  EXPECT_EQ(IntegrityCheck(*live), "ok");
  // The round must not be marked as rolled back, or the second attempt below would find nothing to
  // undo.
  EXPECT_EQ(text(*live, "SELECT state FROM restore_op"), "done");

  // An empty probe lets the steps run. It also drops the callback holding references to this
  // test's locals.
  importer->SetStepProbe({});
  auto again = importer->RollbackRestore(ctx);
  ASSERT_FALSE(again.error.has_value()) << again.error->message();
  EXPECT_EQ(text(*live, "SELECT title FROM tasks WHERE uuid = 'a'"), "live");
  EXPECT_EQ(text(*live, "SELECT state FROM restore_op"), "rolledback");
}

TEST_F(UndoRoundTest, AJournalNamingATableItMayNotTouchIsRefused) {
  MustExec(*live, "INSERT INTO restore_op (op_uuid, started_ms, state) VALUES ('o', 1, 'done')");
  // The first row is a legitimate one. If the journal were checked row by row while applying, the
  // title of L could already be "x" when the settings row is met; the unchanged dump rules that
  // out.
  MustExec(*live, "INSERT INTO restore_op_row (op_uuid, table_name, row_key, action, before_json) VALUES "
                  "('o', 'tasks', 'L', 'update', '{\"title\": \"x\"}'), "
                  "('o', 'settings', 'inbox_task_uuid', 'update', '{\"value\": \"evil\"}')");
  const std::string before = DumpAll(*live);
  // The refusal has to come from the preview as well as from the undo itself, with the same text,
  // so the user learns of it before confirming.
  auto info = importer->RollbackInfo(ctx);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().message(), "回滚记录里有未登记的表 \"settings\"");
  auto undo = importer->RollbackRestore(ctx);
  ASSERT_TRUE(undo.error.has_value());
  EXPECT_EQ(undo.error->message(), "回滚记录里有未登记的表 \"settings\"");
  EXPECT_EQ(DumpAll(*live), before);
}

// More trees, inserted tasks and tagged tasks than one statement may bind
// under the old limit of 999 variables: every list is split.
TEST_F(UndoRoundTest, ARestoreAndItsUndoOfMoreRowsThanOneStatementBindsGoThrough) {
  // More than the 999 set below, so a list bound in one statement, one variable per tree, would
  // fail.
  constexpr int kTrees = 1100;
  trees(*offline, kTrees, 1, "backup");
  trees(*offline, kTrees, 3, "new", "n");
  MustExec(*offline, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('h', 'h', 1, 1)");
  MustExec(*offline, "INSERT INTO task_tags (task_uuid, tag_uuid) SELECT uuid, 'h' FROM tasks WHERE uuid LIKE 'n%'");
  trees(*live, kTrees, 2, "live");
  // The limit belongs to the connection, so it is set on the live handle, where the restore and
  // the undo write. Setting it after seeding keeps the seeding out of the test.
  sqlite3_limit(live->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 999);

  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->State, "done");
  // The live side numbered these children 2 and the backup 1: the restore has taken the backup's
  // number in every tree.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_tree WHERE task_uuid LIKE 'a%' AND display_id = 1"), kTrees);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid LIKE 'n%' AND deleted_at IS NULL"), kTrees);
  EXPECT_EQ(Count(*live, "SELECT task_count FROM tags WHERE uuid = 'h'"), kTrees);

  auto undo = importer->RollbackRestore(ctx);
  ASSERT_FALSE(undo.error.has_value()) << undo.error->message();
  // Counts the inserted n tasks alone; the a tasks that got their old title back are not part of
  // this number.
  EXPECT_EQ(undo.report->RolledBackTasks, kTrees);
  // Undoing an insert leaves a tombstone instead of removing the row, so the rows are still found
  // here with deleted_at set.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid LIKE 'n%' AND deleted_at IS NOT NULL"), kTrees);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid LIKE 'a%' AND title = 'live'"), kTrees);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_tree WHERE task_uuid LIKE 'a%' AND display_id = 2"), kTrees);
  // R1 is touched twice, by a1 going from number 1 back to 2 and by n1 being deleted, yet it
  // counts as one finished root: 1100, not 2200.
  EXPECT_EQ(runner->finishedRoots.size(), static_cast<size_t>(kTrees)) << "every tree the undo touched";
  EXPECT_EQ(IntegrityCheck(*live), "ok");
}


// Every refusal a backup can meet in planning, through the estimate: the
// code survives wrapping and nothing is written.
TEST_F(UndoRoundTest, EachPlanningRefusalOfABackupKeepsItsCodeThroughTheEstimate) {
  struct Case {
    const char* name;
    bool liveInbox;
    std::function<void()> seed;  // the backup beside its inbox L
    std::string want;
  };
  // The messages name the rows at fault, so comparing whole texts also pins which ones are blamed:
  // two tasks numbered 5 under L are reported as x and y, and the cycle is reported from x.
  const Case cases[] = {
      {"one number twice in a root", true,
       [&] {
         AddTask(*offline, {.uuid = "x", .root = "L", .parent = "L", .depth = 1, .display = 5});
         AddTask(*offline, {.uuid = "y", .root = "L", .parent = "L", .depth = 1, .display = 5});
       },
       "备份自检（规划期）：根 L 内编号 5 重复（x 与 y），请先修好备份再恢复"},
      {"a parent alive in the backup that the restore drops", true,
       [&] {
         // The backup's own inbox B goes with the live one L; k names B as
         // its parent under another root, so no remap reaches it.
         AddTask(*offline, {.uuid = "B"});
         SetSetting(*offline, "inbox_task_uuid", "B");
         AddTask(*offline, {.uuid = "X"});
         AddTask(*offline, {.uuid = "k", .root = "X", .parent = "B", .depth = 1});
       },
       "恢复自检（规划期）：备份内部不自洽 —— 子 k 的父 B 在备份里是活任务，恢复后却不在活节点集合里；请先修好备份再恢复"},
      {"a parent nowhere without a live inbox", false,
       [&] { AddTask(*offline, {.uuid = "k", .root = "L", .parent = "ghost", .depth = 2}); },
       "恢复自检（规划期）：子 k 的父 ghost 在恢复后不是活节点，且无法确定自动重挂的目标（在线 Inbox "
       "身份读不到，或候选祖先在在线库里没有可信的树几何）；请先在在线库建好收件箱再恢复"},
      {"a cycle of parents", true,
       [&] {
         AddTask(*offline, {.uuid = "x", .root = "L", .parent = "y", .depth = 1});
         AddTask(*offline, {.uuid = "y", .root = "L", .parent = "x", .depth = 1});
       },
       "恢复自检（规划期）：备份的父子链成环（从 x 出发又回到它），算不出重挂后的几何；请先修好备份再恢复"},
  };
  // This index would reject the second task numbered 5 under L while seeding, before planning had
  // a chance to refuse it.
  MustExec(*offline, "DROP INDEX idx_task_tree_root_display");
  for (const Case& c : cases) {
    // Every case starts from a backup holding L alone. The inbox setting is put back as well, and
    // before the seed runs, because the second case points it to B.
    MustExec(*offline, "DELETE FROM task_tree WHERE task_uuid <> 'L'");
    MustExec(*offline, "DELETE FROM tasks WHERE uuid <> 'L'");
    SetSetting(*offline, "inbox_task_uuid", "L");
    // The checkpoint after the seed moves what is still in the write-ahead log into the main file,
    // because the estimate below is given the backup by its path.
    c.seed();
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    // The live database is carried from case to case, so the setting is written again for the case
    // after the one that removed it.
    if (c.liveInbox) {
      SetSetting(*live, "inbox_task_uuid", "L");
    } else {
      MustExec(*live, "DELETE FROM settings WHERE key = 'inbox_task_uuid'");
    }
    // Taken after the inbox setting was changed, so the comparison covers the estimate alone.
    const std::string before = DumpAll(*live);
    auto e = importer->EstimateRestore(ctx, dir.file("offline.db"), kPrimaryLocal);
    ASSERT_FALSE(e.has_value()) << c.name;
    EXPECT_EQ(e.error().message(), c.want) << c.name;
    // The caller recognises the refusal by its code, not by its text, so another layer of wrapping
    // must not lose it.
    EXPECT_EQ(base::Errorf("Sync.RestoreEstimate: %w", e.error()).code(), kRestorePlanRejectedCode) << c.name;
    EXPECT_EQ(DumpAll(*live), before) << c.name;
  }
}

// ---- compaction at the end of a restore ----------------------------------

class CompactRoundTest : public UndoRoundTest {
 protected:
  // More than the 500 variables allowed below, so a list of the tombstones has to be split.
  static constexpr int kDead = 600;

  // Tombstones t<i> that both sides hold alike, so the restore leaves them:
  // t1 with every kind of child row, one edge between two of them, rows of
  // other entities naming t1; and on the live side tombstones still waiting
  // for the server.
  void SetUp() override {
    UndoRoundTest::SetUp();
    // The differing title gives the restore a real change to make; the tombstones are alike on
    // both sides.
    AddTask(*offline, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "backup"});
    AddTask(*live, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "live"});
    const std::string seq = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                            std::to_string(kDead) + ") ";
    for (auto* db : {live.get(), offline.get()}) {
      MustExec(*db, "INSERT INTO tasks (uuid, title, created_at, updated_at, deleted_at, field_hlc) " + seq +
                        "SELECT 't' || i, 'dead', 1000, 1000, 5, '{}' FROM s");
      // Numbers run from 101 to 700 under L, clear of the number 1 that a holds there. t7, looked
      // up in the journal later, starts with 107.
      MustExec(*db, "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) " +
                        seq + "SELECT 't' || i, 't' || i, 'L', 'L', 1, 100 + i FROM s");
      MustExec(*db, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('g', 'g', 1, 1)");
      MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('t1', 'g')");
      // The second row has the same uuid but another entity type. Removing by uuid alone would
      // take the teammate's link with the task's, and the comments below set the same trap.
      MustExec(*db, "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
                    "VALUES ('task', 't1', 'g', 1, 1, 1), ('teammate', 't1', 'g', 1, 1, 1)");
      MustExec(*db, "INSERT INTO task_emojis (uuid, task_uuid, emoji) VALUES ('em', 't1', '🔥')");
      MustExec(*db, "INSERT INTO task_drafts (uuid, task_uuid, created_at, updated_at) VALUES ('d1', 't1', 1, 1)");
      MustExec(*db, "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, entity_type) "
                    "VALUES ('c-task', 't1', 'x', 1, 1, 'task'), ('c-other', 't1', 'y', 1, 1, 'teammate')");
      // Both ends are tombstones, so the edge can be found from t1 and from t2; it must be removed
      // and journalled once.
      MustExec(*db, "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) "
                    "VALUES ('e12', 't1', 't2', 1, 1)");
    }
    AddTask(*live, {.uuid = "w2", .root = "L", .parent = "L", .depth = 1, .deleted = 5});
    AddTask(*live, {.uuid = "wn", .root = "L", .parent = "L", .depth = 1, .deleted = 5});
    // Two different states besides the synced one, so that the selection cannot pass by excluding
    // just one of them.
    MustExec(*live, "UPDATE tasks SET sync_state = 2 WHERE uuid = 'w2'");
    MustExec(*live, "UPDATE tasks SET sync_state = -1 WHERE uuid = 'wn'");
    // No statement of the round may bind more than 500 values.
    sqlite3_limit(live->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 500);
  }
};

TEST_F(CompactRoundTest, SyncedTombstonesGoWithTheirRowsJournalledOnce) {
  // The compaction's journal rows are those written after the push.
  int64_t restoreRows = -1;
  // Remembers the highest journal id at the moment the "finish" step begins; rows with a higher id
  // come from the compaction. The -1 would remain if the step were not reached, and the count of
  // later rows would then take in the whole journal and fail.
  importer->SetStepProbe([&](std::string_view s) -> base::Status {
    if (s == "finish") restoreRows = Count(*live, "SELECT COALESCE(MAX(id), 0) FROM restore_op_row");
    return {};
  });
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->State, "done");
  ASSERT_TRUE(r->Compact.has_value());
  // 600, without w2 and wn, which are deleted too but not yet synced.
  EXPECT_EQ(r->Compact->TasksDeleted, kDead);
  // Tasks and tree rows; of t1's rows the restore has removed those the
  // backup lacks and stamped its task comment and the edge deleted, which go
  // now, the edge between two removed tasks once.
  EXPECT_EQ(r->Compact->RowsDeleted, kDead * 2 + 2);
  EXPECT_GT(r->Compact->BytesBefore, 0);
  EXPECT_GT(r->Compact->BytesAfter, 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid LIKE 't%'"), 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid IN ('w2', 'wn')"), 2) << "not synced: kept";
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_comments WHERE uuid = 'c-other'"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM entity_tags WHERE entity_type = 'teammate'"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_dependencies"), 0);

  EXPECT_EQ(Count(*live, "SELECT COUNT(DISTINCT op_uuid) FROM restore_op_row"), 1)
      << "the restore's own round takes the rows";
  // One record per removed row, none for rows the restore already
  // journalled as deleted, none for rows left.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op_row WHERE id > " + std::to_string(restoreRows)), kDead * 2);
  // Counted over the whole journal: one record for each of the two.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op_row WHERE row_key IN ('c-task', 'e12')"), 2);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op_row WHERE id > " + std::to_string(restoreRows) +
                             " AND row_key IN ('c-other', 'teammate\x1ft1\x1fg', 'w2', 'wn', 'a')"),
            0);
  // A missing row or a failed query turns into an empty string, which the assertion below reports
  // before anything is parsed.
  const std::string tree =
      live->scalar<std::string>(ctx, "SELECT before_json FROM restore_op_row WHERE table_name = 'task_tree' AND "
                                     "row_key = 't7' AND action = 'delete'")
          .value_or("");
  ASSERT_FALSE(tree.empty());
  // t7 was seeded with number 107, but the image taken on removal has none. The undo thus brings
  // the row back without a number, which is why display_id is left out of the comparison below.
  EXPECT_TRUE(model::Json::parse(tree)["display_id"].is_null()) << tree;
  EXPECT_EQ(IntegrityCheck(*live), "ok");

  // The undo brings every removed row back; the tombstones lose their numbers.
  importer->SetStepProbe({});
  auto undo = importer->RollbackRestore(ctx);
  ASSERT_FALSE(undo.error.has_value()) << undo.error->message();
  // Leaves out what an undo does not put back literally: the sync stamps and states it sets anew,
  // the ids of rows inserted again, the lost numbers and the round's own records. Everything else
  // must equal the snapshot made before the restore.
  testing::DumpOptions loose{.skipColumns = {"hlc_ms", "hlc_counter", "hlc_node", "field_hlc", "sync_state",
                                             "sync_change_id", "updated_at", "pushed_at_ms", "id", "display_id"},
                             .skipTables = {"restore_op", "restore_op_row", "tag_tombstones", "task_number_gaps"},
                             .skipSettings = testing::kImporterKeys};
  const auto snaps = importSnapshotPaths(dir.file("live.db"));
  // One snapshot for the whole round: neither the compaction nor the undo adds another. The
  // assertion also guards the access to the first element.
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(DumpAll(*live, loose), DumpAll(*sqlite::testing::OpenOrDie(ctx, snaps[0]), loose));
  EXPECT_EQ(IntegrityCheck(*live), "ok");
}

TEST_F(CompactRoundTest, ACompactionAbortedInsideItsTransactionRemovesAndJournalsNothing) {
  // restore_op is skipped because the round is still being closed after the dump is taken.
  // restore_op_row is deliberately compared, since it is what shows that no journal rows of the
  // aborted compaction remain.
  const testing::DumpOptions opts{.skipTables = {"restore_op", "task_number_gaps"}, .skipSettings = testing::kImporterKeys};
  std::string beforeCompaction;
  bool reached = false;
  importer->SetStepProbe([&](std::string_view s) -> base::Status {
    // "finish" comes before "compact", so this dump holds the finished restore without any
    // compaction. It falls through to the next test and does not stop the step.
    if (s == "finish") beforeCompaction = DumpAll(*live, opts);
    if (s != "compact") return {};
    reached = true;
    return base::Fail(base::Error("probe: compact"));
  });
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_TRUE(reached);
  EXPECT_EQ(r->State, "done") << "a failed compaction does not fail the round";
  EXPECT_FALSE(r->Compact.has_value());
  EXPECT_EQ(DumpAll(*live, opts), beforeCompaction);
  EXPECT_EQ(IntegrityCheck(*live), "ok");
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op"), 1);
}

TEST_F(UndoRoundTest, NothingToCompactOpensNoRound) {
  AddTask(*offline, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "backup"});
  AddTask(*live, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "live"});
  // A tombstone on the live side alone and, with state 2, not yet synced: the one candidate for
  // removal, and it must be kept.
  AddTask(*live, {.uuid = "w", .root = "L", .parent = "L", .depth = 1, .deleted = 5});
  MustExec(*live, "UPDATE tasks SET sync_state = 2 WHERE uuid = 'w'");
  bool compacted = false;
  importer->SetStepProbe([&](std::string_view s) -> base::Status {
    // Latches once the step is seen, so later steps cannot reset it. It is needed beside the empty
    // Compact, which an aborted compaction leaves behind as well.
    compacted = compacted || s == "compact";
    return {};
  });
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_FALSE(r->Compact.has_value());
  EXPECT_FALSE(compacted);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'w'"), 1);
}

}  // namespace
}  // namespace vostrel::service
