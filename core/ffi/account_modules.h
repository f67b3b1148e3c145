// The account's RPC modules: "Auth" (login and session), "User" (the local
// owner and its WeChat binding), "Identity" (alignment and hand-off),
// "AppSecret" (APP keys), "CliAuth" (the command-line tool's login file),
// "Device" (this installation's id), "ClientDevice" (the account's devices)
// and "AppServer" (the server's build). No reply carries a session token.
#pragma once

#include <functional>
#include <memory>

#include "core/cloud/account_records.h"
#include "core/ffi/rpc.h"
#include "core/service/account_service.h"
#include "core/service/appsecret_service.h"
#include "core/service/device_service.h"
#include "core/service/user_service.h"

namespace vostrel::ffi {

using DeviceListFetch = std::function<base::Result<cloud::DeviceList>(const base::Ctx&)>;
using BuildInfoFetch = std::function<base::Result<cloud::ServerBuildInfo>(const base::Ctx&)>;

[[nodiscard]] std::shared_ptr<Module> NewAuthModule(std::shared_ptr<service::AccountService> account);
[[nodiscard]] std::shared_ptr<Module> NewUserModule(std::shared_ptr<service::UserService> users,
                                                    std::shared_ptr<service::UserBindingService> bindings);
[[nodiscard]] std::shared_ptr<Module> NewIdentityModule(std::shared_ptr<service::IdentityService> identity);
[[nodiscard]] std::shared_ptr<Module> NewAppSecretModule(std::shared_ptr<service::AppSecretService> keys);
[[nodiscard]] std::shared_ptr<Module> NewCliAuthModule();
[[nodiscard]] std::shared_ptr<Module> NewDeviceModule(std::shared_ptr<service::DeviceService> devices);
[[nodiscard]] std::shared_ptr<Module> NewClientDeviceModule(DeviceListFetch fetch);
[[nodiscard]] std::shared_ptr<Module> NewAppServerModule(BuildInfoFetch fetch);

}  // namespace vostrel::ffi
