// This installation's device id (64 lower-case hex characters, kept in
// `device.json` beside the database and mirrored into the setting
// `device_id`) and the list of the account's devices on the server.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/cloud/account_records.h"
#include "core/service/account_service.h"

namespace vostrel::service {

// RPC code "UNAUTHORIZED".
inline constexpr base::ErrorKind ErrDeviceListUnauthorized{"device list: 未登录或凭据已失效"};

struct EnsuredDevice {
  std::string DeviceID;
  bool Fallback = false;
};

class DeviceService {
 public:
  explicit DeviceService(std::shared_ptr<SettingStore> settings) : settings_(std::move(settings)) {}
  // The id of `device.json` in `folder` when usable, else a new one: derived
  // from `rawID`, or random (fallback) when that is empty.
  [[nodiscard]] base::Result<EnsuredDevice> Ensure(const base::Ctx& ctx, std::string_view folder,
                                                   std::string_view rawID);

 private:
  std::shared_ptr<SettingStore> settings_;
};

// SHA-256 of the raw id followed by the built-in salt, in hex.
[[nodiscard]] std::string HashDeviceID(std::string_view rawID);
[[nodiscard]] bool IsValidDeviceID(std::string_view id);

class DeviceListService {
 public:
  using FetchFn = std::function<base::Result<cloud::DeviceList>(const base::Ctx&, std::string_view token,
                                                                std::string_view deviceID)>;
  DeviceListService(std::shared_ptr<SettingStore> settings, std::shared_ptr<AccountService> account, FetchFn fetch)
      : settings_(std::move(settings)), account_(std::move(account)), fetch_(std::move(fetch)) {}
  [[nodiscard]] base::Result<cloud::DeviceList> List(const base::Ctx& ctx);

 private:
  std::shared_ptr<SettingStore> settings_;
  std::shared_ptr<AccountService> account_;
  FetchFn fetch_;
};

}  // namespace vostrel::service
