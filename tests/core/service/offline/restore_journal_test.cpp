// The restore journal and a restore's write set: the store's operations and
// pruning, the write set's merge rules, row images, and the rows a restore
// removes beside its plan (cleared change logs, links of deleted tags).
#include <gtest/gtest.h>

#include "core/service/offline/merge_apply.h"
#include "core/service/offline/restore_journal.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::service {
namespace {

using testing::AddTask;
using testing::Count;
using testing::MergeFixture;
using testing::MustExec;

using RestoreJournalTest = MergeFixture;

// Builds a journal entry in the state "applying", leaving FinishedMS and PushedMS unset. The
// origin, path and sequence are fixed so that a test names just the uuid and start time; the round
// trip test asserts "/snap" and 9, so the two change together.
RestoreOp op(std::string uuid, int64_t started = 1) {
  RestoreOp o;
  o.UUID = std::move(uuid);
  o.Origin = "restore";
  o.State = "applying";
  o.StartedMS = started;
  o.SnapshotPath = "/snap";
  o.PrePullSeq = 9;
  return o;
}

TEST_F(RestoreJournalTest, StoreRoundTripStatesAndClearing) {
  // A row key joins the key values with the byte 0x1f. A table keyed by one column gets the bare
  // value, with no separator.
  EXPECT_EQ(restoreRowKey("entity_tags", {"task", "t1", "g1"}), "task\x1ft1\x1fg1");
  EXPECT_EQ(restoreRowKey("tasks", {"t1"}), "t1");

  // The result has two layers: the outer one carries a failure, the inner one is empty when the
  // journal holds no operation. An empty journal is therefore a success without a value.
  auto none = latestRestoreOp(ctx, *live);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The older operation gets a row of its own, so the clearing below has something to remove from
  // both restore_op and restore_op_row.
  ASSERT_TRUE(insertRestoreOp(ctx, *live, op("old")).has_value());
  ASSERT_TRUE(recordRestoreRow(ctx, *live, "old", "tasks", "x", "update", "{}", "").has_value());
  ASSERT_TRUE(insertRestoreOp(ctx, *live, op("new", 5)).has_value());
  // The keys go in as b, a, c, which is neither ascending nor descending. Reading them back in the
  // same order at the end shows that rows come in the order recorded and not in key order.
  for (const char* k : {"b", "a", "c"})
    ASSERT_TRUE(recordRestoreRow(ctx, *live, "new", "tasks", k, "delete", "{\"uuid\":1}", "").has_value());
  ASSERT_TRUE(clearRestoreOpsExcept(ctx, *live, "new").has_value());
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op_row WHERE op_uuid <> 'new'"), 0);

  // Going through pushing at 100 to done at 200 leaves both FinishedMS and PushedMS at 200: the
  // step to done stamps the two times together.
  ASSERT_TRUE(setRestoreOpState(ctx, *live, "new", kOpPushing, 100).has_value());
  ASSERT_TRUE(setRestoreOpState(ctx, *live, "new", kOpDone, 200).has_value());
  // Setting the state of an unknown uuid succeeds and changes nothing here; the latest operation
  // still reads 200 and not 300.
  ASSERT_TRUE(setRestoreOpState(ctx, *live, "nobody", kOpDone, 300).has_value());
  auto latest = latestRestoreOp(ctx, *live);
  ASSERT_TRUE(latest.has_value() && latest->has_value());
  const RestoreOp& got = **latest;
  EXPECT_EQ(got.UUID, "new");
  EXPECT_EQ(got.State, "done");
  EXPECT_EQ(got.FinishedMS, 200);
  EXPECT_EQ(got.PushedMS, 200);
  EXPECT_EQ(got.StartedMS, 5);
  EXPECT_EQ(got.SnapshotPath, "/snap");
  EXPECT_EQ(got.PrePullSeq, 9);

  auto rows = restoreOpRows(ctx, *live, "new");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].RowKey, "b");
  EXPECT_EQ((*rows)[1].RowKey, "a");
  EXPECT_EQ((*rows)[2].RowKey, "c");
  EXPECT_EQ((*rows)[2].BeforeJSON, "{\"uuid\":1}");
}

