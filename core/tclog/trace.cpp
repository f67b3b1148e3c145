/*
 * Builds contexts that carry a trace record and reads ids and loggers back from them. A new trace
 * goes through newCtxWithIdOn and a sub-trace through newSubCtxWithDeepLog; both end in Store,
 * which puts a shared, const record into a child of the given context. Lookups go through
 * TraceDataOf, and GetTraceId and GetTraceLog answer its null with a newly made mock sub-trace.
 * Source locations are handed down from the public functions, so the lines written here name the
 * outside call.
 */
#include "core/tclog/trace.h"

#include <cstdio>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/tclog/calltrace.h"

namespace vostrel::tclog {
namespace {

using TracePtr = std::shared_ptr<const TraceData>;

// The value is converted to TracePtr because TraceDataOf looks it up under exactly that type.
base::Ctx Store(const base::Ctx& parent, TraceData data) {
  return parent.withValue(std::string(kTraceDataKey), TracePtr(std::make_shared<const TraceData>(std::move(data))));
}

base::Ctx newCtxWithIdOn(const base::Ctx& parent, std::string id) {
  if (id.empty()) id = GenNanoTraceId();
  // The logger gets its id before the record takes the string by move, so these two steps cannot
  // be swapped.
  auto logger = newTraceLogger(id, DefaultLogger());
  return Store(parent, TraceData{std::move(logger), std::move(id), 0, 0});
}

// An untraced parent is accepted: the sub-trace then derives from StdTraceLogger() with both flags
// 0. If the console line is written for such a parent, logDeepHeadWithCtx calls GetTraceId, which
// creates a mock sub-trace to have an id to show. That nesting ends after one step, because the
// mock root is itself traced.
base::Ctx newSubCtxWithDeepLog(const base::Ctx& parent, const std::source_location& where,
                               std::shared_ptr<fileSink> sink) {
  const TraceData* pd = TraceDataOf(parent);
  std::string id = GenNanoTraceId();
  if (ConsoleLevel() < LevelTrace + 1) {
    // Straight to the console: neither the console mute nor the file sees it.
    WriteConsoleLine(logDeepHeadWithCtx(parent, where) + " sub_tid=" + id + "\n");
  }
  auto logger = deriveTraceLoggerWithFile(pd ? pd->TraceLog : StdTraceLogger(), id, std::move(sink));
  return Store(parent, TraceData{std::move(logger), std::move(id), pd ? pd->ShadowType : 0, pd ? pd->TraceClose : 0});
}

// The root must carry a trace record; the callers pass one fresh from NewCtxWithId, which stores
// one. The position is logged under the root id first, then the sub-trace gets an id of its own.
base::Ctx RootSubCtx(base::Ctx root, const std::source_location& where) {
  TraceDataOf(root)->TraceLog->Trace(PositionText(where));
  return newSubCtxWithDeepLog(root, where, nullptr);
}

}  // namespace

std::string TraceData::String() const {
  return base::Sprintf("Tid=%s&ShadowType=%d&TraceClose=%d", Tid, ShadowType, TraceClose);
}

// The pointer is borrowed: it is valid only while something still holds the record, normally the
// context it came from.
const TraceData* TraceDataOf(const base::Ctx& ctx) {
  const auto* p = ctx.valueAs<TracePtr>(kTraceDataKey);
  return p ? p->get() : nullptr;
}

base::Ctx WithTraceID(const base::Ctx& ctx, std::string id) {
  if (id.empty()) id = GenNanoTraceId();
  const TraceData* old = TraceDataOf(ctx);
  if (!old) return newCtxWithIdOn(ctx, std::move(id));
  // The old record is not edited. A new one takes its place in the returned context with both
  // flags carried over, while contexts already handed out keep the old id.
  auto logger = deriveTraceLogger(old->TraceLog, id);
  return Store(ctx, TraceData{std::move(logger), std::move(id), old->ShadowType, old->TraceClose});
}

std::string GetTraceId(const base::Ctx& ctx, std::source_location where) {
  if (const TraceData* d = TraceDataOf(ctx)) return d->Tid;
  const base::Ctx sub = NewMockSubCtx(where);
  const TraceData* sd = TraceDataOf(sub);
  sd->TraceLog->Infoln("no such a key:", kTraceDataKey);
  sd->TraceLog->Infoln("fail back to mock ctx...");
  // Copied out because sub, and its hold on the record, ends with this function.
  std::string id = sd->Tid;
  detail::WriteTraceEntry(*sd->TraceLog, DefaultTracer(), "tclog.GetTraceId", "tclog.GetTraceId.func1");
  return id;
}

std::shared_ptr<TraceLogger> GetTraceLog(const base::Ctx& ctx, std::source_location where) {
  if (const TraceData* d = TraceDataOf(ctx)) return d->TraceLog;
  const base::Ctx sub = NewMockSubCtx(where);
  // Copying the shared pointer keeps the logger alive after sub is gone.
  auto log = TraceDataOf(sub)->TraceLog;
  log->Tracef("fail back to mock sub ctx,no such a key:%s %s", kTraceDataKey, ParentAddr(where));
  return log;
}

base::Ctx NewCtxWithId(std::string id) {
  return newCtxWithIdOn(base::Ctx::Background(), std::move(id));
}
base::Ctx NewTraceCtx() {
  return NewCtxWithId("");
}

base::Ctx NewSubCtx(const base::Ctx& ctx, std::source_location where) {
  return newSubCtxWithDeepLog(ctx, where, nullptr);
}

CtxOption WithFileLog(FileLogConfig cfg) {
  return [cfg = std::move(cfg)](ctxConfig& c) { c.fileLog = cfg; };
}

base::Ctx NewMainAppSubCtx(const std::vector<CtxOption>& opts, std::source_location where) {
  ctxConfig cfg;
  // Options run in order, so the last WithFileLog wins; an empty function is skipped.
  for (const auto& opt : opts)
    if (opt) opt(cfg);
  const base::Ctx root = GetMainAppCtx();
  TraceDataOf(root)->TraceLog->Trace(PositionText(where));
  // The sub-trace's logger is built around a sink that is not mounted yet, so a mount failure can
  // be reported through that same logger. The failure is only logged, and the caller still gets
  // its context.
  std::shared_ptr<fileSink> sink;
  if (cfg.fileLog) sink = std::make_shared<fileSink>();
  base::Ctx sub = newSubCtxWithDeepLog(root, where, sink);
  if (!cfg.fileLog) return sub;
  const auto& log = TraceDataOf(sub)->TraceLog;
  if (auto st = mountFileSink(*sink, *cfg.fileLog); !st) log->Errorf("tclog: file log disabled: %v", st.error());
  // Reached only when a file log was asked for; on a terminal the console output stays on beside
  // it.
  if (isTerminal()) return sub;
  MuteStdout(*log);
  return sub;
}

base::Ctx NewMainTestSubCtx(std::source_location where) {
  return RootSubCtx(GetMainTestCtx(), where);
}
base::Ctx NewMockSubCtx(std::source_location where) {
  return RootSubCtx(GetMockCtx(), where);
}
base::Ctx GetMainAppCtx() {
  return NewCtxWithId(std::string(kRootTidMainApp));
}
base::Ctx GetMainTestCtx() {
  return NewCtxWithId(std::string(kRootTidMainTest));
}
base::Ctx GetMockCtx() {
  return NewCtxWithId(std::string(kRootTidMock));
}

std::string getFmtTid(const base::Ctx* ctx, std::source_location where) {
  if (!ctx) return {};
  return DefaultLogger()->FmtTraceId(GetTraceId(*ctx, where));
}

std::string logDeepHeadWithCtx(const base::Ctx& ctx, const std::source_location& where) {
  return DefaultLogger()->FmtTimeTag(std::chrono::system_clock::now()) + "|trace|" + getFmtTid(&ctx, where) + "|" +
         PositionText(where);
}

std::string genNanoId(size_t n) {
  return base::TraceNanoId(n);
}
std::string NewTraceID() {
  return genNanoId(12);
}
std::string GenNanoTraceId() {
  return genNanoId(21);
}

std::string MyToken::GenRandUuidString() {
  return base::UuidV4();
}
std::string MyToken::GenRandUuidHexString() {
  return base::UuidV4Hex();
}
std::string GenHexUuid() {
  return MyToken::GenRandUuidHexString();
}
std::string GenShortHexId() {
  return ShortHexId(GenHexUuid());
}
// The size is tested first because s.size() - 6 is unsigned and would wrap for a shorter text. A
// 32-character hex UUID is cut from index 26.
std::string ShortHexId(std::string_view s) {
  return std::string(s.size() > 6 ? s.substr(s.size() - 6) : s);
}

// Settings-record forwards.
base::Ctx Logger::NewTraceCtx() const {
  // The tclog:: prefix is needed here: inside the class the bare name would find this member again
  // and recurse. The forwards below also pass where on, which keeps the logged position that of
  // their own caller.
  return tclog::NewTraceCtx();
}
base::Ctx Logger::NewCtxWithId(std::string id) const {
  return tclog::NewCtxWithId(std::move(id));
}
base::Ctx Logger::NewSubCtx(const base::Ctx& ctx, std::source_location where) const {
  return tclog::NewSubCtx(ctx, where);
}
base::Ctx Logger::NewMainAppSubCtx(const std::vector<CtxOption>& opts, std::source_location where) const {
  return tclog::NewMainAppSubCtx(opts, where);
}
base::Ctx Logger::NewMainTestSubCtx(std::source_location where) const {
  return tclog::NewMainTestSubCtx(where);
}
base::Ctx Logger::NewMockSubCtx(std::source_location where) const {
  return tclog::NewMockSubCtx(where);
}
std::shared_ptr<TraceLogger> Logger::GetLog(const base::Ctx& ctx, std::source_location where) const {
  return GetTraceLog(ctx, where);
}
std::string Logger::GetTraceId(const base::Ctx& ctx, std::source_location where) const {
  return tclog::GetTraceId(ctx, where);
}
// Keeps 7 characters, one more than ShortHexId: a 21-character id is cut from index 14, and
// root_tid_mock gives id_mock.
std::string Logger::ShortTraceId(const base::Ctx& ctx, std::source_location where) const {
  const std::string id = tclog::GetTraceId(ctx, where);
  return id.size() > 7 ? id.substr(id.size() - 7) : id;
}
std::string Logger::GenNanoTraceId() const {
  return tclog::GenNanoTraceId();
}
std::string Logger::GenHexUuid() const {
  return tclog::GenHexUuid();
}
std::string Logger::GenShortHexId() const {
  return tclog::GenShortHexId();
}
std::string Logger::ShortHexId(std::string_view s) const {
  return tclog::ShortHexId(s);
}
TraceFinisher Logger::Trace(const base::Ctx& ctx, std::source_location caller, std::source_location here) const {
  return TraceWith(DefaultTracer(), ctx, caller, here);
}

}  // namespace vostrel::tclog
