/*
 * Answers the "Sync" RPC calls: it runs cloud sync, through a background loop or as one direct
 * round, and passes offline import, restore and renumber work to an importer. Direct runs, the
 * display id backfill and ImportRunner all reach the service through RunSync, which also sends the
 * push event. The service, the loop and the importer may each be absent, and the methods check for
 * that before using them. importBusy_ admits one import, estimate, rollback or renumber action at
 * a time; a second one is turned away, not queued.
 */
#include "core/ffi/sync_module.h"

#include <charconv>
#include <chrono>

#include "core/base/gofmt.h"
#include "core/cloud/errors.h"
#include "core/domain/apptime.h"
#include "core/ffi/module_support.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

using namespace std::chrono_literals;

// Setting that holds the time, in milliseconds, of the last backfill the server answered.
constexpr std::string_view kBackfillKey = "display_id_backfill_at_ms";
constexpr int64_t kBackfillCooldownMs = 3599999;
// Counted in code points, not bytes, so Chinese messages get the same room as English ones.
constexpr size_t kMaxErrorChars = 300;

// Never destroyed: asynchronous sync calls answer with them while the process exits.
const base::Error& errSyncUnavailable = *new base::Error("sync service unavailable");
const base::Error& errImporterUnavailable = *new base::Error("offline importer unavailable");
const base::Error& errImportInProgress = *new base::Error("上一轮迁移或恢复尚未结束，请稍后重试");

// Holds `importBusy` from a successful take to the end of the scope.
class BusyGuard {
 public:
  // exchange returns the previous value: false means the flag was free and is now held by this
  // guard, true means someone else holds it.
  explicit BusyGuard(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
  ~BusyGuard() {
    // A guard that was refused must leave the flag alone, or it would release the one held by the
    // running import.
    if (taken_) flag_.store(false);
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  [[nodiscard]] bool taken() const { return taken_; }

 private:
  // Only a reference, so the flag has to outlive the guard.
  std::atomic<bool>& flag_;
  bool taken_;
};

// Measured on the steady clock, so a change of the system time does not distort the durations in
// the log.
int64_t sinceMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Code points of UTF-8 text, cut after `n`.
std::string cutCodePoints(const std::string& s, size_t n, bool& cut) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut therefore falls
    // on a lead byte: "aéb" with n = 2 is cut before "b", at byte 3, and "é" stays whole. Text of
    // exactly n code points is not cut.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count == n) {
      cut = true;
      return s.substr(0, i);
    }
    ++count;
  }
  cut = false;
  return s;
}

// The list of rejected tasks shrinks to its count here. LoopID and Skipped are not touched; Run
// sets them itself.
void fillRunResult(SyncRunResult& r, const sync::SyncResult& s) {
  r.Pushed = s.Pushed;
  r.Pulled = s.Pulled;
  r.Rejected = static_cast<int64_t>(s.Rejected.size());
  r.StillPending = s.StillPending;
  r.Blocked = s.Blocked;
  r.SeedState = s.SeedState;
  r.SeedTotal = s.SeedTotal;
  r.SeedDone = s.SeedDone;
  r.SeedCandidates = s.SeedCandidates;
  r.NeedsSeed = s.NeedsSeed;
  r.Renumbered = s.Renumbered;
  r.RejectedReasons = s.RejectedReasons;
  r.EdgesPushed = s.EdgesPushed;
  r.EdgesPulled = s.EdgesPulled;
  r.EdgeBlocked = s.EdgeBlocked;
  r.EdgeStillPending = s.EdgeStillPending;
  r.EdgeSyncUnsupported = s.EdgeSyncUnsupported;
}

// The error a reply carries: its text cleaned, its code kept.
base::Error cleaned(const base::Error& e) {
  // The original error is wrapped, not replaced, so checks against known errors can still find it.
  return base::Error::wrapping(sanitizeSyncErrorText(e.message()), {e});
}

}  // namespace

