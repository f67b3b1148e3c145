// The offline importer: one round of bringing another database file into the
// live one (preview, snapshot, pre-pull, plan, merge in one transaction with
// its self-check, push in two segments until the server is quiet, finish),
// with the round's progress kept in settings so that a round cut off by a
// pause, the network or a restart resumes where it stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/model/json.h"
#include "core/repository/sqlite/db/db.h"
#include "core/service/offline/merge_apply.h"
#include "core/service/offline/merge_plan.h"
#include "core/service/offline/restore_renumber.h"
#include "core/service/offline/restore_rollback.h"
#include "core/service/ports.h"
#include "core/sync/sync_service.h"

namespace vostrel::sqlite {
class OfflineSource;
}

namespace vostrel::service {

// The importer's view of the sync engine: one sync run with options.
class ImportSyncRunner {
 public:
  virtual ~ImportSyncRunner() = default;
  [[nodiscard]] virtual base::Result<sync::SyncResult> RunSync(const base::Ctx& ctx, const sync::SyncOptions& opts) = 0;
  // Asks the server to settle the display numbers of the roots.
  [[nodiscard]] virtual base::Result<cloud::RenumberFinishResponse> RenumberFinish(
      const base::Ctx& ctx, const std::vector<std::string>& roots) {
    (void)ctx;
    (void)roots;
    return base::Fail(base::Error("sync service unavailable"));
  }
};

// What a compaction after a restore removed, and the file size around it.
struct CompactReport {
  int64_t TasksDeleted = 0;
  int64_t RowsDeleted = 0;
  int64_t BytesBefore = 0;
  int64_t BytesAfter = 0;
};

struct ImportReport {
  std::string State;
  int64_t SourceTasks = 0;
  int64_t OnlineTasks = 0;
  int64_t NewUpload = 0;
  int64_t ConflictLocal = 0;
  int64_t ConflictCloud = 0;
  int64_t SkippedDeleted = 0;
  int64_t SameUUID = 0;
  int64_t SameUUIDChanged = 0;
  int64_t Pushed = 0;
  int64_t Pulled = 0;
  int64_t Renumbered = 0;
  int64_t MaterializedTombstones = 0;
  int64_t PushTotal = 0;
  bool PullTruncated = false;
  int64_t PrePullSeq = 0;
  int64_t StillPending = 0;
  bool LocalOnly = false;
  int64_t Restored = 0;
  int64_t Revived = 0;
  int64_t SoftDeleted = 0;
  int64_t DeletedAfterBackup = 0;
  int64_t ChildRowsToDelete = 0;
  int64_t TagsToDelete = 0;
  int64_t LocalPendingAtRisk = 0;
  int64_t BackupMTimeMS = 0;
  int64_t PushRejected = 0;
  int64_t OrphansRepaired = 0;
  int64_t RenumberMismatch = 0;
  std::vector<service::RenumberMismatch> RenumberMismatches;
  int64_t DisplayIDsFilled = 0;
  int64_t TombstonesCleared = 0;
  int64_t DuplicatesRepaired = 0;
  std::optional<CompactReport> Compact;
};
void to_json(model::OJson& j, const ImportReport& r);
void from_json(const model::Json& j, ImportReport& r);

struct ImportProgress {
  std::string State;
  std::string Origin;
  int64_t Total = 0;
  int64_t Done = 0;
  int64_t StillPending = 0;
};
void to_json(model::OJson& j, const ImportProgress& p);

// Settings keys of a round.
inline constexpr std::string_view kImportState = "offline_import_state";
inline constexpr std::string_view kImportOrigin = "offline_import_origin";
inline constexpr std::string_view kImportSourcePath = "offline_import_source_path";
inline constexpr std::string_view kRestoreMode = "offline_restore_mode";
inline constexpr std::string_view kImportReportKey = "offline_import_report";
inline constexpr std::string_view kImportedAt = "offline_imported_at";
inline constexpr std::string_view kImportActivity = "offline_import_activity_ms";
inline constexpr std::string_view kImportPendingRoots = "offline_import_pending_roots";
inline constexpr std::string_view kImportTotalInbox = "offline_import_total_inbox";
inline constexpr std::string_view kImportTotalRest = "offline_import_total_rest";
inline constexpr std::string_view kRenumberAttempts = "offline_import_renumber_attempts";
inline constexpr std::string_view kRenumberRepairs = "offline_import_renumber_repairs";
inline constexpr std::string_view kRenumberMismatches = "offline_import_renumber_mismatches";
inline constexpr std::string_view kRenumberResolved = "offline_import_renumber_resolved";

class OfflineImporter {
 public:
  OfflineImporter(std::shared_ptr<sqlite::Db> db, std::string dbPath, std::shared_ptr<SettingStore> settings,
                  ImportSyncRunner* runner);

