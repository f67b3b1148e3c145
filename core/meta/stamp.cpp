#include "core/meta/stamp.h"

#include <fmt/format.h>

namespace vostrel::meta {

int CompareStamps(int64_t aMs, int32_t aCounter, std::string_view aNode, int64_t bMs, int32_t bCounter,
                  std::string_view bNode) {
  if (aMs != bMs) return aMs < bMs ? -1 : 1;
  if (aCounter != bCounter) return aCounter < bCounter ? -1 : 1;
  const int c = aNode.compare(bNode);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string FormatStamp(int64_t ms, int32_t counter, std::string_view node) {
  return fmt::format("{}.{}.{}", ms, counter, node);
}

void to_json(model::OJson& j, const HLCStamp& v) {
  j = model::OJson::object();
  model::Put(j, "ms", v.MS);
  model::Put(j, "counter", v.Counter);
  model::Put(j, "node", v.Node);
}

void from_json(const model::Json& j, HLCStamp& v) {
  model::ExpectObject(j, "meta.HLCStamp");
  model::Get(j, "ms", v.MS);
  model::Get(j, "counter", v.Counter);
  model::Get(j, "node", v.Node);
}

}  // namespace vostrel::meta
