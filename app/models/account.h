#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

// The local user, the signed-in account, its APP keys, the command-line tool's login and the
// account's devices. Plain keys are held only to be shown once; nothing here prints them.
namespace vostrel::app {

struct User {
  std::string uuid;
  std::string name;
  // The first user-perceived character of the name, "?" for an empty name.
  std::string avatarChar() const;
  static User fromJson(const nlohmann::json& map);
};

struct AccountSession {
  std::string accountUuid;
  std::string email;
  std::string name;
  std::string toString() const;
  static AccountSession fromJson(const nlohmann::json& map);
};

struct AppSecretView {
  bool hasKey = false;
  std::string keyPrefix;
  std::string plainKey;
  bool hasPlainKey() const { return !plainKey.empty(); }
  static AppSecretView fromJson(const nlohmann::json& map);
  // The reply of a newly issued key: {"key_prefix", "key"}.
  static AppSecretView fromIssue(const nlohmann::json& map);
};

struct AppSecretItem {
  std::string uuid;
  std::string keyPrefix;
  std::string name;
  std::int64_t createdAtMs = 0;
  std::int64_t lastUsedAtMs = 0;
  std::string plainKey;
  // The name, or the key prefix and "…".
  std::string title() const { return name.empty() ? keyPrefix + "…" : name; }
  bool hasPlainKey() const { return !plainKey.empty(); }
  static AppSecretItem fromJson(const nlohmann::json& map);
};

struct AppSecretState {
  std::vector<AppSecretItem> items;
  bool legacy = false;
  // Data that is not an object gives an empty state.
  static AppSecretState fromJson(const nlohmann::json& data);
};

struct CliAuthStatus {
  std::string path;
  std::string mode;
  std::string uid;
  std::string env;
  std::string keyPrefix;
  bool hasKey = false;
  bool authorized() const { return mode == "appkey" && hasKey; }
  static CliAuthStatus fromJson(const nlohmann::json& map);
};

enum class AuthzPlan { createKey, reuseAppPlain, reuseConfigPlain, deadEnd };
AuthzPlan planAuthorization(const CliAuthStatus& status, const AppSecretView& view, const std::string& uid);

struct ClientDeviceEntry {
  std::string deviceIdPrefix;
  std::string platform;
  std::string appVersion;
  std::string deviceModel;
  std::int64_t lastSeenMs = 0;
  bool isCurrent = false;
  static ClientDeviceEntry fromJson(const nlohmann::json& map);
};

struct ClientDeviceList {
  std::int64_t serverNowMs = 0;
  std::vector<ClientDeviceEntry> devices;
  static ClientDeviceList fromJson(const nlohmann::json& map);
};

}  // namespace vostrel::app
