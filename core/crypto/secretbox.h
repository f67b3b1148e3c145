// Secrets at rest: values sealed with AES-256-GCM under a 32-byte key that
// lives in an owner-only file of the user's configuration folder, shared by
// the desktop application and the command-line tool. Sealed values carry a
// version prefix; values stored before sealing existed read as they are and
// are sealed on their next write.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vostrel::crypto {

// No key file (and none may be made), or one that is not a key.
inline constexpr base::ErrorKind ErrNoKey{"secret key unavailable"};
// A sealed value that does not open under this key and purpose.
inline constexpr base::ErrorKind ErrUnsealFailed{"sealed value does not open"};

// "enc:v1:" followed by base64 of nonce (12 bytes), ciphertext and tag (16 bytes).
inline constexpr std::string_view kSealedPrefix = "enc:v1:";

// $XDG_CONFIG_HOME/vostrel/keys/secrets.key, or ~/.config/… without it; empty
// when neither is known.
[[nodiscard]] std::string DefaultKeyPath();

struct Opened {
  std::string value;
  // Stored in the clear by an older release; seal it on the next write.
  bool legacy = false;
};

class SecretBox {
 public:
  explicit SecretBox(std::string keyPath);
  SecretBox(const SecretBox&) = delete;
  SecretBox& operator=(const SecretBox&) = delete;
  ~SecretBox();

  // Seals `plaintext` for one purpose (the setting's key): a value sealed for
  // one purpose does not open for another. Makes the key file on first use.
  [[nodiscard]] base::Result<std::string> Seal(std::string_view purpose, std::string_view plaintext);
  // Opens a sealed value; any other text is a legacy plain value.
  [[nodiscard]] base::Result<Opened> Open(std::string_view purpose, std::string_view stored);

  [[nodiscard]] static bool IsSealed(std::string_view stored) { return stored.starts_with(kSealedPrefix); }
  [[nodiscard]] const std::string& keyPath() const { return path_; }

 private:
  using Key = std::array<uint8_t, 32>;
  base::Result<Key> key(bool create);

  std::string path_;
  std::mutex mu_;
  std::optional<Key> key_;
};

}  // namespace vostrel::crypto