// An operation is pruned when it is done, has a finish time and finished more than a week before
// now. Each case that is kept fails one of these conditions.
TEST_F(RestoreJournalTest, PruningKeepsAllButOldFinishedOps) {
  const int64_t now = 10'000'000'000;
  // Seven days in milliseconds: 7 * 86,400,000. With now at 10,000,000,000 the limit is
  // 9,395,200,000, which is still kept, while 9,395,199,999 goes.
  const int64_t week = 604800000;
  struct Case {
    const char* uuid;
    const char* state;
    int64_t finished;
    bool kept;
  };
  // Finish times 0 and 1 both lie far below the limit, so the last three cases survive by the
  // missing finish time or by their state, not by age.
  const Case cases[] = {
      {"exactly-a-week", "done", now - week, true},
      {"a-ms-older", "done", now - week - 1, false},
      {"never-finished", "done", 0, true},
      {"old-rollback", "rolledback", 1, true},
      {"old-pushing", "pushing", 1, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(insertRestoreOp(ctx, *live, op(c.uuid)).has_value());
    // The state and time are written directly because the cases need pairs such as "done" with
    // finish time 0, while op() starts every entry as "applying".
    MustExec(*live, "UPDATE restore_op SET state = ?, finished_ms = ? WHERE op_uuid = ?", {c.state, c.finished, c.uuid});
    // One row per operation makes the expected count 1 or 0 in both tables, so a header pruned
    // without its rows would show.
    ASSERT_TRUE(recordRestoreRow(ctx, *live, c.uuid, "tasks", "k", "insert", "", "").has_value());
  }
  ASSERT_TRUE(pruneRestoreOps(ctx, *live, now).has_value());
  for (const Case& c : cases) {
    const std::string uuid = c.uuid;
    EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op WHERE op_uuid = '" + uuid + "'"), c.kept ? 1 : 0) << uuid;
    EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op_row WHERE op_uuid = '" + uuid + "'"), c.kept ? 1 : 0)
        << uuid;
  }
}

// The write set is computed from the plan alone, without a database, and holds one entry per table
// and key however many parts of the plan touch that row.
TEST_F(RestoreJournalTest, WriteSetMergesEntriesPerRow) {
  MergePlan p;
  p.Updates = {{"a", {{"title", std::string("x")}}}, {"b", {{"title", std::string("y")}}}};
  p.SoftDeletes = {"a"};
  // Row a gets depth 1 and then 2, so its entry must end with 2. Row b gets the same update twice
  // and must still appear once.
  p.RowUpdates["task_tree"] = {{{{"task_uuid", std::string("a")}}, {{"depth", int64_t{1}}}},
                               {{{"task_uuid", std::string("a")}}, {{"depth", int64_t{2}}}},
                               {{{"task_uuid", std::string("b")}}, {{"depth", int64_t{1}}}},
                               {{{"task_uuid", std::string("b")}}, {{"depth", int64_t{1}}}}};
  // A changed number touches a's task_tree row, which already has an entry from the updates above.
  // It must neither add a second entry nor drop the depth from the first.
  p.DisplayChanged = {"a"};
  p.RowDeletes["task_tags"] = {{{{"task_uuid", std::string("b")}}, {}},  // no tag: dropped
                               {{{"task_uuid", model::Blob{'c'}}, {"tag_uuid", model::Blob{'g'}}}, {}}};
  // A table the write set does not know contributes no entry; the exact comparison below would
  // show one.
  p.RowDeletes["no_such_table"] = {{{{"uuid", std::string("z")}}, {}}};
  p.CommentDeletes = {"cm"};
  // The entry is keyed by the edge's uuid "dp"; the two ends a and b are not part of its key.
  p.DepDeletes = {{"dp", "a", "b"}};
  p.TagDeletes = {"g"};

  const auto ws = restoreWriteSet(ctx, p);
  std::vector<std::string> got;
  for (const auto& w : ws) {
    // The dash keeps an entry without an after-image apart from one whose after-image is an empty
    // object.
    std::string after = w.AfterValues ? valuesJSON(*w.AfterValues) : "-";
    // The key is dereferenced unchecked, so every entry in the set must have all its key columns.
    // That is why the link without a tag has to be dropped earlier.
    got.push_back(w.Table + "/" + *rowKeyString(w.Table, w.Key) + "/" + w.Action + "/" + after);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "tasks/a/delete/-",  // updated and deleted: a delete
                     "tasks/b/update/{\"title\":\"y\"}",
                     "tasks/c/update/-",  // host of a removed tag link
                     "task_tree/a/update/{\"depth\":2}",  // the second after-image wins
                     "task_tree/b/update/{\"depth\":1}",
                     "task_tags/c\x1fg/delete/-",  // byte keys read as text
                     "task_comments/cm/delete/-",
                     "task_dependencies/dp/delete/-",
                     "tags/g/delete/-",
                 }));
}

