#include "core/domain/secrets.h"

#include <ostream>

namespace vostrel::domain {

using model::ExpectObject;
using model::Get;
using model::Put;

std::string AccountSession::String() const {
  return base::Sprintf("domain.AccountSession{token:redacted, accountUUID:%s}", AccountUUID);
}

std::string AppSecretLocal::String() const {
  return "domain.AppSecretLocal{key:{redacted}, prefix:{redacted}}";
}

base::Result<std::string> AppSecretLocal::MarshalForSetting(const base::Ctx&) const {
  try {
    return model::ToJsonText(*this);
  } catch (const std::exception& e) {
    return base::Fail(std::string(e.what()));
  }
}

std::pair<AppSecretLocal, bool> ParseAppSecretLocal(const base::Ctx&, std::string_view stored) {
  if (stored.empty()) return {AppSecretLocal{}, false};
  auto parsed = model::FromJsonText<AppSecretLocal>(stored);
  if (!parsed || parsed->Key.empty()) return {AppSecretLocal{}, false};
  return {std::move(*parsed), true};
}

std::string AIConfig::String() const {
  return base::Sprintf("domain.AIConfig{provider:%s, apiKey:redacted, model:%s}", Provider, Model);
}

std::string LogValue(const AccountSession& v) {
  return v.String();
}
std::string LogValue(const AppSecretLocal& v) {
  return v.String();
}
std::string LogValue(const AIConfig& v) {
  return v.String();
}

namespace {
base::GoArg Redacted(std::string text, std::string_view type) {
  base::GoArg a = base::ToGoArg(text);
  a.kind = base::GoArg::Kind::Other;
  a.type = type;
  return a;
}
}  // namespace

base::GoArg ToGoArg(const AccountSession& v) {
  return Redacted(v.String(), "domain.AccountSession");
}
base::GoArg ToGoArg(const AppSecretLocal& v) {
  return Redacted(v.String(), "domain.AppSecretLocal");
}
base::GoArg ToGoArg(const AIConfig& v) {
  return Redacted(v.String(), "domain.AIConfig");
}

void PrintTo(const AccountSession& v, std::ostream* os) {
  *os << v.String();
}
void PrintTo(const AppSecretLocal& v, std::ostream* os) {
  *os << v.String();
}
void PrintTo(const AIConfig& v, std::ostream* os) {
  *os << v.String();
}

void to_json(model::OJson& j, const AccountSession& v) {
  j = model::OJson::object();
  Put(j, "token", v.Token);
  Put(j, "account_uuid", v.AccountUUID);
  Put(j, "email", v.Email);
  Put(j, "name", v.Name);
}
void from_json(const model::Json& j, AccountSession& v) {
  ExpectObject(j, "domain.AccountSession");
  Get(j, "token", v.Token);
  Get(j, "account_uuid", v.AccountUUID);
  Get(j, "email", v.Email);
  Get(j, "name", v.Name);
}

void to_json(model::OJson& j, const AppSecretLocal& v) {
  j = model::OJson::object();
  Put(j, "key", v.Key);
  Put(j, "prefix", v.Prefix);
  Put(j, "created_at_ms", v.CreatedAtMS);
}
void from_json(const model::Json& j, AppSecretLocal& v) {
  ExpectObject(j, "domain.AppSecretLocal");
  Get(j, "key", v.Key);
  Get(j, "prefix", v.Prefix);
  Get(j, "created_at_ms", v.CreatedAtMS);
}

void to_json(model::OJson& j, const AIConfig& v) {
  j = model::OJson::object();
  Put(j, "provider", v.Provider);
  Put(j, "api_key", v.APIKey);
  Put(j, "model", v.Model);
}
void from_json(const model::Json& j, AIConfig& v) {
  ExpectObject(j, "domain.AIConfig");
  Get(j, "provider", v.Provider);
  Get(j, "api_key", v.APIKey);
  Get(j, "model", v.Model);
}

}  // namespace vostrel::domain
