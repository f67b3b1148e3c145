/*
 * Turns the core's sync events into one snapshot that views can show, with a bounded log of
 * readable lines. Loop starts, rounds and endings arrive through SyncLoopEvents, already filtered
 * for stale loops; phase and batch events come straight from the bridge and are filtered here by
 * shouldDrop. Each handler builds a complete new snapshot and hands it to swap(), which stores it
 * and emits the change. A payload that throws while being decoded therefore leaves the old
 * snapshot intact.
 */
#include "app/sync/progress_store.h"

#include <chrono>

#include "app/models/json_reader.h"
#include "app/sync/sync_status.h"

namespace vostrel::app {

namespace {
std::unique_ptr<SyncProgressStore>& storeSlot() {
  static std::unique_ptr<SyncProgressStore> s;
  return s;
}
std::int64_t defaultEventClock() {
  using namespace std::chrono;
  // Microseconds divided by 1000: milliseconds since the epoch, by the wall clock.
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000;
}
std::string n(std::int64_t v) { return std::to_string(v); }

std::vector<SyncRowView> rowsOf(const JsonReader& r) {
  std::vector<SyncRowView> out;
  if (const auto* list = r.listOrNull("rows")) {
    for (const auto& e : *list) out.push_back(SyncRowView::fromMap(e));
  }
  return out;
}

// Builds the log line for the start of a phase. Edges, logs and tags leave out the counts when the
// total is below 1; an unknown phase is shown by its raw name.
std::string phaseLine(const JsonReader& r) {
  const std::string phase = r.text("phase");
  const std::int64_t t = r.number("total"), b = r.number("batch_total");
  const std::string counted = " " + n(t) + " 条（" + n(b) + " 批）";
  if (phase == "push") return "开始推送" + counted;
  if (phase == "pull") return "开始拉取变更";
  if (phase == "edges") return t < 1 ? "开始推送依赖边" : "开始推送依赖边" + counted;
  if (phase == "logs") return t < 1 ? "开始推送变更记录" : "开始推送变更记录" + counted;
  if (phase == "tags") return t < 1 ? "开始推送标签" : "开始推送标签" + counted;
  if (phase == "comments") return "开始推送评论" + counted;
  return "阶段：" + phase;
}

std::string batchLine(const JsonReader& r, const nlohmann::json& payload) {
  const std::string phase = r.text("phase");
  const std::int64_t i = r.number("index"), b = r.number("batch_total"), k = r.number("ok"), f = r.number("failed");
  // For a pull, the index counts pages and the line has no rejected part.
  if (phase == "pull") return "拉取 第 " + n(i) + " 页 · " + n(k) + " 条";
  std::string label = "推送";
  if (phase == "comments") label = "评论";
  if (phase == "edges") label = "依赖边";
  if (phase == "logs") label = "变更记录";
  if (phase == "tags") label = "标签";
  // The total is shown only when it makes sense: index 3 of 5 gives "3/5", but index 3 with a
  // total of 0 or 2 gives just "3".
  const std::string part = (b < 1 || b < i) ? "第 " + n(i) + " 批" : "第 " + n(i) + "/" + n(b) + " 批";
  std::string reasons = syncRejectedDetail(reasonCountsOf(payload.value("rejected_reasons", nlohmann::json())));
  std::string suffix = reasons.empty() ? "" : "（" + reasons + "）";
  // The row count is accepted plus rejected: 48 ok and 2 failed make 50.
  return label + " " + part + " · " + n(k + f) + " 条 · 成功 " + n(k) + " · 被拒 " + n(f) + suffix;
}
}  // namespace

// Compares against syncStageName, so the spelling lives in one place. A new stage needs an entry
// both in this list and in that switch; unknown text gives none.
std::optional<SyncStage> syncStageOf(const std::string& text) {
  for (SyncStage s : {SyncStage::push, SyncStage::pull, SyncStage::edges, SyncStage::logs, SyncStage::tags,
                      SyncStage::comments}) {
    if (text == syncStageName(s)) return s;
  }
  return std::nullopt;
}
const char* syncStageName(SyncStage stage) {
  switch (stage) {
    case SyncStage::push: return "push";
    case SyncStage::pull: return "pull";
    case SyncStage::edges: return "edges";
    case SyncStage::logs: return "logs";
    case SyncStage::tags: return "tags";
    case SyncStage::comments: return "comments";
  }
  return "";
}

// The uuid is read and dropped; the view keeps only the title and the display id.
SyncRowView SyncRowView::fromMap(const nlohmann::json& map) {
  JsonReader r(map, "SyncRowView");
  (void)r.text("uuid");
  return {r.text("title"), r.number("display_id")};
}

SyncProgressStore::SyncProgressStore() : clock(defaultEventClock) {}

SyncProgressStore& SyncProgressStore::instance() {
  if (!storeSlot()) storeSlot().reset(new SyncProgressStore());
  return *storeSlot();
}
void SyncProgressStore::resetForTest() { storeSlot().reset(); }

// Guarded so that a second call cannot register the handlers twice, which would log each event
// twice. The loop events are installed on the same bridge first.
void SyncProgressStore::install(EventBridge& events, SyncLoopEvents& loops) {
  if (installed_) return;
  installed_ = true;
  loops.install(events);
  events.on("sync_phase", [this](const std::string&, const nlohmann::json& p) { handlePhase(p); });
  events.on("sync_batch", [this](const std::string&, const nlohmann::json& p) { handleBatch(p); });
  loops.subscribe([this](const SyncLoopEvent& e) { handleLoopEvent(e); });
}

// Stores before emitting, so a slot that reads the store during the signal sees the new snapshot.
void SyncProgressStore::swap(SyncProgressSnapshot next) {
  snapshot_ = std::move(next);
  emit changed();
}

// Returns an extended copy and leaves snapshot_ alone; the caller must put the result into the
// snapshot it is building. Above kMaxLogLines the oldest lines go first.
std::vector<SyncLogEntry> SyncProgressStore::appendLog(std::string line) const {
  std::vector<SyncLogEntry> out = snapshot_.logLines;
  out.push_back(SyncLogEntry{clock(), std::move(line)});
  if (out.size() > kMaxLogLines) out.erase(out.begin(), out.end() - kMaxLogLines);
  return out;
}

// An event with an id is dropped only if the snapshot names a different loop; while the snapshot
// has no id, any loop is accepted. An event without an id cannot be matched, so it is dropped once
// the shown loop has ended.
bool SyncProgressStore::shouldDrop(const std::string& loopId) const {
  if (!loopId.empty()) return !snapshot_.loopId.empty() && snapshot_.loopId != loopId;
  return snapshot_.outcome == SyncProgressOutcome::succeeded || snapshot_.outcome == SyncProgressOutcome::failed ||
         snapshot_.outcome == SyncProgressOutcome::canceled;
}

void SyncProgressStore::handleLoopEvent(const SyncLoopEvent& e) {
  if (const auto* started = std::get_if<SyncLoopStartedEvent>(&e)) {
    // Starts from a fresh snapshot, so the log, rows and error of the previous loop disappear.
    SyncProgressSnapshot s;
    s.loopId = started->loopId;
    s.startedAtMs = started->startedAtMs;
    s.outcome = SyncProgressOutcome::running;
    swap(std::move(s));
  } else if (const auto* round = std::get_if<SyncRoundEvent>(&e)) {
    SyncProgressSnapshot s = snapshot_;
    s.round = round->round;
    s.pushed = round->pushed;
    s.pulled = round->pulled;
    s.commentsPushed = round->commentsPushed;
    s.commentStillPending = round->commentStillPending;
    s.commentSyncUnsupported = round->commentSyncUnsupported;
    s.commentRejected = round->commentRejected;
    s.commentRejectedReasons = round->commentRejectedReasons;
    // Clears the figures of the last phase and batch, which belong to the finished round. The
    // outcome and the log stay untouched.
    s.phaseTotal = 0;
    s.lastBatchElapsedMs = 0;
    s.lastBatchDone = 0;
    swap(std::move(s));
  } else if (const auto* done = std::get_if<SyncLoopDoneEvent>(&e)) {
    std::optional<std::string> error;
    // Redacted before use, because the text goes into both the log line and errorSummary.
    if (!done->error.empty()) error = redactSyncError(done->error);
    SyncProgressOutcome outcome = SyncProgressOutcome::succeeded;
    if (done->reason == "canceled") outcome = SyncProgressOutcome::canceled;
    // "stalled" is a failure here, although SyncLoopDoneEvent::failed() does not include it.
    // Reasons not named in these two checks count as success.
    if (done->reason == "failed" || done->reason == "panic" || done->reason == "stalled")
      outcome = SyncProgressOutcome::failed;
    std::string line;
    switch (outcome) {
      case SyncProgressOutcome::succeeded:
        line = done->pushed < 1 ? "同步完成" : "推送完成，共 " + n(done->pushed) + " 条";
        break;
      case SyncProgressOutcome::canceled: line = "同步已取消"; break;
      default: line = error ? "同步失败：" + *error : "同步失败"; break;
    }
    SyncProgressSnapshot s = snapshot_;
    s.logLines = appendLog(std::move(line));
    s.outcome = outcome;
    s.pushed = done->pushed;
    s.pulled = done->pulled;
    s.errorSummary = error;
    swap(std::move(s));
  }
}

void SyncProgressStore::handlePhase(const nlohmann::json& payload) {
  JsonReader r(payload, "sync_phase");
  const std::string loopId = r.text("loop_id");
  if (shouldDrop(loopId)) return;
  const auto stage = syncStageOf(r.text("phase"));
  const std::int64_t total = r.number("total");
  // An event without a round number keeps the one already shown.
  const std::int64_t round = r.number("round", snapshot_.round);
  const std::int64_t batchTotal = r.number("batch_total");
  auto rows = rowsOf(r);
  const std::int64_t truncated = r.number("rows_truncated");
  SyncProgressSnapshot s = snapshot_;
  s.logLines = appendLog(phaseLine(r));
  if (!loopId.empty()) s.loopId = loopId;
  s.round = round;
  s.lastEventAtMs = clock();
  s.outcome = SyncProgressOutcome::running;
  // A phase event means work is going on, so an earlier error is no longer shown.
  s.errorSummary.reset();
  const bool subPhase = stage && (*stage == SyncStage::tags || *stage == SyncStage::edges || *stage == SyncStage::logs);
  // An empty tags, edges or logs phase changes the stage but keeps the previous counts and rows.
  // After a push that showed 120 of 120, a tags phase with total 0 still shows 120 of 120 instead
  // of falling to 0 of 0. Comments are not in this group, so an empty comments phase does reset
  // the figures.
  if (subPhase && total == 0) {
    s.phase = stage;
  } else {
    // An unknown phase name keeps the old stage, while the counts below still restart.
    if (stage) s.phase = stage;
    s.phaseTotal = total;
    s.phaseDone = 0;
    s.batchIndex = 0;
    s.batchTotal = batchTotal;
    s.currentRows = std::move(rows);
    s.rowsTruncated = truncated;
  }
  swap(std::move(s));
}

void SyncProgressStore::handleBatch(const nlohmann::json& payload) {
  JsonReader r(payload, "sync_batch");
  const std::string loopId = r.text("loop_id");
  if (shouldDrop(loopId)) return;
  SyncProgressSnapshot s = snapshot_;
  const std::int64_t ok = r.number("ok"), failed = r.number("failed");
  // The core's own running count replaces the old one instead of being added up here, so a missed
  // batch event does not skew later figures. If absent, the previous count stays.
  s.phaseDone = r.number("done", snapshot_.phaseDone);
  s.round = r.number("round", snapshot_.round);
  if (auto stage = syncStageOf(r.text("phase"))) s.phase = stage;
  s.batchIndex = r.number("index");
  s.batchTotal = r.number("batch_total", snapshot_.batchTotal);
  s.currentRows = rowsOf(r);
  s.rowsTruncated = r.number("rows_truncated");
  s.lastBatchElapsedMs = r.number("elapsed_ms");
  // Rejected rows count as handled: 48 ok and 2 failed give 50.
  s.lastBatchDone = ok + failed;
  s.lastEventAtMs = clock();
  s.logLines = appendLog(batchLine(r, payload));
  if (!loopId.empty()) s.loopId = loopId;
  s.outcome = SyncProgressOutcome::running;
  s.errorSummary.reset();
  swap(std::move(s));
}

}  // namespace vostrel::app
