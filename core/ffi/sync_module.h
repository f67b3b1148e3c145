// The "Sync" module: single runs and the sync loop, its stop, the server
// change probe, the first-upload seed and the local progress; the runner
// the loop, the debounced push and the offline import make runs through;
// the display-number hooks of the orphan repair; the sync events.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/ffi/rpc.h"
#include "core/service/offline/importer.h"
#include "core/service/ports.h"
#include "core/sync/sync_loop.h"
#include "core/sync/sync_service.h"

namespace vostrel::ffi {

// Either flag can be left at false, and nothing in this type keeps both from being set together,
// so the code that reads it has to settle that case.
struct SyncRunArgs {
  bool PushOnly = false;
  bool PullOnly = false;
  std::string Trigger;
  // Pairs each JSON name with its member. A member added to the struct but not listed here has no
  // wire name.
  static auto fields() {
    return Fields(F("push_only", &SyncRunArgs::PushOnly), F("pull_only", &SyncRunArgs::PullOnly),
                  F("trigger", &SyncRunArgs::Trigger));
  }
};

// The counters sit side by side instead of in nested records, and each member has a defined
// starting value. A reply that was never filled in therefore reads as zeros, false and empty
// strings.
struct SyncRunResult {
  // Each name in the list needs its own "= 0". A counter added without it would hold an
  // indeterminate value in a default-made reply.
  int64_t Pushed = 0, Pulled = 0, Rejected = 0, StillPending = 0, Blocked = 0;
  bool Skipped = false;
  std::string LoopID;
  std::string SeedState;
  int64_t SeedTotal = 0, SeedDone = 0, SeedCandidates = 0;
  bool NeedsSeed = false;
  int64_t Renumbered = 0;
  // An empty optional is not the same as a ReasonCounts full of zeros: the first says there was
  // nothing to copy, the second that a run rejected nothing.
  std::optional<sync::ReasonCounts> RejectedReasons;  // null when no run result was copied
  int64_t EdgesPushed = 0, EdgesPulled = 0, EdgeBlocked = 0, EdgeStillPending = 0;
  bool EdgeSyncUnsupported = false;
  static auto fields() {
    return Fields(F("pushed", &SyncRunResult::Pushed), F("pulled", &SyncRunResult::Pulled),
                  F("rejected", &SyncRunResult::Rejected), F("still_pending", &SyncRunResult::StillPending),
                  F("blocked", &SyncRunResult::Blocked), F("skipped", &SyncRunResult::Skipped),
                  F("loop_id", &SyncRunResult::LoopID), F("seed_state", &SyncRunResult::SeedState),
                  F("seed_total", &SyncRunResult::SeedTotal), F("seed_done", &SyncRunResult::SeedDone),
                  F("seed_candidates", &SyncRunResult::SeedCandidates), F("needs_seed", &SyncRunResult::NeedsSeed),
                  F("renumbered", &SyncRunResult::Renumbered), F("rejected_reasons", &SyncRunResult::RejectedReasons),
                  F("edges_pushed", &SyncRunResult::EdgesPushed), F("edges_pulled", &SyncRunResult::EdgesPulled),
                  F("edge_blocked", &SyncRunResult::EdgeBlocked),
                  F("edge_still_pending", &SyncRunResult::EdgeStillPending),
                  F("edge_sync_unsupported", &SyncRunResult::EdgeSyncUnsupported));
  }
};

struct StopLoopArgs {
  bool Wait = false;
  static auto fields() { return Fields(F("wait", &StopLoopArgs::Wait)); }
};
struct StopLoopResult {
  bool Stopped = false;
  static auto fields() { return Fields(F("stopped", &StopLoopResult::Stopped)); }
};

// Handlers take a context, an argument record and a reply record, so a method without input still
// needs a type for the middle place. Its field list is empty.
struct SyncNoArgs {
  static auto fields() { return Fields(); }
};

struct SeedReply {
  int64_t Total = 0, Done = 0, Marked = 0;
  static auto fields() {
    return Fields(F("total", &SeedReply::Total), F("done", &SeedReply::Done), F("marked", &SeedReply::Marked));
  }
};

// The five wire names here also appear in SyncRunResult with the same types, so a client can read
// seed state and pending counts from either reply. Renaming one means renaming the other.
struct SyncProgressResult {
  std::string SeedState;
  int64_t SeedTotal = 0, SeedDone = 0, StillPending = 0;
  bool NeedsSeed = false;
  static auto fields() {
    return Fields(F("seed_state", &SyncProgressResult::SeedState), F("seed_total", &SyncProgressResult::SeedTotal),
                  F("seed_done", &SyncProgressResult::SeedDone), F("still_pending", &SyncProgressResult::StillPending),
                  F("needs_seed", &SyncProgressResult::NeedsSeed));
  }
};

// The flags are independent booleans, and the type itself rules out no combination. A reader
// should check Unsupported and Skipped before relying on Changed, since false is also its starting
// value.
struct HeadResult {
  bool Changed = false, Unsupported = false, Skipped = false;
  int64_t TaskSeq = 0, EdgeSeq = 0, LogSeq = 0, CommentSeq = 0, TagsMS = 0;
  static auto fields() {
    return Fields(F("changed", &HeadResult::Changed), F("unsupported", &HeadResult::Unsupported),
                  F("skipped", &HeadResult::Skipped), F("task_seq", &HeadResult::TaskSeq),
                  F("edge_seq", &HeadResult::EdgeSeq), F("log_seq", &HeadResult::LogSeq),
                  F("comment_seq", &HeadResult::CommentSeq), F("tags_ms", &HeadResult::TagsMS));
  }
};

// Side, mode and tiers travel as plain strings and this record checks none of them. Which words
// are accepted is up to the code that reads them.
struct ImportOfflineArgs {
  std::string OfflineDBPath, PrimarySide, Mode;
  std::vector<std::string> Tiers;
  std::string Origin;
  static auto fields() {
    return Fields(F("offline_db_path", &ImportOfflineArgs::OfflineDBPath),
                  F("primary_side", &ImportOfflineArgs::PrimarySide), F("mode", &ImportOfflineArgs::Mode),
                  F("tiers", &ImportOfflineArgs::Tiers), F("origin", &ImportOfflineArgs::Origin));
  }
};

// Uses the same wire names as ImportOfflineArgs for the path and the side, so a caller can ask for
// an estimate and then import with the same values.
struct RestoreEstimateArgs {
  std::string OfflineDBPath, PrimarySide;
  static auto fields() {
    return Fields(F("offline_db_path", &RestoreEstimateArgs::OfflineDBPath),
                  F("primary_side", &RestoreEstimateArgs::PrimarySide));
  }
};

struct RenumberDecisionArg {
  std::string UUID, Decision;
  static auto fields() {
    return Fields(F("uuid", &RenumberDecisionArg::UUID), F("decision", &RenumberDecisionArg::Decision));
  }
};
struct ResolveRenumberParams {
  // A vector keeps the caller's order and allows the same UUID twice. Duplicates are not merged
  // here, so the reader must cope with two decisions for one task.
  std::vector<RenumberDecisionArg> Resolutions;
  // Starts as false, so acceptance has to be asked for explicitly.
  bool AcceptUnresolvable = false;
  static auto fields() {
    return Fields(F("resolutions", &ResolveRenumberParams::Resolutions),
                  F("accept_unresolvable", &ResolveRenumberParams::AcceptUnresolvable));
  }
};

// The importer's records pass through whole, in both kinds of reply.
struct ImportRecordReply {
  OJson Record;
  static auto fields() { return Fields(F("record", &ImportRecordReply::Record)); }
  // Gives the record without the "record" key. For a Record of {"a":1} it returns {"a":1}, whereas
  // the field list describes {"record":{"a":1}}. It returns a copy, so changing the result leaves
  // the reply alone.
  [[nodiscard]] OJson wholeJSON() const { return Record; }
};

// Newlines become blanks, "?" and the non-blank text after it go (a URL's
// query may carry a token), and more than 300 characters are cut with "…".
[[nodiscard]] std::string sanitizeSyncErrorText(std::string_view text);

// The "cloud_push_result" payload of one run (the error text cleaned).
[[nodiscard]] model::OJson cloudPushEventPayload(const sync::SyncResult* res, const base::Error* err);

// Owns the loop and is also the runner the loop calls back into, so a shared_ptr from the loop to
// this object would form a ring that is never freed. Objects come from Create, since the
// constructor is private. The setters must have run before handlers start, because the plain
// members carry no lock.
class SyncAPI final : public sync::SyncRunner, public std::enable_shared_from_this<SyncAPI> {
 public:
  using EventSender = std::function<base::Status(const base::Ctx&, std::string_view type, std::string_view payload)>;