// Makes an error text fit for a reply, an event or a log line in three steps: line breaks become
// spaces, each "?" goes together with all that follows up to the next space or tab, and the rest
// is limited to 300 code points. "GET /v1?a=1 failed" becomes "GET /v1 failed".
std::string sanitizeSyncErrorText(std::string_view text) {
  std::string flat;
  flat.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // CR LF counts as one break and gives one space.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flat += ' ';
    } else if (text[i] == '\n') {
      flat += ' ';
    } else {
      flat += text[i];
    }
  }
  // Line breaks must be gone by now, because only a space or tab ends a dropped part: in
  // "/v1?a=1", line break, "retry", the word "retry" would otherwise vanish too.
  std::string out;
  out.reserve(flat.size());
  for (size_t i = 0; i < flat.size(); ++i) {
    if (flat[i] == '?') {
      while (i + 1 < flat.size() && flat[i + 1] != ' ' && flat[i + 1] != '\t') ++i;
      continue;
    }
    out += flat[i];
  }
  // Cutting comes last so that removed text does not use up the limit. The ellipsis is added on
  // top, which makes at most 301 code points.
  bool cut = false;
  std::string kept = cutCodePoints(out, kMaxErrorChars, cut);
  if (cut) kept += "…";
  return kept;
}

// Both arguments may be null. The four lists are present in every payload, empty when there is no
// result, while "error" appears only with an error.
model::OJson cloudPushEventPayload(const sync::SyncResult* res, const base::Error* err) {
  model::OJson accepted = model::OJson::array(), rejected = model::OJson::array(), attempted = model::OJson::array(),
               offline = model::OJson::array();
  if (res) {
    for (const auto& a : res->Accepted)
      accepted.push_back({{"uuid", a.uuid}, {"display_id", a.display_id ? model::OJson(*a.display_id) : nullptr}});
    for (const auto& r : res->Rejected) rejected.push_back({{"uuid", r.uuid}, {"reason", r.reason}});
    for (const auto& u : res->Attempted) attempted.push_back(u);
    // An entry without a display id is left out here, whereas an accepted task without one is sent
    // with null.
    for (const auto& o : res->OfflineAssigned)
      if (o.DisplayID) offline.push_back({{"uuid", o.UUID}, {"display_id", *o.DisplayID}});
  }
  model::OJson j = model::OJson::object();
  j["accepted"] = std::move(accepted);
  j["rejected"] = std::move(rejected);
  j["attempted"] = std::move(attempted);
  j["offline_assigned"] = std::move(offline);
  if (err) j["error"] = sanitizeSyncErrorText(err->message());
  return j;
}

// Works in two steps because the loop needs a weak pointer to the API, which exists only once a
// shared_ptr owns the object. The API owns the loop, so a strong pointer in the loop's callbacks
// would form a cycle and neither would be destroyed.
std::shared_ptr<SyncAPI> SyncAPI::Create(const base::Ctx& ctx, std::shared_ptr<sync::SyncService> svc,
                                         std::shared_ptr<service::SettingStore> settings, EventSender send,
                                         sync::SyncLoop::SpawnFn spawn, sync::LoopOptions opts) {
  std::shared_ptr<SyncAPI> api(new SyncAPI(std::move(svc), std::move(settings), std::move(send)));
  // The clock is a member function object; the backfill cooldown reads the time through it.
  api->nowMs_ = [] { return domain::NowStorage(base::Ctx::Background()); };
  // Without a service there is no loop either; Run then takes the direct path, and RunSync answers
  // that sync is unavailable.
  if (api->svc_) {
    std::weak_ptr<SyncAPI> weak = api;
    std::weak_ptr<sync::SyncService> weakSvc = api->svc_;
    sync::LoopEmitters em;
    // Loop events use this context and ignore the one passed to the callback, so cancelling the
    // call does not stop them from being sent.
    const base::Ctx reg = ctx.withoutCancel();
    em.Started = [weak, reg](const base::Ctx&, const std::string& id, int64_t at, const std::string& trigger) {
      if (auto a = weak.lock()) a->emitSyncLoopStarted(reg, id, at, trigger);
    };
    em.Round = [weak, reg](const base::Ctx&, const sync::RoundRecord& r) {
      if (auto a = weak.lock()) a->emitSyncRound(reg, r);
    };
    em.Done = [weak, reg](const base::Ctx&, const sync::LoopDone& d) {
      if (auto a = weak.lock()) a->emitSyncLoopDone(reg, d);
    };
    auto progress = [weakSvc](const base::Ctx& c) -> base::Result<sync::LocalProgress> {
      // The service is held weakly as well, and locking it keeps it alive for the length of this
      // one query.
      auto s = weakSvc.lock();
      if (!s) return base::Fail(errSyncUnavailable);
      return s->LocalProgress(c);
    };
    api->loop_ = std::make_unique<sync::SyncLoop>(weak, progress, opts, std::move(em), std::move(spawn));
  }
  return api;
}

