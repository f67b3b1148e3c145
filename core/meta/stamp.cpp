/*
 * Orders and prints hybrid-clock stamps and defines their JSON keys.
 */
#include "core/meta/stamp.h"

#include <fmt/format.h>

#include "core/model/jsonform.h"

namespace vostrel::meta {

int CompareStamps(int64_t aMs, int32_t aCounter, std::string_view aNode, int64_t bMs, int32_t bCounter,
                  std::string_view bNode) {
  if (aMs != bMs) return aMs < bMs ? -1 : 1;
  if (aCounter != bCounter) return aCounter < bCounter ? -1 : 1;
  // Reduces the comparison to its sign, since compare promises no particular magnitude.
  const int c = aNode.compare(bNode);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Numbers are not padded, so sort with CompareStamps: as text, "10.0.a" comes before "9.0.a".
std::string FormatStamp(int64_t ms, int32_t counter, std::string_view node) {
  return fmt::format("{}.{}.{}", ms, counter, node);
}

constexpr auto kHLCStampJson = model::JsonFields<HLCStamp>({
    model::Key<&HLCStamp::MS>("ms"),
    model::Key<&HLCStamp::Counter>("counter"),
    model::Key<&HLCStamp::Node>("node"),
});
VOSTREL_JSON_FORM(HLCStamp, "meta.HLCStamp", kHLCStampJson)

}  // namespace vostrel::meta
