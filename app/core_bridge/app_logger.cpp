/*
 * Formats each log message once for the console and passes it as a record to the core, through two
 * replaceable writers. The writers live in one process-wide holder guarded by a mutex, and either
 * may be unset, in which case its output is skipped. write() copies both under the lock and calls
 * them after releasing it.
 */
#include "app/core_bridge/app_logger.h"

#include <QTimeZone>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "app/support/json_dates.h"

namespace vostrel::app {
namespace {
struct Sinks {
  std::mutex mu;
  AppLogger::CoreWriter core;
  AppLogger::ConsoleWriter console;
};
// Built on first use, so logging works from other static initialisers too.
Sinks& sinks() {
  static Sinks s;
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

void AppLogger::setup() {
  setConsoleWriter([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
}

void AppLogger::setCoreWriter(CoreWriter writer) {
  std::lock_guard lock(sinks().mu);
  sinks().core = std::move(writer);
}

void AppLogger::setConsoleWriter(ConsoleWriter writer) {
  std::lock_guard lock(sinks().mu);
  sinks().console = std::move(writer);
}

BoundLogger AppLogger::fromContext(const TraceContext& ctx) {
  return BoundLogger(ctx.requestId());
}

std::string AppLogger::formatTimestamp(const QDateTime& local) {
  int offset = local.offsetFromUtc() / 60;
  // The sign is taken before the offset is made positive. An offset of -12600 seconds is -210
  // minutes, printed as "-0330"; -30 minutes keeps its sign as "-0030".
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  QDate d = local.date();
  QTime t = local.time();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}{:02}", d.year(), d.month(), d.day(), t.hour(),
                     t.minute(), t.second(), t.msec(), sign, offset / 60, offset % 60);
}

// Keeps the last three path parts: "/src/app/core_bridge/a.cpp" becomes "app/core_bridge/a.cpp". A
// path with fewer than three slashes comes back whole.
std::string AppLogger::callerFile(std::string_view path) {
  int seen = 0;
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/' && ++seen == 3) return std::string(path.substr(i + 1));
  }
  return std::string(path);
}

void AppLogger::write(const std::string& traceId, std::string_view level, std::string_view message,
                      const std::source_location& where) {
  std::string file = where.file_name()[0] ? callerFile(where.file_name()) : "unknown";
  int line = where.file_name()[0] ? static_cast<int>(where.line()) : 0;
  std::string consoleLine = fmt::format("{}|{}|{}|{}:{}|{}", formatTimestamp(appNow()),
                                        lower(level), traceId, file, line, message);
  CoreWriter core;
  ConsoleWriter console;
  {
    // The mutex is not recursive, so calling a writer while holding it would deadlock as soon as
    // that writer logged or replaced a writer.
    std::lock_guard lock(sinks().mu);
    core = sinks().core;
    console = sinks().console;
  }
  if (console) console(consoleLine);
  if (core) {
    // The core gets the level as given; only the console line has it in lower case.
    if (auto failure = core(LogRecord{traceId, std::string(level), file, line, std::string(message)})) {
      // Goes straight to the console, because logging the failure through write() would call the
      // failing core writer again.
      if (console) console("[LogWrite FFI error] " + *failure);
    }
  }
}

}  // namespace vostrel::app
