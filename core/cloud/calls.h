// Every call of the cloud server, one function each. Signed-in calls take
// the bearer token first; nothing here stores a session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cloud/account_records.h"
#include "core/cloud/rpc.h"
#include "core/cloud/sync_records.h"

namespace vostrel::cloud {

// Sync. PushTasks checks the outgoing tasks first and sends nothing when one fails.
[[nodiscard]] base::Result<PushResponse> PushTasks(const base::Ctx& ctx, std::string_view token,
                                                   const PushRequest& req);
// The payload of a Task.Pull answer decoded and checked: every list the reply
// claims is present, no task or comment without a uuid, field stamps valid.
[[nodiscard]] base::Result<PullResponse> CheckPullReply(const base::Ctx& ctx, const StdRsp& rsp);
[[nodiscard]] base::Result<PullResponse> PullTasks(const base::Ctx& ctx, std::string_view token,
                                                   const PullRequest& req);
[[nodiscard]] base::Result<HeadResponse> HeadTasks(const base::Ctx& ctx, std::string_view token);
[[nodiscard]] base::Result<RenumberFinishResponse> RenumberFinishTasks(const base::Ctx& ctx, std::string_view token,
                                                                       const std::vector<std::string>& roots);
// The check of one outgoing task ("tasks[%d] (uuid=%q): ...").
[[nodiscard]] base::Status ValidateLocalPushTask(const base::Ctx& ctx, size_t index, const PushTask& t);
// Every value of `fieldHlc` must parse as a stamp.
[[nodiscard]] base::Status ValidateLocalStamps(const base::Ctx& ctx, const std::map<std::string, std::string>& fieldHlc);

// Server-side clean-up.
[[nodiscard]] base::Result<PurgeLogsData> PurgeLogs(const base::Ctx& ctx, std::string_view token, int64_t days);
[[nodiscard]] base::Result<PurgeTombstonesData> PurgeTombstones(const base::Ctx& ctx, std::string_view token,
                                                                int64_t batch);
[[nodiscard]] base::Result<PurgeTombstonesAsyncData> PurgeTombstonesAsync(const base::Ctx& ctx,
                                                                          std::string_view token, int64_t batch);
[[nodiscard]] base::Result<JobStatusData> JobStatus(const base::Ctx& ctx, std::string_view token,
                                                    std::string_view jobUUID);

// Login and account.
[[nodiscard]] base::Result<int64_t> RequestLoginEmailOtp(const base::Ctx& ctx, std::string_view email);
[[nodiscard]] base::Result<int64_t> RequestBindEmailOtp(const base::Ctx& ctx, std::string_view token,
                                                        std::string_view email);
[[nodiscard]] base::Result<EmailOtpSession> VerifyEmailOtp(const base::Ctx& ctx, std::string_view email,
                                                           std::string_view code);
[[nodiscard]] base::Result<std::string> UpdateAccountName(const base::Ctx& ctx, std::string_view token,
                                                          std::string_view name);
[[nodiscard]] base::Result<std::string> BindEmail(const base::Ctx& ctx, std::string_view token,
                                                  std::string_view email, std::string_view code);
// Refused outside "alpha" with ErrMockLoginOutsideAlpha, before anything is sent.
[[nodiscard]] base::Result<MockLoginSession> MockLogin(const base::Ctx& ctx, std::string_view accountUUID);
[[nodiscard]] base::Result<WechatIdentity> ExchangeWechatCode(const base::Ctx& ctx, std::string_view code,
                                                              std::string_view intent);
[[nodiscard]] base::Result<DeviceList> FetchDeviceList(const base::Ctx& ctx, std::string_view token,
                                                       std::string_view deviceID);
[[nodiscard]] base::Result<ServerBuildInfo> FetchServerBuildInfo(const base::Ctx& ctx);
// Signed in: temporary object-storage credentials are the account's.
[[nodiscard]] base::Result<CosCredential> FetchCosCredential(const base::Ctx& ctx, std::string_view token);

// APP keys.
[[nodiscard]] base::Result<AppSecretStatus> FetchAppSecretStatus(const base::Ctx& ctx, std::string_view token);
[[nodiscard]] base::Result<AppSecretIssued> CreateAppSecret(const base::Ctx& ctx, std::string_view token);
[[nodiscard]] base::Result<AppSecretIssued> ResetAppSecret(const base::Ctx& ctx, std::string_view token);
[[nodiscard]] base::Result<std::vector<AppSecretItem>> ListAppSecrets(const base::Ctx& ctx, std::string_view token);
[[nodiscard]] base::Status RevokeAppSecret(const base::Ctx& ctx, std::string_view token, std::string_view keyUUID);

}  // namespace vostrel::cloud
