// The display-number close-out of a restore against a scripted cloud: the
// server's close-out, the pull of filled numbers, the comparison with the
// backup, the permutations it allows itself, the parked round whose backup is
// gone, and the user's decisions with their validation.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/repository/sqlite/db/settings.h"
#include "core/service/offline/importer.h"
#include "tests/core/service/offline/cloud_runner.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::service {
namespace {

using testing::AddTask;
using testing::CloudRunner;
using testing::Count;
using testing::DumpAll;
using testing::DumpOptions;
using testing::IntegrityCheck;
using testing::kImporterKeys;
using testing::MergeFixture;
using testing::MustExec;
using testing::SetSetting;

// Drives an OfflineImporter over the live database with a scripted CloudRunner in place of the
// server. Tests steer a round through the runner's onPull and onFinish and through onStep, then
// read the outcome from the report, the settings and the rows.
class RenumberFixture : public MergeFixture {
 protected:
  void SetUp() override {
    MergeFixture::SetUp();
    // The runner must exist before newImporter(), which hands its raw pointer to the importer.
    runner = std::make_unique<CloudRunner>(live);
    importer = newImporter();
  }

  // Builds another importer over the same live database and runner. Tests call it again to play a
  // restart: the settings and the journal survive in the database, while whatever the old importer
  // held in memory, such as the plan, is lost.
  std::unique_ptr<OfflineImporter> newImporter() {
    auto settings = std::make_shared<sqlite::SettingRepo>(live);
    auto imp = std::make_unique<OfflineImporter>(
        live, dir.file("live.db"), std::make_shared<SettingStoreOf<sqlite::SettingRepo>>(settings), runner.get());
    imp->SetCopyRoot(dir.path().string());
    // Counts a step before onStep can fail it, so an aborted step still shows up in steps: a
    // permutation that is cut off counts as 1. An error returned from here is how a test
    // interrupts a round at a named point.
    imp->SetStepProbe([this](std::string_view s) -> base::Status {
      ++steps[std::string(s)];
      if (onStep) return onStep(s);
      return {};
    });
    return imp;
  }

  ImportArgs restoreArgs() {
    return ImportArgs{dir.file("offline.db"), std::string(kPrimaryLocal), false, std::nullopt,
                      std::string(kOriginRestore)};
  }
  // Gives "" for a missing key as well as for an empty value, so a check against "" accepts a
  // setting that was deleted or merely blanked.
  std::string setting(std::string_view key) {
    auto v = live->scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = ?", {key});
    return v ? *v : "";
  }
  // Gives nullopt both when the row is missing and when its display_id is NULL; tests that need to
  // tell these apart must query the table themselves.
  std::optional<int64_t> number(const std::string& uuid) {
    auto row = live->queryRow(ctx, "SELECT display_id FROM task_tree WHERE task_uuid = ?", {uuid});
    return row ? row->optInt64(0) : std::nullopt;
  }
  // An unset list reads as no mismatches. storedReport() has no such fallback: it parses the
  // setting directly and so needs a report to be stored already.
  std::vector<RenumberMismatch> storedMismatches() {
    const std::string v = setting(kRenumberMismatches);
    if (v.empty()) return {};
    return model::FromJsonText<std::vector<RenumberMismatch>>(v).value();
  }
  ImportReport storedReport() { return model::FromJsonText<ImportReport>(setting(kImportReportKey)).value(); }

  // A close-out answer that sets only the count of filled numbers. The count matters to the flow:
  // above 0 the importer pulls once more before it verifies, at 0 it does not.
  static base::Result<cloud::RenumberFinishResponse> filled(int64_t n) {
    cloud::RenumberFinishResponse r;
    r.display_ids_filled = n;
    return r;
  }

  // Declared before importer so that it is destroyed after it, because the importer keeps a raw
  // pointer to the runner.
  std::unique_ptr<CloudRunner> runner;
  std::unique_ptr<OfflineImporter> importer;
  std::map<std::string, int> steps;
  std::function<base::Status(std::string_view)> onStep;
};

// A restore of root L with a (1), b (2), c (3); the live side has other titles.
class CloseOutTest : public RenumberFixture {
 protected:
  // Both sides start with the same numbers, so a verification finds nothing unless a test's script
  // changes a number on the live side. The differing titles give the merge something to write for
  // a, b and c; a row that was not journalled cannot be permuted later.
  void SetUp() override {
    RenumberFixture::SetUp();
    for (auto* db : {live.get(), offline.get()}) {
      AddTask(*db, {.uuid = "L", .created = 1});
      SetSetting(*db, "inbox_task_uuid", "L");
    }
    for (const auto& [uuid, n] : std::vector<std::pair<std::string, int64_t>>{{"a", 1}, {"b", 2}, {"c", 3}}) {
      AddTask(*offline, {.uuid = uuid, .root = "L", .parent = "L", .depth = 1, .display = n, .title = "backup"});
      AddTask(*live, {.uuid = uuid, .root = "L", .parent = "L", .depth = 1, .display = n, .title = "live"});
    }
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  }

