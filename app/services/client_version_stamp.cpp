/*
 * Compares the stored version with the running one, collects the stamps that apply and hands them
 * to the store in one call, whose refusal becomes an I/O error.
 */
#include "app/services/client_version_stamp.h"

#include <string>
#include <utility>
#include <vector>

namespace vostrel::app {

Result<Unit> recordClientVersion(engine::PreferencesPlugin& prefs, const std::string& version, std::int64_t nowMs) {
  std::string stored = prefs.getString("app_version").value_or("");
  bool changed = stored != version;
  // One write of the store: each write flushes the whole file to disk.
  std::vector<std::pair<std::string, engine::PreferencesPlugin::Value>> values;
  // With "1.2" stored and "1.3" running, "1.2" is kept as the previous version; an unchanged
  // version updates only the open time.
  if (changed) {
    values.emplace_back("app_previous_version", stored);
    values.emplace_back("app_last_upgrade_ms", nowMs);
  }
  values.emplace_back("app_last_open_ms", nowMs);
  if (changed) values.emplace_back("app_version", version);
  bool written = prefs.setMany(values);
  if (!written) return fail(CoreError::io("preferences store refused a write"));
  return ok();
}

}  // namespace vostrel::app
