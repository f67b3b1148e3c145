// The owner of the local data: the user named by `current_user_uuid`, else the
// oldest user, else a new local user whose uuid is then recorded.
#pragma once

#include <memory>

#include "core/repository/user.h"
#include "core/service/ports.h"

namespace vostrel::ffi {

class LocalCurrentUser final : public service::CurrentUserService {
 public:
  LocalCurrentUser(std::shared_ptr<repository::UserRepository> users, std::shared_ptr<service::SettingStore> settings)
      : users_(std::move(users)), settings_(std::move(settings)) {}
  base::Result<domain::User> EnsureCurrentUser(const base::Ctx& ctx) override;

 private:
  std::shared_ptr<repository::UserRepository> users_;
  std::shared_ptr<service::SettingStore> settings_;
};

}  // namespace vostrel::ffi