// Turns the payload into text and passes it to the event sender. Failures are logged and not
// returned, so a lost event cannot make a sync fail.
void SyncAPI::send(const base::Ctx& ctx, std::string_view type, const model::OJson& payload,
                   std::string_view marshalLine, std::string_view sendLine) {
  std::string text;
  try {
    // With the replace handler, invalid UTF-8 in a payload becomes U+FFFD; the default handler
    // would throw and the event would be lost.
    text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    tclog::WithContext(ctx).Error(marshalLine, "error", e.what());
    return;
  }
  // Having no sender is allowed; the event is then dropped without a log line.
  if (!send_) return;
  if (auto st = send_(ctx, type, text); !st) tclog::WithContext(ctx).Error(sendLine, "error", st.error());
}

void SyncAPI::emitSyncLoopStarted(const base::Ctx& ctx, const std::string& loopID, int64_t startedAtMS,
                                  const std::string& trigger) {
  model::OJson p = {{"loop_id", loopID}, {"started_at_ms", startedAtMS}, {"trigger", trigger}};
  send(ctx, "sync_loop_started", p, "sync_loop_started: marshal failed", "sync_loop_started: send failed");
}

// The record is taken by value, so cleaning its error text changes only the copy that is sent.
void SyncAPI::emitSyncRound(const base::Ctx& ctx, sync::RoundRecord rec) {
  rec.Error = sanitizeSyncErrorText(rec.Error);
  model::OJson p = rec;
  send(ctx, "sync_round", p, "sync_round: marshal failed", "sync_round: send failed");
}

void SyncAPI::emitSyncLoopDone(const base::Ctx& ctx, sync::LoopDone done) {
  done.Error = sanitizeSyncErrorText(done.Error);
  model::OJson p = done;
  send(ctx, "sync_loop_done", p, "sync_loop_done: marshal failed", "sync_loop_done: send failed");
}

void SyncAPI::emitCloudPushResult(const base::Ctx& ctx, const sync::SyncResult* res, const base::Error* err) {
  send(ctx, "cloud_push_result", cloudPushEventPayload(res, err), "cloud_push_result: marshal failed",
       "cloud_push_result: send failed");
}

// Runs one round on the service. The returned error keeps its raw text for callers that examine
// it; Run cleans it before replying.
base::Result<sync::SyncResult> SyncAPI::RunSync(const base::Ctx& ctx, const sync::SyncOptions& given) {
  if (!svc_) return base::Fail(errSyncUnavailable);
  sync::SyncOptions opts = given;
  // Set for every caller, whatever the given options say.
  opts.OfflineDisplayFallback = true;
  sync::SyncOutcome out = svc_->Sync(ctx, opts);
  // The event goes out before the error check, so a failed push is reported too. Pull-only and dry
  // runs send none.
  if (!opts.PullOnly && !opts.DryRun)
    emitCloudPushResult(ctx, out.Result ? &*out.Result : nullptr, out.Err ? &*out.Err : nullptr);
  if (out.Err) {
    tclog::WithContext(ctx).Error("SyncAPI.RunSync: sync failed", "error", sanitizeSyncErrorText(out.Err->message()));
    return base::Fail(*out.Err);
  }
  // An outcome with neither result nor error counts as a fresh, empty result.
  return std::move(out.Result).value_or(sync::NewSyncResult());
}

base::Result<cloud::RenumberFinishResponse> SyncAPI::RenumberFinish(const base::Ctx& ctx,
                                                                    const std::vector<std::string>& roots) {
  if (!svc_) return base::Fail(errSyncUnavailable);
  return svc_->RenumberFinish(ctx, roots);
}

