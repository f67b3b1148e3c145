// Typed text as users see it: white space trimmed at both ends, lengths in
// characters (code points).
#pragma once

#include <cstddef>
#include <string_view>

namespace vostrel::base {

// Unicode white space, as Go's unicode.IsSpace.
[[nodiscard]] bool IsSpace(char32_t c);
// Trims Unicode white space at both ends.
[[nodiscard]] std::string_view TrimSpace(std::string_view s);
// Characters of UTF-8 text; each byte of an invalid sequence counts as one.
[[nodiscard]] size_t RuneCount(std::string_view s);

}  // namespace vostrel::base
