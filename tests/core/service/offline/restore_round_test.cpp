// Restore rounds through the importer against a fake sync runner: a restore
// aborted at each step of its merge transaction leaves the database as it
// was, and a restore taken back by the undo leaves the pre-restore rows
// (apart from sync bookkeeping), with the rows it inserted as tombstones.
#include <gtest/gtest.h>

#include <set>

#include "core/repository/sqlite/db/settings.h"
#include "core/service/offline/importer.h"
#include "tests/core/service/offline/cloud_runner.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::service {
namespace {

using testing::AddTask;
using testing::Count;
using testing::DumpAll;
using testing::DumpOptions;
using testing::IntegrityCheck;
using testing::kImporterKeys;
using testing::MustExec;
using testing::RestoreFixture;
using testing::SetSetting;

class RestoreRoundTest : public RestoreFixture {
 protected:
  // What an undo may leave different from the pre-restore rows: sync bookkeeping,
  // ids, the journal, tag tombstones and the importer's settings.
  static DumpOptions looseDump() {
    return {.skipColumns = {"hlc_ms", "hlc_counter", "hlc_node", "field_hlc", "sync_state", "sync_change_id",
                            "updated_at", "pushed_at_ms", "id"},
            .skipTables = {"restore_op", "restore_op_row", "tag_tombstones", "task_number_gaps"},
            .skipSettings = kImporterKeys};
  }

