// Text rules of typed input shared by the services: limits are counted in
// characters (code points) after trimming white space at both ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vostrel::service::text {

// Trims Unicode white space at both ends.
[[nodiscard]] std::string_view TrimSpace(std::string_view s);
// Characters of UTF-8 text; each byte of an invalid sequence counts as one.
[[nodiscard]] size_t RuneCount(std::string_view s);
// Each character lower-cased on its own (simple case mapping); invalid bytes kept.
[[nodiscard]] std::string ToLower(std::string_view s);

}  // namespace vostrel::service::text
