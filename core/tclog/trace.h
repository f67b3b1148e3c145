// Trace contexts and ids: the trace record a request context carries (its id
// and the trace logger stamping that id on each line), how traces start, are
// replaced and split into sub-traces, and the id generators.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/tclog/logger.h"
#include "core/tclog/sink.h"

namespace vostrel::tclog {

// The context key of the trace record. Other packages may look it up directly
// (it holds a std::shared_ptr<const TraceData>).
inline constexpr std::string_view kTraceDataKey = "mylog_trace_data";
inline constexpr std::array<std::string_view, 1> LogKeyEnum = {kTraceDataKey};

inline constexpr std::string_view kRootTidMainApp = "root_tid_main_app";
inline constexpr std::string_view kRootTidMainTest = "root_tid_main_test";
inline constexpr std::string_view kRootTidMock = "root_tid_mock";

// Never changed once stored in a context.
struct TraceData {
  std::shared_ptr<TraceLogger> TraceLog;
  std::string Tid;
  int ShadowType = 0;
  // Non-zero switches call tracing off for this context.
  int TraceClose = 0;

  // "Tid=%s&ShadowType=%d&TraceClose=%d"
  [[nodiscard]] std::string String() const;
};

// The context's trace record, or null (no fallback, nothing logged).
[[nodiscard]] const TraceData* TraceDataOf(const base::Ctx& ctx);

// Puts a trace id into the context (an empty id becomes a fresh 21-character
// one). A traced context gets a new record whose logger derives from the old.
[[nodiscard]] base::Ctx WithTraceID(const base::Ctx& ctx, std::string id);
// The context's trace id. Without a trace: a fresh mock sub-trace's id, with
// the fallback lines written each time.
[[nodiscard]] std::string GetTraceId(const base::Ctx& ctx,
                                     std::source_location where = std::source_location::current());
[[nodiscard]] inline std::string GetTraceID(const base::Ctx& ctx,
                                            std::source_location where = std::source_location::current()) {
  return GetTraceId(ctx, where);
}
// The context's trace logger. Without a trace: a new mock sub-trace's logger
// (and a trace-level line naming `where`).
[[nodiscard]] std::shared_ptr<TraceLogger> GetTraceLog(const base::Ctx& ctx,
                                                       std::source_location where = std::source_location::current());

// A new trace on background; an empty id becomes a fresh 21-character one.
[[nodiscard]] base::Ctx NewCtxWithId(std::string id);
[[nodiscard]] base::Ctx NewTraceCtx();
// A sub-trace of the context's trace: a fresh id, the parent's console writer,
// file sink and level; keeps the parent's cancellation and values.
[[nodiscard]] base::Ctx NewSubCtx(const base::Ctx& ctx, std::source_location where = std::source_location::current());

struct ctxConfig {
  // A log file of the sub-trace's own.
  std::optional<FileLogConfig> fileLog;
};
// Asks NewMainAppSubCtx for a log file of the sub-trace's own.
[[nodiscard]] CtxOption WithFileLog(FileLogConfig cfg);

// Root "root_tid_main_app" with a sub-trace, optionally on its own file sink;
// when standard output is not a terminal the whole main-app tree goes quiet
// on the console.
[[nodiscard]] base::Ctx NewMainAppSubCtx(const std::vector<CtxOption>& opts = {},
                                         std::source_location where = std::source_location::current());
[[nodiscard]] base::Ctx NewMainTestSubCtx(std::source_location where = std::source_location::current());
[[nodiscard]] base::Ctx NewMockSubCtx(std::source_location where = std::source_location::current());
[[nodiscard]] base::Ctx GetMainAppCtx();
[[nodiscard]] base::Ctx GetMainTestCtx();
[[nodiscard]] base::Ctx GetMockCtx();

// The trace id of `ctx` as the default settings show it; empty for no context.
[[nodiscard]] std::string getFmtTid(const base::Ctx* ctx, std::source_location where = std::source_location::current());
// time|trace|trace id|position: the head of a sub-context line.
[[nodiscard]] std::string logDeepHeadWithCtx(const base::Ctx& ctx, const std::source_location& where);

// `n` characters of the nano-id alphabet from the OS random source.
[[nodiscard]] std::string genNanoId(size_t n);
// 12 characters: the id core background work makes for itself.
[[nodiscard]] std::string NewTraceID();
// 21 characters.
[[nodiscard]] std::string GenNanoTraceId();

struct MyToken {
  // A random version-4 UUID, 36 characters; throws when the random source fails.
  [[nodiscard]] static std::string GenRandUuidString();
  // The same without hyphens: 32 lower-case hex characters.
  [[nodiscard]] static std::string GenRandUuidHexString();
};
[[nodiscard]] std::string GenHexUuid();
// The last 6 characters of a new hex UUID.
[[nodiscard]] std::string GenShortHexId();
// The last 6 characters of `s` (all of it when shorter).
[[nodiscard]] std::string ShortHexId(std::string_view s);

}  // namespace vostrel::tclog