  void SetUp() override {
    RestoreFixture::SetUp();
    for (auto* db : {live.get(), offline.get()}) {
      AddTask(*db, {.uuid = "L", .created = 1});
      SetSetting(*db, "inbox_task_uuid", "L");
    }
    // The backup: a as it was, c still alive, n that the live side lost, tag h on n.
    AddTask(*offline, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "backup-a"});
    AddTask(*offline, {.uuid = "c", .root = "L", .parent = "L", .depth = 1, .display = 3, .title = "c"});
    AddTask(*offline, {.uuid = "n", .root = "L", .parent = "L", .depth = 1, .display = 4, .title = "n"});
    MustExec(*offline, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('h', 'h', 1, 1)");
    MustExec(*offline, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('n', 'h')");
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    // The live side since: a edited, b created, c deleted, a tag g on a (and
    // on a teammate), a comment on b and a change log of a.
    AddTask(*live, {.uuid = "a", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "live-a"});
    AddTask(*live, {.uuid = "b", .root = "L", .parent = "L", .depth = 1, .display = 2, .created = 5000});
    AddTask(*live, {.uuid = "c", .root = "L", .parent = "L", .depth = 1, .display = 3, .deleted = 7});
    MustExec(*live, "INSERT INTO tags (uuid, name, created_at, updated_at, task_count) VALUES ('g', 'g', 1, 1, 1)");
    MustExec(*live, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('a', 'g')");
    MustExec(*live, "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
                    "VALUES ('task', 'a', 'g', 1, 1, 1), ('teammate', 'm', 'g', 1, 1, 1)");
    MustExec(*live, "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) "
                    "VALUES ('cm', 'b', 'hello', 1, 1)");
    MustExec(*live, "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at) VALUES ('lg', 'a', '{}', 1)");
    // The root holds the roll-up of its live children (10 points each): a and
    // b live, a, c and n in the backup.
    MustExec(*live, "UPDATE tasks SET points_centi = 20 WHERE uuid = 'L'");
    MustExec(*offline, "UPDATE tasks SET points_centi = 30 WHERE uuid = 'L'");
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  }

  std::string setting(std::string_view key) {
    auto v = live->scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = ?", {key});
    return v ? *v : "";
  }
};

TEST_F(RestoreRoundTest, AnEstimateWritesNothingAndKeepsTheRefusalCode) {
  const std::string before = DumpAll(*live);
  auto e = importer->EstimateRestore(ctx, dir.file("offline.db"), kPrimaryLocal);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(e->State, "estimate");
  EXPECT_EQ(e->NewUpload, 1);
  EXPECT_EQ(e->Revived, 1);
  EXPECT_EQ(e->SoftDeleted, 1);
  EXPECT_EQ(e->TagsToDelete, 1);
  EXPECT_GT(e->BackupMTimeMS, 0);
  EXPECT_EQ(DumpAll(*live), before);

  MustExec(*offline, "DROP INDEX idx_task_tree_root_display");
  MustExec(*offline, "UPDATE task_tree SET display_id = 1 WHERE task_uuid = 'c'");
  (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  auto refused = importer->EstimateRestore(ctx, dir.file("offline.db"), kPrimaryLocal);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(base::Errorf("Sync.RestoreEstimate: %w", refused.error()).code(), kRestorePlanRejectedCode);
  EXPECT_EQ(DumpAll(*live), before);
}

TEST_F(RestoreRoundTest, ABackupTreeDeeperThanTheLevelLimitIsRefusedAndNothingIsWritten) {
  // A chain under the root L: L is level 1, d1 level 2, and so on. Made by
  // hand, as a damaged or crafted file would be: without the ancestry, whose
  // rows grow with the square of the depth.
  MustExec(*offline, "DROP TRIGGER trg_task_ancestry_insert");
  MustExec(*offline, "DROP TRIGGER trg_task_ancestry_delete");
  auto chain = [&](int levels) {
    MustExec(*offline, "DELETE FROM task_tree WHERE task_uuid LIKE 'd%'");
    MustExec(*offline, "DELETE FROM tasks WHERE uuid LIKE 'd%'");
    const std::string seq = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(levels - 1) + ") ";
    MustExec(*offline, seq + "INSERT INTO tasks (uuid, title, created_at, updated_at, field_hlc) "
                             "SELECT 'd' || i, 'd' || i, 1000, 1000, '{}' FROM n");
    MustExec(*offline, seq + "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, "
                             "sort_order, display_id) SELECT 'd' || i, 'd' || i, 'L', CASE i WHEN 1 THEN 'L' "
                             "ELSE 'd' || (i - 1) END, i, 0, 100 + i FROM n");
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  };
  const DumpOptions opts{.skipSettings = kImporterKeys};
  const std::string before = DumpAll(*live, opts);
  for (const int levels : {2500, 17}) {
    SCOPED_TRACE(levels);
    chain(levels);
    auto r = importer->Import(ctx, restoreArgs());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "恢复自检（规划期）：备份的任务树深 " + std::to_string(levels) +
                                       " 层，超过上限 16 层；请先修好备份再恢复");
    EXPECT_EQ(base::Errorf("Sync.ImportOffline: %w", r.error()).code(), kRestorePlanRejectedCode);
    EXPECT_EQ(DumpAll(*live, opts), before);
    EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op"), 0);
    auto estimate = importer->EstimateRestore(ctx, dir.file("offline.db"), kPrimaryLocal);
    ASSERT_FALSE(estimate.has_value());
    EXPECT_EQ(estimate.error().message(), r.error().message());
  }
  // At the limit the restore goes through.
  chain(16);
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(Count(*live, "SELECT MAX(depth) FROM task_tree"), 15);
}

TEST_F(RestoreRoundTest, ARestoreAbortedInsideItsMergeLeavesEveryTableAsItWas) {
  const std::vector<std::string> steps = {
      "apply:before",       "apply:clear_display_ids", "apply:inserts",  "apply:revives",
      "apply:updates",      "apply:soft_deletes",      "apply:child_deletes", "apply:display_ids",
      "apply:selfcheck",    "apply:mark_pending",      "apply:after"};
  const DumpOptions opts{.skipSettings = kImporterKeys};
  const std::string before = DumpAll(*live, opts);
  for (const auto& step : steps) {
    std::set<std::string> seen;
    importer->SetStepProbe([&](std::string_view s) -> base::Status {
      seen.insert(std::string(s));
      if (s == step) return base::Fail(base::Error("probe: " + std::string(s)));
      return {};
    });
    auto r = importer->Import(ctx, restoreArgs());
    ASSERT_FALSE(r.has_value()) << step;
    EXPECT_NE(r.error().message().find("probe: " + step), std::string::npos) << r.error().message();
    EXPECT_TRUE(seen.contains(step)) << step;
    EXPECT_EQ(DumpAll(*live, opts), before) << step;
    EXPECT_EQ(IntegrityCheck(*live), "ok") << step;
    EXPECT_EQ(setting(kImportState), "idle") << step;
    EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op"), 0) << step;
  }
}

TEST_F(RestoreRoundTest, ARestoreJournalsItsWritesAndTheUndoTakesThemBack) {
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->State, "done");
  // The backup won.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'a' AND title = 'backup-a'"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'c' AND deleted_at IS NULL"), 1);
  // b, soft-deleted and synced, is compacted away with its rows, journalled.
  ASSERT_TRUE(r->Compact.has_value());
  EXPECT_EQ(r->Compact->TasksDeleted, 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'b'"), 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'b'"), 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_comments WHERE uuid = 'cm'"), 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op"), 1) << "the restore's op takes the compaction's rows";
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'n' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tags WHERE uuid = 'g'"), 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM entity_tags WHERE tag_uuid = 'g'"), 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_change_logs"), 0);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op WHERE state = 'done'"), 1);
  EXPECT_EQ(runner->cloud["a"], "backup-a");
  EXPECT_EQ(IntegrityCheck(*live), "ok");

  auto info = importer->RollbackInfo(ctx);
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_TRUE(info->Available);
  EXPECT_FALSE(info->Stale) << info->StaleReason;
  EXPECT_EQ(info->InsertedTasks, 1);
  EXPECT_EQ(info->Conflicts, 0);

  auto undo = importer->RollbackRestore(ctx);
  ASSERT_FALSE(undo.error.has_value()) << undo.error->message();
  ASSERT_TRUE(undo.report.has_value());
  EXPECT_EQ(undo.report->RolledBackTasks, 1);
  EXPECT_EQ(undo.report->RemovedTags, 1);
  EXPECT_FALSE(undo.report->LocalOnly);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE uuid = 'n' AND deleted_at IS NOT NULL"), 1)
      << "an inserted task stays as a tombstone";
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tag_tombstones WHERE uuid = 'h'"), 1);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tag_tombstones WHERE uuid = 'g'"), 0) << "g lives again";
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op WHERE state = 'rolledback'"), 1);
  EXPECT_EQ(setting(kImportState), "idle");
  EXPECT_EQ(IntegrityCheck(*live), "ok");
  EXPECT_EQ(runner->cloud["a"], "live-a");
  EXPECT_EQ(runner->cloud["b"], "t");
  EXPECT_EQ(runner->cloud["c"], "<deleted>");
  EXPECT_EQ(runner->cloud["n"], "<deleted>");

  // Every row as in the round's snapshot taken before the restore, apart from
  // sync bookkeeping, ids, the journal, tag tombstones, the importer's
  // settings and the tombstoned insert.
  MustExec(*live, "DELETE FROM task_tree WHERE task_uuid = 'n'");
  MustExec(*live, "DELETE FROM tasks WHERE uuid = 'n'");
  const DumpOptions loose = looseDump();
  const auto snaps = importSnapshotPaths(dir.file("live.db"));
  ASSERT_EQ(snaps.size(), 1u);
  auto snap = sqlite::testing::OpenOrDie(ctx, snaps[0]);
  EXPECT_EQ(DumpAll(*live, loose), DumpAll(*snap, loose));

  auto again = importer->RollbackRestore(ctx);
  ASSERT_TRUE(again.error.has_value());
  EXPECT_EQ(again.error->message(), "没有可撤销的恢复");
}

