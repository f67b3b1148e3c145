#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace vostrel::app {

// One piece of rich text in a chat message or a change-log value.
struct Segment {
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> taskUuid;
  std::optional<std::string> title;
  std::optional<std::int64_t> displayId;
  std::optional<std::string> fileName;
  std::optional<std::string> filePath;
  std::optional<std::string> fileContent;
  std::optional<std::string> mimeType;
  std::optional<std::string> memberUuid;
  std::optional<std::string> name;

  static Segment fromJson(const nlohmann::json& map);
  // "type" and every optional key that is set.
  nlohmann::ordered_json toJson() const;
};

}  // namespace vostrel::app
