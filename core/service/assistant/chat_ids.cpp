/*
 * Builds a message id by mapping each random byte to one character, with the wall clock as
 * fallback.
 */
#include "core/service/assistant/chat_ids.h"

#include <array>
#include <chrono>
#include <cstdint>

#include "core/base/ids.h"
#include "core/domain/apptime.h"

namespace vostrel::service {

std::string GenerateChatID(const base::Ctx& ctx) {
  constexpr std::string_view alphabet = "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::array<uint8_t, 21> raw{};
  if (!base::RandomBytes(raw)) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(domain::WallNow(ctx).time_since_epoch()).count();
    return "chat-" + std::to_string(ns);
  }
  std::string out;
  // The alphabet has 64 characters, so the low six bits index it evenly: byte 65 gives 65 & 63 =
  // 1, '-'.
  for (uint8_t b : raw) out += alphabet[b & 63];
  return out;
}

}  // namespace vostrel::service
