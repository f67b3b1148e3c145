#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace vostrel::app {

// One in-app notice of the message box.
struct MsgBoxMessage {
  std::int64_t id = 0;
  std::string uuid;
  std::string kind;
  std::string title;
  std::string body;
  std::string ownerUuid;
  std::int64_t createdAt = 0;           // Unix ms
  std::optional<std::int64_t> readAt;  // none while unread

  // "03-07 14:05", or empty without a creation time.
  std::string timeLabel() const;
  static MsgBoxMessage fromJson(const nlohmann::json& map);
};

}  // namespace vostrel::app
