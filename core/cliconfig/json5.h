// A JSON5 reader feeding nlohmann: comments, trailing commas, unquoted
// (identifier) keys, single-quoted strings with the extra escapes and line
// continuations, hexadecimal numbers, a leading '+', a leading or trailing
// decimal point, Infinity and NaN. Errors name the line and column (both from
// 1, columns counted in characters) of the first offending character.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace vostrel::cliconfig {

// Every syntax error is of this kind; its message is
// "line L, column C: <what is wrong>".
inline constexpr base::ErrorKind ErrJson5Syntax{"invalid JSON5"};

// Objects deeper than this are refused instead of exhausting the stack.
inline constexpr int kJson5MaxDepth = 512;

// Numbers: integers that fit 64 bits stay integers (non-negative ones
// unsigned, like nlohmann's own parser), everything else is a double.
// A repeated key keeps its first position and its last value.
[[nodiscard]] base::Result<nlohmann::json> ParseJson5(std::string_view text);
[[nodiscard]] base::Result<nlohmann::ordered_json> ParseJson5Ordered(std::string_view text);

}  // namespace vostrel::cliconfig
