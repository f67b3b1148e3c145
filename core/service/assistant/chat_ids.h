// Ids of chat messages.
#pragma once

#include <string>

#include "core/base/ctx.h"

namespace vostrel::service {

// A 21-character id over "_-0-9a-zA-Z"; "chat-<unix ns>" when the random source fails.
[[nodiscard]] std::string GenerateChatID(const base::Ctx& ctx);

}  // namespace vostrel::service
