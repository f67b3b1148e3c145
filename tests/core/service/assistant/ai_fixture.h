// An AIService over a migrated database with the real stores and a scripted provider.
#pragma once

#include <memory>
#include <vector>

#include "core/repository/sqlite/activity/activity_repo.h"
#include "core/repository/sqlite/activity/ai_usage_repo.h"
#include "core/repository/sqlite/activity/chat_repo.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/service/assistant/ai_service.h"
#include "tests/fakes/ai/fake_provider.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service::testing {

// Distinctive enough to search for in the captured logs, as TearDown does after each test.
inline constexpr std::string_view kTestKey = "sk-test-9f8e7d6c5b4a";

class AIFixture : public ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    // The test and the service share this object: tests queue replies on it and later read back
    // the requests it received.
    provider = std::make_shared<FakeProvider>();
    sqliteSettings = std::make_shared<sqlite::SettingRepo>(db_);
    chatRepo = std::make_shared<sqlite::ChatRepo>(db_);
    deps.transport = provider;
    deps.aiCfgRepo = std::make_shared<sqlite::AIConfigRepo>(sqliteSettings);
    deps.chatRepo = chatRepo;
    deps.balanceRepo = std::make_shared<sqlite::BalanceRepo>(db_);
    deps.rtRepo = std::make_shared<sqlite::AIRequestLogRepo>(db_);
    deps.aiCallRepo = std::make_shared<sqlite::AICallRepo>(db_);
    deps.settingRepo = AdaptSettings(sqliteSettings);
    deps.fenceRepo = std::make_shared<sqlite::ContentFenceLogRepo>(db_);
    // Each endpoint has its own path, so a test can tell from the URL which provider was chosen.
    deps.endpoints = {"http://127.0.0.1:9/ds", "http://127.0.0.1:9/ms", "http://127.0.0.1:9/vostrel/fence"};
    deps.appVersion = "test";
    // Records the pause in milliseconds instead of waiting, so retry delays can be checked without
    // slowing the test.
    deps.sleep = [this](const base::Ctx&, std::chrono::milliseconds d) { pauses.push_back(d.count()); };
    rebuild();
  }
  // Builds a new service from the current deps over the same database and provider. Hooks set on
  // the old service, such as SetFenceVerify, are gone. A test that changes deps calls this
  // afterwards.
  void rebuild() { ai = std::make_shared<AIService>(deps); }
  void withKey() { MustOk(ai->UpdateConfig(ctx(), "deepseek", kTestKey, "")); }
  void TearDown() override {
    // The key never reaches a log line.
    for (const auto& line : logs_->with(kTestKey)) ADD_FAILURE() << "key logged: " << line;
    ServiceDb::TearDown();
  }

  std::shared_ptr<FakeProvider> provider;
  std::shared_ptr<sqlite::SettingRepo> sqliteSettings;
  std::shared_ptr<sqlite::ChatRepo> chatRepo;
  AIServiceDeps deps;
  std::shared_ptr<AIService> ai;
  std::vector<int64_t> pauses;
};

}  // namespace vostrel::service::testing
