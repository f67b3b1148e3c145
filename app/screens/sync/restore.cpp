/*
 * Drives the restore page: it estimates what a backup would change, asks for confirmation, runs
 * the restore, and offers pausing, settling number mismatches and undoing. The state object holds
 * a phase plus flags for the operations in flight, and calls the outside world through replaceable
 * functions. Answers arrive asynchronously, change the state in one step and emit changed(). The
 * screen then discards its widgets and rebuilds them from view(), which derives lines and buttons
 * from the state alone. Answers that may be overtaken by newer ones carry a counter, and late ones
 * are ignored.
 */
#include "app/screens/sync/restore.h"
#include "app/support/user_facing_message.h"

#include <algorithm>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <any>

#include <fmt/format.h>

#include "app/core_bridge/app_logger.h"
#include "app/screens/sync/renumber_sheet.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/sync/controller.h"
#include "app/ui/line_breaks.h"
#include "app/ui/content_column.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/ui/app_bar.h"

namespace vostrel::app {

namespace {

using Style = RestoreLine::Style;

std::string num(std::int64_t n) { return std::to_string(n); }

BoundLogger newLog() { return AppLogger::fromContext(TraceContext::create()); }

// Gives the bracketed addition about rows created after the backup, or nothing when the count is
// below 1, so callers can append it unconditionally.
std::string deletedAfter(std::int64_t n) {
  return n >= 1 ? "（其中 " + num(n) + " 条创建于备份之后）" : "";
}

}  // namespace

// Returns the first line with this key, or null. The pointer refers into lines and is valid only
// while that vector stays unchanged.
const RestoreLine* RestoreSyncView::find(std::string_view key) const {
  for (const auto& l : lines)
    if (l.key == key) return &l;
  return nullptr;
}

bool RestoreSyncView::shows(std::string_view text) const {
  for (const auto& l : lines)
    if (l.text == text) return true;
  return false;
}

// Fills only the functions the caller left empty, so a caller may replace a single operation and
// keep the real ones for the rest.
void RestoreSyncOps::fillDefaults() {
  if (!estimate) estimate = [](const std::string& p, const std::string& s) { return SyncMigration::estimate(p, s); };
  if (!apply) apply = [](const std::string& p, const std::string& s) { return SyncMigration::apply(p, s); };
  if (!progress) progress = [] { return SyncMigration::progress(); };
  if (!pause) pause = [] { return SyncMigration::pause(); };
  if (!rollbackInfo) rollbackInfo = [] { return SyncMigration::rollbackInfo(); };
  if (!rollback) rollback = [] { return SyncMigration::rollback(); };
  if (!resolve)
    resolve = [](const std::vector<RenumberResolution>& r, bool accept) {
      return SyncMigration::resolveRenumber(r, accept);
    };
  if (!syncRound)
    syncRound = [] {
      // Without a controller the round is reported as skipped rather than failed, so
      // continueWithRound() leaves the pending count alone and shows the skipped note.
      if (!SyncController::exists()) return Future<SyncRunSummary>::done(SyncRunSummary::skippedRound());
      return SyncController::instance().runOnce(SyncRoundTrigger::manual);
    };
}

// Divides by 1024 * 1024 and keeps one decimal: 1572864 bytes give "1.5 MB".
std::string restoreMb(std::int64_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

// Names the deletions on the confirming button itself: an estimate with softDeleted 12 gives
// "覆盖并删除 12 条". No estimate, or one without deletions, gives the plain wording.
std::string restoreConfirmLabel(const std::optional<ImportReport>& estimate) {
  if (!estimate || estimate->softDeleted < 1) return "覆盖恢复";
  return "覆盖并删除 " + num(estimate->softDeleted) + " 条";
}

std::vector<RestoreLine> restoreConfirmLines(const std::optional<ImportReport>& e,
                                             const std::optional<std::string>& note) {
  std::vector<RestoreLine> out;
  // Without an estimate there are no counts to show, so a general sentence stands in and the note
  // is left out; the note is added only next to numbers it can qualify.
  if (!e) {
    out.push_back({"restore-confirm-summary", "本机任务会被重置成备份里的样子。"});
  } else {
    out.push_back({"restore-confirm-summary", "将覆盖 " + num(e->restored) + " 条、新增 " + num(e->newUpload) +
                                                  " 条、预计删除 " + num(e->softDeleted) + " 条" +
                                                  deletedAfter(e->deletedAfterBackup) + "。"});
    if (note) out.push_back({"restore-confirm-stale", *note, Style::small});
    if (e->localPendingAtRisk > 0)
      out.push_back({"", "本机有 " + num(e->localPendingAtRisk) + " 条未上传的改动会被丢弃。", Style::warning});
  }
  out.push_back({"", "恢复之后可以撤销一次；本机清空的变更记录不会回来。"});
  out.push_back({"", "备份文件本身不会被改动。"});
  out.push_back({"", "本机删掉的任务，若其他设备仍认为它存在，可能被再推回来。"});
  return out;
}

namespace {

// A row without a title is named by its kind, never by its internal key ("task:r1").
std::string untitledRow(const std::string& rowKey) {
  // A key without a colon makes find() return npos, and substr() then takes the whole key as the
  // kind.
  const std::string kind = rowKey.substr(0, rowKey.find(':'));
  if (kind == "task") return "一条无标题的任务";
  if (kind == "tag") return "一个无标题的标签";
  return "一条无标题的记录";
}

}  // namespace

// Builds the text of the undo dialog: one block with the plan, then the rows that will be skipped.
// These are planned counts; restoreUndoReportText() tells what really happened.
std::vector<RestoreLine> restoreUndoLines(const RestoreRollbackInfo& info) {
  std::vector<std::string> first;
  // A restore that never finished has no end time, so its start time is used; if neither is above
  // 0, the line is left out.
  const std::int64_t when = info.finishedMs > 0 ? info.finishedMs : info.startedMs;
  if (when > 0) first.push_back("上次恢复于 " + formatShortDateTime(dateTimeOf(when)));
  std::string plan = "计划撤销这次恢复带进来的 " + num(info.insertedTasks) + " 条任务";
  if (info.removedChildRows >= 1) plan += "、" + num(info.removedChildRows) + " 条关联记录";
  if (info.insertedTags >= 1) plan += "、" + num(info.insertedTags) + " 个标签";
  first.push_back(plan + "。（计划条数：上一轮已撤过、或已经不存在的行不会再动；实际结果看撤销后的报告）");
  // The bare count is used only when no rows came with it; otherwise the list below names them and
  // gives its own total.
  if (info.conflicts > 0 && info.conflictRows.empty())
    first.push_back("另有 " + num(info.conflicts) + " 条恢复后被改过，会被跳过。");
  if (info.noActionRows > 0) first.push_back("另有 " + num(info.noActionRows) + " 条已无需处理。");
  std::string joined;
  for (size_t i = 0; i < first.size(); ++i) joined += (i ? "\n" : "") + first[i];
  std::vector<RestoreLine> out{{"restore-rollback-plan", joined}};
  const size_t n = info.conflictRows.size();
  if (n > 0) {
    out.push_back({"restore-rollback-conflicts", "共 " + num(static_cast<std::int64_t>(n)) + " 条恢复后被改过，会被跳过："});
    // Lists ten rows at most. With 12 conflicts, ten are named and the last line reports the other
    // 2.
    for (size_t i = 0; i < n && i < 10; ++i) {
      const auto& c = info.conflictRows[i];
      const std::string title = c.title().empty() ? untitledRow(c.rowKey) : c.title();
      out.push_back({"restore-rollback-conflict-" + c.rowKey, "· " + title + "（" + c.reason + "）", Style::small});
    }
    if (n > 10)
      out.push_back({"restore-rollback-conflict-more", "还有 " + num(static_cast<std::int64_t>(n - 10)) + " 条未列出",
                     Style::small});
  }
  return out;
}

std::string restoreUndoReportText(const RestoreRollbackReport& r) {
  std::vector<std::string> parts;
  if (r.rolledBackTasks > 0) parts.push_back("撤销 " + num(r.rolledBackTasks) + " 条任务");
  if (r.removedChildRows > 0) parts.push_back("清理 " + num(r.removedChildRows) + " 条关联记录");
  if (r.removedTags > 0) parts.push_back("删除 " + num(r.removedTags) + " 个标签");
  if (r.restoredRows > 0) parts.push_back("写回 " + num(r.restoredRows) + " 行旧值");
  std::string out;
  // parts holds only the counts above 0, so an empty list means that this round changed nothing
  // locally. The sentences below follow in either case.
  if (parts.empty()) {
    out = "这一轮没有需要再撤销的行。";
  } else {
    out = "本地已";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "、" : "") + parts[i];
    out += "。";
  }
  if (r.noActionRows > 0) out += "\n另有 " + num(r.noActionRows) + " 条已无需处理。";
  if (r.conflicts > 0) out += "\n另有 " + num(r.conflicts) + " 条恢复后被改过，已跳过。";
  // Without a login nothing was pushed. The longer wording, with its advice to undo once more
  // after logging in, appears only if something was changed locally.
  if (r.localOnly) {
    out += parts.empty() ? "\n未登录，这一轮没有推送。"
                         : "\n未登录，这一轮没有推送；参与同步的改动会在下一轮同步时上行（编号的改动不会随普通同步上行，"
                           "登录后需要再点一次撤销）。";
  } else {
    out += "\n推送 " + num(r.pushed) + " 条。";
  }
  return out;
}

// ---- state -------------------------------------------------------------------------------

RestoreSyncState::RestoreSyncState(Params params, RestoreSyncOps ops, RestoreSyncUi ui, Timers& timers,
                                   QObject* parent)
    : StateNode(parent), params_(std::move(params)), ops_(std::move(ops)), ui_(std::move(ui)), timers_(timers) {
  // Must come before the two reads below, which call rollbackInfo and estimate; an empty
  // std::function would throw.
  ops_.fillDefaults();
  (void)refreshRollbackInfo();
  (void)preview();
}

RestoreSyncState::~RestoreSyncState() = default;

// Applies a group of changes and announces them once, so the page is not rebuilt from a
// half-updated state.
void RestoreSyncState::set(const std::function<void()>& change) {
  change();
  emit changed();
}

// Estimates against the present local data. Each call takes a new generation number, so when two
// overlap only the newest may write its answer. The returned future resolves for a failed or
// outdated estimate too, which lets callers chain on it without handling errors.
Future<Unit> RestoreSyncState::preview() {
  const std::uint64_t mine = ++previewGeneration_;
  Promise<Unit> done;
  QPointer<RestoreSyncState> self(this);
  ops_.estimate(params_.path, "cloud").then([self, mine, done](const Result<ImportReport>& r) {
    if (!r) newLog().warn("[RestoreSync] estimate failed: " + r.error().text());
    if (self && mine == self->previewGeneration_) {
      self->set([&] {
        // A success replaces the report and lifts an earlier rejection, so the start button
        // becomes usable again.
        if (r) {
          self->estimateReport_ = *r;
          self->estimateNote_.reset();
          self->planRejected_ = false;
          return;
        }
        // Only this particular error marks the backup as impossible to restore. The mark outlasts
        // later failures of other kinds: after a rejection followed by a broken connection, the
        // note still says the backup can't be restored.
        if (r.error().kind == CoreError::Kind::rpc && r.error().code == "RESTORE_PLAN_REJECTED")
          self->planRejected_ = true;
        // The three notes stand for a rejected plan, a failure with no numbers to show, and a
        // failure that leaves the numbers of the last good estimate on the page.
        self->estimateNote_ = self->planRejected_ ? "这份备份无法恢复。"
                              : !self->estimateReport_ ? "按本机现状估算失败，仍可直接恢复。"
                                                       : "估算没能刷新，以上数字是上一次成功估算的结果。";
      });
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// Refreshes the estimate before asking, so that the dialog shows current counts. confirming_ is
// held from the tap until the answer and keeps the primary, undo and recheck buttons disabled for
// that time.
void RestoreSyncState::confirmAndRun() {
  if (confirming_) return;
  set([&] { confirming_ = true; });
  QPointer<RestoreSyncState> self(this);
  preview().then([self](const Result<Unit>&) {
    if (!self) return;
    // The flag is cleared before run() starts, so a declined and an accepted dialog leave it in
    // the same state.
    auto finish = [self](bool yes) {
      if (!self) return;
      self->set([&] { self->confirming_ = false; });
      if (yes) self->run();
    };
    // Checked again because the estimate took time: the phase may have changed or the plan may
    // have been rejected meanwhile. Leaving through finish(false) frees the buttons.
    if (self->phase_ != Phase::idle || self->rollingBack_ || self->planRejected_ || !self->ui_.confirmRestore) {
      finish(false);
      return;
    }
    self->ui_.confirmRestore(restoreConfirmLines(self->estimateReport_, self->estimateNote_),
                             restoreConfirmLabel(self->estimateReport_))
        .then([finish](const Result<bool>& yes) { finish(yes && *yes); });
  });
}

// Ends an earlier poll before starting a new one. Both steps raise the counter: from 4, stopPoll()
// makes it 5 and the new run is 6, so ticks carrying 4 no longer match.
void RestoreSyncState::startPoll() {
  stopPoll();
  armPoll(++pollRun_);
}

// A tick reads the progress and arms the next one at once: it never waits for the read.
void RestoreSyncState::armPoll(std::uint64_t run) {
  QPointer<RestoreSyncState> self(this);
  poll_ = timers_.start(params_.pollMs, [self, run] {
    // A tick already on its way when the poll stops ends here and arms no successor.
    if (!self || run != self->pollRun_) return;
    self->ops_.progress().then([self, run](const Result<ImportProgress>& p) {
      // The run is compared again when the read answers. A slow read from before the stop would
      // otherwise overwrite the counts that the restore's own answer has set. A failed read is
      // dropped and the next tick tries again.
      if (!self || !p || run != self->pollRun_) return;
      self->set([&] { self->runProgress_ = *p; });
    });
    self->armPoll(run);
  });
}

// Cancelling the timer stops the next tick, and raising the counter disarms reads still in flight.
// Calling it with no timer set is harmless.
void RestoreSyncState::stopPoll() {
  ++pollRun_;
  if (poll_) poll_->cancel();
  poll_.reset();
}

// Starts a restore from the beginning, also for a retry or a resume. What earlier attempts left
// behind is cleared first, so old errors, reports and counts don't show beside the new progress.
void RestoreSyncState::run() {
  const BoundLogger log = newLog();
  set([&] {
    phase_ = Phase::running;
    runError_.reset();
    roundSkipped_ = false;
    choicesApplied_ = 0;
    acceptedAsIs_ = 0;
    stillPendingAfterResolve_ = 0;
    resolveError_.reset();
    rollbackError_.reset();
    rollbackErrorIsInfo_ = false;
    rollbackReport_.reset();
    result_.reset();
    runProgress_ = {};
  });
  // Started after the reset above, so the first progress read fills a cleared record.
  startPoll();
  log.info("[RestoreSync] start path=" + params_.path);
  QPointer<RestoreSyncState> self(this);
  ops_.apply(params_.path, "cloud").then([self, log](const Result<ImportReport>& r) {
    // Logged before the check of self, so a failure is recorded even if the page was closed
    // meanwhile.
    if (!r) log.error("[RestoreSync] failed: " + r.error().text());
    if (!self) return;
    // Stopped before the answer is stored, so no late tick can replace the final counts.
    self->stopPoll();
    if (r) {
      const ImportReport& x = *r;
      self->set([&] {
        self->localOnly_ = x.localOnly;
        self->pushRejected_ = x.pushRejected;
        self->compactReport_ = x.compact;
        self->result_ = x;
        // Pending rows outweigh the reported state: an answer with state "done" and stillPending 3
        // still gives a paused page, and the primary button then leads to continueWithRound()
        // unless mismatches come first. Any other state without pending rows also pauses.
        self->phase_ = x.stillPending > 0 ? Phase::paused : x.state == "done" ? Phase::done : Phase::paused;
        if (x.stillPending > 0) self->runProgress_.stillPending = x.stillPending;
        // A restore that answered before the first progress tick has still pushed its rows: a paused
        // page says how many instead of "preparing".
        self->runProgress_.done = std::max(self->runProgress_.done, x.pushed);
      });
      log.info("[RestoreSync] apply returned state=" + x.state + " primary=cloud localOnly=" +
               (x.localOnly ? "true" : "false") + " pushed=" + num(x.pushed) + " stillPending=" + num(x.stillPending) +
               " pushRejected=" + num(x.pushRejected) + " orphansRepaired=" + num(x.orphansRepaired) +
               " renumberMismatch=" + num(x.renumberMismatch) +
               " mismatches=" + num(static_cast<std::int64_t>(x.renumberMismatches.size())) +
               " tombstonesCleared=" + num(x.tombstonesCleared) + " duplicatesRepaired=" + num(x.duplicatesRepaired));
    } else {
      self->set([&] {
        self->phase_ = Phase::failed;
        self->runError_ = userText(r.error());
      });
    }
    (void)self->refreshRollbackInfo();
  });
}

// A finished restore whose rows are still pending needs only the ordinary push: one round, never
// a second restore over the edits made since (it would also replace the undo point).
void RestoreSyncState::continueWithRound() {
  // A second tap while a round runs does nothing. The phase stays paused during the round; only
  // the flag and the line in view() show that it is working.
  if (continuing_) return;
  const BoundLogger log = newLog();
  set([&] {
    continuing_ = true;
    roundSkipped_ = false;
    runError_.reset();
  });
  log.info("[RestoreSync] continue with one sync round pending=" + num(result_ ? result_->stillPending : 0));
  QPointer<RestoreSyncState> self(this);
  ops_.syncRound().then([self, log](const Result<SyncRunSummary>& r) {
    if (!self) return;
    self->set([&] {
      self->continuing_ = false;
      if (!r) {
        self->runError_ = userText(r.error());
        return;
      }
      if (r->skipped) {
        // Another round holds the line: nothing was pushed and the count shown stays.
        self->roundSkipped_ = true;
        return;
      }
      // Kept in both places because the result and the progress line each carry the count. An
      // error can come with a partly successful round, so the count is stored before the error is
      // looked at.
      if (self->result_) self->result_->stillPending = r->stillPending;
      self->runProgress_.stillPending = r->stillPending;
      if (r->error) self->runError_ = *r->error;
      // Only a round with nothing pending and no error completes the restore; otherwise the page
      // stays paused and the button offers another go.
      if (r->stillPending == 0 && !r->error) self->phase_ = Phase::done;
    });
    if (r && r->skipped) log.info("[RestoreSync] round skipped: another sync round is running");
    if (r && !r->skipped) log.info("[RestoreSync] round returned stillPending=" + num(r->stillPending) +
                    " error=" + r->error.value_or(""));
  });
}

// Shows "pausing" at once and sends the request. Success changes nothing here: the running
// restore's own answer moves the phase on.
void RestoreSyncState::pause() {
  set([&] { phase_ = Phase::pausing; });
  QPointer<RestoreSyncState> self(this);
  ops_.pause().then([self](const Result<ImportProgress>& r) {
    if (r) return;
    newLog().warn("[RestoreSync] pause request failed: " + r.error().text());
    // If the request failed, the restore is still running and can be paused again. The phase is
    // checked first because the restore may have ended meanwhile, and its result must not be
    // turned back to running.
    if (self && self->phase_ == Phase::pausing) self->set([&] { self->phase_ = Phase::running; });
  });
}

// Opens the number sheet on the mismatches of the last result. The sheet reports each answer
// through the receipt while it is still open, so the page beneath keeps up.
void RestoreSyncState::openResolveSheet() {
  if (!result_ || result_->renumberMismatches.empty() || !ui_.openSheet) return;
  QPointer<RestoreSyncState> self(this);
  auto resolve = ops_.resolve;
  ui_.openSheet(result_->renumberMismatches, resolve,
                [self](const RenumberResolveResult& r) {
                  if (!self) return;
                  // Kept so that the continuation, which runs after the sheet has closed and
                  // receives no answer of its own, can tell whether the last one was done.
                  self->lastReceipt_ = r;
                  self->applyReceipt(r);
                })
      .then([self](const Result<Unit>&) {
        if (self && self->lastReceipt_ && self->lastReceipt_->done) (void)self->refreshRollbackInfo();
      });
}

// Merges an answer from the sheet or from resolveEmpty() into the page. The remaining mismatches
// and the pending count are replaced, while the applied choices add up: answers with 3 and then 2
// resolved give 5.
void RestoreSyncState::applyReceipt(const RenumberResolveResult& r) {
  set([&] {
    // The old state is kept unless the answer is done, because tapPrimary() reads it to choose
    // between a sync round and a new restore.
    if (result_) result_ = result_->withRenumber(r.renumberMismatches, r.done ? "done" : result_->state);
    stillPendingAfterResolve_ = r.stillPending;
    choicesApplied_ += r.resolved;
    if (r.done) {
      phase_ = Phase::done;
      // Mismatches still listed in an answer that is done are those left at their present numbers,
      // and they are counted for the accepted note.
      acceptedAsIs_ = static_cast<std::int64_t>(r.renumberMismatches.size());
    }
  });
}

// Calls the resolver with no choices and without accepting anything. It serves both the recheck
// button and the button that resumes the push after the numbers were settled.
void RestoreSyncState::resolveEmpty() {
  if (resolving_) return;
  const BoundLogger log = newLog();
  set([&] {
    resolving_ = true;
    resolveError_.reset();
  });
  QPointer<RestoreSyncState> self(this);
  ops_.resolve({}, false).then([self, log](const Result<RenumberResolveResult>& r) {
    if (!r) log.warn("[RestoreSync] resolve renumber failed: " + r.error().text());
    if (!self) return;
    auto finish = [self] {
      if (self) self->set([&] { self->resolving_ = false; });
    };
    if (!r) {
      self->set([&] { self->resolveError_ = userText(r.error()); });
      finish();
      return;
    }
    log.info(std::string("[RestoreSync] resolve renumber done=") + (r->done ? "true" : "false") +
             " resolved=" + num(r->resolved) + " remaining=" + num(r->remaining) +
             " stillPending=" + num(r->stillPending));
    self->applyReceipt(*r);
    // When the answer is done, the buttons stay disabled until the undo point has been read again,
    // so an undo is not offered on old information.
    if (r->done)
      self->refreshRollbackInfo().then([finish](const Result<Unit>&) { finish(); });
    else
      finish();
  });
}

// Reads the undo point. As in preview(), a request number lets only the newest answer through, and
// the future resolves on failure too, so code waiting for it can go on to clear its busy flag.
Future<Unit> RestoreSyncState::refreshRollbackInfo() {
  Promise<Unit> done;
  const std::uint64_t mine = ++infoRequest_;
  QPointer<RestoreSyncState> self(this);
  ops_.rollbackInfo().then([self, done, mine](const Result<RestoreRollbackInfo>& r) {
    if (!r) newLog().warn("[RestoreSync] rollback info failed: " + r.error().text());
    // Only the newest read may change the page.
    if (self && mine == self->infoRequest_) {
      self->set([&] {
        if (r) {
          self->undoPoint_ = *r;
          self->rollbackInfoStale_ = false;
          // A good read removes only an error that an earlier read had caused; an error from the
          // undo itself stays visible.
          if (self->rollbackErrorIsInfo_) {
            self->rollbackError_.reset();
            self->rollbackErrorIsInfo_ = false;
          }
          return;
        }
        // The old undo point is kept but marked stale, which disables the undo button until a read
        // succeeds.
        self->rollbackInfoStale_ = true;
        // A read error may replace another read error, but never the message of a failed undo,
        // which tells the user more.
        if (!self->rollbackError_ || self->rollbackErrorIsInfo_) {
          self->rollbackError_ = "读取撤销点失败：" + userText(r.error());
          self->rollbackErrorIsInfo_ = true;
        }
      });
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// Asks before undoing, and does nothing while a restore runs, another undo is going on or the undo
// point could not be read.
void RestoreSyncState::tapUndo() {
  if (confirming_ || !undoPoint_ || !ui_.confirmUndo) return;
  if (rollingBack_ || rollbackInfoStale_ || phase_ == Phase::running || phase_ == Phase::pausing) return;
  QPointer<RestoreSyncState> self(this);
  ui_.confirmUndo(restoreUndoLines(*undoPoint_)).then([self](const Result<bool>& yes) {
    if (!self || !yes || !*yes) return;
    self->set([&] {
      self->rollbackError_.reset();
      self->rollbackErrorIsInfo_ = false;
      self->rollbackReport_.reset();
      self->rollingBack_ = true;
    });
    self->ops_.rollback().then([self](const Result<RestoreRollbackReport>& r) {
      if (!r) newLog().warn("[RestoreSync] rollback failed: " + r.error().text());
      if (!self) return;
      // Ends an undo, whether it worked or failed. rollingBack_ is cleared only after the undo
      // point was read again; clearing it sooner would offer the button for the point just used.
      auto after = [self] {
        if (!self) return;
        self->refreshRollbackInfo().then([self](const Result<Unit>&) {
          if (self) self->set([&] { self->rollingBack_ = false; });
        });
      };
      // After a successful undo the results of the restore no longer describe the local data, so
      // they are dropped and the page returns to idle with the undo report.
      if (r) {
        self->set([&] {
          self->rollbackReport_ = *r;
          self->compactReport_.reset();
          self->result_.reset();
          self->resolveError_.reset();
          self->runError_.reset();
          self->estimateNote_.reset();
          self->pushRejected_ = 0;
          self->stillPendingAfterResolve_ = 0;
          self->localOnly_ = false;
          self->phase_ = Phase::idle;
        });
        // The local rows have changed, so the counts are estimated again before the page is
        // released.
        self->preview().then([after](const Result<Unit>&) { after(); });
      } else {
        self->set([&] {
          self->rollbackError_ = userText(r.error());
          self->rollbackErrorIsInfo_ = false;
        });
        after();
      }
    });
  });
}

// Repeats the conditions under which view() enables the button, so a tap arriving after the state
// has changed does nothing.
void RestoreSyncState::tapRecheck() {
  if (resolving_ || rollingBack_ || confirming_) return;
  if (phase_ != Phase::paused || !result_ || result_->renumberMismatches.empty()) return;
  resolveEmpty();
}

std::string RestoreSyncState::primaryLabel() const {
  switch (phase_) {
    case Phase::idle: return restoreConfirmLabel(estimateReport_);
    case Phase::running: return "暂停";
    case Phase::pausing: return "正在暂停…";
    // Tests in the same order as tapPrimary(), so the label names what the tap will do. With 2
    // mismatches and 5 pending rows, the mismatches win.
    case Phase::paused: {
      const size_t n = result_ ? result_->renumberMismatches.size() : 0;
      if (n > 0) return "处理不一致（" + num(static_cast<std::int64_t>(n)) + " 条）";
      if (stillPendingAfterResolve_ > 0) return "继续推送";
      return "继续";
    }
    case Phase::done: return doneClaimsStale() ? "关闭" : "完成";
    case Phase::failed: return "重试";
  }
  return "";
}

// Enabled while running, because the button pauses then. A rejected plan disables it only when
// idle, where it would start that very restore.
bool RestoreSyncState::primaryEnabled() const {
  if (phase_ == Phase::pausing || rollingBack_ || confirming_ || resolving_ || continuing_) return false;
  if (phase_ == Phase::idle) return !planRejected_;
  return true;
}

// One button whose action depends on the phase. A disabled state is refused here too, not only by
// the widget.
void RestoreSyncState::tapPrimary() {
  if (!primaryEnabled()) return;
  switch (phase_) {
    case Phase::idle: confirmAndRun(); return;
    case Phase::running: pause(); return;
    case Phase::pausing: return;
    case Phase::paused:
      // Order matters: the numbers are settled first, then a push left over from settling is
      // resumed, and only after that come the two ways of continuing the restore.
      if (result_ && !result_->renumberMismatches.empty()) {
        openResolveSheet();
      } else if (stillPendingAfterResolve_ > 0) {
        resolveEmpty();
      } else if (result_ && result_->state == "done") {
        // The restore itself is complete here, and only its rows remain to be pushed.
        continueWithRound();
      } else {
        // The restore stopped before its end, for example after a pause, and is started again with
        // the same file.
        run();
      }
      return;
    case Phase::done:
      if (ui_.close) ui_.close(!doneClaimsStale());
      return;
    case Phase::failed: run(); return;
  }
}

// Turns the state into lines and buttons without changing it. Lines appear in the order they are
// added, and neighbors with the same group end up in one container. Several notes can apply at
// once, so most conditions are independent of each other.
RestoreSyncView RestoreSyncState::view() const {
  RestoreSyncView v;
  auto add = [&](std::string key, std::string text, Style style = Style::body, std::string group = {}) {
    v.lines.push_back({std::move(key), std::move(text), style, std::move(group)});
  };
  // Stale results suppress the notes that report success, the counts of the finished restore among
  // them.
  const bool stale = doneClaimsStale();
  const bool busy = phase_ == Phase::running || phase_ == Phase::pausing;
  add("restore-name", params_.name, Style::title);
  add("restore-size", "文件体积 " + restoreMb(params_.inspection.fileSizeBytes) + " · " +
                          num(params_.inspection.tasksCount) + " 个任务");
  if (phase_ == Phase::idle && estimateReport_) {
    const ImportReport& e = *estimateReport_;
    const std::string g = "restore-preview";
    add("restore-preview-counts", "备份内任务 " + num(e.sourceTasks) + "　将覆盖 " + num(e.restored) + "　将新增 " + num(e.newUpload),
        Style::body, g);
    add("restore-preview-revived", "将复活 " + num(e.revived), Style::body, g);
    if (e.localPendingAtRisk > 0)
      add("restore-preview-at-risk", "本机有 " + num(e.localPendingAtRisk) + " 条未上传的改动会被丢弃", Style::warning, g);
    add("restore-preview-deleted", "将删除 " + num(e.softDeleted) + " 条" + deletedAfter(e.deletedAfterBackup),
        Style::strongWarning, g);
    add("restore-preview-child-rows", "从属行将删除 " + num(e.childRowsToDelete) + "　标签 " + num(e.tagsToDelete), Style::body, g);
    if (e.orphansRepaired > 0)
      add("restore-preview-orphans", num(e.orphansRepaired) + " 条任务的上级已删除，会自动挂到最近一个仍然存在的任务下",
          Style::body, g);
    add("restore-preview-scope",
        "这些数字按本机当前的数据算；恢复前如果能连上云端，会先拉一次 —— 别的设备上新建、备份里没有的任务也会被删，实际删除可能更多，也可能更少。",
        Style::small, g);
  }
  if (phase_ == Phase::idle && estimateNote_)
    add("restore-preview-error", *estimateNote_, planRejected_ ? Style::strongWarning : Style::small);
  add("restore-scope-note",
      "恢复会把本机任务重置成备份里的样子：备份里有的用备份的值覆盖，备份里没有的、以及备份里已删除的，都会在本机和云端一起删掉。"
      "恢复之后可以撤销一次。\n聊天记录与偏好设置不会恢复。",
      Style::small);
  if (busy || phase_ == Phase::paused) {
    const auto& p = runProgress_;
    // Pending rows take precedence over synced ones: stillPending 3 with done 10 shows 3 left,
    // while 0 and 0 shows that it is still preparing.
    add("restore-progress", p.stillPending > 0 ? "还剩 " + num(p.stillPending) + " 条待同步"
                            : p.done < 1       ? "正在准备…"
                                               : "已同步 " + num(p.done) + " 条");
  }
  const bool done = phase_ == Phase::done;
  if (done && result_ && !stale) {
    const ImportReport& r = *result_;
    const std::string g = "restore-done";
    if (r.newUpload > 0) add("restore-done-new", "按备份新增 " + num(r.newUpload) + " 条", Style::body, g);
    add("restore-done-restored",
        "已按备份覆盖 " + num(r.restored) + " 条" +
            (r.revived >= 1 ? "（其中 " + num(r.revived) + " 条由备份里的已删除状态恢复）" : ""),
        Style::body, g);
    add("restore-done-deleted", "删除 " + num(r.softDeleted) + " 条" + deletedAfter(r.deletedAfterBackup),
        Style::strongWarning, g);
    if (r.childRowsToDelete > 0) add("restore-done-child-rows", "清理 " + num(r.childRowsToDelete) + " 条关联记录", Style::body, g);
    if (r.tagsToDelete > 0) add("restore-done-tags", "删除 " + num(r.tagsToDelete) + " 个标签", Style::body, g);
  }
  // Claims that the numbers are restored only if the restore was pushed in full: not local only,
  // nothing rejected and no mismatch counted.
  if (done && !localOnly_ && !stale && pushRejected_ == 0 && result_ && result_->renumberMismatch == 0) {
    const auto& r = *result_;
    add("restore-renumber-note", r.tombstonesCleared == 0 && r.duplicatesRepaired == 0
                                     ? "编号已恢复"
                                     : "编号已恢复（清空 " + num(r.tombstonesCleared) + " 条已删除任务的编号，修正 " +
                                           num(r.duplicatesRepaired) + " 条重复编号）");
  }
  if (done && !stale && acceptedAsIs_ > 0)
    add("restore-renumber-accepted-note", "其中 " + num(acceptedAsIs_) + " 条无法恢复编号，已按现状保留。");
  if (done && !localOnly_ && !stale && pushRejected_ == 0 && choicesApplied_ > 0)
    add("restore-renumber-choice-note", "已按你的选择重写 " + num(choicesApplied_) + " 条编号");
  // Covers a restore that stopped in its numbering step although no mismatch was counted and
  // nothing is pending, so none of the other paused notes would explain the pause.
  if (phase_ == Phase::paused && result_ && result_->state == "renumbering" && result_->renumberMismatch == 0 &&
      stillPendingAfterResolve_ == 0)
    add("restore-renumber-finish-failed", "恢复未完成：编号收尾没有跑完（可重试，或撤销这一轮）", Style::strongWarning);
  if (!done && result_ && result_->renumberMismatch > 0)
    add("restore-renumber-mismatch",
        "恢复未完成：" + num(result_->renumberMismatch) + " 条编号与备份不一致" + (stale ? "（撤销前的读数）" : ""),
        Style::strongWarning);
  if (phase_ == Phase::paused && result_ && !result_->renumberMismatches.empty())
    add("restore-renumber-subtitle", "数据已完整恢复，只有编号不同。", Style::small);
  if (phase_ == Phase::paused && stillPendingAfterResolve_ > 0)
    add("restore-renumber-still-pending",
        "恢复未完成：还有 " + num(stillPendingAfterResolve_) + " 条没推上去（点「继续推送」再试一次，或撤销这一轮）",
        Style::strongWarning);
  if (done && localOnly_ && !stale)
    add("restore-local-only-note", "已恢复到本机。当前未登录或离线，这些内容会在你登录并联网后自动上传。");
  if (done && pushRejected_ > 0 && !stale)
    add("restore-push-rejected-note", num(pushRejected_) + " 条未能写回云端，它们已保存在本机，下次同步会再试。",
        Style::warning);
  if (done && compactReport_ && !stale) {
    const auto& c = *compactReport_;
    // The file can be as large as before or larger after compacting, 20.0 MB to 20.0 MB for
    // instance; the addition then explains why no space was gained.
    add("restore-compact-note", "本地数据已压缩：" + restoreMb(c.bytesBefore) + " → " + restoreMb(c.bytesAfter) +
                                    (c.bytesAfter >= c.bytesBefore ? "（腾出的空间正被回滚记录占着，回滚点过期后才会释放）" : ""));
  }
  if (runError_) add("restore-run-error", "同步失败：" + *runError_, Style::warning);
  if (rollbackError_) add("restore-rollback-error", *rollbackError_, Style::warning);
  if (resolveError_) add("restore-renumber-resolve-error", "继续推送失败：" + *resolveError_, Style::warning);
  if (resolving_) add("restore-renumber-resolving", "正在继续推送…");
  if (continuing_) add("restore-continuing", "正在继续同步…");
  if (roundSkipped_ && phase_ == Phase::paused)
    add("restore-round-skipped", "另一轮同步正在进行，这次没有推送；稍后再点「继续」。", Style::warning);
  if (rollbackReport_) add("restore-rollback-result", restoreUndoReportText(*rollbackReport_));
  // A stale undo point shows its reason instead of a button, since the button below requires one
  // that is available and not stale.
  if (!busy && undoPoint_ && undoPoint_->stale && !undoPoint_->staleReason.empty())
    add("restore-rollback-stale", undoPoint_->staleReason, Style::small);
  if (rollingBack_) add("restore-rollback-busy", "正在撤销…");
  // Shown and enabled are separate: during an undo the button stays in place but can't be pressed.
  if (!busy && undoPoint_ && undoPoint_->available && !undoPoint_->stale)
    v.undo = {true, !rollingBack_ && !rollbackInfoStale_ && !confirming_, "撤销这次恢复"};
  if (phase_ == Phase::paused && result_ && !result_->renumberMismatches.empty())
    v.recheck = {true, !resolving_ && !rollingBack_ && !confirming_, "重新核对"};
  // Idle, it starts the restore itself, which overwrites the local tasks and deletes those the backup lacks.
  v.primary = {true, primaryEnabled(), primaryLabel(), phase_ == Phase::idle};
  return v;
}

// ---- widgets -----------------------------------------------------------------------------

namespace {

// The dialogs' lines scroll past this height.
constexpr int kLinesMaxHeight = 360;

QLabel* lineLabel(const RestoreLine& l, QWidget* parent) {
  QLabel* label = wordWrapLabel(QString::fromStdString(l.text), parent);
  // The key becomes the object name by which the label can be found; lines without a key stay
  // unnamed.
  if (!l.key.empty()) label->setObjectName(QString::fromStdString(l.key));
  switch (l.style) {
    case Style::title: label->setFont(theme::font(theme::kTitlePx, 600)); break;
    case Style::body: label->setFont(theme::font(theme::kBodyPx)); break;
    case Style::small:
      label->setFont(theme::font(theme::kCaptionPx));
      theme::setTextRole(label, theme::TextRole::secondary);
      break;
    case Style::warning:
      label->setFont(theme::font(theme::kBodyPx));
      theme::setTextRole(label, theme::TextRole::danger);
      break;
    case Style::strongWarning:
      label->setFont(theme::font(theme::kBodyPx, 700));
      theme::setTextRole(label, theme::TextRole::danger);
      break;
  }
  return label;
}

}  // namespace

// Builds the confirm dialog around a scrolling list of lines. The labels are measured first,
// because the scroll area's size is derived from their widths and heights.
QDialog* restoreDialog(QWidget* parent, const QString& title, const std::vector<RestoreLine>& lines, const QString& ok,
                       const char* cancelKey, const char* okKey) {
  DialogParts d =
      makeDialog(parent, {title, QStringLiteral("取消"), ok, DialogTone::destructive, "restore-dialog", cancelKey, okKey});
  auto* scroll = new QScrollArea(d.dialog);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(theme::kSpaceS);
  // Each line takes the width it wraps evenly in, as a dialog's text does: none ends on a lone "后）。".
  int widest = 0;
  int tall = 0;
  // Where the lines shown at rest end: a long list stops after a whole line, never through one.
  int whole = 0;
  for (const auto& l : lines) {
    QLabel* label = lineLabel(l, body);
    // Polishing applies the style sheet and its font; measuring before that could use the wrong
    // metrics.
    label->ensurePolished();
    label->setFixedWidth(dialogTextWidth(label->text(), label->font(), d.dialog->maximumWidth()));
    widest = std::max(widest, label->width());
    // Wrapped text needs its height asked for at the chosen width. A label that reports no such
    // height gives -1, and the size hint is used below.
    const int h = label->heightForWidth(label->width());
    tall += (h > 0 ? h : label->sizeHint().height()) + (tall > 0 ? col->spacing() : 0);
    // Remembers the height up to the last line that still fits. Three lines of 100 with a spacing
    // of 10 make 320; a fourth makes 430, so whole stays 320.
    if (tall <= kLinesMaxHeight) whole = tall;
    col->addWidget(label);
  }
  col->addStretch(1);
  scroll->setWidget(body);
  // The card's surface shows through.
  scroll->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  // Room for the scroll bar a long list needs, so no line has to wrap again; as tall as the lines
  // laid out at their widths, so a short list leaves no empty band above the answers.
  scroll->setMinimumSize(widest + theme::kScrollBarWidth, std::min(kLinesMaxHeight, tall));
  // Applies only to a list that is too long. If the first line alone exceeds the limit, whole is 0
  // and the minimum height set above remains.
  if (tall > kLinesMaxHeight && whole > 0) scroll->setFixedHeight(whole);
  d.body->addWidget(scroll, 1);
  return d.dialog;
}

namespace {

// Answers true only through the confirming action; every other way out answers false.
Future<bool> askLines(QWidget* parent, const QString& title, const std::vector<RestoreLine>& lines,
                      const QString& ok, const char* cancelKey, const char* okKey) {
  return openDialog(restoreDialog(parent, title, lines, ok, cancelKey, okKey)).map([](const int& code) {
    return Result<bool>(code == QDialog::Accepted);
  });
}

}  // namespace

// Completes the missing callbacks, builds the fixed frame, then creates the state and draws it. A
// callback the caller supplied is used as it is.
RestoreSyncScreen::RestoreSyncScreen(RestoreSyncState::Params params, RestoreSyncOps ops, Timers& timers,
                                     RestoreSyncUi ui, QWidget* parent)
    : QWidget(parent) {
  setObjectName("restore-sync");
  // The default callbacks are stored in the state and may run after an asynchronous step; they
  // check this pointer and answer at once if the screen is gone.
  QPointer<RestoreSyncScreen> self(this);
  if (!ui.confirmRestore)
    ui.confirmRestore = [self](const std::vector<RestoreLine>& lines, const std::string& ok) {
      // A vanished screen counts as a refusal, so neither the restore nor the undo starts without
      // an answer.
      if (!self) return Future<bool>::done(false);
      return askLines(self, QStringLiteral("覆盖恢复？"), lines, QString::fromStdString(ok), "restore-confirm-cancel",
                      "restore-confirm-ok");
    };
  if (!ui.confirmUndo)
    ui.confirmUndo = [self](const std::vector<RestoreLine>& lines) {
      if (!self) return Future<bool>::done(false);
      return askLines(self, QStringLiteral("撤销这次恢复？"), lines, QStringLiteral("撤销"), "restore-rollback-cancel",
                      "restore-rollback-confirm");
    };
  if (!ui.openSheet)
    ui.openSheet = [self](std::vector<RenumberMismatch> rows, RenumberSheetState::Resolver resolve,
                          std::function<void(const RenumberResolveResult&)> receipt) {
      if (!self) return Future<Unit>::done(Unit{});
      return openRenumberSheet(self->window(), std::move(rows), std::move(resolve), std::move(receipt));
    };
  if (!ui.close)
    ui.close = [self](bool ok) {
      if (!self) return;
      if (Navigator* nav = Navigator::of(self)) nav->pop(std::any(ok));
    };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new AppBar(QStringLiteral("恢复备份"), this));
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  content_ = new QWidget;
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceL);
  body_->setSpacing(theme::kSpaceM);
  scroll->setWidget(inContentColumn(content_));
  outer->addWidget(scroll, 1);
  // Created after content_ and body_, which redraw() needs. The state starts its first reads in
  // its constructor, before the signal is connected, so the explicit redraw() below picks up
  // whatever has changed by then.
  state_ = new RestoreSyncState(std::move(params), std::move(ops), std::move(ui), timers, this);
  connect(state_, &StateNode::changed, this, &RestoreSyncScreen::redraw);
  redraw();
}

// Empties the page and builds it again from a fresh view; no widget below the app bar keeps state
// between two calls.
void RestoreSyncScreen::redraw() {
  while (QLayoutItem* item = body_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deletion is deferred because this often runs inside the click of one of these buttons, and
      // deleting the sender during its own signal would crash. Hiding it removes it from sight at
      // once.
      w->deleteLater();
    }
    // takeAt() hands over the layout item, and deleting it leaves its widget alone, so both have
    // to be released.
    delete item;
  }
  const RestoreSyncView v = state_->view();
  QWidget* group = nullptr;
  QVBoxLayout* groupLayout = nullptr;
  std::string groupKey;
  for (const auto& l : v.lines) {
    if (l.group.empty()) {
      // A line without a group closes the open one; the same group key appearing later would start
      // a new container.
      group = nullptr;
      groupKey.clear();
      body_->addWidget(lineLabel(l, content_));
      continue;
    }
    // Consecutive lines with the same key share one container, which is named after the group and
    // spaces its lines more tightly than the page does.
    if (!group || groupKey != l.group) {
      group = new QWidget(content_);
      group->setObjectName(QString::fromStdString(l.group));
      groupLayout = new QVBoxLayout(group);
      groupLayout->setContentsMargins(0, 0, 0, 0);
      groupLayout->setSpacing(theme::kSpaceXS);
      groupKey = l.group;
      body_->addWidget(group);
    }
    groupLayout->addWidget(lineLabel(l, group));
  }
  // Adds a button only if the view shows it. A click goes straight to the state, which checks
  // again whether the action is allowed.
  auto button = [&](const RestoreButton& b, const char* key, theme::ButtonKind kind, void (RestoreSyncState::*tap)()) {
    if (!b.shown) return;
    auto* p = new QPushButton(QString::fromStdString(b.label), content_);
    p->setObjectName(key);
    p->setEnabled(b.enabled);
    theme::setButtonKind(p, kind);
    connect(p, &QPushButton::clicked, state_, tap);
    body_->addWidget(p);
  };
  button(v.undo, "restore-rollback-button", theme::ButtonKind::outlined, &RestoreSyncState::tapUndo);
  button(v.recheck, "restore-renumber-recheck", theme::ButtonKind::text, &RestoreSyncState::tapRecheck);
  button(v.primary, "restore-primary-button",
         v.primary.destroys ? theme::ButtonKind::dangerFilled : theme::ButtonKind::filled, &RestoreSyncState::tapPrimary);
  body_->addStretch(1);
}

// Pushes the page, or does nothing when there is no navigator around the widget or the sync core
// is not set up.
void openRestoreSyncScreen(QWidget* from, const std::string& path, const std::string& name,
                           const DbInspection& inspection) {
  Navigator* nav = Navigator::of(from);
  if (!nav || !SyncMigration::core) return;
  RestoreSyncState::Params p{path, name, inspection, 1000};
  // The screen receives these timers by reference when the route is built, so they have to outlive
  // it.
  Timers* timers = &SyncMigration::core->timers();
  (void)nav->push(Route::build([p, timers] { return new RestoreSyncScreen(p, {}, *timers); },
                               QStringLiteral("restore_sync")));
}

}  // namespace vostrel::app