  // Builds the loop with this object as its runner; `spawn` runs the loop's task.
  static std::shared_ptr<SyncAPI> Create(const base::Ctx& ctx, std::shared_ptr<sync::SyncService> svc,
                                         std::shared_ptr<service::SettingStore> settings, EventSender send,
                                         sync::SyncLoop::SpawnFn spawn, sync::LoopOptions opts = {});

  // Handlers share one shape: input arrives in p, output is written to r, and the returned Status
  // tells only success or failure.
  base::Status Run(const base::Ctx& ctx, SyncRunArgs& p, SyncRunResult& r);
  base::Status StopLoop(const base::Ctx& ctx, StopLoopArgs& p, StopLoopResult& r);
  base::Status Head(const base::Ctx& ctx, SyncNoArgs& p, HeadResult& r);
  base::Status Seed(const base::Ctx& ctx, SyncNoArgs& p, SeedReply& r);
  base::Status Progress(const base::Ctx& ctx, SyncNoArgs& p, SyncProgressResult& r);
  base::Status ImportOffline(const base::Ctx& ctx, ImportOfflineArgs& p, ImportRecordReply& r);
  base::Status ImportProgress(const base::Ctx& ctx, SyncNoArgs& p, ImportRecordReply& r);
  base::Status PauseImport(const base::Ctx& ctx, SyncNoArgs& p, ImportRecordReply& r);
  base::Status RestoreEstimate(const base::Ctx& ctx, RestoreEstimateArgs& p, ImportRecordReply& r);
  base::Status RestoreRollbackInfo(const base::Ctx& ctx, SyncNoArgs& p, ImportRecordReply& r);
  base::Status RollbackRestore(const base::Ctx& ctx, SyncNoArgs& p, ImportRecordReply& r);
  base::Status ResolveRenumber(const base::Ctx& ctx, ResolveRenumberParams& p, ImportRecordReply& r);

