/*
 * Decodes two small reply shapes for the facades, a list of texts and an update count, passing the
 * caller's label to every check.
 */
#include "app/core_bridge/reply_parsers.h"

namespace vostrel::app {

std::vector<std::string> textList(const json& data, const char* what) {
  std::vector<std::string> out;
  if (data.is_null()) return out;
  for (const auto& e : requireList(data, what)) out.push_back(textValue(e, what));
  return out;
}

std::int64_t updatedCount(const json& data, const char* what) {
  return JsonReader(data, what).number("updated");
}

}  // namespace vostrel::app
