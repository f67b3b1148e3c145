#include "core/cloud/account_records.h"

#include <fmt/format.h>

#include "core/model/jsonform_ext.h"

namespace vostrel::cloud {

using model::JsonField;
using model::JsonFields;
using model::Key;

namespace {
// The job's result is handed on as the JSON text it came as.
void ReadResultText(const Json& j, const char* key, JobStatusData& v) {
  if (auto it = j.find(key); it != j.end()) v.result = it->dump();
}
}  // namespace

// Answers are only read: several carry tokens or keys, which nothing writes back out.
constexpr auto kPurgeLogsDataJson = JsonFields<PurgeLogsData>({
    Key<&PurgeLogsData::deleted>("deleted"),
    Key<&PurgeLogsData::truncated>("truncated"),
    Key<&PurgeLogsData::watermark_ms>("watermark_ms"),
});
VOSTREL_JSON_READ_FORM(PurgeLogsData, "srvrpc.PurgeLogsData", kPurgeLogsDataJson)

constexpr auto kPurgeTombstonesDataJson = JsonFields<PurgeTombstonesData>({
    Key<&PurgeTombstonesData::attachment_rows>("attachment_rows"),
    Key<&PurgeTombstonesData::demoted>("demoted"),
    Key<&PurgeTombstonesData::truncated>("truncated"),
});
VOSTREL_JSON_READ_FORM(PurgeTombstonesData, "srvrpc.PurgeTombstonesData", kPurgeTombstonesDataJson)

constexpr auto kPurgeTombstonesAsyncDataJson = JsonFields<PurgeTombstonesAsyncData>({
    Key<&PurgeTombstonesAsyncData::job_uuid>("job_uuid"),
    Key<&PurgeTombstonesAsyncData::reused>("reused"),
});
VOSTREL_JSON_READ_FORM(PurgeTombstonesAsyncData, "srvrpc.PurgeTombstonesAsyncData", kPurgeTombstonesAsyncDataJson)

constexpr auto kJobStatusDataJson = JsonFields<JobStatusData>({
    Key<&JobStatusData::job_uuid>("job_uuid"),
    Key<&JobStatusData::kind>("kind"),
    Key<&JobStatusData::status>("status"),
    Key<&JobStatusData::progress_done>("progress_done"),
    Key<&JobStatusData::progress_total>("progress_total"),
    JsonField<JobStatusData>{"result", nullptr, &ReadResultText},
    Key<&JobStatusData::last_error>("last_error"),
    Key<&JobStatusData::created_at>("created_at"),
    Key<&JobStatusData::updated_at>("updated_at"),
});
VOSTREL_JSON_READ_FORM(JobStatusData, "srvrpc.JobStatusData", kJobStatusDataJson)

constexpr auto kEmailOtpSessionJson = JsonFields<EmailOtpSession>({
    Key<&EmailOtpSession::token>("token"),
    Key<&EmailOtpSession::account_uuid>("account_uuid"),
    Key<&EmailOtpSession::name>("name"),
});
VOSTREL_JSON_READ_FORM(EmailOtpSession, "srvrpc.EmailOtpSession", kEmailOtpSessionJson)

constexpr auto kMockLoginSessionJson = JsonFields<MockLoginSession>({
    Key<&MockLoginSession::token>("token"),
    Key<&MockLoginSession::account_uuid>("account_uuid"),
    Key<&MockLoginSession::name>("name"),
    Key<&MockLoginSession::email>("email"),
});
VOSTREL_JSON_READ_FORM(MockLoginSession, "srvrpc.MockLoginSession", kMockLoginSessionJson)

constexpr auto kWechatIdentityJson = JsonFields<WechatIdentity>({
    Key<&WechatIdentity::open_id>("open_id"),
    Key<&WechatIdentity::union_id>("union_id"),
    Key<&WechatIdentity::nickname>("nickname"),
    Key<&WechatIdentity::avatar_url>("avatar_url"),
    Key<&WechatIdentity::user_uuid>("user_uuid"),
    Key<&WechatIdentity::bind_status>("bind_status"),
    Key<&WechatIdentity::bound_at>("bound_at"),
    Key<&WechatIdentity::token>("token"),
    Key<&WechatIdentity::account_uuid>("account_uuid"),
    Key<&WechatIdentity::name>("name"),
    Key<&WechatIdentity::email>("email"),
    Key<&WechatIdentity::registered>("registered"),
});
VOSTREL_JSON_READ_FORM(WechatIdentity, "srvrpc.WechatIdentity", kWechatIdentityJson)

constexpr auto kDeviceEntryJson = JsonFields<DeviceEntry>({
    Key<&DeviceEntry::device_id_prefix>("device_id_prefix"),
    Key<&DeviceEntry::platform>("platform"),
    Key<&DeviceEntry::app_version>("app_version"),
    Key<&DeviceEntry::device_model>("device_model"),
    Key<&DeviceEntry::last_seen_ms>("last_seen_ms"),
    Key<&DeviceEntry::is_current>("is_current"),
});
VOSTREL_JSON_FORM(DeviceEntry, "srvrpc.DeviceEntry", kDeviceEntryJson)

constexpr auto kDeviceListJson = JsonFields<DeviceList>({
    Key<&DeviceList::server_now_ms>("server_now_ms"),
    Key<&DeviceList::devices>("devices"),
});
VOSTREL_JSON_FORM(DeviceList, "srvrpc.DeviceList", kDeviceListJson)

constexpr auto kServerBuildInfoJson = JsonFields<ServerBuildInfo>({
    Key<&ServerBuildInfo::injected>("injected"),
    Key<&ServerBuildInfo::git_commit>("git_commit"),
    Key<&ServerBuildInfo::git_branch>("git_branch"),
    Key<&ServerBuildInfo::build_time>("build_time"),
    Key<&ServerBuildInfo::app_version>("app_version"),
    Key<&ServerBuildInfo::app_ver_number>("app_ver_number"),
    Key<&ServerBuildInfo::go_version>("go_version"),
    Key<&ServerBuildInfo::go_os>("go_os"),
    Key<&ServerBuildInfo::go_arch>("go_arch"),
    Key<&ServerBuildInfo::build_os>("build_os"),
    Key<&ServerBuildInfo::build_arch>("build_arch"),
    Key<&ServerBuildInfo::env>("env"),
});
VOSTREL_JSON_READ_FORM(ServerBuildInfo, "srvrpc.ServerBuildInfo", kServerBuildInfoJson)

constexpr auto kCosCredentialJson = JsonFields<CosCredential>({
    Key<&CosCredential::tmp_secret_id>("tmp_secret_id"),
    Key<&CosCredential::tmp_secret_key>("tmp_secret_key"),
    Key<&CosCredential::session_token>("session_token"),
    Key<&CosCredential::expired_time>("expired_time"),
});
VOSTREL_JSON_READ_FORM(CosCredential, "srvrpc.getStsData", kCosCredentialJson)

constexpr auto kAppSecretStatusJson = JsonFields<AppSecretStatus>({
    Key<&AppSecretStatus::account_uuid>("account_uuid"),
    Key<&AppSecretStatus::has_key>("has_key"),
    Key<&AppSecretStatus::key_prefix>("key_prefix"),
    Key<&AppSecretStatus::created_at_ms>("created_at_ms"),
    Key<&AppSecretStatus::last_used_at_ms>("last_used_at_ms"),
});
VOSTREL_JSON_READ_FORM(AppSecretStatus, "srvrpc.AppSecretStatus", kAppSecretStatusJson)

constexpr auto kAppSecretIssuedJson = JsonFields<AppSecretIssued>({
    Key<&AppSecretIssued::key>("key"),
    Key<&AppSecretIssued::key_prefix>("key_prefix"),
    Key<&AppSecretIssued::created_at_ms>("created_at_ms"),
});
VOSTREL_JSON_READ_FORM(AppSecretIssued, "srvrpc.AppSecretIssued", kAppSecretIssuedJson)

constexpr auto kAppSecretItemJson = JsonFields<AppSecretItem>({
    Key<&AppSecretItem::uuid>("uuid"),
    Key<&AppSecretItem::key_prefix>("key_prefix"),
    Key<&AppSecretItem::name>("name"),
    Key<&AppSecretItem::created_at_ms>("created_at_ms"),
    Key<&AppSecretItem::last_used_at_ms>("last_used_at_ms"),
});
VOSTREL_JSON_READ_FORM(AppSecretItem, "srvrpc.AppSecretItem", kAppSecretItemJson)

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
