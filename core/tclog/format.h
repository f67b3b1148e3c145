// The log line: levels, the settings record `Logger` (client mode, the zone of
// the time field, saving of long texts) and `renderLine`, which gives every
// line its five "|"-separated fields and its key=value pairs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/ctx.h"
#include "core/tclog/slog.h"

namespace vostrel::tclog {

class TraceLogger;
class TraceFinisher;
struct ctxConfig;
using CtxOption = std::function<void(ctxConfig&)>;

// "trace" -8, "debug" -4, "info" 0, "warning" 4, "error" 8, "fatal" 12,
// "panic" 16; any other value "info".
[[nodiscard]] std::string_view LevelName(int level);

// A fixed zone, seconds east of UTC.
struct Zone {
  int offsetSeconds = 0;
};

// The process-wide format settings (one instance, `DefaultLogger()`, shared by
// every trace logger). Fields may change while other threads log.
class Logger {
 public:
  // NewLogger: client mode exactly when TCLOG_MODE is "client", no zone.
  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  [[nodiscard]] static std::shared_ptr<Logger> NewLogger() { return std::make_shared<Logger>(); }

  void SetDebug() { debug_.store(true, std::memory_order_relaxed); }
  void ResetDebug() { debug_.store(false, std::memory_order_relaxed); }
  [[nodiscard]] bool IsDebug() const { return debug_.load(std::memory_order_relaxed); }
  void SetLongLogSave() { longLogSave_.store(true, std::memory_order_relaxed); }
  void ResetLongLogSave() { longLogSave_.store(false, std::memory_order_relaxed); }
  [[nodiscard]] bool IsLongLogSave() const { return longLogSave_.load(std::memory_order_relaxed); }
  // Reads TCLOG_MODE again.
  void InitFromEnv();

  // The zone of the time field; none means the process's local zone.
  void SetLogLocation(std::optional<Zone> zone);
  // A fixed zone `minutes` east of UTC.
  void SetLogZoneOffset(int minutes) { SetLogLocation(Zone{minutes * 60}); }
  [[nodiscard]] std::optional<Zone> LogLocation() const;

  // 2026-03-05T14:07:09.042+0800, or 140709.042 in client mode.
  [[nodiscard]] std::string FmtTimeTag(std::chrono::system_clock::time_point t) const;
  void AppendTimeTag(std::string& out, std::chrono::system_clock::time_point t) const;
  // In client mode an id of 30 characters or more shows its last 6.
  [[nodiscard]] std::string FmtTraceId(std::string_view id) const;
  [[nodiscard]] std::string TailUuid(std::string_view id) const;
  [[nodiscard]] std::string ShortFilePath(std::string_view path) const;
  [[nodiscard]] std::string FmtFilePath(std::string_view path) const { return ShortFilePath(path); }

  // Forwards to the package's context and id operations.
  [[nodiscard]] base::Ctx NewTraceCtx() const;
  [[nodiscard]] base::Ctx NewCtxWithId(std::string id) const;
  [[nodiscard]] base::Ctx NewSubCtx(const base::Ctx& ctx,
                                    std::source_location where = std::source_location::current()) const;
  [[nodiscard]] base::Ctx NewMainAppSubCtx(const std::vector<CtxOption>& opts = {},
                                           std::source_location where = std::source_location::current()) const;
  [[nodiscard]] base::Ctx NewMainTestSubCtx(std::source_location where = std::source_location::current()) const;
  [[nodiscard]] base::Ctx NewMockSubCtx(std::source_location where = std::source_location::current()) const;
  [[nodiscard]] std::shared_ptr<TraceLogger> GetLog(const base::Ctx& ctx,
                                                    std::source_location where = std::source_location::current()) const;
  [[nodiscard]] std::string GetTraceId(const base::Ctx& ctx,
                                       std::source_location where = std::source_location::current()) const;
  // The last 7 characters of the context's trace id.
  [[nodiscard]] std::string ShortTraceId(const base::Ctx& ctx,
                                         std::source_location where = std::source_location::current()) const;
  [[nodiscard]] std::string GenNanoTraceId() const;
  [[nodiscard]] std::string GenHexUuid() const;
  [[nodiscard]] std::string GenShortHexId() const;
  [[nodiscard]] std::string ShortHexId(std::string_view s) const;

