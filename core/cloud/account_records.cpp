#include "core/cloud/account_records.h"

#include <fmt/format.h>

namespace vostrel::cloud {

using model::ExpectObject;
using model::Get;

void from_json(const Json& j, PurgeLogsData& v) {
  ExpectObject(j, "srvrpc.PurgeLogsData");
  Get(j, "deleted", v.deleted);
  Get(j, "truncated", v.truncated);
  Get(j, "watermark_ms", v.watermark_ms);
}
void from_json(const Json& j, PurgeTombstonesData& v) {
  ExpectObject(j, "srvrpc.PurgeTombstonesData");
  Get(j, "attachment_rows", v.attachment_rows);
  Get(j, "demoted", v.demoted);
  Get(j, "truncated", v.truncated);
}
void from_json(const Json& j, PurgeTombstonesAsyncData& v) {
  ExpectObject(j, "srvrpc.PurgeTombstonesAsyncData");
  Get(j, "job_uuid", v.job_uuid);
  Get(j, "reused", v.reused);
}
void from_json(const Json& j, JobStatusData& v) {
  ExpectObject(j, "srvrpc.JobStatusData");
  Get(j, "job_uuid", v.job_uuid);
  Get(j, "kind", v.kind);
  Get(j, "status", v.status);
  Get(j, "progress_done", v.progress_done);
  Get(j, "progress_total", v.progress_total);
  if (auto it = j.find("result"); it != j.end()) v.result = it->dump();
  Get(j, "last_error", v.last_error);
  Get(j, "created_at", v.created_at);
  Get(j, "updated_at", v.updated_at);
}
void from_json(const Json& j, EmailOtpSession& v) {
  ExpectObject(j, "srvrpc.EmailOtpSession");
  Get(j, "token", v.token);
  Get(j, "account_uuid", v.account_uuid);
  Get(j, "name", v.name);
}
void from_json(const Json& j, MockLoginSession& v) {
  ExpectObject(j, "srvrpc.MockLoginSession");
  Get(j, "token", v.token);
  Get(j, "account_uuid", v.account_uuid);
  Get(j, "name", v.name);
  Get(j, "email", v.email);
}
void from_json(const Json& j, WechatIdentity& v) {
  ExpectObject(j, "srvrpc.WechatIdentity");
  Get(j, "open_id", v.open_id);
  Get(j, "union_id", v.union_id);
  Get(j, "nickname", v.nickname);
  Get(j, "avatar_url", v.avatar_url);
  Get(j, "user_uuid", v.user_uuid);
  Get(j, "bind_status", v.bind_status);
  Get(j, "bound_at", v.bound_at);
  Get(j, "token", v.token);
  Get(j, "account_uuid", v.account_uuid);
  Get(j, "name", v.name);
  Get(j, "email", v.email);
  Get(j, "registered", v.registered);
}
void from_json(const Json& j, DeviceEntry& v) {
  ExpectObject(j, "srvrpc.DeviceEntry");
  Get(j, "device_id_prefix", v.device_id_prefix);
  Get(j, "platform", v.platform);
  Get(j, "app_version", v.app_version);
  Get(j, "device_model", v.device_model);
  Get(j, "last_seen_ms", v.last_seen_ms);
  Get(j, "is_current", v.is_current);
}
void from_json(const Json& j, DeviceList& v) {
  ExpectObject(j, "srvrpc.DeviceList");
  Get(j, "server_now_ms", v.server_now_ms);
  Get(j, "devices", v.devices);
}
void from_json(const Json& j, ServerBuildInfo& v) {
  ExpectObject(j, "srvrpc.ServerBuildInfo");
  Get(j, "injected", v.injected);
  Get(j, "git_commit", v.git_commit);
  Get(j, "git_branch", v.git_branch);
  Get(j, "build_time", v.build_time);
  Get(j, "app_version", v.app_version);
  Get(j, "app_ver_number", v.app_ver_number);
  Get(j, "go_version", v.go_version);
  Get(j, "go_os", v.go_os);
  Get(j, "go_arch", v.go_arch);
  Get(j, "build_os", v.build_os);
  Get(j, "build_arch", v.build_arch);
  Get(j, "env", v.env);
}
void from_json(const Json& j, CosCredential& v) {
  ExpectObject(j, "srvrpc.getStsData");
  Get(j, "tmp_secret_id", v.tmp_secret_id);
  Get(j, "tmp_secret_key", v.tmp_secret_key);
  Get(j, "session_token", v.session_token);
  Get(j, "expired_time", v.expired_time);
}
void from_json(const Json& j, AppSecretStatus& v) {
  ExpectObject(j, "srvrpc.AppSecretStatus");
  Get(j, "account_uuid", v.account_uuid);
  Get(j, "has_key", v.has_key);
  Get(j, "key_prefix", v.key_prefix);
  Get(j, "created_at_ms", v.created_at_ms);
  Get(j, "last_used_at_ms", v.last_used_at_ms);
}
void from_json(const Json& j, AppSecretIssued& v) {
  ExpectObject(j, "srvrpc.AppSecretIssued");
  Get(j, "key", v.key);
  Get(j, "key_prefix", v.key_prefix);
  Get(j, "created_at_ms", v.created_at_ms);
}
void from_json(const Json& j, AppSecretItem& v) {
  ExpectObject(j, "srvrpc.AppSecretItem");
  Get(j, "uuid", v.uuid);
  Get(j, "key_prefix", v.key_prefix);
  Get(j, "name", v.name);
  Get(j, "created_at_ms", v.created_at_ms);
  Get(j, "last_used_at_ms", v.last_used_at_ms);
}

std::string ToString(const AppSecretIssued& v) {
  return "srvrpc.AppSecretIssued{key:{redacted}, keyPrefix:" + v.key_prefix + "}";
}
std::string ToString(const EmailOtpSession& v) {
  return fmt::format("srvrpc.EmailOtpSession{{token:redacted, accountUUID:{}}}", v.account_uuid);
}
std::string ToString(const MockLoginSession& v) {
  return fmt::format("srvrpc.MockLoginSession{{token:redacted, accountUUID:{}}}", v.account_uuid);
}
std::string ToString(const WechatIdentity& v) {
  return fmt::format("srvrpc.WechatIdentity{{openID:redacted, token:redacted, accountUUID:{}, bindStatus:{}}}",
                     v.account_uuid, v.bind_status);
}
std::string ToString(const CosCredential& v) {
  return fmt::format("srvrpc.CosCredential{{secretID:redacted, secretKey:redacted, sessionToken:redacted, expiredTime:{}}}",
                     v.expired_time);
}

}  // namespace vostrel::cloud
