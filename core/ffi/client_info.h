// What the core knows of the client that sends pushes and pulls: the
// interface's version and build number, the schema version, the platform,
// the device id and model. Process-wide; CoreClose does not clear it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/service/ports.h"

namespace vostrel::ffi {

struct ClientInfo {
  std::string AppVersion;
  int64_t AppVerNumber = 0;
  int64_t SchemaVersion = 0;
  std::string Platform;
  std::string DeviceID;
  std::string DeviceModel;
};

// The number after the last "+" of the version; 0 when there is none or it is
// not a non-negative decimal number.
[[nodiscard]] int64_t ParseAppVerNumber(std::string_view version);

void RecordClientAppVersion(std::string_view version);
void RecordClientSchemaVersion(int64_t n);
void RecordClientDeviceModel(std::string_view model);

struct ClientInfoWrite {
  std::string previous;
  int64_t buildNumber = 0;
};
// The version settings; the first failed read or write ends it.
[[nodiscard]] base::Result<ClientInfoWrite> WriteClientInfoSettings(const base::Ctx& ctx,
                                                                    service::SettingStore& settings,
                                                                    std::string_view version, int64_t schemaVersion,
                                                                    int64_t nowMs);

// A consistent copy; `settings` (may be null) supplies the device id once.
[[nodiscard]] ClientInfo ClientInfoSnapshot(const base::Ctx& ctx, service::SettingStore* settings);

// A device model cut to at most 64 bytes on a character boundary.
[[nodiscard]] std::string CutDeviceModel(std::string_view model);

// Forgets everything (tests).
void ResetClientInfoForTest();

}  // namespace vostrel::ffi