  // Call tracing and text utilities on these settings (see calltrace.h).
  [[nodiscard]] TraceFinisher Trace(const base::Ctx& ctx, std::source_location caller = {},
                                    std::source_location here = std::source_location::current()) const;
  [[nodiscard]] std::string Json(const nlohmann::ordered_json& v) const;
  [[nodiscard]] std::string Json2(const base::Ctx& ctx, const nlohmann::ordered_json& v) const;
  [[nodiscard]] std::string JsonLim(const nlohmann::ordered_json& v) const;
  [[nodiscard]] std::string JsonLimit(const base::Ctx& ctx, const nlohmann::ordered_json& v) const;
  [[nodiscard]] std::string PrettyJsonFmt(const base::Ctx& ctx, std::string_view text) const;
  [[nodiscard]] std::string PrettyJsonFmt(const base::Ctx& ctx, const char* text) const;
  [[nodiscard]] std::string PrettyJsonFmt(const base::Ctx& ctx, const std::string& text) const;
  [[nodiscard]] std::string PrettyJsonFmt(const base::Ctx& ctx, const std::vector<uint8_t>& bytes) const;
  [[nodiscard]] std::string PrettyJsonFmt(const base::Ctx& ctx, const nlohmann::ordered_json& v) const;
  [[nodiscard]] std::string PrettyJson(const base::Ctx& ctx, const nlohmann::ordered_json& v) const;
  [[nodiscard]] std::string PrettyJsonStr(const base::Ctx& ctx, std::string_view text) const;
  [[nodiscard]] std::string StrLim(std::string_view text) const;
  [[nodiscard]] std::string StrLimit(const base::Ctx& ctx, std::string_view text) const;
  [[nodiscard]] std::string limitString(const base::Ctx& ctx, std::string_view text) const;
  [[nodiscard]] std::string WrapPlaceHolder(std::string_view text) const;
  [[nodiscard]] std::string WrapBold(std::string_view text) const;
  [[nodiscard]] std::string WrapRed(std::string_view text) const;
  [[nodiscard]] std::string WrapYellow(std::string_view text) const;
  [[nodiscard]] std::string WrapGreen(std::string_view text) const;
  [[nodiscard]] std::string WrapPurple(std::string_view text) const;
  [[nodiscard]] std::string WrapShadowTip(std::string_view text) const;

 private:
  static constexpr int64_t kNoZone = INT64_MIN;
  std::atomic<bool> debug_{false};
  std::atomic<bool> longLogSave_{false};
  std::atomic<int64_t> zoneSeconds_{kNoZone};
};

// `defaultLogger`: made at package start, lives for the whole process.
[[nodiscard]] const std::shared_ptr<Logger>& DefaultLogger();

// The line for one record, ending in "\n". `bound` are the logger's fields
// (the first is "_mylog_tid"), `own` the record's; a null file means no position.
[[nodiscard]] std::string renderLine(const Logger& cfg, std::chrono::system_clock::time_point t, int level,
                                     const char* file, unsigned line, std::string_view message,
                                     std::span<const Attr> bound, std::span<const Attr> own = {});

// renderLine into `out` (appended).
void appendLine(std::string& out, const Logger& cfg, std::chrono::system_clock::time_point t, int level,
                const char* file, unsigned line, std::string_view message, std::span<const Attr> bound,
                std::span<const Attr> own = {});

// The text of a field value.
[[nodiscard]] std::string formatAttrValue(const Value& v);

// The last three parts of a "/"-separated path, or the path when it has fewer.
[[nodiscard]] std::string ShortFilePath(std::string_view path);
[[nodiscard]] std::string_view ShortFilePathView(std::string_view path);
[[nodiscard]] inline std::string FmtFilePath(std::string_view path) {
  return ShortFilePath(path);
}
// The id as `DefaultLogger()` shows it.
[[nodiscard]] std::string FmtTraceId(std::string_view id);

// "file:line" of a call site, the file shortened.
[[nodiscard]] std::string PositionText(const std::source_location& where);
// The position of the code that called the function using it: that function
// takes a std::source_location defaulted at its call and hands it here.
[[nodiscard]] inline std::string ParentAddr(const std::source_location& where) {
  return PositionText(where);
}

}  // namespace vostrel::tclog
