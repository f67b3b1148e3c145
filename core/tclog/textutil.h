// Text helpers for log statements: JSON of values (compact, floats to the
// nearest millionth, "<", ">" and "&" left alone, keys in their own order),
// re-indented JSON, a limiter for long texts and a marker for texts with
// surrounding white space. Lines themselves are never cut.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::tclog {

class Logger;

// Texts from this many bytes on are cut by the limiter.
inline constexpr size_t kLimitBytes = 1024;
// The longest text the limiter saves to a file when saving is on.
inline constexpr size_t kLongSaveMaxBytes = 1048576;

// The package's JSON text of a value; fails on NaN and infinities.
[[nodiscard]] base::Result<std::string> EncodeJson(const nlohmann::ordered_json& v);
// Go's json.Indent with four spaces: leading white space dropped, trailing
// white space kept, literals copied as written. None for invalid JSON.
[[nodiscard]] std::optional<std::string> IndentJson(std::string_view text);

// A text under 1024 bytes unchanged; else its first 992 bytes,
// "...<total:N>..." and its last 32 bytes. With long-text saving on in `cfg`,
// texts up to 1 MiB are written to a temporary file and its path returned.
[[nodiscard]] std::string limitString(const Logger& cfg, std::string_view text, bool announceTooBig);
// The package's limiter, on the default settings.
[[nodiscard]] std::string limitString(const base::Ctx& ctx, std::string_view text);
// $TMPDIR (or /tmp) / YYYYMMDD-hhmmss-<32 hex>.json, local time.
[[nodiscard]] std::string genTmpJsonPath();

// The text re-indented; invalid JSON gives "" and two error lines through the
// context's trace logger.
[[nodiscard]] std::string PrettyJsonStrWithCtx(const base::Ctx& ctx, std::string_view text);
// PrettyJsonStrWithCtx on a fresh trace context.
[[nodiscard]] std::string PrettyJsonStr(std::string_view text);

// "#text#", followed by ",space num:N " when trimming white space removes N bytes.
[[nodiscard]] std::string WrapPlaceHolder(std::string_view text);

}  // namespace vostrel::tclog
