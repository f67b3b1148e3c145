// The local owner (`User`), its links to outside logins (`UserBinding`) and a
// key/value setting (`Setting`).
#pragma once

#include <span>
#include <string>

#include "core/model/base.h"
#include "core/model/json.h"
#include "core/model/table.h"

namespace vostrel::domain {

struct User : model::BaseModel {
  std::string Name;
  // A new record holds an empty text here; "local" is the column's default, not the member's.
  std::string AccountType;  // default "local"
};

struct UserBinding : model::BaseModel {
  std::string UserUUID;
  std::string Provider;
  std::string OpenID;
  std::string UnionID;
  std::string Nickname;
  std::string AvatarURL;
  // Stays 0 until set, which reads as the start of 1970 and not as missing.
  int64_t BoundAt = 0;  // Unix ms
};

struct Setting : model::BaseModel {
  std::string Key;  // unique
  std::string Value;
};

// The JSON library finds these by argument-dependent lookup, so they have to stay in the namespace
// of the records.
void to_json(model::OJson& j, const User& v);
void from_json(const model::Json& j, User& v);
void to_json(model::OJson& j, const UserBinding& v);
void from_json(const model::Json& j, UserBinding& v);
void to_json(model::OJson& j, const Setting& v);
void from_json(const model::Json& j, Setting& v);

}  // namespace vostrel::domain

namespace vostrel::model {
// A specialisation must be declared before its first use, so the mappings sit beside the records
// and only the column lists live in the source file.
template <>
struct Table<domain::User> {
  static constexpr std::string_view kName = "users";
  static std::span<const Column<domain::User>> Columns();
};
template <>
struct Table<domain::UserBinding> {
  static constexpr std::string_view kName = "user_bindings";
  static std::span<const Column<domain::UserBinding>> Columns();
};
template <>
struct Table<domain::Setting> {
  static constexpr std::string_view kName = "settings";
  static std::span<const Column<domain::Setting>> Columns();
};
}  // namespace vostrel::model