  void SetCloudGate(std::function<bool(const base::Ctx&)> gate) { cloudGate_ = std::move(gate); }
  // Where private copies of other files go (the main database's temporary
  // folder); the system's when empty.
  void SetCopyRoot(std::string dir) { copyRoot_ = std::move(dir); }
  // Tests only: called with each step's name; its error aborts the round there.
  void SetStepProbe(StepProbe probe) { probe_ = std::move(probe); }

  [[nodiscard]] base::Result<ImportReport> Import(const base::Ctx& ctx, ImportArgs args);
  void RequestPause() { pauseRequested_.store(true); }
  [[nodiscard]] base::Result<ImportProgress> Progress(const base::Ctx& ctx);

  // What a restore from the backup would do, written nowhere.
  [[nodiscard]] base::Result<ImportReport> EstimateRestore(const base::Ctx& ctx, const std::string& path,
                                                           std::string_view primary);
  // Undoing the latest restore: what it would do, and doing it.
  [[nodiscard]] base::Result<RestoreRollbackInfo> RollbackInfo(const base::Ctx& ctx);
  // A report comes back whenever the local undo was committed, with or without an error.
  struct RollbackOutcome {
    std::optional<RestoreRollbackReport> report;
    std::optional<base::Error> error;
  };
  [[nodiscard]] RollbackOutcome RollbackRestore(const base::Ctx& ctx);

  // Takes up a restore's number close-out that stopped in "renumbering";
  // nothing to do otherwise, and a close-out parked because the backup could
  // not be read stays parked.
  [[nodiscard]] base::Status ResumeRenumberRound(const base::Ctx& ctx);
  // The user's decisions for the numbers that still differ: validated, written
  // in one transaction, pushed, closed out with the server and verified again;
  // the restore ends "done" when nothing a decision could settle is left.
  [[nodiscard]] base::Result<ResolveRenumberResult> ResolveRenumber(const base::Ctx& ctx,
                                                                    const ResolveRenumberArgs& args);

  // The time of the last finished import round (0 when none).
  [[nodiscard]] base::Result<int64_t> ReadImportedAt(const base::Ctx& ctx);

 private:
  using Copy = std::unique_ptr<sqlite::OfflineSource>;
  struct PlanAndReport {
    MergePlan plan;
    ImportReport report;
  };

  base::Result<std::string> settingValue(const base::Ctx& ctx, std::string_view key);
  base::Status setSetting(const base::Ctx& ctx, std::string_view key, std::string_view value);
  base::Status setImportState(const base::Ctx& ctx, std::string_view state);
  void touchActivity(const base::Ctx& ctx);
  base::Result<Copy> openCopy(const base::Ctx& ctx, const std::string& path);

