// The records of the purge, job, account, device and APP-key calls. Secrets
// (tokens, keys, temporary credentials) print redacted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/gofmt.h"
#include "core/model/json.h"

namespace vostrel::cloud {

using model::Json;

struct PurgeLogsData {
  int64_t deleted = 0;
  bool truncated = false;
  int64_t watermark_ms = 0;
};
struct PurgeTombstonesData {
  int64_t attachment_rows = 0;
  int64_t demoted = 0;
  bool truncated = false;
};
struct PurgeTombstonesAsyncData {
  std::string job_uuid;
  bool reused = false;
};
struct JobStatusData {
  std::string job_uuid;
  std::string kind;
  int64_t status = 0;
  int64_t progress_done = 0;
  int64_t progress_total = 0;
  std::string result = "null";  // raw JSON text, handed on undecoded
  std::string last_error;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct EmailOtpSession {
  std::string token;
  std::string account_uuid;
  std::string name;
};
struct MockLoginSession {
  std::string token;
  std::string account_uuid;
  std::string name;
  std::string email;
};
struct WechatIdentity {
  std::string open_id;
  std::string union_id;
  std::string nickname;
  std::string avatar_url;
  std::string user_uuid;
  std::string bind_status;
  int64_t bound_at = 0;
  std::string token;
  std::string account_uuid;
  std::string name;
  std::string email;
  std::optional<bool> registered;
};
struct DeviceEntry {
  std::string device_id_prefix;
  std::string platform;
  std::string app_version;
  std::string device_model;
  int64_t last_seen_ms = 0;
  bool is_current = false;
};
struct DeviceList {
  int64_t server_now_ms = 0;
  std::vector<DeviceEntry> devices;
};
struct ServerBuildInfo {
  bool injected = false;
  std::string git_commit;
  std::string git_branch;
  std::string build_time;
  std::string app_version;
  int64_t app_ver_number = 0;
  std::string go_version;
  std::string go_os;
  std::string go_arch;
  std::string build_os;
  std::string build_arch;
  std::string env;
};
struct CosCredential {
  std::string tmp_secret_id;
  std::string tmp_secret_key;
  std::string session_token;
  int64_t expired_time = 0;
};

struct AppSecretStatus {
  std::string account_uuid;
  bool has_key = false;
  std::string key_prefix;
  int64_t created_at_ms = 0;
  int64_t last_used_at_ms = 0;
};
struct AppSecretIssued {
  std::string key;
  std::string key_prefix;
  int64_t created_at_ms = 0;
};
struct AppSecretItem {
  std::string uuid;
  std::string key_prefix;
  std::string name;
  int64_t created_at_ms = 0;
  int64_t last_used_at_ms = 0;
};

void from_json(const Json& j, PurgeLogsData& v);
void from_json(const Json& j, PurgeTombstonesData& v);
void from_json(const Json& j, PurgeTombstonesAsyncData& v);
void from_json(const Json& j, JobStatusData& v);
void from_json(const Json& j, EmailOtpSession& v);
void from_json(const Json& j, MockLoginSession& v);
void from_json(const Json& j, WechatIdentity& v);
void from_json(const Json& j, DeviceEntry& v);
void from_json(const Json& j, DeviceList& v);
void from_json(const Json& j, ServerBuildInfo& v);
void from_json(const Json& j, CosCredential& v);
void from_json(const Json& j, AppSecretStatus& v);
void from_json(const Json& j, AppSecretIssued& v);
void from_json(const Json& j, AppSecretItem& v);

// Printable forms without the secrets.
[[nodiscard]] std::string ToString(const AppSecretIssued& v);
[[nodiscard]] std::string ToString(const EmailOtpSession& v);
[[nodiscard]] std::string ToString(const MockLoginSession& v);
[[nodiscard]] std::string ToString(const WechatIdentity& v);
[[nodiscard]] std::string ToString(const CosCredential& v);
inline base::GoArg ToGoArg(const AppSecretIssued& v) {
  return {.kind = base::GoArg::Kind::Other, .str = ToString(v), .type = "srvrpc.AppSecretIssued"};
}
inline base::GoArg ToGoArg(const EmailOtpSession& v) {
  return {.kind = base::GoArg::Kind::Other, .str = ToString(v), .type = "srvrpc.EmailOtpSession"};
}
inline base::GoArg ToGoArg(const MockLoginSession& v) {
  return {.kind = base::GoArg::Kind::Other, .str = ToString(v), .type = "srvrpc.MockLoginSession"};
}
inline base::GoArg ToGoArg(const WechatIdentity& v) {
  return {.kind = base::GoArg::Kind::Other, .str = ToString(v), .type = "srvrpc.WechatIdentity"};
}
inline base::GoArg ToGoArg(const CosCredential& v) {
  return {.kind = base::GoArg::Kind::Other, .str = ToString(v), .type = "srvrpc.CosCredential"};
}

}  // namespace vostrel::cloud
