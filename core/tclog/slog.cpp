/*
 * Turns a logging call into a Record and passes it, with the logger's context, to the handler; a
 * logger without a handler drops the call.
 */
#include "core/tclog/slog.h"

namespace vostrel::tclog {
void SLogger::Emit(int level, const Msg& m, std::vector<Attr> attrs) const {
  EmitAt(level, std::string(m.text), m.loc.file_name(), m.loc.line(), std::move(attrs));
}

void SLogger::EmitAt(int level, std::string message, const char* file, unsigned line, std::vector<Attr> attrs,
                     std::chrono::system_clock::time_point t) const {
  if (!h_) return;
  Record r;
  // The clock's epoch, which is the parameter's default, means that no time was given.
  r.time = t == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now() : t;
  r.level = level;
  r.message = std::move(message);
  r.file = file;
  r.line = line;
  r.attrs = std::move(attrs);
  h_->Handle(ctx_, r);
}

}  // namespace vostrel::tclog
