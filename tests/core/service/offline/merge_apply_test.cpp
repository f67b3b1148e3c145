// Applying a merge plan in one transaction and marking tasks pending.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/service/offline/merge_apply.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::service {
namespace {

using testing::AddTask;
using testing::Count;
using testing::MergeFixture;
using testing::MustExec;
using testing::TaskRow;

// The tests fill the fixture's live and offline databases, take a plan from mustPlan() or build
// one by hand, run it through ApplyMergePlanWithHooks or MarkPendingUUIDs, and then read the live
// database back with plain SQL. dumpLive and seedImport serve the two tests that need a plan with
// inserts as well as updates; the rest seed what they need inline.
class MergeApplyTest : public MergeFixture {
 protected:
  // Every row of the tables an apply writes, for before/after comparisons.
  std::string dumpLive() {
    // The dump is a single string of table names and debug texts of the values, so one string
    // comparison covers every column. A change to any stamp or count shows up, not only added or
    // lost rows.
    std::string out;
    // Taking the table list from applyInsertOrder() keeps the dump in step with the apply: a table
    // added to that order is covered by the rollback test without a change here.
    for (const auto& t : applyInsertOrder()) {
      // Sorting by the first column keeps two dumps of the same data equal, whatever order the
      // database would scan the rows in.
      auto rows = live->queryAll(ctx, "SELECT * FROM " + t + " ORDER BY 1");
      EXPECT_TRUE(rows.has_value());
      out += t + ":";
      for (const auto& r : *rows)
        for (const auto& v : r.values()) out += sqlite::DebugText(v) + ",";
      out += "\n";
    }
    return out;
  }
  // R and t exist on both sides and t differs in its title, which gives the plan an update. n
  // exists only offline and brings a tag, an edge, a comment and a change log, which gives it
  // inserts in several tables. A rollback therefore has both kinds of write to undo.
  void seedImport() {
    AddTask(*live, {.uuid = "R"});
    AddTask(*live, {.uuid = "t", .root = "R", .parent = "R", .depth = 1, .display = 1, .title = "old"});
    AddTask(*offline, {.uuid = "R"});
    AddTask(*offline, {.uuid = "t", .root = "R", .parent = "R", .depth = 1, .display = 1, .title = "new title"});
    AddTask(*offline, {.uuid = "n", .root = "R", .parent = "R", .depth = 1, .display = 2});
    // The updated_at of 7 differs from created_at on purpose: the import test expects exactly this
    // 7 as the tag's hlc_ms.
    MustExec(*offline, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('tg', '家', 1, 7)");
    MustExec(*offline, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES ('n', 'tg', 1)");
    MustExec(*offline, "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) VALUES "
                       "('cm', 'n', 'hello', 1, 1)");
    // A non-zero pushed_at_ms makes the reset visible, since the import test expects 0 after the
    // apply.
    MustExec(*offline, "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at, pushed_at_ms) "
                       "VALUES ('lg', 'n', '{}', 1, 77)");
  }
};

TEST_F(MergeApplyTest, AnImportLandsWholeAndMarksWhatItBrought) {
  seedImport();
  const MergePlan p = mustPlan();
  auto inserted = ApplyMergePlanWithHooks(ctx, *live, p, nullptr, nullptr, nullptr);
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message();
  // Only n counts as inserted. t was already live and is an overwrite, so it must not appear in
  // this list.
  EXPECT_EQ(inserted->at("tasks"), (std::vector<std::string>{"n"}));
  // A key of several columns is joined with the byte 0x1f. In the literal the escape ends at the t
  // because t is not a hex digit; a tag uuid starting with a digit or a to f would be swallowed
  // into the escape and need a split literal.
  EXPECT_EQ(inserted->at("task_tags"), (std::vector<std::string>{"n\x1ftg"}));
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 't' AND title = 'new title'"), 1);
  // task_count has to be 1 because one edge, n to tg, arrived with the tag.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tags WHERE uuid = 'tg' AND task_count = 1 AND sync_state = 1 AND "
                         "hlc_ms = 7"),
            1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_comments WHERE uuid = 'cm' AND sync_state = 1"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_change_logs WHERE uuid = 'lg' AND pushed_at_ms = 0"), 1);
  // The seed wrote the edge to task_tags only, so this row shows that the apply also leaves its
  // mirror in entity_tags.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = 'n' AND tag_uuid = 'tg'"), 1);

  // A second apply of the same plan inserts nothing more.
  auto again = ApplyMergePlanWithHooks(ctx, *live, p, nullptr, nullptr, nullptr);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  // A table without new rows has no entry at all, so a repeat gives an empty map and not a map of
  // empty lists. Callers using at() on the result must allow for that.
  EXPECT_TRUE(again->empty());
}

