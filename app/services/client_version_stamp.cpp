#include "app/services/client_version_stamp.h"

namespace vostrel::app {

Result<Unit> recordClientVersion(engine::PreferencesPlugin& prefs, const std::string& version, std::int64_t nowMs) {
  std::string stored = prefs.getString("app_version").value_or("");
  bool changed = stored != version;
  bool written = true;
  if (changed) {
    written &= prefs.setString("app_previous_version", stored);
    written &= prefs.setInt("app_last_upgrade_ms", nowMs);
  }
  written &= prefs.setInt("app_last_open_ms", nowMs);
  if (changed) written &= prefs.setString("app_version", version);
  if (!written) return fail(CoreError::io("preferences store refused a write"));
  return ok();
}

}  // namespace vostrel::app
