#pragma once

#include <QDateTime>

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "app/core_bridge/trace_context.h"

namespace vostrel::app {

// One line of the interface's log as it goes to the core's LogWrite.
struct LogRecord {
  std::string traceId;
  std::string level;  // "DEBUG", "INFO", "WARNING", "ERROR"
  std::string file;
  int line = 0;
  std::string message;
};

class BoundLogger;

// The interface's loggers: every line goes to the console and, through the core's LogWrite,
// into the shared log file.
class AppLogger {
 public:
  // Writes one record into the core; answers an error text when the call failed.
  using CoreWriter = std::function<std::optional<std::string>(const LogRecord&)>;
  using ConsoleWriter = std::function<void(const std::string& line)>;

  // Starts echoing the lines to the console (standard error).
  static void setup();
  static void setCoreWriter(CoreWriter writer);
  static void setConsoleWriter(ConsoleWriter writer);

  static BoundLogger fromContext(const TraceContext& ctx);
  static void write(const std::string& traceId, std::string_view level, std::string_view message,
                    const std::source_location& where);

  // 2026-03-05T09:04:01.250+0800
  static std::string formatTimestamp(const QDateTime& local);
  // The last three "/"-separated segments of a source path.
  static std::string callerFile(std::string_view path);
};

class BoundLogger {
 public:
  explicit BoundLogger(std::string traceId) : traceId_(std::move(traceId)) {}

  const std::string& traceId() const { return traceId_; }

  void debug(std::string_view message, std::source_location where = std::source_location::current()) const {
    AppLogger::write(traceId_, "DEBUG", message, where);
  }
  void info(std::string_view message, std::source_location where = std::source_location::current()) const {
    AppLogger::write(traceId_, "INFO", message, where);
  }
  void warn(std::string_view message, std::source_location where = std::source_location::current()) const {
    AppLogger::write(traceId_, "WARNING", message, where);
  }
  void error(std::string_view message, std::source_location where = std::source_location::current()) const {
    AppLogger::write(traceId_, "ERROR", message, where);
  }

 private:
  std::string traceId_;
};

// A logger under a fresh trace context.
inline BoundLogger freshLogger() {
  return AppLogger::fromContext(TraceContext::create());
}

}  // namespace vostrel::app
