#include "core/tclog/slog.h"

namespace vostrel::tclog {
namespace detail {

void AppendArgs(std::vector<Attr>& out, std::vector<Value>&& raw, std::vector<bool>&& isAttr,
                std::vector<Attr>&& ready) {
  size_t readyAt = 0;
  for (size_t i = 0; i < raw.size();) {
    if (isAttr[i]) {
      out.push_back(std::move(ready[readyAt++]));
      ++i;
      continue;
    }
    if (raw[i].kind == Value::Kind::Str && i + 1 < raw.size() && !isAttr[i + 1]) {
      out.push_back(Attr{std::move(raw[i].str), std::move(raw[i + 1])});
      i += 2;
      continue;
    }
    // A lone trailing key, or a value where a key belongs.
    out.push_back(Attr{"!BADKEY", std::move(raw[i])});
    ++i;
  }
}

}  // namespace detail

void SLogger::Emit(int level, const Msg& m, std::vector<Attr> attrs) const {
  EmitAt(level, std::string(m.text), m.loc.file_name(), m.loc.line(), std::move(attrs));
}

void SLogger::EmitAt(int level, std::string message, const char* file, unsigned line, std::vector<Attr> attrs,
                     std::chrono::system_clock::time_point t) const {
  if (!h_) return;
  Record r;
  r.time = t == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now() : t;
  r.level = level;
  r.message = std::move(message);
  r.file = file;
  r.line = line;
  r.attrs = std::move(attrs);
  h_->Handle(ctx_, r);
}

}  // namespace vostrel::tclog
