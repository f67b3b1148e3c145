// Records that hold secrets: the cloud login session, the device's copy of
// the account's app key and the assistant's provider settings. Their text
// forms (String, LogValue, %v, test printing) never show the secret; there is
// deliberately no stream output operator.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/base/gofmt.h"
#include "core/model/json.h"

namespace vostrel::domain {

inline constexpr std::string_view kSettingAccountSession = "account_session";
inline constexpr std::string_view kSettingAppSecretLocal = "app_secret_local";

// Stored as JSON text in the setting `account_session`.
struct AccountSession {
  std::string Token;
  std::string AccountUUID;
  std::string Email;
  std::string Name;

  // "domain.AccountSession{token:redacted, accountUUID:<uuid>}".
  [[nodiscard]] std::string String() const;
};

// Stored as JSON text in the setting `app_secret_local`.
struct AppSecretLocal {
  std::string Key;
  std::string Prefix;
  int64_t CreatedAtMS = 0;

  // Always "domain.AppSecretLocal{key:{redacted}, prefix:{redacted}}".
  [[nodiscard]] std::string String() const;
  // The JSON text the setting holds.
  [[nodiscard]] base::Result<std::string> MarshalForSetting(const base::Ctx& ctx) const;
};

// The record and true only for a non-empty text that decodes and has a key;
// otherwise an empty record and false (never an error).
[[nodiscard]] std::pair<AppSecretLocal, bool> ParseAppSecretLocal(const base::Ctx& ctx, std::string_view stored);

// The assistant's provider settings (kept in the settings `ai.provider`,
// `ai.api_key`, `ai.model`).
struct AIConfig {
  std::string Provider;
  std::string APIKey;
  std::string Model;

  // "domain.AIConfig{provider:<p>, apiKey:redacted, model:<m>}".
  [[nodiscard]] std::string String() const;
};

std::string LogValue(const AccountSession& v);
std::string LogValue(const AppSecretLocal& v);
std::string LogValue(const AIConfig& v);
base::GoArg ToGoArg(const AccountSession& v);
base::GoArg ToGoArg(const AppSecretLocal& v);
base::GoArg ToGoArg(const AIConfig& v);
// GoogleTest's printer.
void PrintTo(const AccountSession& v, std::ostream* os);
void PrintTo(const AppSecretLocal& v, std::ostream* os);
void PrintTo(const AIConfig& v, std::ostream* os);

// "token", "account_uuid", "email", "name".
void to_json(model::OJson& j, const AccountSession& v);
void from_json(const model::Json& j, AccountSession& v);
// "key", "prefix", "created_at_ms".
void to_json(model::OJson& j, const AppSecretLocal& v);
void from_json(const model::Json& j, AppSecretLocal& v);
// "provider", "api_key", "model".
void to_json(model::OJson& j, const AIConfig& v);
void from_json(const model::Json& j, AIConfig& v);

}  // namespace vostrel::domain
