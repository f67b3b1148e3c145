#pragma once

#include <string_view>

namespace vostrel::base {

// What the build wrote into the program when it was configured.
struct BuildStamp {
  std::string_view version;   // the project's major.minor.patch
  std::string_view revision;  // short source revision, "unknown" without git or an exported one
  std::string_view branch;    // "unknown" without git
  std::string_view timeUtc;   // ISO 8601, UTC
};

[[nodiscard]] const BuildStamp& buildStamp();

}  // namespace vostrel::base
