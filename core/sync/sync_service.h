// The sync engine: one object per core instance that uploads what is pending
// locally to the cloud server and applies what the server settled. This
// header holds the run's options and result, the engine object and its push
// stage; the run that joins push and pull lives beside it.
//
//   sync::SyncService svc(tasks, users, settings, transport);
//   svc.SetTagRepository(tags);
//   svc.SetProgressEmitter(ctx, [](const base::Ctx&, std::string_view event, const model::OJson& p) { ... });
//   sync::SyncResult res = sync::NewSyncResult();
//   auto st = svc.push(ctx, ownerUUID, res, opts);
//
// The engine's clock, its retry wait and its emitter belong to the object, so
// several engines (devices) can live in one process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cloud/sync_records.h"
#include "core/cloud/transport.h"
#include "core/domain/exchange.h"
#include "core/model/json.h"
#include "core/repository/entity_tag.h"
#include "core/repository/tag.h"
#include "core/repository/task_repository.h"
#include "core/repository/teammate.h"
#include "core/service/ports.h"

namespace vostrel::sync {

struct SyncOptions {
  bool PushOnly = false;
  bool PullOnly = false;
  bool All = false;
  bool DryRun = false;
  int Limit = 0;
  bool OfflineDisplayFallback = false;
  bool RenumberDisplay = false;
  bool SkipRootBootstrap = false;
  int PullMaxRounds = 0;
  bool DeferChunkFailure = false;
  std::string LoopID;
  int64_t Round = 0;
  int PushChunkSize = 0;
  int PushChunkMaxRetries = 0;
  std::chrono::milliseconds PushChunkRetryMaxDelay{0};
  bool RestoreRound = false;
};

struct PendingItem {
  std::string UUID;
  std::string Title;
};

struct PendingEdge {
  std::string TaskUUID;
  std::string DependsOnUUID;
  std::string TaskTitle;
  int64_t TaskDisplayID = 0;
  std::string DependsOnTitle;
  int64_t DependsOnDisplayID = 0;
};

using ReasonCounts = std::map<std::string, int64_t>;

struct SyncResult {
  int64_t Pushed = 0;
  int64_t Pulled = 0;
  std::vector<cloud::UuidReason> Rejected;
  int64_t Blocked = 0;
  int64_t NextSeq = 0;
  std::vector<PendingItem> Pending;
  bool Truncated = false;
  int64_t StillPending = 0;
  bool MoreRemaining = false;
  bool DeferredUntilFullSync = false;                 // not in JSON
  int64_t DeferredChunks = 0;                         // not in JSON
  std::vector<std::string> Attempted;                 // not in JSON
  std::vector<cloud::PushAccepted> Accepted;          // not in JSON
  std::vector<domain::SyncedTask> OfflineAssigned;    // not in JSON
  std::vector<std::string> DeferredByBacklog;         // not in JSON
  std::string SeedState;
  int64_t SeedTotal = 0;
  int64_t SeedDone = 0;
  int64_t SeedCandidates = 0;
  bool NeedsSeed = false;
  int64_t Renumbered = 0;
  ReasonCounts RejectedReasons;
  int64_t CloudTasks = 0;                             // not in JSON
  bool CloudTasksSupported = false;                   // not in JSON
  bool PullCompleted = false;                         // not in JSON
  int64_t EdgesPushed = 0;
  int64_t EdgesPulled = 0;
  std::vector<PendingEdge> PendingEdges;
  ReasonCounts EdgeRejectedReasons;
  int64_t EdgeBlocked = 0;
  int64_t EdgeStillPending = 0;
  bool EdgeSyncUnsupported = false;
  int64_t LogsPushed = 0;
  int64_t LogsPulled = 0;
  int64_t PendingLogs = 0;
  bool LogSyncUnsupported = false;
  std::string LogSyncError;
  int64_t CommentsPushed = 0;
  int64_t CommentsPulled = 0;
  int64_t CommentStillPending = 0;
  bool CommentSyncUnsupported = false;
  int64_t CommentRejected = 0;
  ReasonCounts CommentRejectedReasons;
  std::string CommentSyncError;
};

void to_json(model::OJson& j, const PendingItem& v);
void from_json(const model::Json& j, PendingItem& v);
void to_json(model::OJson& j, const PendingEdge& v);
void from_json(const model::Json& j, PendingEdge& v);
void to_json(model::OJson& j, const SyncResult& v);
void from_json(const model::Json& j, SyncResult& v);

// One task shown in progress.
struct SyncRowView {
  std::string UUID;
  std::string Title;
  int64_t DisplayID = 0;
};

struct SyncPhasePayload {
  std::string LoopID;
  int64_t Round = 0;
  std::string Phase;
  int64_t Total = 0;
  int64_t BatchTotal = 0;
  bool Seed = false;
  std::vector<SyncRowView> Rows;
  int64_t RowsTruncated = 0;
};

struct SyncBatchPayload {
  std::string LoopID;
  int64_t Round = 0;
  std::string Phase;
  int64_t Index = 0;
  int64_t BatchTotal = 0;
  int64_t Done = 0;
  int64_t OK = 0;
  int64_t Failed = 0;
  ReasonCounts RejectedReasons;
  std::vector<SyncRowView> Rows;
  int64_t RowsTruncated = 0;
  int64_t ElapsedMS = 0;
  bool HasMore = false;
};

void to_json(model::OJson& j, const SyncRowView& v);
void from_json(const model::Json& j, SyncRowView& v);
void to_json(model::OJson& j, const SyncPhasePayload& v);
void from_json(const model::Json& j, SyncPhasePayload& v);
void to_json(model::OJson& j, const SyncBatchPayload& v);
void from_json(const model::Json& j, SyncBatchPayload& v);

// (event name, payload) -> error; carries "sync_phase" and "sync_batch".
using ProgressEmitter =
    std::function<base::Status(const base::Ctx& ctx, std::string_view event, const model::OJson& payload)>;
// Waits `d`; true when it elapsed, false as soon as the context ended.
using RetryWait = std::function<bool(const base::Ctx& ctx, std::chrono::milliseconds d)>;

// The plain wait of the engine's retries.
[[nodiscard]] bool pushRetryWait(const base::Ctx& ctx, std::chrono::milliseconds d);

// A result as every run starts it (an empty reasons map).
[[nodiscard]] SyncResult NewSyncResult();

// The task's field values as they travel ("fields" of a pushed task): the
// thirteen stamped fields with values plus "created_at_ms" and "updated_at_ms".
[[nodiscard]] model::Json TaskToSyncValues(const domain::Task& task);

// A pulled task's values: a key the record lacks keeps the local value in
// the merge, a null clears it.
[[nodiscard]] model::Json pullTaskToValues(const cloud::PullTask& task);
// The bundle of a pulled task that is new here (synced, a fresh change id).
[[nodiscard]] base::Result<domain::SyncTaskBundle> bundleFromPullTask(const base::Ctx& ctx, const cloud::PullTask& task,
                                                                      const model::Json& values);

// A field vocabulary as stored: distinct names in byte order, joined by ",".
// Read back: split, trimmed, empties dropped; none when nothing is left.
[[nodiscard]] std::optional<std::set<std::string>> parseFieldVocabulary(std::string_view text);

// One pushed task, and whether it is worth sending (some stamp survived the
// filters, or the task had no stamps at all).
struct BuiltPushTask {
  cloud::PushTask task;
  bool include = false;
};
[[nodiscard]] BuiltPushTask buildPushTask(bool seed, bool renumber, bool tagsOn, bool assigneeOn,
                                          const std::optional<std::set<std::string>>& vocabulary,
                                          const domain::SyncTaskBundle& bundle);

// The wait before retry `n` (from 0), and whether to retry at all.
struct RetryDelay {
  std::chrono::milliseconds delay{0};
  bool retry = false;
};
[[nodiscard]] bool pushChunkRetryable(const base::Error& err);
[[nodiscard]] RetryDelay pushChunkRetryDelay(const base::Error& err, int n, std::chrono::milliseconds maxDelay);

// What a run ends with: a result whenever the run got past its identity
// checks, and the run's error (a push error joined with a later one).
struct SyncOutcome {
  std::optional<SyncResult> Result;
  std::optional<base::Error> Err;
  [[nodiscard]] bool ok() const { return !Err.has_value(); }
};

// One error that carries both: the first text, a line break, the second;
// either cause still matches.
[[nodiscard]] base::Error joinErrors(const base::Error& first, const base::Error& second);

// The first-upload progress of the local data.
struct LocalProgress {
  std::string SeedState;
  int64_t SeedTotal = 0;
  int64_t SeedDone = 0;
  int64_t StillPending = 0;
  bool NeedsSeed = false;
};

struct SeedResult {
  int64_t Total = 0;
  int64_t Done = 0;
  int64_t Marked = 0;
};
void to_json(model::OJson& j, const SeedResult& v);
void from_json(const model::Json& j, SeedResult& v);

// The server's heads beside the local cursors.
struct SyncHeadResult {
  bool Changed = false;
  bool NeverPulled = false;
  int64_t TaskSeq = 0, EdgeSeq = 0, LogSeq = 0, CommentSeq = 0, TagsMS = 0;
  int64_t CursorTask = 0, CursorEdge = 0, CursorLog = 0, CursorComment = 0, CursorTag = 0;
};

// The pull's purge of local change logs below the server's watermark.
class ChangeLogPurger {
 public:
  virtual ~ChangeLogPurger() = default;
  [[nodiscard]] virtual base::Result<int64_t> PurgeChangeLogsBefore(const base::Ctx& ctx, int64_t cutoffMs) = 0;
};

// The seed needs cloud mode.
inline constexpr base::ErrorKind ErrSeedRequiresCloudMode{"首次上传需要先切到云端模式"};

class SyncService {
 public:
  // (context) -> uuid of the signed-in account, or an error ("未登录").
  using AccountGuard = std::function<base::Result<std::string>(const base::Ctx&)>;

