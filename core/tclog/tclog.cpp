/*
 * Picks a structured logger: the context's trace logger, or the process-wide one without a trace.
 */
#include "core/tclog/tclog.h"

namespace vostrel::tclog {

SLogger Std() {
  return StdTraceLogger()->Logger();
}

SLogger WithContext(const base::Ctx& ctx) {
  if (const TraceData* d = TraceDataOf(ctx)) return d->TraceLog->Logger(ctx);
  return Std();
}

}  // namespace vostrel::tclog
