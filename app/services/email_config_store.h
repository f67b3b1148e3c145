#pragma once

#include <string>

#include "app/state/settings_store.h"
#include "app/support/future.h"

namespace vostrel::engine {
class CredentialStorePlugin;
}

// The mailbox that debug packages are mailed to. The SMTP authorisation code is a password: it
// lives in the platform's credential store, and the setting "debug_pack_email_config" carries
// the empty text under "auth_code".
namespace vostrel::app {

struct EmailConfig {
  std::string email;
  std::string authCode;
  bool operator==(const EmailConfig&) const = default;
};

inline constexpr const char* kEmailConfigSetting = "debug_pack_email_config";
inline constexpr const char* kEmailAuthCodeKey = "debug_pack_email_auth_code";

// The address from the setting, the code from the store, or from a plain code stored earlier
// while the store holds none. Anything unreadable gives empty texts; never fails.
Future<EmailConfig> loadEmailConfig(SettingsStore::Reader read, engine::CredentialStorePlugin* store);
// The code into the store, then the setting with "" under "auth_code", so a plain code stored
// earlier is gone after this. Fails when the store refused the code; the setting is then left.
Future<Unit> saveEmailConfig(SettingsStore::Writer write, engine::CredentialStorePlugin* store,
                             const EmailConfig& config);

}  // namespace vostrel::app
