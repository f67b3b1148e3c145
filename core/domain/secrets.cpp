#include "core/domain/secrets.h"

#include "core/model/jsonform.h"

#include <ostream>

namespace vostrel::domain {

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

constexpr auto kAccountSessionJson = model::JsonFields<AccountSession>({
    model::Key<&AccountSession::Token>("token"),
    model::Key<&AccountSession::AccountUUID>("account_uuid"),
    model::Key<&AccountSession::Email>("email"),
    model::Key<&AccountSession::Name>("name"),
});
VOSTREL_JSON_FORM(AccountSession, "domain.AccountSession", kAccountSessionJson)

constexpr auto kAppSecretLocalJson = model::JsonFields<AppSecretLocal>({
    model::Key<&AppSecretLocal::Key>("key"),
    model::Key<&AppSecretLocal::Prefix>("prefix"),
    model::Key<&AppSecretLocal::CreatedAtMS>("created_at_ms"),
});
VOSTREL_JSON_FORM(AppSecretLocal, "domain.AppSecretLocal", kAppSecretLocalJson)

constexpr auto kAIConfigJson = model::JsonFields<AIConfig>({
    model::Key<&AIConfig::Provider>("provider"),
    model::Key<&AIConfig::APIKey>("api_key"),
    model::Key<&AIConfig::Model>("model"),
});
VOSTREL_JSON_FORM(AIConfig, "domain.AIConfig", kAIConfigJson)

}  // namespace vostrel::domain
