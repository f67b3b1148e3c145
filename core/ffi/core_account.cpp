/*
 * Fills the account part of the instance from the settings and repositories that are already
 * there. Account sessions and app secrets go through a sealing store laid over the cached
 * settings, while the device, user and identity services use the plain settings. The services that
 * need a signed-in user share one account service, so they see the same session.
 */
#include <filesystem>

#include "core/cloud/calls.h"
#include "core/crypto/secretbox.h"
#include "core/ffi/core.h"
#include "core/repository/sqlite/people/identity_repo.h"
#include "core/service/account_service.h"
#include "core/service/appsecret_service.h"
#include "core/service/device_service.h"
#include "core/service/user_service.h"

namespace vostrel::ffi {

void BuildAccountServices(const base::Ctx&, CoreInstance& core) {
  core.secretBox = std::make_shared<crypto::SecretBox>(crypto::DefaultKeyPath());
  core.sealedSettingRepo = std::make_shared<sqlite::SealedSettingStore>(core.settingRepo, core.secretBox);
  core.sealedSettings = service::AdaptSettings(core.sealedSettingRepo);

  core.accountSvc = std::make_shared<service::AccountService>(core.sealedSettings, service::AccountCalls::Cloud());
  core.appSecretSvc =
      std::make_shared<service::AppSecretService>(core.sealedSettings, core.accountSvc, service::AppSecretCalls::Cloud());
  core.deviceSvc = std::make_shared<service::DeviceService>(core.settings);
  core.deviceListSvc =
      std::make_shared<service::DeviceListService>(core.settings, core.accountSvc, cloud::FetchDeviceList);
  core.userSvc = std::make_shared<service::UserService>(core.userRepo, core.settings);
  core.currentUser = core.userSvc;
  // Needs userSvc and the open main database; the code exchange is passed in as a function, so the
  // service itself makes no direct cloud call.
  core.bindingSvc = std::make_shared<service::UserBindingService>(
      core.userSvc, std::make_shared<sqlite::UserBindingRepo>(core.mainDB),
      [](const base::Ctx& ctx, std::string_view code) { return cloud::ExchangeWechatCode(ctx, code, ""); });

  // The copy function owns a share of the box because it needs the key whenever it runs. The cache
  // is held weakly, so this service does not prolong its life.
  std::shared_ptr<crypto::SecretBox> box = core.secretBox;
  std::weak_ptr<sqlite::CachedSettingRepo> cache = core.settingRepo;
  core.identitySvc = std::make_shared<service::IdentityService>(service::IdentityService::Deps{
      std::make_shared<sqlite::IdentityRepo>(core.mainDB), core.userRepo, core.settings, core.accountSvc,
      [box](const base::Ctx& ctx, const std::string& path, std::string_view session) {
        return sqlite::CopySessionRow(ctx, path, session, box);
      },
      std::filesystem::path(core.dbPath).parent_path().string(),
      [cache] {
        // Drops the cached settings so that later reads come from the database again; once the
        // cache is gone there is nothing to do.
        if (auto c = cache.lock()) c->Clear(base::Ctx::Background());
      }});
}

}  // namespace vostrel::ffi
