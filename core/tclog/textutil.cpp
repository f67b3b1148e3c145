/*
 * Turns values and long texts into strings fit for log statements. JSON values are copied, rounded
 * and encoded; JSON text is validated and then re-indented in one pass over its bytes; long texts
 * are shortened or saved to a temporary file. Apart from EncodeJson and IndentJson, failures come
 * back as an error text or an empty string, some with extra log lines, so a caller can log the
 * result directly. The Logger members at the end forward to the free functions and hand their own
 * settings to the limiter.
 */
#include "core/tclog/textutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/tclog/format.h"
#include "core/tclog/trace.h"
#include "core/termstyle/termstyle.h"

namespace vostrel::tclog {
namespace {

// Head and tail add up to kLimitBytes, so in the shortest text that gets cut they meet without
// overlapping.
constexpr size_t kHeadBytes = 992;
constexpr size_t kTailBytes = 32;

// Floats to the nearest millionth (half up), as the package's encoder writes them.
base::Status RoundFloats(nlohmann::ordered_json& v) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isnan(d)) return base::Fail("json: unsupported value: NaN");
    if (std::isinf(d)) return base::Fail(d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
    // The magnitude is rounded and the sign put back, so halves move away from zero. 2.5000004
    // becomes floor(2500000.9) / 1e6 = 2.5. Magnitudes above the bound keep their value.
    const double a = std::fabs(d);
    if (a <= static_cast<double>(0x4ffffff)) {
      const double r = std::floor(a * 1e6 + 0.5) / 1e6;
      v = d < 0 ? -r : r;
    }
    return {};
  }
  // Arrays and objects are rounded in place, depth first. The first NaN or infinity ends the walk
  // and leaves the items before it already rounded.
  if (v.is_structured()) {
    for (auto& item : v)
      if (auto st = RoundFloats(item); !st) return st;
  }
  return {};
}

bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void Newline(std::string& out, int depth) {
  out += '\n';
  for (int i = 0; i < depth; ++i) out += "    ";
}

// Needs at least kTailBytes of text, or the subtraction for the tail wraps around; limitString
// calls it only from kLimitBytes on. A text of 5000 bytes becomes 992 + 18 + 32 = 1042 bytes.
std::string CutForm(std::string_view text) {
  std::string out;
  out.reserve(kHeadBytes + kTailBytes + 32);
  out.append(text.substr(0, kHeadBytes));
  out += fmt::format("...<total:{}>...", text.size());
  out.append(text.substr(text.size() - kTailBytes));
  return out;
}

// Returns the path, or an error text in its place that callers don't tell apart. O_EXCL makes an
// existing file an error instead of overwriting it.
std::string SaveText(std::string_view text) {
  const std::string path = genTmpJsonPath();
  // Owner-only: the saved texts are log payloads.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fmt::format("open {}: {}", path, std::strerror(errno));
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      // The message is built before the close, which may change errno.
      std::string err = fmt::format("write {}: {}", path, std::strerror(errno));
      ::close(fd);
      return err;
    }
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    p += w;
    left -= static_cast<size_t>(w);
  }
  if (::close(fd) != 0) return fmt::format("close {}: {}", path, std::strerror(errno));
  return path;
}

// `limited` is a callable because the limiter may write a file; it runs only when the text is not
// valid JSON.
std::string PrettyOrLog(const base::Ctx& ctx, std::string_view text, const std::function<std::string()>& limited) {
  if (auto out = IndentJson(text)) return *out;
  auto log = GetTraceLog(ctx);
  log->Error("encode json error");
  log->Error(limited());
  return {};
}

}  // namespace

base::Result<std::string> EncodeJson(const nlohmann::ordered_json& v) {
  // RoundFloats changes its argument, so the caller's value is copied first.
  nlohmann::ordered_json copy = v;
  if (auto st = RoundFloats(copy); !st) return base::Fail(st.error());
  return base::GoJson(copy, base::GoJsonOptions{.escapeHtml = false});
}

std::optional<std::string> IndentJson(std::string_view text) {
  // The loop below relies on this check: it does no syntax checks of its own and assumes balanced
  // brackets. Empty text is rejected here too.
  if (!nlohmann::ordered_json::accept(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 2);
  size_t i = 0;
  while (i < text.size() && IsJsonSpace(text[i])) ++i;
  int depth = 0;
  // Set by an opening bracket, whose line break waits until the next character shows whether the
  // container is empty. For {"a":[]} the quote raises depth to 1 and starts a line, "[" sets the
  // flag again, "]" clears it and gives "[]", and "}" returns to depth 0 on a new line.
  bool needIndent = false;
  bool inString = false;
  bool escaped = false;
  bool topDone = false;  // the top-level value has ended: keep what follows
  bool inScalar = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) topDone = true;
      }
      continue;
    }
    if (IsJsonSpace(c)) {
      // A top-level number or literal has no closing character, so the first white space after it
      // marks its end and is itself kept.
      if (inScalar && depth == 0) topDone = true;
      inScalar = false;
      if (topDone) out += c;
      continue;
    }
    if (needIndent && c != '}' && c != ']') {
      needIndent = false;
      ++depth;
      Newline(out, depth);
    }
    switch (c) {
      case '"':
        inScalar = false;
        inString = true;
        out += c;
        break;
      case '{':
      case '[':
        needIndent = true;
        out += c;
        break;
      case ',':
        inScalar = false;
        out += c;
        Newline(out, depth);
        break;
      case ':':
        inScalar = false;
        out += c;
        out += ' ';
        break;
      case '}':
      case ']':
        inScalar = false;
        // Still set means an empty container: depth was never raised for it, so it must not be
        // lowered.
        if (needIndent) {
          needIndent = false;
        } else {
          --depth;
          Newline(out, depth);
        }
        out += c;
        if (depth == 0) topDone = true;
        break;
      default:
        inScalar = true;
        out += c;
        break;
    }
  }
  return out;
}