// Takes one of two paths. A push-only or pull-only request, or the lack of a loop, runs a single
// round directly; anything else starts the loop and waits for its first report only. Later rounds
// reach the client as events.
base::Status SyncAPI::Run(const base::Ctx& ctx, SyncRunArgs& p, SyncRunResult& r) {
  auto log = tclog::WithContext(ctx);
  if (p.PushOnly || p.PullOnly || !loop_) {
    // A direct round does not run beside an active loop; the reply says Skipped and is not an
    // error.
    if (loop_ && loop_->Running()) {
      r.Skipped = true;
      return {};
    }
    sync::SyncOptions opts;
    opts.PushOnly = p.PushOnly;
    opts.PullOnly = p.PullOnly;
    auto res = RunSync(ctx, opts);
    if (!res) return base::Fail(cleaned(res.error()));
    fillRunResult(r, *res);
    log.Info("SyncAPI.Run ok", "pushed", r.Pushed, "pulled", r.Pulled, "rejected", r.Rejected, "still_pending",
             r.StillPending);
    return {};
  }
  // An empty result means that no loop was started for this call, which is answered as Skipped. A
  // request without a trigger is recorded as "rpc".
  auto first = loop_->Start(ctx, p.Trigger.empty() ? "rpc" : p.Trigger);
  if (!first) {
    r.Skipped = true;
    return {};
  }
  // A closing core cancels this call; the loop is stopped so its first report comes soon.
  while (first->wait_for(50ms) != std::future_status::ready)
    if (ctx.done()) loop_->Stop(false);
  // The wait above polls every 50 ms and ends only when the future is ready, so get() does not
  // block.
  sync::RoundEnvelope env = first->get();
  // Set before the checks below, so a skipped reply for a cancelled loop still names that loop.
  r.LoopID = env.LoopID;
  if (env.Canceled) {
    r.Skipped = true;
    return {};
  }
  if (env.Err) return base::Fail(cleaned(*env.Err));
  if (env.Result) fillRunResult(r, *env.Result);
  log.Info("SyncAPI.Run ok (loop)", "loop_id", r.LoopID, "pushed", r.Pushed, "pulled", r.Pulled);
  return {};
}

base::Status SyncAPI::StopLoop(const base::Ctx& ctx, StopLoopArgs& p, StopLoopResult& r) {
  // Wait selects the variant with a 180-second limit, otherwise the stop is only requested.
  // Without a loop, Stopped keeps the value it came with.
  if (loop_) r.Stopped = p.Wait ? loop_->StopWithTimeout(180s) : loop_->Stop(false);
  tclog::WithContext(ctx).Info("SyncAPI.StopLoop", "wait", p.Wait, "stopped", r.Stopped);
  return {};
}

base::Status SyncAPI::Head(const base::Ctx& ctx, SyncNoArgs&, HeadResult& r) {
  if (!svc_) return base::Fail(errSyncUnavailable);
  // The server is not asked while the loop runs; the caller sees Skipped and can poll again later.
  if (loop_ && loop_->Running()) {
    r.Skipped = true;
    return {};
  }
  auto h = svc_->Head(ctx);
  if (!h) {
    // A server that lacks this method is a normal answer, not an error: the flag lets the client
    // stop polling instead of failing each time.
    if (h.error().is(cloud::ErrMethodNotFound)) {
      r.Unsupported = true;
      tclog::WithContext(ctx).Warn("SyncAPI.Head: 服务端不支持 Task.Head，轮询应停用");
      return {};
    }
    return base::Fail(cleaned(h.error()));
  }
  r.Changed = h->Changed;
  r.TaskSeq = h->TaskSeq;
  r.EdgeSeq = h->EdgeSeq;
  r.LogSeq = h->LogSeq;
  r.CommentSeq = h->CommentSeq;
  r.TagsMS = h->TagsMS;
  if (r.Changed)
    tclog::WithContext(ctx).Info("SyncAPI.Head changed", "task_seq", r.TaskSeq, "edge_seq", r.EdgeSeq, "log_seq",
                                 r.LogSeq, "comment_seq", r.CommentSeq, "tags_ms", r.TagsMS);
  return {};
}

// Marks the local data for a first upload through the service and replies with its counts.
base::Status SyncAPI::Seed(const base::Ctx& ctx, SyncNoArgs&, SeedReply& r) {
  if (!svc_) return base::Fail(errSyncUnavailable);
  auto s = svc_->SeedForFirstUpload(ctx);
  if (!s) return LogFailed(ctx, "SyncAPI.Seed failed", s.error());
  r.Total = s->Total;
  r.Done = s->Done;
  r.Marked = s->Marked;
  tclog::WithContext(ctx).Info("SyncAPI.Seed ok", "total", r.Total, "done", r.Done, "marked", r.Marked);
  return {};
}

