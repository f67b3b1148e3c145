// The logging package's entry points used across the core. The full trace
// machinery (trace loggers, entries, the file sink, rotation, call tracing)
// lives in the other headers of this folder.
#pragma once

#include <string>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/tclog/slog.h"

namespace vostrel::tclog {

// The structured logger of the context's trace; for a context without a
// trace, the process-wide logger whose id is "root_tid_mock".
[[nodiscard]] SLogger WithContext(const base::Ctx& ctx);

// The process-wide logger (id "root_tid_mock").
[[nodiscard]] SLogger Std();

template <class... A>
void Error(Msg m, const A&... kv) {
  Std().Log(LevelError, m, kv...);
}
template <class... A>
void Info(Msg m, const A&... kv) {
  Std().Log(LevelInfo, m, kv...);
}

// Puts a trace id into the context (an empty id becomes a fresh 21-character one).
[[nodiscard]] base::Ctx WithTraceID(const base::Ctx& ctx, std::string id);
// The context's trace id (a context without a trace falls back to a mock sub-trace).
[[nodiscard]] std::string GetTraceId(const base::Ctx& ctx);
[[nodiscard]] inline std::string GetTraceID(const base::Ctx& ctx) { return GetTraceId(ctx); }
// A new trace on background.
[[nodiscard]] base::Ctx NewCtxWithId(std::string id);
[[nodiscard]] base::Ctx NewTraceCtx();

// 12 characters: the id core background work makes for itself.
[[nodiscard]] std::string NewTraceID();
// 21 characters.
[[nodiscard]] std::string GenNanoTraceId();

// The time zone of every line's time field: a fixed offset east of UTC.
void SetLogZoneOffset(int minutes);

int ConsoleLevel();
void SetConsoleLevel(int level);

// Mounts the process-wide file sink on `dir`/`filename` (relative folders are
// joined under the home folder).
base::Status InitLogFile(const std::string& dir, const std::string& filename);
// Queues a preformatted line ("\n" appended when missing).
void AsyncWrite(std::string line);
// Waits (bounded) until every line queued so far is in the file.
void Flush();

}  // namespace vostrel::tclog
