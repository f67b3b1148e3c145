// Trace loggers and entries: the classic level methods (Info, Infof, Infoln,
// ... Fatal, Panic) over the handler that renders each record into the log
// line and sends it to the console and to the file sink.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/tclog/format.h"
#include "core/tclog/sink.h"
#include "core/tclog/slog.h"

namespace vostrel::tclog {

// The console writer of a root logger and everything derived from it.
class Writer {
 public:
  virtual ~Writer() = default;
  // One whole line, in one write.
  virtual void Write(std::string_view line) = 0;
};
// The process's console: standard output unless SetConsoleFd chose another
// descriptor. Each line is one write under a lock shared by every logger.
[[nodiscard]] std::shared_ptr<Writer> StdoutWriter();
void WriteConsoleLine(std::string_view line);
// The descriptor console lines go to (standard output at start); the
// command-line tool keeps standard output for its results.
void SetConsoleFd(int fd);
// Discards everything.
[[nodiscard]] std::shared_ptr<Writer> DiscardWriter();

struct stdoutState {
  std::mutex mu;
  std::shared_ptr<Writer> w;
};

// Lines at or above this level reach the console (-8 at start); the file gets every line.
[[nodiscard]] int ConsoleLevel();
void SetConsoleLevel(int level);
// Whether the process's standard output is a terminal.
[[nodiscard]] bool isTerminal();

using LevelVar = std::atomic<int>;

class legacyHandler final : public Handler, public std::enable_shared_from_this<legacyHandler> {
 public:
  legacyHandler(std::shared_ptr<stdoutState> out, std::shared_ptr<fileSink> file, std::shared_ptr<LevelVar> level,
                std::shared_ptr<Logger> cfg, std::vector<Attr> attrs);

  [[nodiscard]] bool Enabled(int level) const override;
  void Handle(const base::Ctx& ctx, const Record& r) const override;
  [[nodiscard]] std::shared_ptr<const Handler> WithAttrs(std::vector<Attr> attrs) const override;
  // Group names are dropped; fields keep their own keys.
  [[nodiscard]] std::shared_ptr<const Handler> WithGroup(std::string_view name) const;

  [[nodiscard]] const std::shared_ptr<stdoutState>& out() const { return out_; }
  [[nodiscard]] const std::shared_ptr<fileSink>& file() const { return file_; }
  [[nodiscard]] const std::shared_ptr<LevelVar>& level() const { return level_; }
  [[nodiscard]] const std::shared_ptr<Logger>& cfg() const { return cfg_; }
  [[nodiscard]] const std::vector<Attr>& attrs() const { return attrs_; }

 private:
  std::shared_ptr<stdoutState> out_;
  std::shared_ptr<fileSink> file_;
  std::shared_ptr<LevelVar> level_;
  std::shared_ptr<Logger> cfg_;
  std::vector<Attr> attrs_;
};

// What Panic raises: its text is the message.
class PanicError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

// The first operand of a plain or "ln" level call, with the call's position.
struct FirstArg {
  template <class T>
  FirstArg(const T& v, std::source_location l = std::source_location::current())  // NOLINT: implicit on purpose
      : value(ToValue(v)), loc(l) {}
  Value value;
  std::source_location loc;
};

// Go's Sprint: operands side by side, a space between two that are both not text.
[[nodiscard]] std::string Sprint(std::span<const Value> args);
// Go's Sprintln: operands joined by spaces, then a line break.
[[nodiscard]] std::string Sprintln(std::span<const Value> args);
// Go-style format with operands that went through ToValue (secrets redacted).
[[nodiscard]] std::string Sprintf(std::string_view format, std::span<const Value> args);

template <class... A>
std::string PlainText(const FirstArg& first, const A&... rest) {
  const Value args[] = {first.value, ToValue(rest)...};
  return Sprint(args);
}
template <class... A>
std::string LineText(const FirstArg& first, const A&... rest) {
  const Value args[] = {first.value, ToValue(rest)...};
  return Sprintln(args);
}
template <class... A>
std::string FormatText(std::string_view format, const A&... args) {
  const Value list[] = {ToValue(args)..., Value{}};
  return Sprintf(format, std::span<const Value>(list, sizeof...(A)));
}

[[noreturn]] void ExitAfterFatal();

}  // namespace detail

