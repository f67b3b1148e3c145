/*
 * Turns level calls into rendered lines and delivers each one to the console and to a file sink. A
 * call passes its logger's level check, goes through an SLogger and reaches
 * `legacyHandler::Handle`, which renders once and hands the same text to both outputs. Loggers
 * derived from one another share the console state, its mutex and the settings, while each has its
 * own level variable and trace id field. Console descriptor and console level are process-wide
 * atomics.
 */
#include "core/tclog/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/base/gofmt.h"
#include "core/termstyle/termstyle.h"

namespace vostrel::tclog {
namespace {

std::atomic<int> gConsoleLevel{LevelTrace};
std::atomic<int> gConsoleFd{STDOUT_FILENO};

// Every root's console lines and the direct console lines share one lock and
// reach the descriptor in one write each: a buffered stream cut lines where
// its buffer filled, and another writer's bytes landed mid-line.
std::mutex& consoleMu() {
  // Allocated once and not destroyed, so code that logs from static destructors at exit still
  // finds a live mutex.
  static auto* mu = new std::mutex;
  return *mu;
}

class ConsoleLineWriter final : public Writer {
 public:
  void Write(std::string_view line) override { WriteConsoleLine(line); }
};

class NullWriter final : public Writer {
 public:
  void Write(std::string_view) override {}
};

}  // namespace

void WriteConsoleLine(std::string_view line) {
  std::lock_guard lock(consoleMu());
  // Read once per line, so a concurrent SetConsoleFd cannot split a line between two descriptors.
  const int fd = gConsoleFd.load(std::memory_order_relaxed);
  // Whatever a stdio stream still buffers for the same descriptor goes first.
  std::fflush(fd == STDERR_FILENO ? stderr : stdout);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // A write may accept only part of the line: if 60 of 100 bytes go out, the loop continues with
    // the last 40. The lock is still held, so no other logger's line lands between the parts.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a console that cannot be written loses the line; the file keeps it
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void SetConsoleFd(int fd) {
  gConsoleFd.store(fd, std::memory_order_relaxed);
}

std::shared_ptr<Writer> StdoutWriter() {
  static const auto* w = new std::shared_ptr<Writer>(std::make_shared<ConsoleLineWriter>());
  return *w;
}

std::shared_ptr<Writer> DiscardWriter() {
  static const auto* w = new std::shared_ptr<Writer>(std::make_shared<NullWriter>());
  return *w;
}

int ConsoleLevel() {
  return gConsoleLevel.load(std::memory_order_relaxed);
}
void SetConsoleLevel(int level) {
  gConsoleLevel.store(level, std::memory_order_relaxed);
}
bool isTerminal() {
  return termstyle::IsTerminal();
}

legacyHandler::legacyHandler(std::shared_ptr<stdoutState> out, std::shared_ptr<fileSink> file,
                             std::shared_ptr<LevelVar> level, std::shared_ptr<Logger> cfg, std::vector<Attr> attrs)
    : out_(std::move(out)),
      file_(std::move(file)),
      level_(std::move(level)),
      cfg_(std::move(cfg)),
      attrs_(std::move(attrs)) {}

// Handlers made by WithAttrs hold the same level variable, so a later SetLevel on the logger also
// governs entries that already exist.
bool legacyHandler::Enabled(int level) const {
  return level >= level_->load(std::memory_order_relaxed);
}

// The level in `level_` is not tested here; callers ask Enabled first.
void legacyHandler::Handle(const base::Ctx&, const Record& r) const {
  // Rendered into a per-thread buffer; the sink copies it into a queue slot.
  thread_local std::string line;
  line.clear();
  appendLine(line, *cfg_, r.time, r.level, r.file, r.line, r.message, attrs_, r.attrs);
  // The console threshold only narrows console output: with it at 4, a record of level 0 still
  // goes to the file.
  if (r.level >= ConsoleLevel()) {
    // The writer runs with this mutex held, and the mutex is not recursive, so a Writer must not
    // log through, or call SetOutput or Out on, a logger sharing this state.
    std::lock_guard lock(out_->mu);
    if (out_->w) out_->w->Write(line);
  }
  file_->WriteLine(line);
  // clear() keeps the capacity, so one huge line would pin its memory in this thread; above 64 KiB
  // the buffer is released by the swap.
  if (line.capacity() > 64 * 1024) std::string().swap(line);
}

// Builds a new handler and leaves this one unchanged. Existing fields come first, which keeps
// "_mylog_tid" at the front.
std::shared_ptr<const Handler> legacyHandler::WithAttrs(std::vector<Attr> attrs) const {
  if (attrs.empty()) return shared_from_this();
  std::vector<Attr> all;
  all.reserve(attrs_.size() + attrs.size());
  all = attrs_;
  for (auto& a : attrs) all.push_back(std::move(a));
  return std::make_shared<legacyHandler>(out_, file_, level_, cfg_, std::move(all));
}

std::shared_ptr<const Handler> legacyHandler::WithGroup(std::string_view) const {
  return shared_from_this();
}

namespace detail {

// The values 1, 2, "a", 3 give "1 2a3": only the first pair has no text operand.
std::string Sprint(std::span<const Value> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i - 1].kind != Value::Kind::Str && args[i].kind != Value::Kind::Str) out += ' ';
    out += formatAttrValue(args[i]);
  }
  return out;
}

