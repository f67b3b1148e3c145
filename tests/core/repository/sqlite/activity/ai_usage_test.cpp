/*
 * Exercises the AI call log, the request log, the balance snapshots and the provider settings over
 * the fixture's database. The log tests insert rows at chosen times and check windows, cursors and
 * rankings, while the balance test moves the fixture's clock between readings. The settings test
 * stacks a sealing store on the plain setting repository and then reads the raw row, so it sees
 * what is really stored as well as what the repository returns.
 */
#include "core/repository/sqlite/activity/ai_usage_repo.h"

#include <gtest/gtest.h>

#include "core/repository/errors.h"
#include "core/repository/sqlite/db/sealed_settings.h"
#include "tests/core/repository/sqlite/db_fixture.h"
#include "tests/core/repository/sqlite/activity/common.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;
using vostrel::testing::LogCapture;


class AIUsageTest : public DbFixture {};

TEST_F(AIUsageTest, WeeklyCallsCountSuccessesOverFourteenDays) {
  AICallRepo calls(db);
  const int64_t since = 1700000000000;
  int n = 0;
  for (auto [at, ok] : std::vector<std::pair<int64_t, int64_t>>{{since, 1},
                                                                {since + kDay - 1, 1},
                                                                {since + kDay, 0},
                                                                {since + 13 * kDay, 1},
                                                                {since + 14 * kDay, 1},
                                                                {since - 1, 1}}) {
    domain::AICallLog l;
    l.UUID = "c" + std::to_string(n++);
    l.Model = "m";
    l.Scene = "s";
    l.Success = ok;
    l.CreatedAt = at;
    ASSERT_TRUE(calls.Record(ctx, l));
  }
  // The window is since up to, but not including, since + 14 * kDay, which drops the last two
  // rows. The calls at since and since + kDay - 1 make up day 0. The failed call leaves day 1 out
  // of the map; it is not listed with 0.
  EXPECT_EQ(calls.GetWeeklyAICalls(ctx, since).value(), (std::map<int64_t, int64_t>{{0, 2}, {13, 1}}));
}

TEST_F(AIUsageTest, RequestLogsListAndRankScenes) {
  AIRequestLogRepo logs(db);
  int64_t at = 1000;
  for (auto [scene, dur] : std::vector<std::pair<std::string, int64_t>>{{"b", 10}, {"a", 30}, {"b", 20}, {"c", 5}}) {
    domain::AIRequestLog l;
    l.UUID = base::NanoId();
    l.Scene = scene;
    l.Model = "m";
    l.Status = "success";
    l.DurationMs = dur;
    l.CreatedAt = l.UpdatedAt = at++;
    ASSERT_TRUE(logs.Append(ctx, l));
  }
  // Zeros mean no time bounds and no cursor, and a limit of 0 still returns all four rows, newest
  // first.
  auto all = logs.List(ctx, 0, 0, 0, 0, 0).value();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].Scene, "c");
  // The second newest row is the cursor, so the two older ones remain.
  EXPECT_EQ(logs.List(ctx, 0, 0, 0, all[1].CreatedAt, all[1].ID)->size(), 2u);
  // The upper bound is exclusive: 1001 and 1002 match, 1003 does not.
  EXPECT_EQ(logs.List(ctx, 1001, 1003, 0, 0, 0)->size(), 2u);

  auto byCount = logs.TopScenes(ctx, 0, 0, 0, "count_desc").value();
  ASSERT_EQ(byCount.size(), 3u);
  EXPECT_EQ(byCount[0].Scene, "b");
  // Scene b took 10 and 20, hence 15.
  EXPECT_EQ(byCount[0].AvgDurationMs, 15);
  EXPECT_EQ(byCount[1].Scene, "a");  // equal counts in scene order
  EXPECT_EQ(logs.TopScenes(ctx, 0, 0, 1, "duration_desc").value()[0].Scene, "a");
  LogCapture capture;
  // An unknown sort fails the call and leaves one log line.
  EXPECT_FALSE(logs.TopScenes(ctx, 0, 0, 0, "fastest"));
  EXPECT_EQ(capture.Count("ai_request_log_repo top scenes bad sort"), 1);
}

TEST_F(AIUsageTest, BalanceSnapshotsAreWrittenOnlyWhenTheReadingChanges) {
  BalanceRepo balance(db);
  // A provider with no snapshot yet reads as 0, not as an error.
  EXPECT_EQ(balance.LatestCreatedAt(ctx, "deepseek").value(), 0);
  // An empty currency is stored as CNY.
  EXPECT_TRUE(balance.AppendIfChanged(ctx, "deepseek", "", "10.00").value());
  EXPECT_EQ(text("SELECT currency FROM balance_snapshots"), "CNY");
  advance(10);
  // The amount is the same as before, but a new currency alone makes it a different reading.
  EXPECT_TRUE(balance.AppendIfChanged(ctx, "deepseek", "USD", "10.00").value());
  advance(10);
  // Nothing differs from the latest snapshot, so no row is written and the result is false.
  EXPECT_FALSE(balance.AppendIfChanged(ctx, "deepseek", "USD", "10.00").value());
  EXPECT_TRUE(balance.AppendIfChanged(ctx, "deepseek", "USD", "9.50").value());
  ASSERT_TRUE(balance.Append(ctx, "other", "CNY", "1"));
  EXPECT_EQ(balance.LatestCreatedAt(ctx, "deepseek").value(), now());
  EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 4);
  EXPECT_EQ(balance.List(ctx, 0, 0, 0, 0, 0)->size(), 4u);
  auto range = balance.ListByRange(ctx, "deepseek", 0, now() + 1).value();
  // The row of the other provider is left out, and this list runs oldest first.
  ASSERT_EQ(range.size(), 3u);
  EXPECT_EQ(range.front().TotalBalance, "10.00");
  EXPECT_EQ(range.back().TotalBalance, "9.50");
}

TEST_F(AIUsageTest, ProviderSettingsDefaultAndKeepTheKeySealed) {
  auto box = std::make_shared<crypto::SecretBox>(dir.file("secret.key"));
  AIConfigRepo cfg(std::make_shared<SealedSettingStore>(std::make_shared<SettingRepo>(db), box));
  EXPECT_TRUE(cfg.Get(ctx).error().is(repository::ErrNotFound));
  // Capturing starts before the write, so the lines of both Upsert and Get are searched for the
  // key.
  LogCapture logs;
  ASSERT_TRUE(cfg.Upsert(ctx, "", "sk-secret-123", ""));
  auto got = cfg.Get(ctx).value();
  // An empty provider is replaced by the default, while an empty model is kept as it is.
  EXPECT_EQ(got.Provider, "deepseek");
  EXPECT_EQ(got.APIKey, "sk-secret-123");
  EXPECT_EQ(got.Model, "");
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'ai.api_key'").find("sk-secret-123"), std::string::npos);
  for (const auto& line : logs.Lines()) EXPECT_EQ(line.find("sk-secret-123"), std::string::npos) << line;
}

}  // namespace
}  // namespace vostrel::sqlite
