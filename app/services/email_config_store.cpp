/*
 * Keeps one mail address and its authorisation code in two places, a JSON setting and the
 * credential store. Loading reads the setting first, then lets the stored secret replace the code
 * found there. Saving goes the other way: the secret first, and the setting only once the store
 * has accepted it.
 */
#include "app/services/email_config_store.h"

#include <nlohmann/json.hpp>

#include "app/channel/plugins.h"

namespace vostrel::app {

namespace {
using nlohmann::json;

std::string textAt(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

Future<EmailConfig> loadEmailConfig(SettingsStore::Reader read, engine::CredentialStorePlugin* store) {
  Promise<EmailConfig> done;
  read(kEmailConfigSetting).then([store, done](const Result<std::optional<std::string>>& r) {
    EmailConfig stored;
    if (r && *r) {
      // With exceptions off, unreadable text gives a discarded value, which is no object, so both
      // fields stay empty.
      json j = json::parse(**r, nullptr, false);
      if (j.is_object()) {
        stored.email = textAt(j, "email");
        stored.authCode = textAt(j, "auth_code");
      }
    }
    if (!store) return done.resolve(stored);
    store->read(QString::fromLatin1(kEmailAuthCodeKey),
                [done, stored](std::optional<QString> secret, std::optional<QString>) {
                  EmailConfig out = stored;
                  // An empty secret counts as none: with "abc" in the setting and "" in the store,
                  // the result is "abc".
                  if (secret && !secret->isEmpty()) out.authCode = secret->toStdString();
                  done.resolve(out);
                });
  });
  return done.future();
}

Future<Unit> saveEmailConfig(SettingsStore::Writer write, engine::CredentialStorePlugin* store,
                             const EmailConfig& config) {
  const std::string setting = json{{"email", config.email}, {"auth_code", ""}}.dump();
  if (!store) {
    // Without a store the code is not kept at all rather than kept in the clear.
    return write(kEmailConfigSetting, setting);
  }
  Promise<Unit> done;
  // Runs after either store operation. Writing the setting blanks a plain code stored there, so
  // doing it before the store succeeded could lose the last copy.
  auto finish = [write, setting, done](std::optional<QString> error) {
    if (error) return done.settle(Result<Unit>(fail(CoreError::io("凭据保存失败: " + error->toStdString()))));
    write(kEmailConfigSetting, setting).then([done](const Result<Unit>& r) { done.settle(r); });
  };
  const QString key = QString::fromLatin1(kEmailAuthCodeKey);
  if (config.authCode.empty()) {
    store->remove(key, finish);
  } else {
    store->write(key, QString::fromStdString(config.authCode), finish);
  }
  return done.future();
}

}  // namespace vostrel::app
