#pragma once

#include <string>
#include <string_view>

namespace vostrel::app {

// The texts joined into one string, sized once. Unlike `"literal" + std::string&&`, which inserts
// at the front of the right-hand string, it never moves bytes within one buffer (GCC 12's
// optimiser takes that insert for an overlapping copy and warns -Wrestrict).
template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ... + 0));
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace vostrel::app