  SyncService(std::shared_ptr<repository::TaskRepository> repo, std::shared_ptr<service::CurrentUserService> userSvc,
              std::shared_ptr<service::SettingStore> settings, std::shared_ptr<cloud::SyncTransport> transport);

  void SetTagRepository(std::shared_ptr<repository::TagRepository> r) { tagRepo_ = std::move(r); }
  void SetTeammateRepository(std::shared_ptr<repository::TeammateRepository> r) { teammateRepo_ = std::move(r); }
  void SetEntityTagRepository(std::shared_ptr<repository::EntityTagRepository> r) { entityTagRepo_ = std::move(r); }
  void SetUsageRepository(std::shared_ptr<ChangeLogPurger> r) { usageRepo_ = std::move(r); }
  void SetAccountGuard(AccountGuard guard) { accountGuard_ = std::move(guard); }
  void SetProgressEmitter(const base::Ctx& ctx, ProgressEmitter emitter);
  // The engine's wait between retries (tests count the waits instead).
  void SetRetryWait(RetryWait wait) { retryWait_ = std::move(wait); }
  // The engine's wall clock in Unix ms (the push marks and the gate's ages).
  void SetClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

  // One sync run: guards, push, pull, cursors, signals. Runs serialize.
  [[nodiscard]] SyncOutcome Sync(const base::Ctx& ctx, const SyncOptions& opts);
  // Asks the server to settle display numbers of the roots (no run lock).
  [[nodiscard]] base::Result<cloud::RenumberFinishResponse> RenumberFinish(const base::Ctx& ctx,
                                                                          const std::vector<std::string>& roots);
  // Whether the scaffold root still waits to give way to the server's root.
  [[nodiscard]] base::Result<bool> NeedsRootBootstrap(const base::Ctx& ctx);
  // Marks every live task and its ancestors pending for a first upload.
  [[nodiscard]] base::Result<SeedResult> SeedForFirstUpload(const base::Ctx& ctx);
  [[nodiscard]] base::Result<sync::LocalProgress> LocalProgress(const base::Ctx& ctx);
  // Compares the server's heads with the stored cursors; writes nothing.
  [[nodiscard]] base::Result<SyncHeadResult> Head(const base::Ctx& ctx);
  // The transport's maintenance abilities, when it has them.
  [[nodiscard]] cloud::CleanupTransport* CleanupTransport() const;
  [[nodiscard]] cloud::PurgeJobTransport* PurgeJobTransport() const;