  // ImportRunner declares RunSync and RenumberFinish with these same signatures, so a change to
  // one of them has to be made in both classes.
  base::Result<sync::SyncResult> RunSync(const base::Ctx& ctx, const sync::SyncOptions& opts) override;
  base::Result<cloud::RenumberFinishResponse> RenumberFinish(const base::Ctx& ctx,
                                                             const std::vector<std::string>& roots) override;
  // Fills display numbers the cloud has and this database lacks, at most hourly.
  base::Result<int64_t> BackfillDisplayIDs(const base::Ctx& ctx);
  // Takes up a restore's number close-out left in "renumbering", unless
  // another import, restore or resolution holds the guard.
  base::Status ResumeRestoreRenumber(const base::Ctx& ctx);

  // Set once at start-up, before any call.
  void SetImporter(std::shared_ptr<service::OfflineImporter> importer) { importer_ = std::move(importer); }
  // Null until SetImporter has run. The result refers to the member itself, so copy the shared_ptr
  // if it must outlive this object.
  [[nodiscard]] const std::shared_ptr<service::OfflineImporter>& importer() const { return importer_; }
  // Replaces nowMs_ without a lock, so it must not overlap with a call that reads the clock.
  // Calling an empty std::function throws, so pass a real one.
  void SetClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }
  // Set while an import, estimate, rollback or renumber round runs.
  std::atomic<bool>& importBusy() { return importBusy_; }
  // A borrowed pointer: loop_ keeps ownership, and the pointer is dead once this object is
  // destroyed.
  [[nodiscard]] sync::SyncLoop* loop() const { return loop_.get(); }
  [[nodiscard]] const std::shared_ptr<sync::SyncService>& service() const { return svc_; }

  // The loop's three reports as events.
  void emitSyncLoopStarted(const base::Ctx& ctx, const std::string& loopID, int64_t startedAtMS,
                           const std::string& trigger);
  // The record is taken by value, so the method can change its own copy before it is sent.
  void emitSyncRound(const base::Ctx& ctx, sync::RoundRecord rec);
  void emitSyncLoopDone(const base::Ctx& ctx, sync::LoopDone done);
  // Takes the same two pointers as cloudPushEventPayload. Being pointers, either can be null,
  // which a reference could not express.
  void emitCloudPushResult(const base::Ctx& ctx, const sync::SyncResult* res, const base::Error* err);

 private:
  // Leaves loop_ and importer_ null. The loop can't be built here with a shared pointer to this
  // object: until a shared_ptr owns it, shared_from_this throws and weak_from_this is empty.
  SyncAPI(std::shared_ptr<sync::SyncService> svc, std::shared_ptr<service::SettingStore> settings, EventSender send)
      : svc_(std::move(svc)), settings_(std::move(settings)), send_(std::move(send)) {}
  // Returns nothing although send_ returns a Status, so callers can't learn from it that an event
  // was lost. The string views are borrowed and must stay valid for the whole call.
  void send(const base::Ctx& ctx, std::string_view type, const model::OJson& payload, std::string_view marshalLine,
            std::string_view sendLine);

  std::shared_ptr<sync::SyncService> svc_;
  std::shared_ptr<service::SettingStore> settings_;
  EventSender send_;
  // Members are destroyed in reverse order, so the loop goes before send_, settings_ and svc_.
  // Declaring it above them would destroy them while the loop still exists.
  std::unique_ptr<sync::SyncLoop> loop_;
  std::shared_ptr<service::OfflineImporter> importer_;
  std::function<int64_t()> nowMs_;
  // Atomic so that one exchange can both test and take the guard. With a separate load and store,
  // two callers could both see false and go on. Whoever takes it must clear it on failure paths
  // too, or later work stays shut out.
  std::atomic<bool> importBusy_{false};
};

// The importer's runs through the module's runner; a module already gone fails the run.
class ImportRunner final : public service::ImportSyncRunner {
 public:
  explicit ImportRunner(std::weak_ptr<SyncAPI> api) : api_(std::move(api)) {}
  base::Result<sync::SyncResult> RunSync(const base::Ctx& ctx, const sync::SyncOptions& opts) override;
  base::Result<cloud::RenumberFinishResponse> RenumberFinish(const base::Ctx& ctx,
                                                             const std::vector<std::string>& roots) override;

 private:
  // SyncAPI holds the importer strongly, so a strong pointer back from here could keep both alive
  // for good. Lock it once per call and hold the result until the run ends, so the module can't
  // vanish midway.
  std::weak_ptr<SyncAPI> api_;
};

[[nodiscard]] std::shared_ptr<Module> NewSyncModule(std::shared_ptr<SyncAPI> api);

}  // namespace vostrel::ffi