  // Every pull after the pre-pull brings the server's 7 for a.
  void serverKeepsSevenForA() {
    // Pull 1 is the pre-pull before the merge and is left alone. Changing a there would alter the
    // state the restore starts from, not the numbers that come back after it.
    runner->onPull = [this](int n) -> base::Status {
      if (n > 1) MustExec(*live, "UPDATE task_tree SET display_id = 7 WHERE task_uuid = 'a'");
      return {};
    };
    // Each close-out reports one filled number, which forces another pull, and that pull puts the
    // 7 back after every permutation. This is what makes the mismatch persist.
    runner->onFinish = [](int) { return filled(1); };
  }
};

// With nothing to repair, a round takes one close-out and one verification. Filling 0 numbers
// leaves the two pulls of the push phase; filling 3 adds one, giving 3.
TEST_F(CloseOutTest, ACleanFirstVerificationFinishesAndPullsOnlyWhenTheServerFilledNumbers) {
  struct Case {
    int64_t filled;
    int pulls;  // the pre-pull and the push's back-fill, then the close-out's
  };
  for (const Case c : {Case{0, 2}, Case{3, 3}}) {
    SCOPED_TRACE(c.filled);
    // Both cases share one runner, fixture and database, so the counters are cleared by hand or
    // the second case would include the first one's pulls and steps.
    runner->pulls = 0;
    steps.clear();
    runner->onFinish = [&](int) { return filled(c.filled); };
    auto r = importer->Import(ctx, restoreArgs());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->State, "done");
    EXPECT_EQ(r->DisplayIDsFilled, c.filled);
    EXPECT_EQ(r->RenumberMismatch, 0);
    EXPECT_EQ(runner->pulls, c.pulls);
    EXPECT_EQ(runner->finishedRoots, std::vector<std::string>{"L"});
    EXPECT_EQ(steps["renumber:verify"], 1);
    EXPECT_EQ(steps["renumber:permute"], 0);
    // The counter is written only when a permutation runs, so a round that verifies at the first
    // try leaves it empty.
    EXPECT_EQ(setting(kRenumberAttempts), "");
    EXPECT_EQ(setting(kImportState), "done");
    EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op WHERE state = 'done'"), 1);
  }
}

// The cycle is verify, permute, close out, pull. It runs twice, and the third verification still
// finds 7 instead of 1. With two attempts used up, the round ends as "done" and reports the
// difference instead of trying again.
TEST_F(CloseOutTest, PersistingMismatchesArePermutedTwiceThenClosedWithTheResidual) {
  serverKeepsSevenForA();
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(steps["renumber:verify"], 3);
  EXPECT_EQ(steps["renumber:permute"], 2);
  EXPECT_EQ(runner->finishCalls, 3) << "the close and one per permutation";
  EXPECT_EQ(setting(kRenumberAttempts), "2");
  EXPECT_EQ(r->State, "done");
  EXPECT_EQ(r->StillPending, 0);
  // Three close-outs with 1 filled number each: 1 + 1 + 1 = 3. The report accumulates the counts
  // and does not keep just the last one.
  EXPECT_EQ(r->DisplayIDsFilled, 3) << "the permutations' close-outs add up";
  ASSERT_EQ(r->RenumberMismatch, 1);
  ASSERT_EQ(r->RenumberMismatches.size(), 1u);
  const RenumberMismatch& m = r->RenumberMismatches[0];
  EXPECT_EQ(m.UUID, "a");
  EXPECT_EQ(m.Reason, "number_differs");
  EXPECT_EQ(m.Want, 1);
  EXPECT_EQ(m.Got, 7);
  EXPECT_EQ(m.Root, "L");
  EXPECT_EQ(m.Title, "backup");
  // True because nobody holds 1 any more: a itself moved to 7, so the user could still choose the
  // backup's number.
  EXPECT_TRUE(m.CanUseBackup);
  // The residual reaches the user in the stored report; the working list is gone.
  EXPECT_EQ(storedReport().RenumberMismatches.size(), 1u);
  EXPECT_EQ(setting(kRenumberMismatches), "");
  EXPECT_EQ(setting(kImportState), "done");
}

