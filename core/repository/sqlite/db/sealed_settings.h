// The settings that hold secrets (the login session, the app key copy, the
// assistant's key) sealed at rest; every other key passes through unchanged.
#pragma once

#include <memory>

#include "core/crypto/secretbox.h"
#include "core/repository/sqlite/db/settings.h"

namespace vostrel::sqlite {

// True for `account_session`, `app_secret_local` and `ai.api_key`.
[[nodiscard]] bool IsSecretSetting(std::string_view key);

class SealedSettingStore final : public SettingStore {
 public:
  SealedSettingStore(std::shared_ptr<SettingStore> inner, std::shared_ptr<crypto::SecretBox> box)
      : inner_(std::move(inner)), box_(std::move(box)) {}

  // The opened value; a value stored in the clear by an older release reads as it is.
  base::Result<domain::Setting> GetByKey(const base::Ctx& ctx, std::string_view key) override;
  // Seals a secret before it is written, so a plain value is sealed on its next write.
  base::Status SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) override;
  // Secrets opened; one that does not open is left as stored (and logged).
  base::Result<std::vector<domain::Setting>> GetAll(const base::Ctx& ctx) override;

 private:
  std::shared_ptr<SettingStore> inner_;
  std::shared_ptr<crypto::SecretBox> box_;
};

}  // namespace vostrel::sqlite
