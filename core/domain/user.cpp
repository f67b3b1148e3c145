#include "core/domain/user.h"

namespace vostrel::domain {

using model::Get;
using model::Put;

void to_json(model::OJson& j, const User& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "name", v.Name);
  Put(j, "account_type", v.AccountType);
}
void from_json(const model::Json& j, User& v) {
  model::ExpectObject(j, "domain.User");
  model::ReadBaseModel(j, v);
  Get(j, "name", v.Name);
  Get(j, "account_type", v.AccountType);
}

void to_json(model::OJson& j, const UserBinding& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "user_uuid", v.UserUUID);
  Put(j, "provider", v.Provider);
  Put(j, "open_id", v.OpenID);
  Put(j, "union_id", v.UnionID);
  Put(j, "nickname", v.Nickname);
  Put(j, "avatar_url", v.AvatarURL);
  Put(j, "bound_at", v.BoundAt);
}
void from_json(const model::Json& j, UserBinding& v) {
  model::ExpectObject(j, "domain.UserBinding");
  model::ReadBaseModel(j, v);
  Get(j, "user_uuid", v.UserUUID);
  Get(j, "provider", v.Provider);
  Get(j, "open_id", v.OpenID);
  Get(j, "union_id", v.UnionID);
  Get(j, "nickname", v.Nickname);
  Get(j, "avatar_url", v.AvatarURL);
  Get(j, "bound_at", v.BoundAt);
}

void to_json(model::OJson& j, const Setting& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "key", v.Key);
  Put(j, "value", v.Value);
}
void from_json(const model::Json& j, Setting& v) {
  model::ExpectObject(j, "domain.Setting");
  model::ReadBaseModel(j, v);
  Get(j, "key", v.Key);
  Get(j, "value", v.Value);
}

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::User>> Table<domain::User>::Columns() {
  using T = domain::User;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Name>("name", kNotNull),
          Col<T, &T::AccountType>("account_type", kNotNull, ColumnDefault::Text("local")),
      },
  });
  return cols;
}

std::span<const Column<domain::UserBinding>> Table<domain::UserBinding>::Columns() {
  using T = domain::UserBinding;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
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
  });
  return cols;
}

std::span<const Column<domain::Setting>> Table<domain::Setting>::Columns() {
  using T = domain::Setting;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Key>("key", kUnique | kNotNull),
          Col<T, &T::Value>("value", kNotNull),
      },
  });
  return cols;
}

}  // namespace vostrel::model
