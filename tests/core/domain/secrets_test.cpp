/*
 * Checks that account sessions, app keys and AI settings hide their secret parts in text and log
 * output, while their JSON carries them in full. The first test gathers text from several output
 * routes into one list and searches it for planted markers. The others check how stored JSON is
 * written and read back, including input that is refused.
 */
#include "core/domain/secrets.h"

#include <sstream>

#include <gtest/gtest.h>

#include "core/tclog/tclog.h"
#include "tests/core/domain/log_capture.h"
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {


TEST(Secrets, TextFormsNeverShowTheSecret) {
  const AccountSession session{"tok-SECRET", "acc-1", "me@example.com", "张三"};
  const AppSecretLocal key{"sk-SECRET", "sk-pre", 5};
  const AIConfig ai{"deepseek", "ds-SECRET", "deepseek-chat"};

  EXPECT_EQ(session.String(), "domain.AccountSession{token:redacted, accountUUID:acc-1}");
  EXPECT_EQ(key.String(), "domain.AppSecretLocal{key:{redacted}, prefix:{redacted}}");
  EXPECT_EQ(ai.String(), "domain.AIConfig{provider:deepseek, apiKey:redacted, model:deepseek-chat}");

  // Three routes into text are covered: the %v and %s verbs, LogValue, and the printer gtest uses
  // when an assertion fails.
  std::vector<std::string> texts = {
      base::Sprintf("%v %s", session, session),
      base::Sprintf("%v", key),
      base::Sprintf("%v", ai),
      LogValue(session),
      LogValue(key),
      LogValue(ai),
      ::testing::PrintToString(session),
      ::testing::PrintToString(key),
      ::testing::PrintToString(ai),
  };
  {
    testing::LogCapture logs;
    tclog::WithContext(kCtx).Info("login", "session", session, "key", key, "ai", ai);
    for (const auto& l : logs.Lines()) texts.push_back(l);
    // Proves that the log line was captured and still names the account; with nothing captured,
    // the search below would pass without having seen any log text.
    EXPECT_EQ(logs.Count("accountUUID:acc-1"), 1);
  }
  for (const auto& t : texts) {
    EXPECT_EQ(t.find("SECRET"), std::string::npos) << t;
    EXPECT_EQ(t.find("me@example.com"), std::string::npos) << t;
    EXPECT_EQ(t.find("sk-pre"), std::string::npos) << t;
  }
}

TEST(AppSecretLocal, ParsesOnlyAStoredRecordWithAKey) {
  struct Case {
    const char* stored;
    bool ok;
  };
  const Case cases[] = {
      {"", false},     {"not json", false},     {R"({"key":"","prefix":"p"})", false},
      {"null", false}, {R"({"key":7})", false}, {R"({"key":"sk-1","prefix":"sk","created_at_ms":12})", true},
  };
  for (const auto& c : cases) {
    const auto [rec, ok] = ParseAppSecretLocal(kCtx, c.stored);
    EXPECT_EQ(ok, c.ok) << c.stored;
    // A refused record must come back empty: {"key":"","prefix":"p"} decodes, yet its "p" may not
    // reach the caller.
    if (!ok) {
      EXPECT_TRUE(rec.Key.empty() && rec.Prefix.empty() && rec.CreatedAtMS == 0) << c.stored;
    }
  }

  const AppSecretLocal key{"sk-1", "sk", 12};
  auto text = key.MarshalForSetting(kCtx);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"key":"sk-1","prefix":"sk","created_at_ms":12})");
  const auto [back, ok] = ParseAppSecretLocal(kCtx, *text);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.Key, "sk-1");
  EXPECT_EQ(back.CreatedAtMS, 12);
}

TEST(AccountSession, JsonKeys) {
  const AccountSession s{"t", "a", "e", "n"};
  EXPECT_EQ(model::ToJsonText(s), R"({"token":"t","account_uuid":"a","email":"e","name":"n"})");
  EXPECT_EQ(model::ToJsonText(AIConfig{"p", "k", "m"}), R"({"provider":"p","api_key":"k","model":"m"})");
  // Email and name are absent here, and the read still succeeds.
  auto back = model::FromJsonText<AccountSession>(R"({"token":"t","account_uuid":"a"})");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AccountUUID, "a");
}

}  // namespace
}  // namespace vostrel::domain
