// The logging package's entry points used across the core:
//   tclog::WithContext(ctx).Error("task_repo get failed", "uuid", uuid, "error", err);
// Every line written through WithContext carries the context's trace id; a
// context without a trace logs as "root_tid_mock".
//
// The other headers of this folder hold the parts: format.h (levels, the
// line, the settings record), logger.h (trace loggers, entries), trace.h
// (trace contexts and ids), sink.h and rotator.h (the file sink and its
// rotation), calltrace.h (call tracing, CallerName), textutil.h (JSON and
// text helpers).
#pragma once

#include <string>
#include <type_traits>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/tclog/calltrace.h"
#include "core/tclog/format.h"
#include "core/tclog/logger.h"
#include "core/tclog/sink.h"
#include "core/tclog/slog.h"
#include "core/tclog/textutil.h"
#include "core/tclog/trace.h"

namespace vostrel::tclog {

// The structured logger of the context's trace; for a context without a
// trace, that of the process-wide logger (id "root_tid_mock"). No fallback
// lines and no new id.
[[nodiscard]] SLogger WithContext(const base::Ctx& ctx);

// The process-wide logger's structured front end (id "root_tid_mock").
[[nodiscard]] SLogger Std();

namespace detail {
// A message that is not text: its default text form.
struct AnyMsg {
  template <class T>
  requires(!std::is_convertible_v<const T&, std::string_view>)
      AnyMsg(const T& v, std::source_location l = std::source_location::current())  // NOLINT: implicit on purpose
      : text(formatAttrValue(ToValue(v))), loc(l) {}
  std::string text;
  std::source_location loc;
};
}  // namespace detail

// Logs through the process-wide logger; the position is the caller's.
template <class... A>
void Error(Msg m, const A&... kv) {
  Std().Log(LevelError, m, kv...);
}
template <class... A>
void Error(detail::AnyMsg m, const A&... kv) {
  const SLogger log = Std();
  if (!log.Enabled(LevelError)) return;
  log.EmitAt(LevelError, std::move(m.text), m.loc.file_name(), m.loc.line(), detail::CollectArgs(kv...));
}
template <class... A>
void Info(Msg m, const A&... kv) {
  Std().Log(LevelInfo, m, kv...);
}

// The zone of every line's time field: a fixed offset east of UTC. The core's
// start-up sets it; before that lines carry the process's local zone.
inline void SetLogZoneOffset(int minutes) {
  DefaultLogger()->SetLogZoneOffset(minutes);
}

}  // namespace vostrel::tclog
