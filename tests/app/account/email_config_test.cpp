// The mail code lives in the credential store; the setting keeps "" under "auth_code".
#include <gtest/gtest.h>

#include <QHash>

#include <map>
#include <nlohmann/json.hpp>

#include "app/channel/plugins.h"
#include "app/services/email_config_store.h"
#include "tests/app/support/fake_engine.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

using MemoryStore = testing::FakeCredentialStore;

// Backs the reader and writer callbacks that loadEmailConfig and saveEmailConfig take with one
// map, so a test can seed raw text, run the calls and look at what was written. Both lambdas
// capture `this`: the object has to stay alive, and in place, for as long as a callback may run.
struct Settings {
  std::map<std::string, std::string> values;
  SettingsStore::Reader reader() {
    return [this](const std::string& k) {
      auto it = values.find(k);
      // A missing key answers nullopt, which is not the same as a stored empty string.
      return Future<std::optional<std::string>>::done(it == values.end() ? std::nullopt
                                                                           : std::optional<std::string>(it->second));
    };
  }
  SettingsStore::Writer writer() {
    return [this](const std::string& k, const std::string& v) {
      values[k] = v;
      return Future<Unit>::done(ok());
    };
  }
};

TEST(EmailConfigStore, ReadsTheCodeFromTheStoreBeforeAPlainOneStoredEarlier) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;
    std::optional<QString> stored;
    bool failRead;
    EmailConfig expected;
  };
  // Broken JSON and null fields load as a default EmailConfig, not as an error. In the last row
  // the store does hold "abcd" but reading it fails: the e-mail still comes through and the code
  // stays empty.
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, false, {}},
      {"not JSON", "{oops", std::nullopt, false, {}},
      {"null fields", R"({"email":null,"auth_code":null})", std::nullopt, false, {}},
      {"from the store", R"({"email":"me@x.cn","auth_code":""})", QStringLiteral("abcd"), false, {"me@x.cn", "abcd"}},
      {"a plain code stored earlier", R"({"email":"me@x.cn","auth_code":"old"})", std::nullopt, false,
       {"me@x.cn", "old"}},
      {"the store wins", R"({"email":"me@x.cn","auth_code":"old"})", QStringLiteral("new"), false, {"me@x.cn", "new"}},
      {"a failed store read", R"({"email":"me@x.cn","auth_code":""})", QStringLiteral("abcd"), true, {"me@x.cn", ""}},
  };
  for (const Case& c : cases) {
    Settings settings;
    // A row without a setting leaves the key out of the map, so the reader answers nullopt for it.
    if (c.setting) settings.values[kEmailConfigSetting] = *c.setting;
    MemoryStore store;
    store.failReads = c.failRead;
    if (c.stored) store.held.insert(kEmailAuthCodeKey, *c.stored);
    auto f = loadEmailConfig(settings.reader(), &store);
    ASSERT_TRUE(f.ready()) << c.name;
    EXPECT_EQ(*f.result(), c.expected) << c.name;
  }
}

TEST(EmailConfigStore, SavingMovesAPlainCodeIntoTheStore) {
  Settings settings;
  settings.values[kEmailConfigSetting] = R"({"email":"me@x.cn","auth_code":"plain-old"})";
  MemoryStore store;
  auto loaded = loadEmailConfig(settings.reader(), &store);
  ASSERT_TRUE(saveEmailConfig(settings.writer(), &store, *loaded.result()).result());
  // Compared as parsed JSON, so the order of the keys and the spacing of the written text do not
  // matter.
  EXPECT_EQ(json::parse(settings.values[kEmailConfigSetting]), (json{{"email", "me@x.cn"}, {"auth_code", ""}}));
  EXPECT_EQ(store.held.value(kEmailAuthCodeKey), "plain-old");

  // A refused store write leaves the setting as it was: the code is not lost into nowhere.
  store.failWrites = true;
  const std::string before = settings.values[kEmailConfigSetting];
  // The refused save changes the e-mail as well as the code, so an unchanged setting shows that
  // neither half was written.
  EXPECT_FALSE(saveEmailConfig(settings.writer(), &store, {"you@x.cn", "fresh"}).result());
  EXPECT_EQ(settings.values[kEmailConfigSetting], before);

  // An emptied code leaves the store.
  store.failWrites = false;
  ASSERT_TRUE(saveEmailConfig(settings.writer(), &store, {"me@x.cn", ""}).result());
  EXPECT_FALSE(store.held.contains(kEmailAuthCodeKey));
}

}  // namespace
}  // namespace vostrel::app