// A root keeps its 0 through a whole restore round, and no kept row is left without a number.
TEST_F(RestoreRoundTest, ARestoreKeepsTheRootsZeroAndLeavesNoRowWithoutANumber) {
  for (auto* db : {live.get(), offline.get()})
    MustExec(*db, "UPDATE task_tree SET display_id = 0 WHERE task_uuid = 'L'");
  (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->State, "done");
  EXPECT_TRUE(r->RenumberMismatches.empty());
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'L' AND display_id = 0"), 1);
  for (auto [uuid, number] : {std::pair{"a", 1}, {"c", 3}, {"n", 4}})
    EXPECT_EQ(Count(*live, std::string("SELECT display_id FROM task_tree WHERE task_uuid = '") + uuid + "'"), number)
        << uuid;
  EXPECT_EQ(Count(*live,
                  "SELECT COUNT(*) FROM task_tree WHERE depth > 0 AND display_id IS NULL AND task_uuid IN "
                  "(SELECT uuid FROM tasks)"),
            0);
  EXPECT_EQ(IntegrityCheck(*live), "ok");
}

// A backup written before texts were checked: its bytes that are not UTF-8 arrive replaced.
TEST_F(RestoreRoundTest, ABackupTextThatIsNotUtf8ArrivesWithTheBadBytesReplaced) {
  MustExec(*offline, "UPDATE tasks SET title = CAST(X'626164FFFE' AS TEXT) WHERE uuid = 'a'");
  (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(live->scalar<std::string>(ctx, "SELECT title FROM tasks WHERE uuid = 'a'").value_or(""), "bad\uFFFD\uFFFD");
  EXPECT_EQ(runner->cloud["a"], "bad\uFFFD\uFFFD");
}

// Cut off between transactions, then undone: the pre-restore rows come back
// whatever step the round had reached.
class RestoreCutTest : public RestoreRoundTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RestoreCutTest, ARestoreCutOffBetweenTransactionsIsUndoneWhole) {
  const std::string step = GetParam();
  importer->SetStepProbe([&](std::string_view s) -> base::Status {
    if (s == step) return base::Fail(base::Error("cut"));
    return {};
  });
  ASSERT_FALSE(importer->Import(ctx, restoreArgs()).has_value());
  importer->SetStepProbe({});
  auto undo = importer->RollbackRestore(ctx);
  ASSERT_FALSE(undo.error.has_value()) << undo.error->message();
  EXPECT_EQ(IntegrityCheck(*live), "ok");
  EXPECT_EQ(runner->cloud["a"], "live-a");
  MustExec(*live, "DELETE FROM task_tree WHERE task_uuid = 'n'");
  MustExec(*live, "DELETE FROM tasks WHERE uuid = 'n'");
  const DumpOptions loose = looseDump();
  const auto snaps = importSnapshotPaths(dir.file("live.db"));
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(DumpAll(*live, loose), DumpAll(*sqlite::testing::OpenOrDie(ctx, snaps[0]), loose));
}