  base::Result<ImportReport> preview(const base::Ctx& ctx, const ImportArgs& args);
  base::Result<ImportReport> runFromScratch(const base::Ctx& ctx, const ImportArgs& args);
  base::Result<bool> abandonForNewSource(const base::Ctx& ctx, const ImportArgs& args, const std::string& state);
  base::Result<ImportReport> resume(const base::Ctx& ctx, const ImportArgs& args, const std::string& state);
  base::Result<ImportReport> resumePush(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                        const std::string& state, bool restore);
  base::Result<ImportReport> mergeAndPush(const base::Ctx& ctx, sqlite::OfflineSource& copy, const ImportArgs& args);
  base::Result<PlanAndReport> buildPlanAndReport(const base::Ctx& ctx, sqlite::OfflineSource& copy,
                                                 const ImportArgs& args);
  base::Status snapshotTarget(const base::Ctx& ctx);
  [[nodiscard]] std::string roundSnapshotPath() const;
  // Whether this round's restore merge has committed (its journal op is pushing).
  base::Result<bool> restoreMergeCommitted(const base::Ctx& ctx);
  [[nodiscard]] base::Status probe(std::string_view step) const;
  base::Status writeRoundSettings(const base::Ctx& ctx, const ImportArgs& args);
  base::Status clearImportBookkeeping(const base::Ctx& ctx);
  base::Result<std::optional<std::vector<std::string>>> pendingRoots(const base::Ctx& ctx);
  void seedResumeReport(const base::Ctx& ctx, ImportReport& report);

  base::Result<ImportReport> pushRemaining(const base::Ctx& ctx, const std::vector<std::string>& other,
                                           ImportReport report, const std::string& resumeState, bool restore);
  struct PushOutcome {
    int64_t pushed = 0;
    bool stoppedEarly = false;
  };
  base::Result<PushOutcome> pushUntilQuiet(const base::Ctx& ctx);
  ImportReport stopIncomplete(const base::Ctx& ctx, ImportReport report, std::string_view state);
  base::Result<ImportReport> finishImport(const base::Ctx& ctx, ImportReport report, bool restore);
  base::Result<int64_t> restampPending(const base::Ctx& ctx);
  struct RenumberTotals {
    int64_t tombstonesCleared = 0;
    int64_t duplicatesRepaired = 0;
    int64_t displayIDsFilled = 0;
  };
  base::Result<RenumberTotals> finishRenumber(const base::Ctx& ctx, const std::vector<std::string>& roots,
                                              std::string_view caller);
  base::Result<std::vector<cloud::RenumberRepair>> mergeRenumberRepairs(const base::Ctx& ctx,
                                                                        const std::vector<cloud::RenumberRepair>& add);
  base::Result<std::vector<cloud::RenumberRepair>> loadRenumberRepairs(const base::Ctx& ctx);
  void closeRestoreJournal(const base::Ctx& ctx);

  // The number close-out after a restore's push, and its parts.
  base::Result<ImportReport> finalizeRenumber(const base::Ctx& ctx, ImportReport report, bool restore);
  base::Result<int64_t> verifyRenumber(const base::Ctx& ctx);
  base::Result<WantedDisplayIDs> loadBackupDisplayIDs(const base::Ctx& ctx);
  base::Result<WantedDisplayIDs> readDisplayIDs(const base::Ctx& ctx, const std::string& path);
  int64_t renumberAttempts(const base::Ctx& ctx);
  base::Status setRenumberAttempts(const base::Ctx& ctx, int64_t n);
  base::Status saveRenumberMismatches(const base::Ctx& ctx, const std::vector<RenumberMismatch>& list);
  base::Result<std::vector<RenumberMismatch>> loadRenumberMismatches(const base::Ctx& ctx);
  base::Status saveRenumberResolved(const base::Ctx& ctx, const std::map<std::string, int64_t>& decided);
  base::Result<std::map<std::string, int64_t>> loadRenumberResolved(const base::Ctx& ctx);
  struct PermutationRound {
    bool ran = false;
    std::optional<ImportReport> report;
    std::optional<base::Error> error;
  };
  PermutationRound runRenumberPermutationRound(const base::Ctx& ctx);
  struct PermutationCounts {
    int64_t targets = 0;
    int64_t occupants = 0;
  };
  base::Result<PermutationCounts> restoreRenumberPermutation(const base::Ctx& ctx);
  using TakenNumbers = std::set<std::pair<std::string, int64_t>>;
  base::Result<int64_t> currentOrNextDisplay(const base::Ctx& ctx, const std::string& uuid,
                                             std::map<std::string, int64_t>& next, TakenNumbers& taken);
  base::Result<ResolveRenumberResult> resolveRenumberWithEmptyList(const base::Ctx& ctx,
                                                                   const ResolveRenumberArgs& args);
  base::Result<ResolveRenumberResult> pushAndFinalizeRenumber(const base::Ctx& ctx,
                                                              const std::vector<RenumberMismatch>& loaded,
                                                              int64_t resolved, bool accept);
  // Removes synced task tombstones with their child rows, journalled, then VACUUM.
  base::Result<std::optional<CompactReport>> compactAfterRestore(const base::Ctx& ctx);