  // The upload stage of one run: tasks (with tags, teammates, entity tags, the
  // parent retry and edges), then change logs, then comments. Only the first
  // part fails the stage; the others leave their text in the result.
  [[nodiscard]] base::Status push(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                  const SyncOptions& opts);

  // The per-run flags a run clears before it starts.
  void resetRunFlags();

  // ---- settings and capabilities ----
  [[nodiscard]] base::Result<std::string> readSetting(const base::Ctx& ctx, std::string_view key);
  // None for a missing key.
  [[nodiscard]] base::Result<std::optional<std::string>> readSettingOpt(const base::Ctx& ctx, std::string_view key);
  [[nodiscard]] base::Status writeSetting(const base::Ctx& ctx, std::string_view key, std::string_view value);
  [[nodiscard]] base::Result<bool> seedMode(const base::Ctx& ctx);
  [[nodiscard]] bool tagsCapable(const base::Ctx& ctx);
  [[nodiscard]] bool assigneeCapable(const base::Ctx& ctx);
  [[nodiscard]] bool teammatesCapable(const base::Ctx& ctx);
  [[nodiscard]] bool entityTagsCapable(const base::Ctx& ctx);
  [[nodiscard]] bool logEntityCapable(const base::Ctx& ctx);
  [[nodiscard]] bool commentEntityCapable(const base::Ctx& ctx);
  [[nodiscard]] std::optional<std::set<std::string>> fieldCapable(const base::Ctx& ctx);
  [[nodiscard]] base::Status noteLogEntityCapability(const base::Ctx& ctx, bool supported);
  [[nodiscard]] base::Status noteCommentEntityCapability(const base::Ctx& ctx, bool supported);
  [[nodiscard]] base::Status noteAssigneeCapability(const base::Ctx& ctx, bool supported);
  [[nodiscard]] base::Status noteFieldVocabulary(const base::Ctx& ctx, const std::vector<std::string>& fields);