INSTANTIATE_TEST_SUITE_P(Steps, RestoreCutTest,
                         ::testing::Values("push:inbox", "push:rest", "renumber:close", "finish"));

TEST_F(RestoreRoundTest, AResumedRestoreNeverMergesOverItsOwnUndoPoint) {
  importer->SetStepProbe([](std::string_view s) -> base::Status {
    return s == "push:inbox" ? base::Status(base::Fail(base::Error("cut"))) : base::Status{};
  });
  ASSERT_FALSE(importer->Import(ctx, restoreArgs()).has_value());
  const int64_t rows = Count(*live, "SELECT COUNT(*) FROM restore_op_row");
  const int64_t maxID = Count(*live, "SELECT MAX(id) FROM restore_op_row");
  const std::string op = live->scalar<std::string>(ctx, "SELECT op_uuid FROM restore_op").value();
  // The mode bit lost and the round taken up again.
  MustExec(*live, "DELETE FROM settings WHERE key = ?", {kRestoreMode});
  importer->SetStepProbe({});
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->State, "done");
  EXPECT_EQ(setting(kRestoreMode), "authoritative");
  EXPECT_EQ(live->scalar<std::string>(ctx, "SELECT op_uuid FROM restore_op").value(), op);
  // The merge's rows stay, and nothing was journalled twice (the compaction
  // adds only rows the merge did not record as removed).
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op_row WHERE id <= " + std::to_string(maxID)), rows);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM (SELECT 1 FROM restore_op_row GROUP BY table_name, row_key, action "
                         "HAVING COUNT(*) > 1)"),
            0);
  auto info = importer->RollbackInfo(ctx);
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->Stale);
  EXPECT_EQ(info->InsertedTasks, 1);
}

}  // namespace
}  // namespace vostrel::service
