// The zips a user sends for diagnosis. A debug pack holds the current log,
// the breadcrumb file, the newest archived logs, a redacted copy of the main
// database, optionally a checked copy of the device-local one and a small
// device-information file; an image pack holds local images under numbered
// names. Files go into a private work folder first (removed on every way
// out), the zip is created beside the main database, readable by its owner
// only, and never over an existing file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/model/time.h"

namespace vostrel::ffi {

struct DebugPackConfig {
  bool IncludeLog = false;
  bool IncludeDb = false;
  bool IncludeLocalDb = false;
  bool IncludeDeviceInfo = false;
  int64_t HistoryZips = 0;
  std::string LocalDBPath;  // empty: there is none
  // How long the checkpoints before the copies wait for another writer.
  int CheckpointWaitMs = 5000;
};

struct PackedZip {
  std::string path;
  int64_t size = 0;  // the zip's bytes (debug pack) or the images' total (image pack)
};

// "vostrel-" + digit + ... + ".log" anywhere: an archive the log rotation left.
[[nodiscard]] bool IsRotatedLogName(std::string_view name);

[[nodiscard]] base::Result<PackedZip> PackDebugZip(const base::Ctx& ctx, const std::string& logDir,
                                                   const std::string& dbPath, const DebugPackConfig& cfg);
// Flushes the log file first, so every line logged so far is in the pack.
[[nodiscard]] base::Result<PackedZip> PackAfterFlush(const base::Ctx& ctx, const std::string& logDir,
                                                     const std::string& dbPath, const DebugPackConfig& cfg);
[[nodiscard]] base::Result<PackedZip> PackImageZip(const base::Ctx& ctx, const std::string& dbPath,
                                                   const std::vector<std::string>& imagePaths);

// "20250102_150405+0800": the packing time in zip names.
[[nodiscard]] std::string PackTimeStamp(const model::Time& t);
// {"app_version","platform","upload_time"} and a newline.
[[nodiscard]] std::string DeviceInfoJSON(const model::Time& packedAt);

}  // namespace vostrel::ffi