  // ---- the change-log notes about display numbers ----
  void logOfflineAssignments(const base::Ctx& ctx, const std::vector<domain::SyncedTask>& tasks);
  void logCloudNumberReplacement(const base::Ctx& ctx, const std::map<std::string, int64_t>& offline,
                                 const std::vector<cloud::PushAccepted>& accepted);

  // ---- events ----
  void emit(const base::Ctx& ctx, std::string_view event, const model::OJson& payload);
  void emitSyncPushPhase(const base::Ctx& ctx, int64_t total, int64_t batchTotal, bool seed,
                         std::vector<SyncRowView> rows, const SyncOptions& opts);
  void emitSyncBatch(const base::Ctx& ctx, const SyncOptions& opts, SyncBatchPayload payload);
  // "sync_phase" of any phase, rows cut to 20.
  void emitPhase(const base::Ctx& ctx, const SyncOptions& opts, std::string_view phase, int64_t total,
                 int64_t batchTotal, bool seed = false, std::vector<SyncRowView> rows = {});

  // Splits the pending bundles into those to send now and the uuids held back
  // because an earlier offline number of their root is still on its way.
  struct GateResult {
    std::vector<domain::SyncTaskBundle> keep;
    std::vector<std::string> held;
  };
  [[nodiscard]] base::Result<GateResult> gateBackloggedOffline(const base::Ctx& ctx,
                                                              std::vector<domain::SyncTaskBundle> bundles);

  // ---- pieces of the push stage (reachable from tests) ----
  [[nodiscard]] base::Result<cloud::PushResponse> pushChunkWithRetry(const base::Ctx& ctx, std::string_view owner,
                                                                     int64_t chunk, bool retryUnreachable,
                                                                     int maxRetries, std::chrono::milliseconds maxDelay,
                                                                     const cloud::PushRequest& req);
  [[nodiscard]] base::Status pushEdges(const base::Ctx& ctx, std::string_view owner, bool seed, SyncResult& res,
                                       const SyncOptions& opts);
  [[nodiscard]] base::Status pushChangeLogs(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                            const SyncOptions& opts);
  [[nodiscard]] base::Status pushComments(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                          const SyncOptions& opts);
  void fillCountSignals(const base::Ctx& ctx, SyncResult& res);
  void fillBatchSignals(const base::Ctx& ctx, SyncResult& res, size_t listed);
  [[nodiscard]] base::Status fillSeedSignals(const base::Ctx& ctx, SyncResult& res);