// The level family shared by TraceLogger and Entry. D provides
// `enabledFor(level)`, `logAt(level, message, position)` and `flushSink()`.
template <class D>
class LevelFamily {
 public:
#define TCLOG_LEVEL_FORMS(Name, level)                                         \
  template <class... A>                                                        \
  void Name(detail::FirstArg first, const A&... rest) const {                  \
    if (!self().enabledFor(level)) return;                                     \
    self().logAt(level, detail::PlainText(first, rest...), first.loc);         \
  }                                                                            \
  template <class... A>                                                        \
  void Name##f(Msg format, const A&... args) const {                           \
    if (!self().enabledFor(level)) return;                                     \
    self().logAt(level, detail::FormatText(format.text, args...), format.loc); \
  }                                                                            \
  template <class... A>                                                        \
  void Name##ln(detail::FirstArg first, const A&... rest) const {              \
    if (!self().enabledFor(level)) return;                                     \
    self().logAt(level, detail::LineText(first, rest...), first.loc);          \
  }

  TCLOG_LEVEL_FORMS(Trace, LevelTrace)
  TCLOG_LEVEL_FORMS(Debug, LevelDebug)
  TCLOG_LEVEL_FORMS(Info, LevelInfo)
  TCLOG_LEVEL_FORMS(Print, LevelInfo)
  TCLOG_LEVEL_FORMS(Warn, LevelWarn)
  TCLOG_LEVEL_FORMS(Warning, LevelWarn)
  TCLOG_LEVEL_FORMS(Error, LevelError)
#undef TCLOG_LEVEL_FORMS

  // Fatal: the line, a flush of the file sink, then exit status 1 without
  // running exit handlers.
  template <class... A>
  [[noreturn]] void Fatal(detail::FirstArg first, const A&... rest) const {
    fatal(detail::PlainText(first, rest...), first.loc);
  }
  template <class... A>
  [[noreturn]] void Fatalf(Msg format, const A&... args) const {
    fatal(detail::FormatText(format.text, args...), format.loc);
  }
  template <class... A>
  [[noreturn]] void Fatalln(detail::FirstArg first, const A&... rest) const {
    fatal(detail::LineText(first, rest...), first.loc);
  }
  // Panic: the line, a flush of the file sink, then PanicError with the message.
  template <class... A>
  [[noreturn]] void Panic(detail::FirstArg first, const A&... rest) const {
    panic(detail::PlainText(first, rest...), first.loc);
  }
  template <class... A>
  [[noreturn]] void Panicf(Msg format, const A&... args) const {
    panic(detail::FormatText(format.text, args...), format.loc);
  }
  template <class... A>
  [[noreturn]] void Panicln(detail::FirstArg first, const A&... rest) const {
    panic(detail::LineText(first, rest...), first.loc);
  }

 private:
  const D& self() const {
    return static_cast<const D&>(*this);
  }
  [[noreturn]] void fatal(std::string message, const std::source_location& loc) const {
    if (self().enabledFor(LevelFatal)) self().logAt(LevelFatal, message, loc);
    self().flushSink();
    detail::ExitAfterFatal();
  }
  [[noreturn]] void panic(std::string message, const std::source_location& loc) const {
    if (self().enabledFor(LevelPanic)) self().logAt(LevelPanic, message, loc);
    self().flushSink();
    throw PanicError(message);
  }
};

class Entry;
using Fields = std::map<std::string, Value>;

// A logger that stamps one trace id ("_mylog_tid") on every line.
class TraceLogger : public LevelFamily<TraceLogger>, public std::enable_shared_from_this<TraceLogger> {
 public:
  TraceLogger(std::string tid, std::shared_ptr<const legacyHandler> h, std::shared_ptr<LevelVar> lvl);

  [[nodiscard]] const std::string& Tid() const { return tid_; }
  // The structured logger over this logger's handler.
  [[nodiscard]] SLogger Logger(const base::Ctx& ctx = {}) const { return SLogger(h_, ctx); }
  void SetLevel(int level) { lvl_->store(level, std::memory_order_relaxed); }
  [[nodiscard]] int GetLevel() const { return lvl_->load(std::memory_order_relaxed); }
  [[nodiscard]] bool IsLevelEnabled(int level) const { return level >= GetLevel(); }
  // Replaces the console writer, shared with the root and every derived logger.
  void SetOutput(std::shared_ptr<Writer> w);
  [[nodiscard]] std::shared_ptr<Writer> Out() const;
  void SetReportCaller(bool) {}
  bool Flush() const { return h_->file()->Flush(); }
  // Closes the file sink: for loggers on the process-wide sink, for the whole process.
  void Close() const { h_->file()->Close(); }

