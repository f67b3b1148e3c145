/*
 * Converts rich text segments between JSON and a struct of optional fields. One table of keys and
 * member pointers drives both directions, so a text key added there is both read and written. The
 * numeric display id does not fit the table and is handled by hand each way.
 */
#include "app/models/segment.h"

#include "app/models/json_reader.h"

namespace vostrel::app {
namespace {

struct TextKey {
  const char* key;
  std::optional<std::string> Segment::*field;
};

constexpr TextKey kTextKeys[] = {
    {"text", &Segment::text},           {"task_uuid", &Segment::taskUuid},       {"title", &Segment::title},
    {"file_name", &Segment::fileName},  {"file_path", &Segment::filePath},       {"file_content", &Segment::fileContent},
    {"mime_type", &Segment::mimeType},  {"member_uuid", &Segment::memberUuid},   {"name", &Segment::name},
};

}  // namespace

Segment Segment::fromJson(const json& map) {
  JsonReader r(map, "Segment");
  Segment s;
  s.type = r.requiredText("type");
  for (const auto& k : kTextKeys) s.*k.field = r.textOrNull(k.key);
  s.displayId = r.numberOrNull("display_id");
  return s;
}

nlohmann::ordered_json Segment::toJson() const {
  nlohmann::ordered_json j{{"type", type}};
  for (const auto& k : kTextKeys) {
    if (this->*k.field) j[k.key] = *(this->*k.field);
    // Ordered JSON keeps insertion order, so display_id follows title's turn, even when title
    // itself is unset.
    if (std::string_view(k.key) == "title" && displayId) j["display_id"] = *displayId;
  }
  return j;
}

}  // namespace vostrel::app
