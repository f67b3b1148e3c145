// Tag-uuid lists in the one canonical form that sets of tags are compared,
// stamped and sent in.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace vostrel::repository {

// Drops empty and repeated uuids (the first occurrence stays) and sorts the
// rest in ascending byte order. Never fails; the input is left untouched.
inline std::vector<std::string> normalizeTagUUIDs(std::span<const std::string> uuids) {
  std::vector<std::string> out;
  out.reserve(uuids.size());
  std::unordered_set<std::string_view> seen;
  for (const auto& u : uuids) {
    if (u.empty() || !seen.insert(u).second) continue;
    out.push_back(u);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vostrel::repository
