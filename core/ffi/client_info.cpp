/*
 * Keeps one process-wide client record behind a reader-writer lock and writes the version
 * settings. The Record functions fill single fields, and ClientInfoSnapshot copies the record,
 * then works out the platform and fetches the device id outside the lock. WriteClientInfoSettings
 * works from its arguments alone and does not touch the record.
 */
#include "core/ffi/client_info.h"

#include <charconv>
#include <shared_mutex>

#include "core/domain/appenv.h"
#include "core/repository/errors.h"

namespace vostrel::ffi {

namespace {

// Guards both current and deviceIDLoaded. It is not held while settings are read, so a slow store
// does not block the Record functions.
std::shared_mutex clientVerMu;
// Never destroyed, as the texts below: calls on background threads read them while the process exits.
ClientInfo& current = *new ClientInfo;  // Platform unused here; guarded by clientVerMu
// A flag of its own, so that a stored but empty device id also counts as loaded.
bool deviceIDLoaded = false;

}  // namespace

// "1.4.0+317" gives 317; "1.4.0", "1.4.0+" and "1.4.0+31a" give 0.
int64_t ParseAppVerNumber(std::string_view version) {
  const size_t plus = version.rfind('+');
  if (plus == std::string_view::npos) return 0;
  const std::string_view rest = version.substr(plus + 1);
  if (rest.empty()) return 0;
  int64_t n = 0;
  const char* first = rest.data();
  if (*first == '+') ++first;  // strconv.ParseInt takes a sign
  auto [p, ec] = std::from_chars(first, rest.data() + rest.size(), n);
  // The parser stops at the first non-digit, so the end is compared to refuse trailing text. A
  // number too large for 64 bits sets ec and gives 0 as well.
  if (ec != std::errc() || p != rest.data() + rest.size() || first == rest.data() + rest.size()) return 0;
  return n < 0 ? 0 : n;
}

void RecordClientAppVersion(std::string_view version) {
  std::unique_lock lk(clientVerMu);
  current.AppVersion = std::string(version);
  current.AppVerNumber = ParseAppVerNumber(version);
}

void RecordClientSchemaVersion(int64_t n) {
  std::unique_lock lk(clientVerMu);
  current.SchemaVersion = n;
}

void RecordClientDeviceModel(std::string_view model) {
  std::unique_lock lk(clientVerMu);
  current.DeviceModel = std::string(model);
}

// Reads the stored version before overwriting it. On a first run nothing is stored, so previous is
// empty.
base::Result<ClientInfoWrite> WriteClientInfoSettings(const base::Ctx& ctx, service::SettingStore& settings,
                                                      std::string_view version, int64_t schemaVersion, int64_t nowMs) {
  ClientInfoWrite out;
  out.buildNumber = ParseAppVerNumber(version);
  auto stored = settings.GetByKey(ctx, "app_version");
  if (stored) {
    out.previous = stored->Value;
  } else if (!stored.error().is(repository::ErrNotFound)) {
    return base::Fail(stored.error());
  }
  const std::string now = std::to_string(nowMs);
  // These two are written before app_version. If one fails, the old app_version is still stored
  // and the next call sees the change again.
  if (out.previous != version) {
    if (auto s = settings.SetValue(ctx, "app_previous_version", out.previous); !s) return base::Fail(s.error());
    if (auto s = settings.SetValue(ctx, "app_last_upgrade_ms", now); !s) return base::Fail(s.error());
  }
  for (auto [key, value] : {std::pair<const char*, std::string>{"app_version", std::string(version)},
                            {"app_ver_number", std::to_string(out.buildNumber)},
                            {"schema_version", std::to_string(schemaVersion)},
                            {"app_last_open_ms", now}}) {
    if (auto s = settings.SetValue(ctx, key, value); !s) return base::Fail(s.error());
  }
  return out;
}

std::string CutDeviceModel(std::string_view model) {
  if (model.size() <= 64) return std::string(model);
  size_t n = 64;
  // Byte 64 (index 64) continuing a character means the character started earlier.
  while (n > 0 && (static_cast<unsigned char>(model[n]) & 0xC0) == 0x80) --n;
  return std::string(model.substr(0, n));
}

ClientInfo ClientInfoSnapshot(const base::Ctx& ctx, service::SettingStore* settings) {
  ClientInfo out;
  bool loaded = false;
  {
    std::shared_lock lk(clientVerMu);
    out = current;
    loaded = deviceIDLoaded;
  }
  const std::string platform = domain::AppPlatform();
  // An unset platform counts as "mac", while an unknown name is sent as empty.
  if (platform.empty())
    out.Platform = "mac";
  else if (platform == "cli" || platform == "ios" || platform == "mac" || platform == "android")
    out.Platform = platform;
  else
    out.Platform.clear();
  out.DeviceModel = CutDeviceModel(out.DeviceModel);
  // A failed read leaves the flag unset, so the next snapshot tries again. Two threads may both
  // read the id here; each stores its result under the exclusive lock.
  if (!loaded && settings) {
    if (auto s = settings->GetByKey(ctx, "device_id"); s) {
      std::unique_lock lk(clientVerMu);
      current.DeviceID = s->Value;
      deviceIDLoaded = true;
      out.DeviceID = s->Value;
    }
  }
  return out;
}

void ResetClientInfoForTest() {
  std::unique_lock lk(clientVerMu);
  current = {};
  deviceIDLoaded = false;
}

}  // namespace vostrel::ffi