  // ---- cursors ----
  struct ChannelRead {
    int64_t cursor = 0;
    bool ownerChanged = false;
  };
  struct Cursors {
    int64_t task = 0, edge = 0, log = 0, comment = 0;
    bool ownerChanged = false;
  };
  [[nodiscard]] base::Result<int64_t> readCursor(const base::Ctx& ctx, std::string_view owner, bool quiet);
  [[nodiscard]] base::Result<ChannelRead> readEdgeCursor(const base::Ctx& ctx, std::string_view owner, bool quiet);
  [[nodiscard]] base::Result<ChannelRead> readLogCursor(const base::Ctx& ctx, std::string_view owner, bool quiet);
  [[nodiscard]] base::Result<ChannelRead> readCommentCursor(const base::Ctx& ctx, std::string_view owner, bool quiet);
  [[nodiscard]] base::Result<Cursors> readCursors(const base::Ctx& ctx, std::string_view owner, bool quiet);
  [[nodiscard]] base::Status persistCursor(const base::Ctx& ctx, std::string_view owner, int64_t task, int64_t edge,
                                           int64_t log, int64_t comment, bool edgeSeen, bool logSeen,
                                           bool commentSeen, bool ownerChanged, bool pullComplete);
  [[nodiscard]] base::Result<bool> localCursorIsZero(const base::Ctx& ctx);
  [[nodiscard]] base::Status ensureEntityMaintenanceV1(const base::Ctx& ctx);
  [[nodiscard]] base::Status adoptOwnerRoot(const base::Ctx& ctx, std::string_view rootUUID);
  [[nodiscard]] bool inboxIdentityIsAdopted(const base::Ctx& ctx, std::string_view rootUUID);
  [[nodiscard]] base::Result<std::pair<int64_t, bool>> readTagCursorMS(const base::Ctx& ctx);

  // ---- pull ----
  struct PullOutcome {
    int64_t Pulled = 0, EdgesPulled = 0, LogsPulled = 0, CommentsPulled = 0;
    int64_t TaskSeq = 0, EdgeSeq = 0, LogSeq = 0, CommentSeq = 0;
    std::string OwnerRootUUID;
    bool EdgeSeen = false, LogSeen = false, CommentSeen = false;
    bool MoreRemaining = false;
    int64_t OwnerTaskCount = 0;
    bool OwnerTaskCountSeen = false;
  };
  // The outcome is filled as far as the pull got, also beside an error.
  [[nodiscard]] base::Status pull(const base::Ctx& ctx, std::string_view owner, const Cursors& from, int64_t limit,
                                  bool rootBootstrapPending, const SyncOptions& opts, PullOutcome& out);
  // `rollUp` gains the tasks whose roll-up inputs changed and the parents they left.
  [[nodiscard]] base::Status applyPulled(const base::Ctx& ctx, const cloud::PullTask& task, bool assigneeCapable,
                                         std::vector<std::string>& rollUp);
  [[nodiscard]] base::Result<bool> applyPulledEdge(const base::Ctx& ctx, const cloud::PullEdge& edge);
  [[nodiscard]] base::Result<int64_t> applyPulledChangeLogs(const base::Ctx& ctx,
                                                            const std::vector<cloud::PullChangeLog>& logs);
  // The count applied so far is kept beside a failure.
  [[nodiscard]] base::Status applyPulledComments(const base::Ctx& ctx, const std::vector<cloud::PullComment>& comments,
                                                 int64_t& applied);
  [[nodiscard]] base::Status finishPullTags(const base::Ctx& ctx, const std::vector<cloud::PullTag>& tags, bool present,
                                            int64_t headMS, bool headSupported);
  [[nodiscard]] base::Status finishPullTeammates(const base::Ctx& ctx, const std::vector<cloud::PullTeammate>& mates,
                                                 bool present, bool supported);
  [[nodiscard]] base::Status finishPullEntityTags(const base::Ctx& ctx,
                                                  const std::vector<cloud::EntityTagComb>& tags, bool present,
                                                  bool supported);

  // ---- run pieces ----
  struct RestoreProbe {
    std::string state;
    int64_t idleMS = 0;
    bool active = false;
  };
  [[nodiscard]] RestoreProbe restoreRoundActive(const base::Ctx& ctx);
  [[nodiscard]] SyncOutcome dryRun(const base::Ctx& ctx, std::string_view owner, SyncResult res, bool all);
  [[nodiscard]] base::Result<std::optional<domain::Task>> rootBootstrapCandidateRoot(const base::Ctx& ctx,
                                                                                    bool checkOutside = true);
  [[nodiscard]] SyncOutcome bootstrapRoot(const base::Ctx& ctx, std::string_view owner, SyncResult res, int64_t limit,
                                          const std::string& candidate, const SyncOptions& opts);
  // The owner and account checks of a run; the texts differ for the renumber call.
  [[nodiscard]] base::Result<std::string> checkOwner(const base::Ctx& ctx, bool renumber);