TEST_F(CloseOutTest, APermutationTakesTheWantedNumberFromItsHolderAndMovesItAboveTheRoot) {
  // Once, the server moves a to 9 and another device's o arrives on a's 1.
  runner->onPull = [this](int n) -> base::Status {
    // Pull 3 is the one that follows the first close-out, after the pre-pull and the push's
    // back-fill. The change thus arrives after the merge and right before the first verification.
    if (n == 3) {
      // a has to leave 1 before o is added, because a number may occur only once under a root.
      MustExec(*live, "UPDATE task_tree SET display_id = 9 WHERE task_uuid = 'a'");
      AddTask(*live, {.uuid = "o", .root = "L", .parent = "L", .depth = 1, .display = 1, .title = "other"});
    }
    return {};
  };
  // Only the first close-out fills a number and so triggers pull 3. The one after the permutation
  // reports 0.
  runner->onFinish = [](int n) { return filled(n == 1 ? 1 : 0); };
  std::vector<RenumberMismatch> first;
  onStep = [&](std::string_view s) -> base::Status {
    // Reads the list while the permutation is under way. By the time Import returns, the round is
    // closed and the setting has been cleared.
    if (s == "renumber:permute") first = storedMismatches();
    return {};
  };
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(first.size(), 1u);
  // The flag describes what the user may choose, and 1 is taken by o. The automatic permutation is
  // not bound by it: it moves the holder away and gives a its 1.
  EXPECT_FALSE(first[0].CanUseBackup);
  EXPECT_EQ(first[0].Blocker, "该编号已被「other」占用（含已删除的任务）");
  EXPECT_EQ(r->State, "done");
  EXPECT_EQ(r->RenumberMismatch, 0);
  EXPECT_EQ(steps["renumber:permute"], 1);
  EXPECT_EQ(number("a"), 1);
  // The 9 that a had does not count towards the highest number, otherwise o would get 10. With a
  // back on 1, the others hold 2 and 3, so o gets 3 + 1 = 4.
  EXPECT_EQ(number("o"), 4) << "above c's 3, the root's highest";
  EXPECT_EQ(runner->cloud.count("o"), 1u) << "the holder is uploaded with its new number";
  // One permutation did run, but the clean verification after it clears the counter, unlike a
  // round closed with a residual, which keeps its 2.
  EXPECT_EQ(setting(kRenumberAttempts), "");
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
}

TEST_F(CloseOutTest, APermutationAbortedInsideItsTransactionLeavesEveryTableAsItWas) {
  serverKeepsSevenForA();
  // The importer's own settings are left out of the comparison, since the round updates its state,
  // list and report between the two dumps.
  const DumpOptions opts{.skipSettings = kImporterKeys};
  std::string before;
  onStep = [&](std::string_view s) -> base::Status {
    // Taken at the first verification only: by then the merge and the pull have changed the
    // tables, and the state to return to is the one right before the permutation.
    if (s == "renumber:verify" && before.empty()) before = DumpAll(*live, opts);
    if (s == "renumber:permute") return base::Fail(base::Error("probe: permute"));
    return {};
  };
  auto r = importer->Import(ctx, restoreArgs());
  // A failed permutation does not fail the import. The restored rows are already committed, so the
  // call succeeds and reports a round that is still "renumbering" and can be resumed.
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->State, "renumbering");
  EXPECT_EQ(steps["renumber:permute"], 1);
  EXPECT_EQ(DumpAll(*live, opts), before);
  EXPECT_EQ(IntegrityCheck(*live), "ok");
  EXPECT_EQ(number("a"), 7);
  EXPECT_EQ(setting(kImportState), "renumbering");
  // The attempt is not counted when its transaction is rolled back, so an interruption does not
  // use up one of the two permutations.
  EXPECT_EQ(setting(kRenumberAttempts), "");
  ASSERT_EQ(storedMismatches().size(), 1u) << "the verification's list stays for the user";
  EXPECT_EQ(storedMismatches()[0].UUID, "a");

  // Taken up again: the permutation now commits, and the counter goes on from 0.
  onStep = {};
  // Cleared so that the 2 below counts the resumed run alone, without the aborted permutation.
  steps.clear();
  ASSERT_TRUE(importer->ResumeRenumberRound(ctx).has_value());
  EXPECT_EQ(steps["renumber:permute"], 2);
  EXPECT_EQ(setting(kRenumberAttempts), "2");
  EXPECT_EQ(setting(kImportState), "done");
}