TEST_F(MergeApplyTest, AnAliveZeroDeletionIsWrittenAsNull) {
  AddTask(*offline, {.uuid = "R"});
  AddTask(*offline, {.uuid = "z", .root = "R", .parent = "R", .depth = 1, .display = 1});
  // Old builds wrote 0 for alive; the live schema's checks allow integers only.
  MustExec(*offline, "UPDATE tasks SET deleted_at = 0 WHERE uuid = 'z'");
  const MergePlan p = mustPlan();
  ASSERT_TRUE(ApplyMergePlanWithHooks(ctx, *live, p, nullptr, nullptr, nullptr).has_value());
  // IS NULL is false for a stored 0, so this count would be 0 if the offline value had been copied
  // through unchanged.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'z' AND deleted_at IS NULL"), 1);
}

// Each case breaks a copy of one good plan, or adds one failing hook, and all run against the same
// live database. After each failure the dump must equal the one taken before the first, so a
// partial write left by one case would be caught at once.
TEST_F(MergeApplyTest, AFailureAtAnyStepLeavesEveryTableAsBefore) {
  seedImport();
  const MergePlan good = mustPlan();
  const std::string before = dumpLive();
  // The message is captured by value because the returned hook outlives the parameter m.
  const auto fail = [](std::string m) { return [m](const base::Ctx&, sqlite::Tx&) -> base::Status {
                                          return base::Fail(base::Error(m));
                                        }; };
  // The three hooks stand in the order in which the apply takes them, and nullptr leaves one out.
  // want is compared with the whole message, not a part of it.
  struct Case {
    std::string name;
    MergePlan plan;
    TxHook before;
    AfterHook after;
    TxHook selfCheck;
    std::string want;
  };
  MergePlan unknown = good;
  // The table name is not in the insert order. With a row in it the plan must be refused, because
  // the apply would otherwise drop that row silently.
  unknown.Inserts["secrets"] = TableWrite{"secrets", {"x"}, {domain::Row{{"x", model::DbValue{int64_t{1}}}}}};
  MergePlan emptyUnknown = good;
  emptyUnknown.Inserts["secrets"] = TableWrite{"secrets", {"x"}, {}};
  MergePlan missingTask = good;
  // No live task has this uuid, so the overwrite touches 0 rows where exactly 1 is required. The
  // next two plans do the same for a keyed row and for a pending mark.
  missingTask.Updates.push_back(TaskUpdate{"nope", {{"title", model::DbValue{std::string("x")}}}});
  MergePlan missingRow = good;
  missingRow.RowUpdates["task_emojis"].push_back(
      RowUpdate{{{"task_uuid", std::string("nope")}}, {{"sort_order", int64_t{1}}}});
  MergePlan missingPending = good;
  missingPending.InboxUUIDs.push_back("nope");
  std::vector<Case> cases;
  cases.push_back({"unknown table", unknown, nullptr, nullptr, nullptr,
                   "MergePlan 含未知插入表 \"secrets\"：apply 的插入顺序表没有它，会静默丢行"});
  cases.push_back({"before hook", good, fail("before"), nullptr, nullptr, "before"});
  cases.push_back({"self-check", good, nullptr, nullptr, fail("self-check"), "self-check"});
  cases.push_back({"after hook", good, nullptr,
                   [](const base::Ctx&, sqlite::Tx&, const InsertedRows& rows) -> base::Status {
                     // The after hook is handed the rows inserted so far, n among them, so its
                     // failure proves that finished inserts are undone too.
                     EXPECT_FALSE(rows.empty());
                     return base::Fail(base::Error("after"));
                   },
                   nullptr, "after"});
  cases.push_back({"task overwrite", missingTask, nullptr, nullptr, nullptr, "tasks nope 覆盖影响 0 行（期望 1）"});
  cases.push_back({"row overwrite", missingRow, nullptr, nullptr, nullptr,
                   "task_emojis 覆盖影响 0 行（期望 1）：map[task_uuid:nope]"});
  cases.push_back({"pending mark", missingPending, nullptr, nullptr, nullptr,
                   "markPending(nope)：更新了 0 行，说明计划与在线库脱节"});
  for (const auto& tc : cases) {
    auto r = ApplyMergePlanWithHooks(ctx, *live, tc.plan, tc.before, tc.after, tc.selfCheck);
    // ASSERT stops the whole test here: an apply that wrongly succeeded would have changed the
    // live data, and the remaining comparisons with the first dump would mean nothing.
    ASSERT_FALSE(r.has_value()) << tc.name;
    EXPECT_EQ(r.error().message(), tc.want) << tc.name;
    EXPECT_EQ(dumpLive(), before) << tc.name;
  }
  // This apply succeeds and changes the live database, so it has to come after the loop, while the
  // dump is no longer needed.
  auto ok = ApplyMergePlanWithHooks(ctx, *live, emptyUnknown, nullptr, nullptr, nullptr);
  EXPECT_TRUE(ok.has_value()) << "an empty unknown table is ignored";
}