base::Status SyncAPI::Progress(const base::Ctx& ctx, SyncNoArgs&, SyncProgressResult& r) {
  if (!svc_) return base::Fail(errSyncUnavailable);
  // Asks the service directly and not the loop, so it answers during a running loop as well.
  auto p = svc_->LocalProgress(ctx);
  if (!p) return LogFailed(ctx, "SyncAPI.Progress failed", p.error());
  r.SeedState = p->SeedState;
  r.SeedTotal = p->SeedTotal;
  r.SeedDone = p->SeedDone;
  r.StillPending = p->StillPending;
  r.NeedsSeed = p->NeedsSeed;
  return {};
}

// Asks the server to fill in display ids and returns how many it filled. The result is 0 also when
// the call was skipped, because an import is running or the last backfill is too recent.
base::Result<int64_t> SyncAPI::BackfillDisplayIDs(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  if (!svc_) return base::Fail(errSyncUnavailable);
  // The flag is only looked at, not taken, so a backfill does not keep an import from starting.
  if (importBusy_.load()) {
    log.Warn("display id backfill: importer busy, skip");
    return int64_t{0};
  }
  std::string stamp;
  if (settings_)
    if (auto v = settings_->GetByKey(ctx, kBackfillKey)) stamp = v->Value;
  const int64_t now = nowMs_();
  int64_t last = 0;
  auto [ptr, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), last);
  // The whole text must be one positive number. A missing stamp, "0" or "123x" counts as no stamp,
  // and the backfill goes ahead.
  const bool parsed = !stamp.empty() && ec == std::errc() && ptr == stamp.data() + stamp.size() && last > 0;
  // With a stamp of 1000000, a call at 4599999 is 3599999 ms later and still skipped; at 4600000
  // it runs.
  if (parsed && now - last <= kBackfillCooldownMs) {
    log.Info("display id backfill: within cooldown", "stamp", stamp);
    return int64_t{0};
  }
  auto resp = svc_->RenumberFinish(ctx, {});
  if (!resp) {
    log.Warn("display id backfill: renumber finish failed", "error", resp.error());
    return base::Fail(resp.error());
  }
  // The stamp is written only after the server has answered, so a failed request may be repeated
  // at once. It holds the time from before the request. If storing it fails, the backfill still
  // counts as done.
  if (settings_)
    if (auto st = settings_->SetValue(ctx, kBackfillKey, std::to_string(now)); !st)
      log.Warn("display id backfill: stamp cooldown failed", "error", st.error());
  log.Info("display id backfill: server filled", "caller", "self-heal", "filled", resp->display_ids_filled);
  // Newly filled ids exist only on the server until a pull brings them in; with none filled the
  // round is spared. A failed pull is logged, and the count is returned all the same.
  if (resp->display_ids_filled > 0) {
    sync::SyncOptions opts;
    opts.PullOnly = true;
    opts.SkipRootBootstrap = true;
    opts.RestoreRound = true;
    if (auto st = RunSync(ctx, opts); !st) log.Warn("display id backfill: pull failed", "error", st.error());
  }
  return resp->display_ids_filled;
}

// A missing importer and a busy one both give success, since there is nothing the caller needs to
// handle.
base::Status SyncAPI::ResumeRestoreRenumber(const base::Ctx& ctx) {
  if (!importer_) return {};
  BusyGuard busy(importBusy_);
  if (!busy.taken()) {
    tclog::WithContext(ctx).Warn("restore renumber: importer busy, skip resume");
    return {};
  }
  return importer_->ResumeRenumberRound(ctx);
}

