/*
 * Lists the JSON keys and the table columns of the owner, the login bindings and the settings.
 * Each record has one list for JSON and one for the database, both starting from the shared base
 * fields, so a new field has to be entered in each list where it should appear.
 */
#include "core/domain/user.h"

#include "core/model/jsonform.h"

namespace vostrel::domain {

constexpr auto kUserJson = model::JsonFields<User>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&User::Name>("name"),
    model::Key<&User::AccountType>("account_type"),
});
// The macro takes the key list by name, so the list has to be declared above it.
VOSTREL_JSON_FORM(User, "domain.User", kUserJson)

constexpr auto kUserBindingJson = model::JsonFields<UserBinding>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&UserBinding::UserUUID>("user_uuid"),
    model::Key<&UserBinding::Provider>("provider"),
    model::Key<&UserBinding::OpenID>("open_id"),
    model::Key<&UserBinding::UnionID>("union_id"),
    model::Key<&UserBinding::Nickname>("nickname"),
    model::Key<&UserBinding::AvatarURL>("avatar_url"),
    model::Key<&UserBinding::BoundAt>("bound_at"),
});
VOSTREL_JSON_FORM(UserBinding, "domain.UserBinding", kUserBindingJson)

constexpr auto kSettingJson = model::JsonFields<Setting>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&Setting::Key>("key"),
    model::Key<&Setting::Value>("value"),
});
VOSTREL_JSON_FORM(Setting, "domain.Setting", kSettingJson)

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::User>> Table<domain::User>::Columns() {
  using T = domain::User;
  // The vector is deliberately left allocated: callers hold a span into it, which must not dangle
  // during shutdown.
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Name>("name", kNotNull),
          Col<T, &T::AccountType>("account_type", kNotNull, ColumnDefault::Text("local")),
      },
  }));
  return cols;
}

std::span<const Column<domain::UserBinding>> Table<domain::UserBinding>::Columns() {
  using T = domain::UserBinding;
  // The outside ids, nickname and avatar may be null, but the user, the provider and the binding
  // time may not. No column added here is marked unique, so this list alone does not limit a user
  // to one binding.
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::UserUUID>("user_uuid", kNotNull),
          Col<T, &T::Provider>("provider", kNotNull),
          Col<T, &T::OpenID>("open_id"),
          Col<T, &T::UnionID>("union_id"),
          Col<T, &T::Nickname>("nickname"),
          Col<T, &T::AvatarURL>("avatar_url"),
          Col<T, &T::BoundAt>("bound_at", kNotNull),
      },
  }));
  return cols;
}

std::span<const Column<domain::Setting>> Table<domain::Setting>::Columns() {
  using T = domain::Setting;
  // Unique and not null together mean that a key such as "theme" can name at most one row.
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Key>("key", kUnique | kNotNull),
          Col<T, &T::Value>("value", kNotNull),
      },
  }));
  return cols;
}

}  // namespace vostrel::model
