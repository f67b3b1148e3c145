// Standard Base64 (with padding) and Ed25519 signature checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::crypto {

[[nodiscard]] std::string Base64Encode(std::span<const uint8_t> in);
// None for text that is not standard padded Base64.
[[nodiscard]] std::optional<std::vector<uint8_t>> Base64Decode(std::string_view in);

inline constexpr size_t kEd25519KeyBytes = 32;
inline constexpr size_t kEd25519SigBytes = 64;

// Plain Ed25519 (no pre-hash, no context) over `message`; false for a key or
// signature of the wrong length.
[[nodiscard]] bool VerifyEd25519(std::span<const uint8_t> publicKey, std::string_view message,
                                 std::span<const uint8_t> signature);

}  // namespace vostrel::crypto