TEST_F(MergeApplyTest, PendingStampsFollowTheHighestStoredStamp) {
  for (const char* u : {"a", "b", "c"}) AddTask(*live, {.uuid = u});
  // c holds the highest stamp of all, above the 300 of edge d1, so new stamps have to start at
  // 501.
  MustExec(*live, "UPDATE tasks SET hlc_ms = 500 WHERE uuid = 'c'");
  // d1 joins two marked tasks, d2 leaves a marked task for x, which is no task here, and d3 is
  // deleted.
  MustExec(*live,
           "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at, hlc_ms, "
           "deleted_at_ms) VALUES ('d1', 'a', 'b', 1, 1, 300, NULL), ('d2', 'c', 'x', 1, 1, 0, NULL), "
           "('d3', 'b', 'c', 1, 1, 0, 9)");
  ASSERT_TRUE(MarkPendingUUIDs(ctx, *live, {"a", "b", "c"}).has_value());
  std::vector<int64_t> tasks;
  for (const char* u : {"a", "b", "c"})
    tasks.push_back(Count(*live, std::string("SELECT hlc_ms FROM tasks WHERE sync_state = 1 AND uuid = '") + u + "'"));
  // Stamps follow the order of the uuid list, one step each. c moves from 500 to 503, although it
  // supplied the starting point.
  EXPECT_EQ(tasks, (std::vector<int64_t>{501, 502, 503}));
  auto field = live->scalar<std::string>(ctx, "SELECT field_hlc FROM tasks WHERE uuid = 'a'");
  ASSERT_TRUE(field.has_value());
  // The stamps carry this device's node, made when the database had none.
  auto node = live->scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = 'sync_node_id'");
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->size(), 8u);
  // A field stamp reads milliseconds, counter and node, so the title of a carries 501.0 and the
  // node.
  EXPECT_NE(field->find("\"title\":\"501.0." + *node + "\""), std::string::npos) << *field;
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE hlc_node = '" + *node + "'"), 3);
  std::vector<int64_t> deps;
  for (const char* u : {"d1", "d2"})
    deps.push_back(Count(*live, std::string("SELECT hlc_ms FROM task_dependencies WHERE sync_state = 1 AND uuid = '") +
                                    u + "'"));
  // The test fixes only that the edges take the two stamps after the tasks, 504 and 505, not which
  // edge takes which.
  std::sort(deps.begin(), deps.end());
  EXPECT_EQ(deps, (std::vector<int64_t>{504, 505}));
  EXPECT_EQ(Count(*live, "SELECT hlc_ms FROM task_dependencies WHERE uuid = 'd3'"), 0) << "a deleted edge is left";
  EXPECT_TRUE(MarkPendingUUIDs(ctx, *live, {}).has_value());
}

TEST_F(MergeApplyTest, TwentyThousandPendingTasksInOnePlan) {
  MustExec(*live,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
           "INSERT INTO tasks (uuid, title, created_at, updated_at) SELECT 'p' || i, 't', 1, 1 FROM n");
  // Both ends of the edge are in the list but far apart, so it would be met twice if the list were
  // worked through in pieces.
  MustExec(*live,
           "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) "
           "VALUES ('e1', 'p1', 'p19999', 1, 1)");
  MergePlan p;
  for (int i = 1; i <= 20000; ++i) p.InboxUUIDs.push_back(fmt::format("p{}", i));
  ASSERT_TRUE(ApplyMergePlanWithHooks(ctx, *live, p, nullptr, nullptr, nullptr).has_value());
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 20000);
  // No stored stamp is above 0, so the tasks take 1 to 20000.
  EXPECT_EQ(Count(*live, "SELECT MAX(hlc_ms) FROM tasks"), 20000);
  // The edge takes the next stamp, 20001. A second marking of it would have pushed it higher.
  EXPECT_EQ(Count(*live, "SELECT hlc_ms FROM task_dependencies WHERE uuid = 'e1'"), 20001) << "the edge once";
}

}  // namespace
}  // namespace vostrel::service