TEST_F(RestoreJournalTest, RowImagesAreSortedJSONWithBytesAsText) {
  AddTask(*live, {.uuid = "a", .title = "标题"});
  // A fraction in one column and a whole number in the other show whether the image keeps the two
  // number types apart.
  MustExec(*live, "UPDATE task_tree SET sort_order = 2.5, display_id = 3 WHERE task_uuid = 'a'");
  // The bytes 0x68 0x69 are "hi", stored as a blob in a text column; the image must hold them as a
  // plain string.
  MustExec(*live, "UPDATE tasks SET description = X'6869' WHERE uuid = 'a'");
  auto tree = selectRowJSON(ctx, *live, "task_tree", {{"task_uuid", std::string("a")}});
  ASSERT_TRUE(tree.has_value());
  const auto j = model::Json::parse(*tree);
  EXPECT_TRUE(j["display_id"].is_number_integer());
  EXPECT_EQ(j["display_id"].get<int64_t>(), 3);
  EXPECT_TRUE(j["sort_order"].is_number_float());
  EXPECT_TRUE(j["parent_task_uuid"].is_null());
  // The raw text is searched, because looking at the parsed object would prove nothing about the
  // order in which the keys were written.
  EXPECT_LT(tree->find("\"created_at\""), tree->find("\"depth\""));  // keys in ascending order
  auto task = selectRowJSON(ctx, *live, "tasks", {{"uuid", std::string("a")}});
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(model::Json::parse(*task)["description"], "hi");
  EXPECT_EQ(model::Json::parse(*task)["title"], "标题");

  // A row that does not exist gives a success with an empty string, so a caller must test for
  // empty before parsing the image.
  auto missing = selectRowJSON(ctx, *live, "tasks", {{"uuid", std::string("nope")}});
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, "");

  // The way back keeps the types too: a whole number becomes an int64, a fraction a double, and
  // null the default value.
  EXPECT_EQ(jsonToValue(model::Json::parse("3")), model::DbValue(int64_t{3}));
  EXPECT_EQ(jsonToValue(model::Json::parse("2.5")), model::DbValue(2.5));
  EXPECT_EQ(jsonToValue(model::Json::parse("null")), model::DbValue());
}

// The plan names one tag and one flag. The removed links and the cleared log follow from these,
// and the journal needs their images as well.
TEST_F(RestoreJournalTest, RowsRemovedBesideThePlanAreJournalledWithTheirImages) {
  AddTask(*live, {.uuid = "a"});
  MustExec(*live, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('g', '家', 1, 1)");
  MustExec(*live, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('a', 'g')");
  // OR IGNORE lets the statement succeed whether or not the task's link is already in entity_tags.
  // The teammate link has no counterpart in task_tags.
  MustExec(*live, "INSERT OR IGNORE INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, "
                  "updated_at) VALUES ('task', 'a', 'g', 1, 1, 1), ('teammate', 'm', 'g', 1, 1, 1)");
  MustExec(*live, "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at) VALUES ('lg', 'a', '{}', 1)");
  // For a tag's log the task_uuid column holds the tag's uuid, so entity_type is what tells it
  // from a task's log.
  MustExec(*live, "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at, entity_type) "
                  "VALUES ('tl', 'g', '{}', 1, 'tag')");
  MergePlan p;
  p.TagDeletes = {"g"};
  p.ClearChangeLogs = true;

  auto applied = ApplyMergePlanWithHooks(
      ctx, *live, p,
      [&](const base::Ctx& c, sqlite::Tx& tx) -> base::Status {
        if (auto s = insertRestoreOp(c, tx, op("o")); !s) return s;
        // The images are read inside the apply's own transaction and before its deletes;
        // afterwards the rows would be gone.
        auto cap = captureBeforeImages(c, tx, p);
        if (!cap) return base::Fail(cap.error());
        // Inserted rows have no earlier image and are passed by table and key. The plan inserts
        // none, so "tasks/new/insert" comes from this argument alone.
        return recordApplyTx(c, tx, "o", {{"tasks", {"new"}}}, *cap);
      },
      nullptr, nullptr);
  ASSERT_TRUE(applied.has_value()) << applied.error().message();
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM entity_tags"), 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_change_logs"), 1);  // the tag's log stays

  auto rows = restoreOpRows(ctx, *live, "o");
  ASSERT_TRUE(rows.has_value());
  std::map<std::string, std::string> got;
  for (const auto& r : *rows) {
    got[r.TableName + "/" + r.RowKey + "/" + r.Action] = r.BeforeJSON;
  }
  EXPECT_TRUE(got.contains("tasks/new/insert"));
  EXPECT_TRUE(got.contains("tags/g/delete"));
  EXPECT_TRUE(got.contains("task_change_logs/lg/delete"));
  EXPECT_FALSE(got.contains("task_change_logs/tl/delete"));
  EXPECT_TRUE(got.contains("task_tags/a\x1fg/delete"));
  // The literal is split because a hex escape takes every hex digit that follows: "\x1fa" would be
  // read as one escape. The letters g and m are not hex digits and need no split.
  EXPECT_TRUE(got.contains("entity_tags/task\x1f" "a\x1fg/delete"));
  // This must stop the test on failure, since indexing the map with a missing key would add an
  // empty string and the parse below would get no JSON.
  ASSERT_TRUE(got.contains("entity_tags/teammate\x1fm\x1fg/delete"));
  EXPECT_EQ(model::Json::parse(got["entity_tags/teammate\x1fm\x1fg/delete"])["entity_uuid"], "m");
  EXPECT_EQ(model::Json::parse(got["task_change_logs/lg/delete"])["task_uuid"], "a");
}

}  // namespace
}  // namespace vostrel::service
