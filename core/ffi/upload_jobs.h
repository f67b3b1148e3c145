// The background jobs behind the upload methods: a debug pack to object
// storage or by mail, an image pack and a share package. Each reports through
// "upload_progress" events and ends with exactly one "upload_complete"; both
// carry "request_id" (the starting call's trace id) so overlapping uploads
// can be told apart. Zips a job made are removed on its way out and every
// upload to object storage leaves one row in the upload log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/ffi/cos_upload.h"
#include "core/ffi/cos_upload_log_service.h"
#include "core/ffi/debug_pack.h"
#include "core/ffi/smtp_send.h"

namespace vostrel::ffi {

// What the jobs reach outside of themselves.
struct UploadPorts {
  std::shared_ptr<CosUploader> cos;
  SmtpOptions smtp;
  // (context, event type, payload) -> error; a failure is only logged.
  std::function<base::Status(const base::Ctx&, std::string_view, std::string_view)> sendEvent;
};

// "%d B" below 1024, else one decimal and K, M, G, T, P or E.
[[nodiscard]] std::string HumanBytes(int64_t n);
[[nodiscard]] std::string DebugUploadUserMessage(const base::Error& err);
[[nodiscard]] std::string ShareUploadUserMessage(const base::Error& err);

// `log` may be null (no row is written).
void RunUpload(const base::Ctx& ctx, const UploadPorts& ports, std::shared_ptr<CosUploadLogService> log,
               const std::string& dbPath, const std::string& logDir, const DebugPackConfig& cfg);
void RunEmailUpload(const base::Ctx& ctx, const UploadPorts& ports, const std::string& dbPath,
                    const std::string& logDir, const DebugPackConfig& cfg, const std::string& email,
                    const std::string& authCode);
void RunImageUpload(const base::Ctx& ctx, const UploadPorts& ports, std::shared_ptr<CosUploadLogService> log,
                    const std::string& dbPath, const std::vector<std::string>& paths);
void RunUploadFile(const base::Ctx& ctx, const UploadPorts& ports, std::shared_ptr<CosUploadLogService> log,
                   const std::string& path);

}  // namespace vostrel::ffi