base::Status SyncAPI::ImportOffline(const base::Ctx& ctx, ImportOfflineArgs& p, ImportRecordReply& r) {
  auto log = tclog::WithContext(ctx);
  // All arguments are checked before the busy flag is taken, so a bad request gets its own error
  // even while an import is running.
  if (p.PrimarySide != service::kPrimaryLocal && p.PrimarySide != service::kPrimaryCloud)
    return base::Fail(base::Errorf("primary_side 只能是 local 或 cloud，收到 %q", p.PrimarySide));
  if (p.Mode != "preview" && p.Mode != "apply")
    return base::Fail(base::Errorf("mode 只能是 preview 或 apply，收到 %q", p.Mode));
  auto tiers = service::parseTiers(p.Tiers);
  if (!tiers) return base::Fail(tiers.error());
  auto origin = service::parseOrigin(p.Origin);
  if (!origin) return base::Fail(origin.error());
  if (!importer_) return base::Fail(errImporterUnavailable);
  // The guard needs a name: an unnamed temporary would release the flag at the end of this
  // statement. It holds the flag until the method returns, on every path, and a preview takes it
  // just like an apply.
  BusyGuard busy(importBusy_);
  if (!busy.taken()) {
    log.Warn("Sync.ImportOffline rejected: previous import still running", "mode", p.Mode, "primary", p.PrimarySide);
    return base::Fail(errImportInProgress);
  }
  log.Info("Sync.ImportOffline start", "mode", p.Mode, "primary", p.PrimarySide, "origin", *origin, "path",
           LogSafe(p.OfflineDBPath, 512));
  const auto start = std::chrono::steady_clock::now();
  auto report = importer_->Import(
      ctx, service::ImportArgs{p.OfflineDBPath, p.PrimarySide, p.Mode == "preview", *tiers, *origin});
  if (!report) {
    log.Error("Sync.ImportOffline failed", "mode", p.Mode, "primary", p.PrimarySide, "origin", *origin, "durationMs",
              sinceMs(start), "error", report.error().message());
    return base::Fail(report.error());
  }
  log.Info("Sync.ImportOffline done", "mode", p.Mode, "primary", p.PrimarySide, "durationMs", sinceMs(start), "state",
           report->State, "source", report->SourceTasks, "new", report->NewUpload, "conflictLocal",
           report->ConflictLocal, "conflictCloud", report->ConflictCloud, "pushed", report->Pushed, "pulled",
           report->Pulled);
  r.Record = *report;
  return {};
}

// Does not take the busy flag, so clients can follow an import while it holds that flag.
base::Status SyncAPI::ImportProgress(const base::Ctx& ctx, SyncNoArgs&, ImportRecordReply& r) {
  if (!importer_) return base::Fail(errImporterUnavailable);
  auto p = importer_->Progress(ctx);
  if (!p) return base::Fail(p.error());
  r.Record = *p;
  return {};
}

// Leaves the busy flag alone too, since a pause is wanted exactly while an import holds it. The
// reply shows the progress just after the request, when the import may not have paused yet.
base::Status SyncAPI::PauseImport(const base::Ctx& ctx, SyncNoArgs& none, ImportRecordReply& r) {
  if (!importer_) return base::Fail(errImporterUnavailable);
  importer_->RequestPause();
  tclog::WithContext(ctx).Info("Sync.PauseImport requested");
  return ImportProgress(ctx, none, r);
}

base::Status SyncAPI::RestoreEstimate(const base::Ctx& ctx, RestoreEstimateArgs& p, ImportRecordReply& r) {
  if (!importer_) return base::Fail(errImporterUnavailable);
  if (p.OfflineDBPath.empty()) return base::Fail(base::Error("offline_db_path 不能为空"));
  if (p.PrimarySide != service::kPrimaryLocal && p.PrimarySide != service::kPrimaryCloud)
    return base::Fail(base::Errorf("primary_side 只能是 local 或 cloud，收到 %q", p.PrimarySide));
  // An estimate also counts as importer work and is refused while another action is running.
  BusyGuard busy(importBusy_);
  if (!busy.taken()) {
    tclog::WithContext(ctx).Warn("Sync.RestoreEstimate rejected: import still running");
    return base::Fail(errImportInProgress);
  }
  auto report = importer_->EstimateRestore(ctx, p.OfflineDBPath, p.PrimarySide);
  if (!report) return base::Fail(report.error());
  r.Record = *report;
  return {};
}

// Only asks for information and works without the busy flag, unlike the rollback itself.
base::Status SyncAPI::RestoreRollbackInfo(const base::Ctx& ctx, SyncNoArgs&, ImportRecordReply& r) {
  if (!importer_) return base::Fail(errImporterUnavailable);
  auto info = importer_->RollbackInfo(ctx);
  if (!info) return base::Fail(info.error());
  r.Record = *info;
  return {};
}