  std::shared_ptr<sqlite::Db> db_;
  std::string dbPath_;
  std::shared_ptr<SettingStore> settings_;
  ImportSyncRunner* runner_;
  std::string copyRoot_;
  int64_t roundStartMS_ = 0;
  std::function<bool(const base::Ctx&)> cloudGate_;
  bool localOnly_ = false;
  std::atomic<bool> pauseRequested_{false};
  bool restoreRound_ = false;
  int restampRounds_ = 0;
  int64_t pushRejected_ = 0;
  bool renumberDisplay_ = false;
  StepProbe probe_;
  std::vector<cloud::RenumberRepair> renumberRepairs_;
  // The restore plan's numbers and roots; empty after a restart.
  WantedDisplayIDs displayIDs_;
  std::vector<std::string> displayRoots_;
  std::vector<RenumberMismatch> renumberMismatches_;
};

// The import method's arguments: tier names ("tasks", "comments",
// "changelogs" or "all" alone, "tasks" required) and the origin ("" is
// "migrate"; "migrate" or "restore").
[[nodiscard]] base::Result<TierSet> parseTiers(const std::vector<std::string>& names);
[[nodiscard]] base::Result<std::string> parseOrigin(std::string_view origin);

// The pull of a round: pull only, no root bootstrap, 50 pages, a restore run.
[[nodiscard]] sync::SyncOptions importPullOptions();
// The importer's settings written with plain SQL, upserted on the executor given.
[[nodiscard]] base::Status upsertSettingTx(const base::Ctx& ctx, sqlite::Executor& tx, std::string_view key,
                                           std::string_view value);
// Such a setting read back with plain SQL: "" when the row is missing.
[[nodiscard]] base::Result<std::string> readSettingSQL(const base::Ctx& ctx, sqlite::Executor& db,
                                                       std::string_view key);

// Helpers of the round, shared with the tests.
[[nodiscard]] std::string importSourceKey(const std::string& path);
[[nodiscard]] std::vector<std::string> importSnapshotPaths(const std::string& dbPath);
[[nodiscard]] std::optional<int64_t> roundStartFromSnapshots(const std::string& dbPath);
[[nodiscard]] ImportReport reportOf(const MergePlan& plan, const sync::SyncResult* prePull);
[[nodiscard]] int64_t CountOnlineTasks(const base::Ctx& ctx, sqlite::Executor& db);
[[nodiscard]] base::Result<int64_t> countPendingTasks(const base::Ctx& ctx, sqlite::Executor& db);
[[nodiscard]] int64_t backupMTimeMS(const std::string& path);
// The merged tree's checks inside the merge transaction; the first failure.
[[nodiscard]] base::Status selfCheck(const base::Ctx& ctx, sqlite::Executor& tx,
                                     const std::vector<std::string>& insertedTasks);

}  // namespace vostrel::service
