/*
 * Renders log records as text: time, level, trace id, file and line, and message separated by '|',
 * then key=value fields and a newline. appendLine builds the line and takes the zone and client
 * mode from a Logger, whose atomic settings may change while other threads format. AppendTimeTag
 * reuses a per-thread copy of the current second's text and adds the milliseconds itself.
 */
#include "core/tclog/format.h"

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

namespace vostrel::tclog {
namespace {

// The attribute with this key fills the trace id column and is left out of the trailing fields.
constexpr std::string_view kTidKey = "_mylog_tid";

bool ClientModeFromEnv() {
  const char* mode = std::getenv("TCLOG_MODE");
  // getenv gives null for an unset variable, which must not reach string_view. Only the exact text
  // "client" turns the mode on.
  return mode && std::string_view(mode) == "client";
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division rounds toward zero, so -1 / 1000 is 0; stepping down to -1 keeps the millisecond
  // part in 0..999, here 999.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The date-and-time part of one second, cached per thread: the field changes
// once a second while lines arrive far more often.
struct SecondText {
  // No converted time yields this second, so a thread's first line fills the cache.
  int64_t sec = INT64_MIN;
  int64_t zone = 0;
  bool client = false;
  char head[32] = {};  // "YYYY-MM-DDThh:mm:ss" or "hhmmss"
  size_t headLen = 0;
  char tail[8] = {};  // "+0800"; empty in client mode
  size_t tailLen = 0;
};

void FillSecond(SecondText& c, int64_t sec, int64_t zone, bool client) {
  struct tm tm {};
  long offset = 0;
  // INT64_MIN selects the machine's local time, with the offset in force at that moment. Any other
  // value is an offset in seconds from UTC.
  if (zone == INT64_MIN) {
    const time_t tt = static_cast<time_t>(sec);
    localtime_r(&tt, &tm);
    offset = tm.tm_gmtoff;
  } else {
    // Shifting the time and reading it as UTC gives the zone's wall clock: second 0 with zone
    // 28800 reads 08:00:00.
    const time_t tt = static_cast<time_t>(sec + zone);
    gmtime_r(&tt, &tm);
    offset = static_cast<long>(zone);
  }
  if (client) {
    auto r = fmt::format_to_n(c.head, sizeof c.head, "{:02d}{:02d}{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
    c.headLen = r.size;
    c.tailLen = 0;
  } else {
    auto r = fmt::format_to_n(c.head, sizeof c.head, "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                              tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    c.headLen = r.size;
    // The sign is printed separately, so the divisions work on a positive number: -12600 gives 3
    // and 30, hence "-0330".
    const long a = offset < 0 ? -offset : offset;
    auto t =
        fmt::format_to_n(c.tail, sizeof c.tail, "{}{:02d}{:02d}", offset < 0 ? '-' : '+', a / 3600 % 100, a / 60 % 60);
    c.tailLen = t.size;
  }
  c.sec = sec;
  c.zone = zone;
  c.client = client;
}

void AppendValue(std::string& out, const Value& v) {
  if (v.kind == Value::Kind::Str || v.kind == Value::Kind::Other) {
    out += v.str;
  } else {
    out += base::FormatValue(v);
  }
}

}  // namespace

std::string_view LevelName(int level) {
  switch (level) {
    case LevelTrace: return "trace";
    case LevelDebug: return "debug";
    case LevelInfo: return "info";
    case LevelWarn: return "warning";
    case LevelError: return "error";
    case LevelFatal: return "fatal";
    case LevelPanic: return "panic";
    // An unlisted level is shown as "info", so the column is not left empty.
    default: return "info";
  }
}

Logger::Logger() : debug_(ClientModeFromEnv()) {}

void Logger::InitFromEnv() {
  // The constructor has already read the variable once; a later change to it takes effect only
  // through this call, which replaces the current mode.
  debug_.store(ClientModeFromEnv(), std::memory_order_relaxed);
}

void Logger::SetLogLocation(std::optional<Zone> zone) {
  // "No zone" is stored as a marker value, so one atomic holds both cases and LogLocation can map
  // it back to nullopt.
  zoneSeconds_.store(zone ? zone->offsetSeconds : kNoZone, std::memory_order_relaxed);
}

std::optional<Zone> Logger::LogLocation() const {
  const int64_t z = zoneSeconds_.load(std::memory_order_relaxed);
  if (z == kNoZone) return std::nullopt;
  return Zone{static_cast<int>(z)};
}

void Logger::AppendTimeTag(std::string& out, std::chrono::system_clock::time_point t) const {
  // floor rather than a truncating cast, so times before 1970 also round down.
  const int64_t ms = std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
  const int64_t sec = FloorDiv(ms, 1000);
  const int msPart = static_cast<int>(ms - sec * 1000);
  // Zone and mode are read once into locals, so the comparison and the refill agree even if
  // another thread changes the settings in between.
  const int64_t zone = zoneSeconds_.load(std::memory_order_relaxed);
  const bool client = IsDebug();
  thread_local SecondText cache;
  // The cache is shared by all loggers on the thread, so zone and mode belong to the key along
  // with the second.
  if (cache.sec != sec || cache.zone != zone || cache.client != client) FillSecond(cache, sec, zone, client);
  out.append(cache.head, cache.headLen);
  // Always three digits: 7 ms gives ".007". The array has no terminator, hence the explicit length
  // in the append.
  const char frac[4] = {'.', static_cast<char>('0' + msPart / 100), static_cast<char>('0' + msPart / 10 % 10),
                        static_cast<char>('0' + msPart % 10)};
  out.append(frac, 4);
  out.append(cache.tail, cache.tailLen);
}

std::string Logger::FmtTimeTag(std::chrono::system_clock::time_point t) const {
  std::string out;
  AppendTimeTag(out, t);
  return out;
}

std::string Logger::TailUuid(std::string_view id) const {
  // A 32-character id keeps its last 6 characters, while one of 29 stays whole. appendLine applies
  // the same limit.
  if (id.size() >= 30) return std::string(id.substr(id.size() - 6));
  return std::string(id);
}

std::string Logger::FmtTraceId(std::string_view id) const {
  if (IsDebug()) return TailUuid(id);
  return std::string(id);
}

std::string Logger::ShortFilePath(std::string_view path) const {
  // The qualifier is needed: a plain ShortFilePath would find this member and call itself without
  // end.
  return tclog::ShortFilePath(path);
}

const std::shared_ptr<Logger>& DefaultLogger() {
  // The shared pointer is not destroyed at exit, so the returned reference stays valid for logging
  // from static destructors.
  static const auto* logger = new std::shared_ptr<Logger>(std::make_shared<Logger>());
  return *logger;
}

std::string_view ShortFilePathView(std::string_view path) {
  // More than three parts: keep the last three.
  size_t slashes = 0;
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] != '/') continue;
    // The third slash from the end is the cut: "/a/b/c/d.cpp" gives "b/c/d.cpp", while "c/d.cpp"
    // is returned whole. The view points into the caller's text.
    if (++slashes == 3) return path.substr(i + 1);
  }
  return path;
}

std::string ShortFilePath(std::string_view path) {
  return std::string(ShortFilePathView(path));
}

std::string FmtTraceId(std::string_view id) {
  return DefaultLogger()->FmtTraceId(id);
}

std::string PositionText(const std::source_location& where) {
  const char* file = where.file_name();
  return ShortFilePath(file ? file : "") + ":" + std::to_string(where.line());
}

std::string formatAttrValue(const Value& v) {
  std::string out;
  AppendValue(out, v);
  return out;
}

void appendLine(std::string& out, const Logger& cfg, std::chrono::system_clock::time_point t, int level,
                const char* file, unsigned line, std::string_view message, std::span<const Attr> bound,
                std::span<const Attr> own) {
  const Value* tid = nullptr;
  // Neither loop stops at a match, so the last id wins and one in `own` overrides one in `bound`.
  for (const auto& a : bound)
    if (a.key == kTidKey) tid = &a.value;
  for (const auto& a : own)
    if (a.key == kTidKey) tid = &a.value;

  // An estimate that only saves reallocations: a 40-byte message with two attributes reserves 96 +
  // 40 + 64 = 200 bytes beyond what `out` already holds.
  out.reserve(out.size() + 96 + message.size() + 32 * (bound.size() + own.size()));
  cfg.AppendTimeTag(out, t);
  out += '|';
  out += LevelName(level);
  out += '|';
  if (tid) {
    // Declared outside the branch because `text` may point into it until the id is appended.
    std::string formatted;
    std::string_view text = tid->str;
    if (tid->kind != Value::Kind::Str) {
      formatted = base::FormatValue(*tid);
      text = formatted;
    }
    if (cfg.IsDebug() && text.size() >= 30) text = text.substr(text.size() - 6);
    out += text;
  }
  // Written even without an id, so the later columns keep their places.
  out += '|';
  if (file) out += ShortFilePathView(file);
  out += ':';
  char digits[16];
  // Without a file the line number is printed as 0, which makes the column ":0".
  const auto end = fmt::format_to_n(digits, sizeof digits, "{}", file ? line : 0u);
  out.append(digits, end.size);
  out += '|';
  out += message;
  auto fields = [&out](std::span<const Attr> attrs) {
    for (const auto& a : attrs) {
      // Skips overridden ids as well, so none reappears among the fields.
      if (a.key == kTidKey) continue;
      out += ' ';
      out += a.key;
      out += '=';
      AppendValue(out, a.value);
    }
  };
  // Bound attributes come first. Apart from the trace id, a key present in both spans is printed
  // twice.
  fields(bound);
  fields(own);
  out += '\n';
}

std::string renderLine(const Logger& cfg, std::chrono::system_clock::time_point t, int level, const char* file,
                       unsigned line, std::string_view message, std::span<const Attr> bound,
                       std::span<const Attr> own) {
  std::string out;
  appendLine(out, cfg, t, level, file, line, message, bound, own);
  return out;
}

}  // namespace vostrel::tclog