 private:
  // The resolved per-stage flags of the task push.
  struct TaskFlags {
    bool seed = false;
    bool renumber = false;
    bool tagsOn = false;
    bool assigneeOn = false;
    int maxRetries = 2;
    std::chrono::milliseconds maxDelay{5000};
  };
  [[nodiscard]] base::Status pushTasksAndEdges(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                               const SyncOptions& opts);
  // Marks the accepted tasks synced with the change ids sent, and counts them.
  // The request of a resend (split halves, the parent retry): the included
  // tasks, with the change id each is sent with.
  [[nodiscard]] cloud::PushRequest resendRequest(const base::Ctx& ctx, const std::vector<domain::SyncTaskBundle>& bundles,
                                                 const TaskFlags& flags, std::map<std::string, std::string>& sent);
  [[nodiscard]] base::Status applyTaskAnswer(const base::Ctx& ctx, const cloud::PushResponse& resp,
                                             const std::map<std::string, std::string>& sent, SyncResult& res);
  [[nodiscard]] base::Status retryDeferredBatch(const base::Ctx& ctx, std::string_view owner,
                                                const std::vector<domain::SyncTaskBundle>& bundles,
                                                const TaskFlags& flags, SyncResult& res);
  [[nodiscard]] base::Status pushDeferredSplit(const base::Ctx& ctx, std::string_view owner,
                                               const std::vector<domain::SyncTaskBundle>& bundles,
                                               const TaskFlags& flags, SyncResult& res, int depth);
  [[nodiscard]] base::Status retryRejectedParents(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                                  const std::vector<domain::SyncTaskBundle>& kept,
                                                  const std::map<std::string, int64_t>& offline,
                                                  const TaskFlags& flags);
  void assignOfflineNumbers(const base::Ctx& ctx, const std::vector<domain::SyncTaskBundle>& kept, SyncResult& res);
  [[nodiscard]] base::Status pushPendingTags(const base::Ctx& ctx, std::string_view owner,
                                             const std::vector<domain::SyncTagBundle>& tags, const SyncOptions& opts);
  [[nodiscard]] base::Status pushPendingTeammates(const base::Ctx& ctx, std::string_view owner,
                                                  const std::vector<domain::SyncTeammateBundle>& mates);
  [[nodiscard]] base::Status pushPendingEntityTags(const base::Ctx& ctx, std::string_view owner);
  // Applies one tag chunk's verdicts; true when the answer carried no tag list.
  [[nodiscard]] base::Result<bool> applyTagChunk(const base::Ctx& ctx, const cloud::PushResponse& resp,
                                                 const std::vector<domain::SyncTagBundle>& chunk);
  void fillEdgeSignals(const base::Ctx& ctx, SyncResult& res);
  void fillLogSignals(const base::Ctx& ctx, SyncResult& res);
  void fillCommentSignals(const base::Ctx& ctx, SyncResult& res);
  [[nodiscard]] bool flagOn(const base::Ctx& ctx, std::string_view key, std::string_view warning);
  [[nodiscard]] int64_t nowMs() const { return nowMs_(); }

  std::shared_ptr<repository::TaskRepository> repo_;
  std::shared_ptr<service::CurrentUserService> userSvc_;
  std::shared_ptr<service::SettingStore> settings_;
  std::shared_ptr<cloud::SyncTransport> transport_;
  std::mutex syncMu_;
  std::shared_ptr<repository::TagRepository> tagRepo_;
  std::shared_ptr<repository::TeammateRepository> teammateRepo_;
  std::shared_ptr<repository::EntityTagRepository> entityTagRepo_;
  std::shared_ptr<ChangeLogPurger> usageRepo_;
  AccountGuard accountGuard_;
  bool edgeUnsupportedThisRun_ = false;
  bool logUnsupportedThisRun_ = false;
  bool commentUnsupportedThisRun_ = false;
  ProgressEmitter emitter_;
  RetryWait retryWait_;
  std::function<int64_t()> nowMs_;
};

}  // namespace vostrel::sync
