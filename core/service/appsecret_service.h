// APP keys of the signed-in account for the command-line tool. Only the
// issuing answers carry a plain key; the device keeps a copy of the last one
// (setting `app_secret_local`, sealed at rest) and shows it again beside the
// key of the same prefix.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cloud/account_records.h"
#include "core/service/account_service.h"

namespace vostrel::service {

// Raised both when no session is stored and when the cloud rejects the token.
inline constexpr base::ErrorKind ErrAppSecretUnauthorized{"app secret: 未登录或凭据已失效"};
inline constexpr base::ErrorKind ErrAppSecretExists{"app secret: 已存在有效的 key"};
// Stands for any revoke failure other than a rejected token; the details are only in the log.
inline constexpr base::ErrorKind ErrAppSecretRevokeFailed{"app secret: 吊销失败，请刷新后重试"};

// One key as the status and issuing paths report it.
struct AppSecretView {
  std::string AccountUUID;
  bool HasKey = false;
  std::string KeyPrefix;
  // Empty means that this device has no matching copy, not that there is no key; HasKey answers
  // that.
  std::string PlainKey;
  int64_t CreatedAtMS = 0;
  int64_t LastUsedAtMS = 0;
};
struct AppSecretListItem {
  // The handle Revoke takes; empty in a legacy list.
  std::string UUID;
  std::string KeyPrefix;
  std::string Name;
  int64_t CreatedAtMS = 0;
  int64_t LastUsedAtMS = 0;
  std::string PlainKey;
};
struct AppSecretList {
  std::vector<AppSecretListItem> Items;
  // True when the list was derived from the status call because the cloud has no list method.
  bool Legacy = false;
};
// Printable forms: "service.AppSecretView{plainKey:{redacted}}" and so on.
[[nodiscard]] std::string LogValue(const AppSecretView& v);
[[nodiscard]] std::string LogValue(const AppSecretListItem& v);

// The cloud calls as replaceable functions. The token is passed in on every call, so nothing here
// holds on to a login.
struct AppSecretCalls {
  std::function<base::Result<cloud::AppSecretStatus>(const base::Ctx&, std::string_view token)> fetchStatus;
  std::function<base::Result<cloud::AppSecretIssued>(const base::Ctx&, std::string_view token)> issueCreate;
  std::function<base::Result<cloud::AppSecretIssued>(const base::Ctx&, std::string_view token)> issueReset;
  std::function<base::Result<std::vector<cloud::AppSecretItem>>(const base::Ctx&, std::string_view token)> fetchList;
  std::function<base::Status(const base::Ctx&, std::string_view token, std::string_view uuid)> revokeOne;

  [[nodiscard]] static AppSecretCalls Cloud();
};

class AppSecretService {
 public:
  // Both pointers are used without a null check, so they must be set.
  AppSecretService(std::shared_ptr<SettingStore> settings, std::shared_ptr<AccountService> account,
                   AppSecretCalls calls)
      : settings_(std::move(settings)), account_(std::move(account)), calls_(std::move(calls)) {}

  [[nodiscard]] base::Result<AppSecretView> Status(const base::Ctx& ctx);
  [[nodiscard]] base::Result<AppSecretView> Create(const base::Ctx& ctx);
  [[nodiscard]] base::Result<AppSecretView> Reset(const base::Ctx& ctx);
  [[nodiscard]] base::Result<AppSecretList> List(const base::Ctx& ctx);
  // Returns the keys that remain, fetched anew after the revoke.
  [[nodiscard]] base::Result<AppSecretList> Revoke(const base::Ctx& ctx, std::string_view uuid);

 private:
  base::Result<std::string> credential(const base::Ctx& ctx);
  // Takes the cloud call as a parameter; issueCreate and issueReset have the same type, so either
  // fits.
  base::Result<AppSecretView> issue(const base::Ctx& ctx, const decltype(AppSecretCalls::issueCreate)& call);
  base::Result<AppSecretList> listFromStatus(const base::Ctx& ctx, const std::string& token);
  // Nullopt covers every reason for having no usable copy.
  std::optional<domain::AppSecretLocal> readLocal(const base::Ctx& ctx);

  std::shared_ptr<SettingStore> settings_;
  std::shared_ptr<AccountService> account_;
  AppSecretCalls calls_;
};

}  // namespace vostrel::service