TEST_F(CloseOutTest, ABackupGoneAfterARestartParksTheRound) {
  // Cuts the round off at its close-out. The merge is committed by then and the stored state is
  // "renumbering", but Import itself returns the error.
  onStep = [](std::string_view s) -> base::Status {
    return s == "renumber:close" ? base::Status(base::Fail(base::Error("cut"))) : base::Status{};
  };
  ASSERT_FALSE(importer->Import(ctx, restoreArgs()).has_value());
  ASSERT_EQ(setting(kImportState), "renumbering");
  // A restart loses the plan in memory, and the backup has been removed since.
  onStep = {};
  importer = newImporter();
  // The test's own connection is closed before the files go. The -wal and -shm files are removed
  // too, and a missing one is no error for std::filesystem::remove.
  offline.reset();
  for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(dir.file("offline.db") + side);

  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->State, "renumbering");
  EXPECT_EQ(r->RenumberMismatch, 1);
  EXPECT_EQ(r->StillPending, 0);
  ASSERT_EQ(r->RenumberMismatches.size(), 1u);
  const RenumberMismatch& m = r->RenumberMismatches[0];
  // A marker and not a task: one entry stands for the whole round, because without the backup
  // there is no wanted number to compare any row with. That is also why Want is empty and the
  // backup cannot be chosen.
  EXPECT_EQ(m.UUID, "backup:unavailable");
  EXPECT_EQ(m.Reason, "backup_unavailable");
  EXPECT_EQ(m.Title, "备份文件已不在设备上，编号无法核对");
  EXPECT_TRUE(m.Blocker.starts_with("编号核对取不到备份: ")) << m.Blocker;
  EXPECT_FALSE(m.Want.has_value());
  EXPECT_FALSE(m.CanUseBackup);
  // The same count that two permutations leave behind, though none ran here. The round does not
  // close itself as "done", since its numbers were never checked.
  EXPECT_EQ(setting(kRenumberAttempts), "2");
  EXPECT_EQ(setting(kImportState), "renumbering");
  ASSERT_EQ(storedMismatches().size(), 1u);
  EXPECT_EQ(storedMismatches()[0].Reason, "backup_unavailable");

  // Parked: no automatic retry reaches the server.
  const int calls = runner->finishCalls;
  // Resuming a parked round succeeds without doing anything, and doing it twice shows that the
  // first resume does not release it.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(importer->ResumeRenumberRound(ctx).has_value());
  EXPECT_EQ(runner->finishCalls, calls);
  EXPECT_EQ(setting(kImportState), "renumbering");
}

TEST_F(CloseOutTest, AfterARestartTheCloseOutReadsTheBackupAgainAndClosesItsJournal) {
  onStep = [](std::string_view s) -> base::Status {
    return s == "renumber:close" ? base::Status(base::Fail(base::Error("cut"))) : base::Status{};
  };
  ASSERT_FALSE(importer->Import(ctx, restoreArgs()).has_value());
  onStep = {};
  importer = newImporter();
  // The server moved b meanwhile; the backup file says 2.
  MustExec(*live, "UPDATE task_tree SET display_id = 8 WHERE task_uuid = 'b'");
  // The new importer has no plan, so it takes the wanted numbers from the backup file: b should be
  // 2 and is 8. Since 2 is free and no script brings the 8 back, one permutation settles it.
  ASSERT_TRUE(importer->ResumeRenumberRound(ctx).has_value());
  EXPECT_TRUE(runner->finishedRoots.empty()) << "the plan's roots are gone with the restart";
  EXPECT_EQ(steps["renumber:permute"], 1);
  EXPECT_EQ(number("b"), 2);
  EXPECT_EQ(setting(kImportState), "done");
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM restore_op WHERE state = 'done'"), 1)
      << "the round is named by its snapshot, not by the start lost in memory";
  const ImportReport done = storedReport();
  EXPECT_EQ(done.State, "done");
  EXPECT_EQ(done.RenumberMismatch, 0);
  EXPECT_EQ(done.SoftDeleted, 0);
  EXPECT_GT(done.BackupMTimeMS, 0) << "seeded from the merge-time report";
}