std::string limitString(const Logger& cfg, std::string_view text, bool announceTooBig) {
  if (text.size() < kLimitBytes) return std::string(text);
  if (!cfg.IsLongLogSave()) return CutForm(text);
  if (text.size() <= kLongSaveMaxBytes) return SaveText(text);
  // Only the limiter on the default settings asks for this notice; the Logger members pass false
  // and cut silently.
  if (announceTooBig) {
    static constexpr std::string_view kTooBig = "too big to save file...\n";
    WriteConsoleLine(kTooBig);
  }
  return CutForm(text);
}

std::string limitString(const base::Ctx&, std::string_view text) {
  return limitString(*DefaultLogger(), text, true);
}

std::string genTmpJsonPath() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  const time_t now = std::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  // Avoids a double slash when TMPDIR ends in one.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // tm_year counts from 1900 and tm_mon from 0. The uuid keeps names from the same second apart,
  // which SaveText's exclusive open depends on.
  return fmt::format("{}/{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}-{}.json", dir, tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, GenHexUuid());
}

std::string PrettyJsonStrWithCtx(const base::Ctx& ctx, std::string_view text) {
  return PrettyOrLog(ctx, text, [&] { return limitString(ctx, text); });
}

std::string PrettyJsonStr(std::string_view text) {
  return PrettyJsonStrWithCtx(NewTraceCtx(), text);
}

std::string WrapPlaceHolder(std::string_view text) {
  std::string_view trimmed = text;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!trimmed.empty() && space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && space(trimmed.back())) trimmed.remove_suffix(1);
  // The untrimmed text goes between the marks; trimming only supplies the count. " ab " gives "#
  // ab #,space num:2 ".
  std::string out = fmt::format("#{}#", text);
  if (const size_t n = text.size() - trimmed.size(); n > 0) out += fmt::format(",space num:{} ", n);
  return out;
}

// Settings-record forwards.
std::string Logger::Json(const nlohmann::ordered_json& v) const {
  // An encoding failure gives an empty string and no log line; Json2 also logs the error.
  auto r = EncodeJson(v);
  return r ? *r : std::string();
}

std::string Logger::Json2(const base::Ctx& ctx, const nlohmann::ordered_json& v) const {
  auto r = EncodeJson(v);
  if (r) return *r;
  GetTraceLog(ctx)->Errorf("skip json err:%s", r.error());
  return {};
}

std::string Logger::JsonLim(const nlohmann::ordered_json& v) const {
  // The namespace must be spelled out, since the member limitString hides the free function of
  // that name.
  return tclog::limitString(*this, Json(v), false);
}
std::string Logger::JsonLimit(const base::Ctx& ctx, const nlohmann::ordered_json& v) const {
  return tclog::limitString(*this, Json2(ctx, v), false);
}

std::string Logger::PrettyJsonStr(const base::Ctx& ctx, std::string_view text) const {
  return PrettyOrLog(ctx, text, [&] { return tclog::limitString(*this, text, false); });
}

std::string Logger::PrettyJson(const base::Ctx& ctx, const nlohmann::ordered_json& v) const {
  auto r = EncodeJson(v);
  if (!r) {
    GetTraceLog(ctx)->Error("encode json error");
    return {};
  }
  // IndentJson keeps trailing white space, so the added line break ends the result.
  return tclog::PrettyJsonStr(*r + "\n");
}

std::string Logger::PrettyJsonFmt(const base::Ctx& ctx, std::string_view text) const {
  return PrettyJsonStr(ctx, text);
}
std::string Logger::PrettyJsonFmt(const base::Ctx& ctx, const char* text) const {
  // Null counts as empty text, which is not valid JSON, so it gives "" and the error lines.
  return PrettyJsonStr(ctx, text ? text : "");
}
std::string Logger::PrettyJsonFmt(const base::Ctx& ctx, const std::string& text) const {
  return PrettyJsonStr(ctx, text);
}
std::string Logger::PrettyJsonFmt(const base::Ctx& ctx, const std::vector<uint8_t>& bytes) const {
  // A view of the vector's bytes without a copy; the length is explicit, so no terminating zero is
  // needed.
  return PrettyJsonStr(ctx, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
std::string Logger::PrettyJsonFmt(const base::Ctx& ctx, const nlohmann::ordered_json& v) const {
  return PrettyJson(ctx, v);
}

std::string Logger::StrLim(std::string_view text) const {
  return tclog::limitString(*this, text, false);
}
std::string Logger::StrLimit(const base::Ctx&, std::string_view text) const {
  return tclog::limitString(*this, text, false);
}
std::string Logger::limitString(const base::Ctx&, std::string_view text) const {
  return tclog::limitString(*this, text, false);
}
std::string Logger::WrapPlaceHolder(std::string_view text) const {
  // Without the qualifier this would call itself without end.
  return tclog::WrapPlaceHolder(text);
}
std::string Logger::WrapBold(std::string_view text) const {
  return termstyle::WrapBold(text);
}
std::string Logger::WrapRed(std::string_view text) const {
  return termstyle::WrapRed(text);
}
std::string Logger::WrapYellow(std::string_view text) const {
  return termstyle::WrapYellow(text);
}
std::string Logger::WrapGreen(std::string_view text) const {
  return termstyle::WrapGreen(text);
}
std::string Logger::WrapPurple(std::string_view text) const {
  return termstyle::WrapPurple(text);
}
std::string Logger::WrapShadowTip(std::string_view text) const {
  return termstyle::WrapShadowTip(text);
}

}  // namespace vostrel::tclog
