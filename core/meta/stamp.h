// The wire form of a hybrid-clock stamp and the one order all stamps share:
// milliseconds, then counter, then node text byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/json.h"

namespace vostrel::meta {

// -1, 0 or 1.
[[nodiscard]] int CompareStamps(int64_t aMs, int32_t aCounter, std::string_view aNode, int64_t bMs, int32_t bCounter,
                                std::string_view bNode);
// "<ms>.<counter>.<node>".
[[nodiscard]] std::string FormatStamp(int64_t ms, int32_t counter, std::string_view node);

// JSON {"ms", "counter", "node"}.
struct HLCStamp {
  int64_t MS = 0;
  int32_t Counter = 0;
  std::string Node;

  [[nodiscard]] int Compare(const HLCStamp& o) const {
    return CompareStamps(MS, Counter, Node, o.MS, o.Counter, o.Node);
  }
  [[nodiscard]] std::string String() const { return FormatStamp(MS, Counter, Node); }
  friend bool operator==(const HLCStamp&, const HLCStamp&) = default;
};

void to_json(model::OJson& j, const HLCStamp& v);
void from_json(const model::Json& j, HLCStamp& v);

}  // namespace vostrel::meta
