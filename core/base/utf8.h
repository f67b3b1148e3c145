// UTF-8 one character at a time: strict decoding (no overlong forms,
// surrogates or code points past U+10FFFF) and encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vostrel::base::utf8 {

struct Rune {
  char32_t cp = 0;
  size_t len = 1;  // an invalid byte counts as one
  bool valid = false;
};

// The character that starts at byte `i` (< s.size()) of `s`.
[[nodiscard]] Rune Decode(std::string_view s, size_t i);
void Append(std::string& out, char32_t cp);
// Bytes of the longest prefix of `s` that is valid UTF-8.
[[nodiscard]] size_t ValidPrefix(std::string_view s);
[[nodiscard]] inline bool Valid(std::string_view s) {
  return ValidPrefix(s) == s.size();
}

}  // namespace vostrel::base::utf8