// Repairs from the server outlive a failed round in a setting keyed by task. The first close-out
// stores b as 3 and zz as 5; after the resume the second one overrides b with 8 and leaves zz at
// 5.
TEST_F(CloseOutTest, RepairsOfEveryCloseOutAreMergedSortedAndComparedWithThePlan) {
  runner->onFinish = [](int n) -> base::Result<cloud::RenumberFinishResponse> {
    cloud::RenumberFinishResponse r;
    if (n == 1) {
      // Given out of order on purpose: the stored text must come out sorted by task_uuid, with b
      // before zz.
      r.repairs = {{"zz", 5}, {"b", 3}};
      // A count above 0 is needed to reach pull 3, the one scripted to fail.
      r.display_ids_filled = 1;
    } else {
      r.repairs = {{"b", 8}};
    }
    return r;
  };
  // The pull after the first close-out fails: the round stays "renumbering".
  runner->onPull = [](int n) -> base::Status {
    return n == 3 ? base::Status(base::Fail(base::Error("无法连接服务端"))) : base::Status{};
  };
  auto r = importer->Import(ctx, restoreArgs());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->State, "renumbering");
  EXPECT_EQ(setting(kRenumberRepairs), R"([{"display_id":3,"task_uuid":"b"},{"display_id":5,"task_uuid":"zz"}])");

  std::string merged;
  onStep = [&](std::string_view s) -> base::Status {
    // Captured at the verification because closing the round clears the setting.
    if (s == "renumber:verify") merged = setting(kRenumberRepairs);
    return {};
  };
  ASSERT_TRUE(importer->ResumeRenumberRound(ctx).has_value());
  EXPECT_EQ(merged, R"([{"display_id":8,"task_uuid":"b"},{"display_id":5,"task_uuid":"zz"}])");
  // b's repair differs from its backup number and nothing can be permuted:
  // closed at once with the residual.
  EXPECT_EQ(steps["renumber:permute"], 0);
  EXPECT_EQ(setting(kImportState), "done");
  EXPECT_EQ(setting(kRenumberRepairs), "");
  EXPECT_EQ(setting(kRenumberAttempts), "");
  const ImportReport done = storedReport();
  // Only b is reported. zz was repaired as well, but the backup has no such task and hence no
  // number it could differ from.
  ASSERT_EQ(done.RenumberMismatches.size(), 1u);
  EXPECT_EQ(done.RenumberMismatches[0].UUID, "b");
  EXPECT_EQ(done.RenumberMismatches[0].Reason, "repair_conflicts");
  EXPECT_EQ(done.RenumberMismatches[0].Want, 2);
  // Got carries the repaired number from the server's answer. No script changed the live row,
  // which is why this conflict would go unnoticed if only the table were compared.
  EXPECT_EQ(done.RenumberMismatches[0].Got, 8);
}

// Any state but "renumbering" makes the resume a successful no-op: the server is not called and
// the state is not rewritten.
TEST_F(CloseOutTest, OnlyARoundStillRenumberingIsResumed) {
  for (const char* state : {"", "idle", "done"}) {
    SetSetting(*live, std::string(kImportState), state);
    ASSERT_TRUE(importer->ResumeRenumberRound(ctx).has_value()) << state;
    EXPECT_EQ(runner->finishCalls, 0) << state;
    EXPECT_EQ(setting(kImportState), state);
  }
}

