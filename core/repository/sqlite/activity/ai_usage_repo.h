// What the assistant costs and how it behaves: model calls, requests and
// balance readings (device-local database, or the main one), and the chosen
// provider kept in the settings.
#pragma once

#include <memory>

#include "core/repository/ai_usage.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/settings.h"

namespace vostrel::sqlite {

// Used on both sides of AIConfigRepo: Get falls back to it when no provider is stored, and Upsert
// stores it when given an empty one.
inline constexpr std::string_view kDefaultAIProvider = "deepseek";

// Records single model calls and counts the successful ones per day. The shared database handle
// must not be null, here and in the classes below that hold one.
class AICallRepo final : public repository::AICallRepository {
 public:
  explicit AICallRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  base::Status Record(const base::Ctx& ctx, domain::AICallLog& log) override;
  base::Result<std::map<int64_t, int64_t>> GetWeeklyAICalls(const base::Ctx& ctx, int64_t since) override;

 private:
  std::shared_ptr<Db> db_;
};

// Keeps the log of AI requests, read back as pages or as a ranking of scenes.
class AIRequestLogRepo final : public repository::AIRequestLogRepository {
 public:
  explicit AIRequestLogRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  base::Status Append(const base::Ctx& ctx, domain::AIRequestLog& log) override;
  // A since or until of 0 leaves that side open, and a cursor of two zeros starts at the newest
  // row.
  base::Result<std::vector<domain::AIRequestLog>> List(const base::Ctx& ctx, int64_t since, int64_t until,
                                                       int64_t limit, int64_t cursorTs, int64_t cursorID) override;
  base::Result<std::vector<domain::AISceneStat>> TopScenes(const base::Ctx& ctx, int64_t since, int64_t until,
                                                           int64_t limit, const domain::TopSort& sort) override;

 private:
  std::shared_ptr<Db> db_;
};

// Keeps a history of balance readings. Totals are held as text, so they are stored and compared
// exactly as received, with no rounding.
class BalanceRepo final : public repository::BalanceRepository {
 public:
  explicit BalanceRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  // Adds a row even when the reading equals the previous one; use AppendIfChanged to skip repeats.
  base::Status Append(const base::Ctx& ctx, std::string_view provider, std::string_view currency,
                      std::string_view total) override;
  base::Result<bool> AppendIfChanged(const base::Ctx& ctx, std::string_view provider, std::string_view currency,
                                     std::string_view total) override;
  base::Result<int64_t> LatestCreatedAt(const base::Ctx& ctx, std::string_view provider) override;
  // Pages through the readings of all providers together, newest first; ListByRange is the one
  // that filters by provider.
  base::Result<std::vector<domain::BalanceSnapshot>> List(const base::Ctx& ctx, int64_t since, int64_t until,
                                                          int64_t limit, int64_t cursorTs, int64_t cursorID) override;
  base::Result<std::vector<domain::BalanceSnapshot>> ListByRange(const base::Ctx& ctx, std::string_view provider,
                                                                 int64_t since, int64_t until) override;

 private:
  std::shared_ptr<Db> db_;
  // Gives the row its UUID and timestamps and logs a failed insert, so callers only pass the error
  // on.
  base::Status insertSnapshot(const base::Ctx& ctx, std::string_view provider, std::string_view currency,
                              std::string_view total);
};

// The settings store given here must seal `ai.api_key` at rest (the start-up
// hands in a SealedSettingStore over the cached settings of the main database).
class AIConfigRepo final : public repository::AIConfigRepository {
 public:
  explicit AIConfigRepo(std::shared_ptr<SettingStore> settings) : settings_(std::move(settings)) {}
  // Fails with ErrNotFound when no API key setting exists, even if a provider or model is stored.
  base::Result<domain::AIConfig> Get(const base::Ctx& ctx) override;
  // Writes provider, key and model in that order through separate SetValue calls and returns the
  // first error.
  base::Status Upsert(const base::Ctx& ctx, std::string_view provider, std::string_view apiKey,
                      std::string_view model) override;

 private:
  std::shared_ptr<SettingStore> settings_;
};

}  // namespace vostrel::sqlite