std::string Sprintln(std::span<const Value> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += formatAttrValue(args[i]);
  }
  out += '\n';
  return out;
}

std::string Sprintf(std::string_view format, std::span<const Value> args) {
  return base::detail::Format(format, args);
}

// _Exit skips the stdio flush of a normal exit, so both streams are flushed by hand first.
void ExitAfterFatal() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace detail

// `lvl` must be the variable `h` holds: this logger's own calls check `lvl_`, while its entries
// check through the handler.
TraceLogger::TraceLogger(std::string tid, std::shared_ptr<const legacyHandler> h, std::shared_ptr<LevelVar> lvl)
    : tid_(std::move(tid)), h_(std::move(h)), lvl_(std::move(lvl)) {}

// A null writer is accepted and turns console output off, since Handle tests for it.
void TraceLogger::SetOutput(std::shared_ptr<Writer> w) {
  std::lock_guard lock(h_->out()->mu);
  h_->out()->w = std::move(w);
}

std::shared_ptr<Writer> TraceLogger::Out() const {
  std::lock_guard lock(h_->out()->mu);
  return h_->out()->w;
}

void TraceLogger::logArgs(int level, std::string message, const char* file, unsigned line,
                          std::vector<Attr> attrs) const {
  if (!enabledFor(level)) return;
  SLogger(h_, {}).EmitAt(level, std::move(message), file, line, std::move(attrs));
}

void TraceLogger::logAt(int level, std::string message, const std::source_location& loc) const {
  logArgs(level, std::move(message), loc.file_name(), loc.line(), {});
}

// shared_from_this needs a logger owned by a shared_ptr, otherwise it throws. The entry then keeps
// the logger alive.
Entry TraceLogger::entry() const {
  return Entry(shared_from_this(), SLogger(h_, {}), {});
}

Entry TraceLogger::WithFields(const Fields& fields) const {
  return entry().WithFields(fields);
}
Entry TraceLogger::WithError(const base::Error& err) const {
  return entry().WithError(err);
}
Entry TraceLogger::WithContext(const base::Ctx& ctx) const {
  return entry().WithContext(ctx);
}
Entry TraceLogger::WithTime(std::chrono::system_clock::time_point t) const {
  return entry().WithTime(t);
}

Entry Entry::with(std::vector<Attr> attrs) const {
  return Entry(l_, SLogger(slog_.handler() ? slog_.handler()->WithAttrs(std::move(attrs)) : nullptr, ctx_), ctx_, t_);
}

Entry Entry::WithFields(const Fields& fields) const {
  std::vector<Attr> attrs;
  attrs.reserve(fields.size());
  // Fields is an ordered map, so fields are bound in key order, whatever order they were inserted
  // in.
  for (const auto& [k, v] : fields) attrs.push_back(Attr{k, v});
  return with(std::move(attrs));
}

void Entry::logAt(int level, std::string message, const std::source_location& loc) const {
  // WithContext replaces only `ctx_` and leaves `slog_` with the earlier context, so the SLogger
  // is rebuilt here with the current one.
  SLogger(slog_.handler(), ctx_).EmitAt(level, std::move(message), loc.file_name(), loc.line(), {}, t_);
}

void Entry::flushSink() const {
  if (l_) (void)l_->Flush();
}

void MuteStdout(TraceLogger& l) {
  l.SetOutput(DiscardWriter());
}

std::shared_ptr<TraceLogger> newTraceLogger(std::string id, std::shared_ptr<Logger> settings) {
  if (!settings) settings = DefaultLogger();
  auto lvl = std::make_shared<LevelVar>(LevelTrace);
  auto out = std::make_shared<stdoutState>();
  out->w = StdoutWriter();
  auto h = std::make_shared<legacyHandler>(std::move(out), DefaultFileSink(), lvl, std::move(settings),
                                           std::vector<Attr>{Attr{"_mylog_tid", base::ToGoArg(id)}});
  // `id` is moved only now because the handler's field above still had to read it.
  return std::make_shared<TraceLogger>(std::move(id), std::move(h), std::move(lvl));
}

std::shared_ptr<TraceLogger> deriveTraceLoggerWithFile(const std::shared_ptr<TraceLogger>& parent, std::string id,
                                                       std::shared_ptr<fileSink> sink) {
  if (!parent) return newTraceLogger(std::move(id), DefaultLogger());
  const auto& ph = parent->handler();
  if (!sink) sink = ph->file();
  // The level is copied, not shared: a child made while the parent is at 0 stays at 0 when the
  // parent later moves to 8.
  auto lvl = std::make_shared<LevelVar>(parent->GetLevel());
  // The field list starts afresh instead of extending the parent's, so a line carries one
  // "_mylog_tid", the child's.
  auto h = std::make_shared<legacyHandler>(ph->out(), std::move(sink), lvl, ph->cfg(),
                                           std::vector<Attr>{Attr{"_mylog_tid", base::ToGoArg(id)}});
  return std::make_shared<TraceLogger>(std::move(id), std::move(h), std::move(lvl));
}

const std::shared_ptr<TraceLogger>& StdTraceLogger() {
  static const auto* l = new std::shared_ptr<TraceLogger>(newTraceLogger("root_tid_mock", DefaultLogger()));
  return *l;
}

}  // namespace vostrel::tclog