// One verification over every kind of row, taken up from a stored round (no
// plan in memory, so the backup file gives the wanted numbers).
TEST_F(RenumberFixture, TheVerificationComparesEveryRowTheBackupKnows) {
  for (auto* db : {live.get(), offline.get()}) AddTask(*db, {.uuid = "L", .created = 1});
  struct Row {
    std::string uuid;
    // Separates a task the backup lacks (u1, g1) from one it has without a number (n1, d1, d2);
    // backup is nullopt for both kinds.
    bool inBackup;
    std::optional<int64_t> backup, here;
    // Applied to the live row only. The backup's copy stays alive, so these are tasks deleted on
    // this device.
    std::optional<int64_t> deleted = std::nullopt;
    std::string title = "t";
  };
  const std::vector<Row> rows = {
      {"e1", true, 1, 1},                           // right, but repaired to 12 below
      {"m1", true, 2, 2},                           // right number, minted offline
      {"n1", true, std::nullopt, 3},                // the backup gave none
      {"d1", true, std::nullopt, std::nullopt, 9},  // deleted, no number on either side
      {"d2", true, std::nullopt, 5, 9},             // deleted, keeps the number it was given
      {"u1", false, std::nullopt, 6},               // the backup does not know it
      {"h1", true, 7, 8},                           // its 7 held by a deleted task
      {"g1", false, std::nullopt, 7, 9, "gone"},
      {"r1", true, 9, 10},             // the user decided 10
      {"p1", true, 11, 11},            // repaired to its own number
      {"x1", true, 14, std::nullopt},  // no number, 14 free
  };
  for (const Row& r : rows) {
    if (r.inBackup) AddTask(*offline, {.uuid = r.uuid, .root = "L", .parent = "L", .depth = 1, .display = r.backup});
    AddTask(*live, {.uuid = r.uuid,
                    .root = "L",
                    .parent = "L",
                    .depth = 1,
                    .display = r.here,
                    .deleted = r.deleted,
                    .title = r.title});
  }
  // Marks m1 as numbered offline. It is reported even though its 2 equals the backup's 2.
  MustExec(*live, "UPDATE task_tree SET did_offline = 1 WHERE task_uuid = 'm1'");
  // t1: only its numbering row is left here.
  AddTask(*offline, {.uuid = "t1", .root = "L", .parent = "L", .depth = 1, .display = 13});
  // A numbering row without a row in tasks. Its 13 matches the backup, yet it must be reported as
  // not alive.
  MustExec(*live,
           "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
           "VALUES ('t1', 't1', 'L', 'L', 1, 13)");
  (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  // Writes by hand what an interrupted restore leaves in the settings: the state, the backup's
  // path, the numbers the user decided and the server's repairs. The resume depends on these
  // alone.
  SetSetting(*live, std::string(kImportState), "renumbering");
  SetSetting(*live, std::string(kImportSourcePath), importSourceKey(dir.file("offline.db")));
  SetSetting(*live, std::string(kRenumberResolved), R"({"r1":10})");
  SetSetting(*live, std::string(kRenumberRepairs),
             R"([{"task_uuid":"p1","display_id":11},{"task_uuid":"e1","display_id":12}])");

  ASSERT_TRUE(importer->ResumeRenumberRound(ctx).has_value());
  // Nothing was journalled, so nothing can be permuted: closed with the residual.
  EXPECT_EQ(setting(kImportState), "done");
  std::map<std::string, RenumberMismatch> got;
  for (const auto& m : storedReport().RenumberMismatches) got[m.UUID] = m;
  std::set<std::string> uuids;
  for (const auto& [uuid, m] : got) uuids.insert(uuid);
  // Compares the whole set, so a superfluous entry fails as well. Left out are n1 and d1 to u1,
  // where the backup wants no number, g1, which it does not know, r1, whose 10 was the user's
  // decision, and p1, whose repair agrees with its 11.
  EXPECT_EQ(uuids, (std::set<std::string>{"e1", "h1", "m1", "t1", "x1"}));
  struct Want {
    std::string uuid, reason;
    std::optional<int64_t> want, got;
    bool canUse;
    std::string blocker;
  };
  // For e1 the live row still has the wanted 1, and Got is the repair's 12. For h1 the holder of 7
  // is deleted but still occupies it. Only x1 can take its backup number: it has none and 14 is
  // free.
  for (const Want& w : std::vector<Want>{
           {"e1", "repair_conflicts", 1, 12, false, "服务端重号修复把这个号改掉了，可以再裁一轮"},
           {"m1", "offline_minted", 2, 2, false, "这一行是本机离线时铸的号，选编号解决不了"},
           {"h1", "number_differs", 7, 8, false, "该编号已被「gone」占用（含已删除的任务）"},
           {"t1", "not_alive", 13, 13, false, "这一行本地已不存在（只剩编号记录），选编号解决不了"},
           {"x1", "no_number", 14, std::nullopt, true, ""},
       }) {
    SCOPED_TRACE(w.uuid);
    const RenumberMismatch& m = got[w.uuid];
    EXPECT_EQ(m.Reason, w.reason);
    EXPECT_EQ(m.Want, w.want);
    EXPECT_EQ(m.Got, w.got);
    EXPECT_EQ(m.CanUseBackup, w.canUse);
    EXPECT_EQ(m.Blocker, w.blocker);
    EXPECT_EQ(m.Root, "L");
  }

  // No plan and no source path: the round parks with the reason in the entry.
  SetSetting(*live, std::string(kImportState), "renumbering");
  SetSetting(*live, std::string(kImportSourcePath), "");
  ASSERT_TRUE(importer->ResumeRenumberRound(ctx).has_value());
  ASSERT_EQ(storedMismatches().size(), 1u);
  EXPECT_EQ(storedMismatches()[0].Blocker, "编号核对取不到备份: 设置里没有备份源路径（offline_import_source_path）");
}

// The user's decisions over a stored list: root L holds f (its highest
// number), x and y without numbers, and m whose number was minted offline.
// The backup gives x and y the wanted numbers of each case.
class ResolveTest : public RenumberFixture {
 protected:
  // New files for the next case of a table.
  void fresh() {
    // The importer goes first, as it points into the runner, and the databases are closed before
    // their files are deleted. The directory itself stays; SetUp() then opens new databases in it.
    importer.reset();
    runner.reset();
    live.reset();
    offline.reset();
    for (const auto& name : dir.names()) std::filesystem::remove_all(dir.path() / name);
    SetUp();
  }

  // Sets up a round that waits for the user, without running a restore. highest is the number of f
  // and decides where "current" starts counting; wantX and wantY are what the backup and the
  // stored list say for x and y.
  void build(int64_t highest, int64_t wantX, int64_t wantY) {
    for (auto* db : {live.get(), offline.get()}) {
      AddTask(*db, {.uuid = "L", .created = 1});
      AddTask(*db, {.uuid = "f", .root = "L", .parent = "L", .depth = 1, .display = highest, .title = "filler"});
    }
    AddTask(*live, {.uuid = "x", .root = "L", .parent = "L", .depth = 1});
    AddTask(*live, {.uuid = "y", .root = "L", .parent = "L", .depth = 1});
    // w exists on the live side only and gets no journal row, so a decision about it must be
    // refused although its list entry claims the backup number is usable.
    AddTask(*live, {.uuid = "w", .root = "L", .parent = "L", .depth = 1});
    AddTask(*offline, {.uuid = "x", .root = "L", .parent = "L", .depth = 1, .display = wantX});
    // The backup's index allows a number once per root; a case where both want
    // one number is refused before the backup is read.
    AddTask(*offline, {.uuid = "y",
                       .root = "L",
                       .parent = "L",
                       .depth = 1,
                       .display = wantY == wantX ? std::nullopt : std::optional<int64_t>(wantY)});
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    // Decisions may only change rows recorded in the restore's journal, because the undo could not
    // bring back others. f, x and y are recorded.
    MustExec(*live, "INSERT INTO restore_op (op_uuid, started_ms, state) VALUES ('op', 1, 'done')");
    for (const char* uuid : {"f", "x", "y"})
      MustExec(*live,
               "INSERT INTO restore_op_row (op_uuid, table_name, row_key, action, before_json) "
               "VALUES ('op', 'task_tree', ?, 'update', '{}')",
               {uuid});
    auto entry = [](std::string uuid, std::optional<int64_t> want, std::string reason, bool canUse) {
      RenumberMismatch m;
      m.UUID = std::move(uuid);
      m.Root = "L";
      m.Want = want;
      m.Reason = std::move(reason);
      m.CanUseBackup = canUse;
      if (!canUse) m.Blocker = "这一行是本机离线时铸的号，选编号解决不了";
      return m;
    };
    const std::vector<RenumberMismatch> list = {entry("x", wantX, "no_number", true),
                                                entry("y", wantY, "no_number", true),
                                                entry("w", 4, "no_number", true),  // never journalled
                                                entry("m", 6, "offline_minted", false)};
    SetSetting(*live, std::string(kRenumberMismatches), model::ToJsonText(list));
    SetSetting(*live, std::string(kImportState), "renumbering");
    SetSetting(*live, std::string(kImportSourcePath), importSourceKey(dir.file("offline.db")));
  }
};

// A request is accepted or refused as a whole. In the first case the decision for x is valid, but
// the unknown uuid beside it keeps x from being written too.
TEST_F(ResolveTest, DecisionsAreValidatedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    int64_t highest, wantX, wantY;
    std::vector<RenumberResolution> resolutions;
    std::string error;  // empty: accepted
    // The numbers expected afterwards, compared only when the request is accepted.
    std::optional<int64_t> x, y;
  };
  const std::vector<Case> cases = {
      {"unknown uuid", 9, 3, 4, {{"x", "backup"}, {"nope", "backup"}}, "uuid=nope 不在待处理清单里"},
      {"decision is case-sensitive",
       9,
       3,
       4,
       {{"x", "Backup"}},
       R"(uuid=x 的 decision="Backup" 不认识（只接受 backup / current）)"},
      {"unresolvable entry",
       9,
       3,
       4,
       {{"m", "current"}},
       "uuid=m 的不一致不能靠选编号解决（offline_minted）：这一行是本机离线时铸的号，选编号解决不了"},
      {"not in the undo point", 9, 3, 4, {{"w", "backup"}}, "uuid=w 不在本轮恢复的回滚点里，不能改号"},
      {"one number chosen twice", 9, 3, 3, {{"x", "backup"}, {"y", "backup"}}, "uuid=x 与 uuid=y 都选了编号 3"},
      {"current takes the next free numbers", 9, 3, 4, {{"x", "current"}, {"y", "current"}}, "", 10, 11},
      {"current steps over a backup choice", 11, 12, 4, {{"x", "backup"}, {"y", "current"}}, "", 12, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    build(c.highest, c.wantX, c.wantY);
    // Dumped without exclusions, unlike in the close-out tests: a refused request must not touch
    // even the importer's own settings.
    const std::string before = DumpAll(*live);
    auto r = importer->ResolveRenumber(ctx, {c.resolutions, true});
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(DumpAll(*live), before);
      EXPECT_EQ(runner->pushRuns, 0);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // "current" continues above the root's highest number: with f on 9, x gets 10 and y gets 11.
    // Backup choices are reserved first: with f on 11 and x choosing 12, y passes over 12 and gets
    // 13.
    EXPECT_EQ(number("x"), c.x);
    EXPECT_EQ(number("y"), c.y);
    EXPECT_EQ(r->Resolved, 2);
    EXPECT_EQ(r->StillPending, 0);
    EXPECT_EQ(runner->cloud.count("x") + runner->cloud.count("y"), 2u) << "pushed";
    // The decided numbers count as right; the minted entry is no
    // verification's and stays, accepted.
    EXPECT_TRUE(r->Done);
    // Of the four entries, x and y are settled and w drops out because the backup does not know
    // it. Only m is left, and the acceptance flag lets the round finish with it.
    EXPECT_EQ(r->Remaining, 1);
    EXPECT_EQ(setting(kImportState), "done");
    EXPECT_EQ(storedReport().RenumberMismatch, 1);
  }
}

TEST_F(ResolveTest, WithoutAcceptanceOnlyUnresolvableEntriesKeepTheRoundOpen) {
  build(9, 3, 4);
  auto r = importer->ResolveRenumber(ctx, {{{"x", "backup"}, {"y", "backup"}}, false});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_FALSE(r->Done);
  EXPECT_EQ(number("x"), 3);
  EXPECT_EQ(number("y"), 4);
  EXPECT_EQ(r->Remaining, 1);
  EXPECT_EQ(setting(kImportState), "renumbering");
  // The decisions are kept with the open round, so that a later verification takes these numbers
  // as right even where the backup says otherwise.
  EXPECT_EQ(setting(kRenumberResolved), R"({"x":3,"y":4})");
  ASSERT_EQ(storedMismatches().size(), 1u) << "the minted entry is carried over";
  EXPECT_EQ(storedMismatches()[0].UUID, "m");

  // Accepting them later with nothing to decide finishes the round.
  auto accepted = importer->ResolveRenumber(ctx, {{}, true});
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
  EXPECT_TRUE(accepted->Done);
  EXPECT_EQ(accepted->Resolved, 0);
  EXPECT_EQ(setting(kImportState), "done");

  // After the round closed there is nothing left to decide.
  auto after = importer->ResolveRenumber(ctx, {{}, true});
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().message(), "没有待处理的不一致");
}

