#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/channel/plugins.h"
#include "app/state/state.h"
#include "app/support/core_error.h"

// The sync mode (local only or signed in), kept in the platform preferences, and the helpers of
// the account database files.
namespace vostrel::app {

class SyncMode {
 public:
  static constexpr const char* kEnabledKey = "sync_db_enabled";
  static constexpr const char* kAccountKeyKey = "account_db_key";

  static SyncMode& instance();
  static void resetForTest();

  Observable<bool>& enabled() { return enabled_; }
  bool isEnabled() const { return enabled_.value(); }
  const std::string& accountKey() const { return accountKey_; }
  void setAccountKey(std::string key) { accountKey_ = std::move(key); }
  const char* modeLabel() const { return isEnabled() ? "联网同步" : "本地离线"; }

  void loadFromPrefs(const engine::PreferencesPlugin* prefs);
  void loadAccountKeyFromPrefs(const engine::PreferencesPlugin* prefs);
  // Each fails when the store refused the write.
  Result<Unit> persist(engine::PreferencesPlugin* prefs, bool value);
  Result<Unit> persistAccountKey(engine::PreferencesPlugin* prefs, const std::string& key);

 private:
  SyncMode() = default;
  Observable<bool> enabled_{false};
  std::string accountKey_;
};

// What a login asks before it starts; every login goes on here.
class OfflineDataGate {
 public:
  static inline std::function<bool()> desktopFn = [] { return true; };
  static bool ensureResolved();
};

// 1 to 64 letters, digits, "_" or "-": what may name an account's files and preferences.
bool isValidAccountKey(const std::string& key);

bool dbFileExists(const std::string& path);
std::string syncDbNameFor(const std::string& key);
std::string dbPathInDir(const std::string& dir, const std::string& key);
std::string localDbPathOf(const std::string& path);
// Moves the database, its -wal and -shm, then the same of the device-local companion; never
// replaces a file that is already there.
Result<Unit> moveDbFiles(const std::string& from, const std::string& to);

}  // namespace vostrel::app