base::Status SyncAPI::RollbackRestore(const base::Ctx& ctx, SyncNoArgs&, ImportRecordReply& r) {
  auto log = tclog::WithContext(ctx);
  if (!importer_) return base::Fail(errImporterUnavailable);
  BusyGuard busy(importBusy_);
  if (!busy.taken()) {
    log.Warn("Sync.RollbackRestore rejected: import still running");
    return base::Fail(errImportInProgress);
  }
  log.Info("Sync.RollbackRestore start");
  const auto start = std::chrono::steady_clock::now();
  auto out = importer_->RollbackRestore(ctx);
  // The outcome can hold a report and an error together, so the report is copied before the error
  // check and a failed rollback can still fill the record.
  if (out.report) r.Record = *out.report;
  if (out.error) {
    log.Error("Sync.RollbackRestore failed", "durationMs", sinceMs(start), "error", out.error->message());
    return base::Fail(*out.error);
  }
  // A success may come without a report, in which case 0 is logged as pushed.
  log.Info("Sync.RollbackRestore done", "durationMs", sinceMs(start), "pushed", out.report ? out.report->Pushed : 0);
  return {};
}

base::Status SyncAPI::ResolveRenumber(const base::Ctx& ctx, ResolveRenumberParams& p, ImportRecordReply& r) {
  auto log = tclog::WithContext(ctx);
  if (!importer_) return base::Fail(errImporterUnavailable);
  const auto count = static_cast<int64_t>(p.Resolutions.size());
  BusyGuard busy(importBusy_);
  if (!busy.taken()) {
    log.Warn("Sync.ResolveRenumber rejected: previous import still running", "resolutions", count,
             "acceptUnresolvable", p.AcceptUnresolvable);
    return base::Fail(errImportInProgress);
  }
  log.Info("Sync.ResolveRenumber start", "resolutions", count, "acceptUnresolvable", p.AcceptUnresolvable);
  const auto start = std::chrono::steady_clock::now();
  service::ResolveRenumberArgs args;
  args.AcceptUnresolvable = p.AcceptUnresolvable;
  // The strings are moved out of the request, so its entries must not be read after this loop.
  for (auto& d : p.Resolutions) args.Resolutions.push_back({std::move(d.UUID), std::move(d.Decision)});
  auto res = importer_->ResolveRenumber(ctx, args);
  if (!res) {
    log.Error("Sync.ResolveRenumber failed", "durationMs", sinceMs(start), "error", res.error().message());
    return base::Fail(res.error());
  }
  log.Info("Sync.ResolveRenumber done", "durationMs", sinceMs(start), "done", res->Done, "resolved", res->Resolved,
           "remaining", res->Remaining, "stillPending", res->StillPending);
  r.Record = *res;
  return {};
}

// Lets its holder run sync rounds without keeping the API alive. lock() secures the API for the
// length of this call; once the API is gone, the answer is the "unavailable" error. Rounds started
// here pass through SyncAPI::RunSync and send the same push events.
base::Result<sync::SyncResult> ImportRunner::RunSync(const base::Ctx& ctx, const sync::SyncOptions& opts) {
  auto api = api_.lock();
  if (!api) return base::Fail(errSyncUnavailable);
  return api->RunSync(ctx, opts);
}

base::Result<cloud::RenumberFinishResponse> ImportRunner::RenumberFinish(const base::Ctx& ctx,
                                                                         const std::vector<std::string>& roots) {
  auto api = api_.lock();
  if (!api) return base::Fail(errSyncUnavailable);
  return api->RenumberFinish(ctx, roots);
}

// Returns null when there is no API, so callers have to check. RunSync, RenumberFinish,
// BackfillDisplayIDs and ResumeRestoreRenumber are not registered here: they serve callers inside
// the program and are not RPC methods of this module.
std::shared_ptr<Module> NewSyncModule(std::shared_ptr<SyncAPI> api) {
  if (!api) return nullptr;
  auto m = std::make_shared<Module>("Sync");
  m->Add("Run", api, &SyncAPI::Run);
  m->Add("StopLoop", api, &SyncAPI::StopLoop);
  m->Add("Head", api, &SyncAPI::Head);
  m->Add("Seed", api, &SyncAPI::Seed);
  m->Add("Progress", api, &SyncAPI::Progress);
  m->Add("ImportOffline", api, &SyncAPI::ImportOffline);
  m->Add("ImportProgress", api, &SyncAPI::ImportProgress);
  m->Add("PauseImport", api, &SyncAPI::PauseImport);
  m->Add("RestoreEstimate", api, &SyncAPI::RestoreEstimate);
  m->Add("RestoreRollbackInfo", api, &SyncAPI::RestoreRollbackInfo);
  m->Add("RollbackRestore", api, &SyncAPI::RollbackRestore);
  m->Add("ResolveRenumber", api, &SyncAPI::ResolveRenumber);
  return m;
}

}  // namespace vostrel::ffi
