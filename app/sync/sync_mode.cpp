#include "app/sync/sync_mode.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vostrel::app {

namespace {
std::unique_ptr<SyncMode>& modeSlot() {
  static std::unique_ptr<SyncMode> s;
  return s;
}

std::string withLocalSuffix(const std::string& path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return path + "_local";
  return path.substr(0, dot) + "_local" + path.substr(dot);
}
}  // namespace

SyncMode& SyncMode::instance() {
  if (!modeSlot()) modeSlot().reset(new SyncMode());
  return *modeSlot();
}
void SyncMode::resetForTest() { modeSlot().reset(); }

void SyncMode::loadFromPrefs(const engine::PreferencesPlugin* prefs) {
  enabled_.set(prefs ? prefs->getBool(kEnabledKey).value_or(false) : false);
}
void SyncMode::loadAccountKeyFromPrefs(const engine::PreferencesPlugin* prefs) {
  accountKey_ = prefs ? prefs->getString(kAccountKeyKey).value_or("") : "";
}
Result<Unit> SyncMode::persist(engine::PreferencesPlugin* prefs, bool value) {
  if (!prefs || !prefs->setBool(kEnabledKey, value)) return fail(CoreError::io("preferences refused sync_db_enabled"));
  return ok();
}
Result<Unit> SyncMode::persistAccountKey(engine::PreferencesPlugin* prefs, const std::string& key) {
  accountKey_ = key;
  if (!prefs || !prefs->setString(kAccountKeyKey, key)) return fail(CoreError::io("preferences refused account_db_key"));
  return ok();
}

bool OfflineDataGate::ensureResolved() {
  auto& mode = SyncMode::instance();
  if (mode.accountKey().empty() && !mode.isEnabled() && desktopFn) (void)desktopFn();
  return true;
}

bool isValidAccountKey(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  for (unsigned char c : key) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!(alnum || c == '_' || c == '-')) return false;
  }
  return true;
}

bool dbFileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string syncDbNameFor(const std::string& key) {
  return key.empty() ? "vostrel-sync.db" : "vostrel-sync-" + key + ".db";
}
std::string dbPathInDir(const std::string& dir, const std::string& key) { return dir + "/" + syncDbNameFor(key); }

std::string localDbPathOf(const std::string& path) {
  if (path.empty() || path == ":memory:") return path;
  if (path.starts_with("file:")) {
    const auto q = path.find('?');
    const std::string body = path.substr(5, q == std::string::npos ? std::string::npos : q - 5);
    return "file:" + withLocalSuffix(body) + (q == std::string::npos ? "" : path.substr(q));
  }
  return withLocalSuffix(path);
}

Result<Unit> moveDbFiles(const std::string& from, const std::string& to) {
  const std::string fromLocal = localDbPathOf(from), toLocal = localDbPathOf(to);
  const std::pair<std::string, std::string> moves[] = {
      {from, to},
      {from + "-wal", to + "-wal"},
      {from + "-shm", to + "-shm"},
      {fromLocal, toLocal},
      {fromLocal + "-wal", toLocal + "-wal"},
      {fromLocal + "-shm", toLocal + "-shm"},
  };
  for (const auto& [src, dst] : moves) {
    if (!dbFileExists(src)) continue;
    // Never over a file that is there: a clash fails and the caller moves back what moved.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
      return fail(CoreError::io("move " + src + " -> " + dst + ": " + std::strerror(errno)));
    }
  }
  return ok();
}

}  // namespace vostrel::app