TEST_F(ResolveTest, AResolutionAbortedInsideItsTransactionLeavesEveryTableAsItWas) {
  build(9, 3, 4);
  // Every setting is part of this comparison: the state, the list and the decided numbers must
  // roll back together with the rows.
  const std::string before = DumpAll(*live);
  onStep = [](std::string_view s) -> base::Status {
    return s == "renumber:resolve" ? base::Status(base::Fail(base::Error("probe: resolve"))) : base::Status{};
  };
  auto r = importer->ResolveRenumber(ctx, {{{"x", "current"}, {"y", "backup"}}, true});
  // Here the error reaches the caller, whereas a permutation that fails during an import is only
  // reported as a round still open.
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("probe: resolve"), std::string::npos) << r.error().message();
  EXPECT_EQ(DumpAll(*live), before);
  EXPECT_EQ(IntegrityCheck(*live), "ok");
  EXPECT_EQ(setting(kImportState), "renumbering");
}

// The stored list can be out of date: it still says x may take 3. The number is therefore checked
// against the live rows when the decision is applied, and the user gets a refusal instead of o
// being moved, as a permutation would do.
TEST_F(ResolveTest, ANumberTakenMeanwhileIsAConflictForTheUser) {
  build(9, 3, 4);
  // Another device's task took 3 after the verification.
  AddTask(*live, {.uuid = "o", .root = "L", .parent = "L", .depth = 1, .display = 3, .title = "other"});
  const std::string before = DumpAll(*live);
  auto r = importer->ResolveRenumber(ctx, {{{"x", "backup"}}, true});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "编号 3 在根 L 下已被另一行占用（可能来自另一端或不在本次清单里），请换个选择，或稍后重试");
  EXPECT_EQ(DumpAll(*live), before);
}

}  // namespace
}  // namespace vostrel::service