  template <class T>
  [[nodiscard]] Entry WithField(std::string key, const T& value) const;
  [[nodiscard]] Entry WithFields(const Fields& fields) const;
  [[nodiscard]] Entry WithError(const base::Error& err) const;
  [[nodiscard]] Entry WithContext(const base::Ctx& ctx) const;
  [[nodiscard]] Entry WithTime(std::chrono::system_clock::time_point t) const;

  [[nodiscard]] const std::shared_ptr<const legacyHandler>& handler() const { return h_; }

  // Logs through this logger with record fields (the package's Error and Info).
  void logArgs(int level, std::string message, const char* file, unsigned line, std::vector<Attr> attrs) const;

  // LevelFamily hooks.
  [[nodiscard]] bool enabledFor(int level) const { return level >= GetLevel(); }
  void logAt(int level, std::string message, const std::source_location& loc) const;
  void flushSink() const { (void)Flush(); }

 private:
  Entry entry() const;

  std::string tid_;
  std::shared_ptr<const legacyHandler> h_;
  std::shared_ptr<LevelVar> lvl_;
};

// A trace logger's front end with extra bound fields, a context and a time.
class Entry : public LevelFamily<Entry> {
 public:
  Entry(std::shared_ptr<const TraceLogger> l, SLogger slog, base::Ctx ctx, std::chrono::system_clock::time_point t = {})
      : l_(std::move(l)), slog_(std::move(slog)), ctx_(std::move(ctx)), t_(t) {}

  template <class T>
  [[nodiscard]] Entry WithField(std::string key, const T& value) const {
    return with({Attr{std::move(key), ToValue(value)}});
  }
  [[nodiscard]] Entry WithFields(const Fields& fields) const;
  [[nodiscard]] Entry WithError(const base::Error& err) const { return WithField("error", err); }
  [[nodiscard]] Entry WithContext(const base::Ctx& ctx) const { return Entry(l_, slog_, ctx, t_); }
  [[nodiscard]] Entry WithTime(std::chrono::system_clock::time_point t) const { return Entry(l_, slog_, ctx_, t); }

  [[nodiscard]] const std::shared_ptr<const TraceLogger>& logger() const { return l_; }
  [[nodiscard]] const base::Ctx& context() const { return ctx_; }

  // LevelFamily hooks.
  [[nodiscard]] bool enabledFor(int level) const { return slog_.Enabled(level); }
  void logAt(int level, std::string message, const std::source_location& loc) const;
  void flushSink() const;

 private:
  [[nodiscard]] Entry with(std::vector<Attr> attrs) const;

  std::shared_ptr<const TraceLogger> l_;
  SLogger slog_;
  base::Ctx ctx_;
  std::chrono::system_clock::time_point t_;
};

template <class T>
Entry TraceLogger::WithField(std::string key, const T& value) const {
  return entry().WithField(std::move(key), value);
}

// Replaces the logger's console writer with one that discards everything.
void MuteStdout(TraceLogger& l);

// newTraceLogger: a root logger for `id` on the process-wide file sink and a
// console writer of its own; absent settings mean DefaultLogger().
[[nodiscard]] std::shared_ptr<TraceLogger> newTraceLogger(std::string id, std::shared_ptr<Logger> settings = nullptr);
// A logger for `id` sharing the parent's console writer and settings, on
// `sink` (the parent's sink when absent), at the parent's current level, with
// no other bound fields. An absent parent gives newTraceLogger.
[[nodiscard]] std::shared_ptr<TraceLogger> deriveTraceLoggerWithFile(const std::shared_ptr<TraceLogger>& parent,
                                                                     std::string id,
                                                                     std::shared_ptr<fileSink> sink = nullptr);
[[nodiscard]] inline std::shared_ptr<TraceLogger> deriveTraceLogger(const std::shared_ptr<TraceLogger>& parent,
                                                                    std::string id) {
  return deriveTraceLoggerWithFile(parent, std::move(id));
}

// `std`: the process-wide trace logger with id "root_tid_mock".
[[nodiscard]] const std::shared_ptr<TraceLogger>& StdTraceLogger();

}  // namespace vostrel::tclog
